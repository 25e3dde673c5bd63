// Shows the pages of the meter links in headless Chromium as a logged-in administrator: the Euridis bus
// site R00011 (parameters with the address warning, variables), the tele-information client site R00012
// (parameters, variables) and the IEC 60870-5-102 meter site R00013 (status, parameters with the masked
// access code, variables, the diagram tab's bigger-window button) and the Euridis bus site R00014 of 36
// entries, whose variables go over two pages of eight rows. Screenshots go to OUT_DIR.
//
//   node meter_links_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> CHECKED <ticked boxes> BOXES <boxes> CODE <access code
// field value>" per page, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const text = () => bodyText(page);
const ress = `${base}/orvo/RESS`;

async function visit(name, url, shot) {
  await page.goto(url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const checked = await page.$$eval('input[type=checkbox][value="1"]:checked', (l) => l.length);
  const boxes = await page.$$eval('input[type=checkbox][value="1"]', (l) => l.length);
  const code = await page.$$eval('input[type=password]', (l) => l.map((e) => `[${e.value}]`).join(''));
  console.log(`STEP ${name} ${(await text()).slice(0, 6000)} CHECKED ${checked} BOXES ${boxes} CODE ${code}`);
}

await visit('euridis_parameters', `${ress}/R00011-13`, 'euridis_parameters.png');
await visit('euridis_variables', `${ress}/R00011-39`, 'euridis_variables.png');
await visit('tic_parameters', `${ress}/R00012-13`, 'tic_parameters.png');
await visit('tic_variables', `${ress}/R00012-39`, 'tic_variables.png');
await visit('iec102_status', `${ress}/R00013-10`, 'iec102_status.png');
await visit('iec102_parameters', `${ress}/R00013-13`, 'iec102_parameters.png');
await visit('iec102_variables', `${ress}/R00013-38`, 'iec102_variables.png');
await visit('iec102_diagram', `${ress}/R00013-8`, 'iec102_diagram.png');
const bigger = page.locator('[title="Voir\u00a0dans\u00a0une\u00a0plus\u00a0grande\u00a0fenêtre"], [title="Voir dans une plus grande fenêtre"]').first();
const [popup] = await Promise.all([page.waitForEvent('popup'), bigger.click()]);
await popup.waitForLoadState('load');
const size = await popup.evaluate(() => `${window.innerWidth}x${window.innerHeight} ${window.name}`);
console.log(`STEP iec102_bigger ${popup.url()} WINDOW ${size}`);
await popup.close();
await visit('euridis_paged', `${ress}/R00014-39`, 'euridis_paged.png');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('input[name="BP_23"]')]);
await page.screenshot({ path: path.join(out, 'euridis_paged_2.png'), fullPage: true });
const second = await page.$$eval('input[type=checkbox][value="1"]', (l) => l.length);
console.log(`STEP euridis_second ${(await text()).slice(0, 6000)} BOXES ${second}`);
await browser.close();
