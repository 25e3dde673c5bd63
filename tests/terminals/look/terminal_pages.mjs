// Shows the pages of the text terminal module EXT001 in headless Chromium as a logged-in administrator: its
// settings tab (a command code typed and posted), its sets tab with the set "Salle" added through the query and taken out again by the
// confirmed POST of its cell. Screenshots go to OUT_DIR.
//
//   node terminal_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads>" per page and one "FAIL <what>" line per script error; the
// settings step also says "CODES <values of the code fields>".
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../../e2e/browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
page.on('dialog', (d) => d.accept());
const module = `${base}/orvo/RESS/BUS/EXT001`;

async function step(name, shot) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)}`);
}

await reloadUntil(page, `${module}-39`, (t) => t.includes('Protection par code'));
const codes = await page.$$eval('input[type=password]', (l) => l.map((i) => `[${i.value}]`).join(''));
await step('settings', 'settings.png');
console.log(`CODES ${codes}`);
// A command code typed, the consultation code left blank (kept), then "Actualiser".
await page.locator('input[type=password]').nth(1).fill('99');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Actualiser').click()]);
await step('settings_posted', 'settings_posted.png');
await page.goto(`${module}-42?NOD=:orvo.Salle`, { waitUntil: 'load' });
await step('sets_added', 'sets_added.png');
// The removal cell posts behind a confirmation (accepted above).
const row = page.locator('tr', { hasText: 'Salle' }).last();
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), row.locator('img[title="Supprimer"]').click()]);
await reloadUntil(page, `${module}-42`, (t) => !t.includes('Salle'));
await step('sets_removed', 'sets_removed.png');
await browser.close();
