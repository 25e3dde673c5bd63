// The lists of the system pages and the picture library, in headless Chromium as a person logged in through
// the form sees them: the open sessions with their two tabs, the users list and its quick filter, and the
// picture library with its filter (a smaller format, then a kind) and a picture dragged from it.
//
//   node web_lists.mjs BASE_URL PASSWORD OUT_DIR desktop|phone
//
// Prints "STEP <name> <what a person reads>" per page, "COUNT <name> <n>" for counted things, one
// "FAIL <what>" per fault (script or console error, failed request, broken picture), then "DONE".
import path from 'node:path';
import { bodyText, launchChromium, logInThroughForm, settle, watchPageProblems } from '../browser.mjs';

const [site, password, outDir, mode] = process.argv.slice(2);
const problems = [];
const browser = await launchChromium();
try {
  if (mode === 'desktop') await desktop();
  else await phoneScreens();
} catch (e) {
  problems.push(`script: ${e.message.split('\n')[0]}`);
} finally {
  for (const p of problems) console.log(`FAIL ${p}`);
  console.log('DONE');
  await browser.close();
}

async function desktop() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  page.on('dialog', (d) => d.accept());
  const base = site + (await logInThroughForm(page, site, 'Admin', password));
  const text = () => bodyText(page);
  const brokenPictures = () =>
    page.evaluate(() => [...document.images].filter((i) => i.complete && i.naturalWidth === 0).map((i) => i.src));
  const step = async (name) => {
    await settle(page);
    await page.screenshot({ path: path.join(outDir, `${name}.png`) });
    for (const src of await brokenPictures()) problems.push(`broken picture on ${name}: ${src}`);
    console.log(`STEP ${name} ${(await text()).slice(0, 3000)}`);
  };
  const submitting = (action) => Promise.all([page.waitForNavigation({ waitUntil: 'load' }), action]);

  await page.goto(`${base}/System/Session-2`, { waitUntil: 'load' });
  await step('sessions');
  await submitting(page.getByText('Enregistrement', { exact: true }).click());
  await step('records');

  await page.goto(`${base}/System/User`, { waitUntil: 'load' });
  await step('users');
  // The grid sorts by a caption, and the other way round at the second click.
  await submitting(page.getByText('Autorisation', { exact: true }).click());
  await step('users-sorted');
  await submitting(page.getByText('Autorisation', { exact: true }).click());
  await step('users-reversed');
  const search = page.locator('input[name^="GS_"]');
  await search.fill('invit');
  await submitting(search.press('Enter'));
  await step('users-filtered');

  await page.goto(`${base}/WEB/ZIL.GIF`, { waitUntil: 'load' });
  console.log(`COUNT library ${await page.locator('img.WDD').count()}`);
  await step('library');
  await submitting(page.selectOption('select[name="BP_25"]', '2'));
  console.log(`COUNT library-small ${await page.locator('img.WDD').count()}`);
  await step('library-small');
  await submitting(page.selectOption('select[name="BP_28"]', '4'));
  console.log(`COUNT library-tools ${await page.locator('img.WDD').count()}`);
  await step('library-tools');
  // A picture dragged from the library hands its library address (what a picture field then takes).
  const dragged = await page.evaluate(() => {
    const img = document.querySelector('img.WDD');
    const data = new DataTransfer();
    img.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    return `${img.getAttribute('title')} -> ${data.getData('text/plain')}`;
  });
  console.log(`DRAG ${dragged}`);
  // The filter stays for the session: the picker (code 1) shows the same choices, without the explorer button.
  await page.goto(`${base}/WEB/ZIL.GIF-1`, { waitUntil: 'load' });
  console.log(`COUNT picker ${await page.locator('img.WDD').count()}`);
  await step('picker');
  await context.close();
}

async function phoneScreens() {
  // A phone: the login form of the small screen leads to the small-screen page; its tabs, a resource.
  const phone = await browser.newContext({ viewport: { width: 360, height: 640 } });
  const small = await phone.newPage();
  watchPageProblems(small, problems);
  const smallStep = async (name) => {
    await settle(small);
    await small.screenshot({ path: path.join(outDir, `${name}.png`) });
    const wide = await small.evaluate(() => document.documentElement.scrollWidth);
    console.log(`WIDTH ${name} ${wide}`);
    console.log(`STEP ${name} ${(await bodyText(small)).slice(0, 3000)}`);
  };
  await small.goto(`${site}/?PPCScreen`, { waitUntil: 'load' });
  await small.fill('input[name="C_00010001"]', 'Admin');
  await small.fill('input[name="C_00010002"]', password);
  await Promise.all([small.waitForNavigation({ waitUntil: 'load' }), small.click('input[type="submit"]')]);
  await smallStep('ppc-log');
  await Promise.all([small.waitForNavigation({ waitUntil: 'load' }), small.getByText('Etat', { exact: true }).click()]);
  await smallStep('ppc-status');
  const prefix = new URL(small.url()).pathname.match(/^\/WSID\d{10}/)[0];
  await small.goto(`${site}${prefix}/orvo/GUI/PPC-2?ITEM=%2Forvo%2FRESS%2FR00001`, { waitUntil: 'load' });
  await smallStep('ppc-resource');
  await phone.close();
}
