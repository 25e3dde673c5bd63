// Shows a report resource in headless Chromium as a logged-in administrator: its Status, Archives,
// Parameters, Table, Columns, Presentation and Sprite tabs and the page of its day table, each screenshot
// taken and what a person reads printed.
//
//   node report_pages.mjs BASE_URL USER PASSWORD OUT_DIR REPORT_PATH TABLE_PATH
//
// Prints one "STEP <name> <what a person reads>" per page, "CHOICES <name> <the selected options>",
// "CHECKS <name> <[x] or [ ] and the text after each visible check box>" and one "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../../e2e/browser.mjs';

const [base, user, password, out, report, table] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL ${e.message}`));

const pages = [
  ['status', `${report}-10`],
  ['archives', `${report}-11`],
  ['parameters', `${report}-13`],
  ['table_tab', `${report}-38`],
  ['columns', `${report}-39`],
  ['presentation', `${report}-40`],
  ['sprite', `${report}-4`],
  ['table', `${table}-1`],
];
for (const [name, url] of pages) {
  await page.goto(`${base}/${url}`, { waitUntil: 'load', timeout: bound(60) });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const choices = await page.$$eval('select', (list) =>
    list.map((s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 4000).replace(/\n/g, ' ')}`);
  console.log(`CHOICES ${name} ${choices}`);
  // The visible boxes only: the kit pairs each with a hidden one.
  const checks = await page.$$eval('input[type=checkbox]', (list) =>
    list.filter((box) => box.getClientRects().length > 0).map((box) => {
      let next = box.nextSibling;
      while (next && !(next.nodeType === Node.TEXT_NODE && next.textContent.trim())) next = next.nextSibling;
      return `${box.checked ? '[x]' : '[ ]'} ${next ? next.textContent.trim() : ''}`;
    }).join(' | '));
  console.log(`CHECKS ${name} ${checks}`);
}
await browser.close();
