// Drives the resource pages of a running server in headless Chromium as a logged-in administrator: creates
// a logic and an analog variable by class id from the catalogue, sets the logic variable's input on its
// diagram and its witness to alarm, links the analog's input to the logic one's input by typing the source
// path into the link cell, opens the registry's status page, acknowledges the alarm, filters the folder page and exports
// the status list. Screenshots go to OUT_DIR.
//
//   node resource_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per step, "EXPORT <text with \t \r \n shown>",
// and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { launchChromium } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
const page = await context.newPage();
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));

const reg = `${base}/orvo/RESS`;
const text = async () => (await page.innerText('body').catch(() => '')).replace(/\s+/g, ' ').trim();
const step = async (name, shot) => {
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`) });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};
const submit = async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
};

// Two points from the catalogue's class ids, into the registry.
await page.goto(`${reg}-36?ZODClass=558`, { waitUntil: 'load' });
await page.goto(`${reg}-36?ZODClass=559`, { waitUntil: 'load' });
await step('created');

// The logic variable: labelled, its witness acts on the alarm, its input typed on the diagram.
await page.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
await page.fill('input[name=":orvo.RESS.R00001.Title"]', 'Boiler <b>pump</b>');
await submit();
await page.goto(`${reg}/R00001-5`, { waitUntil: 'load' });
await page.check('input[type=checkbox][name=":orvo.RESS.R00001.WAlarm"]:visible');
await submit();
await page.goto(`${reg}/R00001`, { waitUntil: 'load' });
await step('remembered');
await page.goto(`${reg}/R00001-8`, { waitUntil: 'load' });
await page.check('input[type=checkbox][name=":orvo.RESS.R00001.InLink"]:visible');
await submit();
// The analog variable's input follows the logic variable's input through a link typed into its cell.
await page.goto(`${reg}/R00002-8`, { waitUntil: 'load' });
await page.fill('input[name=":orvo.RESS.R00002.InLink.Link"]', ':orvo.RESS.R00001.InLink');
await submit();
await page.waitForTimeout(400);
await page.goto(`${reg}/R00002-8`, { waitUntil: 'load' });
await step('diagram', 'diagram');

// The analog variable's state tab and its input processing.
await page.goto(`${reg}/R00002-10`, { waitUntil: 'load' });
await step('local-state', 'local_state');
await page.goto(`${reg}/R00002-38`, { waitUntil: 'load' });
await step('local-input', 'local_input');

// The status list: both rows, the alarm with its acknowledge link, then acknowledged.
await page.goto(`${reg}-18`, { waitUntil: 'load' });
await step('status', 'status');
const ack = page.locator('a[href*="ItemAck="]');
console.log(`ACKLINKS ${await ack.count()}`);
if ((await ack.count()) > 0) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), ack.first().click()]);
}
console.log(`ACKLINKS-AFTER ${await page.locator('a[href*="ItemAck="]').count()}`);
await step('acknowledged', 'acknowledged');

// The folder page filtered on the logic variable's status text.
await page.goto(reg, { waitUntil: 'load' });
await page.fill('input[name="GS_RessChild"]', 'ON');
await submit();
await step('filtered', 'filtered');

// The status list as a text file.
const exported = await page.request.post(`${reg}-18`, { form: { BP_25: '' } });
const body = await exported.text();
console.log(`EXPORT ${exported.headers()['content-disposition'] || ''} ${JSON.stringify(body)}`);
await browser.close();
