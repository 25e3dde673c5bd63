// The property window of a node-bound actor in headless Chromium: reads it, lists the kind chooser's
// options, then picks the bar gauge (the chooser posts its form) and reads the window again.
//
//   node actor_page.mjs BASE_URL ACTOR_PATH OUT_DIR
//
// Prints "STEP <name> <what a person reads>", "OPTIONS <text@colour[@selected] | ...>", "SCRIPTS <the edit
// menu's entries and the help tooltip's text>", one "FAIL <what>"
// line per fault (script or console error, failed request, error answer), then "DONE".
import path from 'node:path';
import { bodyText, launchChromium, watchPageProblems } from '../../e2e/browser.mjs';

const [base, actorPath, out] = process.argv.slice(2);
const browser = await launchChromium();
const problems = [];
try {
  const context = await browser.newContext({ viewport: { width: 650, height: 860 } });
  const page = await context.newPage();
  watchPageProblems(page, problems);
  const step = async (name) => {
    await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
    console.log(`STEP ${name} ${(await bodyText(page)).slice(0, 3000)}`);
  };
  await page.goto(base + actorPath, { waitUntil: 'load' });
  await step('actor_page');
  const chooser = 'select[name$=".Param"]';
  const options = await page.$$eval(`${chooser} option`, (all) =>
    all.map((o) => `${o.textContent.replace(/\s+/g, ' ')}@${getComputedStyle(o).color}${o.selected ? '@selected' : ''}`),
  );
  console.log(`OPTIONS ${options.join(' | ')}`);
  // The page scripts the actors call: the edit menu of an actor's entries and the help tooltip.
  const scripts = await page.evaluate(() => {
    WDivInfo(document.body, 10, 10, '|a>/Vue/A1>Editer>0|a>/Vue/A1>Supprimer>1');
    const menu = [...document.querySelectorAll('#WDivInfo .w-menu-item')].map((e) => e.textContent).join('+');
    WHelp('Chaudière', 'en marche', { pageX: 5, pageY: 5, target: document.body });
    const help = document.getElementById('WHelp')?.innerText.replace(/\s+/g, ' ') ?? '';
    return `menu=${menu} help=${help}`;
  });
  console.log(`SCRIPTS ${scripts}`);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.selectOption(chooser, '3')]);
  await step('actor_gauge');
} catch (e) {
  problems.push(`script: ${String(e).split('\n')[0]}`);
} finally {
  for (const p of problems) console.log(`FAIL ${p}`);
  console.log('DONE');
  await browser.close();
}
