// Shows the photo recording resource CAM in headless Chromium as a logged-in administrator: a JPEG drawn
// in the page is PUT to its receiving property, then the status tab shows the last picture received and
// the one recorded (Record is on), and the browser of recorded pictures lists it. Screenshots go to OUT_DIR.
//
//   node snapshot_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "PUT <status> <answer>", one "STEP <name> <what a person reads>" per page, "IMAGES <natural widths
// of the status tab's pictures>" and one "FAIL <what>" line per script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../../e2e/browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1000, height: 700 });
const cam = `${base}/orvo/RESS/CAM`;

async function step(name, shot, frame = page) {
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  console.log(`STEP ${name} ${(await bodyText(frame)).slice(0, 6000)}`);
}

await page.goto(`${cam}-10`, { waitUntil: 'load' });
const put = await page.evaluate(async (url) => {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 230;
  const g = canvas.getContext('2d');
  g.fillStyle = '#2E6DA4';
  g.fillRect(0, 0, 320, 230);
  g.fillStyle = '#FFFFFF';
  g.font = '28px sans-serif';
  g.fillText('Entrée nord', 70, 125);
  const blob = await new Promise((done) => canvas.toBlob(done, 'image/jpeg', 0.9));
  const answer = await fetch(url, { method: 'PUT', body: blob });
  return `${answer.status} ${await answer.text()}`;
}, `${cam}/SnapShot~jpg`);
console.log(`PUT ${put}`);
await reloadUntil(page, `${cam}-10`, (t) => t.includes('Shot_'));
await page.waitForFunction(() => Array.from(document.images).filter((i) => i.width === 320).every((i) => i.complete));
const widths = await page.$$eval('img[width="320"]', (l) => l.map((i) => i.naturalWidth).join(' '));
console.log(`IMAGES ${widths}`);
await step('status', 'status.png');
await page.goto(`${cam}/SnapShot~jpg-0`, { waitUntil: 'load' });
const list = page.frame({ name: 'FrRCList' });
await list.waitForSelector('img');
await step('browser', 'browser.png', list);
await browser.close();
