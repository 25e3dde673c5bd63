// The backup transmission agent's pages in headless Chromium, as a logged-in administrator, once the agents
// list holds the backup agent T001 with discrimination on:
//
//   node backup_agent_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Its connection tab (backup_connection.png) and its discriminant groups (backup_groups.png).
//
// Prints "STEP <name> <page text>" per page, "PASSWORD <value>" with the password field's value, "CHECKED <n>"
// with the number of check boxes shown checked on the groups tab, and one "FAIL <what>" line per console or
// script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
const text = () => bodyText(page);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)}`);
};

await show('backup_connection', '/orvo/Telegestion/T001-3');
const secret = await page.$$eval('input[type=password]', (all) => all.map((i) => i.value).join('|')).catch(() => '?');
console.log(`PASSWORD ${secret}`);
await show('backup_groups', '/orvo/Telegestion/T001-4');
const checked = await page.$$eval('input[type=checkbox]:checked', (all) => all.filter((b) => b.offsetParent !== null).length)
  .catch(() => -1);
console.log(`CHECKED ${checked}`);
await browser.close();
