/* Common tools of every page: loading addresses into windows and frames, event and element helpers,
 * field and address helpers, element positions, frame sizes and a throttled resize event.
 * Plain browser JavaScript, loaded first on every page. Under node (tests) the pure helpers are exported. */
(function (global) {
  'use strict';

  // The window of a window, a document or a frame element; null for anything else.
  function windowOf(where) {
    if (!where) return null;
    if (where.location && where.document) return where;  // a window
    if (where.defaultView) return where.defaultView;      // a document
    if (where.contentWindow) return where.contentWindow;  // a FRAME or IFRAME element
    return null;
  }

  var ZEL = global.ZEL || {};
  ZEL.H = {
    // Loads the address into a window, a document or a frame element.
    setUrl: function (where, url) {
      if (!where || url === undefined || url === null) return;
      var w = windowOf(where);
      if (w) w.location.href = String(url);
      else if (where.location) where.location.href = String(url);
    },
    // Sends a POST request to the address (its query carries the action; `field`, when given, is posted as a
    // field of that name, a page's button code, or as the fields of its name=value pairs) from a window, a document or a frame element, and loads the
    // answer there: the way every action that deletes, copies or clears something reaches the server (a
    // link or an address typed in only ever reads).
    post: function (where, url, field) {
      var w = windowOf(where) || global;
      if (!w.document || url === undefined || url === null) return;
      var form = w.document.createElement('form');
      form.method = 'post';
      form.action = String(url);
      form.style.display = 'none';
      // `field` is one name (posted with the value 1) or name=value pairs joined by "&", each posted as a
      // field of its own.
      if (field) {
        String(field).split('&').forEach(function (pair) {
          if (!pair) return;
          var eq = pair.indexOf('=');
          var input = w.document.createElement('input');
          input.type = 'hidden';
          input.name = eq < 0 ? pair : pair.slice(0, eq);
          input.value = eq < 0 ? '1' : decodeURIComponent(pair.slice(eq + 1));
          form.appendChild(input);
        });
      }
      (w.document.body || w.document.documentElement).appendChild(form);
      form.submit();
    },
    // The same in the background, then reloads the window, document or frame element: for an action whose
    // answer is no page (a node deleted through its delete code).
    postThenReload: function (where, url) {
      var w = windowOf(where) || global;
      if (url === undefined || url === null) return;
      var req = new XMLHttpRequest();
      req.open('POST', String(url));
      req.onloadend = function () { w.location.reload(); };
      req.send();
    },
    // A post without a field (the name some pages call).
    postUrl: function (where, url) {
      this.post(where, url);
    },
    // Reloads a window, a document or a frame element.
    reload: function (where) {
      var w = windowOf(where);
      if (w) w.location.reload();
    },
    // Shows (show true or undefined) or hides the siblings of an element.
    showSiblings: function (el, show) {
      if (!el || !el.parentNode) return;
      var kids = el.parentNode.children;
      for (var i = 0; i < kids.length; i++) {
        if (kids[i] !== el) kids[i].style.display = show === false ? 'none' : '';
      }
    },
  };
  global.ZEL = ZEL;

  // The n-th field (from 1) of a text cut at a separator; empty past the last field.
  function fieldGet(text, n, sep) {
    var parts = String(text === undefined || text === null ? '' : text).split(sep === undefined ? ';' : sep);
    return n >= 1 && n <= parts.length ? parts[n - 1] : '';
  }

  // The address without the query parameter `item` (name=value&... form); other parameters stay in order.
  function removeItemFromUrl(url, item) {
    var s = String(url);
    var q = s.indexOf('?');
    if (q < 0) return s;
    var kept = s
      .substring(q + 1)
      .split('&')
      .filter(function (p) {
        return p !== '' && p !== item && p.split('=')[0] !== item;
      });
    return s.substring(0, q + 1) + (kept.length ? kept.join('&') + '&' : '');
  }

  var logger = global.logger || {
    error: function () { if (global.console) console.error.apply(console, arguments); },
    warn: function () { if (global.console) console.warn.apply(console, arguments); },
    info: function () { if (global.console) console.info.apply(console, arguments); },
    debug: function () {},
  };
  global.logger = logger;
  global._FieldGet = fieldGet;
  global._RemoveItemFromURL = removeItemFromUrl;

  if (typeof module === 'object' && module.exports) {
    module.exports = { fieldGet: fieldGet, removeItemFromUrl: removeItemFromUrl, post: ZEL.H.post };
  }
  if (!global.document) return;
  var doc = global.document;

  // Events and elements: the element an event happened on, the form of an element.
  if (global.Event && !Event.prototype.getTarget) {
    Event.prototype.getTarget = function () {
      var t = this.target || this.srcElement;
      return t && t.nodeType === 3 ? t.parentNode : t;
    };
  }
  if (global.Element && !Element.prototype.getForm) {
    Element.prototype.getForm = function () {
      return this.form || (this.closest && this.closest('form')) || doc.forms[0] || null;
    };
  }
  global.getEvent = function (e) {
    return e || global.event;
  };
  doc.getElementByIdOrName = function (key) {
    return doc.getElementById(key) || doc.getElementsByName(key)[0] || null;
  };

  // Positions in the page (pixels from the page's top left corner).
  global._GetPosX = function (el) {
    return el ? Math.round(el.getBoundingClientRect().left + (global.pageXOffset || 0)) : 0;
  };
  global._GetPosY = function (el) {
    return el ? Math.round(el.getBoundingClientRect().top + (global.pageYOffset || 0)) : 0;
  };
  // The element that absolutely placed pop-ups are put into.
  global._GetPosRef = function () {
    return doc.body;
  };

  // Inner size of a frame of the main window, 0 when there is no such frame.
  function frameWindow(name) {
    try {
      var w = global.top[name];
      return w && w.document ? w : null;
    } catch (e) {
      return null;
    }
  }
  global._GetFrameWidth = function (name) {
    var w = frameWindow(name);
    return w ? w.innerWidth : 0;
  };
  global._GetFrameHeight = function (name) {
    var w = frameWindow(name);
    return w ? w.innerHeight : 0;
  };

  // The window of the frame of that name anywhere below the top window (depth first), null when none: the
  // target of the synoptic actors' links to a named frame.
  global.WFrameSearch = function (name) {
    function search(w) {
      var frames;
      try {
        frames = w.frames;
        for (var i = 0; i < frames.length; i++) {
          if (frames[i].name === name) return frames[i];
          var found = search(frames[i]);
          if (found) return found;
        }
      } catch (e) {
        return null;
      }
      return null;
    }
    return search(global.top);
  };
  // Whether the browser runs the graph controls' objects (never in a current browser).
  global.isActiveXSupported = function () {
    return typeof global.ActiveXObject !== 'undefined';
  };

  // Posts a form in the background; `done` gets the answer's status (0 when it failed).
  global.submitAjax = function (form, done) {
    if (!form) return false;
    var req = new XMLHttpRequest();
    req.open('POST', form.action || doc.URL);
    req.onload = function () { if (done) done(req.status, req.responseText); };
    req.onerror = function () { if (done) done(0, ''); };
    req.send(new FormData(form));
    return false;
  };

  // "optimizedResize": the window's resize events, at most one a frame.
  var resizing = false;
  global.addEventListener('resize', function () {
    if (resizing) return;
    resizing = true;
    global.requestAnimationFrame(function () {
      resizing = false;
      global.dispatchEvent(new CustomEvent('optimizedResize'));
    });
  });
})(typeof window !== 'undefined' ? window : globalThis);
