// Loads one page of a running server in headless Chromium as a logged-in user and keeps its screenshot.
//
//   node disk_page.mjs URL USER PASSWORD OUT_PNG
//
// Prints "TEXT <what a person reads, on one line>" and one "FAIL <what>" line per console or script error.
import { bodyText, bound, launchChromium, settle } from '../browser.mjs';

const [url, user, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  // Sent with every request: the server answers a page without credentials with its login form, not a 401.
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
const page = await context.newPage();
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));
await page.goto(url, { waitUntil: 'load', timeout: bound(60) });
await settle(page);
await page.screenshot({ path: out });
const text = await bodyText(page);
console.log(`TEXT ${text.slice(0, 4000)}`);
await browser.close();
