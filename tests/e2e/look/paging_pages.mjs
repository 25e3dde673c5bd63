// The pages of the pager agents in headless Chromium, as a logged-in administrator: the ESPA agent T001's
// parameters (espa_parameters.png) and message format tab (espa_format.png), the TAP agent T002's
// parameters (tap_parameters.png) and the LAN connection Cnx_1 of the TAP protocol (tap_connection.png).
//
//   node paging_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <page text>" per page, "VALUE <property> <shown value>", "PASSWORD type=<type>
// value=<empty|set>" for the TAP password field, "BUTTONS <values>" of the connection page, and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
const text = () => bodyText(page);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};

await show('espa_parameters', '/orvo/Telegestion/T001');
const value = async (name) => page.$eval(`[name$="${name}"]`, (i) => i.value).catch(() => '?');
console.log(`VALUE SendCount ${await value('SendCount')}`);
console.log(`VALUE InfoBeep ${await value('InfoBeep')}`);
console.log(`VALUE Priority ${await value('Priority')}`);
await show('espa_format', '/orvo/Telegestion/T001-4');
await show('tap_parameters', '/orvo/Telegestion/T002');
const secret = await page
  .$eval('input[name*="PSW"]', (i) => `type=${i.type} value=${i.value ? 'set' : 'empty'}`)
  .catch(() => 'missing');
console.log(`PASSWORD ${secret}`);
console.log(`VALUE PhoneNumber ${await value('PhoneNumber')}`);
await show('tap_connection', '/Net/LAN/Cnx_1');
const buttons = await page.$$eval('input', (all) => all.filter((b) => b.type !== 'text' && b.type !== 'checkbox' && b.type !== 'hidden').map((b) => `${b.type}:${b.value}`).join('|'));
console.log(`BUTTONS ${buttons}`);
await browser.close();
