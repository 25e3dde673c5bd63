// Drives the schedule editor of a running server in headless Chromium as a logged-in administrator: adds a
// weekly schedule from the catalogue of the registry's menu frame, chooses level 1 ("Actif") in the legend,
// paints Tuesday 08:00-12:00 by dragging the mouse over the quarter hours, validates with the header
// button, reloads the page and reads Tuesday's row back. Then the levels table, a yearly schedule's year
// grid of 2024, its day types and their list, a time-range schedule's week of ranges, and a weekly
// schedule whose present quarter hour is painted: its status follows. Screenshots go to OUT_DIR.
//
//   node schedule_editor.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>", "PAINTED <Tuesday's digits before saving>", "SAVED <Tuesday's
// digits after the reload>", "COLOURS <the colours of Tuesday's cells 32, 33, 48 and 49>", "FEBRUARY <its
// cells in 2024>", "YEAR <the year the selector shows> <its width in pixels>", "MARCH <the month row after
// the click>", "RANGES <Monday's first three time cells>", "STATUS <the status of the schedule painted now>"
// and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1400, height: 900 });

const reg = `${base}/orvo/RESS`;
// The registry's entry of the second menu group (after the attributes' and the prepared graphs').
const menu = `${base}/orvo/GUI/Menu/MM2/MS3`;
const text = () => bodyText(page);
const step = async (name, shot) => {
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 2000)}`);
};
const row = async () => page.$eval('input[name="C_02040000"]', (i) => i.value);
const cell = (k) => page.locator(`[id="02040000:${k}"]`);

// A schedule resource of a kind from the catalogue, into the registry.
const add = async (kind) => {
  await page.goto(menu, { waitUntil: 'load' });
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  await page.getByText(kind, { exact: true }).click();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Ajouter', { exact: true }).click()]);
};
const validate = () =>
  Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('input[name="BP_12"]').first().click()]);
await add('Planning hebdomadaire');

// Its editor: level 1 chosen in the legend, then Tuesday painted from 08:00 up to 12:00 by dragging.
await page.goto(`${reg}/R00001-10`, { waitUntil: 'load' });
await step('editor');
await page.locator('td.CHM0000').filter({ hasText: /^\s*Actif\s*$/ }).click();
const from = await cell(33).boundingBox();
const to = await cell(48).boundingBox();
await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
await page.mouse.down();
await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 30 });
await page.mouse.up();
console.log(`PAINTED ${await row()}`);
await page.mouse.move(5, 5);
await page.screenshot({ path: path.join(out, 'painted.png'), fullPage: true });

// Validated with the header button, then the page loaded again.
await validate();
await page.goto(`${reg}/R00001-10`, { waitUntil: 'load' });
console.log(`SAVED ${await row()}`);
const colours = [];
for (const k of [32, 33, 48, 49]) colours.push(await cell(k).evaluate((c) => getComputedStyle(c).backgroundColor));
console.log(`COLOURS ${colours.join(' ')}`);
await step('saved', 'saved');
// The weekly schedule's levels (page 13).
await page.goto(`${reg}/R00001-13`, { waitUntil: 'load' });
await step('levels', 'levels');

// A yearly schedule: its year grid shown for 2024 (February with 29 days), the 1st of March given day type 1
// by a click after choosing it in the legend, validated and read back.
await add('Planning annuel');
await page.goto(`${reg}/R00002-11`, { waitUntil: 'load' });
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.selectOption('select[name="C_99930000"]', '2024')]);
console.log(`FEBRUARY ${await page.locator('[id^="00060000:"]').count()}`);
const year = page.locator('select[name="C_99930000"]');
const shown = await year.evaluate((s) => s.options[s.selectedIndex].text);
console.log(`YEAR ${shown} ${Math.round((await year.boundingBox()).width)}`);
await page.locator('td.CHT0000').nth(1).click();
await page.locator('[id="00070000:1"]').click();
await validate();
await page.goto(`${reg}/R00002-11`, { waitUntil: 'load' });
console.log(`MARCH ${await page.$eval('input[name="C_00070000"]', (i) => i.value)}`);
await page.mouse.move(5, 5);
await step('year', 'year');
// Its day types (page 12) and their list (page 38).
await page.goto(`${reg}/R00002-12`, { waitUntil: 'load' });
await step('daytypes', 'daytypes');
await page.goto(`${reg}/R00002-38`, { waitUntil: 'load' });
await step('daytypelist', 'daytypelist');

// A time-range schedule: Monday 08:30-12:00 typed as "0830" and "12:00", validated and read back.
await add('Planning par périodes hebdomadaires');
await page.goto(`${reg}/R00003-10`, { waitUntil: 'load' });
await page.fill('input[name="C_01000000"]', '0830');
await page.fill('input[name="C_01010000"]', '12:00');
await validate();
await page.goto(`${reg}/R00003-10`, { waitUntil: 'load' });
const monday = [];
for (const j of ['0100', '0101', '0102']) monday.push(await page.$eval(`input[name="C_${j}0000"]`, (i) => i.value));
console.log(`RANGES ${monday.join(' ')}`);
await step('ranges', 'ranges');

// Another weekly schedule: the quarter hour of now (the cell with the frame) and the next one painted at
// level 1 and validated; the status follows at the schedule's next evaluation.
await add('Planning hebdomadaire');
await page.goto(`${reg}/R00004-10`, { waitUntil: 'load' });
await page.locator('td.CHM0000').filter({ hasText: /^\s*Actif\s*$/ }).click();
const now = await page.$eval('td.WHR0000[style*="border"]', (c) => c.id);
const [prefix, quarter] = now.split(':');
for (const q of [Number(quarter), Number(quarter) + 1].filter((q) => q <= 96))
  await page.locator(`[id="${prefix}:${q}"]`).click();
await validate();
// The schedule evaluates each second: the page is loaded again until its status shows the level (60 s at most).
let status = '';
const readStatus = async () => (status = await page.locator('text=/Période:/').first().innerText().catch(() => ''));
await reloadUntil(page, `${reg}/R00004-10`, async () => /Actif/.test(await readStatus()), 60);
console.log(`STATUS ${status.replace(/\s+/g, ' ').trim()}`);

await browser.close();
