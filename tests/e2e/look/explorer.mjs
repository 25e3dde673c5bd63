// Drives the explore pages and the object explorer of a running server in headless Chromium as a logged-in
// administrator: imports the node file FILES_DIR/Pump.ZQ7 under LIB, exports Pump as a node file, imports
// that export back beside Pump (Nod_1) and over it (Replace), uploads damaged, cut and foreign files, then
// links Pump.Speed to Nod_1.Speed by dragging the item from the explorer window onto the link's picking
// field. Screenshots go to OUT_DIR.
//
//   node explorer.mjs BASE_URL USER PASSWORD OUT_DIR FILES_DIR
//
// Prints "STEP <name> <what a person reads>", "EXPORT <file name>", "VALUES <node> <speed|note|power>",
// "CHANGED", "REPLACED", "BAD <file> <error text> <children>", "DRAGGED", "DROPPED", "LINKED", and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, launchChromium } from '../browser.mjs';

const [base, user, password, out, files] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  acceptDownloads: true,
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
context.on('page', (p) => {
  p.on('console', (m) => {
    if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
  });
  p.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));
});
const page = await context.newPage();

const explore = (p) => `${base}/orvo/${p}?Explore`;
// The explore pages are read and filled once their document is parsed; the explorer window waits for its
// load event, which draws the tree.
const ready = { waitUntil: 'domcontentloaded' };
const text = (pg = page) => bodyText(pg);
const step = async (name, shot, pg = page) => {
  if (shot) await pg.waitForLoadState('load');
  if (shot) await pg.screenshot({ path: path.join(out, `${shot}.png`), fullPage: true });
  console.log(`STEP ${name} ${(await text(pg)).slice(0, 3000)}`);
};
const children = async () => ((await text()).match(/Enfants \(\d+\)/) || [''])[0];
const upload = async (file, button) => {
  await page.goto(explore('LIB'), ready);
  await page.setInputFiles('form[name=upform] input[name=Import]', file);
  await Promise.all([
    page.waitForNavigation(ready),
    page.locator('form[name=upform] th', { hasText: button }).first().click(),
  ]);
};
const valueOf = async (name) =>
  (await page.inputValue(`input[name="${name}"]`).catch(() => '(none)')).replace(/\u00a0/g, ' ');
const values = async (node) => {
  await page.goto(explore(`LIB/${node}`), ready);
  const speed = await valueOf(`:orvo.LIB.${node}.Speed`);
  const note = await valueOf(`:orvo.LIB.${node}.Note`);
  await page.goto(explore(`LIB/${node}/Motor`), ready);
  const power = await valueOf(`:orvo.LIB.${node}.Motor.Power`);
  console.log(`VALUES ${node} ${speed}|${note}|${power}`);
};
const enable = async () => {
  await Promise.all([page.waitForNavigation(ready), page.click('input[name="BP_12"]')]);
};

// The node file made by the test, imported under LIB (which has no children yet: the upload block).
await upload(path.join(files, 'Pump.ZQ7'), 'Ajouter');
await step('seeded');

// Pump's subtree exported with the header button, then imported back beside Pump and over it.
await page.goto(explore('LIB/Pump'), ready);
const [download] = await Promise.all([page.waitForEvent('download'), page.click('img[src*="LIB.gif-356723"]')]);
const exported = path.join(out, 'Pump-export.ZQ7');
await download.saveAs(exported);
console.log(`EXPORT ${download.suggestedFilename()}`);
await upload(exported, 'Ajouter');
await values('Pump');
await values('Nod_1');
await page.goto(explore('LIB/Pump'), ready);
await page.fill('input[name=":orvo.LIB.Pump.Speed"]', '10');
await enable();
console.log(`CHANGED ${await valueOf(':orvo.LIB.Pump.Speed')}`);
await upload(exported, 'Remplacer');
const count = await children();
await page.waitForLoadState('load');
await page.screenshot({ path: path.join(out, 'explore.png'), fullPage: true });
await page.goto(explore('LIB/Pump'), ready);
console.log(`REPLACED ${await valueOf(':orvo.LIB.Pump.Speed')} ${count}`);

// Damaged, cut and foreign files: nothing imported, the page says why.
for (const bad of ['Damaged', 'Cut', 'Table']) {
  await upload(path.join(files, `${bad}.ZQ7`), 'Ajouter');
  const error = await page.innerText('#ImportError').catch(() => '(no error shown)');
  console.log(`BAD ${bad} ${error.replace(/\s+/g, ' ')} ${await children()}`);
}
await page.waitForLoadState('load');
await page.screenshot({ path: path.join(out, 'refused.png'), fullPage: true });

// Nod_1.Speed made public (the explorer offers public nodes), Pump.Speed given a link.
await page.goto(explore('LIB/Nod_1/Speed'), ready);
await page.check('input[type=checkbox][name="C_00010002"]:visible');
await enable();
await page.goto(`${base}/orvo/LIB/Pump-5?Explore&ITEM=/orvo/LIB/Pump/Speed`, ready);
await page.goto(explore('LIB/Pump'), ready);
const field = page.locator('input[name=":orvo.LIB.Pump.Speed.LinkAdd"]');
const inputId = await field.getAttribute('id');
const pictureId = inputId.replace(/_$/, '');

// The field's picture opens the explorer window; its groups are opened down to the public node.
const [explorer] = await Promise.all([page.waitForEvent('popup'), page.click(`[id="${pictureId}"]`)]);
await explorer.waitForLoadState('load');
// A caption is the node's label: its name, or its path when it has no label of its own.
const captionOf = (name) => new RegExp(`^\\s*(\\S*\\.)?${name}\\s*$`);
for (const caption of ['Autres', 'LIB', 'Nod_1']) {
  const cell = explorer.locator('td', { hasText: captionOf(caption) }).first();
  await cell.locator('img').first().click();
}
await step('explorer', 'explorer', explorer);

// Dragging the item's picture hands its value; dropping it on the field's picture fills the input.
const dragged = await explorer.evaluate(() => {
  const cell = [...document.querySelectorAll('td')].find((td) => /^\s*(\S*\.)?Speed\s*$/.test(td.innerText));
  const picture = cell ? cell.querySelectorAll('img')[1] : null;
  if (!picture || !picture.draggable) return '(not draggable)';
  const data = new DataTransfer();
  picture.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
  return data.getData('text/plain');
});
console.log(`DRAGGED ${dragged}`);
await page.evaluate(
  ({ id, value }) => {
    const target = document.getElementById(id);
    const data = new DataTransfer();
    data.setData('text/plain', value);
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  },
  { id: pictureId, value: dragged },
);
console.log(`DROPPED ${await field.inputValue()}`);
await page.waitForLoadState('load');
await page.screenshot({ path: path.join(out, 'dropped.png'), fullPage: true });
await enable();
console.log(`LINKED ${await valueOf(':orvo.LIB.Pump.Speed.LinkAdd')}`);
await browser.close();
