// Drives a function block's page in headless Chromium as a logged-in administrator: the page of the block
// ":orvo.RESS.R00001.FNCT.F0001" (an F(x) block) before and after the source path ":orvo.Temp" is posted
// for its input's link, as the resource diagram posts a link typed into a pin's cell. Screenshots go to
// OUT_DIR.
//
//   node function_block_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints "STEP <name> <page text>", "OUT-<name> <the output's value>", "SOURCE-<name> <the input's source
// label>", "BOXES-<name> <text boxes: path=value>", and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1280, height: 800 });

const block = `${base}/orvo/RESS/R00001/FNCT/F0001`;
const text = () => bodyText(page);
// The output's value: the italic text of the right-hand column; the input's source: the left column.
const outValue = async () => ((await page.locator('i').first().innerText().catch(() => '')) || '').trim();
const sourceLabel = async () =>
  ((await page.locator('td[style*="text-align:right"]').first().innerText().catch(() => '')) || '').trim();
const show = async (name, shot) => {
  await page.goto(block, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, `${shot}.png`) });
  console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
  console.log(`OUT-${name.toUpperCase()} ${await outValue()}`);
  console.log(`SOURCE-${name.toUpperCase()} ${await sourceLabel()}`);
  const boxes = await page.$$eval('input[type=text]', (all) => all.map((i) => `${i.name}=${i.value}${i.readOnly ? '(read-only)' : ''}`));
  console.log(`BOXES-${name.toUpperCase()} ${boxes.join(' ')}`);
};

await show('before', 'block');
const outBefore = await outValue();
const posted = await page.request.post(`${base}/orvo/RESS/R00001-8`, {
  form: { ':orvo.RESS.R00001.FNCT.F0001.X.Link': ':orvo.Temp' },
});
if (!posted.ok()) console.log(`FAIL post ${posted.status()}`);
// The next cycle computes the output from the linked input.
await reloadUntil(page, block, async () => (await outValue()) !== outBefore);
await show('after', 'linked');
await browser.close();
