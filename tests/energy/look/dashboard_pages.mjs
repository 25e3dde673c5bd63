// Shows the dashboards' page in headless Chromium as a logged-in administrator: the multi-energy dashboard
// ME with a year of hourly readings, by year (its default scale), then the scale, the date and the zoom the
// page's forms post, and a zoom out of range. Screenshots go to OUT_DIR.
//
//   node dashboard_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Then the distribution dashboard's parameters tab, the multi-energy store's structure editor with its energy
// controls, and the dashboards opened from the main interface's menu.
//
// Prints one "STEP <name> <what a person reads>" per page, "CHARTS <svg count> <columns drawn>", "KEYFIGURES
// <text/background colour of each key figure>", "DRAWMS <browser's draw time>", "PIE
// <slices drawn>", "REDRAWMS <time to redraw the distribution's charts>", "FOREIGN <dashboard shown for a
// NodId of no dashboard>", "MENU <first side-menu entry of the dashboards opened from the menu>", "ICONS <widths
// of the entries' icons>" and one
// "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, openMenuEntry, settle } from '../../e2e/browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 900 });
// The browser reads the unit's local time: the program runs on the zone of France.
const cdp = await page.context().newCDPSession(page);
await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Europe/Paris' });
page.on('response', (r) => { if (r.status() === 404) console.log(`MISSING ${r.url()}`); });

async function step(name, shot) {
  await page.waitForFunction(() => document.querySelectorAll('svg.wchart-paper rect').length > 0);
  // The columns grow for one second, 50 ms a category later than the one before.
  await page.waitForTimeout(2000);
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)}`);
}

// Submits one of the page's forms with its hidden field set, as the pickers and the scale menu do.
async function post(form, field, value) {
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate(([f, n, v]) => {
      document.querySelector(`#${f} input[name="${n}"]`).value = v;
      document.getElementById(f).submit();
    }, [form, field, value]),
  ]);
}

const started = Date.now();
await page.goto(`${base}/orvo/Dashboard-1`, { waitUntil: 'load' });
await page.waitForFunction(() => document.querySelectorAll('svg.wchart-paper rect').length > 0);
console.log(`DRAWMS ${Date.now() - started}`);
await step('year', 'year.png');
const charts = await page.evaluate(() => {
  const papers = document.querySelectorAll('svg.wchart-paper');
  const columns = document.querySelectorAll('#Graph1 svg.wchart-paper rect[fill="#33a4ff"], #Graph1 svg.wchart-paper rect[fill="#33A4FF"]');
  return `${papers.length} ${columns.length}`;
});
console.log(`CHARTS ${charts}`);
// The key figures are written in white over their series' colour.
const keys = await page.$$eval('.key-feature', (l) => l.map((k) => {
  const style = getComputedStyle(k);
  return `${style.color}/${style.backgroundColor}`;
}).join(' '));
console.log(`KEYFIGURES ${keys}`);
await post('FormTimeScale', 'BP_27', '1');
await step('month', 'month.png');
await post('FormTDBPicker', 'BP_25', '2026-03-10T09:00:00Z');
await post('FormZoomPicker', 'BP_26', '99');
await step('zoom', 'zoom.png');
await post('FormTimeScale', 'BP_27', '0');
await step('day', 'day.png');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#sidebar-wrapper a[title="Tableau de bord: REP"]')]);
await step('distribution', 'distribution.png');
const slices = await page.$$eval('#GraphPie svg.wchart-paper path', (l) => l.length);
console.log(`PIE ${slices}`);
// The side menu's toggle redraws every chart of the page at once (and the second click puts it back).
const redraw = await page.evaluate(() => {
  const t0 = performance.now();
  $('#menu-toggle').trigger('click');
  const t1 = performance.now();
  $('#menu-toggle').trigger('click');
  return t1 - t0;
});
console.log(`REDRAWMS ${redraw.toFixed(1)}`);
await page.goto(`${base}/orvo/Dashboard-1?NodId=1&`, { waitUntil: 'load' });
console.log(`FOREIGN ${await page.$eval('.navbar-title', (e) => e.textContent)}`);

async function plainStep(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)}`);
}
await page.goto(`${base}/orvo/RESS/REP-13`, { waitUntil: 'load' });
await plainStep('settings', 'settings.png');
await page.goto(`${base}/orvo/RESS/ME-16`, { waitUntil: 'load' });
await plainStep('editor', 'editor.png');
await page.goto(`${base}/`, { waitUntil: 'load' });
await settle(page);
if (await openMenuEntry(page, 'Visualisation & Commande', 'Tableaux de bord', '/Dashboard')) {
  const main = page.frame({ name: 'WMain' });
  await main.waitForSelector('svg.wchart-paper rect');
  await page.waitForTimeout(2000);
  await page.screenshot({ path: path.join(out, 'menu.png'), fullPage: true });
  console.log(`MENU ${await main.$eval('#sidebar-wrapper li', (e) => `${e.className} ${e.querySelector('a').title}`)}`);
  // Each dashboard's entry carries its kind's 20-pixel icon.
  console.log(`ICONS ${await main.$$eval('#sidebar-wrapper li img', (l) => l.map((i) => i.naturalWidth).join(' '))}`);
} else {
  console.log('FAIL menu entry "Tableaux de bord"');
}
await browser.close();
