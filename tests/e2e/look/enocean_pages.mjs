// Shows the pages of an EnOcean radio network site in headless Chromium as a logged-in administrator: the
// parameters tab, the learn tab with its candidate (then the click on the room-sensor button that makes the
// device), the device list window and a device's state tab. Screenshots go to OUT_DIR.
//
//   node enocean_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per page (the device list adds each signal
// cell as "<text>=<background colour>"), one "ROW <address> <cells>" per device row of the list, and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1300, height: 760 });
const text = () => bodyText(page);
const step = async (name, shot, extra = '') => {
  if (shot) await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const selects = await page.$$eval('select', (list) =>
    list.map((s) => (s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)} SELECTS ${selects}${extra}`);
};

const site = `${base}/orvo/RESS/R00001`;
await page.goto(`${site}-13`, { waitUntil: 'load' });
await step('parameters', 'enocean_site_parameters.png');

await page.goto(`${site}-38`, { waitUntil: 'load' });
await step('learn', 'enocean_learn.png');
const button = page.locator('button', { hasText: '(A5-02-05)' });
if ((await button.count()) !== 1) console.log('FAIL the room-sensor button is missing');
else {
  await Promise.all([page.waitForLoadState('load'), button.click()]);
  await page.waitForFunction(() => document.body.innerText.includes('Attente'), null, { timeout: bound(60) })
    .catch(() => console.log('FAIL the learn page did not come back to waiting'));
  await step('learned', '');
}

await page.goto(`${site}-39`, { waitUntil: 'load' });
const rows = await page.$$eval('tr', (list) => list
  .map((tr) => [...tr.querySelectorAll(':scope > td')].map((td) => ({
    text: td.innerText.replace(/\s+/g, ' ').trim(),
    background: getComputedStyle(td).backgroundColor,
  })))
  .filter((cells) => cells.some((c) => /^[0-9A-F]{8}$/.test(c.text))));
let signals = '';
for (const cells of rows) {
  const address = cells.find((c) => /^[0-9A-F]{8}$/.test(c.text)).text;
  console.log(`ROW ${address} ${cells.map((c) => c.text).join(' | ')}`);
  for (const c of cells) if (/ dBm$/.test(c.text)) signals += ` ${c.text}=${c.background}`;
}
await step('device_list', 'enocean_device_list.png', ` SIGNALS${signals}`);

// The device's measure reaches its variable in a cycle of the program after the telegram that carried it.
await reloadUntil(page, `${site}/R00002-10`, (t) => t.includes('19,9'), 60);
await step('device_state', 'enocean_device_state.png');
await browser.close();
