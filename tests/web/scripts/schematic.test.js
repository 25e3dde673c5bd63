// The schematic diagram's scripts: link routing on the grid (route.js) and the object, linking, moving,
// dropping and packing rules of the editor (Ressource.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const scripts = path.join(__dirname, '../../../assets/scripts');
const route = require(path.join(scripts, 'route.js'));
const diagram = require(path.join(scripts, 'Ressource.js'));

const W = 20, H = 10;
const cell = (c, r) => r * W + c;
const freeTab = () => new Array(W * H).fill('');

test('a route runs over free cells around occupied ones and never enters the border columns', () => {
  const tab = freeTab();
  for (let r = 0; r < 6; r++) tab[cell(8, r)] = '64';  // a wall with a gap below row 5
  const path = route.findRoute(tab, W, H, cell(3, 2), cell(14, 2));
  assert.ok(path);
  assert.equal(path[0], cell(3, 2));
  assert.equal(path[path.length - 1], cell(14, 2));
  for (const c of path) {
    assert.notEqual(tab[c], '64');
    assert.ok(c % W !== 0 && c % W !== W - 1);
  }
  // Each step goes to a neighbour; the shortest way round the wall passes row 6.
  for (let i = 1; i < path.length; i++) assert.ok([1, W].includes(Math.abs(path[i] - path[i - 1])));
  assert.ok(path.some((c) => c === cell(8, 6)));
  assert.equal(path.length, 1 + (14 - 3) + 2 * (6 - 2));
  // A walled-in end has no route.
  const closed = freeTab();
  for (const c of [cell(13, 2), cell(15, 2), cell(14, 1), cell(14, 3)]) closed[c] = '64';
  assert.equal(route.findRoute(closed, W, H, cell(3, 2), cell(14, 2)), null);
});

test('link ids name the lower column first, or the lower row when the columns are equal', () => {
  assert.equal(route.linkId(9, 4, 3, 7), '3,7,9,4');
  assert.equal(route.linkId(5, 8, 5, 2), '5,2,5,8');
  assert.equal(route.linkId(1, 1, 2, 1), '1,1,2,1');
});

test('cells take the sides their links join, a right-angle crossing shows 16, removal redraws', () => {
  const tab = freeTab();
  const router = new route.Router(tab, W, H);
  const across = router.add(cell(2, 5), cell(12, 5));
  assert.equal(router.cellCode(cell(6, 5)), route.LEFT | route.RIGHT);
  assert.equal(router.cellCode(cell(2, 5)), route.RIGHT);
  // A link straight down through the same cell (as one routed from pins above and below would pass).
  const column = [2, 3, 4, 5, 6, 7, 8].map((r) => cell(6, r));
  router.links.down = { path: column, sides: route.pathSides(column, W) };
  for (const c of column) tab[c] += 'down|';
  assert.equal(router.cellCode(cell(6, 5)), route.CROSSING);
  assert.equal(router.cellCode(cell(6, 2)), route.DOWN);
  // The cells right above and below a route's ends are not entered: a link leaves its pins sideways.
  const sideways = router.add(cell(10, 1), cell(10, 8));
  assert.ok(sideways);
  assert.ok(!router.links[sideways].path.includes(cell(10, 2)));
  router.remove(across);
  assert.equal(router.cellCode(cell(6, 5)), route.UP | route.DOWN);
  assert.equal(tab[cell(4, 5)], '');
});

test('two hundred links route on a 100 x 60 grid', () => {
  const w = 100, h = 60, tab = new Array(w * h).fill('');
  const router = new route.Router(tab, w, h);
  const started = process.hrtime.bigint();
  let routed = 0;
  for (let i = 0; i < 200; i++) {
    const r1 = 2 + (i * 7) % 56, r2 = 2 + (i * 13) % 56;
    if (router.add(r1 * w + 3 + (i % 20), r2 * w + 60 + (i % 30))) routed++;
  }
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  assert.ok(routed >= 190, `routed ${routed}`);
  console.log(`# 200 links on 100 x 60: ${ms.toFixed(1)} ms`);
});

const grid = { width: 70, height: 40 };
const obj = (id, left, top, pins, classId = 588) =>
  diagram.makeObject(grid, 1, id, '1|3588035|3589914|4201|', left, top, 4, 3, pins, classId, '/u', '', 'L', '');

test('an added object is kept inside the grid and its pins read only in whole records', () => {
  const cases = [
    [[30, 12], [30, 12]], [[0, 0], [2, 1]], [[69, 39], [64, 37]], [['12', '5'], [12, 5]],
  ];
  for (const [[l, t], [el, et]] of cases) {
    const o = obj('.FNCT.F1', l, t, '');
    assert.deepEqual([o.left, o.top], [el, et], `${l},${t}`);
  }
  assert.equal(diagram.pinCount(obj('x', 5, 5, '.In|0|136|||0|a%2Cb')), 1);
  assert.equal(diagram.pinField(obj('x', 5, 5, '.In|0|136|||0|a%2Cb'), 0, 6), 'a,b');
  assert.equal(diagram.pinCount(obj('x', 5, 5, '.In|0|136|||0')), 0);
  assert.equal(diagram.makeObject(grid, 7, '', '', 3, 3, 4, 3, '', 588).id, '7');
});

test('the post lists every object but class 0 with its pins, titles encoded', () => {
  const r = obj('.', 10, 5, '.Output|6|258|||1|Sortie, 1', 558);
  const b = obj('1', '30', '12', '.In1|0|136|.|.Output|0|');
  const none = obj('9', 5, 5, '', 0);
  assert.equal(diagram.packObjects([r, b, none]),
    '<SCV><OBJ>\n<!OHD.,10,5,558>\n<IO>.Output,6,258,,,1,Sortie%2C 1</IO>\n<PARAMS>/u</PARAMS>\n</OBJ>\n' +
    '<OBJ>\n<!OHD1,30,12,588>\n<IO>.In1,0,136,.,.Output,0,</IO>\n<PARAMS>/u</PARAMS>\n</OBJ>\n</SCV>');
});

test('a link takes one input and one output, in either order, and an input only while unlinked', () => {
  const r = obj('.', 10, 5, '.Output|6|258|||0|', 558);
  const b = obj('.FNCT.F1', 30, 12, '.In1|0|136|||1|T|.In2|2|136|.|.Output|0|');
  assert.equal(diagram.linkPins({ obj: r, pin: 0 }, { obj: b, pin: 0 }), true);
  assert.deepEqual([1, 2, 3, 4, 5].map((f) => diagram.pinField(b, 0, f)), ['0', '136', '.', '.Output', '0']);
  assert.equal(diagram.linkPins({ obj: b, pin: 1 }, { obj: r, pin: 0 }), false);  // already linked
  assert.equal(diagram.linkPins({ obj: r, pin: 0 }, { obj: r, pin: 0 }), false);  // two outputs
  assert.equal(diagram.removeObject([r, b], r), false);                            // never the resource
  const list = [r, b, obj('.FNCT.F2', 50, 12, '.In1|0|136|.FNCT.F1|.Out|0|')];
  assert.equal(diagram.removeObject(list, b), true);
  assert.equal(diagram.pinField(list[1], 0, 3), '');
});

test('a released move is undone on another object and kept inside the margins otherwise', () => {
  const a = obj('.FNCT.F1', 20, 10, '');
  const b = obj('.FNCT.F2', 40, 20, '');
  const cases = [
    [[21, 11], null],            // onto a: undone
    [[17, 12], null],            // right edge inside a's columns widened by 2
    [[27, 11], [27, 11]],        // clear of a
    [[1, 0], [3, 1]],            // raised to the margins
    [[69, 39], [62, 35]],        // lowered to the margins
  ];
  for (const [[l, t], kept] of cases) assert.deepEqual(diagram.settleMove(grid, [a, b], b, l, t), kept, `${l},${t}`);
});

test('a catalogue drop names its class and label and lands on the nearest cell', () => {
  assert.deepEqual(diagram.readDrop('RESS^588|ET'), { classId: 588, label: 'ET' });
  assert.equal(diagram.readDrop('text'), null);
  assert.deepEqual(diagram.dropCell(302, 123, 10), [30, 12]);
  assert.deepEqual(diagram.dropCell(296, 126, 10), [30, 13]);
});
