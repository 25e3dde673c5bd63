// The synoptic menu script: the entry tree from the level bars, the item styles and the dominant digits.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const menu = require(path.join(__dirname, '../../../assets/scripts/synoptic_menu.js'));

test('entries nest by their level bars and separators are "-" alone', () => {
  const tree = menu.parseItems([
    ['|Home', '/h', '', '', '', '_self'],
    ['||Sub', '/s', '', '', '', '_self', '0'],
    ['||-'],
    ['|Last'],
    ['|||Deep', '/d', '', '', '', '_self'],  // deeper than open: below the last entry
    'bad',
    [],
  ]);
  assert.deepEqual(tree.map((n) => n.text), ['Home', 'Last']);
  assert.deepEqual(tree[0].children.map((n) => [n.text, n.separator, n.style]), [['Sub', false, 0], ['-', true, -1]]);
  assert.deepEqual(tree[1].children.map((n) => n.text), ['Deep']);
  assert.deepEqual(menu.parseItems(null), []);
});

test('item styles and the dominant digits', () => {
  assert.deepEqual(menu.parseStyle(['fontStyle={"fontStyle": "normal"}', 'fontColor=#FF0000,#00FFFF']), {
    fontStyle: { fontStyle: 'normal' },
    fontColor: ['#FF0000', '#00FFFF'],
  });
  assert.deepEqual(menu.parseStyle(['fontStyle={bad', 'nokey']), { fontStyle: {} });
  assert.deepEqual(menu.dominantStyles('0102', 5), [-1, 0, -1, 1, -1]);
  assert.deepEqual(menu.dominantStyles('', 2), [-1, -1]);
});
