// The records page of a data-storage resource's store in headless Chromium, as a logged-in administrator:
//
//   node record_store_page.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Saves record_store.png and prints "STEP record_store <page text>", "ROWS <n>" with the number of reading
// rows shown, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
await page.goto(base + '/orvo/RESS/R00001/ZCA', { waitUntil: 'load' });
await page.screenshot({ path: path.join(out, 'record_store.png'), fullPage: true });
console.log(`STEP record_store ${(await bodyText(page)).slice(0, 4000)}`);
const rows = await page.$$eval('tr', (all) => all.filter((r) => /\d\d:\d\d:\d\d/.test(r.innerText)).length)
  .catch(() => -1);
console.log(`ROWS ${rows}`);
await browser.close();
