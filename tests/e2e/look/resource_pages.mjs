// Drives the resource pages of a running server in headless Chromium as a logged-in administrator, in one of
// three parts (PART), each on a program of its own:
//
// points: creates a logic and an analog variable from the catalogue of the registry's menu frame, sets the
//   logic variable's label, its witness to alarm and its input on its diagram, links the analog's input to the
//   logic one's by typing the source path into the link cell, opens the registry's status page, acknowledges
//   the alarm, filters the folder page, exports the status list and shows the identity tab.
// copies: beside two points of the catalogue (the copies come after them, R00003 and R00004), with the folder
//   "Pair" of the node file NODE_FILE (a resource "Pump" with the blocks F0001 and F0002), links F0002's input
//   to F0001's output on the diagram, makes a model of the folder and adds it twice from the menu frame.
// models: with a model of "Pair", the model tree's context menus in the menu frame: the model renamed,
//   exported, a file that is no node file (JUNK_FILE) refused on import, the exported file imported, a model
//   deleted.
//
//   node resource_pages.mjs PART BASE_URL USER PASSWORD OUT_DIR NODE_FILE JUNK_FILE
//
// Prints one "STEP <name> <what a person reads, on one line>" per step, "EXPORT <text with \t \r \n shown>",
// "LINK <field>=<value>" per block link field, "COPIES <names>", "MODELS <the model tree's captions>", and one
// "FAIL <what>" line per console or script error. Screenshots go to OUT_DIR.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [part, base, user, password, out, nodeFile, junkFile] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });

const reg = `${base}/orvo/RESS`;
// The registry's entry of the second menu group (after the attributes' and the prepared graphs').
const menu = `${base}/orvo/GUI/Menu/MM2/MS3`;
const text = () => bodyText(page);
const step = async (name, shot) => {
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`) });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
};
const submit = async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
};
// The registry's menu frame: the "Ajouter une ressource" panel opened, the item chosen, "Ajouter" pressed.
const addFromMenu = async (item, shot) => {
  await page.goto(menu, { waitUntil: 'load' });
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  await page.getByText(item, { exact: true }).click();
  if (shot) await page.screenshot({ path: path.join(out, `${shot}.png`) });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Ajouter', { exact: true }).click()]);
};
const links = async () =>
  page.$$eval('input[name$=".Link"]', (all) => all.map((i) => `${i.name}=${i.value.replace(/\u00a0/g, ' ')}`));

// Reloads the page until it shows what is awaited (for 60 s at most): a value that a posted link or setting
// gives appears from the program's next cycle on.
const awaitText = (url, shows) => reloadUntil(page, url, (t) => t.includes(shows), 60);
// The folder "Pair" from the node file, added under the registry with the explore page.
const importPair = async () => {
  await page.goto(`${reg}?Explore`, { waitUntil: 'domcontentloaded' });
  await page.setInputFiles('form[name=upform] input[name=Import]', nodeFile);
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'domcontentloaded' }),
    page.locator('form[name=upform] th', { hasText: 'Ajouter' }).first().click(),
  ]);
};
// A model "Pair model" of the folder from the form its page's "Create a model" button opens; shot names the
// screenshot of the filled form. Recorded, the form closes and its opener shows the folder's page again.
const makePairModel = async (shot) => {
  await page.goto(`${reg}/Pair`, { waitUntil: 'load' });
  const [form] = await Promise.all([page.waitForEvent('popup'), page.click('img[onclick*="RModel-1"]')]);
  await form.waitForLoadState('load');
  await form.fill('input[name="C_00010000"]', 'Pair model');
  if (shot) {
    await form.screenshot({ path: path.join(out, `${shot}.png`) });
    console.log(`STEP model-form ${await bodyText(form)}`);
  }
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    form.waitForEvent('close'),
    form.getByText('Enregistrer', { exact: true }).click(),
  ]);
  console.log(`MODEL-FORM-CLOSED ${form.isClosed()} ${new URL(page.url()).pathname.replace(/^\/WSID\d+/, '')}`);
};

// Two points from the catalogue, into the registry, then the logic variable labelled, its witness acting on
// the alarm, its input typed on the diagram, and the analog variable's input following the logic variable's
// through a link typed into its cell.
async function points() {
  await addFromMenu('Variable Logique', 'catalogue');
  await addFromMenu('Variable analogique');
  await page.goto(reg, { waitUntil: 'load' });
  await step('created');

  await page.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
  await page.fill('input[name=":orvo.RESS.R00001.Title"]', 'Boiler <b>pump</b>');
  await submit();
  await page.goto(`${reg}/R00001-5`, { waitUntil: 'load' });
  await page.check('input[type=checkbox][name=":orvo.RESS.R00001.WAlarm"]:visible');
  await submit();
  await page.goto(`${reg}/R00001`, { waitUntil: 'load' });
  await step('remembered');
  await page.goto(`${reg}/R00001-8`, { waitUntil: 'load' });
  await page.check('input[type=checkbox][name=":orvo.RESS.R00001.InLink"]:visible');
  await submit();
  await page.goto(`${reg}/R00002-8`, { waitUntil: 'load' });
  await page.fill('input[name=":orvo.RESS.R00002.InLink.Link"]', ':orvo.RESS.R00001.InLink');
  await submit();
  await awaitText(`${reg}/R00002-8`, '1 R00002.InLink');
  await step('diagram', 'diagram');

  // The analog variable's state tab (once a cycle of the program carried the logic variable's value through
  // the link) and its input processing.
  await awaitText(`${reg}/R00002-10`, 'Etat: 1,0');
  await step('local-state', 'local_state');
  await page.goto(`${reg}/R00002-38`, { waitUntil: 'load' });
  await step('local-input', 'local_input');

  // The status list: both rows, the alarm with its acknowledge link, then acknowledged.
  await page.goto(`${reg}-18`, { waitUntil: 'load' });
  await step('status', 'status');
  const ack = page.locator('a[href*="ItemAck="]');
  console.log(`ACKLINKS ${await ack.count()}`);
  if ((await ack.count()) > 0) {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), ack.first().click()]);
  }
  console.log(`ACKLINKS-AFTER ${await page.locator('a[href*="ItemAck="]').count()}`);
  await step('acknowledged', 'acknowledged');

  // The folder page filtered on the logic variable's status text.
  await page.goto(reg, { waitUntil: 'load' });
  await page.fill('input[name="GS_RessChild"]', 'ON');
  await submit();
  await step('filtered', 'filtered');

  // The status list as a text file.
  const exported = await page.request.post(`${reg}-18`, { form: { BP_25: '' } });
  const body = await exported.text();
  console.log(`EXPORT ${exported.headers()['content-disposition'] || ''} ${JSON.stringify(body)}`);

  // The identity tab with its attribute and reflection sections.
  await page.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
  await step('identity', 'identity');
}

// Beside the two points of the catalogue, the folder "Pair": F0002's input linked to F0001's output by typing
// the source path into its cell on Pump's diagram, a model of the folder, added twice.
async function copies() {
  await addFromMenu('Variable Logique');
  await addFromMenu('Variable analogique');
  await importPair();
  const pump = `${reg}/Pair/Pump`;
  await page.goto(`${pump}-8`, { waitUntil: 'load' });
  await step('blocks-before');
  await page.fill('input[name=":orvo.RESS.Pair.Pump.FNCT.F0002.X.Link"]', ':orvo.RESS.Pair.Pump.FNCT.F0001.Out');
  await submit();
  await awaitText(`${pump}/FNCT/F0002`, 'F0001.Out X A B Out 7');
  await step('block-linked', 'block_linked');

  await makePairModel('model_form');
  await addFromMenu('Pair model', 'model_menu');
  await addFromMenu('Pair model');
  await page.goto(reg, { waitUntil: 'load' });
  await step('instances', 'instances');
  const hrefs = await page.$$eval('a[href]', (all) => all.map((a) => a.getAttribute('href')));
  const names = [
    ...new Set(
      hrefs.map((h) => (h.match(/\/orvo\/RESS\/(R\d{5})(?:[-?]|$)/) || [])[1]).filter((n) => n && n !== 'R00001' && n !== 'R00002'),
    ),
  ];
  console.log(`COPIES ${names.join(' ')}`);
  for (const name of names) {
    await page.goto(`${reg}/${name}/Pump-8`, { waitUntil: 'load' });
    for (const l of await links()) console.log(`LINK ${l}`);
  }
  // F0001 of the second copy gives 5 from now on: only that copy's F0002 follows, the first's stays at 7.
  await page.goto(`${reg}/${names[1]}/Pump/FNCT/F0001`, { waitUntil: 'load' });
  await page.fill(`input[name=":orvo.RESS.${names[1]}.Pump.FNCT.F0001.B"]`, '5');
  await submit();
  await awaitText(`${reg}/${names[1]}/Pump/FNCT/F0002`, 'Out 5');
  for (const name of names) {
    await page.goto(`${reg}/${name}/Pump/FNCT/F0002`, { waitUntil: 'load' });
    await step(`copy-${name}`, `copy_${name}`);
  }
}

// The model tree's context menus on a model of "Pair".
async function models() {
  await importPair();
  await makePairModel();
  page.on('dialog', (d) => d.accept());
  const openModels = async () => {
    await page.goto(menu, { waitUntil: 'load' });
    await page.getByText('Ajouter une ressource', { exact: true }).click();
  };
  const captions = async () => {
    const shown = await page.$$eval('table[id="MenuC_00020000"] a', (all) => all.map((a) => a.textContent.replace(/\u00a0/g, ' ').trim()));
    console.log(`MODELS ${shown.join('|')}`);
  };
  const choose = async (item, entry) => {
    await page.getByText(item, { exact: true }).first().click({ button: 'right' });
    const shown = await page.$$eval('#WDivInfo .w-menu-item', (all) => all.map((d) => d.textContent));
    console.log(`MENU ${item} ${shown.join('|')}`);
    await page.locator('#WDivInfo .w-menu-item', { hasText: entry }).click();
  };
  const subWindow = () => page.frameLocator('iframe').last();
  await openModels();
  await page.getByText('Pair model', { exact: true }).click({ button: 'right' });
  await page.screenshot({ path: path.join(out, 'model_context.png') });
  // Rename in the sub-window, which closes and the menu shows the new label.
  await choose('Pair model', 'Renommer');
  await subWindow().locator('input[name="C_00000000"]').fill('Twin pumps');
  await page.screenshot({ path: path.join(out, 'model_rename.png') });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), subWindow().getByText('Enregistrer', { exact: true }).click()]);
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  await captions();
  // Export of the model: a node file.
  const [download] = await Promise.all([page.waitForEvent('download'), choose('Twin pumps', 'Exporter')]);
  const exportedModel = path.join(out, 'model-export.ZQ7');
  await download.saveAs(exportedModel);
  console.log(`MODEL-EXPORT ${download.suggestedFilename()}`);
  // Import from the root's menu: a file that is no node file is refused with its reason, the export is added.
  await choose('Modèles', 'Importer');
  await subWindow().locator('input[name="UpLoad"]').setInputFiles(junkFile);
  await subWindow().locator('form[name=upform] th', { hasText: 'Enregistrer' }).first().click();
  await subWindow().getByText('Erreur:').first().waitFor({ timeout: bound(60) }).catch(() => {});
  console.log(`IMPORT-REFUSED ${(await subWindow().locator('body').innerText()).replace(/\s+/g, ' ').trim()}`);
  await page.screenshot({ path: path.join(out, 'model_import_refused.png') });
  await subWindow().locator('input[name="UpLoad"]').setInputFiles(exportedModel);
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    subWindow().locator('form[name=upform] th', { hasText: 'Enregistrer' }).first().click(),
  ]);
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  await captions();
  // Delete the first model (confirmed). On a loaded machine the menu may still be drawn from before the delete
  // when the navigation ends: it is opened again until the tree has lost an entry (or 60 s have passed).
  const modelCount = () => page.$$eval('table[id="MenuC_00020000"] a', (all) => all.length);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), choose('Twin pumps', 'Supprimer')]);
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  for (const until = Date.now() + bound(60); (await modelCount()) > 2 && Date.now() < until; ) await openModels();
  await captions();
  await page.screenshot({ path: path.join(out, 'model_deleted.png') });
}

const parts = { points, copies, models };
if (!parts[part]) console.log(`FAIL no part "${part}" (${Object.keys(parts).join(', ')})`);
else await parts[part]();
await browser.close();
