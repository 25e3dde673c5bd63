// Shows a modem network's pages in headless Chromium as a logged-in administrator: its settings and PPP's
// tab, then, once its modem driver waits idle (the monitor offers the call test; it is read again until
// then, 60 s at most), the monitor with the running link sub-protocol and the driver's tab. Screenshots go
// to OUT_DIR.
//
//   node modem_pages.mjs BASE_URL NET_PATH USER PASSWORD OUT_DIR
//
// Prints one "STEP <page> <what a person reads> INPUTS <type:name=value of the inputs>" per page, and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, net, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 900 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});

// The monitor page loads itself again every few seconds: a reading that such a reload cuts short is made
// again once the page has loaded.
const readAfterReloads = async (reading) => {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await reading();
    } catch (e) {
      if (attempt === 5 || !/Execution context was destroyed/.test(e.message)) throw e;
      await page.waitForLoadState('load');
    }
  }
};

// One page: its screenshot and what it shows.
const show = async (name, suffix) => {
  await page.goto(`${base}${net}${suffix}`, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `modem_${name}.png`), fullPage: true });
  const [inputs, shown] = await readAfterReloads(async () => [
    await page.$$eval('input[type=text],input[type=password],input[type=checkbox]', (l) =>
      l.map((e) => `${e.type}:${e.name}=${e.type === 'checkbox' ? e.checked : e.value}`).join(' | ')),
    await page.evaluate(() => document.body.innerText.replace(/\s+/g, ' ').trim()),
  ]);
  console.log(`STEP ${name} ${shown.slice(0, 4000)} INPUTS ${inputs}`);
};
// The settings and PPP's tab while the driver initialises the modem; the monitor and the driver's tab
// once it waits idle.
await show('settings', '');
await show('ppp', '-3');
if (!(await reloadUntil(page, `${base}${net}-7`, (t) => t.includes("Lancer l'appel de test"), 60))) {
  console.log('FAIL the modem driver never waited idle');
}
await show('link', '-7');
await show('hayes', '-1');
await browser.close();
