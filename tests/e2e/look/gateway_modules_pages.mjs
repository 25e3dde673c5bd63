// Shows the slot modules of a 517 gateway EXT001 in headless Chromium as a logged-in administrator: the
// gateway's Identity tab with its firmware update row (the flash disk's update files, Start, then Cancel once
// pressed), the meter-interface module KEDA01's Configuration tab in tele-information mode with the monitor
// link, its monitor popup page and the monitor's download, the same tab in Euridis mode with its add-meter
// button, and the sensor-interface module KEDA02's Parameters tab. Screenshots go to OUT_DIR.
//
//   node gateway_modules_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> SELECTED <the chosen option of each select> BUTTONS <the
// titles of the page's buttons>" per page, "DOWNLOAD <file name> <size>" for the monitor's export, and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const gateway = `${base}/orvo/RESS/HalvoBUS/EXT001`;
const titles = async () => page.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
const titled = (t) => `[title="${t}"], [title="${t.replace(/ /g, '\u00a0')}"]`;

async function step(name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const selected = await page.$$eval('select', (l) =>
    l.map((s) => (s.selectedOptions[0] ? s.selectedOptions[0].textContent.replace(/\s+/g, ' ') : '')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 5000)} SELECTED ${selected} BUTTONS ${await titles()}`);
}
async function submit() {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
}

await page.goto(`${gateway}-1`, { waitUntil: 'load' });
await step('gateway_update');
// The update row's button posts action 25: the update is requested, the button cancels it.
// The page kit's buttons are table rows that post the form.
const start = page.locator('th').filter({ hasText: /^\s*Démarrer\s*$/ }).first();
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), start.click()]);
await step('gateway_update_requested');

await page.goto(`${gateway}/KEDA01-13`, { waitUntil: 'load' });
await step('meter_config');
// The monitor link opens the popup page of the module's monitor.
const [popup] = await Promise.all([page.waitForEvent('popup'), page.locator(titled('Moniteur Télé-Info Client')).first().click()]);
await popup.waitForLoadState('load');
await popup.setViewportSize({ width: 420, height: 670 });
await popup.screenshot({ path: path.join(out, 'meter_monitor.png'), fullPage: true });
const popupTitles = await popup.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
console.log(`STEP meter_monitor ${(await bodyText(popup)).slice(0, 2000)} AREA ${await popup.locator('textarea[readonly]').count()} BUTTONS ${popupTitles}`);
const [download] = await Promise.all([popup.waitForEvent('download'), popup.locator(titled('Exporter le moniteur')).first().click()]);
const file = path.join(out, 'monitor.txt');
await download.saveAs(file);
const { statSync } = await import('node:fs');
console.log(`DOWNLOAD ${download.suggestedFilename()} ${statSync(file).size}`);
await popup.close();

// Euridis: the monitor row goes, the header offers to add a meter.
await page.selectOption('select[name$=".KEDA01.Type"]', '0');
await submit();
await step('meter_euridis');

await page.goto(`${gateway}/KEDA02-38`, { waitUntil: 'load' });
await step('sensor_parameters');
await browser.close();
