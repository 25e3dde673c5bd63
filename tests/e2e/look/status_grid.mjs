// The resource status page in the frameset of a running server, in headless Chromium: logs in as Admin,
// makes three logic variables (the first in alarm), opens "Etat" from the top menu, reads the status list in
// the main frame and the filter menu in the right-hand frame, clicks the witness filter "Actif" in the menu,
// then "Annuler les filtres", and exports the list. Screenshots go to OUT_DIR.
//
//   node status_grid.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads in the main frame, on one line>", "MENU <the menu frame's text>",
// "EXPORT <the export with \t \r \n shown>", one "FAIL <what>" line per fault (script or console error,
// failed request), then "DONE".
import path from 'node:path';
import { bodyText, bound, launchChromium, logInThroughForm, openMenuEntry, settle, watchPageProblems } from '../browser.mjs';

const [base, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  watchPageProblems(page, problems);

  await logInThroughForm(page, base, 'Admin', password);
  await settle(page);
  const session = new URL(page.url()).pathname.slice(0, 15);
  const reg = `${base}${session}/orvo/RESS`;

  // Three logic variables; the first one's witness acts on the alarm and its input is on.
  const setup = await browser.newPage();
  const submit = async () => {
    await Promise.all([setup.waitForNavigation({ waitUntil: 'load' }), setup.evaluate(() => document.forms.WFORM.submit())]);
  };
  for (let i = 0; i < 3; i++) await setup.goto(`${reg}-36?ZODClass=558`, { waitUntil: 'load' });
  await setup.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
  await setup.fill('input[name=":orvo.RESS.R00001.Title"]', 'Boiler <b>pump</b>');
  await submit();
  await setup.goto(`${reg}/R00001-5`, { waitUntil: 'load' });
  await setup.check('input[type=checkbox][name=":orvo.RESS.R00001.WAlarm"]:visible');
  await submit();
  await setup.goto(`${reg}/R00001-8`, { waitUntil: 'load' });
  await setup.check('input[type=checkbox][name=":orvo.RESS.R00001.InLink"]:visible');
  await submit();
  await setup.close();
  // The program takes the settings in its next cycles: the registry's status page offers the alarm's
  // acknowledgement once the point is in alarm (60 s at most).
  for (const end = Date.now() + bound(60); Date.now() < end; await page.waitForTimeout(50))
    if ((await (await page.request.get(`${reg}-65`)).text()).includes('ItemAck=')) break;

  const main = () => page.frame({ name: 'WMain' });
  const menu = () => page.frame({ name: 'WChoice' });
  const text = (f) => bodyText(f);
  const step = async (name, shot) => {
    await settle(page);
    await page.screenshot({ path: path.join(out, `${shot}.png`) });
    console.log(`STEP ${name} ${(await text(main())).slice(0, 2000)}`);
  };

  if (!(await openMenuEntry(page, 'Visualisation & Commande', 'Etat', 'RESS-65'))) {
    problems.push(`"Etat" opens the status page: ${main().url()}`);
  }
  await step('status', 'status');
  console.log(`MENU ${(await text(menu())).slice(0, 2000)}`);
  console.log(`ACKLINKS ${await main().locator('a[href*="ItemAck="]').count()}`);

  // The witness filter "Actif" of the menu: the main frame lists the alarm alone.
  const clickMenu = async (caption) => {
    const item = menu().getByText(caption, { exact: true }).first();
    await Promise.all([main().waitForNavigation({ waitUntil: 'load' }), item.click()]);
  };
  await clickMenu('Actif');
  await step('witness', 'status_witness');
  await clickMenu('Annuler les filtres');
  await step('cancelled', 'status_cancelled');

  const exported = await page.request.post(`${reg}-65`, { form: { BP_25: '' } });
  const body = Buffer.from(await exported.body()).toString('latin1');  // the page's code page
  console.log(`EXPORT ${exported.headers()['content-disposition'] || ''} ${JSON.stringify(body)}`);
} catch (e) {
  problems.push(String(e).split('\n')[0]);
} finally {
  await browser.close();
}
for (const p of problems) console.log(`FAIL ${p}`);
console.log('DONE');
