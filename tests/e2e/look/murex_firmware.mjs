// Shows the identity tab of a ring bridge whose hub answers, in headless Chromium as a logged-in
// administrator: the hub's and the sensors' firmware choices list the flash disk's files of their kinds; a
// hub file chosen and posted shows its start button. Screenshots go to OUT_DIR.
//
//   node murex_firmware.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads> OPTIONS <the options of each select> SELECTED <the chosen file
// of each firmware choice> / " per page, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const text = () => bodyText(page);

async function step(name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const options = await page.$$eval('select', (l) =>
    l.map((s) => [...s.options].map((o) => o.value || '---').join(',')).join(' / '));
  // The choices of the firmware files: the selects that offer "---" first, their chosen values.
  const chosen = await page.$$eval('select', (l) =>
    l.filter((s) => s.options.length > 0 && s.options[0].text === '---' && s.options[0].value === '')
      .map((s) => s.value).join(' / '));
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)} OPTIONS ${options} SELECTED ${chosen} / `);
}

await page.goto(`${base}/orvo/RESS/R00001-1`, { waitUntil: 'load' });
await step('firmware_choices');
await page.selectOption('select:has(option[value="HUB.Q9HEX"])', 'HUB.Q9HEX');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
await step('firmware_chosen');
await browser.close();
