// Headless Chromium for the end-to-end scripts, driven by the web assets' playwright-core, and the frameset's
// menu walk that several of them share.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '../../assets/web/'))('playwright-core');

// The system's Chromium, without its sandbox (tests run as any user, in containers too).
export const launchChromium = () =>
  chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

// Collects into problems what a person would see go wrong on the page: script errors, console errors, failed
// requests and error answers (the browser's own favicon request is answered 404: the site has none).
export function watchPageProblems(page, problems) {
  page.on('pageerror', (e) => problems.push(`script error: ${e}`));
  page.on('console', (m) => {
    const where = m.location().url || '';
    if (m.type() === 'error' && !where.endsWith('/favicon.ico')) problems.push(`console: ${m.text()} ${where}`);
  });
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.status()}: ${r.url()}`);
  });
}

// Clicks the group tab, then the entry, in the top menu frame (calling settle after the tab), and waits up to
// 10 s for the main frame to have loaded a page whose path holds urlPart; true when it did.
export async function openMenuEntry(page, group, entry, urlPart, settle) {
  await page.frame({ name: 'WTopMenu' }).getByText(group, { exact: true }).click();
  await settle();
  await page.frame({ name: 'WTopMenu' }).getByText(entry, { exact: true }).click();
  try {
    await page.waitForFunction(
      (part) => {
        const m = window.frames['WMain'];
        return m && m.location.pathname.includes(part) && m.document.readyState === 'complete';
      },
      urlPart,
      { timeout: 10000 },
    );
    return true;
  } catch (e) {
    return false;
  }
}
