// The status page of a reflection point on the data center, as an administrator sees it: its state, the
// value to send and the command section; "Envoyer" asks the command.
//
//   node data_center_pages.mjs URL USER PASSWORD OUT_FOLDER RECORD_URL PLANNING_URL
//
// Prints "BEFORE <text>" and "AFTER <text>" (what a person reads before and after pressing "Envoyer") and
// one "FAIL <what>" line per console or script error; then "RECORD <text>" of the unit record's parameters
// tab, "PARAMETERS <text>" of the reflection's parameters tab, and of the daily planning reflection
// "PLANNING <text>" (its status page), "POPUP <text>" (its pop-up window), "SCROLLS <n>" (its day drawings that scroll inside the window) and "MODES <text>" (its parameters
// tab, the mode list's row with its field's value when it has one). Screenshots: reflection.png, sent.png, record.png,
// reflection_parameters.png, planning.png, planning_popup.png, planning_parameters.png.
import { bodyText, bound, launchChromium, settle } from '../browser.mjs';

const [url, user, password, out, recordUrl, planningUrl] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
const page = await context.newPage();
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));
try {
  await page.goto(url, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/reflection.png` });
  console.log(`BEFORE ${(await bodyText(page)).slice(0, 4000)}`);
  const send = page.getByText('Envoyer', { exact: true }).first();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: bound(60) }), send.click()]);
  await settle(page);
  await page.screenshot({ path: `${out}/sent.png` });
  console.log(`AFTER ${(await bodyText(page)).slice(0, 4000)}`);
  await page.goto(recordUrl, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/record.png` });
  console.log(`RECORD ${(await bodyText(page)).slice(0, 4000)}`);
  await page.goto(url.replace(/-10$/, '-13'), { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/reflection_parameters.png` });
  console.log(`PARAMETERS ${(await bodyText(page)).slice(0, 4000)}`);
  await page.goto(`${planningUrl}-10`, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/planning.png`, fullPage: true });
  console.log(`PLANNING ${(await bodyText(page)).slice(0, 4000)}`);
  // The pop-up window as it opens: its own size.
  await page.setViewportSize({ width: 835, height: 700 });
  await page.goto(`${planningUrl}-37`, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/planning_popup.png`, fullPage: true });
  console.log(`POPUP ${(await bodyText(page)).slice(0, 4000)}`);
  // The day drawings are wider than the window: each scrolls inside it, so the evening can be reached.
  const scrolls = await page.evaluate(() =>
    [...document.querySelectorAll('div')].filter(
      (d) => getComputedStyle(d).overflowX === 'auto' && d.scrollWidth > d.clientWidth && d.getBoundingClientRect().right <= window.innerWidth,
    ).length,
  );
  console.log(`SCROLLS ${scrolls}`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${planningUrl}-13`, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/planning_parameters.png` });
  const row = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('tr')].filter((tr) => /^\s*Liste\sdes\smodes/.test(tr.innerText));
    const tr = rows[rows.length - 1];
    if (!tr) return '(no row)';
    const input = tr.querySelector('input');
    return `${tr.innerText.replace(/\s+/g, ' ').trim()} ${input ? input.value : ''}`;
  });
  console.log(`MODES ${row.trim()}`);
} catch (e) {
  console.log(`FAIL ${e.message.split('\n')[0]}`);
}
await browser.close();
