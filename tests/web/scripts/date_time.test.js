// Date and duration logic of the page scripts: the calendar's text forms and month grid, the duration
// converter.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const scripts = path.join(__dirname, '../../../assets/scripts');
const calendar = require(path.join(scripts, 'calendar.js'));
const duration = require(path.join(scripts, 'TimeToSec.js'));

test('calendar reads the program date forms and refuses impossible dates', () => {
  const cases = [
    ['14/12/2026', { year: 2026, month: 12, day: 14, hour: 0, minute: 0, second: 0, hasTime: false }],
    ['01/03/2024 07:05:09', { year: 2024, month: 3, day: 1, hour: 7, minute: 5, second: 9, hasTime: true }],
    [' 29/02/24 23:59 ', { year: 2024, month: 2, day: 29, hour: 23, minute: 59, second: 0, hasTime: true }],
    ['29/02/2023', null],
    ['31/04/2026', null],
    ['00/01/2026', null],
    ['12/13/2026', null],
    ['01/01/2026 24:00:00', null],
    ['2026-01-01', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(calendar.parseDateText(text), want, text);
});

test('calendar writes dates back in the form the input had', () => {
  const d = { year: 2026, month: 1, day: 5, hour: 8, minute: 3, second: 0 };
  assert.equal(calendar.formatDateText(d, false), '05/01/2026');
  assert.equal(calendar.formatDateText(d, true), '05/01/2026 08:03:00');
  const back = calendar.parseDateText(calendar.formatDateText(d, true));
  assert.equal(calendar.formatDateText(back, true), '05/01/2026 08:03:00');
});

test('month grid starts on Monday and holds every day once', () => {
  // December 2026 starts on a Tuesday; February 2021 fills exactly four weeks.
  const dec = calendar.monthGrid(2026, 12);
  assert.deepEqual(dec[0], [0, 1, 2, 3, 4, 5, 6]);
  assert.deepEqual(dec.flat().filter(Boolean), Array.from({ length: 31 }, (_, i) => i + 1));
  const feb = calendar.monthGrid(2021, 2);
  assert.equal(feb.length, 4);
  assert.deepEqual(feb[0], [1, 2, 3, 4, 5, 6, 7]);
  assert.equal(calendar.daysInMonth(2024, 2), 29);
  assert.equal(calendar.daysInMonth(2100, 2), 28);
});

test('duration converter turns parts into seconds and back', () => {
  const cases = [
    [[1, 2, 3, 4], 93784],
    [['', '', '', ''], 0],
    [[0, 0, 90, 0], 5400],
    [['0.5', 0, 0, 0], 43200],
    [[0, -1, 0, 0], NaN],
    [['x', 0, 0, 0], NaN],
  ];
  for (const [parts, want] of cases) assert.deepEqual(duration.toSeconds(...parts), want, parts.join(','));
  assert.deepEqual(duration.splitSeconds(93784), { days: 1, hours: 2, minutes: 3, seconds: 4 });
  assert.deepEqual(duration.splitSeconds('-5'), { days: 0, hours: 0, minutes: 0, seconds: 0 });
  assert.deepEqual(duration.splitSeconds('abc'), { days: 0, hours: 0, minutes: 0, seconds: 0 });
});
