// Shows the DALI module KEDA01 of the gateway EXT001 in headless Chromium as a logged-in administrator: its
// "Réseau DALI" tab, the ballast list window (1041), the ballast editing window (1042) before and after an
// address typed over another ballast's address, the sector editing window (1043) and the status and
// parameters tabs of its sector. Screenshots go to OUT_DIR.
//
//   node dali_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> SELECTED <the chosen option of each select> VALUES <the
// value of each text input>" per page, and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1200, height: 900 });
const module = `${base}/orvo/RESS/HalvoBUS/EXT001/KEDA01`;

async function step(name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  const selected = await page.$$eval('select', (l) =>
    l.map((s) => (s.selectedOptions[0] ? s.selectedOptions[0].textContent.replace(/\s+/g, ' ') : '')).join(' | '));
  const values = await page.$$eval('input[type="text"], input:not([type])', (l) => l.map((e) => e.value).join(' | '));
  const titles = await page.$$eval('[title]', (l) => l.map((e) => e.title.replace(/\u00a0/g, ' ')).join(' | '));
  console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 6000)} SELECTED ${selected} VALUES ${values} TITLES ${titles}`);
}

await page.goto(`${module}-11`, { waitUntil: 'load' });
await step('dali_network');
await page.goto(`${module}-1041`, { waitUntil: 'load' });
await step('dali_list');
await page.goto(`${module}-1042`, { waitUntil: 'load' });
await step('dali_edit');
// The ballast at address 3 takes address 5: the first ballast there and it exchange addresses and sectors.
// The header's buttons are pictures titled with their action (their blanks may be non-breaking).
const address = page.locator('input[name^="C_"][value="3"]').first();
await address.fill('5');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('[title="Valider"]').first().click()]);
await page.goto(`${module}-1042`, { waitUntil: 'load' });
await step('dali_swapped');
// Typed values that are no address change nothing; -1 removes the address.
async function typeAddresses(values) {
  const fields = page.locator('input[name^="C_"]');
  for (const [n, v] of values) await fields.nth(n).fill(v);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('[title="Valider"]').first().click()]);
}
await typeAddresses([[0, '64'], [1, 'x'], [2, '-1']]);
await typeAddresses([[0, '255'], [1, '']]);
await page.goto(`${module}-1042`, { waitUntil: 'load' });
await step('dali_typed');
await page.goto(`${module}-1043`, { waitUntil: 'load' });
await step('dali_sectors');
// The resources' cycle starts 3 s after the program: until then the sector has not supervised its ballasts.
for (let i = 0; i < 40; ++i) {
  await page.goto(`${module}/R00001-10`, { waitUntil: 'load' });
  if ((await bodyText(page)).includes('Défaut')) break;
  await page.waitForTimeout(250);
}
await step('sector_status');
await page.goto(`${module}/R00001-13`, { waitUntil: 'load' });
await step('sector_parameters');
await browser.close();
