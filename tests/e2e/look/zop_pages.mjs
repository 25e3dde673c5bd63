// Shows ZOP pages in headless Chromium as a logged-in administrator, in one browser: each NAME=URL argument
// is opened, photographed as OUT_DIR/NAME.png and printed as "STEP NAME <what a person reads, on one line>".
// Console and script errors print "FAIL <what>".
//
//   node zop_pages.mjs USER PASSWORD OUT_DIR NAME=URL...
import path from 'node:path';
import { openLoggedInPage } from '../browser.mjs';

const [user, password, out, ...pages] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1200, height: 700 });
for (const arg of pages) {
  const at = arg.indexOf('=');
  const name = arg.slice(0, at);
  await page.goto(arg.slice(at + 1), { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const text = (await page.innerText('body').catch(() => '')).replace(/\s+/g, ' ').trim();
  console.log(`STEP ${name} ${text.slice(0, 4000)}`);
}
await browser.close();
