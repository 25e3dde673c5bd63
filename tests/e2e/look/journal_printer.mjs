// Shows the line printer's status, parameters and format tabs in headless Chromium as a logged-in
// administrator. The screenshots go to OUT_DIR.
//
//   node journal_printer.mjs RESOURCE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <tab> <what a person reads, on one line>" per tab, one "SELECTS <name=chosen option | ...>"
// line for the parameters tab, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [url, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
for (const [tab, code] of [['status', 10], ['parameters', 13], ['format', 38]]) {
  await page.goto(`${url}-${code}`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `journal_printer_${tab}.png`) });
  const text = await bodyText(page);
  console.log(`STEP ${tab} ${text.slice(0, 3000)}`);
  if (tab === 'parameters') {
    const selects = await page.$$eval('select', (list) =>
      list.map((s) => `${s.name}=${s.selectedOptions.length ? s.selectedOptions[0].text : ''}`).join(' | '));
    console.log(`SELECTS ${selects}`);
  }
}
await browser.close();
