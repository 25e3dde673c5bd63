// Shows the pages of the electricity meters in headless Chromium as a logged-in administrator: the PME-PMI
// meter R00001 (parameters, variables, tariff periods, the presets popup), the tele-information meter R00002
// (its variables paged by eight rows: boxes ticked on both pages and posted, then "Tout sélectionner",
// confirmed as a person confirms it), a tariff period ticked and posted, a tariff period,
// the energy measure E00001 and the power measure P00001. Screenshots go to OUT_DIR.
//
//   node meters_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> CHECKED <ticked boxes>" per page, and one "FAIL <what>"
// line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
page.on('dialog', (d) => d.accept());
const text = () => bodyText(page);
const ress = `${base}/orvo/RESS`;

async function step(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const checked = await page.$$eval('input[type=checkbox][value="1"]:checked', (l) => l.length);
  const titles = await page.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 6000)} CHECKED ${checked} TITLES ${titles}`);
}

async function visit(name, url, shot) {
  await page.goto(url, { waitUntil: 'load' });
  await step(name, shot);
}

// The measures run from 3 s after the start: wait until the energy shows its value.
await reloadUntil(page, `${ress}/E00001-10`, (t) => t.includes('1234,6'));

await visit('pme_parameters', `${ress}/R00001-13`, 'pme_parameters.png');
await visit('pme_variables', `${ress}/R00001-39`, 'pme_variables.png');
await visit('pme_periods', `${ress}/R00001-40`, 'pme_periods.png');
// A period ticked and posted makes its resource.
const submit = async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
};
await page.locator('input[type=checkbox][value="1"]:not(:checked)').first().click();
await submit();
await step('pme_periods_ticked', 'pme_periods_ticked.png');
await visit('pme_presets', `${ress}/R00001-1043`, 'pme_presets.png');
await visit('tic_variables', `${ress}/R00002-39`, 'tic_variables.png');
// Two boxes ticked on the first page go with the pager's "next" post; one more on the second page goes with
// the form; the first page shown afresh keeps its two.
const boxes = page.locator('input[type=checkbox][value="1"]');
await boxes.nth(0).click();
await boxes.nth(1).click();
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('input[name="BP_23"]')]);
await step('tic_second_page', 'tic_second_page.png');
await boxes.last().click();
await submit();
const secondChecked = await page.$$eval('input[type=checkbox][value="1"]:checked', (l) => l.length);
await page.goto(`${ress}/R00002-13`, { waitUntil: 'load' });
const ticked = await text();
await visit('tic_ticked', `${ress}/R00002-39`, 'tic_ticked.png');
console.log(`STEP tic_ticked_both SECOND ${secondChecked} ${ticked}`);
const selectAll = page.locator('[title="Tout\u00a0sélectionner"]').first();
// The post's answer leads the page back to the variables list: wait for that list, then for its load.
await Promise.all([
  page.waitForResponse((r) => r.request().method() === 'GET' && /\/R00002-39(\?|$)/.test(r.url())),
  selectAll.click(),
]);
await page.waitForLoadState('load');
const selected = await page.screenshot({ path: path.join(out, 'tic_selected.png'), fullPage: true });
void selected;
const checked = await page.$$eval('input[type=checkbox][value="1"]:checked', (l) => l.length);
await page.goto(`${ress}/R00002-13`, { waitUntil: 'load' });
const params = await text();
await page.goto(`${ress}/R00002-39`, { waitUntil: 'load' });
console.log(`STEP tic_selected ${(await text()).slice(0, 6000)} CHECKED ${checked} ${params.replace(/Type du compteur /, 'Type du compteur: ')}`);
await visit('period', `${ress}/R00001/PTariff/TariffHPH-10`, 'period.png');
await visit('period_format', `${ress}/R00001/PTariff/TariffHPH-41`, 'period_format.png');
await visit('energy_status', `${ress}/E00001-10`, 'energy_status.png');
await visit('energy_parameters', `${ress}/E00001-13`, 'energy_parameters.png');
await visit('power_status', `${ress}/P00001-10`, 'power_status.png');
await browser.close();
