// A synoptic page made and watched in headless Chromium: the installer drops the text actor (class 531)
// onto the edit page, binds its text to a variable on the actor's property window, then opens the view and
// waits until the text the refresh frame patches in shows the variable's new value.
//
//   node synoptic_page.mjs BASE_URL PAGE_PATH VARIABLE_PATH OUT_DIR
//
// Writes OUT_DIR/ready when the view shows the actor's first text (the test then changes the variable).
// Prints "STEP <name> <what a person reads>", "PLACED <top>,<left>", "CHANGED <ms>" once the new text
// shows, one "FAIL <what>" line per fault, then "DONE".
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, bound, launchChromium, watchPageProblems } from '../../e2e/browser.mjs';

const [base, pagePath, variablePath, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  const shot = async (name, frame) => {
    await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
    console.log(`STEP ${name} ${(await bodyText(frame ?? page)).slice(0, 2000)}`);
  };

  // The layout page: a class-tree item dropped at 20 px from the left, 10 px from the top.
  await page.goto(`${base}${pagePath}-3`, { waitUntil: 'load' });
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate(() => {
      const zone = document.querySelector('span.WDDDropNewAct');
      const data = new DataTransfer();
      data.setData('text/plain', '531');
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: 20, clientY: 10, bubbles: true, cancelable: true }));
    }),
  ]);
  const placed = await page.$eval('#C_00020001', (d) => `${parseInt(d.style.top, 10)},${parseInt(d.style.left, 10)}`);
  console.log(`PLACED ${placed}`);
  await shot('synoptic_edit');

  // The actor's property window: its text follows the variable.
  await page.goto(`${base}${pagePath}/ACT_1`, { waitUntil: 'load' });
  const link = page.locator('input[name$=".Value.Link"]');
  await link.fill(variablePath);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.WFORM.submit())]);

  // The editor: the page on the left, the panel with the actor list and the class tree on the right.
  await page.goto(`${base}${pagePath}-1`, { waitUntil: 'load' });
  const panel = page.frame({ name: 'WSynEdite' });
  await panel.waitForLoadState('load');
  await shot('synoptic_editor', panel);

  // The view: the live page in its frame shows the text, then its new value.
  await page.goto(`${base}${pagePath}-0`, { waitUntil: 'load' });
  const live = page.frames().find((f) => f.url().includes('-5'));
  await live.waitForFunction(() => document.getElementById('C_00030001')?.textContent === 'Before', null, { timeout: bound(10) });
  await shot('synoptic_view', live);
  fs.writeFileSync(path.join(out, 'ready'), '');
  const start = Date.now();
  await live.waitForFunction(() => document.getElementById('C_00030001')?.textContent === 'After', null, { timeout: bound(6), polling: 50 });
  console.log(`CHANGED ${Date.now() - start}`);
  await shot('synoptic_changed', live);
} catch (e) {
  problems.push(`script: ${String(e).split('\n')[0]}`);
} finally {
  for (const p of problems) console.log(`FAIL ${p}`);
  console.log('DONE');
  await browser.close();
}
