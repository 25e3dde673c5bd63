// Puts a file on the flash disk through the "Files" tab of the Disk Management page, as a person does: the
// file chosen in the upload frame and "Enregistrer" pressed; then waits until the grid lists it written and
// keeps the page's screenshot.
//
//   node disk_upload.mjs URL USER PASSWORD FILE OUT_PNG
//
// Prints "UPLOADED <the address the form answered>", "TEXT <what a person reads, on one line>" and one
// "FAIL <what>" line per problem (script and console errors, a failed request, a file never listed).
import path from 'node:path';
import { bodyText, launchChromium, reloadUntil, settle, watchPageProblems } from '../browser.mjs';

const [url, user, password, file, out] = process.argv.slice(2);
const name = path.basename(file);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  // Sent with every request: the server answers a page without credentials with its login form, not a 401.
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
const page = await context.newPage();
const problems = [];
watchPageProblems(page, problems);
try {
  await page.goto(url, { waitUntil: 'load' });
  await settle(page);
  // The upload form is the frame named after the disk; it posts to the page around it.
  const frame = page.frame({ name: 'FlashDisk' });
  if (frame === null) throw new Error('no upload frame');
  await frame.setInputFiles('input[name="UpLoad"]', file);
  const answered = page.waitForNavigation({ waitUntil: 'load' });
  await frame.getByText('Enregistrer', { exact: true }).click();
  await answered;
  console.log(`UPLOADED ${page.url()}`);
  // Listed, and written: the page says "Accès mémoire !" while the disk is busy.
  const listed = await reloadUntil(page, url, (text) => text.includes(name) && !text.includes('Accès mémoire'), 60);
  if (!listed) console.log(`FAIL ${name} not listed`);
  await settle(page);
  await page.screenshot({ path: out });
  console.log(`TEXT ${(await bodyText(page)).replace(/\s+/g, ' ').slice(0, 4000)}`);
} catch (e) {
  console.log(`FAIL ${e.message}`);
}
for (const p of problems) console.log(`FAIL ${p}`);
await browser.close();
