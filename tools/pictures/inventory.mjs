// The inventory of the files that pages name by store position (pictures, style sheets, scripts):
// assets/inventory.txt, one line a file id, tab separated:
//   id  kind  size  status  role
// kind, size and status come from the embedded files (the manifests of assets/*/); an id that the C++ code
// quotes as a picture, icon, script or style sheet but that no manifest embeds is "missing"; an id that only
// the documents name (kept in the file) is "pending" until its pages are built. role is kept from the file;
// it defaults to the picture table's role or the file name.
//
//   node tools/pictures/inventory.mjs          rewrites assets/inventory.txt
//   node tools/pictures/inventory.mjs --check  exit 1 (and says why) when the file is not current or an id
//                                              that the code quotes is missing
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const assets = path.join(root, 'assets');
const inventoryFile = path.join(assets, 'inventory.txt');
const check = process.argv.includes('--check');

// Embedded files with a quoted id, from every manifest.
const embedded = new Map();
for (const dir of fs.readdirSync(assets)) {
  const manifest = path.join(assets, dir, 'manifest.txt');
  if (!fs.existsSync(manifest)) continue;
  for (const line of fs.readFileSync(manifest, 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [, file, ids] = line.split('\t');
    if (!ids) continue;
    const source = path.join(assets, dir, file);
    for (const id of ids.split(',')) embedded.set(Number(id), { file: path.relative(assets, source), bytes: fs.readFileSync(source) });
  }
}
function describe(bytes, file) {
  const ext = path.extname(file).substring(1).toLowerCase();
  if (bytes.subarray(0, 4).toString('latin1') === 'GIF8') return ['gif', `${bytes.readUInt16LE(6)}x${bytes.readUInt16LE(8)}`];
  if (bytes.subarray(1, 4).toString('latin1') === 'PNG') return ['png', `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`];
  return [ext || 'bin', `${bytes.length}B`];
}

// Ids that the C++ code quotes: picture and icon constants, the icon of node class descriptors, the script
// feature table, style sheets, and literal ids handed to the picture writers.
const quoted = new Map();  // id -> first source file
// The script feature table names every script; a script is needed once a page asks for its feature, which
// the crawl of the pages checks, so an id named only there may be pending.
const named = new Map();
const kNotFiles = new Set([65535, 65536, 983040, 1048576]);
function note(id, file, into) {
  if (id >= 90 && !kNotFiles.has(id) && !into.has(id)) into.set(id, file);
}
const patterns = [
  /\bk(?:Pic|Icon|Unit(?:Icon|StyleSheet|SummaryPicture)|Common(?:Tools|Styles))\w*\s*=\s*(\d+)/g,
  /\bkFrame\[\]\s*=\s*\{([\d,\s]+)\}/g,
  /\bNodInfo\(\s*[^,()]+,\s*[^,()]+,\s*(\d+)\s*,/g,
  /\b(?:LibFileUrl|LibFileUrlOfKind|WriteLibImage|BeginLibImage)\(\s*(\d+)\b/g,
];
function scan(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) scan(p);
    else if (/\.(cpp|h|inc)$/.test(entry.name)) {
      const text = fs.readFileSync(p, 'utf8');
      for (const re of patterns)
        for (const m of text.matchAll(re)) for (const n of m[1].split(',')) if (n.trim()) note(Number(n), path.relative(root, p), quoted);
      for (const m of text.matchAll(/\{kScript\w+,\s*(\d+)/g)) note(Number(m[1]), path.relative(root, p), named);
    }
  }
}
const kSkip = new Set(['tests', 'testing', 'tools', 'bench', 'fuzz', 'assets', 'build', 'node_modules']);
for (const entry of fs.readdirSync(root, { withFileTypes: true }))
  if (entry.isDirectory() && !entry.name.startsWith('.') && !kSkip.has(entry.name) && !entry.name.startsWith('build')) scan(path.join(root, entry.name));

// Roles of the drawn pictures.
const roles = new Map();
for (const line of fs.readFileSync(path.join(assets, 'icons/pictures.txt'), 'utf8').split('\n')) {
  if (!line.trim() || line.startsWith('#')) continue;
  const f = line.split('\t');
  for (const id of f[0].split(',').map(Number)) if (id) roles.set(id, f[7]);
}

// What the file keeps: the role, and the ids only the documents name.
const kept = new Map();
const header = [];
if (fs.existsSync(inventoryFile)) {
  for (const line of fs.readFileSync(inventoryFile, 'utf8').split('\n')) {
    if (line.startsWith('#')) header.push(line);
    if (!line.trim() || line.startsWith('#')) continue;
    const [id, kind, size, status, role] = line.split('\t');
    kept.set(Number(id), { kind, size, status, role });
  }
}

const ids = new Set([...embedded.keys(), ...quoted.keys(), ...named.keys(), ...kept.keys()]);
const rows = [];
const problems = [];
for (const id of [...ids].sort((a, b) => a - b)) {
  const e = embedded.get(id);
  const k = kept.get(id) || {};
  let kind, size, status;
  if (e) {
    [kind, size] = describe(e.bytes, e.file);
    status = 'embedded';
  } else {
    kind = k.kind && k.kind !== '-' ? k.kind : 'gif';
    size = k.size || '-';
    status = quoted.has(id) ? 'missing' : 'pending';
    if (quoted.has(id)) problems.push(`id ${id} (quoted in ${quoted.get(id)}) is not embedded`);
  }
  const role = k.role && k.role !== '-' ? k.role : roles.get(id) || (e ? path.basename(e.file) : '-');
  rows.push([id, kind, size, status, role].join('\t'));
}
const head = header.length
  ? header
  : [
      '# Files that pages name by store position: pictures, style sheets and scripts. Written by',
      '# tools/pictures/inventory.mjs from the manifests and the C++ code; the role column is kept.',
      '# id\tkind\tsize\tstatus (embedded, pending: only the documents name it so far, missing)\trole',
    ];
const text = head.join('\n') + '\n' + rows.join('\n') + '\n';
if (check) {
  const current = fs.existsSync(inventoryFile) ? fs.readFileSync(inventoryFile, 'utf8') : '';
  if (current !== text) problems.push('assets/inventory.txt is not current: run node tools/pictures/inventory.mjs');
  for (const p of problems) console.log(p);
  process.exit(problems.length ? 1 : 0);
}
fs.writeFileSync(inventoryFile, text);
for (const p of problems) console.log(p);
console.log(`${rows.length} ids, ${problems.length} missing`);
