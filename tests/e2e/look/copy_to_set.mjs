// The status page's "copy the list into a new set" button of a running server, in headless Chromium: logs
// in as Admin, makes a logic variable, opens the registry's status page, cancels the button's prompt, then
// answers it with the name given, and reads the status page of the new set. Screenshots go to OUT_DIR.
//
//   node copy_to_set.mjs BASE_URL PASSWORD OUT_DIR NAME
//
// Prints "PROMPT <the prompt's message>" for each prompt, "REQUEST <url>" for each request that names the
// new set, "CANCELLED <requests after the cancel>", "STEP copied <what a person reads on the page>", one
// "FAIL <what>" line per fault (script or console error, failed request), then "DONE".
import path from 'node:path';
import { bodyText, launchChromium, logInThroughForm, settle, watchPageProblems } from '../browser.mjs';

const [base, password, out, name] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  watchPageProblems(page, problems);
  let copies = 0;
  page.on('request', (r) => {
    if (r.url().includes('GRSCopyToSet')) {
      copies++;
      console.log(`REQUEST ${r.url()}`);
    }
  });

  const session = await logInThroughForm(page, base, 'Admin', password);
  const reg = `${base}${session}/orvo/RESS`;

  // One logic variable for the list.
  await page.goto(`${reg}-36?ZODClass=558`, { waitUntil: 'load' });
  await page.goto(`${reg}-65`, { waitUntil: 'load' });
  // The header button of the set folder ("Dossier d'ensembles"), whose page function asks for the name.
  const promptButton = page.locator('img[onclick^="wID"][title*="ensembles"]').first();
  if ((await promptButton.count()) === 0) throw new Error('no new-set button on the status page');
  let answer = null;  // what the prompt is answered with; null: cancelled
  page.on('dialog', async (d) => {
    console.log(`PROMPT ${d.message()}`);
    return d.type() === 'prompt' && answer !== null ? d.accept(answer) : d.dismiss();
  });

  // Cancelled: nothing is sent. The page's requests are watched from before the click, and its script has
  // run to its end (an evaluation comes after the click's handler) and every request of it is answered.
  await settle(page);
  await promptButton.click();
  await page.evaluate(() => 0);
  await settle(page);
  console.log(`CANCELLED ${copies}`);

  // Answered: the name reaches the server as typed.
  answer = name;
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), promptButton.click()]);
  // The answer reloads the menu frame; the status page then lists the new set.
  await page.goto(`${reg}-65`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, 'copied.png') });
  const text = await bodyText(page);
  console.log(`STEP copied ${text.slice(0, 2000)}`);
} catch (e) {
  problems.push(String(e).split('\n')[0]);
} finally {
  await browser.close();
}
for (const p of problems) console.log(`FAIL ${p}`);
console.log('DONE');
