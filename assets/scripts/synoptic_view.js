/* The live synoptic page's refresh loop: every gWVDynTime quarter seconds the refresh page gWVDynURL is
 * loaded into a hidden frame inside the division "WVDyn"; the refresh page patches this page and calls
 * WVDOk. When no WVDOk comes within 120 quarter seconds, the whole page is loaded again. */
(function (global) {
  'use strict';
  var doc = global.document;
  var RELOAD_QUARTERS = 120;
  var counter = 0;   // quarter seconds since the last refresh was asked for
  var waiting = 0;   // quarter seconds since the last WVDOk
  var timer = null;

  function refreshFrame() {
    var holder = doc.getElementById('WVDyn');
    if (!holder) return null;
    var frame = holder.getElementsByTagName('iframe')[0];
    if (!frame) {
      frame = doc.createElement('iframe');
      frame.style.display = 'none';
      frame.setAttribute('aria-hidden', 'true');
      holder.appendChild(frame);
    }
    return frame;
  }

  function tick() {
    var period = Number(global.gWVDynTime) || 0;
    if (!global.gWVDynURL || period <= 0) return;
    counter++;
    waiting++;
    if (waiting >= RELOAD_QUARTERS) {
      waiting = 0;
      global.location.reload();
      return;
    }
    if (counter >= period) {
      counter = 0;
      var frame = refreshFrame();
      if (frame) frame.src = global.gWVDynURL;
    }
  }

  // Called by the refresh page once it has patched this page.
  global.WVDOk = function () {
    waiting = 0;
  };

  function start() {
    if (timer === null) timer = global.setInterval(tick, 250);
  }
  if (doc.readyState === 'complete') start();
  else global.addEventListener('load', start);
})(typeof window !== 'undefined' ? window : globalThis);
