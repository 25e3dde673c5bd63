/* Page tools for pages with fit-height areas and choice-frame reloads: printing without the parts marked
 * WPrint="H" (the style sheet hides them on paper), and the text and position helpers of commontools.js
 * for pages that are shown without it. */
(function (global) {
  'use strict';
  if (typeof global._FieldGet !== 'function') {
    global._FieldGet = function (text, n, sep) {
      var parts = String(text === undefined || text === null ? '' : text).split(sep === undefined ? ';' : sep);
      return n >= 1 && n <= parts.length ? parts[n - 1] : '';
    };
  }
  if (typeof global._GetPosY !== 'function') {
    global._GetPosY = function (el) {
      return el ? Math.round(el.getBoundingClientRect().top + (global.pageYOffset || 0)) : 0;
    };
  }
  if (typeof global._GetPosX !== 'function') {
    global._GetPosX = function (el) {
      return el ? Math.round(el.getBoundingClientRect().left + (global.pageXOffset || 0)) : 0;
    };
  }
  global.WPrint = function () {
    global.print();
  };
})(window);
