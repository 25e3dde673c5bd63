// The actors' edit menu entries and blinking codes of the window tools.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const gui = require(path.join(__dirname, '../../../assets/scripts/gui.js'));

test('edit menu entries of an actor', () => {
  assert.deepEqual(gui.actorMenuEntries('|a>/V/A1>Editer>0|a>/V/A1>Supprimer>1'), [
    { url: '/V/A1', caption: 'Editer', action: 0 },
    { url: '/V/A1', caption: 'Supprimer', action: 1 },
  ]);
  for (const bad of ['', '|', '|b>/x>y>0', '|a>/x', null, undefined]) assert.deepEqual(gui.actorMenuEntries(bad), [], String(bad));
});

test('blinking codes', () => {
  const cases = [['F5', 5], ['F0', 0], ['F12', 12], ['Fx', 0], ['5', 0], ['', 0], [null, 0]];
  for (const [value, want] of cases) assert.equal(gui.flashCode(value), want, String(value));
});

test('the date actor pop-up writes the day in its pattern', () => {
  const calendar = require(path.join(__dirname, '../../../assets/scripts/calendar.js'));
  const day = { year: 2026, month: 3, day: 7 };
  assert.equal(calendar.formatPattern(day, 'MM/dd/yyyy'), '03/07/2026');
  assert.equal(calendar.formatPattern(day, 'yyyy-MM-dd'), '2026-03-07');
  assert.equal(calendar.formatPattern(day, ''), '07/03/2026');
});
