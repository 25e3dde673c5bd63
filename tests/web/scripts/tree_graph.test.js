// The record walk of the tree control and the point texts of the graph control.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const scripts = path.join(__dirname, '../../../assets/scripts');
const tree = require(path.join(scripts, 'tree.js'));
const graph = require(path.join(scripts, 'graph.js'));

// One record: next sibling, length, open/children/selected flags, picture, style, caption, link, value.
function record(next, open, children, selected, picture, caption, link, value) {
  const body = `${open}${children}${selected}${picture.toString(16).toUpperCase().padStart(8, '0')}0\t${caption}\t${link}\t${value}`;
  const length = 10 + body.length;
  return next.toString(16).toUpperCase().padStart(6, '0') + length.toString(16).toUpperCase().padStart(4, '0') + body;
}

test('the thirty-character record of one root item reads back', () => {
  const text = '000000' + '001E' + '000' + '00057540' + '0' + '\tA\t/x\t:A';
  assert.equal(text.length, 30);
  const items = tree.parseTree(text);
  assert.equal(items.length, 1);
  assert.deepEqual(
    [items[0].caption, items[0].link, items[0].value, items[0].picture, items[0].hasChildren, items[0].open],
    ['A', '/x', ':A', 357696, false, false]);
});

test('siblings follow their positions and children follow their parent record', () => {
  const child = record(0, 0, 0, 1, 1, 'C', '/c', ':P.C');
  let parent = record(0, 1, 1, 0, 1, 'P', '/p', ':P');
  const second = record(0, 0, 0, 0, 1, 'S', '/s', ':S');
  parent = record(parent.length + child.length, 1, 1, 0, 1, 'P', '/p', ':P');
  const items = tree.parseTree(parent + child + second);
  assert.deepEqual(items.map((r) => r.caption), ['P', 'S']);
  assert.deepEqual(items[0].children.map((r) => [r.caption, r.selected, r.depth]), [['C', true, 2]]);
  assert.deepEqual(tree.parseTree(''), []);
  // A damaged text stops the walk instead of looping.
  assert.deepEqual(tree.parseTree('000000000Z').length, 0);
  assert.deepEqual(tree.openPositions('30|0'), { 30: true, 0: true });
});

test('graph points, their form fields and the snapping of a dragged point', () => {
  const cases = [
    ['0|1|2;1|3.5|-4|3;', [{ flags: 0, x: 1, y: 2, index: 0 }, { flags: 1, x: 3.5, y: -4, index: 3 }]],
    ['', []],
    ['bad;2|x|1;4|5|6', [{ flags: 4, x: 5, y: 6, index: 0 }]],
  ];
  for (const [text, want] of cases) assert.deepEqual(graph.parsePoints(text), want, text);
  assert.equal(graph.fieldName(100, 2, { index: 0 }, 3), 'C_01030002');
  assert.equal(graph.fieldName(100, 2, { index: 7 }, 3), 'C_01070002');
  assert.equal(graph.snap(12.4, 0, 100, 5), 10);
  assert.equal(graph.snap(130, 0, 100, 5), 100);
  assert.equal(graph.snap(-3, 0, 100, 0), 0);
});

test('a dropped tree item posts the move of its node under the target', () => {
  const drag = require(path.join(scripts, 'drag.js'));
  const cases = [
    [':A.B', ':C', ':A.B^:C'],
    [':A', ':A', ''],
    ['', ':C', ''],
    [':A^x', ':C', ''],
  ];
  for (const [source, target, want] of cases) assert.equal(drag.moveValue(source, target), want, `${source} ${target}`);
});
