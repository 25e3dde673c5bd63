// Shows the key reader KeyReader of the key-reader module EXT001 in headless Chromium as a logged-in
// administrator: its Parameters, Status Format, New keys, fallback keys and duplicate keys tabs (codes 13, 38,
// 41, 45, 43). Screenshots go to OUT_DIR.
//
//   node key_reader_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> SELECTED <the chosen option of each select> TABS <the tab
// captions>" per tab, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, settle } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const reader = `${base}/orvo/RESS/HalvoBUS/EXT001/KeyReader`;

for (const [name, code] of [['reader_parameters', 13], ['reader_status_format', 38], ['reader_new_keys', 41],
  ['reader_fallback', 45], ['reader_duplicates', 43]]) {
  await page.goto(`${reader}-${code}`, { waitUntil: 'load' });
  await settle(page);
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const selected = await page.$$eval('select', (l) =>
    l.map((s) => (s.selectedOptions[0] ? s.selectedOptions[0].textContent.replace(/\s+/g, ' ') : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 5000)} SELECTED ${selected}`);
  // Where the grid's column header caption sits: right under the tabs, whether or not the grid has rows.
  const top = await page.$$eval('table.fsgrid td', (l) => {
    const id = l.find((td) => td.textContent.trim() === 'ID');
    if (!id) return -1;
    const text = document.createRange();
    text.selectNodeContents(id);
    return Math.round(text.getBoundingClientRect().top);
  });
  console.log(`HEADERTOP ${name} ${top}`);
}
await browser.close();
