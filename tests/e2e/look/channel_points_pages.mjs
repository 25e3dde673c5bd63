// Shows the channel points of two I/O slot modules of the gateway EXT001 in headless Chromium as a logged-in
// administrator: the 511's Configuration tab (KEDA01), its analog input AI1's and analog output AO1's input
// and output settings, and the 513's (KEDA02) digital output DO1's output settings. Screenshots go to OUT_DIR.
//
//   node channel_points_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> SELECTED <the chosen option of each select>" per page, and
// one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, settle } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const gateway = `${base}/orvo/RESS/HalvoBUS/EXT001`;

for (const [name, url] of [['io_configuration', 'KEDA01-13'], ['ai_input', 'KEDA01/AI1-38'],
  ['ao_input', 'KEDA01/AO1-38'], ['ao_output', 'KEDA01/AO1-39'], ['do_output', 'KEDA02/DO1-39']]) {
  await page.goto(`${gateway}/${url}`, { waitUntil: 'load' });
  await settle(page);
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const selected = await page.$$eval('select', (l) =>
    l.map((s) => (s.selectedOptions[0] ? s.selectedOptions[0].textContent.replace(/\s+/g, ' ') : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 5000)} SELECTED ${selected}`);
}
await browser.close();
