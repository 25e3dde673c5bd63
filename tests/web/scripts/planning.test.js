// The schedule editor's painting (planning.js) on a small stand-in for the page: choosing a level, painting
// cells by moving over them, the digits kept in the rows' hidden inputs, filling rows, the colours and the
// weekend marks of the year grid, two editors kept apart by their base.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const planning = require(path.join(__dirname, '../../../assets/scripts/planning.js'));

// Elements with the attributes the editor uses, found by id and by name; those of the page before are gone.
let shown = [];
function page(elements) {
  for (const e of shown) e.isConnected = false;
  const all = elements.map((e) => ({ className: '', value: '', disabled: false, isConnected: true, style: {}, ...e }));
  shown = all;
  globalThis.document = {
    getElementById: (id) => all.find((e) => e.id === id) || null,
    getElementsByName: (name) => all.filter((e) => e.name === name),
  };
  const byId = (id) => all.find((e) => e.id === id);
  return { byId, byName: (name) => all.find((e) => e.name === name) };
}

// A week editor of base b with Monday's row of n cells.
function weekEditor(b, n, digits) {
  const elements = [
    { id: 'WDI' + b, value: '' },
    { id: 'CD' + b },
    { id: 'CCH' + b, name: 'C_9999' + b, value: '0' },
    { id: 'C_9998' + b, name: 'C_9998' + b, disabled: true },
    { name: 'C_0104' + b, className: 'WHD', value: digits },
    { id: 'legend1_' + b, className: 'CHM' + b },
  ];
  for (let k = 1; k <= n; k++) elements.push({ id: `0104${b}:${k}`, className: 'WHR' + b });
  return elements;
}

test('colours of the digits: the page\'s own function, else the fixed order', () => {
  page([]);
  assert.equal(planning.WIToCOrDefault('0000', '1'), '#00FF00');
  assert.equal(planning.WIToCOrDefault('0000', 'e'), '#D5D500');
  assert.equal(planning.WIToCOrDefault('0000', 'F'), '#FFFFFF');
  assert.equal(planning.WIToCOrDefault('0000', ''), '#FFFFFF');
  globalThis.WIToC_0005 = (d) => (d === '1' ? '#123456' : '#FFFFFF');
  assert.equal(planning.WIToCOrDefault('0005', '1'), '#123456');
  delete globalThis.WIToC_0005;
  assert.equal(planning.WPInvert('#00FF00'), '#FF00FF');
});

test('a chosen level paints the cells the pointer moves over, and only while pressed', () => {
  const p = page(weekEditor('0000', 6, '000000'));
  const cell = (k) => p.byId(`01040000:${k}`);
  // Without a chosen level, pressing paints nothing.
  planning.WPS(1, 'C_99980000');
  planning.WPA(cell(1), 0, '0000');
  assert.equal(p.byName('C_01040000').value, '000000');
  assert.equal(p.byId('C_99980000').disabled, true);
  // The legend's level 2, then a drag over cells 2..4.
  planning.WPM(p.byId('legend1_0000'), '2', '0000');
  assert.equal(p.byId('CCH0000').value, '2');
  assert.equal(p.byId('WDI0000').value, '2');
  assert.equal(p.byId('CD0000').style.backgroundColor, '#FF0000');
  planning.WPS(1, 'C_99980000');
  assert.equal(p.byId('C_99980000').disabled, false, 'painting enables the validate button');
  for (const k of [2, 3, 4]) {
    planning.WPA(cell(k), 0, '0000');
    planning.WPA(cell(k), 1, '0000');
  }
  planning.WPS(0, '');
  assert.equal(p.byName('C_01040000').value, '022200');
  assert.equal(cell(3).style.backgroundColor, '#FF0000');
  // Hovering after the release shows the inverted colour and paints nothing.
  planning.WPA(cell(5), 0, '0000');
  assert.equal(cell(5).style.backgroundColor, '#3F3F3F');
  planning.WPA(cell(5), 1, '0000');
  assert.equal(cell(5).style.backgroundColor, '#C0C0C0');
  assert.equal(p.byName('C_01040000').value, '022200');
  // A click paints one cell.
  planning.WPC(cell(6), 'C_99980000');
  assert.equal(p.byName('C_01040000').value, '022202');
  // A digit without a colour clears the choice.
  planning.WPM(p.byId('legend1_0000'), 'F', '0000');
  planning.WPC(cell(1), 'C_99980000');
  assert.equal(p.byName('C_01040000').value, '022202');
});

test('cells name their row\'s hidden input and their position in it', () => {
  const p = page(weekEditor('0000', 4, '0123'));
  const cell = p.byId('01040000:3');
  assert.equal(planning.CellIdToTadName(cell), '2');
  assert.equal(planning.CellIdToTadName(cell, 'A'), 'A');
  assert.equal(p.byName('C_01040000').value, '01A3');
  assert.equal(planning.CellIdToTadName({ id: '01040000:9' }), '', 'beyond the row');
  assert.equal(planning.CellIdToTadName({ id: 'nocolon' }), '');
});

test('"All" fills a row with the painting level; a row is coloured from its digits', () => {
  const p = page(weekEditor('0000', 4, '0120'));
  p.byId('CCH0000').value = '3';
  planning.WPDA('C_01040000', '0000');
  assert.equal(p.byName('C_01040000').value, '3333');
  planning.WDA('01040000:0', '', 'sat.gif', 'sun.gif', '0000');
  assert.equal(p.byId('01040000:4').style.backgroundColor, '#0000FF');
});

test('the year grid marks its weekends when asked', () => {
  const elements = [
    { name: 'C_00060000', value: '0011' },
    { id: '0000:32', value: 'true' },
    { id: '0000:33', value: 'false' },
  ];
  for (let d = 1; d <= 4; d++) elements.push({ id: `00060000:${d}`, className: 'WHA0000' });
  const p = page(elements);
  planning.WDA('00060000:0', '0336', 'sat.gif', 'sun.gif', '0000');
  assert.equal(p.byId('00060000:3').style.backgroundImage, 'url(sat.gif)');
  assert.equal(p.byId('00060000:4').style.backgroundImage, '', 'Sundays are not marked');
  assert.equal(p.byId('00060000:4').style.backgroundColor, '#00FF00');
  // A day type chosen in the legend paints days.
  planning.WPM({ className: 'CHT0000' }, '1', '0000');
  assert.equal(planning.state().WPYearItem, '1');
  planning.WPS(1, '');
  planning.WPA(p.byId('00060000:1'), 0, '0000');
  planning.WPS(0, '');
  assert.equal(p.byName('C_00060000').value, '1011');
});

test('two editors on one page keep their own items', () => {
  const p = page([...weekEditor('0007', 2, '00'), ...weekEditor('0008', 2, '00')]);
  planning.WPM(p.byId('legend1_0007'), '1', '0007');
  planning.WPM(p.byId('legend1_0008'), '2', '0008');
  planning.WPC(p.byId('01040007:1'), 'C_99980007');
  planning.WPC(p.byId('01040008:2'), 'C_99980008');
  assert.equal(p.byName('C_01040007').value, '10');
  assert.equal(p.byName('C_01040008').value, '02');
  assert.equal(p.byId('C_99980007').disabled, false);
});
