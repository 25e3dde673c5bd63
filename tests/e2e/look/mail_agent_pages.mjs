// The e-mail agent T001's pages and the System page in headless Chromium, as a logged-in administrator, while
// the site has neither an e-mail address nor an Identity:
//
//   node mail_agent_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// The agent's parameters (mail_parameters.png), its format tab (mail_format.png) and the System page
// (system_identity.png). Prints "STEP <name> <page text>" per page and one "FAIL <what>" line per console or
// script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 4000).replace(/\s+/g, ' ')}`);
};

await show('mail_parameters', '/orvo/Telegestion/T001');
await show('mail_format', '/orvo/Telegestion/T001-4');
await show('system_identity', '/System');
await browser.close();
