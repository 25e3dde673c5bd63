/* Date entry: a month calendar that opens beside a date input (WCalendar) and writes the chosen day into
 * it in the program's text forms "DD/MM/YYYY" or "DD/MM/YYYY hh:mm:ss" (the time part is kept). Month and
 * day names come from the page (gWMonth: twelve months then "Today"; gWDay: Monday to Sunday). The pop-up
 * calendar object of date actors (CalendarPopup) opens the same calendar at a link and writes the day in
 * the pattern it is given ("MM/dd/yyyy"). */
(function (global) {
  'use strict';

  function two(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // {year, month (1..12), day, hour, minute, second, hasTime} of "DD/MM/YYYY[ hh:mm[:ss]]", null when the
  // text is no valid date.
  function parseDateText(text) {
    var m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$/.exec(String(text || ''));
    if (!m) return null;
    var year = parseInt(m[3], 10);
    if (m[3].length === 2) year += 2000;
    var r = {
      year: year,
      month: parseInt(m[2], 10),
      day: parseInt(m[1], 10),
      hour: m[4] ? parseInt(m[4], 10) : 0,
      minute: m[5] ? parseInt(m[5], 10) : 0,
      second: m[6] ? parseInt(m[6], 10) : 0,
      hasTime: !!m[4],
    };
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > daysInMonth(r.year, r.month)) return null;
    if (r.hour > 23 || r.minute > 59 || r.second > 59) return null;
    return r;
  }

  function formatDateText(r, withTime) {
    var s = two(r.day) + '/' + two(r.month) + '/' + r.year;
    if (withTime) s += ' ' + two(r.hour || 0) + ':' + two(r.minute || 0) + ':' + two(r.second || 0);
    return s;
  }

  function daysInMonth(year, month) {
    return new Date(Date.UTC(year, month, 0)).getUTCDate();
  }

  // The weeks of a month, Monday first: arrays of seven day numbers, 0 for the days of other months.
  function monthGrid(year, month) {
    var first = (new Date(Date.UTC(year, month - 1, 1)).getUTCDay() + 6) % 7;  // Monday = 0
    var n = daysInMonth(year, month);
    var weeks = [];
    var week = [];
    for (var i = 0; i < first; i++) week.push(0);
    for (var d = 1; d <= n; d++) {
      week.push(d);
      if (week.length === 7) {
        weeks.push(week);
        week = [];
      }
    }
    if (week.length) {
      while (week.length < 7) week.push(0);
      weeks.push(week);
    }
    return weeks;
  }

  // A day in a pattern of "yyyy", "MM" and "dd" (other characters kept).
  function formatPattern(r, pattern) {
    return String(pattern || 'dd/MM/yyyy').replace(/yyyy|MM|dd/g, function (part) {
      return part === 'yyyy' ? String(r.year) : part === 'MM' ? two(r.month) : two(r.day);
    });
  }

  var api = {
    parseDateText: parseDateText,
    formatDateText: formatDateText,
    formatPattern: formatPattern,
    daysInMonth: daysInMonth,
    monthGrid: monthGrid,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (!global.document) return;
  var doc = global.document;

  function names() {
    var months = typeof global.gWMonth === 'string' ? global.gWMonth.split(',') : [];
    var days = typeof global.gWDay === 'string' ? global.gWDay.split(',') : [];
    if (months.length < 13) months = 'Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec,Today'.split(',');
    if (days.length < 7) days = 'Mon,Tue,Wed,Thu,Fri,Sat,Sun'.split(',');
    return { months: months, days: days };
  }

  var current = null;  // {input, year, month, picked}

  function draw(body) {
    var n = names();
    body.textContent = '';
    var nav = doc.createElement('div');
    nav.className = 'w-cal-nav';
    function navButton(text, delta) {
      var b = doc.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.onclick = function () {
        current.month += delta;
        if (current.month < 1) { current.month = 12; current.year--; }
        if (current.month > 12) { current.month = 1; current.year++; }
        draw(body);
      };
      return b;
    }
    var title = doc.createElement('span');
    title.textContent = n.months[current.month - 1] + ' ' + current.year;
    nav.appendChild(navButton('\u2039', -1));
    nav.appendChild(title);
    nav.appendChild(navButton('\u203a', 1));
    body.appendChild(nav);
    var table = doc.createElement('table');
    table.className = 'w-cal';
    var head = table.insertRow();
    for (var i = 0; i < 7; i++) {
      var th = doc.createElement('th');
      th.textContent = (n.days[i] || '').substring(0, 2);
      head.appendChild(th);
    }
    var today = new Date();
    monthGrid(current.year, current.month).forEach(function (week) {
      var row = table.insertRow();
      week.forEach(function (d) {
        var cell = row.insertCell();
        if (!d) return;
        cell.textContent = d;
        cell.className = 'w-cal-day';
        if (current.picked && current.picked.year === current.year && current.picked.month === current.month && current.picked.day === d) cell.className += ' w-cal-picked';
        if (today.getFullYear() === current.year && today.getMonth() + 1 === current.month && today.getDate() === d) cell.className += ' w-cal-today';
        cell.onclick = function () {
          pick({ year: current.year, month: current.month, day: d });
        };
      });
    });
    body.appendChild(table);
    var todayButton = doc.createElement('button');
    todayButton.type = 'button';
    todayButton.className = 'w-cal-todaybtn';
    todayButton.textContent = n.months[12];
    todayButton.onclick = function () {
      pick({ year: today.getFullYear(), month: today.getMonth() + 1, day: today.getDate() });
    };
    body.appendChild(todayButton);
  }

  function pick(day) {
    var input = current.input;
    if (current.pattern) {
      input.value = formatPattern(day, current.pattern);
      input.dispatchEvent(new Event('change', { bubbles: true }));
      global.WCalendarDoClose();
      return;
    }
    var old = current.picked || {};
    var withTime = old.hasTime || input.size >= 17;
    input.value = formatDateText({ year: day.year, month: day.month, day: day.day, hour: old.hour, minute: old.minute, second: old.second }, withTime);
    input.dispatchEvent(new Event('change', { bubbles: true }));
    global.WCalendarDoClose();
  }

  // Opens the calendar under a date input; the second argument (a picture id) is not needed here.
  global.WCalendar = function (input) {
    if (!input) return;
    var picked = parseDateText(input.value);
    var now = new Date();
    current = { input: input, year: picked ? picked.year : now.getFullYear(), month: picked ? picked.month : now.getMonth() + 1, picked: picked };
    draw(global.WPopupOpen(input, '', 'bottom'));
  };
  // The pop-up calendar of a date actor: `select(input, anchorId, pattern)` opens the calendar at the
  // anchor and writes the chosen day into the input in the pattern. The div it is made for is not needed.
  global.CalendarPopup = function (divId) {
    this.divId = divId;
  };
  global.CalendarPopup.prototype.showNavigationDropdowns = function () {};
  global.CalendarPopup.prototype.select = function (input, anchorId, pattern) {
    if (!input) return false;
    var now = new Date();
    current = { input: input, year: now.getFullYear(), month: now.getMonth() + 1, picked: null, pattern: pattern };
    draw(global.WPopupOpen(doc.getElementById(anchorId) || input, '', 'bottom'));
    return false;
  };
  global.WCalendarDoClose = function () {
    if (global.WPopupClose) global.WPopupClose();
    current = null;
  };
})(typeof window !== 'undefined' ? window : globalThis);
