// An installer's first alarm by e-mail, in headless Chromium, as the README's first steps tell it, from a new
// data folder: the site's identity and sender on the System page, the LAN's SMTP connection to the mail
// server, an e-mail agent dragged onto the agents' list and tied to that connection, Admin's address and
// diffusion through the agent, and an analog point whose threshold witness acts on the alarm and whose
// appearances go to the journal with diffusion.
// The value is then typed above the threshold: the alarm, and its mail. Then the System page's sender is
// emptied: the next alarm's sending fails and Admin is held; with the sender fixed, a third alarm.
//
//   node first_alarm_mail.mjs BASE_URL PASSWORD SMTP_PORT OUT_DIR
//
// Prints "STEP <name> <what a person reads>", one "FAIL <what>" per fault, then "DONE". Screenshots go to
// OUT_DIR; "OUT_DIR/alarm-<n>" is written when the n-th alarm is raised, and after the first the script
// waits for "OUT_DIR/go-1", which the test writes once the first mail arrived.
import fs from 'node:fs';
import path from 'node:path';
import {
  bodyText,
  bound,
  failureText,
  launchChromium,
  logInThroughForm,
  openMenuEntry,
  settle,
  watchPageProblems,
} from '../browser.mjs';

const [base, password, smtpPort, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const problems = [];

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  page.on('dialog', async (d) => {
    console.log(`DIALOG ${d.message()}`);
    await d.accept();
  });
  await logInThroughForm(page, base, 'Admin', password);
  await settle(page);
  const main = () => page.frame({ name: 'WMain' });
  const choice = () => page.frame({ name: 'WChoice' });
  const step = async (name) => {
    await settle(page);
    console.log(`STEP ${name} ${(await bodyText(main())).replace(/\s+/g, ' ').slice(0, 3000)}`);
    await page.screenshot({ path: path.join(outDir, `${name}.png`) });
  };
  // Fields filled as a person types them, then the page's "Valider" button.
  const fillAndValidate = async (fields) => {
    for (const [name, value] of Object.entries(fields)) {
      const field = main().locator(`[name="${name}"]`).first();
      const tag = await field.evaluate((e) => `${e.tagName}:${e.type}`);
      if (tag.startsWith('SELECT')) await field.selectOption({ label: value });
      else if (tag === 'INPUT:checkbox') await field.setChecked(value === true);
      else await field.fill(value);
    }
    await Promise.all([main().waitForNavigation({ waitUntil: 'load' }), main().click('[name="BP_12"]')]);
    await settle(page);
  };
  const tab = async (caption) => {
    await Promise.all([
      main().waitForNavigation({ waitUntil: 'load' }),
      main().getByText(caption, { exact: true }).first().click(),
    ]);
    await settle(page);
  };

  // The site: its identity and the sender of its mails.
  check(await openMenuEntry(page, 'Configuration', 'Système', '/System'), 'Système opens the System page');
  await settle(page);
  await fillAndValidate({ ':System.Identity': 'Usine-Nord', ':System.Mail': 'alarm@plant.test' });
  await step('system');

  // The mail server: the LAN's SMTP connection, switched on.
  check(await openMenuEntry(page, 'Configuration', 'Réseau', '/Net'), 'Réseau opens the networks');
  await settle(page);
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href*="/Net/LAN?"]').click(),
  ]);
  await settle(page);
  await tab('SMTP');
  await fillAndValidate({
    ':Net.LAN.SMTP': true,
    ':Net.LAN.SMTP.DestPort': smtpPort,
    ':Net.LAN.SMTP.DestIP': '127.0.0.1',
  });
  await step('smtp');

  // The e-mail agent: its caption dragged from the right-hand panel onto the drop zone of the agents' list.
  check(await openMenuEntry(page, 'Paramétrage', 'Télégestion', '/orvo/Telegestion'), 'Télégestion opens');
  await settle(page);
  const from = await choice().getByText('Notification par e-mail', { exact: true }).boundingBox();
  const to = await main().locator('.WDDDropSubmit').boundingBox();
  check(from && to, 'the agent caption and the drop zone are shown');
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 20, from.y + from.height / 2 + 5, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
  await page.mouse.up();
  for (const end = Date.now() + bound(20); !(await bodyText(main())).includes('T001') && Date.now() < end; )
    await page.waitForTimeout(200);
  await step('agents');
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href$="/orvo/Telegestion/T001"]').first().click(),
  ]);
  await settle(page);
  await fillAndValidate({
    ':orvo.Telegestion.T001': true,
    ':orvo.Telegestion.T001.DelayTenta': '10',
    ':orvo.Telegestion.T001.MaxTenta': '1',
    ':orvo.Telegestion.T001.DelayDisabled': '15',
    ':orvo.Telegestion.T001.Cnx': 'LAN.SMTP',
  });
  await step('agent');

  // Admin's address and diffusion: the e-mail agent, all journal groups.
  check(await openMenuEntry(page, 'Configuration', 'Utilisateur', '/System/User'), 'Utilisateur opens');
  await settle(page);
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href*="/System/User/Admin"]').first().click(),
  ]);
  await settle(page);
  // Sent at any hour ("Par priorité"; the weekly planning sends only in the hours painted on its tab).
  await tab('Préférences');
  await fillAndValidate({ ':System.User.Admin.DiffType': 'Par priorité' });
  await tab('Diffusion');
  await fillAndValidate({ C_00010003: 'admin@site.test', ':System.User.Admin.DIFF01.Agent': 'T001' });
  await step('diffusion');
  await tab('Groupes Journal');
  // "Tout sélectionner" is a submit button: its page comes back before the form is validated.
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().getByText('Tout sélectionner', { exact: true }).nth(1).click(),
  ]);
  await settle(page);
  await fillAndValidate({});
  await step('journal_groups');

  // The point: an analog variable whose witness acts on the alarm above 70, its appearances journaled with
  // diffusion, in group 0.
  check(await openMenuEntry(page, 'Paramétrage', 'Ressources', '/orvo/RESS'), 'Ressources opens the list');
  await settle(page);
  await choice().getByText('Ajouter une ressource', { exact: true }).click();
  await choice().getByText('Variable analogique', { exact: true }).click();
  await choice().getByText('Ajouter', { exact: true }).click();
  await settle(page);
  for (const end = Date.now() + bound(20); !(await bodyText(main())).includes('R00001') && Date.now() < end; )
    await page.waitForTimeout(200);
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href$="/orvo/RESS/R00001"]').first().click(),
  ]);
  await settle(page);
  await step('point');
  await tab('Groupe');
  await fillAndValidate({ C_00000000: true });
  await tab('Témoin');
  await fillAndValidate({
    ':orvo.RESS.R00001.WMax': '70',
    ':orvo.RESS.R00001.WAlarm': true,
    ':orvo.RESS.R00001.Jrnl': 'Apparition avec diffusion',
  });
  await step('witness');

  // The value typed above the threshold, then back below it: an alarm each time it goes above.
  await tab("Traitement d'entrée");
  const raise = async (n) => {
    await fillAndValidate({ ':orvo.RESS.R00001.InLink': '80' });
    await step(`raised-${n}`);
    fs.writeFileSync(path.join(outDir, `alarm-${n}`), '');
    await fillAndValidate({ ':orvo.RESS.R00001.InLink': '20' });
  };
  const waitFor = async (name) => {
    const file = path.join(outDir, name);
    for (const end = Date.now() + bound(180); !fs.existsSync(file) && Date.now() < end; )
      await new Promise((done) => setTimeout(done, 100));
    check(fs.existsSync(file), `the test wrote ${name}`);
  };
  const sender = async (address) => {
    check(await openMenuEntry(page, 'Configuration', 'Système', '/System'), 'Système opens the System page');
    await settle(page);
    await fillAndValidate({ ':System.Mail': address });
  };
  const toPoint = async () => {
    check(await openMenuEntry(page, 'Paramétrage', 'Ressources', '/orvo/RESS'), 'Ressources opens the list');
    await settle(page);
    await Promise.all([
      main().waitForNavigation({ waitUntil: 'load' }),
      main().locator('a[href$="/orvo/RESS/R00001"]').first().click(),
    ]);
    await settle(page);
    await tab("Traitement d'entrée");
  };
  await raise(1);
  await waitFor('go-1');

  // The sender emptied: the e-mail agent's page warns, the next alarm's sending fails and Admin is held.
  await sender('');
  check(await openMenuEntry(page, 'Paramétrage', 'Télégestion', '/orvo/Telegestion'), 'Télégestion opens');
  await settle(page);
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href$="/orvo/Telegestion/T001"]').first().click(),
  ]);
  await step('agent-no-sender');
  await toPoint();
  await raise(2);
  // Admin's diffusion tab, read again until it says that Admin is held.
  check(await openMenuEntry(page, 'Configuration', 'Utilisateur', '/System/User'), 'Utilisateur opens');
  await settle(page);
  await Promise.all([
    main().waitForNavigation({ waitUntil: 'load' }),
    main().locator('a[href*="/System/User/Admin"]').first().click(),
  ]);
  await settle(page);
  for (const end = Date.now() + bound(60); Date.now() < end; ) {
    await tab('Diffusion');
    if ((await bodyText(main())).includes('Retenu jusqu')) break;
    await page.waitForTimeout(500);
  }
  await step('held');

  // The sender fixed: the next alarm's mail goes once the hold is over.
  await sender('alarm@plant.test');
  await toPoint();
  await raise(3);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
