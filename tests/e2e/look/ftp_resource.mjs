// Shows the pages of an FTP Folder resource in headless Chromium as a logged-in administrator: its status
// tab (the status text and the job buttons) and its parameters tab. Screenshots go to OUT_DIR.
//
//   node ftp_resource.mjs RESOURCE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line>" per page and one "FAIL <what>" line per
// console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [url, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 700 });
const text = () => bodyText(page);

for (const [name, code] of [['status', 10], ['parameters', 13]]) {
  await page.goto(`${url}-${code}`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `ftp_${name}.png`) });
  const inputs = await page.$$eval('input', (list) => list.map((i) => `${i.type}:${i.name}=${i.value}`).join(' '));
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
  console.log(`INPUTS ${name} ${inputs}`);
}
await browser.close();
