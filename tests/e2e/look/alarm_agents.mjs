// The pages of the alarm transmission in headless Chromium, as a logged-in administrator, while the mail
// server is down and the alarm agent T001 works on an action:
//
//   node alarm_agents.mjs BASE_URL USER PASSWORD OUT_DIR
//
// First the agent's running actions while an action waits before its retry (agent_retry.png, taken after its
// STEP line: the test then moves the program's clock over the wait; a file "watching" in OUT_DIR says when
// the browser is ready to watch the tab); then, once the action gave up, the same
// tab (agent_ended.png), the agent's parameters and format tabs (agent_parameters.png, agent_format.png), the
// user Bob's diffusion links (user_diffusion.png), the agents list on whose drop zone an e-mail agent class
// is dropped (agents_list.png), and, in a second context of the same browser, the frameset with the menu
// entry "Télégestion" opened: the list and, beside it, the agent classes and the agents (frameset.png).
//
// Prints "STEP <name> <page text>" per page and one "FAIL <what>" line per console or script error.
import fs from 'node:fs';
import path from 'node:path';
import {
  bodyText,
  logInThroughForm,
  openLoggedInPage,
  openMenuEntry,
  reloadUntil,
  scriptErrorText,
  settle,
} from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 720 });
const text = () => bodyText(page);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};
// Reloads the page until it shows what is awaited (for 40 s at most).
const awaitText = (url, shows) => reloadUntil(page, base + url, (t) => t.includes(shows), 40);

// The browser is ready to watch the tab ("watching" in OUT_DIR): the test moves the program's clock over the
// attempt to reach the mail server until the action waits before its retry, and over that wait once
// agent_retry.png is there: the text is read first.
fs.writeFileSync(path.join(out, 'watching'), '');
await awaitText('/orvo/Telegestion/T001-2', 'Attente avant nouvel essai');
console.log(`STEP agent_retry ${(await text()).slice(0, 3000)}`);
await page.screenshot({ path: path.join(out, 'agent_retry.png') });

// The action gives up: its user's link reports "End Tenta".
await awaitText('/System/User/Bob-1', 'End Tenta');
await show('agent_ended', '/orvo/Telegestion/T001-2');
await show('agent_parameters', '/orvo/Telegestion/T001');
await show('agent_format', '/orvo/Telegestion/T001-4');
await show('user_diffusion', '/System/User/Bob-1');
const selects = await page.$$eval('select', (all) => all.map((s) => `${s.name}=${s.value}`));
console.log(`SELECTS ${selects.join(' ')}`);
await page.goto(base + '/orvo/Telegestion', { waitUntil: 'load' });
// A class dropped from the menu's tree onto the drop zone: the zone posts it.
await Promise.all([
  page.waitForNavigation({ waitUntil: 'load' }),
  page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '113');
    const zone = document.querySelector('.WDDDropSubmit');
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }),
]);
await page.screenshot({ path: path.join(out, 'agents_list.png') });
console.log(`STEP agents_list ${(await text()).slice(0, 3000)}`);

// The same through the frameset of a session opened by the login form.
const framed = await (await browser.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
framed.on('pageerror', (e) => console.log(`FAIL script-error ${scriptErrorText(framed, e)}`));
await logInThroughForm(framed, base, user, password);
if (!(await openMenuEntry(framed, 'Paramétrage', 'Télégestion', '/orvo/Telegestion')))
  console.log('FAIL menu-entry');
await settle(framed);
// The second panel: the folder's agents.
await framed.frame({ name: 'WChoice' }).getByText('Agent de télégestion', { exact: true }).click();
await settle(framed);
await framed.screenshot({ path: path.join(out, 'frameset.png') });
const frameText = (name) => bodyText(framed.frame({ name }));
console.log(`STEP frameset-main ${(await frameText('WMain')).slice(0, 2000)}`);
console.log(`STEP frameset-menu ${(await frameText('WChoice')).slice(0, 2000)}`);
await browser.close();
