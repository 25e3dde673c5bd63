// Shows the pages of an M-Bus site in headless Chromium as a logged-in administrator: the information tab,
// the parameters tab (a radio site, its key field blank), the change of primary address, the list of the
// connected devices and the list of radio meters. Screenshots go to OUT_DIR.
//
//   node mbus_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per page, with the values of the text inputs
// and the selected options, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1000, height: 760 });
const text = () => bodyText(page);

const site = `${base}/orvo/RESS/R00001`;
for (const [name, url, shot] of [
  ['information', `${site}-10`, 'mbus_site_information.png'],
  ['parameters', `${site}-13`, 'mbus_site_parameters.png'],
  ['change_primary', `${site}-1041`, 'mbus_change_primary.png'],
  ['device_list', `${site}-1042`, 'mbus_device_list.png'],
  ['radio_list', `${site}-1043`, 'mbus_radio_list.png'],
]) {
  await page.goto(url, { waitUntil: 'load' });
  if (shot) await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const inputs = await page.$$eval('input[type=text],input[type=password]', (list) =>
    list.map((i) => `${i.type}=${i.value}`).join(' | '));
  const selects = await page.$$eval('select', (list) =>
    list.map((s) => (s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)} INPUTS ${inputs} SELECTS ${selects}`);
}
await browser.close();
