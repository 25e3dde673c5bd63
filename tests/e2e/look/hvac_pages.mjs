// The pages of a degree-days calculator and a thermal energy integrator in headless Chromium as a logged-in
// administrator: each tab is shown, its screenshot taken, and what a person reads printed with the captions
// of the chosen options of its selectors.
//
//   node hvac_pages.mjs BASE USER PASSWORD OUT_DIR DJU_PATH IET_PATH
//
// Prints "STEP <name> <text of the page>", "CHOICES <name> <selected options>" and one "FAIL <what>" line per
// console or script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out, dju, iet] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL ${e.message}`));

const tabs = [
  ['dju_status', dju, 10],
  ['dju_parameters', dju, 13],
  ['dju_sprite', dju, 4],
  ['iet_status', iet, 10],
  ['iet_parameters', iet, 13],
  ['iet_initialisation', iet, 38],
  ['iet_sprite', iet, 4],
];
for (const [name, resource, code] of tabs) {
  await page.goto(`${base}/${resource}-${code}`, { waitUntil: 'load', timeout: bound(60) });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  const choices = await page.$$eval('select', (list) =>
    list.map((s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 3000).replace(/\n/g, ' ')}`);
  console.log(`CHOICES ${name} ${choices}`);
}
await browser.close();
