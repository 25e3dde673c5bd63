// Shows the five tabs of the own IP stack's page (the hardware node's child TCPIP) in headless Chromium as a
// logged-in administrator. Screenshots go to OUT_DIR.
//
//   node ip_stack_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <tab> <what a person reads> INPUTS <name=value of the text and password inputs>" per
// tab, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
const text = () => bodyText(page);

const tabs = [
  ['parameters', 0],
  ['networks', 1],
  ['nat', 2],
  ['nat_run', 3],
  ['dns', 4],
];
for (const [name, code] of tabs) {
  await page.goto(`${base}/Net/TCPIP-${code}`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `ip_${name}.png`), fullPage: true });
  const inputs = await page.$$eval('input[type=text],input[type=password]', (l) =>
    l.map((e) => `${e.type}:${e.name}=${e.value}`).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)} INPUTS ${inputs}`);
}
await browser.close();
