// The agents list in the frameset, in headless Chromium: the caption of an agent class in the menu panel's
// tree ("Notification par e-mail") is dragged with the mouse onto the list's drop zone in the main frame,
// as a person does (the caption, not its picture):
//
//   node agent_label_drop.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "DROPPED <main frame text>" once the main frame shows the agent T001 (or after 20 s), takes
// label_drop.png, and prints one "FAIL <what>" line per console or script error.
import path from 'node:path';
import {
  bodyText,
  bound,
  launchChromium,
  logInThroughForm,
  openMenuEntry,
  scriptErrorText,
  settle,
} from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const page = await (await browser.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
page.on('pageerror', (e) => console.log(`FAIL script-error ${scriptErrorText(page, e)}`));
await logInThroughForm(page, base, user, password);
if (!(await openMenuEntry(page, 'Paramétrage', 'Télégestion', '/orvo/Telegestion'))) console.log('FAIL menu-entry');
await settle(page);
const caption = page.frame({ name: 'WChoice' }).getByText('Notification par e-mail', { exact: true });
const zone = page.frame({ name: 'WMain' }).locator('.WDDDropSubmit');
const from = await caption.boundingBox();
const to = await zone.boundingBox();
if (!from || !to) console.log(`FAIL no caption or no drop zone: ${JSON.stringify({ from, to })}`);
else {
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 20, from.y + from.height / 2 + 5, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
  await page.mouse.up();
}
const main = () => bodyText(page.frame({ name: 'WMain' })).catch(() => '');
const end = Date.now() + bound(20);
let shown = await main();
while (!shown.includes('T001') && Date.now() < end) {
  await page.waitForTimeout(200);
  shown = await main();
}
await settle(page);
await page.screenshot({ path: path.join(out, 'label_drop.png') });
console.log(`DROPPED ${(await main()).slice(0, 2000)}`);
await browser.close();
