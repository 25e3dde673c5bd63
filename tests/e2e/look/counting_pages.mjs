// The counting resources' pages in headless Chromium: the counter's status and parameters, the
// chronometer's status and the action schedule's parameters with its list count and buttons.
//
//   node counting_pages.mjs BASE USER PASSWORD OUT_DIR COUNTER CHRONO ACTIONS
//
// Prints "STEP <name> <what a person reads>" lines and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out, counter, chrono, actions] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 600 });

async function shot(name, url) {
  await page.goto(`${base}/${url}`, { waitUntil: 'load', timeout: bound(60) });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  console.log(`STEP ${name} ${(await bodyText(page)).replaceAll('\n', ' ').slice(0, 3000)}`);
}

await shot('counter', `${counter}-10`);
await shot('counter_parameters', `${counter}-13`);
await shot('chrono', `${chrono}-10`);
await shot('actions', `${actions}-13`);
await browser.close();
