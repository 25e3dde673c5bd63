// Logs in to a running web server in headless Chromium as a person would.
//
//   node login.mjs BASE_URL PASSWORD OUT_DIR
//
// Opens "/", expects the login form with no message (a page asked for without a session shows the form
// saying so), tries a wrong password (the form again, no session in the address),
// then Admin's password (the browser lands on "/WSID<10 digits>/" and shows the frameset's menu), and
// logs off (the form again; the old session address shows the form too). Screenshots of the login form
// and of the first page after login go to OUT_DIR. One line per fault: "FAIL <what>"; then "DONE".
import path from 'node:path';
import { bound, launchChromium } from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const identityField = 'input[name="C_00010001"]';
const passwordField = 'input[name="C_00010002"]';
const sessionPath = /^\/WSID\d{10}\//;

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  const scriptErrors = [];
  page.on('pageerror', (e) => scriptErrors.push(String(e)));

  // The form at "/": the refused root sends the window to the login form.
  await page.goto(base + '/');
  await page.waitForSelector(identityField, { timeout: bound(60) });
  check(await page.isVisible(passwordField), 'the password field is visible');
  check(await page.isVisible('input[type="submit"]'), 'the submit button is visible');
  // The form's own script gives the focus once the page has loaded: wait for it rather than read it at once.
  check(
    await page
      .waitForFunction(() => document.activeElement && document.activeElement.name === 'C_00010001', null, {
        timeout: bound(60),
      })
      .then(() => true, () => false),
    'the identity field has the focus',
  );
  // What a person must see on the form: the prompt, both labels and the button, inside the window.
  const inWindow = async (selector) => {
    const box = await page.locator(selector).first().boundingBox();
    return box !== null && box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 &&
      box.x + box.width <= 1024 && box.y + box.height <= 700;
  };
  for (const words of ["Composez votre code d'accès !", 'Identité', 'Mot de passe']) {
    check(await page.getByText(words, { exact: true }).isVisible(), `the form shows "${words}"`);
  }
  check((await page.inputValue('input[type="submit"]')) === 'Valider', 'the button reads "Valider"');
  for (const field of [identityField, passwordField, 'input[type="submit"]']) {
    check(await inWindow(field), `${field} lies inside the window`);
  }
  check((await page.getAttribute(passwordField, 'type')) === 'password', 'the password is typed unseen');
  // A first visit is no refusal: the form says nothing else.
  const message = async () =>
    (await page.$('#LoginMessage')) ? (await page.innerText('#LoginMessage')).replace(/\s+/g, ' ').trim() : '';
  check((await message()) === '', `the form at "/" shows no message: ${await message()}`);
  await page.screenshot({ path: path.join(outDir, 'login.png') });
  // A page asked for without a session: the form says that the page needs another access.
  await page.goto(base + '/System');
  await page.waitForSelector(identityField, { timeout: 60000 });
  check((await message()).startsWith('Cette page demande un autre accès'), `a refused page says so: ${await message()}`);

  const login = async (pw) => {
    await page.fill(identityField, 'Admin');
    await page.fill(passwordField, pw);
    // The answer's page, once loaded (the password check of a loaded machine may take seconds).
    await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: bound(60) }), page.click('input[type="submit"]')]);
  };

  // A wrong password: the form again, and no session in the address.
  await login('not-the-password');
  await page.waitForSelector(identityField, { timeout: bound(60) });
  check(!sessionPath.test(new URL(page.url()).pathname), `no session after a wrong password: ${page.url()}`);
  check(
    await page.getByText('Identité ou mot de passe incorrect.', { exact: true }).isVisible(),
    'a wrong password says that the identity or the password is wrong',
  );

  // The right one: the home page under the new session's prefix, the frameset with its top menu.
  await login(password);
  await page.waitForURL((u) => sessionPath.test(u.pathname), { timeout: bound(60) });
  await page.waitForLoadState('load');
  const home = page.url();
  check((await page.$(passwordField)) === null, 'no login form after the login');
  const menu = page.frame({ name: 'WTopMenu' });
  check(menu !== null, 'the frameset shows its top menu');
  if (menu !== null) {
    await menu.waitForLoadState('load');
    for (const group of ['Paramétrage', 'Configuration']) {
      const tab = menu.getByText(group, { exact: true });
      check(await tab.isVisible(), `the top menu shows "${group}"`);
      const box = await tab.boundingBox();
      check(box !== null && box.y >= 0 && box.y + box.height <= 700, `"${group}" lies inside the window`);
    }
    check(sessionPath.test(new URL(menu.url()).pathname), `the menu keeps the session: ${menu.url()}`);
  }
  // Every frame of the frameset loaded: the screenshot shows what a person sees.
  for (const f of page.frames()) await f.waitForLoadState('load');
  await page.screenshot({ path: path.join(outDir, 'home.png') });

  // Log-off: the session ends, the form shows; the old session address is anonymous now.
  await page.goto(home + '?DoLogOff');
  await page.waitForSelector(identityField, { timeout: bound(60) });
  await page.goto(home);
  await page.waitForSelector(identityField, { timeout: bound(60) });
  check(scriptErrors.length === 0, `no script error: ${scriptErrors.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${String(e).split('\n')[0]}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
