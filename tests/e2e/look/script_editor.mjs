// Drives the script editor of the task ":orvo.T.Task" in headless Chromium as a logged-in administrator, in one
// of two parts (PART), each on a program of its own:
//
// editor: the listing, the editor with a text that does not compile (kept in red, the old script stays), a text
//   that compiles, the list of routines and the help bar.
// budget: the routine "Spin", which a formula block calls at every clock second, is made to loop for ever: the
//   longest wait of a page is the loop's stall; then the routine's information page.
//
//   node script_editor.mjs PART BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <text of the main frame>", "HELP <text of the help bar>", "STALL-MS <ms>" and one
// "FAIL <what>" line per console or script error. Screenshots go to OUT_DIR.
import path from 'node:path';
import { bodyText, bound, launchChromium } from '../browser.mjs';

const [part, site, user, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const page = await context.newPage();
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));

// Logs in through the form as a person does; the session's address prefix serves every page after.
await page.goto(site + '/');
await page.waitForSelector('input[name="C_00010001"]', { timeout: bound(60) });
await page.fill('input[name="C_00010001"]', user);
await page.fill('input[name="C_00010002"]', password);
await Promise.all([page.waitForLoadState('load'), page.click('input[type="submit"]')]);
await page.waitForURL((u) => /^\/WSID\d{10}\//.test(u.pathname), { timeout: bound(60) });
const base = site + new URL(page.url()).pathname.match(/^\/WSID\d{10}/)[0];
const task = `${base}/orvo/T/Task`;
const frame = (name) => page.frame({ name });
const mainText = () => bodyText(frame('FrScriptMain'));
const waitMain = async (ends) => {
  await page.waitForFunction(
    (p) => {
      const m = window.frames['FrScriptMain'];
      return m && m.location.pathname.endsWith(p) && m.document.readyState === 'complete';
    },
    ends,
    { timeout: bound(60) },
  );
};
const step = async (name) => {
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  console.log(`STEP ${name} ${(await mainText()).slice(0, 2000)}`);
};
// The menu's picture buttons, by the first word of their title (waiting for the menu frame to be there).
const menuClick = async (word) => {
  await page.frameLocator('[name="FrScriptMenu"]').locator(`[title^="${word}"]`).first().click();
};

// Saves the editor: the main frame posts its form and loads the answer.
const submitEditor = async () => {
  const main = frame('FrScriptMain');
  await Promise.all([main.waitForNavigation({ waitUntil: 'load' }), menuClick('Enregistrer')]);
};

// The task's listing, a rejected and an accepted text in the editor, the routines sorted two ways.
async function editor() {
  await page.goto(task, { waitUntil: 'load' });
  await waitMain('Task-5');
  await step('listing');
  await menuClick('Edition');
  await waitMain('Task-6');
  await frame('FrScriptMain').locator('textarea').fill('var Analog N\nif MyN>1 then\nMyN = 0');
  await submitEditor();
  await step('rejected');
  await frame('FrScriptMain').locator('textarea').fill('var Analog N\nwhile (MyN < 3) do\nMyN = MyN + 1\nend\n.Out = MyN');
  await submitEditor();
  await step('accepted');
  await menuClick('Liste');
  await waitMain('Task-8');
  await step('routines');
  // The grid sorts by a column's caption: "Famille" a second time turns the order round.
  await Promise.all([
    frame('FrScriptMain').waitForNavigation({ waitUntil: 'load' }),
    frame('FrScriptMain').getByText('Famille', { exact: true }).click(),
  ]);
  await step('routines-sorted');
  console.log(`HELP ${(await bodyText(frame('FrScriptSlide'))).slice(0, 2000)}`);
}

// The stall: with "Go" set, the formula block's call of "Spin" loops until the routine's budget ends it, at
// every clock second; pages asked for meanwhile wait. Pages are asked one after the other until one has waited
// behind a whole stall (3 s or more) or 8 s have passed: the longest wait.
async function budget() {
  const set = await page.request.get(`${base}/orvo/T-0?:orvo.Go=1`);
  if (!set.ok()) console.log(`FAIL set ${set.status()}`);
  let worst = 0;
  const start = Date.now();
  const probes = [];
  for (const until = Date.now() + 8000; Date.now() < until && worst < 3000; ) {
    const t = Date.now();
    const probe = await page.request.get(`${base}/orvo/T-0`, { timeout: bound(60) });
    if (!probe.ok()) console.log(`FAIL probe ${probe.status()}`);
    worst = Math.max(worst, Date.now() - t);
    probes.push(`${t - start}+${Date.now() - t}`);
  }
  console.log(`STALL-MS ${worst}`);
  // Each probe's start (ms after "Go" was set) and wait: a failed bound shows where the wait fell.
  console.log(`PROBES ${probes.join(' ')}`);
  await page.request.get(`${base}/orvo/T-0?:orvo.Go=0`, { timeout: bound(60) });
  await page.goto(`${base}/orvo/LIB/Spin`, { waitUntil: 'load' });
  await menuClick('Info.');
  await waitMain('Spin-7');
  await step('routine-info');
}

const parts = { editor, budget };
if (!parts[part]) console.log(`FAIL no part "${part}" (${Object.keys(parts).join(', ')})`);
else await parts[part]();
await browser.close();
