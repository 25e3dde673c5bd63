// Draws the program's pictures from the open icon set pinned in assets/web (bootstrap-icons) and writes
// them as GIF files into assets/. Run by hand after changing assets/icons/pictures.txt; the outputs, the
// icon set's licence and assets/icons/manifest.txt are kept in the repository and embedded by the build.
//
//   node tools/pictures/rasterise.mjs            (needs make deps: node, chromium and the npm packages)
//
// Drawing happens in headless Chromium on a canvas (so the SVG icons are rendered by a real SVG renderer);
// the pixels are written as GIF by gif.mjs.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { encodeGif } from './gif.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const assets = path.join(root, 'assets');
const modules = path.join(assets, 'web/node_modules');
const require = createRequire(path.join(assets, 'web/'));
const { chromium } = require('playwright-core');

const table = fs
  .readFileSync(path.join(assets, 'icons/pictures.txt'), 'utf8')
  .split('\n')
  .filter((l) => l.trim() && !l.startsWith('#'))
  .map((l) => {
    const [idList, out, w, h, style, icon, colour, role] = l.split('\t');
    if (!role) throw new Error(`pictures.txt: incomplete line: ${l}`);
    // "8464,4438": the picture's id, then further ids that older pages quote for the same picture.
    const [id, ...aliases] = idList.split(',').map(Number);
    return { id, aliases, out, width: Number(w), height: Number(h), style, icon, colour, role };
  });
const ids = new Set();
for (const p of table) {
  for (const id of [p.id, ...p.aliases]) {
    if (id !== 0 && ids.has(id)) throw new Error(`pictures.txt: id ${id} twice`);
    ids.add(id);
  }
}

const svgOf = (name) => fs.readFileSync(path.join(modules, 'bootstrap-icons/icons', `${name}.svg`), 'utf8');

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.setContent('<canvas id="c"></canvas>');

for (const p of table) {
  const svg = ['glyph', 'badge', 'tile', 'field'].includes(p.style) ? svgOf(p.icon) : '';
  const pixels = await page.evaluate(async ({ p, svg }) => {
    const c = document.getElementById('c');
    c.width = p.width;
    c.height = p.height;
    const g = c.getContext('2d');
    g.clearRect(0, 0, p.width, p.height);
    const W = p.width, H = p.height;
    const rounded = (x, y, w, h, r) => {
      g.beginPath();
      g.roundRect(x, y, w, h, r);
    };
    // The icon, centred (or centred on x when given), inset pixels from the shorter side's edges.
    const icon = async (colour, inset, x) => {
      const text = svg.replace(/currentColor/g, colour);
      const img = new Image();
      img.src = 'data:image/svg+xml;base64,' + btoa(text);
      await img.decode();
      const s = Math.min(W, H) - 2 * inset;
      g.drawImage(img, (x === undefined ? W / 2 : x) - s / 2, (H - s) / 2, s, s);
    };
    switch (p.style) {
      case 'glyph':
        await icon(p.colour, W >= 32 ? 0 : 1);
        break;
      case 'badge':
        rounded(0.5, 0.5, W - 1, H - 1, 4);
        g.fillStyle = '#ffffff';
        g.fill();
        g.strokeStyle = '#c9d3df';
        g.lineWidth = 1;
        g.stroke();
        await icon(p.colour, Math.round(W / 5));
        break;
      case 'tile':
        rounded(0, 0, W, H, 4);
        g.fillStyle = p.colour;
        g.fill();
        await icon('#ffffff', Math.round(W / 5));
        break;
      case 'field':
        rounded(0.5, 0.5, W - 1, H - 1, Math.min(H / 2, 10));
        g.fillStyle = '#ffffff';
        g.fill();
        g.strokeStyle = '#9aa7b6';
        g.lineWidth = 1;
        g.stroke();
        await icon(p.colour, 4, H / 2 + 2);
        break;
      case 'fill':
        g.fillStyle = p.colour;
        g.fillRect(0, 0, W, H);
        break;
      case 'vgrad': {
        const grad = g.createLinearGradient(0, 0, 0, H);
        grad.addColorStop(0, p.icon);
        grad.addColorStop(1, p.colour);
        g.fillStyle = grad;
        g.fillRect(0, 0, W, H);
        break;
      }
      case 'hline':
        g.fillStyle = p.colour;
        g.fillRect(0, 0, W, H);
        g.fillStyle = p.icon;
        g.fillRect(0, H - 2, W, 2);
        break;
      case 'capl':
      case 'capr': {
        const r = Math.min(W, 4);
        rounded(p.style === 'capl' ? 0 : -r, 0, W + r, H, r);
        g.fillStyle = p.colour;
        g.fill();
        break;
      }
      case 'tabl':
      case 'tabr': {
        const r = Math.min(W, 5);
        const x = p.style === 'tabl' ? 0 : -r;
        g.beginPath();
        g.roundRect(x, 0, W + r, H, [r, r, 0, 0]);
        g.fillStyle = p.colour;
        g.fill();
        g.fillStyle = p.icon;
        g.fillRect(0, H - 2, W, 2);
        break;
      }
      case 'label': {
        // A short text (the icon column) in white on a rounded tag of the colour.
        rounded(0, 0, W, H, 3);
        g.fillStyle = p.colour;
        g.fill();
        let size = H - 3;
        g.font = `bold ${size}px sans-serif`;
        while (size > 6 && g.measureText(p.icon).width > W - 2) g.font = `bold ${--size}px sans-serif`;
        g.fillStyle = '#ffffff';
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        g.fillText(p.icon, W / 2, H / 2 + 0.5);
        break;
      }
      case 'digit': {
        // A seven-segment display character (the icon column) in the colour on black.
        g.fillStyle = '#000000';
        g.fillRect(0, 0, W, H);
        g.font = `bold ${H - 2}px monospace`;
        g.fillStyle = p.colour;
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        g.fillText(p.icon, W / 2, H / 2 + 1);
        break;
      }
      case 'outline':
        // A bar of the colour with a black outline.
        g.fillStyle = p.colour;
        g.fillRect(0, 0, W, H);
        g.strokeStyle = '#000000';
        g.lineWidth = 1;
        g.strokeRect(0.5, 0.5, W - 1, H - 1);
        break;
      case 'blank':
        break;
      default:
        throw new Error('unknown style ' + p.style);
    }
    return Array.from(g.getImageData(0, 0, W, H).data);
  }, { p, svg });
  const gif = encodeGif(Uint8Array.from(pixels), p.width, p.height, { matte: [255, 255, 255] });
  fs.mkdirSync(path.dirname(path.join(assets, p.out)), { recursive: true });
  fs.writeFileSync(path.join(assets, p.out), gif);
}
await browser.close();

// The manifest of the pictures under icons/, and the icon set's licence beside them.
const lines = [
  '# Pictures drawn by tools/pictures/rasterise.mjs from pictures.txt: served path TAB file TAB file id.',
  '# Written by that tool; do not edit by hand.',
];
for (const p of table.filter((q) => q.out.startsWith('icons/') && q.id !== 0).sort((a, b) => a.id - b.id)) {
  const file = p.out.substring('icons/'.length);
  lines.push(`/pictures/icons/${file}\t${file}\t${[p.id, ...p.aliases].join(',')}`);
}
lines.push('/pictures/icons/LICENSE.bootstrap-icons.txt\tLICENSE.bootstrap-icons.txt');
fs.writeFileSync(path.join(assets, 'icons/manifest.txt'), lines.join('\n') + '\n');
fs.copyFileSync(path.join(modules, 'bootstrap-icons/LICENSE'), path.join(assets, 'icons/LICENSE.bootstrap-icons.txt'));
console.log(`${table.length} pictures written`);
