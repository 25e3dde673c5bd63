// What a new user does first, in headless Chromium through the login form: a wrong password (the form says
// so), the right one, a data point added from the registry's menu, its title and a processing field changed
// and kept with Enter in the field (reloaded, both still there), then the point deleted through the
// confirmation of the registry's trash picture.
//
//   node new_user.mjs BASE_URL PASSWORD OUT_DIR
//
// Prints "STEP <name> <what a person reads>" per step, "DIALOG <question>" per confirmation, one
// "FAIL <what>" per fault, then "DONE". Screenshots go to OUT_DIR.
import path from 'node:path';
import { bodyText, bound, launchChromium, reloadUntil, watchPageProblems } from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const problems = [];
const text = (page) => bodyText(page);
const identityField = 'input[name="C_00010001"]';
const passwordField = 'input[name="C_00010002"]';

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  watchPageProblems(page, problems);
  page.on('dialog', async (d) => {
    console.log(`DIALOG ${d.message()}`);
    await d.accept();
  });

  // A wrong password: the form again, saying that the identity or the password is wrong.
  await page.goto(base + '/');
  await page.waitForSelector(identityField, { timeout: bound(60) });
  await page.fill(identityField, 'Admin');
  await page.fill(passwordField, 'not-the-password');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press(passwordField, 'Enter')]);
  await page.waitForSelector(identityField, { timeout: bound(60) });
  check(
    await page.getByText('Identité ou mot de passe incorrect.', { exact: true }).isVisible(),
    'a wrong password says so',
  );
  await page.screenshot({ path: path.join(outDir, 'wrong_password.png') });
  console.log(`STEP wrong-password ${await text(page)}`);

  // The right one: the session's pages.
  await page.fill(identityField, 'Admin');
  await page.fill(passwordField, password);
  await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: bound(60) }), page.press(passwordField, 'Enter')]);
  await page.waitForLoadState('load');
  const session = base + new URL(page.url()).pathname.slice(0, 15);
  const reg = `${session}/orvo/RESS`;

  // A data point from the registry's menu.
  await page.goto(`${session}/orvo/GUI/Menu/MM2/MS3`, { waitUntil: 'load' });
  await page.getByText('Ajouter une ressource', { exact: true }).click();
  await page.getByText('Variable analogique', { exact: true }).click();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.getByText('Ajouter', { exact: true }).click()]);
  await page.goto(reg, { waitUntil: 'load' });
  check((await text(page)).includes('R00001'), 'the new point is listed');

  // Its title on the identity tab, kept with Enter in the field; the validate button is there.
  const title = 'input[name=":orvo.RESS.R00001.Title"]';
  await page.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
  check((await page.$('[name="BP_12"]')) !== null, 'the identity tab has its validate button');
  await page.fill(title, 'Chaudière départ');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press(title, 'Enter')]);
  // A processing field on the input processing tab (the number of decimals), kept the same way.
  await page.goto(`${reg}/R00001-38`, { waitUntil: 'load' });
  const decimals = 'input[name=":orvo.RESS.R00001.Decimal"]';
  check(await page.isVisible(decimals), 'the input processing tab shows the number of decimals');
  await page.fill(decimals, '3');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press(decimals, 'Enter')]);
  await page.reload({ waitUntil: 'load' });
  check((await page.inputValue(decimals)) === '3', `the number of decimals is kept: ${await page.inputValue(decimals)}`);
  await page.goto(`${reg}/R00001-1`, { waitUntil: 'load' });
  await page.reload({ waitUntil: 'load' });
  // (The page writes the blanks of a value as non-breaking spaces; the server reads them back as blanks.)
  const kept = (await page.inputValue(title)).replace(/\u00a0/g, ' ');
  check(kept === 'Chaudière départ', `the title is kept: ${kept}`);
  await page.screenshot({ path: path.join(outDir, 'kept.png') });
  console.log(`STEP kept ${await text(page)}`);

  // Deleted from the registry's list through its confirmation.
  await page.goto(reg, { waitUntil: 'load' });
  const row = page.locator('tr', { hasText: 'Chaudière départ' }).last();
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: bound(60) }),
    row.locator('img[title="Supprimer"]').click(),
  ]);
  await reloadUntil(page, reg, (t) => !t.includes('Chaudière départ'), 10);
  check(!(await text(page)).includes('Chaudière départ'), 'the deleted point is gone');
  await page.screenshot({ path: path.join(outDir, 'deleted.png') });
  console.log(`STEP deleted ${await text(page)}`);
  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${String(e).split('\n')[0]}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
