// Shows the graph and the coordinates of the transfer law LOI in headless Chromium as a logged-in
// administrator: the graph with its three points, the middle point dragged upwards and posted with
// "Valider", then the coordinate table with the point's new y and the status tab; last the synoptic page
// SYNOPTIC_PATH, whose live frame shows the law's graph through its actor and the sensors' sprites in a
// resource list. Screenshots go to OUT_DIR.
//
//   node transfer_law_pages.mjs BASE_URL USER PASSWORD OUT_DIR SYNOPTIC_PATH
//
// Prints one "STEP <name> <what a person reads>" per page, "POINTS <count of point marks>", "MOVED <y of
// point 5 in the table>", "ACTOR_POINTS <point marks on the synoptic>", "SPRITES <counts of the sprites'
// pictures>" and one "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, reloadUntil } from '../../e2e/browser.mjs';

const [base, user, password, out, synoptic] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1000, height: 700 });
const law = `${base}/orvo/RESS/LOI`;

async function step(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)}`);
}

await reloadUntil(page, `${law}-12`, (t) => t.includes('Graphique'));
await page.waitForSelector('svg circle');
console.log(`POINTS ${await page.locator('svg circle').count()}`);
await step('graph', 'graph.png');
// The middle point (50;10) dragged 40 pixels up: about 6 units on a 200-pixel span of 30.
const box = await page.locator('svg circle').nth(1).boundingBox();
const x = box.x + box.width / 2;
const y = box.y + box.height / 2;
await page.mouse.move(x, y);
await page.mouse.down();
await page.mouse.move(x, y - 20, { steps: 4 });
await page.mouse.move(x, y - 40, { steps: 4 });
await page.mouse.up();
await step('dragged', 'dragged.png');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('input[title="Valider"]').click()]);
await page.goto(`${law}-11`, { waitUntil: 'load' });
const moved = await page.locator('input[name="C_00011286"]').inputValue();
console.log(`MOVED ${moved}`);
await step('coordinates', 'coordinates.png');
await page.goto(`${law}-10`, { waitUntil: 'load' });
await step('status', 'status.png');

// The synoptic view: the live page in its frame draws the actor's graph and the resource list (the list
// declares its parameters on its first drawing and shows its rows from the next one: the view is loaded
// again until it does).
let live = null;
for (let i = 0; i < 10 && live === null; ++i) {
  await page.goto(`${base}${synoptic}-0`, { waitUntil: 'load' });
  const frame = page.frames().find((f) => f.url().includes('-5'));
  await frame.waitForSelector('svg circle');
  const drawn = await frame.waitForSelector('img[title="Ventilation"]', { timeout: bound(3) }).then(() => true, () => false);
  if (drawn) live = frame;
}
console.log(`ACTOR_POINTS ${await live.locator('svg circle').count()}`);
const sprites = await live.evaluate(() => {
  const images = [...document.querySelectorAll('img')];
  const count = (test) => images.filter(test).length;
  return [
    `disconnected ${count((i) => i.src.endsWith('-974506'))}`,
    `thermometers ${count((i) => /-97450[45]$/.test(i.src))}`,
    `alarm ${count((i) => i.src.endsWith('-974505'))}`,
    `forced ${count((i) => i.title.replace(/\u00a0/g, ' ') === 'Forcé en mode manuel')}`,
    `fan ${count((i) => i.title === 'Ventilation')}`,
  ].join(' ');
});
console.log(`SPRITES ${sprites}`);
await page.screenshot({ path: path.join(out, 'synoptic.png'), fullPage: true });
console.log(`STEP synoptic ${(await bodyText(live)).slice(0, 6000)}`);
await browser.close();
