// The data-center client's status and parameters pages in headless Chromium, as a logged-in administrator:
//
//   node zep_client_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Saves zep_status.png, zep_parameters.png, zep_senders.png (the published points, page 39), zep_editor.png
// and zep_add.png (the reflection editor, 1043 and 1044), zep_filter_companion.png and zep_filter_none.png (its
// search box; cleared at the end) and prints "STEP <name> <page text>" for each, "ZAC <the account field's value>", and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
await page.goto(base + '/orvo/RESS/RZEPCust-10', { waitUntil: 'load' });
await page.screenshot({ path: path.join(out, 'zep_status.png'), fullPage: true });
console.log(`STEP status ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
await page.goto(base + '/orvo/RESS/RZEPCust-13', { waitUntil: 'load' });
await page.screenshot({ path: path.join(out, 'zep_parameters.png'), fullPage: true });
console.log(`STEP parameters ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
const zac = await page.$eval('input[name$=".ZAC"]', (input) => input.value).catch(() => 'none');
console.log(`ZAC ${zac}`);
for (const [name, code] of [['senders', 39], ['editor', 1043], ['add', 1044]]) {
  await page.goto(base + '/orvo/RESS/RZEPCust-' + code, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `zep_${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
}
// The editor's search box: the text typed and Enter keep the matching resources (one search for both tabs).
for (const [name, code, text] of [['filter_companion', 1043, 'REFLET DIGITAL'], ['filter_none', 1044, 'aucune-ressource']]) {
  await page.goto(base + '/orvo/RESS/RZEPCust-' + code, { waitUntil: 'load' });
  await page.fill('input[name="GS_ZepPTEdit"]', text);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press('input[name="GS_ZepPTEdit"]', 'Enter')]);
  await page.screenshot({ path: path.join(out, `zep_${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
}
// The search box's clear button lists every resource again.
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('input[type="image"][src*="239016"]')]);
console.log(`STEP filter_cleared ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
await browser.close();
