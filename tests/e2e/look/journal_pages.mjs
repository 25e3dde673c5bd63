// Drives the journal pages of a running server in headless Chromium as a person would: logs in as Admin,
// makes a logic variable that records its alarm in the journal, opens the journal from the top menu of the
// frameset, acknowledges the event from the grid, narrows the list with the date filter of the selection
// panel and exports the list. Screenshots go to OUT_DIR.
//
//   node journal_pages.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads in the main frame, on one line>" per step, "PANEL <the
// selection panel's text>", "ACKLINKS <n>" before and "ACKLINKS-AFTER <n>" after the acknowledgement,
// "EXPORT <name> <text with \t \r \n shown>", one "FAIL <what>" per script error, console error or failed
// request, then "DONE".
import path from 'node:path';
import { bodyText, bound, launchChromium, logInThroughForm, openMenuEntry, settle } from '../browser.mjs';

const [base, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  page.on('pageerror', (e) => problems.push(`script-error ${e.message}`));
  page.on('console', (m) => {
    const where = m.location().url || '';
    if (m.type() === 'error' && !where.endsWith('/favicon.ico')) problems.push(`console-error ${m.text()} ${where}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`http-${r.status()} ${r.url()}`);
  });
  const session = await logInThroughForm(page, base, 'Admin', password);
  const frame = (name) => page.frame({ name });
  const text = (name) => bodyText(frame(name));
  const step = async (name, shot) => {
    await settle(page);
    if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`) });
    console.log(`STEP ${name} ${(await text('WMain')).slice(0, 2000)}`);
  };

  // A logic variable that records its alarms, with its witness on the alarm and its input on.
  const reg = `${base}${session}/orvo/RESS`;
  await page.request.get(`${reg}-36?ZODClass=558`);
  await page.request.post(`${reg}/R00001-1`, { form: { ':orvo.RESS.R00001.Title': 'Boiler <b>pump</b>' } });
  await page.request.post(`${reg}/R00001-5`, {
    form: { ':orvo.RESS.R00001.Jrnl': '1', ':orvo.RESS.R00001.WAlarm': '1' },
  });
  await page.request.post(`${reg}/R00001-8`, { form: { ':orvo.RESS.R00001.InLink': '1' } });
  // The program takes the settings in its next cycles: the journal offers the event's acknowledgement once
  // it is recorded (60 s at most).
  for (const end = Date.now() + bound(60); Date.now() < end; await page.waitForTimeout(50))
    if ((await (await page.request.get(`${base}${session}/orvo/JRNL`)).text()).includes('EvAcq=')) break;

  // The journal from the top menu: the grid in the main frame, the selection panel beside it.
  if (!(await openMenuEntry(page, 'Visualisation & Commande', 'Journal', '/orvo/JRNL'))) {
    problems.push(`menu-entry ${frame('WMain').url()}`);
  }
  await step('journal', 'journal');
  console.log(`PANEL ${(await text('WChoice')).slice(0, 2000)}`);
  const main = frame('WMain');
  const ack = main.locator('a[href*="EvAcq="]');
  console.log(`ACKLINKS ${await ack.count()}`);
  if ((await ack.count()) > 0) await Promise.all([main.waitForNavigation({ waitUntil: 'load' }), ack.first().click()]);
  console.log(`ACKLINKS-AFTER ${await frame('WMain').locator('a[href*="EvAcq="]').count()}`);
  await step('acknowledged', 'acknowledged');

  // The date filter of the panel: "Hier" (yesterday) lists nothing of today's alarm.
  await frame('WChoice').getByText('Hier', { exact: true }).click();
  await step('yesterday', 'yesterday');
  await frame('WChoice').getByText('Annuler les filtres', { exact: true }).click();
  await step('cleared');

  // The list as a text file.
  const exported = await page.request.post(`${base}${session}/orvo/JRNL`, { form: { BP_25: '' } });
  const body = Buffer.from(await exported.body()).toString('latin1');
  console.log(`EXPORT ${exported.headers()['content-disposition'] || ''} ${JSON.stringify(body)}`);
} catch (e) {
  problems.push(`exception ${String(e).split('\n')[0]}`);
} finally {
  await browser.close();
}
for (const p of problems) console.log(`FAIL ${p}`);
console.log('DONE');
