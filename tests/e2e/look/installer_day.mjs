// An installer's first pages in headless Chromium whose browser asks for English pages (the system's
// language stays French), through the login form and the frameset:
// - the System page (Configuration, Système): its language select shows the system's language; the site
//   label changed and validated: the label is kept, the pages stay French and the select still shows French.
//
//   node installer_day.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>" per step, "LANGUAGE <step> <the select's chosen option>", one
// "FAIL <what>" per fault, then "DONE". Screenshots go to OUT_DIR.
import path from 'node:path';
import {
  bodyText,
  failureText,
  launchChromium,
  logInThroughForm,
  openMenuEntry,
  settle,
  watchPageProblems,
} from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const problems = [];

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  await logInThroughForm(page, base, 'Admin', password);
  await settle(page);
  const frame = (name) => page.frame({ name });
  const main = () => frame('WMain');

  // The System page: the language chosen is the system's (French), not the browser's (English).
  const language = () => main().$eval('select[name=":System.Language"]', (s) => s.options[s.selectedIndex].text);
  check(await openMenuEntry(page, 'Configuration', 'Système', '/System'), 'Système opens the System page');
  await settle(page);
  console.log(`LANGUAGE shown ${await language()}`);
  await page.screenshot({ path: path.join(outDir, 'system.png') });
  // Another field changed and the page validated: the label is kept, the language is not touched.
  await main().fill('input[name=":System.Label"]', 'Chaufferie');
  await Promise.all([main().waitForNavigation({ waitUntil: 'load' }), main().click('[name="BP_12"]')]);
  await settle(page);
  await main().goto(main().url(), { waitUntil: 'load' });
  console.log(`LANGUAGE saved ${await language()}`);
  check((await main().inputValue('input[name=":System.Label"]')) === 'Chaufferie', 'the label is kept');
  await page.reload({ waitUntil: 'load' });
  await settle(page);
  console.log(`STEP menu ${await bodyText(frame('WTopMenu'))}`);
  await page.screenshot({ path: path.join(outDir, 'system_saved.png') });

  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
