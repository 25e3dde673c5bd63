// Drives the schedule editor of a running server in headless Chromium as a logged-in administrator: adds a
// weekly schedule from the catalogue of the registry's menu frame, chooses level 1 ("Actif") in the legend,
// paints Tuesday 08:00-12:00 by dragging the mouse over the quarter hours, validates with the header
// button, reloads the page and reads Tuesday's row back. Screenshots go to OUT_DIR.
//
//   node schedule_editor.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>", "PAINTED <Tuesday's digits before saving>", "SAVED <Tuesday's
// digits after the reload>", "COLOURS <the colours of Tuesday's cells 32, 33, 48 and 49>" and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1400, height: 900 });

const reg = `${base}/orvo/RESS`;
const menu = `${base}/orvo/GUI/Menu/MM2/MS2`;
const text = async () => (await page.innerText('body').catch(() => '')).replace(/\s+/g, ' ').trim();
const step = async (name, shot) => {
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 2000)}`);
};
const row = async () => page.$eval('input[name="C_02040000"]', (i) => i.value);
const cell = (k) => page.locator(`[id="02040000:${k}"]`);

// A weekly schedule from the catalogue, into the registry.
await page.goto(menu, { waitUntil: 'load' });
await page.getByText('Add A Resource', { exact: true }).click();
await page.getByText('Planning hebdomadaire', { exact: true }).click();
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Add', { exact: true }).click()]);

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
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('input[name="BP_12"]').first().click()]);
await page.goto(`${reg}/R00001-10`, { waitUntil: 'load' });
console.log(`SAVED ${await row()}`);
const colours = [];
for (const k of [32, 33, 48, 49]) colours.push(await cell(k).evaluate((c) => getComputedStyle(c).backgroundColor));
console.log(`COLOURS ${colours.join(' ')}`);
await step('saved', 'saved');

await browser.close();
