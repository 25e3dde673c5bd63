// The status page of a reflection point on the data center, as an administrator sees it: its state, the
// value to send and the command section; "Envoyer" asks the command.
//
//   node data_center_pages.mjs URL USER PASSWORD OUT_FOLDER RECORD_URL
//
// Prints "BEFORE <text>" and "AFTER <text>" (what a person reads before and after pressing "Envoyer") and
// one "FAIL <what>" line per console or script error; then "RECORD <text>" of the unit record's parameters
// tab, and "PARAMETERS <text>" of the reflection's parameters tab. Screenshots: reflection.png, sent.png,
// record.png, reflection_parameters.png.
import { bodyText, bound, launchChromium, settle } from '../browser.mjs';

const [url, user, password, out, recordUrl] = process.argv.slice(2);
const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1280, height: 800 },
  extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64') },
});
const page = await context.newPage();
page.on('console', (m) => {
  if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url || '')) console.log(`FAIL console-error ${m.text()}`);
});
page.on('pageerror', (e) => console.log(`FAIL script-error ${e.message}`));
try {
  await page.goto(url, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/reflection.png` });
  console.log(`BEFORE ${(await bodyText(page)).slice(0, 4000)}`);
  const send = page.getByText('Envoyer', { exact: true }).first();
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: bound(60) }), send.click()]);
  await settle(page);
  await page.screenshot({ path: `${out}/sent.png` });
  console.log(`AFTER ${(await bodyText(page)).slice(0, 4000)}`);
  await page.goto(recordUrl, { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/record.png` });
  console.log(`RECORD ${(await bodyText(page)).slice(0, 4000)}`);
  await page.goto(url.replace(/-10$/, '-13'), { waitUntil: 'load', timeout: bound(60) });
  await settle(page);
  await page.screenshot({ path: `${out}/reflection_parameters.png` });
  console.log(`PARAMETERS ${(await bodyText(page)).slice(0, 4000)}`);
} catch (e) {
  console.log(`FAIL ${e.message.split('\n')[0]}`);
}
await browser.close();
