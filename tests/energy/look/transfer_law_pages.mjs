// Shows the graph and the coordinates of the transfer law LOI in headless Chromium as a logged-in
// administrator: the graph with its three points, the middle point dragged upwards and posted with
// "Valider", then the coordinate table with the point's new y and the status tab. Screenshots go to OUT_DIR.
//
//   node transfer_law_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads>" per page, "POINTS <count of point marks>", "MOVED <y of
// point 5 in the table>" and one "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../../e2e/browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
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
await browser.close();
