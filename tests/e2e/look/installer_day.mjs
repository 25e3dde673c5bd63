// An installer's first pages in headless Chromium whose browser asks for English pages (the system's
// language stays French), through the login form and the frameset:
// - the System page (Configuration, Système): its language select shows the system's language; the site
//   label changed and validated: the label is kept, the pages stay French and the select still shows French;
// - the resources (Paramétrage, Ressources): a point added from the menu panel appears in the main frame's
//   list and in the panel's tree, and the panel shows no posted form data; the point deleted through its
//   row's trash picture is gone from the list and from the panel's tree at once.
//
//   node installer_day.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>" per step, "LANGUAGE <step> <the select's chosen option>", one
// "FAIL <what>" per fault, then "DONE". Screenshots go to OUT_DIR.
import path from 'node:path';
import {
  bodyText,
  failureText,
  launchChromium,
  logInThroughForm,
  openMenuEntry,
  settle,
  watchPageProblems,
} from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const problems = [];
// The frame's text once it answers true (the frames load one after the other), for 20 s at most: the text
// then, whatever it shows.
const once = async (frame, test) => {
  const end = Date.now() + 20000;
  for (;;) {
    const text = await bodyText(frame());
    if (test(text) || Date.now() > end) return text;
    await new Promise((done) => setTimeout(done, 100));
  }
};

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  page.on('dialog', async (d) => {
    console.log(`DIALOG ${d.message()}`);
    await d.accept();
  });
  await logInThroughForm(page, base, 'Admin', password);
  await settle(page);
  const frame = (name) => page.frame({ name });
  const main = () => frame('WMain');
  const choice = () => frame('WChoice');

  // The System page: the language chosen is the system's (French), not the browser's (English).
  const language = () => main().$eval('select[name=":System.Language"]', (s) => s.options[s.selectedIndex].text);
  check(await openMenuEntry(page, 'Configuration', 'Système', '/System'), 'Système opens the System page');
  await settle(page);
  console.log(`LANGUAGE shown ${await language()}`);
  await page.screenshot({ path: path.join(outDir, 'system.png') });
  // Another field changed and the page validated: the label is kept, the language is not touched.
  await main().fill('input[name=":System.Label"]', 'Chaufferie');
  await Promise.all([main().waitForNavigation({ waitUntil: 'load' }), main().click('[name="BP_12"]')]);
  await settle(page);
  await main().goto(main().url(), { waitUntil: 'load' });
  console.log(`LANGUAGE saved ${await language()}`);
  check((await main().inputValue('input[name=":System.Label"]')) === 'Chaufferie', 'the label is kept');
  await page.reload({ waitUntil: 'load' });
  await settle(page);
  console.log(`STEP menu ${await bodyText(frame('WTopMenu'))}`);
  await page.screenshot({ path: path.join(outDir, 'system_saved.png') });

  // A point added from the resources' menu panel: the main frame lists it, the panel's tree too.
  check(await openMenuEntry(page, 'Paramétrage', 'Ressources', '/orvo/RESS'), 'Ressources opens the list');
  await settle(page);
  await choice().getByText('Ajouter une ressource', { exact: true }).click();
  await choice().getByText('Variable analogique', { exact: true }).click();
  await choice().getByText('Ajouter', { exact: true }).click();
  await settle(page);
  console.log(`STEP added-list ${await once(main, (t) => t.includes('R00001'))}`);
  console.log(`STEP added-panel ${await once(choice, (t) => t.includes('R00001') && !t.includes('BP_13'))}`);
  await page.screenshot({ path: path.join(outDir, 'added.png') });

  // Deleted through its row's trash picture (confirmed): gone from the list and the panel's tree.
  const row = main().locator('tr', { hasText: 'R00001' }).last();
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    row.locator('img[title="Supprimer"]').click(),
  ]);
  await settle(page);
  console.log(`STEP deleted-list ${await once(main, (t) => !t.includes('R00001'))}`);
  console.log(`STEP deleted-panel ${await once(choice, (t) => !t.includes('R00001'))}`);
  await page.screenshot({ path: path.join(outDir, 'deleted.png') });
  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
