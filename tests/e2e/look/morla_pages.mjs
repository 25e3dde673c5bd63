// The pages of an appointment agent (T001) and of a station site (R00001) with its appointment in headless
// Chromium, as a logged-in administrator:
//
//   node morla_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// The agent's parameters (agent_parameters.png) and stations (agent_sites.png), the appointment's records (appointment_state.png), the
// site's parameters with the credentials warning (site_parameters.png) and its communication tab with the
// agent choice (site_communication.png).
//
// Prints "STEP <name> <page text>" per page and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
const text = () => bodyText(page);
const show = async (name, url) => {
  await page.goto(base + url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  // The selects' choices are part of what a person sees.
  const choices = await page.$$eval('select', (all) => all.map((s) => Array.from(s.options).map((o) => o.textContent).join(',')).join(' ')).catch(() => '');
  // So are the titles of the header's picture buttons.
  const titles = await page.$$eval('[title]', (all) => all.map((e) => e.getAttribute('title').replace(/\s+/g, ' ')).join(' | ')).catch(() => '');
  console.log(`STEP ${name} ${(await text()).slice(0, 4000)} ${choices} ${titles}`);
};

await show('agent_parameters', '/orvo/Telegestion/T001');
await show('agent_sites', '/orvo/Telegestion/T001-1');
await show('appointment_state', '/orvo/RESS/R00001/Appoint-10');
await show('site_parameters', '/orvo/RESS/R00001-13');
await show('site_communication', '/orvo/RESS/R00001-38');
await browser.close();
