// Headless Chromium for the end-to-end scripts, driven by the web assets' playwright-core, and the frameset's
// menu walk that several of them share.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '../../assets/web/'))('playwright-core');

// The system's headless Chromium, without its sandbox (tests run as any user, in containers too): its headless
// shell, which renders pages as the browser does but runs no browser window around them (the browser in its
// headless mode makes a window for each context, with its address bar's pop-ups as pages of their own: about
// twice the CPU per page), or the browser when the shell is not installed.
const headlessShell = '/usr/bin/chromium-headless-shell';
export const browserType = chromium;
// Chromium makes a new renderer process for every document a page loads (its RenderDocument feature): about
// a tenth of a CPU-second per navigation, which was a third to a half of the browser's work in these tests.
// Without it a page keeps its renderer from one document of the site to the next, as browsers long did.
// The list repeats Playwright's own, so that it holds whether Chromium merges two --disable-features or
// takes the last one only.
const disabledFeatures = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'RenderDocument',
];
export const launchOptions = {
  executablePath: fs.existsSync(headlessShell) ? headlessShell : '/usr/bin/chromium',
  args: ['--no-sandbox', `--disable-features=${disabledFeatures.join(',')}`],
};
// The factor of every time bound of the scripts: ORVO_TEST_TIME_FACTOR (a positive decimal, 1 when unset), as
// the tests' own waits read it (testing/deadline.h), so that a loaded machine gets longer bounds. A wait
// still ends as soon as what it awaits is there; durations a script measures are not scaled.
export const timeFactor = (() => {
  const text = process.env.ORVO_TEST_TIME_FACTOR;
  if (text === undefined || text === '') return 1;
  const factor = Number(text);
  if (Number.isFinite(factor) && factor > 0) return factor;
  console.error(`ORVO_TEST_TIME_FACTOR=${text} is not a positive decimal: the bounds stay as they are`);
  return 1;
})();
// A bound of `seconds` for a wait, in milliseconds, scaled by the factor.
export function bound(seconds) {
  return Math.round(seconds * 1000 * timeFactor);
}

// The test run's one Chromium when there is one (browser_server.mjs, its address in ORVO_BROWSER_WS), else
// (or when it cannot be reached) a Chromium of this script's own. Closing what this answers closes the
// script's contexts and, for a browser of its own, the browser.
export async function launchChromium() {
  if (process.env.ORVO_BROWSER_WS) {
    try {
      return withGenerousWaits(await chromium.connect(process.env.ORVO_BROWSER_WS, { timeout: bound(60) }));
    } catch (e) {
      console.error(`the shared browser cannot be reached (${e.message.split('\n')[0]}): starting one`);
    }
  }
  return withGenerousWaits(await chromium.launch({ ...launchOptions, timeout: bound(60) }));
}

// Every context of the browser waits up to a minute (scaled) for an action, a selector or a navigation
// instead of Playwright's 30 s: on two cores shared with a build, a page behind a password check can take that long. A
// wait still ends as soon as what it awaits is there. (Browser.newPage opens its context through newContext.)
function withGenerousWaits(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(bound(60));
    return context;
  };
  return browser;
}

// The unanswered requests of each page watched (the pages opened here, and any page settle is asked about).
const pendingRequests = new WeakMap();
function watchRequests(page) {
  if (pendingRequests.has(page)) return;
  const pending = new Set();
  pendingRequests.set(page, pending);
  page.on('request', (r) => pending.add(r));
  page.on('requestfinished', (r) => pending.delete(r));
  page.on('requestfailed', (r) => pending.delete(r));
}

// The addresses reloadUntil has polled: while the program is still making the node an address names, its
// answer is "404 Not Found", which the browser reports as a console error; that is the wait, not a problem.
const polledAddresses = new Set();
function isPolledMiss(m) {
  return polledAddresses.has(m.location().url || '') && /status of 404/.test(m.text());
}

// A page of a new headless Chromium whose requests carry the user's Basic credentials; it prints a
// "FAIL console-error <text>" or "FAIL script-error <message>" line for each problem a person would see.
export async function openLoggedInPage(user, password, viewport) {
  const browser = await launchChromium();
  const context = await browser.newContext({
    viewport,
    extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
  });
  const page = await context.newPage();
  watchRequests(page);
  page.on('console', (m) => {
    if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '') && !isPolledMiss(m))
      console.log(`FAIL console-error ${m.text()}`);
  });
  page.on('pageerror', (e) => console.log(`FAIL script-error ${scriptErrorText(page, e)}`));
  return { browser, context, page };
}

// Whether a page or frame is gone for good (a closed page, a detached frame): nothing left to read.
const gone = (where) => (where.isClosed ? where.isClosed() : where.isDetached());

// The text a person reads in the page or frame, blanks collapsed into one; '' when it cannot be read. A frame
// set has no body: asking for the body's text would wait the whole timeout (30 s) for one.
//
// It asks the document itself, a call of the page's own script world, rather than through a selector:
// Playwright injects its selector engine (a script of some 340 kB) into each document where a selector is
// first used, which the browser then compiles and runs; a page read often costs that much less.
export async function bodyText(frame) {
  if (!frame) return '';
  for (const end = Date.now() + bound(60); ; ) {
    const text = await frame
      .evaluate(() =>
        document.body ? document.body.innerText : document.querySelector('frameset') ? '' : undefined,
      )
      .catch(() => (gone(frame) ? '' : undefined));
    if (text !== undefined) return text.replace(/\s+/g, ' ').trim();
    if (Date.now() > end) return '';
    await new Promise((done) => setTimeout(done, 20));
  }
}

// A script error as a line that says where it happened: its message, the script's places (URL, line and
// column) from its stack, and the address of every frame of the page then (an inline script's place names
// its document, which may be a frame still loading).
export function scriptErrorText(page, e) {
  const places = String(e.stack || '')
    .split('\n')
    .slice(1)
    .map((l) => l.trim())
    .filter((l) => l.startsWith('at '));
  const frames = page.frames().map((f) => `${f.name() || '(top)'}=${f.url()}`);
  return `${e.message} [${places.join(' ') || 'no stack'}] frames: ${frames.join(' ')}`;
}

// A thrown error as one line: its message's first line and the places of this folder's scripts it passed
// (a time-out names the step that waited).
export function failureText(e) {
  const places = String((e && e.stack) || '')
    .split('\n')
    .filter((l) => l.includes('/tests/'))
    .map((l) => l.trim().replace(/^at /, '').replace(/\S*\/tests\//, ''));
  return `${String(e).split('\n')[0]}${places.length ? ` (at ${places.join(', ')})` : ''}`;
}

// Loads url into the page until shows (given the page's bodyText; it may be async and look at the page too)
// answers true, for `seconds` at most (scaled; the program reaches a state in its own time: a resource started, a
// value computed, a row deleted); true when it did. A load cut short (the page before it navigating on its
// own) is tried again.
// Between two loads the program gets `pause` seconds at first (a tenth by default), then half as long again
// after each load, up to a second: the loads ask for what it shows, not for time; a state reached at once is
// seen at once, and a long wait costs the browser a few loads instead of one per tenth (each load lays the
// whole page out again).
export async function reloadUntil(page, url, shows, seconds = 30, pause = 0.1) {
  const longest = Math.max(pause, 1);
  polledAddresses.add(new URL(url).href);
  for (let wait = pause, end = Date.now() + bound(seconds); ; wait = Math.min(wait * 1.5, longest)) {
    await page.goto(url, { waitUntil: 'load' }).catch(() => {});
    if (await shows(await bodyText(page))) return true;
    if (Date.now() > end) return false;
    await new Promise((done) => setTimeout(done, wait * 1000));
  }
}

// Collects into problems what a person would see go wrong on the page: script errors (with their place),
// console errors, failed requests and error answers (the browser's own favicon request is answered 404: the
// site has none).
export function watchPageProblems(page, problems) {
  page.on('pageerror', (e) => problems.push(`script error: ${scriptErrorText(page, e)}`));
  page.on('console', (m) => {
    const where = m.location().url || '';
    if (m.type() === 'error' && !where.endsWith('/favicon.ico')) problems.push(`console: ${m.text()} ${where}`);
  });
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()} (${r.failure()?.errorText ?? 'no reason'})`));
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.status()}: ${r.url()}`);
  });
}

// Logs in through the site's login form at base and waits for the new session's frameset; the session's path
// prefix ("/WSID" and ten digits). The answer waits for the password check of the helper thread, which a
// loaded machine may hold up for seconds.
export async function logInThroughForm(page, base, user, password) {
  watchRequests(page);
  await page.goto(base + '/');
  await page.waitForSelector('input[name="C_00010001"]', { timeout: bound(60) });
  await page.fill('input[name="C_00010001"]', user);
  await page.fill('input[name="C_00010002"]', password);
  try {
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: bound(60) }), page.click('input[type="submit"]')]);
  } catch (e) {
    // The form's answer says why (refused, busy), when the page shows one.
    const shown = await bodyText(page).catch(() => '');
    throw new Error(`${user} was not logged in (${page.url()}): ${shown.trim().slice(0, 300)}\n${e.message}`);
  }
  await page.waitForLoadState('load');
  return new URL(page.url()).pathname.slice(0, 15);
}

// Waits (15 s at most, scaled) until the page and every frame of it show what they load: no request of theirs
// unanswered and each frame's document loaded, twice in a row (a loaded frame may load another). A click's
// navigation has started when click() returns, so its request is awaited; a page whose scripts keep polling
// settles between two polls.
//
// One call to the page asks whether its documents have loaded, each frame's as well (the site's frames are of
// its own origin; another origin's frame cannot be asked and counts as loaded), and waits for its next frame
// to be drawn: a wait for each frame's load, one call each, cost the test's and the browser's processes
// several times that on a frame set.
export async function settle(page) {
  watchRequests(page);
  const pending = pendingRequests.get(page);
  const end = Date.now() + bound(15);
  for (let quiet = 0; quiet < 2 && Date.now() < end; ) {
    const loaded =
      pending.size === 0 &&
      (await page
        .evaluate(() => {
          const loaded = (w) => {
            try {
              if (w.document.readyState !== 'complete') return false;
            } catch (e) {
              return true;
            }
            for (let i = 0; i < w.frames.length; ++i) if (!loaded(w.frames[i])) return false;
            return true;
          };
          return new Promise((done) => requestAnimationFrame(() => done(loaded(window))));
        })
        .catch(() => false));
    if (loaded) {
      ++quiet;
    } else {
      quiet = 0;
      await new Promise((done) => setTimeout(done, 20));
    }
  }
}

// Clicks the group tab, then the entry, in the top menu frame (settling after the tab), and waits up to 60 s
// (scaled) for the main frame to have loaded a page whose path holds urlPart; true when it did.
export async function openMenuEntry(page, group, entry, urlPart) {
  await page.frame({ name: 'WTopMenu' }).getByText(group, { exact: true }).click();
  await settle(page);
  await page.frame({ name: 'WTopMenu' }).getByText(entry, { exact: true }).click();
  try {
    await page.waitForFunction(
      (part) => {
        const m = window.frames['WMain'];
        return m && m.location.pathname.includes(part) && m.document.readyState === 'complete';
      },
      urlPart,
      { timeout: bound(60) },
    );
    return true;
  } catch (e) {
    return false;
  }
}
