/* The edit pages of a synoptic page: drops of new actors (a class id from the class tree, a node path
 * from the explorer) onto the drop zones of class "WDDDropNewAct", and, in layout edit, moving an actor
 * with the mouse and resizing it with Ctrl held. A drop fills the carrier "C_0000" (posted as BP_13) with
 * "<top>.<left>.30.30.<dropped text>"; a move or resize fills the actor's hidden input "C_0001<number>"
 * with "<top>.<left>.<height>.<width>", which the layout form posts. */
(function (global) {
  'use strict';
  var doc = global.document;
  var DROP_CLASS = 'WDDDropNewAct';
  // The page library's drop handlers, kept once it is loaded (its script tag may follow this one).
  var baseOver = null;
  var baseDrop = null;

  function hasClass(el, name) {
    return !!(el && el.classList && el.classList.contains(name));
  }
  function target(event) {
    var t = event.target || event.srcElement;
    return t && t.nodeType === 3 ? t.parentNode : t;
  }
  function pageOffset(el) {
    var r = el.getBoundingClientRect();
    return { x: r.left + global.scrollX, y: r.top + global.scrollY };
  }
  // The form that carries the drop: this page's, else the inner frame's.
  function carrier() {
    var c = doc.getElementById('C_0000');
    return c && c.form ? c : null;
  }

  function synOver(event) {
    if (hasClass(target(event), DROP_CLASS)) {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      return false;
    }
    return baseOver ? baseOver(event) : true;
  }

  function synDrop(event, url, post) {
    var el = target(event);
    if (!hasClass(el, DROP_CLASS)) return baseDrop ? baseDrop(event, url, post) : false;
    event.preventDefault();
    var text = event.dataTransfer ? event.dataTransfer.getData('text/plain') || event.dataTransfer.getData('text') : '';
    var c = carrier();
    if (!text || !c) return false;
    var origin = pageOffset(doc.body);
    var top = Math.round(event.pageY - origin.y);
    var left = Math.round(event.pageX - origin.x);
    c.value = top + '.' + left + '.30.30.' + text;
    c.form.submit();
    return false;
  }

  function installDrop() {
    if (global.WDD2 === synOver) return;
    baseOver = global.WDD2 || null;
    baseDrop = global.WDD3 || null;
    global.WDD2 = synOver;
    global.WDD3 = synDrop;
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', installDrop);
  else installDrop();

  // ---- layout edit: move, and resize with Ctrl
  var drag = null;

  function actorDiv(el) {
    while (el && el !== doc.body) {
      if (el.tagName === 'DIV' && /^C_0002\d+$/.test(el.id || '')) return el;
      el = el.parentNode;
    }
    return null;
  }
  function editInput(div) {
    return doc.getElementById('C_0001' + div.id.substring(6));
  }
  function record(div) {
    var input = editInput(div);
    if (!input) return;
    input.value = parseInt(div.style.top, 10) + '.' + parseInt(div.style.left, 10) + '.' +
                  div.offsetHeight + '.' + div.offsetWidth;
  }

  function down(event) {
    if (event.button !== 0) return;
    var div = actorDiv(target(event));
    if (!div || !editInput(div)) return;
    event.preventDefault();
    drag = {
      div: div,
      resize: event.ctrlKey,
      x: event.clientX,
      y: event.clientY,
      top: parseInt(div.style.top, 10) || 0,
      left: parseInt(div.style.left, 10) || 0,
      width: div.offsetWidth,
      height: div.offsetHeight
    };
  }
  function move(event) {
    if (!drag) return;
    var dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (drag.resize) {
      drag.div.style.width = Math.max(1, drag.width + dx) + 'px';
      drag.div.style.height = Math.max(1, drag.height + dy) + 'px';
    } else {
      drag.div.style.top = (drag.top + dy) + 'px';
      drag.div.style.left = (drag.left + dx) + 'px';
    }
    record(drag.div);
  }
  function up() {
    drag = null;
  }

  global.WSynLayoutStart = function () {
    doc.addEventListener('mousedown', down);
    doc.addEventListener('mousemove', move);
    doc.addEventListener('mouseup', up);
  };
  global.addEventListener('load', global.WSynLayoutStart);
})(typeof window !== 'undefined' ? window : globalThis);
