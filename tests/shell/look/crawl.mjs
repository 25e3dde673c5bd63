// Crawls the pages of a running web server in headless Chromium and checks what a person would see.
//
//   node crawl.mjs BASE_URL OUT_DIR [PART PARTS]
//
// From "/" and the seeds (OUT_DIR/seeds.txt) it follows every same-server link, frame and sub-window address
// that carries no query (a query may change the tree) and no delete page code, to every page they reach. The
// crawl may be split into PARTS parts run as tests of their own, which together read each page once or
// nearly: part PART (from 0) reads the seeds whose first line is its share (every PARTS-th line; part 0 reads
// "/" too) and the other page codes of their nodes ("<seed>-<code>"); a page of any other node it meets is
// read by every part that meets it. On every page: no console error, no script error, no failed request,
// every picture decoded (naturalWidth > 0, background pictures too). What a person reads on every document
// of the page (text, choices, captions, hints) is in one language, French, the one chosen: no English text
// of the text store (reading.mjs), no internal class name, no placeholder and no escaped mark-up; and a
// form the person may edit posts its edits with the header's validate button, which is its default button
// (Enter in a field presses it). Every library file a page references ("/WEB/LIB.", "/ZIL") is then
// fetched once: 200, not empty, and of its kind (a GIF starts with "GIF8", a script passes the browser's
// parser, a style sheet is text/css). Named pages are kept as screenshots in OUT_DIR. One line per fault:
// "FAIL <what> <where>"; then "READ <path>" for each page read, "PAGES n" and "FILES n".
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, bound, launchChromium } from '../../e2e/browser.mjs';
import { readingFaults, readDocument } from './reading.mjs';

const [base, outDir, partText = '0', partsText = '1'] = process.argv.slice(2);
const part = Number(partText);
const parts = Math.max(1, Number(partsText));
// The crawl reads every page it reaches; the bound only ends a crawl that the tree's growth has made too long
// for one part (a fault: more parts are needed).
const kMaxPages = 150;
const failures = [];
const fail = (what, where) => failures.push(`FAIL ${what} ${where}`);

// The pages to start from (OUT_DIR/seeds.txt, "name TAB path", name "-" for no screenshot) and the named
// pages kept as screenshots.
const allSeeds = fs
  .readFileSync(path.join(outDir, 'seeds.txt'), 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((l) => l.split('\t'));
// Pages named "data" are read as data wherever the crawl meets them (not checked as pages a person reads).
const dataPages = new Set(allSeeds.filter(([name]) => name === 'data').map(([, p]) => base + p));
// The part that reads each seed: the part of its first line ("/" is part 0's).
const seedPart = new Map([['/', 0]]);
allSeeds.forEach(([name, p], i) => {
  if (name !== 'data' && !seedPart.has(p)) seedPart.set(p, i % parts);
});
// The web applications' JSON commands (below a service of RIA) answer their applications, not a person.
const appCommand = (p) => /\/RIA\/[^/]+\/./i.test(p);
const seeds = [...seedPart].filter(([p, k]) => k === part && !appCommand(p)).map(([p]) => p);
const shotOf = new Map(
  allSeeds
    .filter(([name, p], i) => name !== '-' && name !== 'data' && i % parts === part && seedPart.get(p) === part)
    .map(([name, p]) => [base + p, name]),
);
// Whether this part reads the page it met: a seed and another page code of a seed's node only in the seed's
// part, any other page here.
function readHere(url) {
  const p = new URL(url).pathname;
  const owner = seedPart.get(p) ?? seedPart.get(p.replace(/-\d+$/, ''));
  return owner === undefined || owner === part;
}

// A screenshot waits for the page to paint a frame; with several crawl parts sharing the one browser under
// load, the first wait can pass while another part's tab is in front: the page is brought forward again and
// the shot taken once more before it counts as a fault.
async function shoot(page, options) {
  try {
    await page.screenshot(options);
  } catch (e) {
    console.log(`RETRY screenshot ${options.path} after ${String(e).split('\n')[0]}`);
    await page.bringToFront();
    await page.screenshot({ ...options, timeout: bound(60) });
  }
}

function followable(url) {
  if (!url.startsWith(base)) return false;
  const u = new URL(url);
  if (u.search !== '' && u.search !== '?') return false;
  if (/-32767$/.test(u.pathname)) return false;
  if (appCommand(u.pathname)) return false;
  if (/\/WEB\/LIB\.|\/ZIL\d{4}$/.test(u.pathname)) return false;
  return true;
}
function isLibrary(url) {
  return url.startsWith(base) && /\/WEB\/LIB\.|\/ZIL\d{4}$/.test(new URL(url).pathname);
}

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const queue = seeds.map((p) => base + p);
const seen = new Set(queue);
const libraries = new Map();  // url -> first page naming it
const checkedBackgrounds = new Set();
let pages = 0;

// One browser page reads the addresses in turn: a fresh page for each address costs the browser several
// times the load itself (a tab and a renderer process each). Faults are charged to the address being read.
let current = '';
async function openPage() {
  const made = await context.newPage();
  made.on('console', (m) => {
    // The browser's own favicon request is no page's fault: the server has no favicon and answers 404.
    if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) fail('console-error', `${current} ${m.text()}`);
  });
  made.on('pageerror', (e) => fail('script-error', `${current} ${e.message}`));
  made.on('requestfailed', (r) => {
    // A load cut short by the page's own next navigation is nothing a person sees.
    if (r.failure()?.errorText !== 'net::ERR_ABORTED') fail('request-failed', `${current} ${r.url()} ${r.failure()?.errorText}`);
  });
  made.on('response', (r) => {
    if (r.status() >= 400) fail(`status-${r.status()}`, `${current} ${r.url()}`);
  });
  return made;
}
let page = await openPage();
// Loads the address and waits for its load. A page read before that sends itself elsewhere on a timer may
// cut into the load, and its navigation may still be under way when the next one starts: the address is
// then loaded once more on a fresh page.
async function load(url) {
  const options = { waitUntil: 'load', timeout: bound(60) };
  try {
    return await page.goto(url, options);
  } catch (e) {
    if (!/interrupted by another navigation|net::ERR_ABORTED/.test(e.message)) throw e;
    console.log(`RETRY ${url} after ${e.message.split('\n')[0]}`);
    page.close().catch(() => {});
    page = await openPage();
    return await page.goto(url, options);
  }
}
// In the browser, on one document: the addresses it leads to (links, frames, sub-windows), the files it
// references, and its pictures that do not decode (a background picture already seen decoded is not fetched
// again); then what a person reads there (readDocument, given as the second argument). A picture still loading
// is waited for `imageMs` at most. One call per document (frameReading): each call to the browser is a round
// trip.
async function readFrameInBrowser(checked, readDocument, imageMs) {
  const abs = (u) => new URL(u, document.baseURI).href;
  const links = [];
  for (const a of document.querySelectorAll('a[href]')) links.push(abs(a.getAttribute('href')));
  for (const f of document.querySelectorAll('frame[src],iframe[src]')) links.push(abs(f.getAttribute('src')));
  // Addresses inside scripts of the mark-up (sub-windows, frame loads): quoted absolute paths.
  for (const el of document.querySelectorAll('[onclick]')) {
    for (const m of el.getAttribute('onclick').matchAll(/'(\/[^'?]*)(?:\?[^']*)?'/g)) links.push(abs(m[1]));
  }
  const refs = [];
  for (const el of document.querySelectorAll('img[src],input[type=image][src],script[src]')) refs.push(abs(el.getAttribute('src')));
  for (const el of document.querySelectorAll('link[href]')) refs.push(abs(el.getAttribute('href')));
  for (const el of document.querySelectorAll('[iOp],[iCl],[iRm],[iDe]'))
    for (const n of ['iOp', 'iCl', 'iRm', 'iDe']) if (el.getAttribute(n)) refs.push(abs(el.getAttribute(n)));
  const backgrounds = [];
  for (const el of document.querySelectorAll('[background],[style]')) {
    const attr = el.getAttribute('background');
    if (attr) backgrounds.push(abs(attr));
    const style = el.getAttribute('style') || '';
    for (const m of style.matchAll(/url\(\s*['"]?([^'")]+)['"]?\s*\)/g)) backgrounds.push(abs(m[1]));
  }
  const broken = [];
  for (const img of document.images) {
    if (!img.complete) await new Promise((r) => { img.onload = img.onerror = r; setTimeout(r, imageMs); });
    if (img.getAttribute('src') && img.naturalWidth === 0) broken.push(img.getAttribute('src'));
  }
  const known = new Set(checked);
  for (const src of new Set(backgrounds)) {
    if (known.has(src)) continue;
    const ok = await new Promise((r) => {
      const i = new Image();
      i.onload = () => r(i.naturalWidth > 0);
      i.onerror = () => r(false);
      i.src = src;
    });
    if (!ok) broken.push(src);
  }
  return { links, refs: refs.concat(backgrounds), broken, read: readDocument() };
}
const frameReading = (checked) =>
  `(${readFrameInBrowser})(${JSON.stringify(checked)}, ${readDocument}, ${bound(2)})`;

// Reads every document of the loaded page, the top one and its frames, and queues the addresses they lead
// to; false when a document went away while being read (the page sent itself elsewhere).
async function readFrames() {
  for (const frame of page.frames()) {
    let found;
    try {
      found = await frame.evaluate(frameReading([...checkedBackgrounds]));
    } catch (e) {
      if (/Execution context was destroyed|Frame was detached/.test(e.message)) return false;
      fail('evaluate', `${frame.url()} ${e.message.split('\n')[0]}`);
      continue;
    }
    const data = dataPages.has(frame.url().split('?')[0]) || found.read.plain;
    for (const [what, detail] of readingFaults(found.read, data)) fail(what, `${frame.url()} ${detail}`);
    for (const b of found.broken) fail('broken-picture', `${frame.url()} ${b}`);
    for (const r of found.refs) if (!found.broken.includes(r)) checkedBackgrounds.add(r);
    for (const r of found.refs) if (isLibrary(r) && !libraries.has(r)) libraries.set(r, frame.url());
    for (const l of found.links) {
      const clean = l.split('#')[0];
      if (followable(clean) && !seen.has(clean) && readHere(clean)) {
        seen.add(clean);
        queue.push(clean);
      }
    }
  }
  return true;
}

// The server's keep-alive handling sometimes answers a request on a reused connection with 501 while the
// machine is loaded (noted as a fault of the server, not of the page): a page that saw it is loaded once more
// and judged by the second load.
const retried = new Set();
while (queue.length) {
  if (pages === kMaxPages) {
    fail('too-many-pages', `${pages} pages read, ${queue.length} left: ${queue.slice(0, 5).join(' ')}`);
    break;
  }
  const url = queue.shift();
  current = url;
  const failuresBefore = failures.length;
  let response;
  try {
    response = await load(url);
  } catch (e) {
    fail('load', `${url} ${e.message.split('\n')[0]}`);
    continue;
  }
  pages++;
  // No response at all: the navigation ended without the document's answer (a loaded machine lets a page's
  // own script navigate before the load settles). Such a page is loaded once more and judged by that load.
  if (!response && !retried.has(url)) {
    console.log(`RETRY ${url} after a navigation without response`);
    retried.add(url);
    queue.unshift(url);
    pages--;
    continue;
  }
  if (!response || response.status() !== 200) fail(`page-status-${response ? response.status() : 0}`, url);
  // A page that sends itself elsewhere once loaded (a timer of its own) is read where it arrives: a
  // document that went away while being read is read again once the new one has loaded.
  for (let attempt = 0; !(await readFrames()) && attempt < 5; attempt++) {
    await page.waitForLoadState('load').catch(() => {});
  }
  if (!retried.has(url) && failures.slice(failuresBefore).some((f) => /\b501\b/.test(f))) {
    console.log(`RETRY ${url} after ${failures.slice(failuresBefore).join(' | ')}`);
    failures.length = failuresBefore;
    retried.add(url);
    queue.unshift(url);
    pages--;
    continue;
  }
  console.log(`READ ${new URL(url).pathname}`);
  const name = shotOf.get(url);
  if (name) {
    // A named page is the node's own page, not the server's not-found page.
    if ((await page.textContent('body').catch(() => '')).includes('Not Found (404)')) fail('page-not-found', url);
    await shoot(page, { path: path.join(outDir, `${name}.png`) });
    // What a person reads on the named page, on one line, for the test to check.
    const text = await bodyText(page);
    console.log(`TEXT ${name} ${text.slice(0, 4000)}`);
    if (name === 'system') {
      await page.setViewportSize({ width: 390, height: 844 });
      await shoot(page, { path: path.join(outDir, 'system-phone.png'), fullPage: true });
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  }
  if (pages === 1 && part === 0) await shoot(page, { path: path.join(outDir, 'home.png') });
}

// The library files: each fetched once and checked for its kind.
await load(base + '/WEB/LIB.css-40456');
for (const [url, where] of libraries) {
  // A raw answer closes its connection: a reused connection may be gone, so one retry on a fresh one.
  let r, body;
  for (let attempt = 0; attempt < 2 && !body; attempt++) {
    try {
      r = await context.request.get(url, { headers: { Connection: 'close' } });
      body = await r.body();
    } catch (e) {
      if (attempt === 1) fail('library-fetch', `${url} (from ${where}) ${e.message.split('\n')[0]}`);
    }
  }
  if (!body) continue;
  const type = r.headers()['content-type'] || '';
  if (r.status() !== 200) { fail(`library-status-${r.status()}`, `${url} (from ${where})`); continue; }
  if (body.length === 0) { fail('library-empty', `${url} (from ${where})`); continue; }
  const ext = (/\/WEB\/LIB\.([a-z]+)-/i.exec(url) || [null, 'gif'])[1].toLowerCase();
  if (ext === 'gif' && body.subarray(0, 4).toString('latin1') !== 'GIF8') fail('library-not-gif', url);
  if (ext === 'png' && body.subarray(1, 4).toString('latin1') !== 'PNG') fail('library-not-png', url);
  if (ext === 'css' && !type.startsWith('text/css')) fail('library-not-css', `${url} ${type}`);
  if (ext === 'js') {
    if (!type.startsWith('application/javascript')) fail('library-not-js', `${url} ${type}`);
    const error = await page.evaluate((text) => {
      try { new Function(text); return ''; } catch (e) { return e.message; }
    }, body.toString('utf8'));
    if (error) fail('library-script-syntax', `${url} ${error}`);
  }
}
await browser.close();
for (const f of failures) console.log(f);
for (const [url, where] of libraries) console.log(`LIB ${url} ${where}`);
for (const u of seen) console.log(`SEEN ${u}`);
console.log(`PAGES ${pages}`);
console.log(`FILES ${libraries.size}`);
