// Colour conversion of the colour picker, the coefficient calculator and the text helpers every page uses.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const scripts = path.join(__dirname, '../../../assets/scripts');
const colour = require(path.join(scripts, 'ColorPicker.js'));
const fnct = require(path.join(scripts, 'fnctaff.js'));
const common = require(path.join(scripts, 'commontools.js'));

test('colour texts: "#RRGGBB" in upper case, "---" for none', () => {
  const cases = [
    ['#1a2B3c', '#1A2B3C'],
    ['1A2B3C', '#1A2B3C'],
    ['#abc', '#AABBCC'],
    ['---', '---'],
    ['', '---'],
    ['#12345', '---'],
    ['red', '---'],
  ];
  for (const [text, want] of cases) assert.equal(colour.formatColor(colour.parseColor(text)), want, text);
});

test('hues and the light-or-dark text rule', () => {
  assert.deepEqual(colour.hslToRgb(0, 1, 0.5), { r: 255, g: 0, b: 0 });
  assert.deepEqual(colour.hslToRgb(120, 1, 0.5), { r: 0, g: 255, b: 0 });
  assert.deepEqual(colour.hslToRgb(240, 1, 0.25), { r: 0, g: 0, b: 128 });
  assert.deepEqual(colour.hslToRgb(-120, 1, 0.5), colour.hslToRgb(240, 1, 0.5));
  // The server writes white text when the components add up below 357.
  assert.equal(colour.textColorOn({ r: 119, g: 119, b: 118 }), '#FFFFFF');
  assert.equal(colour.textColorOn({ r: 119, g: 119, b: 119 }), '#000000');
  const grid = colour.palette();
  assert.ok(grid.every((row) => row.length === 12));
  assert.ok(grid.flat().every((c) => /^#[0-9A-F]{6}$/.test(c)));
  assert.equal(new Set(grid.flat()).size, grid.flat().length);
});

test('coefficients of the line through two points', () => {
  const cases = [
    [[0, 4, 20, 20], { a: 0.8, b: 4 }],
    [['4', '0', '20', '100'], { a: 6.25, b: -25 }],
    [['1,5', 3, 2.5, 5], { a: 2, b: 0 }],
    [[1, 2, 1, 5], null],
    [['', 2, 3, 4], null],
  ];
  for (const [pts, want] of cases) assert.deepEqual(fnct.coefficients(...pts), want, pts.join(' '));
});

test('field and address helpers', () => {
  assert.equal(common.fieldGet('/a/b?x=1', 1, '?'), '/a/b');
  assert.equal(common.fieldGet('/a/b?x=1', 2, '?'), 'x=1');
  assert.equal(common.fieldGet('/a/b', 2, '?'), '');
  assert.equal(common.fieldGet('a;b;c', 3), 'c');
  assert.equal(common.fieldGet('a;b', 0), '');
  assert.equal(common.removeItemFromUrl('/p?ITEM=x&Refr&LABEL=y&', 'ITEM'), '/p?Refr&LABEL=y&');
  assert.equal(common.removeItemFromUrl('/p?Refr&', 'Refr'), '/p?');
  assert.equal(common.removeItemFromUrl('/p', 'Refr'), '/p');
});

test('a post carries one button field, or each name=value pair as a field of its own', () => {
  const posted = (field) => {
    const forms = [];
    const doc = {
      createElement: (tag) => ({ tag, children: [], style: {}, appendChild(c) { this.children.push(c); },
                                 submit() { forms.push(this); } }),
      body: { appendChild() {} },
    };
    common.post({ location: {}, document: doc }, '/R-1044', field);
    assert.equal(forms.length, 1);
    assert.equal(forms[0].method, 'post');
    assert.equal(forms[0].action, '/R-1044');
    return forms[0].children.map((c) => [c.name, c.value]);
  };
  assert.deepEqual(posted('BP_13'), [['BP_13', '1']]);
  assert.deepEqual(posted('ID=305419896&CSTR=11309&VERS=2&MED=7'),
                   [['ID', '305419896'], ['CSTR', '11309'], ['VERS', '2'], ['MED', '7']]);
  assert.deepEqual(posted('A=x%26y&'), [['A', 'x&y']]);
  assert.deepEqual(posted(''), []);
});
