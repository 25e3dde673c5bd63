// Shows ZOP pages in headless Chromium as a logged-in administrator, in one browser: each NAME=URL argument
// is opened, photographed as OUT_DIR/NAME.png and printed as "STEP NAME <what a person reads, on one line>".
// A frame set prints the text of each frame after "[frame name]". The step named zop_frames (the
// publication folder) then drags the first variable of its tree that names R00001 (but not its published Manual) onto its list and prints
// "STEP zop_dropped PICKED <path> <the list>". Console and script errors print "FAIL <what>".
//
//   node zop_pages.mjs USER PASSWORD OUT_DIR NAME=URL...
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, settle } from '../browser.mjs';

const [user, password, out, ...pages] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1200, height: 700 });
for (const arg of pages) {
  const at = arg.indexOf('=');
  const name = arg.slice(0, at);
  // Generous: two programs and the browser share a loaded machine.
  await page.goto(arg.slice(at + 1), { waitUntil: 'load', timeout: bound(120) });
  await settle(page);
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  let text = await bodyText(page.mainFrame());
  for (const frame of page.frames()) {
    if (frame === page.mainFrame()) continue;
    text += ` [${frame.name()}] ${await bodyText(frame)}`;
  }
  console.log(`STEP ${name} ${text.slice(0, 4000)}`);
  if (name !== 'zop_frames') continue;
  const slide = page.frame({ name: 'FrZOPExportSlide' });
  const menu = page.frame({ name: 'FrZOPExportMenu' });
  // The tree's pictures hand their item's path when dragged: open R00001 and collect them.
  const values = await slide.evaluate(() => {
    const own = [...document.querySelectorAll('td')].find((td) => td.textContent.trim() === 'R00001');
    if (own) own.querySelector('img').click();
    return [...document.querySelectorAll('img[draggable=true]')].map((pic) => {
      const data = new DataTransfer();
      pic.dispatchEvent(new DragEvent('dragstart', { dataTransfer: data, bubbles: true }));
      return data.getData('text/plain');
    });
  });
  const pick = values.find((v) => v.includes('R00001') && !v.endsWith('.Manual')) || '';
  await Promise.all([
    menu.waitForNavigation({ waitUntil: 'load' }),
    menu.evaluate((value) => {
      const data = new DataTransfer();
      data.setData('text/plain', value);
      const zone = document.querySelector('div.WDDDropSubmit');
      zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, pick),
  ]);
  await page.screenshot({ path: path.join(out, 'zop_dropped.png'), fullPage: true });
  const list = await bodyText(menu);
  const titles = await menu.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
  console.log(`STEP zop_dropped PICKED ${pick} VALUES ${values.join(' ')} ${list.slice(0, 3000)} TITLES ${titles}`);
}
await browser.close();
