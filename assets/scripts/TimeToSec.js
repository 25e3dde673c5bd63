/* Duration entry: a converter that turns days, hours, minutes and seconds into the number of seconds that
 * a duration input holds (WFctTimeToSec). */
(function (global) {
  'use strict';

  // Seconds of a duration given in parts; empty or bad parts count as 0, negative parts are refused (NaN).
  function toSeconds(days, hours, minutes, seconds) {
    var parts = [days, hours, minutes, seconds].map(function (v) {
      var s = String(v === undefined || v === null ? '' : v).trim();
      return s === '' ? 0 : Number(s);
    });
    if (parts.some(function (v) { return !isFinite(v) || v < 0; })) return NaN;
    return Math.round(((parts[0] * 24 + parts[1]) * 60 + parts[2]) * 60 + parts[3]);
  }

  // {days, hours, minutes, seconds} of a number of seconds (0 for a bad or negative number).
  function splitSeconds(total) {
    var n = Math.floor(Number(total));
    if (!isFinite(n) || n < 0) n = 0;
    return { days: Math.floor(n / 86400), hours: Math.floor(n / 3600) % 24, minutes: Math.floor(n / 60) % 60, seconds: n % 60 };
  }

  if (typeof module === 'object' && module.exports) module.exports = { toSeconds: toSeconds, splitSeconds: splitSeconds };
  if (!global.document) return;
  var doc = global.document;

  // event, picture, duration input, close-picture URL, title, unit texts for days, hours, minutes, seconds.
  global.WFctTimeToSec = function (event, picture, input, closeUrl, title, uDay, uHour, uMin, uSec) {
    if (typeof input === 'string') input = doc.getElementById(input);
    if (!input) return;
    var body = global.WPopupOpen(picture, title, 'bottom');
    var parts = splitSeconds(input.value);
    var form = doc.createElement('div');
    form.className = 'w-duration';
    var fields = {};
    [['days', uDay || 'd'], ['hours', uHour || 'h'], ['minutes', uMin || 'min'], ['seconds', uSec || 's']].forEach(function (p) {
      var label = doc.createElement('label');
      var box = doc.createElement('input');
      box.type = 'number';
      box.min = '0';
      box.value = parts[p[0]];
      box.oninput = update;
      fields[p[0]] = box;
      label.appendChild(box);
      label.appendChild(doc.createTextNode(' ' + p[1]));
      form.appendChild(label);
    });
    var result = doc.createElement('div');
    result.className = 'w-duration-result';
    var ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'btn btn-primary btn-xs';
    ok.textContent = 'OK';
    function value() {
      return toSeconds(fields.days.value, fields.hours.value, fields.minutes.value, fields.seconds.value);
    }
    function update() {
      var v = value();
      result.textContent = isNaN(v) ? '?' : '= ' + v + ' ' + (uSec || 's');
      ok.disabled = isNaN(v);
    }
    ok.onclick = function () {
      var v = value();
      if (isNaN(v)) return;
      input.value = String(v);
      input.dispatchEvent(new Event('change', { bubbles: true }));
      global.WPopupClose();
    };
    update();
    body.appendChild(form);
    body.appendChild(result);
    body.appendChild(ok);
  };
})(typeof window !== 'undefined' ? window : globalThis);
