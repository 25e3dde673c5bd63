// Shows the pages of the SNMP sites in headless Chromium as a logged-in administrator: the SNMP site's
// status and parameters tabs, the address editor of one of its points, the trap site's state tab with its
// two header buttons and its resource list. Screenshots go to OUT_DIR.
//
//   node snmp_sites.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per page and one "FAIL <what>" line per
// console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
const text = () => bodyText(page);

const reg = `${base}/orvo/RESS`;
for (const [name, url] of [
  ['site_status', `${reg}/R00001-10`],
  ['site_parameters', `${reg}/R00001-13`],
  ['point_address', `${reg}/R00001/R00002-41`],
  ['trap_status', `${reg}/R00003-10`],
  ['trap_list', `${reg}/R00003-40`],
]) {
  await page.goto(url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `snmp_${name}.png`), fullPage: true });
  const titles = (await page.$$eval('[title]', (list) => list.map((e) => e.getAttribute('title')).join('|')))
    .replace(/\u00a0/g, ' ');
  const selects = await page.$$eval('select', (list) =>
    list.map((s) => `${s.name}=${s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : ''}`).join(' '));
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)} TITLES ${titles} SELECTS ${selects}`);
}
await browser.close();
