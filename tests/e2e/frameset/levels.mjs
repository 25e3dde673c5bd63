// An administrator creates a guest user in the browser; the guest then sees only what its level allows.
//
//   node levels.mjs BASE_URL PASSWORD OUT_DIR
//
// Admin logs in, opens the users from the top menu (the right-hand frame shows the users' panel), creates a
// user with the list's header button and gives it an identity and a password with the header's "Valider" (it is a guest, kind 1). The
// guest then logs in: its top menu offers only the "View & Control" group, its entries open their pages,
// and the users list stays closed to it (opened in the window, the login form says why). Screenshots go to OUT_DIR. One line per fault: "FAIL <what>";
// then "DONE".
import path from 'node:path';
import { bodyText, bound, failureText, launchChromium, logInThroughForm, openMenuEntry, scriptErrorText, settle } from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const step = (what) => process.env.DEBUG && console.log('step', what);
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const guest = { identity: 'Lecteur', password: 'Lect-pass-42' };
const groups = ['Visualisation & Commande', 'Paramétrage', 'Configuration'];

const browser = await launchChromium();
const problems = [];
const watch = (page) => {
  page.on('pageerror', (e) => problems.push(`script error: ${scriptErrorText(page, e)}`));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.status()}: ${r.url()}`);
  });
};
const logIn = async (page, identity, secret) => {
  await logInThroughForm(page, base, identity, secret);
  await settle(page);
};
// Opens a menu entry; true when the main frame reached the page.
const openEntry = async (page, group, entry, urlPart) => {
  if (!(await openMenuEntry(page, group, entry, urlPart))) {
    failures.push(`FAIL ${entry} opens ${urlPart}: ${page.frame({ name: 'WMain' }).url()}`);
    return false;
  }
  await settle(page);
  return true;
};
const visibleTexts = async (frame, texts) => {
  const seen = [];
  for (const t of texts) if (await frame.getByText(t, { exact: true }).isVisible().catch(() => false)) seen.push(t);
  return seen;
};

try {
  // The administrator: every group, the users list and its panel, then a new user.
  const admin = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  watch(admin);
  await logIn(admin, 'Admin', password);
  step('admin in');
  const adminGroups = await visibleTexts(admin.frame({ name: 'WTopMenu' }), groups);
  check(adminGroups.length === 3, `the administrator sees the three groups: ${adminGroups.join(', ')}`);
  if (await openEntry(admin, 'Configuration', 'Utilisateur', '/System/User')) {
    const panel = admin.frame({ name: 'WChoice' });
    check(
      await panel.getByText('Admin', { exact: true }).first().isVisible(),
      'the users panel in the right-hand frame lists Admin',
    );
    step('users open');
    const main = admin.frame({ name: 'WMain' });
    await Promise.all([
      main.waitForURL(/\/System\/User\/U\d{5}/, { timeout: bound(60) }),
      main.click('img[title="Utilisateur"]'),
    ]);
    step('new user');
    await main.waitForSelector('input[name="C_00010001"]', { timeout: bound(60) });
    await main.fill('input[name="C_00010001"]', guest.identity);
    await main.fill('input[name="C_00010002"]', guest.password);
    await Promise.all([main.waitForNavigation({ timeout: bound(60) }), main.click('[name="BP_12"]')]);
    await settle(admin);
    const after = admin.frame({ name: 'WMain' });
    check(
      (await after.inputValue('input[name="C_00010001"]')) === guest.identity,
      'the new user carries its identity',
    );
    check((await bodyText(after)).includes('Invité'), 'the new user is a guest');
    await admin.screenshot({ path: path.join(outDir, 'new-user.png') });
  }

  // The guest: one group, its entries work, the users list is refused.
  const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  watch(page);
  await logIn(page, guest.identity, guest.password);
  const menu = page.frame({ name: 'WTopMenu' });
  const guestGroups = await visibleTexts(menu, groups);
  check(
    guestGroups.length === 1 && guestGroups[0] === groups[0],
    `the guest sees only "${groups[0]}": ${guestGroups.join(', ')}`,
  );
  const hidden = await visibleTexts(menu, ['Système', 'Utilisateur', 'Préférences', 'Ensembles', 'Attributs']);
  check(hidden.length === 0, `no entry above the guest's level: ${hidden.join(', ')}`);
  if (await openEntry(page, groups[0], 'Zones', '/Zone')) {
    check(
      (await bodyText(page.frame({ name: 'WChoice' }))).includes(guest.identity),
      'the right-hand frame names the guest',
    );
    check((await bodyText(page.frame({ name: 'WMain' }))).length > 0, 'the zones page shows');
  }
  await page.screenshot({ path: path.join(outDir, 'guest.png') });
  const session = new URL(page.url()).pathname.slice(0, 15);
  const users = await page.evaluate(async (url) => (await fetch(url)).text(), `${session}/System/User`);
  check(!users.includes('Administrateur'), 'the users list is refused to the guest');
  // Opened in the window, the administrator's page answers the login form saying why.
  await page.goto(`${base}${session}/System/User`);
  await page.waitForSelector('input[name="C_00010001"]', { timeout: bound(60) });
  await settle(page);
  check(
    await page.getByText("Cette page demande un autre accès : identifiez-vous avec un utilisateur autorisé à l'ouvrir.", { exact: true }).isVisible(),
    'a page above the guest\'s level says why it is refused',
  );
  await page.screenshot({ path: path.join(outDir, 'refused.png') });
  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
