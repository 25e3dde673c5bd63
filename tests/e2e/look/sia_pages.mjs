// The pages of the alarm-receiver agent in headless Chromium, as a logged-in administrator, once the agent
// T001 has its two connections and the resource R00001 in its table:
//
//   node sia_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// The agent's parameters (sia_parameters.png), its resources tab (sia_resources.png), the code explorer's
// frameset over the catalogue file (sia_explorer.png), the edit page after a code from the catalogue is
// dropped on the first row's disappearance cell and the page posted with "Select all" (sia_edit.png), and the
// connection page of the main connection (sia_connection.png).
//
// Prints "STEP <name> <page text>" per page and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, settle } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 720 });
const text = (frame = page) => bodyText(frame);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};

await show('sia_parameters', '/orvo/Telegestion/T001');
await show('sia_resources', '/orvo/Telegestion/T001-5');

await page.goto(base + '/orvo/Telegestion/T001-8', { waitUntil: 'load' });
await settle(page);
await page.screenshot({ path: path.join(out, 'sia_explorer.png') });
const list = page.frame({ name: 'FrSIAMain' });
const groups = page.frame({ name: 'FrSIASlide' });
console.log(`STEP sia_explorer ${list ? await text(list) : ''} | ${groups ? await text(groups) : ''}`);
const dragged = list ? await list.$eval('td.WDD', (td) => td.getAttribute('value')).catch(() => '') : '';
console.log(`DRAGGED ${dragged}`);

await page.goto(base + '/orvo/Telegestion/T001-7', { waitUntil: 'load' });
// The catalogue's first code dropped on row 1's disappearance icon: the cell shows it at once.
await page.evaluate((code) => {
  const data = new DataTransfer();
  data.setData('text/plain', code);
  const icon = document.querySelectorAll('img.WDDIconDropEventCode')[1];
  icon.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
  icon.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
}, dragged || 'FA');
console.log(`DROPPED ${await page.$$eval('img.WDDIconDropEventCode', (all) => document.getElementById(all[1].id + '_T').textContent)}`);
await Promise.all([
  page.waitForNavigation({ waitUntil: 'load' }),
  page.getByText('Tout sélectionner', { exact: true }).first().click(),
]);
await page.screenshot({ path: path.join(out, 'sia_edit.png') });
const checked = await page.$$eval('input[type=checkbox]', (all) => all.filter((c) => c.checked).length);
console.log(`STEP sia_edit checked=${checked} ${(await text()).slice(0, 3000)}`);

await show('sia_connection', '/Net/LAN/Cnx_1');
await browser.close();
