// The page of an analog set-point in headless Chromium: a new value typed into "Consigne" and sent with the
// form; the page then shows the value, the status with its unit and the user who set it.
//
//   node setpoint_page.mjs BASE USER PASSWORD OUT_DIR RESOURCE_PATH
//
// Prints "STEP <name> <what a person reads>" lines and one "FAIL <what>" line per console or script error.
import path from 'node:path';
import { bodyText, bound, openLoggedInPage } from '../browser.mjs';

const [base, user, password, out, resource] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 600 });
const text = () => bodyText(page);
const field = `:${resource.replaceAll('/', '.').replace(/^\./, '')}.SetPoint`;

await page.goto(`${base}/${resource}-10`, { waitUntil: 'load', timeout: bound(60) });
await page.fill(`input[name="${field}"]`, '21,26');
await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => document.forms.WFORM.submit())]);
await page.goto(`${base}/${resource}-10`, { waitUntil: 'load', timeout: bound(60) });
const value = await page.inputValue(`input[name="${field}"]`);
console.log(`STEP value ${value}`);
await page.screenshot({ path: path.join(out, 'setpoint.png') });
console.log(`STEP page ${(await text()).slice(0, 3000)}`);
await browser.close();
