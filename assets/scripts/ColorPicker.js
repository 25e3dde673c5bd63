/* Colour entry: a grid of colours that opens beside a colour input (WColorPicker) and writes the chosen
 * colour as "#RRGGBB", or "---" for no colour. */
(function (global) {
  'use strict';

  function hex2(n) {
    var s = Math.max(0, Math.min(255, Math.round(n))).toString(16).toUpperCase();
    return s.length < 2 ? '0' + s : s;
  }

  // {r, g, b} of "#RRGGBB", "#RGB" or "RRGGBB"; null for "---", empty or anything else.
  function parseColor(text) {
    var s = String(text || '').trim();
    var m = /^#?([0-9a-f]{6})$/i.exec(s);
    if (m) {
      var v = parseInt(m[1], 16);
      return { r: (v >> 16) & 255, g: (v >> 8) & 255, b: v & 255 };
    }
    m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(s);
    if (m) return { r: parseInt(m[1] + m[1], 16), g: parseInt(m[2] + m[2], 16), b: parseInt(m[3] + m[3], 16) };
    return null;
  }

  // "#RRGGBB" of a colour, "---" for none.
  function formatColor(c) {
    return c ? '#' + hex2(c.r) + hex2(c.g) + hex2(c.b) : '---';
  }

  // A colour of hue (0..360), saturation and lightness (0..1).
  function hslToRgb(h, s, l) {
    h = ((h % 360) + 360) % 360;
    var c = (1 - Math.abs(2 * l - 1)) * s;
    var x = c * (1 - Math.abs(((h / 60) % 2) - 1));
    var m = l - c / 2;
    var rgb = h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x] : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
    return { r: Math.round((rgb[0] + m) * 255), g: Math.round((rgb[1] + m) * 255), b: Math.round((rgb[2] + m) * 255) };
  }

  // Text colour that reads on a background: white when the three components add up below 357 (as the
  // server decides for colour inputs), else black.
  function textColorOn(c) {
    return c && c.r + c.g + c.b < 357 ? '#FFFFFF' : '#000000';
  }

  // The grid: a row of greys, then rows of hues at falling lightness.
  function palette() {
    var rows = [];
    var greys = [];
    for (var i = 0; i < 12; i++) greys.push(formatColor({ r: i * 255 / 11, g: i * 255 / 11, b: i * 255 / 11 }));
    rows.push(greys);
    [0.85, 0.7, 0.55, 0.45, 0.35, 0.25].forEach(function (l) {
      var row = [];
      for (var h = 0; h < 360; h += 30) row.push(formatColor(hslToRgb(h, 0.75, l)));
      rows.push(row);
    });
    return rows;
  }

  var api = { parseColor: parseColor, formatColor: formatColor, hslToRgb: hslToRgb, textColorOn: textColorOn, palette: palette };
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (!global.document) return;
  var doc = global.document;

  function setInput(input, text) {
    input.value = text;
    var c = parseColor(text);
    input.style.backgroundColor = c ? text : '';
    input.style.color = c ? textColorOn(c) : '';
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // picture, colour input (element or id), title, close-picture URL, placement ("top", "middle", "bottom").
  global.WColorPicker = function (picture, input, title, closeUrl, placement) {
    if (typeof input === 'string') input = doc.getElementById(input);
    if (!input) return;
    var body = global.WPopupOpen(picture, title, placement);
    var grid = doc.createElement('div');
    grid.className = 'w-colors';
    palette().forEach(function (row) {
      row.forEach(function (text) {
        var cell = doc.createElement('button');
        cell.type = 'button';
        cell.className = 'w-color';
        cell.title = text;
        cell.style.backgroundColor = text;
        cell.onclick = function () {
          setInput(input, text);
          global.WPopupClose();
        };
        grid.appendChild(cell);
      });
    });
    body.appendChild(grid);
    var none = doc.createElement('button');
    none.type = 'button';
    none.className = 'btn btn-default btn-xs';
    none.textContent = '---';
    none.onclick = function () {
      setInput(input, '---');
      global.WPopupClose();
    };
    body.appendChild(none);
  };
})(typeof window !== 'undefined' ? window : globalThis);
