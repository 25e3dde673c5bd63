// Sprites in the resource lists of a running server, in headless Chromium: a set-point table with two
// entries, the bus module folder, and two module sites made under it (one with I/O, one without), shown in
// the status lists of the registry and of the module folder; then the set-point table's "Sprite" tab, where
// the output value is switched to the caption and the value and the style to the seven-segment display.
//
//   node sprites.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>", "SPRITES <name> <titles and sources of the sprite pictures>",
// one "FAIL <what>" line per fault (script or console error, failed request, error answer), then "DONE".
import path from 'node:path';
import { bodyText, launchChromium, reloadUntil, watchPageProblems } from '../browser.mjs';

const [base, password, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const context = await browser.newContext({
    viewport: { width: 1100, height: 500 },
    extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`Admin:${password}`).toString('base64') },
  });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  const reg = `${base}/orvo/RESS`;
  const submit = async () => {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
  };
  const text = () => bodyText(page);
  const sprites = async () =>
    (await page.$$eval('img[src*="/WEB/LIB"]', (imgs) => imgs.map((i) => `${i.getAttribute('title') || '-'}@${i.naturalWidth}`))).join(' | ');
  const step = async (name) => {
    await page.screenshot({ path: path.join(out, `${name}.png`) });
    console.log(`STEP ${name} ${(await text()).slice(0, 2000)}`);
    console.log(`SPRITES ${name} ${await sprites()}`);
  };

  // The set-point table R00001: Confort 21 and Eco 19,5, Eco chosen.
  await page.goto(`${reg}-36?ZODClass=326`, { waitUntil: 'load' });
  await page.goto(`${reg}/R00001-13`, { waitUntil: 'load' });
  await page.fill('input[name=":orvo.RESS.R00001.In1"]', '21');
  await page.fill('input[name=":orvo.RESS.R00001.In1.Caption"]', 'Confort');
  await page.fill('input[name=":orvo.RESS.R00001.In2"]', '19,5');
  await page.fill('input[name=":orvo.RESS.R00001.In2.Caption"]', 'Eco');
  await submit();
  await page.goto(`${reg}/R00001-10`, { waitUntil: 'load' });
  await page.selectOption('select[name=":orvo.RESS.R00001.ManualVal"]', '2');
  await submit();

  // Two module sites under the bus folder: a 2.2.3.1 module and a DCF77 clock (no I/O).
  const descriptors = {
    R00002: '0100070000020203010000' + '00'.repeat(17),
    R00003: '0200070000000000000005' + '00'.repeat(17),
  };
  for (const [name, hex] of Object.entries(descriptors)) {
    await page.goto(`${reg}/HalvoBUS-36?ZODClass=564`, { waitUntil: 'load' });
    const answer = await context.request.post(`${reg}/HalvoBUS/${name}-1`, {
      form: { [`:orvo.RESS.HalvoBUS.${name}.Format`]: hex },
    });
    if (!answer.ok()) problems.push(`descriptor of ${name}: ${answer.status()}`);
  }

  // The table's output is computed once resources run (a few seconds after the start).
  if (!(await reloadUntil(page, `${reg}-65`, (t) => t.includes('Eco = 19,5'), 60)))
    problems.push('the registry never showed the table\'s output');
  await step('sprites_registry');
  await page.goto(`${reg}/HalvoBUS-18`, { waitUntil: 'load' });
  await step('sprites_modules');

  // The Sprite tab of the table: preview and settings; caption and value, then the seven-segment style.
  await page.goto(`${reg}/R00001-4`, { waitUntil: 'load' });
  await page.selectOption('select[name=":orvo.RESS.R00001.Sprite.State"]', '2');
  await submit();
  await page.selectOption('select[name=":orvo.RESS.R00001.Sprite.Type"]', '3');
  await submit();
  await page.goto(`${reg}/R00001-4`, { waitUntil: 'load' });
  await step('sprites_tab');
  await page.goto(`${reg}/HalvoBUS-4`, { waitUntil: 'load' });
  await step('sprites_bus_tab');
  await context.close();
} catch (e) {
  problems.push(`script: ${e.message.split('\n')[0]}`);
} finally {
  await browser.close();
}
for (const p of problems) console.log(`FAIL ${p}`);
console.log('DONE');
