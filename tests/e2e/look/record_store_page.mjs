// The records page of a data-storage resource's store in headless Chromium, as a logged-in administrator:
//
//   node record_store_page.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Saves record_store.png, flux_settings.png, flux_structure.png and flux_editor.png, and prints "STEP
// record_store <page text>", "ROWS <n>" with the number of reading rows shown, "CLEAR_QUESTION <question>"
// and "ROWS_AFTER_CLEAR <n>" for the records page's clear, "STEP flux_settings <text>" and "STEP
// flux_structure <text>" for the resource's two store tabs, "PERIOD <option>" for the settings tab's
// period, "STEP flux_editor <text>" for the structure editor with its first data field selected, "CLEARED
// <text>" and "STEP flux_roundtrip <text>" for the settings tab after its structure was exported, cleared
// and imported back from the exported file (flux_roundtrip.png), "PERIOD_AFTER_POSTS <option>" after those
// posts, "LAUNCHER <frame address or notice>" for the agenda application's launcher (agenda_launcher.png),
// and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
await page.goto(base + '/orvo/RESS/R00001/ZCA', { waitUntil: 'load' });
await page.screenshot({ path: path.join(out, 'record_store.png'), fullPage: true });
console.log(`STEP record_store ${(await bodyText(page)).slice(0, 4000)}`);
const countRows = () => page.$$eval('tr', (all) => all.filter((r) => /\d\d:\d\d:\d\d/.test(r.innerText)).length)
  .catch(() => -1);
const rows = await countRows();
console.log(`ROWS ${rows}`);
// The clear asks first; accepted, the page comes back with the readings taken since.
try {
  page.once('dialog', async (d) => {
    console.log(`CLEAR_QUESTION ${d.message()}`);
    await d.accept();
  });
  const clear = page.locator('img[onclick*="confirm"][title^="Effacer"]').first();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 15000 }), clear.click({ timeout: 5000 })]);
  console.log(`ROWS_AFTER_CLEAR ${await countRows()}`);
} catch (e) {
  console.log(`FAIL clear: ${e.message.split('\n')[0]}`);
}
// The text of the period select's chosen option on the settings tab.
const period = () => page.$eval('select[name$=".TopPeriod"]', (s) => s.options[s.selectedIndex].text.replace(/\u00a0/g, ' '))
  .catch(() => '(none)');
for (const [step, code] of [['flux_settings', '14'], ['flux_structure', '15'], ['flux_editor', '16?vsZCAFieldID=4']]) {
  await page.goto(`${base}/orvo/RESS/R00001-${code}`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${step}.png`), fullPage: true });
  console.log(`STEP ${step} ${(await bodyText(page)).slice(0, 4000)}`);
  if (step === 'flux_settings') console.log(`PERIOD ${await period()}`);
}
// The round trip of the structure: exported, cleared, and imported back through the upload form.
const settings = `${base}/orvo/RESS/R00001-14`;
try {
  await page.goto(settings, { waitUntil: 'load' });
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByText('Exporter', { exact: true }).first().click(),
  ]);
  const exported = path.join(out, 'structure-export.txt');
  await download.saveAs(exported);
  console.log(`EXPORT ${download.suggestedFilename()}`);
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.getByText('Effacer', { exact: true }).first().click(),
  ]);
  console.log(`CLEARED ${(await bodyText(page)).slice(0, 4000)}`);
  const upload = page.frameLocator('iframe').first();
  await upload.locator('input[name="UpLoad"]').setInputFiles(exported);
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    upload.getByText('Importer', { exact: true }).first().click(),
  ]);
  await page.screenshot({ path: path.join(out, 'flux_roundtrip.png'), fullPage: true });
  console.log(`STEP flux_roundtrip ${(await bodyText(page)).slice(0, 4000)}`);
  console.log(`PERIOD_AFTER_POSTS ${await period()}`);
} catch (e) {
  console.log(`FAIL round trip: ${e.message.split('\n')[0]}`);
}
// The agenda application's launcher: the application's frame over the whole page, or the notice that
// the application is not there.
try {
  await page.goto(`${base}/orvo/RIA/Agenda`, { waitUntil: 'load' });
  await page.waitForSelector('iframe#WAgendaRIA, .WError', { timeout: 10000 });
  await page.screenshot({ path: path.join(out, 'agenda_launcher.png') });
  const frame = await page.$eval('iframe#WAgendaRIA', (f) => f.getAttribute('src')).catch(() => '');
  const notice = await page.$eval('.WError', (e) => e.innerText).catch(() => '');
  console.log(`LAUNCHER ${(frame || notice).replace(/\u00a0/g, ' ')}`);
} catch (e) {
  console.log(`FAIL launcher: ${e.message.split('\n')[0]}`);
}
await browser.close();
