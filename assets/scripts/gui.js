/* Window tools of the web interface: sub-windows (an overlay holding a frame, opened over a window of the
 * frameset), the sliding panels of slide groups and the header form of parameter pages. */
(function (global) {
  'use strict';
  var doc = global.document;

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
    doc.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') {
        if (doc.getElementById('WPopup') && global.WPopupClose) global.WPopupClose();
        else closeSubWindow(global);
      }
    });
  };
})(window);
