// Draws the title pictures of the web frameset's title strip, one per language, as JPEG files into
// assets/pictures/titles/ and lists them in assets/pictures/manifest.txt. Run by hand after changing a
// title; the outputs are kept in the repository and embedded by the build.
//
//   node tools/pictures/titles.mjs            (needs make deps: node, chromium and the npm packages)
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const assets = path.join(root, 'assets');
const modules = path.join(assets, 'web/node_modules');
const require = createRequire(path.join(assets, 'web/'));
const { chromium } = require('playwright-core');

// File id, file, tagline (French also stands for Catalan).
const titles = [
  [2162686, 'title_fr.jpg', 'Supervision du bâtiment'],
  [2184852, 'title_en.jpg', 'Building supervision'],
  [2206870, 'title_de.jpg', 'Gebäudeüberwachung'],
  [2228329, 'title_it.jpg', "Supervisione dell'edificio"],
  [2252125, 'title_es.jpg', 'Supervisión del edificio'],
];
const icon = fs.readFileSync(path.join(modules, 'bootstrap-icons/icons/buildings.svg'), 'utf8');

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.setContent('<canvas id="c" width="600" height="70"></canvas>');
const out = path.join(assets, 'pictures/titles');
fs.mkdirSync(out, { recursive: true });
for (const [, file, tagline] of titles) {
  const data = await page.evaluate(async ({ tagline, icon }) => {
    const c = document.getElementById('c');
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 0, 70);
    grad.addColorStop(0, '#24558d');
    grad.addColorStop(1, '#2f6db5');
    g.fillStyle = grad;
    g.fillRect(0, 0, 600, 70);
    const img = new Image();
    img.src = 'data:image/svg+xml;base64,' + btoa(icon.replace(/currentColor/g, '#ffffff'));
    await img.decode();
    g.drawImage(img, 14, 13, 44, 44);
    g.fillStyle = '#ffffff';
    g.font = 'bold 30px sans-serif';
    g.fillText('orvo', 72, 42);
    g.fillStyle = '#d6e4f5';
    g.font = '15px sans-serif';
    g.fillText(tagline, 72, 61);
    return c.toDataURL('image/jpeg', 0.9);
  }, { tagline, icon });
  fs.writeFileSync(path.join(out, file), Buffer.from(data.split(',')[1], 'base64'));
}
await browser.close();

// The manifest lines of the titles replace the earlier ones.
const manifest = path.join(assets, 'pictures/manifest.txt');
const kept = fs
  .readFileSync(manifest, 'utf8')
  .split('\n')
  .filter((l) => l !== '' && !l.startsWith('/pictures/titles/'));
for (const [id, file] of titles) kept.push(`/pictures/titles/${file}\ttitles/${file}\t${id}`);
fs.writeFileSync(manifest, kept.join('\n') + '\n');
console.log(`${titles.length} titles written`);
