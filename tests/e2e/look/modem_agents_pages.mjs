// The pages of the agents that call over modems in headless Chromium, as a logged-in administrator, once the
// agents list holds the DTMF pager agent T001, the SMS agent T002 and the tele-supervision agent T003:
//
//   node modem_agents_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// The pager's parameters (pager_parameters.png), the SMS agent's message format (sms_format.png) and the
// tele-supervision agent's parameters (telesupervision_parameters.png), the PC agent T004's and the Ferudo
// agent T005's parameters (pc_parameters.png, ferudo_parameters.png).
//
// Prints "STEP <name> <page text>" per page and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
const text = () => bodyText(page);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)}`);
};

await show('pager_parameters', '/orvo/Telegestion/T001');
// The selected choice of each select of the page (the mode is the one holding a format).
const mode = await page.$$eval('select', (all) => all.map((s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].textContent : ''))
  .filter((t) => t.includes('Format=')).join('|').replace(/\s+/g, ' ')).catch(() => '');
console.log(`MODE ${mode}`);
await show('sms_format', '/orvo/Telegestion/T002-4');
await show('telesupervision_parameters', '/orvo/Telegestion/T003');
// The PC agent T004 and the Ferudo agent T005: the protocol each list shows chosen.
const chosen = async () => page.$eval('select[name$=".Protocol"]', (s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].textContent.trim() : ''))
  .catch(() => 'none');
await show('pc_parameters', '/orvo/Telegestion/T004');
const pcProtocol = await chosen();
await show('ferudo_parameters', '/orvo/Telegestion/T005');
console.log(`PROTOCOL ${pcProtocol}|${await chosen()}`);
await browser.close();
