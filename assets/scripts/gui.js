/* Window tools of the web interface: sub-windows (an overlay holding a frame, opened over a window of the
 * frameset), the sliding panels of slide groups and the header form of parameter pages; the help tooltip,
 * the edit menu entries and the blinking of the actors of synoptic pages. Under node (tests) the pure
 * helpers are exported. */
(function (global) {
  'use strict';
  var doc = global.document;

  // The entries of an actor's edit menu: "|a>URL>caption>action" repeated (action 0 opens the actor's
  // property window, 1 deletes the actor after a confirmation), as [{url, caption, action}].
  function actorMenuEntries(text) {
    var out = [];
    String(text || '').split('|').forEach(function (part) {
      var f = part.split('>');
      if (f.length < 4 || f[0] !== 'a') return;
      out.push({ url: f[1], caption: f[2], action: parseInt(f[3], 10) || 0 });
    });
    return out;
  }
  // The blinking code of a "data-wflash" value ("F5" -> 5); 0 for none or another form.
  function flashCode(value) {
    var m = /^F(\d+)$/.exec(String(value || ''));
    return m ? parseInt(m[1], 10) : 0;
  }
  if (typeof module === 'object' && module.exports) {
    module.exports = { actorMenuEntries: actorMenuEntries, flashCode: flashCode };
  }
  if (!doc) return;

  // The edit menu entries as WDivInfo takes them ("caption|script").
  global.WActorMenuEntries = function (text) {
    return actorMenuEntries(text).map(function (e) {
      var url = JSON.stringify(e.url);
      var script = e.action === 1
        ? 'if (confirm(' + JSON.stringify(e.caption + ' ?') + ')) ZEL.H.post(window,' + url + ',"BP_15");'
        : 'window.open(' + url + ',"WActor","width=650,height=860,dependent=yes,scrollbars=yes,resizable=yes");';
      return e.caption + '|' + script;
    });
  };

  // The help tooltip of an actor: two texts beside the mouse, gone when the mouse leaves the element.
  global.WHelp = function (text1, text2, event) {
    var e = event || global.event;
    var el = e && (e.currentTarget || e.target);
    global.WHelpClose();
    var tip = doc.createElement('div');
    tip.id = 'WHelp';
    tip.className = 'w-help';
    [text1, text2].forEach(function (t) {
      if (!t) return;
      var line = doc.createElement('div');
      line.textContent = String(t);
      tip.appendChild(line);
    });
    tip.style.position = 'absolute';
    tip.style.zIndex = '10000';
    tip.style.left = ((e && e.pageX) || 0) + 12 + 'px';
    tip.style.top = ((e && e.pageY) || 0) + 12 + 'px';
    doc.body.appendChild(tip);
    if (el && el.addEventListener) el.addEventListener('mouseleave', global.WHelpClose, { once: true });
    return true;
  };
  global.WHelpClose = function () {
    var old = doc.getElementById('WHelp');
    if (old) old.parentNode.removeChild(old);
  };

  // The choice frame beside a synoptic page being edited: 0 shows it, 1 hides it.
  global.WChoiceShowHide = function (n) {
    var frame = doc.getElementsByName('WChoice')[0] || doc.getElementById('WChoice');
    if (frame) frame.style.visibility = n === 1 ? 'hidden' : 'visible';
    return true;
  };

  // Blinking of the elements that carry data-wflash (their code, "F0" for none): half a second shown, half
  // hidden; data-wflashrun keeps the phase.
  function flashTick() {
    var els = doc.querySelectorAll('[data-wflash]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var on = flashCode(el.getAttribute('data-wflash')) !== 0 && el.getAttribute('data-wflashrun') !== 'F0';
      el.setAttribute('data-wflashrun', on ? 'F0' : 'Fx');
      el.style.visibility = on ? 'hidden' : '';
    }
  }

  // A size argument: a number of pixels, or a text such as "80%".
  function cssSize(v, fallback) {
    if (v === undefined || v === null || v === '') return fallback;
    var s = String(v).trim();
    return /%$/.test(s) ? s : (parseInt(s, 10) || parseInt(fallback, 10)) + 'px';
  }

  // Closes the sub-window opened over the window `w` (this one by default).
  function closeSubWindow(w) {
    w = w || global;
    var d = w.document;
    var layer = d.getElementById('WGUISubWindow');
    if (layer) layer.parentNode.removeChild(layer);
  }

  // Opens `url` in a sub-window over the window `where` (a window or a frame of the frameset; this window
  // when null). Width and height are pixels or percentages; `modal` darkens the window behind.
  function openSubWindow(url, where, width, height, modal) {
    var w = where && where.document ? where : global;
    var d = w.document;
    closeSubWindow(w);
    var layer = d.createElement('div');
    layer.id = 'WGUISubWindow';
    layer.className = 'w-subwindow-layer' + (modal === false ? '' : ' w-modal');
    var box = d.createElement('div');
    box.className = 'w-subwindow';
    box.style.width = cssSize(width, '600px');
    box.style.height = cssSize(height, '400px');
    var frame = d.createElement('iframe');
    frame.name = 'WSubWindow';
    frame.src = url;
    frame.setAttribute('frameborder', '0');
    box.appendChild(frame);
    layer.appendChild(box);
    layer.addEventListener('click', function (e) {
      if (e.target === layer) closeSubWindow(w);
    });
    d.body.appendChild(layer);
    // The page inside closes itself through its parent: the window it stands over.
    if (typeof w.WGUICloseSubWindow !== 'function') {
      w.WGUICloseSubWindow = function () {
        closeSubWindow(w);
      };
    }
    return frame;
  }

  global.WGUIOpenSubWindow = function (url, where, width, height, modal) {
    return openSubWindow(url, where, width, height, modal);
  };
  // The same over the named frame of the main window.
  global.WGUIOpenSubWindowOn = function (url, main, target, width, height, modal) {
    var w = null;
    try {
      w = main && target ? main[target] : null;
    } catch (e) {
      w = null;
    }
    return openSubWindow(url, w || main || global, width, height, modal);
  };
  global.WGUICloseSubWindow = function () {
    closeSubWindow(global);
  };

  // A click on the header row of a sliding panel opens or closes the panel below it and swaps the row's
  // picture between the group's "open" (iOp) and "closed" (iCl) pictures.
  global.WMSlideOnClickHandler = function (event) {
    var row = event.target || event.srcElement;
    while (row && row.tagName !== 'TR') row = row.parentNode;
    if (!row) return;
    var table = row.parentNode;
    while (table && table.tagName !== 'TABLE') table = table.parentNode;
    var opened = row.getAttribute('WOpened') !== '1';
    row.setAttribute('WOpened', opened ? '1' : '0');
    var next = row.nextElementSibling;
    var panel = next ? next.querySelector('div') : null;
    if (panel) panel.style.display = opened ? '' : 'none';
    var pics = row.getElementsByTagName('img');
    if (table && pics.length) {
      var src = table.getAttribute(opened ? 'iOp' : 'iCl');
      if (src) pics[pics.length - 1].src = src;
    }
  };

  // Slide groups of the choice frame built by script: a group of entries, then opening one.
  global.WMSlideAddGroup = function (group, title, picture, open) {
    var holder = doc.getElementById('WSlideGroups') || doc.body;
    var box = doc.createElement('details');
    box.className = 'w-slide';
    box.id = 'WSlide_' + group;
    box.open = !!open;
    var sum = doc.createElement('summary');
    if (picture) {
      var img = doc.createElement('img');
      img.src = picture;
      img.alt = '';
      sum.appendChild(img);
    }
    sum.appendChild(doc.createTextNode(' ' + title));
    box.appendChild(sum);
    holder.appendChild(box);
    return box;
  };
  global.WGUISlideOpen = function (group, item) {
    var box = doc.getElementById('WSlide_' + group);
    if (box) box.open = true;
    var el = item ? doc.getElementById(item) : null;
    if (el && el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
  };

  // The header form of a page: its title bar stays in view while the page scrolls.
  global.WAutoHideForm = function () {
    var head = doc.getElementById('ZELFormBegin');
    if (head) head.classList.add('w-form-head');
  };

  global.WGUIInit = function () {
    doc.documentElement.classList.add('w-gui');
    if (doc.querySelector('[data-wflash]')) setInterval(flashTick, 500);
    doc.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') {
        if (doc.getElementById('WPopup') && global.WPopupClose) global.WPopupClose();
        else closeSubWindow(global);
      }
    });
  };
})(typeof window !== 'undefined' ? window : globalThis);
