// Opens a prepared graph's page of a running server in headless Chromium as a logged-in user, as a person
// does: the page sizes itself to the window once, the graph is drawn on its canvas; then one period back,
// one period forward and a double click on the plot (zoom in). Keeps a screenshot before and after the zoom;
// then the trace list, the graph of one history opened from it and the prepared graph pages, each with its
// screenshot beside the first one (trend-traces, trend-trace-graph, trend-prepared, trend-prepared-threshold
// after adding a threshold track, trend-prepared-list).
//
//   node trend_graph.mjs URL USER PASSWORD OUT_PNG ZOOMED_PNG
//
// Prints "STEP <what> <value>" lines: "sized" (the address after the sizing reload), "painted" (the canvas's
// coloured pixels), "canvases" (their count), "window" (the footer's dates) after each step, "period" (the
// chosen period kind) and "zoomed" (the address after the double click); "traces", "prepared" and
// "prepared-list" (the page's text), "add-buttons" (the add buttons in sight), "threshold" (the page's text
// after adding a threshold), "trace-canvases", "trace-painted" and "trace-window" (the history's
// graph); one "FAIL <what>" line per console or script error or broken picture.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../browser.mjs';

const [url, user, password, out, zoomed] = process.argv.slice(2);
const shots = path.dirname(out);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 820 });

const settled = async () => {
  await page.waitForLoadState('load');
  await page.waitForSelector('canvas', { timeout: bound(60) });
};
const window_ = async () =>
  (await page.$$eval('td[nowrap]', (tds) => tds.map((t) => t.textContent).join(''))).replace(/\s+/g, ' ').trim();
const painted = () =>
  page.evaluate(() => {
    const c = document.querySelector('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
    return n;
  });
// Clicks the navigation picture and waits for the page it loads.
const navigate = async (picture) => {
  await Promise.all([page.waitForNavigation({ timeout: bound(60) }), page.click(`img[src$="-${picture}"]`)]);
  await settled();
};

await page.goto(url, { waitUntil: 'load', timeout: bound(60) });
await page.waitForURL(/GrWidth=\d+/, { timeout: bound(60) });
await settled();
console.log(`STEP sized ${new URL(page.url()).search}`);
console.log(`STEP canvases ${await page.$$eval('canvas', (c) => c.length)}`);
console.log(`STEP painted ${await painted()}`);
console.log(`STEP window ${await window_()}`);
const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => i.naturalWidth === 0).map((i) => i.src));
for (const b of broken) console.log(`FAIL broken-picture ${b}`);
// The value under the pointer, once a track is chosen in the legend.
await page.click('td[width="20"]');
const plot = page.locator('div[id^="HC"]').first();
const box = await plot.boundingBox();
await page.mouse.move(box.x + box.width / 2, box.y + box.height / 3);
console.log(`STEP pointer ${(await page.locator('div[id^="HC"] > div').last().textContent()).trim()}`);
await page.screenshot({ path: out });

await navigate(977101);
console.log(`STEP back ${await window_()}`);
await navigate(977102);
console.log(`STEP forward ${await window_()}`);

const again = await plot.boundingBox();
await Promise.all([
  page.waitForNavigation({ timeout: bound(60) }),
  page.mouse.dblclick(again.x + again.width / 2, again.y + again.height / 2),
]);
await page.waitForURL(/GrWidth=\d+/, { timeout: bound(60) });
await settled();
console.log(`STEP zoomed ${new URL(page.url()).search}`);
console.log(`STEP period ${await page.$eval('select', (s) => s.value)}`);
console.log(`STEP window ${await window_()}`);
console.log(`STEP painted ${await painted()}`);
await page.screenshot({ path: zoomed });

// The other pages of the graph folder: the trace list, the graph of one history opened from it, the
// prepared graph's editing page and the list of prepared graphs to edit.
const origin = new URL(url).origin;
const body = () => bodyText(page);
await page.goto(`${origin}/orvo/GRAPH`, { waitUntil: 'load', timeout: bound(60) });
console.log(`STEP traces ${await body()}`);
await page.screenshot({ path: `${shots}/trend-traces.png` });
// The first row's graph picture opens the history's graph in a window of its own.
const opener = await page.$eval('img[onclick*="MoTRA="]', (i) => i.getAttribute('onclick'));
const traceUrl = opener.match(/window\.open\('([^']+)'/)[1];
await page.goto(origin + traceUrl, { waitUntil: 'load', timeout: bound(60) });
await page.waitForURL(/GrWidth=\d+/, { timeout: bound(60) });
await settled();
console.log(`STEP trace-canvases ${await page.$$eval('canvas', (c) => c.length)}`);
console.log(`STEP trace-painted ${await painted()}`);
console.log(`STEP trace-window ${await window_()}`);
await page.screenshot({ path: `${shots}/trend-trace-graph.png` });
await page.goto(`${origin}/orvo/GRAPH/PREP1`, { waitUntil: 'load', timeout: bound(60) });
console.log(`STEP prepared ${await body()}`);
const adds = ['Ajout Trace', 'Ajout Seuil', 'Ajout Grille'];
const shown = [];
for (const a of adds) if (await page.getByText(a, { exact: true }).isVisible()) shown.push(a);
console.log(`STEP add-buttons ${shown.join(',')}`);
await page.screenshot({ path: `${shots}/trend-prepared.png` });
// A threshold added from its button: selected, its rows beside the list.
await Promise.all([page.waitForNavigation({ timeout: bound(60) }), page.getByText('Ajout Seuil', { exact: true }).click()]);
await page.waitForLoadState('load');
console.log(`STEP threshold ${await body()}`);
await page.screenshot({ path: `${shots}/trend-prepared-threshold.png` });
await page.goto(`${origin}/orvo/GRAPH-3`, { waitUntil: 'load', timeout: bound(60) });
console.log(`STEP prepared-list ${await body()}`);
await page.screenshot({ path: `${shots}/trend-prepared-list.png` });
await browser.close();
