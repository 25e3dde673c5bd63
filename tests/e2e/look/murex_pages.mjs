// Shows the pages of the ring bridge R00001, its sensors Murex1 (single-phase, two circuits) and Murex2
// (three-phase, three-wire) and their energy nodes in headless Chromium as a logged-in administrator.
// Screenshots go to OUT_DIR.
//
//   node murex_pages.mjs BASE_URL USER PASSWORD OUT_DIR
//
// Prints one "STEP <name> <what a person reads> CHECKED <ticked boxes>" per page, and one "FAIL <what>"
// line per console or script error.
import path from 'node:path';
import { bodyText, openLoggedInPage, reloadUntil } from '../browser.mjs';

const [base, user, password, out] = process.argv.slice(2);
const { browser, page } = await openLoggedInPage(user, password, { width: 1100, height: 800 });
page.on('pageerror', (e) => console.log(`FAIL script ${e.message}`));
const text = () => bodyText(page);
const ring = `${base}/orvo/RESS/R00001`;

async function visit(name, url, shot) {
  await page.goto(url, { waitUntil: 'load' });
  await page.screenshot({ path: path.join(out, shot), fullPage: true });
  const checked = await page.$$eval('input[type=checkbox]:checked', (l) => l.length);
  console.log(`STEP ${name} ${(await text()).slice(0, 6000)} CHECKED ${checked}`);
}

// The resources run from 3 s after the start: wait until the node shows its state.
await reloadUntil(page, `${ring}/Murex1/NEM1-10`, (t) => t.includes('Etat:'));

await visit('bridge_status', `${ring}-10`, 'bridge_status.png');
await visit('bridge_parameters', `${ring}-38`, 'bridge_parameters.png');
await visit('sensor_parameters', `${ring}/Murex1-38`, 'sensor_parameters.png');
await visit('sensor_maintenance', `${ring}/Murex1-39`, 'sensor_maintenance.png');
await visit('three_parameters', `${ring}/Murex2-38`, 'three_parameters.png');
await visit('node_status', `${ring}/Murex1/NEM1-10`, 'node_status.png');
await visit('node_parameters', `${ring}/Murex1/NEM1-38`, 'node_parameters.png');
await visit('node_variables', `${ring}/Murex1/NEM1-39`, 'node_variables.png');
await visit('tri_variables', `${ring}/Murex2/NEMTri-39`, 'tri_variables.png');
await visit('tri_parameters', `${ring}/Murex2/NEMTri-38`, 'tri_parameters.png');
await browser.close();
