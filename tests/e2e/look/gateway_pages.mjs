// Shows the bus gateway EXT001 of the module folder in headless Chromium as a logged-in administrator: its
// Configuration tab (the port's network class, the base unit, the slot table with a type selector per slot),
// the same tab once the search was stopped and launched again with the header's button, and the status tab
// of its power module KEDA10, after the gateway's statistics. Screenshots go to OUT_DIR.
//
//   node gateway_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> SELECTED <the chosen option of each select>" per page, and
// one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 900 });
const gateway = `${base}/orvo/RESS/HalvoBUS/EXT001`;

async function step(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const selected = await page.$$eval('select', (l) =>
    l.map((s) => (s.selectedOptions[0] ? s.selectedOptions[0].textContent.replace(/\s+/g, ' ') : '')).join(' | '));
  const options = await page.$$eval('select', (l) => l.map((s) => s.options.length).join(','));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)} SELECTED ${selected} OPTIONS ${options}`);
}

await page.goto(`${gateway}-38`, { waitUntil: 'load' });
await step('gateway_config', 'gateway_config.png');
// The header's buttons are pictures titled with their action (their blanks are non-breaking). The gateway is
// not on a bus: the configuration poll it asks for at its start stays pending for the search's window, so the
// button stops the search first (when the window is still open), then launches it again.
const titled = (t) => `[title="${t}"], [title="${t.replace(/ /g, '\u00a0')}"]`;
const buttons = async () => page.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
async function press(title) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator(titled(title)).first().click()]);
}
const pending = await buttons();
console.log(`BUTTONS-PENDING ${pending}`);
// A machine slow enough to show the page after the search's window closed finds it stopped already. On a
// loaded machine the page may also come before the gateway's first cycle, whose start asks for the poll
// again after a stop: the button is pressed until the search shows stopped.
for (let i = 0; i < 5 && (await buttons()).includes('Arrêter la recherche des KEDA'); ++i)
  await press('Arrêter la recherche des KEDA');
console.log(`BUTTONS-STOPPED ${await buttons()}`);
await press('Lancer la recherche des KEDA');
console.log(`BUTTONS-LAUNCHED ${await buttons()}`);
await step('gateway_search', 'gateway_search.png');
await page.goto(`${gateway}-1041`, { waitUntil: 'load' });
await step('gateway_statistics', 'gateway_statistics.png');
await page.goto(`${gateway}/KEDA10-10`, { waitUntil: 'load' });
await step('power_status', 'power_status.png');
await browser.close();
