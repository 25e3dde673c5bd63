// Shows the extension bus master's page with its module list, runs the installer's forms (add with a bad
// ZID, an existing ZID and an unknown kind, then a good one; change an ID), sets the trace monitor's ZID
// filter and opens the monitor, and shows the sensor module's pages, in headless Chromium as a logged-in
// administrator. Screenshots go to OUT_DIR. The bus goes through its restart after the program's start first:
// the pages are looked at once the file RESTARTED exists (the test makes it when the bus is back).
//
//   node bus_pages.mjs BASE_URL USER PASSWORD OUT_DIR RESTARTED
//
// Prints one "STEP <name> <what a person reads>" per page, and one "FAIL <what>" line per console or script
// error.
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out, restarted] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1200, height: 800 });
page.on('response', (r) => { if (r.status() === 404) console.log(`MISSING ${r.url()}`); });
const text = () => bodyText(page);
const bus = `${base}/Net/HalvoBUS`;

async function step(name, shot) {
  if (shot) await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 6000)}`);
}
// The page kit's buttons are table rows that post the form (their blanks are non-breaking).
async function press(caption) {
  const pattern = caption.split(' ').join('\\s+');
  const button = page.locator('th').filter({ hasText: new RegExp(`^\\s*${pattern}\\s*$`) }).first();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), button.click()]);
}
async function fillForm(first, second, kind) {
  await page.fill('input[name$="0003"]', first);
  if (kind !== undefined) {
    // The kind list offers the catalogue's rows; an unknown row is posted as a modified page would.
    await page.$eval('select[name$="0004"]', (s, k) => {
      if (![...s.options].some((o) => o.value === k)) s.add(new Option(`row ${k}`, k));
      s.value = k;
    }, String(kind));
  } else {
    await page.fill('input[name$="0004"]', second);
  }
  await press('Valider');
}

for (const end = Date.now() + bound(40); Date.now() < end && !fs.existsSync(restarted); ) await page.waitForTimeout(100);
if (!fs.existsSync(restarted)) console.log('FAIL the bus did not come back after its restart');
// The module simulator's sensor module is found again after the bus's restart.
// Found, its configuration read back (its name), counted by the folder, the master polling again.
await reloadUntil(page, bus, (now) => ['00001-00057', 'MUREX', '1/1', 'Phase:Scan'].every((s) => now.includes(s)), 40);
await step('bus_page', 'bus_page.png');
await press('Ajouter');
await fillForm('0', '', 6);
await step('add_zero');
await fillForm('00001-00057', '', 6);
await step('add_existing');
await fillForm('00002-00057', '', 59);
await step('add_kind', 'module_add.png');
await fillForm('00003-00007', '', 6);
await step('add_done');
await press("Changer l'ID");
await fillForm('00003-00007', '00004-00007');
await step('module_list', 'module_list.png');
// The trace monitor of the bus (switched on before the script) keeps the frames of one module.
await page.goto(bus, { waitUntil: 'load' });
const titles = await page.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\s+/g, ' ')).join(','));
console.log(`TITLES ${titles}`);
await page.fill('input[name$="0029"]', '00001-00057');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press('input[name$="0029"]', 'Enter')]);
console.log(`FILTER ${await page.inputValue('input[name$="0029"]')}`);
await page.goto(`${bus}-7`, { waitUntil: 'load' });
await step('bus_monitor', 'bus_monitor.png');
// On a busy machine the browser once aborted the navigation away from the monitor page before it loaded
// (ERR_ABORTED): it is made again, up to three times; any other failure stands.
for (let attempt = 1; ; ++attempt) {
  try {
    await page.goto(`${base}/orvo/RESS/HalvoBUS/EXT001-13`, { waitUntil: 'load' });
    break;
  } catch (e) {
    if (attempt >= 3 || !String(e.message).includes('ERR_ABORTED')) throw e;
  }
}
await step('sensor_parameters', 'sensor_parameters.png');
await page.goto(`${base}/orvo/RESS/HalvoBUS/EXT001-11`, { waitUntil: 'load' });
await step('sensor_radio', 'sensor_radio.png');
await browser.close();
