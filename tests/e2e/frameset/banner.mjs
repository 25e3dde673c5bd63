// The banner picture chosen in the preferences, as a person does it in headless Chromium.
//
//   node banner.mjs BASE_URL PASSWORD OUT_DIR
//
// Admin logs in, opens the preferences from the top menu, picks a picture in the banner's upload form
// (a frame of the page) and records it: the title strip shows the new picture at once. "Initialiser" puts
// the default title back. Screenshots go to OUT_DIR. One line per fault: "FAIL <what>"; then "DONE".
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { bound, failureText, launchChromium, logInThroughForm, scriptErrorText, settle } from '../browser.mjs';

const [base, password, outDir] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(`FAIL ${what}`);
};

// A red picture of 300 x 40 pixels.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc(body));
  return Buffer.concat([head, body, tail]);
};
const width = 300;
const height = 40;
const header = Buffer.alloc(13);
header.writeUInt32BE(width, 0);
header.writeUInt32BE(height, 4);
header.set([8, 2, 0, 0, 0], 8);
const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([200, 30, 30]))]);
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', zlib.deflateSync(Buffer.concat(Array(height).fill(row)))),
  chunk('IEND', Buffer.alloc(0)),
]);
const pictureFile = path.join(outDir, 'banner-picture.png');
fs.writeFileSync(pictureFile, png);

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${scriptErrorText(page, e)}`));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
  const title = () =>
    page.frame({ name: 'WTitle' }).evaluate(() => {
      const img = document.querySelector('img');
      return { src: img.getAttribute('src'), width: img.naturalWidth, complete: img.complete };
    });
  const waitTitle = async (test) => {
    for (const end = Date.now() + bound(10); Date.now() < end; await page.waitForTimeout(250)) {
      const t = await title().catch(() => null);
      if (t && t.complete && test(t)) return t;
    }
    return title();
  };

  await logInThroughForm(page, base, 'Admin', password);
  await settle(page);
  check((await title()).src.startsWith('/WEB/LIB.jpg-'), 'the title strip starts with the default picture');
  await page.frame({ name: 'WTopMenu' }).getByText('Configuration', { exact: true }).click();
  await settle(page);
  await page.frame({ name: 'WTopMenu' }).getByText('Préférences', { exact: true }).click();
  await page.waitForFunction(() => window.frames['WMain'].location.pathname.includes('/System/Pref'), null, {
    timeout: bound(60),
  });
  await settle(page);
  const main = page.frame({ name: 'WMain' });
  for (const label of ['Page HTML par défaut', 'Largeur du menu de droite', 'Image du bandeau']) {
    check(await main.getByText(label, { exact: true }).isVisible(), `the preferences show "${label}"`);
  }
  const form = main.childFrames()[0];
  await form.setInputFiles('input[type=file]', pictureFile);
  await form.getByText('Enregistrer', { exact: true }).click();
  const taken = await waitTitle((t) => t.src.endsWith(`-${png.length}`));
  check(taken.src.endsWith(`/Title-${png.length}`), `the title strip shows the new picture: ${taken.src}`);
  check(taken.width === width, `the new picture is drawn: ${taken.width} px wide`);
  await page.screenshot({ path: path.join(outDir, 'banner.png') });

  await page
    .frame({ name: 'WMain' })
    .childFrames()[0]
    .getByText('Initialiser', { exact: true })
    .click();
  const back = await waitTitle((t) => t.src.startsWith('/WEB/LIB.jpg-'));
  check(back.src.startsWith('/WEB/LIB.jpg-') && back.width > 0, `"Initialiser" puts the default title back: ${back.src}`);
  check(problems.length === 0, `no error or failed request: ${problems.join(' | ')}`);
} catch (e) {
  failures.push(`FAIL ${failureText(e)}`);
} finally {
  await browser.close();
}
for (const f of failures) console.log(f);
console.log('DONE');
