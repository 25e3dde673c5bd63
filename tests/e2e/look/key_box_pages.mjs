// The key box pages in headless Chromium, as a logged-in administrator, once the box holds the key 12AB
// "Hall" (a confirmation code set) and a New key:
//
//   node key_box_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// The frame set with its key list and side tree (key_box_frames.png), the page of key 1 (key_box_key.png),
// the New keys (key_box_new.png) and the administration page (key_box_admin.png).
//
// Prints "STEP <name> <page text>" per page (for the frame set, the texts of its two frames), "PASSWORD
// <values>" with the password fields' values on the key page, and one "FAIL <what>" line per console or
// script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, settle } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
const shot = (name) => page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await settle(page);
  await shot(name);
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 4000)}`);
};

await page.goto(base + '/orvo/EKey', { waitUntil: 'load' });
for (const name of ['FrEKeyMain', 'FrEKeySlide']) {
  const frame = page.frame({ name });
  if (frame) await frame.waitForLoadState('load');
}
await settle(page);
await shot('key_box_frames');
const frameTexts = [];
for (const name of ['FrEKeyMain', 'FrEKeySlide']) {
  const frame = page.frame({ name });
  frameTexts.push(frame ? await bodyText(frame) : `(no frame ${name})`);
}
console.log(`STEP key_box_frames ${frameTexts.join(' | ').slice(0, 4000)}`);

await show('key_box_key', '/orvo/EKey-9?ID=1');
const secret = await page.$$eval('input[type=password]', (all) => all.map((i) => i.value).join('|')).catch(() => '?');
console.log(`PASSWORD ${secret}`);
await show('key_box_new', '/orvo/EKey-3');
// The administration page holds the 600-pixel upload frame: a taller window shows the whole page.
await page.setViewportSize({ width: 1280, height: 1500 });
await show('key_box_admin', '/orvo/EKey-7');
await browser.close();
