// Drives a resource's schematic diagram in headless Chromium as a logged-in administrator: the editor of
// R00001 (its AND block F0001 takes R00002's output), a block kind dropped at cell (30, 12), the new block's
// In1 linked to the resource's Output by two clicks and saved, then the display page with its live overlay.
// Screenshots go to OUT_DIR.
//
//   node schematic.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "OBJECTS-<step> <ids>", "SELECTED-DROPPED <id>", "PLACE-DROPPED <left,top px>", "LINK-NEW" and
// "LINK-OTHER <destination object|pin>", "DISPLAY objects=<n> routes=<n>", "OVERLAY <its text>", and one
// "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bound, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });
const view = `${base}/orvo/RESS/R00001/View`;

// The drawn objects, once the diagram is drawn (250 ms after the load).
const drawn = async () => {
  await page.waitForSelector('.WSchemaObj', { timeout: bound(30) * 1000 });
  return page.$$eval('.WSchemaObj', (all) => all.map((o) => o.getAttribute('data-id')));
};
// The pin record of an object's pin as the page's object call gives it: "<destination object>|<pin>".
const pinLink = async (id, pin) => {
  const html = await (await page.request.get(`${view}-512`)).text();
  const at = html.indexOf(`WAddNewObj("${id}"`);
  const call = at < 0 ? '' : html.slice(at, html.indexOf(');', at));
  const pins = /^WAddNewObj\("[^"]*","[^"]*",\d+,\d+,\d+,\d+,"([^"]*)"/.exec(call);
  const fields = (pins ? pins[1] : '').split('|');
  for (let i = 0; i + 7 <= fields.length; i += 7) if (fields[i] === pin) return `${fields[i + 3]}|${fields[i + 4]}`;
  return `(no ${pin} in ${call.slice(0, 200)})`;
};

await page.goto(`${view}-512`, { waitUntil: 'load' });
console.log(`OBJECTS-EDITOR ${(await drawn()).join(',')}`);
await page.screenshot({ path: path.join(out, 'editor.png') });

// A block kind dragged from the catalogue and dropped on cell (30, 12).
const nav = page.waitForNavigation({ waitUntil: 'load' });
await page.evaluate(() => {
  const grid = document.getElementById('GrilleTab').getBoundingClientRect();
  const data = new DataTransfer();
  data.setData('text/plain', 'RESS^588|ET');
  const drop = new DragEvent('drop', { dataTransfer: data, clientX: grid.left + 300 + 2, clientY: grid.top + 120 + 3,
                                        bubbles: true, cancelable: true });
  document.getElementById('GrilleTab').dispatchEvent(drop);
});
await nav;
console.log(`OBJECTS-DROPPED ${(await drawn()).join(',')}`);
console.log(`SELECTED-DROPPED ${await page.evaluate(() => gSelectedObjId)}`);
const placed = page.locator('.WSchemaObj[data-id=".FNCT.F0002"]');
console.log(`PLACE-DROPPED ${await placed.evaluate((o) => `${parseInt(o.style.left)},${parseInt(o.style.top)}`)}`);
await page.screenshot({ path: path.join(out, 'dropped.png') });

// In1 of the new block, then the resource's Output: the pin cells carry the pin ids as their titles.
const inputs = await page.$$eval('.WPinCell', (all) => all.map((p) => `${p.title}@${p.style.left},${p.style.top}`));
const block = await placed.evaluate((o) => [parseInt(o.style.left), parseInt(o.style.top)]);
// The new block's In1 is the left pin cell on the block's first pin row.
const in1 = inputs.find((s) => s.startsWith('.In1@') && parseInt(s.split('@')[1]) < block[0] &&
                             parseInt(s.split('@')[1]) > block[0] - 20 && parseInt(s.split(',')[1]) < block[1] + 30);
const output = inputs.find((s) => s.startsWith('.Output@'));
if (!in1 || !output) console.log(`FAIL pins ${inputs.join(' ')}`);
const click = async (s) => {
  const [left, top] = s.split('@')[1].split(',').map((v) => parseInt(v));
  const box = await page.locator('#DivSchema').boundingBox();
  await page.mouse.click(box.x + left + 3, box.y + top + 3);
};
await click(in1);
await click(output);
const saved = page.waitForNavigation({ waitUntil: 'load' });
await page.evaluate(() => { WPackSyn(); document.forms.WFORM.submit(); });
await saved;
await drawn();
console.log(`LINK-NEW ${await pinLink('.FNCT.F0002', '.In1')}`);
console.log(`LINK-OTHER ${await pinLink('.FNCT.F0001', '.In2')}`);

// The display page: objects, routed links and the overlay's live values.
await page.goto(`${view}-256`, { waitUntil: 'load' });
const objects = (await drawn()).length;
await page.waitForSelector('.WRouteCell', { timeout: bound(30) * 1000 });
const routes = await page.$$eval('.WRouteCell', (all) => all.length);
console.log(`DISPLAY objects=${objects} routes=${routes}`);
const overlay = page.frame({ name: 'IFViewOverlay' });
let overlayText = '';
if (overlay) {
  await overlay.waitForLoadState('load');
  overlayText = (await overlay.evaluate(() => document.body.innerText)).replace(/\s+/g, ' ').trim();
}
console.log(`OVERLAY ${overlayText}`);
await page.screenshot({ path: path.join(out, 'display.png') });
await browser.close();
