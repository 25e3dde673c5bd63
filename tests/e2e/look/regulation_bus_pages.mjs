// The pages of a bus module's regulated valve and pilot wire in headless Chromium as a logged-in
// administrator: the valve's status and regulation tabs, the pilot wire's status and parameters tabs. The
// bus goes through its restart after the program's start first: the pages are looked at once the file
// RESTARTED exists (the test makes it when the bus is back) and the module's point answers.
//
//   node regulation_bus_pages.mjs BASE_URL USER PASSWORD OUT_DIR RESTARTED VALVE_PATH WIRE_PATH DOUBLE_PATH
//
// DOUBLE_PATH is the double output that a valve becomes once its site's option bit is set (the test sets
// it): its status and DO1 tabs are shown once it answers.
//
// Prints "STEP <name> <what a person reads>", "CHOICES <name> <selected options>" and one "FAIL <what>" line
// per console or script error.
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out, restarted, valve, wire, double] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL ${e.message}`));

for (const end = Date.now() + bound(40); Date.now() < end && !fs.existsSync(restarted); ) await page.waitForTimeout(100);
if (!fs.existsSync(restarted)) console.log('FAIL the bus did not come back after its restart');
if (!(await reloadUntil(page, `${base}/${wire}-10`, (now) => now.includes('Etat:'), 40)))
  console.log('FAIL the pilot wire has no page');

if (!(await reloadUntil(page, `${base}/${double}-10`, (now) => now.includes('DO1:'), 40)))
  console.log('FAIL the double output has no page');

for (const [name, resource, code] of [['valve_status', valve, 10], ['valve_regulation', valve, 38],
  ['wire_status', wire, 10], ['wire_parameters', wire, 13], ['double_status', double, 10],
  ['double_do1', double, 38]]) {
  await page.goto(`${base}/${resource}-${code}`, { waitUntil: 'load', timeout: bound(60) });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  const choices = await page.$$eval('select', (list) =>
    list.map((s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 3000)}`);
  console.log(`CHOICES ${name} ${choices}`);
}
await browser.close();
