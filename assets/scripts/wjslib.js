/* Page library loaded on every page: drag and drop of node paths (WDD1 start, WDD2 over, WDD3 drop),
 * loading and submitting frames, the floating panels that the pop-up editors share, and the small
 * context menu WDivInfo. */
(function (global) {
  'use strict';
  var doc = global.document;

  function hasClass(el, name) {
    return !!(el && el.classList && el.classList.contains(name));
  }
  function dropTarget(event) {
    var t = event.target || event.srcElement;
    return t && t.nodeType === 3 ? t.parentNode : t;
  }

  // Drag start (bound to the body): a dragged element of class WDD hands its "value" attribute.
  global.WDD1 = function (event) {
    var el = dropTarget(event);
    while (el && el !== doc.body && !hasClass(el, 'WDD') && !(el.getAttribute && el.getAttribute('value') && el.tagName === 'TD')) el = el.parentNode;
    if (!el || el === doc.body || !event.dataTransfer) return true;
    var value = el.getAttribute('value');
    if (value === null) return true;
    event.dataTransfer.setData('text/plain', value);
    event.dataTransfer.effectAllowed = 'copyMove';
    return true;
  };

  // Drag over: drop targets (classes WDD, WDDIconDrop, WDDDropSubmit) accept the drop.
  global.WDD2 = function (event) {
    var el = dropTarget(event);
    if (hasClass(el, 'WDD') || hasClass(el, 'WDDIconDrop') || hasClass(el, 'WDDIconDropEventCode') ||
        hasClass(el, 'WDDDropSubmit')) {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      return false;
    }
    return true;
  };

  // Drop. With an address (drop zones) the address plus the dropped text is loaded into the page, or posted
  // to it when the zone asks for a post; on a picking field's picture (class WDDIconDrop) the text goes into
  // the input whose id is the picture's id followed by "_".
  global.WDD3 = function (event, url, post) {
    var text = event.dataTransfer ? event.dataTransfer.getData('text/plain') || event.dataTransfer.getData('text') : '';
    event.preventDefault();
    if (!text) return false;
    if (url !== undefined) {
      if (post) global.ZEL.H.postUrl(global, url + encodeURIComponent(text) + '&');
      else global.ZEL.H.setUrl(global, url + encodeURIComponent(text) + '&');
      return false;
    }
    var el = dropTarget(event);
    var input = el && el.id ? doc.getElementById(el.id + '_') : null;
    if (input) {
      input.value = text;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      // A code cell shows the dropped code beside its icon.
      var shown = doc.getElementById(el.id + '_T');
      if (shown) shown.textContent = text;
    }
    return false;
  };

  // The window of the named frame: a frame of this window, of a parent or of the main window.
  function findFrame(name) {
    var w = global;
    for (var depth = 0; w && depth < 8; depth++) {
      try {
        if (w.frames && w.frames[name]) return w.frames[name];
      } catch (e) {
        /* another origin: look further up */
      }
      if (w === w.parent) break;
      w = w.parent;
    }
    return null;
  }
  global.WFindFrame = findFrame;

  // Loads an address into the named frame (or this window when there is no such frame).
  global.WSrcLoad = function (event, name, url) {
    var f = findFrame(name) || global;
    global.ZEL.H.setUrl(f, url);
    return false;
  };
  // The same, but only a reload when the frame already shows that address.
  global.WSrcReLoad = function (event, name, url) {
    var f = findFrame(name) || global;
    try {
      if (f.location.pathname + f.location.search === url) {
        f.location.reload();
        return false;
      }
    } catch (e) {
      /* fall through to a plain load */
    }
    global.ZEL.H.setUrl(f, url);
    return false;
  };
  // Submits the first form of the named frame.
  global.WFrameSubmit = function (name) {
    var f = findFrame(name);
    if (f && f.document.forms[0]) f.document.forms[0].submit();
  };

  // A floating panel beside an anchor element: a title bar with a close button and a body. Returns the
  // body element; one panel per page (a new one replaces the old).
  global.WPopupOpen = function (anchor, title, placement) {
    global.WPopupClose();
    var box = doc.createElement('div');
    box.id = 'WPopup';
    box.className = 'w-popup';
    var head = doc.createElement('div');
    head.className = 'w-popup-title';
    var caption = doc.createElement('span');
    caption.textContent = title || '';
    var close = doc.createElement('button');
    close.type = 'button';
    close.className = 'w-popup-close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    close.onclick = function () {
      global.WPopupClose();
    };
    head.appendChild(caption);
    head.appendChild(close);
    var body = doc.createElement('div');
    body.className = 'w-popup-body';
    box.appendChild(head);
    box.appendChild(body);
    doc.body.appendChild(box);
    var x = anchor ? global._GetPosX(anchor) : 10;
    var y = anchor ? global._GetPosY(anchor) : 10;
    var h = anchor ? anchor.offsetHeight : 0;
    var top = placement === 'top' ? y - box.offsetHeight - 4 : placement === 'middle' ? y : y + h + 4;
    var maxX = (global.pageXOffset || 0) + doc.documentElement.clientWidth - box.offsetWidth - 4;
    box.style.left = Math.max(4, Math.min(x, maxX)) + 'px';
    box.style.top = Math.max(4, top) + 'px';
    return body;
  };
  global.WPopupClose = function () {
    var old = doc.getElementById('WPopup');
    if (old) old.parentNode.removeChild(old);
  };

  // Context menu at (x, y) inside `ref`: each further argument is an entry "caption|script" (the script
  // runs when the entry is chosen) or an array of such entries.
  global.WDivInfo = function (ref, x, y) {
    global.WDivInfoClose();
    var entries = [];
    for (var i = 3; i < arguments.length; i++) {
      var a = arguments[i];
      if (Array.isArray(a)) entries = entries.concat(a);
      else if (typeof a === 'string' && a.charAt(0) === '|' && global.WActorMenuEntries)
        entries = entries.concat(global.WActorMenuEntries(a));  // an actor's "|a>URL>caption>n" entries
      else if (a !== undefined && a !== null) entries.push(String(a));
    }
    var menu = doc.createElement('div');
    menu.id = 'WDivInfo';
    menu.className = 'w-menu';
    entries.forEach(function (entry) {
      var bar = entry.indexOf('|');
      var item = doc.createElement('div');
      item.className = 'w-menu-item';
      item.textContent = bar < 0 ? entry : entry.substring(0, bar);
      var script = bar < 0 ? '' : entry.substring(bar + 1);
      item.onclick = function () {
        global.WDivInfoClose();
        if (script) new Function(script)();  // the page's own menu script
      };
      menu.appendChild(item);
    });
    (ref || doc.body).appendChild(menu);
    menu.style.left = x + 'px';
    menu.style.top = y + 'px';
    setTimeout(function () {
      doc.addEventListener('click', global.WDivInfoClose, { once: true });
    }, 0);
    return false;
  };
  global.WDivInfoClose = function () {
    var old = doc.getElementById('WDivInfo');
    if (old) old.parentNode.removeChild(old);
  };
})(window);
