// Shows the pages of a data logger site and its devices in headless Chromium as a logged-in administrator:
// the site's parameters tab (the password typed and validated, then shown blank again), the device list
// built by the header button, and a device's tab with the parameters the logger read. Screenshots go to
// OUT_DIR.
//
//   node sma_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads, on one line> SELECTS <chosen options>" per page, one
// "PASSWORD <value of the password field>" line, and one "FAIL <what>" line per console or script error or
// page that did not come.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1300, height: 760 });
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));
page.on('response', (r) => { if (r.status() >= 400) console.log(`FAIL status-${r.status()} ${r.url()}`); });
const text = () => bodyText(page);
const step = async (name, shot) => {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const selects = await page.$$eval('select', (list) =>
    list.map((s) => (s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : '')).join(' | '));
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)} SELECTS ${selects}`);
};
// Reloads the page until it shows what is awaited (for 90 s at most: the logger is asked at most once
// every 30 s, so the page is asked twice a second).
const awaitText = async (url, shows) => {
  if (await reloadUntil(page, url, (t) => t.includes(shows), 90, 0.5)) return true;
  console.log(`FAIL ${url} never showed ${shows}`);
  return false;
};

const site = `${base}/orvo/RESS/R00001`;
// The password, typed on the parameters tab and validated with the header's button.
await page.goto(`${site}-13`, { waitUntil: 'load' });
await page.fill('input[type=password]', '0000');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('input[name=BP_12]')]);
console.log(`PASSWORD ${await page.inputValue('input[type=password]').catch(() => 'none')}`);
await step('site_parameters', 'sma_site_parameters.png');

// The device list, asked with the header button; the logger's devices appear below the site.
await Promise.all([
  page.waitForNavigation({ waitUntil: 'load' }),
  page.locator(`[title="${'Construire liste des appareils'.replace(/ /g, '\u00a0')}"]`).first().click(),
]);
if (await awaitText(`${site}-7`, 'Box')) await step('site_devices', 'sma_site_devices.png');

// The box's parameters once the logger gave their values.
if (await awaitText(`${site}/SMA001-11`, 'P1')) {
  await awaitText(`${site}/SMA001-11`, '50');
  await step('device', 'sma_device.png');
}
await browser.close();
