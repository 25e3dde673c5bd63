// Drives the pages of a protocol site and of a real import/export point in headless Chromium as a logged-in
// administrator: creates the site from the catalogue and the point in the site's children tab, forces the
// point's import side to a manual value on its state tab with a status template that shows the Output, then opens its Statistics, Parameters, Status
// Format and diagram tabs and the site's state tab. Screenshots go to OUT_DIR.
//
//   node import_export_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per step and one "FAIL <what>" line per
// console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });

const reg = `${base}/orvo/RESS`;
const text = () => bodyText(page);
const step = async (name, shot) => {
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};
const submit = async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
};

// The site from the catalogue, a real import/export point created in its children tab.
await page.goto(`${reg}-36?ZODClass=544`, { waitUntil: 'load' });
await page.request.post(`${reg}/R00001-7`, { form: { C_00000000: '613' } });
await page.goto(`${reg}/R00001-7`, { waitUntil: 'load' });
await step('created');
const point = `${reg}/R00001/R00002`;
const prefix = ':orvo.RESS.R00001.R00002';

// The import side forced to a manual value on the state tab.
await page.goto(`${point}-41`, { waitUntil: 'load' });
await page.fill(`input[name="${prefix}.Unit"]`, 'kW');
await page.fill(`input[name="${prefix}.Decimal"]`, '1');
await submit();
await page.goto(`${point}-42`, { waitUntil: 'load' });
await page.fill(`input[name="${prefix}.HyperStatus"]`, '^3 ^7');
await submit();
await page.goto(`${point}-10`, { waitUntil: 'load' });
await page.selectOption(`select[name="${prefix}.OutManual"]`, '1');
await submit();
await page.fill(`input[name="${prefix}.OutMVal"]`, '12,5');
await submit();
// The state tab once the forced value has gone through to the Output.
await reloadUntil(page, `${point}-10`, (t) => t.includes('12,5 kW'));
await step('state', 'ie_state');
await page.goto(`${point}-40`, { waitUntil: 'load' });
await step('statistics');
await page.goto(`${point}-41`, { waitUntil: 'load' });
await step('parameters', 'ie_parameters');
await page.goto(`${point}-42`, { waitUntil: 'load' });
await step('format');
await page.goto(`${point}-43`, { waitUntil: 'load' });
await step('diagram', 'ie_diagram');
await page.goto(`${reg}/R00001-10`, { waitUntil: 'load' });
await step('site', 'ie_site');
await browser.close();
