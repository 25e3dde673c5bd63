// Shows the production unit UP in headless Chromium as a logged-in administrator: its Commands tab with
// the three command buttons and the planned sequence, the Work popup, its record store's settings tab, then
// the resource list with the unit's sprite. Screenshots go to OUT_DIR.
//
//   node production_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads>" per page, "SPRITE <natural widths of the sprite's pictures>"
// and one "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../../e2e/browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1000, height: 700 });
const up = `${base}/orvo/RESS/UP`;

async function step(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)}`);
}

// The unit reaches its stopped state about 25 s after the start (boot, then one stop pulse).
await reloadUntil(page, `${up}-11`, (t) => t.includes('Unité de production arrêtée'), 60);
await step('commands', 'commands.png');
await page.setViewportSize({ width: 550, height: 150 });
await page.goto(`${up}-1044`, { waitUntil: 'load' });
await step('work', 'work.png');
await page.setViewportSize({ width: 1000, height: 700 });
await page.goto(`${up}-14`, { waitUntil: 'load' });
await step('store', 'store.png');
await page.goto(`${base}/orvo/RESS-18`, { waitUntil: 'load' });
await page.waitForFunction(() => Array.from(document.images).every((i) => i.complete));
const widths = await page.$$eval('img[src*="LIB.gif-9292"]', (l) => l.map((i) => i.naturalWidth).join(' '));
console.log(`SPRITE ${widths}`);
await step('list', 'list.png');
await browser.close();
