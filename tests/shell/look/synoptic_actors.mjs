// The actors of a synoptic page used in headless Chromium: the lamp clicked, the zone link's colour
// watched, the buttons pushed, the drop-down and the site list chosen (a second session keeps its own
// site), a Boolean switched from the menu and a menu link followed.
//
//   node synoptic_actors.mjs BASE_URL PAGE_PATH SITE_SERIAL OUT_DIR
//
// Writes OUT_DIR/ready once the zone link shows its first colour (the test then sets its ColorCmd variable).
// Prints "STEP <name> <what a person reads>", "LAMP <src>", "ZONE <before> <after>", "BUTTON <url>",
// "AGENDA <url>", "DROP <caption>", "SITES <this session's> <another session's>", "MENULINK <url>",
// "BAD <elements made of stored texts>", one "FAIL <what>" line per fault, then "DONE".
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, bound, launchChromium, scriptErrorText } from '../../e2e/browser.mjs';

const [base, pagePath, siteSerial, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];

// Script errors and console errors; the pages the actors name on purpose do not exist (404s are theirs).
function watch(page) {
  page.on('pageerror', (e) => problems.push(`script error: ${scriptErrorText(page, e)}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(`console: ${m.text()}`);
  });
}

// The view in a session of its own (the address's session prefix).
async function openView(context, session) {
  const page = await context.newPage();
  watch(page);
  await page.goto(`${base}/WSID${String(session).padStart(10, '0')}${pagePath}-0`, { waitUntil: 'load' });
  const live = page.frames().find((f) => f.url().includes('-5'));
  await live.waitForSelector('#C_00030001', { timeout: bound(10) });
  return { page, live };
}

// Does the action and waits until the live frame holds a new document, loaded, whose address passes the
// test. The document before the action is marked: an address that already passes the test (the answer of a
// post comes back to the same address) proves nothing, and the old document's elements would be read while
// the new one replaces it.
async function navigates(live, action, test = () => true) {
  await live.evaluate(() => {
    window.orvoBeforeAction = true;
  });
  const end = Date.now() + bound(10);
  const remaining = () => Math.max(1, end - Date.now());
  const committed = live.page().waitForEvent('framenavigated', { predicate: (f) => f === live, timeout: bound(10) });
  await action();
  await committed.catch(() => {});
  for (;;) {
    let state = 'gone';
    try {
      state = await live.evaluate(() =>
        window.orvoBeforeAction
          ? 'old'
          : document.readyState === 'complete' && document.querySelector('#C_00030001')
            ? 'fresh'
            : 'loading',
      );
    } catch (e) {
      // The document went away while it was read: the next one is being loaded.
      if (!/Execution context was destroyed|navigat/i.test(e.message)) throw e;
    }
    if (state === 'fresh' && test(new URL(live.url()))) return;
    if (Date.now() > end) throw new Error(`no new document at ${live.url()} (${state})`);
    if (state === 'fresh') {
      // A document on the way (the answer that opens the address): the next one is waited for.
      // The mark goes on the document the frame holds now, which may already be the one waited for.
      const marked = await live
        .evaluate(() => {
          window.orvoBeforeAction = true;
          return location.href;
        })
        .catch(() => '');
      if (marked && test(new URL(marked))) {
        await live.waitForLoadState('load', { timeout: remaining() }).catch(() => {});
        await live.waitForSelector('#C_00030001', { timeout: remaining() });
        return;
      }
      state = 'old';
    }
    if (state === 'old') {
      await live.page().waitForEvent('framenavigated', { predicate: (f) => f === live, timeout: remaining() }).catch(() => {});
    } else {
      await live.waitForLoadState('load', { timeout: remaining() }).catch(() => {});
      if (state !== 'gone') await live.waitForSelector('#C_00030001', { timeout: remaining() }).catch(() => {});
    }
  }
}

try {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const { page, live } = await openView(context, 11);
  const shot = async (name) => {
    await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
    console.log(`STEP ${name} ${(await bodyText(live)).slice(0, 2000)}`);
  };
  const zoneColour = () => live.$eval('#C_00030002', (e) => getComputedStyle(e).backgroundColor);
  await live.waitForFunction(() => typeof window.apy_init === 'function' && document.querySelector('.apyMenu'), null, {
    timeout: bound(10),
  });
  await shot('actors_view');
  // Stored texts never became elements.
  const bad = await live.evaluate(() => ['bad', 'bad2'].filter((id) => document.getElementById(id)).join(' ') || 'none');
  console.log(`BAD ${bad}`);

  // The zone link: green, then red once its variable is set (the next refresh).
  const before = await zoneColour();
  fs.writeFileSync(path.join(out, 'ready'), '');
  await live.waitForFunction(
    () => getComputedStyle(document.getElementById('C_00030002')).backgroundColor === 'rgb(255, 0, 0)',
    null,
    { timeout: bound(8), polling: 100 },
  );
  console.log(`ZONE ${before} ${await zoneColour()}`);

  // The lamp: a click toggles its Value; the page answering the click shows the true picture.
  await navigates(live, () => live.click('#C_00030001'));
  await live.waitForFunction(() => document.getElementById('C_00030001').src.includes('ZIL0307'), null, { timeout: bound(6) });
  console.log(`LAMP ${await live.$eval('#C_00030001', (e) => e.getAttribute('src'))}`);
  await shot('actors_clicked');

  // The drop-down submits the page on change; the answer shows the choice.
  await navigates(live, () => live.selectOption('#C_00030005', '2'));
  console.log(`DROP ${await live.$eval('#C_00030005', (e) => e.options[e.selectedIndex].text)}`);

  // The site list keeps this session's choice; another session still sees "All".
  await navigates(live, () => live.selectOption('#C_00030007', siteSerial));
  const mine = await live.$eval('#C_00030007', (e) => e.value);
  const other = await browser.newContext();
  const second = await openView(other, 12);
  const theirs = await second.live.$eval('#C_00030007', (e) => e.value);
  await other.close();
  console.log(`SITES ${mine} ${theirs}`);

  // The menu's variable item posts the Boolean's negation.
  const item = (text) => live.locator('.apyMenu a', { hasText: text }).first();
  await navigates(live, () => item('Lamp "on"').click());

  // The button opens its page in two steps: the click asks the page, the answer opens the address.
  await navigates(live, () => live.click('#C_00030003'), (u) => u.href.includes('opened=1'));
  console.log(`BUTTON ${live.url()}`);

  // The agenda button's answer opens the agenda in a new window.
  const [popup] = await Promise.all([context.waitForEvent('page', { timeout: bound(10) }), live.click('#C_00030004')]);
  console.log(`AGENDA ${popup.url()}`);
  await popup.close();

  // A menu link: the page's answer navigates to the item's link.
  await live.waitForSelector('.apyMenu', { timeout: bound(10) });
  await navigates(live, () => item("Go 'there'").click(), (u) => u.href.includes('menu=1'));
  console.log(`MENULINK ${live.url()}`);
  await shot('actors_after');
} catch (e) {
  problems.push(`script: ${String(e).split('\n')[0]}`);
} finally {
  for (const p of problems) console.log(`FAIL ${p}`);
  console.log('DONE');
  await browser.close();
}
