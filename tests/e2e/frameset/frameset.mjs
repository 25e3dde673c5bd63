// Walks the browser interface in headless Chromium as a person would.
//
//   node frameset.mjs BASE_URL PASSWORD OUT_DIR
//
// Logs in as Admin, expects the frameset with its five frames (no script error, no failed request), walks
// the top menu (groups, then entries) to the system, set, attribute and zone pages in the main frame, and
// switches the server presence check on to see the hidden keep-alive frame in the top menu, and moves the
// pointer over a group tab of a top menu cut short (parsed in part). Screenshots go to OUT_DIR. One line per
// fault: "FAIL <what>"; then "DONE".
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

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};
const frameNames = ['WTitle', 'WLogo', 'WTopMenu', 'WMain', 'WChoice'];

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  const problems = [];
  watchPageProblems(page, problems);

  await logInThroughForm(page, base, 'Admin', password);
  const frame = (name) => page.frame({ name });
  await settle(page);

  // The five frames, each loaded from the session's pages.
  const names = page.frames().map((f) => f.name()).filter((n) => n !== '');
  for (const n of frameNames) check(names.includes(n), `frame ${n} is there: ${names.join(',')}`);
  for (const n of frameNames) {
    const f = frame(n);
    check(f && /\/WSID\d{10}\//.test(f.url()), `frame ${n} keeps the session: ${f && f.url()}`);
  }
  // What a person sees: the group tabs in the top menu, the welcome picture in the main frame, the
  // version in the logo strip, the title picture.
  const menu = frame('WTopMenu');
  for (const group of ['Visualisation & Commande', 'Paramétrage', 'Configuration']) {
    check(await menu.getByText(group, { exact: true }).isVisible(), `the top menu shows "${group}"`);
  }
  check(
    await frame('WMain').evaluate(() => {
      const img = document.querySelector('img');
      return img !== null && img.complete && img.naturalWidth > 0;
    }),
    'the main frame shows the welcome picture',
  );
  check((await bodyText(frame('WLogo'))).includes('v9.8.1'), 'the logo strip shows the version');
  check(
    await frame('WTitle').evaluate(() => {
      const img = document.querySelector('img');
      return img !== null && img.complete && img.naturalWidth > 0;
    }),
    'the title strip shows its picture',
  );
  await page.screenshot({ path: path.join(outDir, 'frameset.png') });

  // The menus: a group tab, then an entry; the main frame shows the entry's page, the right-hand frame
  // the user and the log-off link.
  const walk = async (group, entry, urlPart, shot) => {
    if (!(await openMenuEntry(page, group, entry, urlPart))) {
      failures.push(`FAIL ${entry} opens ${urlPart} in the main frame: ${frame('WMain').url()}`);
      return;
    }
    await settle(page);
    const text = await bodyText(frame('WMain'));
    check(text.trim().length > 0, `the ${entry} page shows something`);
    check((await bodyText(frame('WChoice'))).includes('Admin'), `the choice frame names the user`);
    if (shot) await page.screenshot({ path: path.join(outDir, shot) });
  };
  await walk('Configuration', 'Système', '/System', 'system.png');
  await walk('Paramétrage', 'Ensembles', '/orvo/Set', '');
  await walk('Paramétrage', 'Attributs', '/System/Attribute', 'attributes.png');
  // The attributes' panel in the right-hand frame: the group and class branches and the zones.
  const panel = await bodyText(frame('WChoice'));
  for (const branch of ['Groupes', 'Classes', 'Zones']) {
    check(panel.includes(branch), `the attributes panel shows "${branch}": ${panel.slice(0, 200)}`);
  }
  await walk('Visualisation & Commande', 'Zones', '/Zone', 'zones.png');

  // The presence check: off by default, then switched on in the preferences.
  check((await frame('WTopMenu').$('#EdPingServ')) === null, 'no keep-alive frame by default');
  const session = new URL(page.url()).pathname.slice(0, 15);
  const on = await page.evaluate(async (url) => (await fetch(url)).status, `${session}/System/Pref?Ping=1`);
  check(on === 200, `the preference is switched on: ${on}`);
  // The reload is awaited as a navigation: on a loaded machine the old document may still answer after a pause.
  const top = frame('WTopMenu');
  await Promise.all([top.waitForNavigation({ waitUntil: 'load', timeout: bound(60) }), top.evaluate(() => location.reload())]);
  await settle(page);
  const ping = await frame('WTopMenu').$('#EdPingServ');
  check(ping !== null, 'the keep-alive frame is there with the preference on');
  if (ping !== null) {
    const inner = await ping.contentFrame();
    await inner.waitForLoadState('load');
    const refresh = await inner.evaluate(() => {
      const m = document.querySelector('meta[http-equiv="Refresh" i]');
      return m ? m.getAttribute('content') : '';
    });
    check(/^50; URL=\/WSID\d{10}\//.test(refresh), `the keep-alive frame reloads every 50 s: ${refresh}`);
  }

  // A busy machine parses a reloading top menu in pieces while the pointer rests where the last tab was
  // clicked: the menu served cut after a group tab's start tag, the pointer moved onto that tab and off it,
  // raises no script error (the tab has no caption yet to colour).
  const menuUrl = frame('WTopMenu').url();
  const whole = await frame('WTopMenu').evaluate(async (url) => (await fetch(url)).text(), menuUrl);
  const handler = whole.indexOf('onmouseover=');
  check(handler > 0, 'the top menu has a group tab that colours its caption under the pointer');
  if (handler > 0) {
    const cut = whole.slice(0, whole.indexOf('>', handler) + 1);
    await page.route(menuUrl, (r) => r.fulfill({ status: 200, contentType: 'text/html', body: cut }));
    await Promise.all([
      frame('WTopMenu').waitForNavigation({ waitUntil: 'load', timeout: bound(60) }),
      frame('WTopMenu').evaluate(() => location.reload()),
    ]);
    const tab = await frame('WTopMenu').evaluate(() => {
      const td = document.querySelector('td[onmouseover]');
      const r = td ? td.getBoundingClientRect() : null;
      return r && { x: r.x + r.width / 2, y: r.y + r.height / 2, captions: td.childNodes.length };
    });
    check(tab !== null && tab.captions === 0, `the cut menu ends in a tab without its caption: ${JSON.stringify(tab)}`);
    if (tab !== null) {
      const at = await (await frame('WTopMenu').frameElement()).boundingBox();
      await page.mouse.move(at.x + tab.x, at.y + tab.y);
      await page.mouse.move(at.x + tab.x, at.y + at.height + 100);
      // The handlers have run once the page has drawn a frame after the moves.
      await frame('WTopMenu').evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    }
    await page.unroute(menuUrl);
  }
  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
