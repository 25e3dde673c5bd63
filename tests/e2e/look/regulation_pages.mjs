// The pages of a PID regulation, a regulated three-point valve and an intrusion alarm in headless Chromium as
// a logged-in administrator: each tab is shown, its screenshot taken, and what a person reads printed with the
// captions of the chosen options of its selectors.
//
//   node regulation_pages.mjs BASE USER PASSWORD OUT_DIR PID_PATH VALVE_PATH ALARM_PATH
//
// Prints "STEP <name> <text of the page>", "CHOICES <name> <selected options>" and one "FAIL <what>" line per
// console or script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out, pid, valve, alarm] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL ${e.message}`));

const tabs = [
  ['pid_status', pid, 10],
  ['pid_regulation', pid, 38],
  ['valve_regulation', valve, 38],
  ['alarm_status', alarm, 10],
  ['alarm_parameters', alarm, 13],
];
for (const [name, resource, code] of tabs) {
  await page.goto(`${base}/${resource}-${code}`, { waitUntil: 'load', timeout: bound(60) });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  const choices = await page.$$eval('select', (list) =>
    list.map((s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 3000)}`);
  console.log(`CHOICES ${name} ${choices}`);
}
await browser.close();
