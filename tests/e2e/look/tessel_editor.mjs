// The Tessel editor in headless Chromium: on the terminal's "Tessel" tab a "6 Ressources" screen is added,
// its page is opened from the list, its label typed and slot 1 linked to a resource, and the page sent;
// the preview "Aperçu" then draws the screen.
//
//   node tessel_editor.mjs BASE USER PASSWORD OUT_PNG TERMINAL_PATH RESOURCE_NODE_PATH
//
// Prints "STEP <name> <what a person reads>", "SLOTS <slot numbers drawn in the preview>", "PREVIEW <its
// texts>" and one "FAIL <what>" line per console or script error.
import { bodyText, bound, openLoggedInPage, settle } from '../browser.mjs';

const [base, user, password, out, terminal, resource] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 1000 });
const submit = () =>
  Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);

await page.goto(`${base}/${terminal}-14`, { waitUntil: 'load', timeout: bound(60) });
console.log(`STEP tab ${(await bodyText(page)).slice(0, 1500)}`);
await page.selectOption('select[name^="C_"]', { label: '6 Ressources' });
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Ajouter', { exact: true }).first().click()]);
await settle(page);
console.log(`STEP added ${(await bodyText(page)).slice(0, 1500)}`);
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('td.tessel-label a')]);
await page.fill('input[name$=".Libelle"]', 'Hall');
await page.fill('input[name$=".Link1"]', resource);
await submit();
await page.reload({ waitUntil: 'load' });
await settle(page);
const slots = await page.$$eval('.tessel-preview .tessel-slot', (cells) =>
  cells.map((c) => [...c.classList].find((k) => /^tessel-slot-\d$/.test(k)).slice(-1)),
);
console.log(`SLOTS ${slots.join(',')}`);
const preview = await page.$eval('.tessel-preview', (box) =>
  [...box.querySelectorAll('.tessel-title,.tessel-mark,.tessel-status,.tessel-text')].map((d) => d.textContent.trim()).filter((t) => t).join('|'),
);
console.log(`PREVIEW ${preview}`);
const pictures = await page.$$eval('.tessel-preview img', (imgs) => imgs.filter((i) => i.naturalWidth > 0).length);
console.log(`PICTURES ${pictures}`);
await page.screenshot({ path: out, fullPage: true });
console.log(`STEP screen ${(await bodyText(page)).slice(0, 2000)}`);
await browser.close();
