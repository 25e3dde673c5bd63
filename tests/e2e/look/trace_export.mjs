// Loads a history's export page of a running server in headless Chromium as a logged-in user and keeps its
// screenshot.
//
//   node trace_export.mjs URL USER PASSWORD OUT_PNG
//
// Prints "TEXT <the page's text, on one line>", "BUTTON <the header buttons' titles>", "FIRST <first line
// of the text area>", "LAST <its last line>", "LINES <its line count>" and one "FAIL <what>" line per console
// or script error.
import { bodyText, bound, openLoggedInPage, settle } from '../browser.mjs';

const [url, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
await page.goto(url, { waitUntil: 'load', timeout: bound(60) });
await settle(page);
await page.screenshot({ path: out });
const text = await bodyText(page);
console.log(`TEXT ${text.slice(0, 4000)}`);
const titles = await page.$$eval('[title]', (els) => els.map((e) => e.getAttribute('title')).join(' | '));
console.log(`BUTTON ${titles}`);
const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => i.naturalWidth === 0).map((i) => i.src));
for (const b of broken) console.log(`FAIL broken-picture ${b}`);
const area = await page.$eval('textarea', (t) => t.value).catch(() => '');
const lines = area.split('\n').filter((l) => l.length);
console.log(`FIRST ${lines[0] ?? ''}`);
console.log(`LAST ${lines[lines.length - 1] ?? ''}`);
console.log(`LINES ${lines.length}`);
await browser.close();
