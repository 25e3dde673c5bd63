// The sprites of local points and of a schedule resource in the registry's status list, in headless
// Chromium. Phase "build" makes a digital point shown as a lit LED, an analog point 0..100 with thresholds
// 30 and 70 forced to 50 (bar graph), an analog point forced to 12,5 with 4 digits shown as a two-colour
// meter, and a weekly schedule resource; it posts the digital sprite's kind as 255 and as 20 on the Sprite
// tab and reads what the select shows back. Phase "check" (after a restart) reads the stored settings back.
//
//   node sprite_families.mjs BASE_URL PASSWORD OUT_DIR PHASE
//
// Prints "STEP <name> <what a person reads>", "SPRITES <name> <titles and widths of the pictures>",
// "MEASURE <what the browser lays out>", "SETTING <path>=<value shown>", one "FAIL <what>" line per fault
// (script or console error, failed request, error answer), then "DONE".
import path from 'node:path';
import { bodyText, launchChromium, reloadUntil, watchPageProblems } from '../browser.mjs';

const [base, password, out, phase] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 600 },
    extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`Admin:${password}`).toString('base64') },
  });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  const reg = `${base}/orvo/RESS`;
  const text = () => bodyText(page);
  const sprites = async () =>
    (await page.$$eval('img[src*="/WEB/LIB"]', (imgs) => imgs.map((i) => `${i.getAttribute('title') || '-'}@${i.naturalWidth}`))).join(' | ');
  const step = async (name) => {
    await page.screenshot({ path: path.join(out, `${name}.png`) });
    console.log(`STEP ${name} ${(await text()).slice(0, 3000).replace(/\s+/g, ' ')}`);
    console.log(`SPRITES ${name} ${await sprites()}`);
  };
  // Posts property values by their paths, as the pages' forms do.
  const post = async (name, code, values) => {
    const form = {};
    for (const [key, value] of Object.entries(values)) form[`:orvo.RESS.${name}.${key}`] = value;
    const answer = await context.request.post(`${reg}/${name}-${code}`, { form });
    if (!answer.ok()) problems.push(`post to ${name}: ${answer.status()}`);
  };
  const setting = async (name, key) => {
    await page.goto(`${reg}/${name}-4`, { waitUntil: 'load' });
    const value = await page.$eval(`select[name=":orvo.RESS.${name}.Sprite.${key}"]`, (s) => s.value).catch(() => '?');
    console.log(`SETTING ${name}.Sprite.${key}=${value}`);
  };

  if (phase === 'build') {
    for (const id of [558, 559, 559, 341]) await page.goto(`${reg}-36?ZODClass=${id}`, { waitUntil: 'load' });
    await post('R00001', 10, { Manual: '1' });
    await post('R00002', 10, { MinLimit: '0', MaxLimit: '100', WMin: '30', WMax: '70', ManualVal: '50', Manual: '1' });
    await post('R00003', 10, { Integer: '4', Decimal: '1', ManualVal: '12,5', Manual: '1' });
    // The kind posted as 255 reads -1 (own pictures), 20 reads 14 (fan); then the LED.
    for (const kind of ['255', '20']) {
      await post('R00001', 4, { 'Sprite.Value': kind });
      await setting('R00001', 'Value');
    }
    await post('R00001', 4, { 'Sprite.Value': '4', 'Sprite.LEDTrue': '7' });
    await post('R00003', 4, { 'Sprite.Value': '4' });
    await post('R00003', 4, { 'Sprite.Count': '1' });
    await setting('R00001', 'Value');
    await page.goto(`${reg}/R00003-4`, { waitUntil: 'load' });
    await step('sprite_families_tab');
  }
  // The points run a few seconds after the start.
  if (!(await reloadUntil(page, `${reg}-65`, (t) => t.includes('50,0') && t.includes('R00004'), 60)))
    problems.push('the registry never showed the forced analog value');
  await step(`sprite_families_${phase}`);
  const measure = await page.evaluate(() => {
    const cursor = document.querySelector('div[style*="left:97px"]');
    const cell = cursor ? cursor.parentElement : null;
    const left = cursor && cell ? Math.round(cursor.getBoundingClientRect().left - cell.getBoundingClientRect().left - 3) : -1;
    const table = document.querySelector('table[style*="height:25px;margin:0px"]');
    const digits = [...document.querySelectorAll('td[style*="Courier"] td, table[style*="Courier"] td')].map((td) => td.textContent).join('');
    const label = [...document.querySelectorAll('span[style*="font-weight:bold"]')].map((s) => `${s.textContent}/${getComputedStyle(s).backgroundColor}`).join(',');
    // The bar graph's cells as the page sizes them (zones and marks) and the width the browser gives the bar.
    const zone = document.querySelector('td[style*="width:59px"]');
    const bar = zone ? zone.closest('table') : null;
    const cells = bar ? [...bar.querySelectorAll('td')].map((td) => (td.getAttribute('style').match(/width:(\d+)px/) || [0, '?'])[1]).join(',') : '';
    return `bar=${cells} inner=${bar ? bar.clientWidth : -1} cursor=${left} height=${table ? Math.round(table.getBoundingClientRect().height) : -1} digits=${digits} labels=${label}`;
  });
  console.log(`MEASURE ${measure}`);
  if (phase === 'check') {
    await setting('R00001', 'Value');
    await setting('R00001', 'LEDTrue');
    await setting('R00003', 'Count');
  }
  await context.close();
} catch (e) {
  problems.push(`script: ${e.message.split('\n')[0]}`);
} finally {
  await browser.close();
}
for (const p of problems) console.log(`FAIL ${p}`);
console.log('DONE');
