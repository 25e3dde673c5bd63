// Shows the pages of an IEC 60870-5-104 site and its ranges in headless Chromium as a logged-in
// administrator: the site's parameters, the parameters of two overlapping ranges and the site's list of ranges with their status.
// Screenshots go to OUT_DIR.
//
//   node iec104_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per page (with the selected options) and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 760 });
const text = () => bodyText(page);

const reg = `${base}/orvo/RESS`;
for (const [name, url, shot] of [
  ['site_parameters', `${reg}/R00001-13`, 'iec104_site_parameters.png'],
  ['range_parameters', `${reg}/R00001/R00002-13`, 'iec104_range_parameters.png'],
  ['other_range', `${reg}/R00001/R00003-13`, ''],
  ['site_children', `${reg}/R00001-7`, 'iec104_site_children.png'],
]) {
  await page.goto(url, { waitUntil: 'load' });
  if (shot) await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const selects = await page.$$eval('select', (list) =>
    list.map((s) => (s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)} SELECTS ${selects}`);
}
await browser.close();
