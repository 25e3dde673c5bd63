// Shows the parameters tab of a script driver or e-mail resource in headless Chromium as a logged-in
// administrator. The screenshot goes to OUT_DIR.
//
//   node script_driver_resource.mjs RESOURCE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP parameters <what a person reads, on one line>", one "SELECTS <name=chosen option | ...>"
// line, one "INPUTS <type:name=value ...>" line and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [url, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
await page.goto(`${url}-13`, { waitUntil: 'load' });
await page.screenshot({ path: path.join(out, 'script_driver_parameters.png') });
const text = await bodyText(page);
console.log(`STEP parameters ${text.slice(0, 3000)}`);
const selects = await page.$$eval('select', (list) =>
  list.map((s) => `${s.name}=${s.selectedOptions.length ? s.selectedOptions[0].text : ''}`).join(' | '));
console.log(`SELECTS ${selects}`);
const inputs = await page.$$eval('input', (list) => list.map((i) => `${i.type}:${i.name}=${i.value}`).join(' '));
console.log(`INPUTS ${inputs}`);
await browser.close();
