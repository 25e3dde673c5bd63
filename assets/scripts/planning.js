// The schedule editor in the browser: painting the quarter hours of day rows and the days of the year grid
// with the level (or the day type) chosen in the legend.
//
// The server writes the grid and, per editor (field base b, 4 digits), the functions WIToC_<b> (the colour
// of a digit), WPInit<b> (colours every row; called at load) and WPSA<b> (fills every row with the painting
// level). Each row keeps one hexadecimal digit per cell in its hidden input "C_" + row code + b, which the
// form posts. Cells: class "WHR" + b (quarter hours) or "WHA" + b (days), id row code + b + ":" + cell.
// Legend cells: "CHM" + b (levels) and "CHT" + b (day types). Mouse, pen and touch go through pointer
// events: pressing on a row starts painting, moving over cells paints them, releasing stops.
'use strict';

// The item being painted (a digit, "" for none) of the day rows and of the year grid, the field base of the
// editor they belong to, whether painting is on, and the last hidden input looked up.
var WPDayItem = '';
var WPYearItem = '';
var WPBase = '-1';
var WPDrawing = 0;
var WPLastName = '';
var WPLastInput = null;

// The colour of each level (and day type) 0..E when the page gives none.
var WPColors = ['#C0C0C0', '#00FF00', '#FF0000', '#0000FF', '#FFFF00', '#808080', '#80FF80', '#FF8080',
  '#00FFFF', '#FFFF80', '#606060', '#008000', '#800000', '#000080', '#D5D500'];

function WPInput(name) {
  if (name !== WPLastName || WPLastInput === null || !WPLastInput.isConnected) {
    WPLastName = name;
    WPLastInput = document.getElementsByName(name)[0] || null;
  }
  return WPLastInput;
}

// The hidden input of the year item ("WYI" + base) or of the day item ("WDI" + base) of the current base:
// read, and set when the value is not empty.
function WGI(year, value) {
  var el = document.getElementById((year ? 'WYI' : 'WDI') + WPBase);
  if (!el) return '';
  if (value !== undefined && value !== null && value !== '') el.value = value;
  return el.value;
}

// The base of a cell from its class name (after its first three characters); another base reloads the
// items of that editor.
function WSI(cell) {
  var base = String(cell.className || '').substring(3, 7);
  if (base === '' || base === WPBase) return;
  WPBase = base;
  WPDayItem = WGI(0);
  WPYearItem = WGI(1);
}

function WAV(id) {
  if (!id) return;
  var el = document.getElementById(id) || document.getElementsByName(id)[0];
  if (el) el.disabled = false;
}

// Painting starts (down) when an item is chosen; it enables the control id (the validate button).
function WPS(down, id) {
  WPDrawing = down && (WPDayItem !== '' || WPYearItem !== '') ? 1 : 0;
  if (WPDrawing) WAV(id);
}

// A click paints one cell.
function WPC(cell, id) {
  WSI(cell);
  WPS(1, id);
  WPA(cell, 0, WPBase);
  WPS(0, '');
}

function WIToCOrDefault(base, digit) {
  var own = typeof window !== 'undefined' ? window['WIToC_' + base] : globalThis['WIToC_' + base];
  if (typeof own === 'function') return own(String(digit).toUpperCase());
  var n = /^[0-9A-Ea-e]$/.test(String(digit)) ? parseInt(digit, 16) : -1;
  return n >= 0 ? WPColors[n] : '#FFFFFF';
}

// Chooses the item to paint: a day type from a "CHT" or "WHA" cell, else a level. A digit without a
// colour clears the choice.
function WPM(cell, digit, base) {
  WSI(cell);
  var kind = String(cell.className || '').substring(0, 3);
  var year = kind === 'CHT' || kind === 'WHA';
  var colour = WIToCOrDefault(base, digit);
  var item = colour === '#FFFFFF' ? '' : String(digit).toUpperCase();
  if (year) {
    WPYearItem = item;
  } else {
    WPDayItem = item;
  }
  var kept = document.getElementById((year ? 'WYI' : 'WDI') + base);
  if (kept) kept.value = item;
  if (kind === 'CHM') {
    var shown = document.getElementById('CD' + base);
    if (shown) shown.style.backgroundColor = colour;
    var level = document.getElementById('CCH' + base);
    if (level && item !== '') level.value = item;
  } else if (kind === 'CHT') {
    var shownYear = document.getElementById('CA' + base);
    if (shownYear) shownYear.style.backgroundColor = colour;
  }
}

// Fills the row's hidden input with the painting level of the editor.
function WPDA(name, base) {
  var input = WPInput(name);
  var level = document.getElementById('CCH' + base);
  if (!input || !level || level.value === '') return;
  input.value = level.value.charAt(0).repeat(input.value.length);
}

// The hidden input of a cell is "C_" + its id up to ":", its position the number after ":". With a digit the
// character there is replaced; the answer is the character there.
function CellIdToTadName(cell, digit) {
  var id = String(cell.id || '');
  var colon = id.indexOf(':');
  if (colon < 0) return '';
  var input = WPInput('C_' + id.substring(0, colon));
  var at = parseInt(id.substring(colon + 1), 10) - 1;
  if (!input || !(at >= 0) || at >= input.value.length) return '';
  if (digit !== undefined && digit !== null && digit !== '') {
    var v = input.value;
    input.value = v.substring(0, at) + String(digit).charAt(0) + v.substring(at + 1);
  }
  return input.value.charAt(at);
}

// Colours the cells of a row from its hidden input; the weekend days of a month row get their marks.
function WDA(prefix, weekends, saturday, sunday, base) {
  var row = String(prefix).substring(0, String(prefix).indexOf(':'));
  var input = WPInput('C_' + row);
  if (!input) return;
  for (var k = 1; k <= input.value.length; k++) {
    var cell = document.getElementById(row + ':' + k);
    if (cell) {
      cell.style.backgroundColor = WIToCOrDefault(base, input.value.charAt(k - 1));
      cell.style.backgroundImage = '';
    }
  }
  var option = function (n) {
    var el = document.getElementById(base + ':' + n);
    return !!el && el.value === 'true';
  };
  var saturdays = option(32), sundays = option(33);
  for (var i = 0; i + 1 < String(weekends).length; i += 2) {
    var n = parseInt(String(weekends).substring(i, i + 2), 10);
    var day = n & 31;
    var mark = n < 32 ? (saturdays ? saturday : '') : (sundays ? sunday : '');
    var marked = document.getElementById(row + ':' + day);
    if (marked && mark) marked.style.backgroundImage = 'url(' + mark + ')';
  }
}

// Over a cell (out = 0) and out of it (out = 1): while painting with a chosen item, the cell takes it;
// otherwise the cell shows its colour, inverted while the pointer is over it.
function WPA(cell, out, base) {
  WSI(cell);
  var year = String(cell.className || '').substring(0, 3) === 'WHA';
  var item = year ? WPYearItem : WPDayItem;
  if (WPDrawing && item !== '') {
    CellIdToTadName(cell, item);
    cell.style.backgroundColor = WIToCOrDefault(base, item);
    return;
  }
  var colour = WIToCOrDefault(base, CellIdToTadName(cell));
  cell.style.backgroundColor = out ? colour : WPInvert(colour);
}

function WPInvert(colour) {
  var n = parseInt(String(colour).replace('#', ''), 16);
  if (isNaN(n)) return colour;
  return '#' + ((n ^ 0xFFFFFF) >>> 0).toString(16).toUpperCase().padStart(6, '0');
}

// Touch and pen: a pressed pointer is not kept by the cell it went down on, so the cells it moves over hear
// it; a release anywhere ends the painting.
if (typeof document !== 'undefined' && document.addEventListener) {
  document.addEventListener('pointerdown', function (e) {
    var cell = e.target;
    if (cell && /^(WHR|WHA)/.test(String(cell.className || ''))) WSI(cell);
    if (cell && cell.hasPointerCapture && cell.hasPointerCapture(e.pointerId)) cell.releasePointerCapture(e.pointerId);
  }, true);
  document.addEventListener('pointerup', function () { WPDrawing = 0; });
  document.addEventListener('pointercancel', function () { WPDrawing = 0; });
}

if (typeof module !== 'undefined') {
  module.exports = {
    WGI, WSI, WAV, WPS, WPC, WIToCOrDefault, WPM, WPDA, CellIdToTadName, WDA, WPA, WPInvert,
    state: () => ({ WPDayItem, WPYearItem, WPBase, WPDrawing }),
  };
}
