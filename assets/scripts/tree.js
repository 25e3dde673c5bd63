/* The tree control: WTreeExecute draws the items the server serialized into the table "Menu<name>", opens
 * and closes items, marks the selection and reports it (and drops) through the hidden field named after
 * the tree. The items are read by their positions in the text, without building objects first. */
(function (global) {
  'use strict';

  // One record at position p: next sibling position (0 none), length, flags, picture, style, texts.
  function readRecord(text, p) {
    var head = text.substr(p, 23);
    if (head.length < 23) return null;
    var length = parseInt(head.substr(6, 4), 16);
    if (!(length >= 26)) return null;
    var fields = text.substr(p + 23, length - 23).split('\t');
    return {
      position: p,
      next: parseInt(head.substr(0, 6), 16) || 0,
      length: length,
      open: head.charAt(10) === '1',
      hasChildren: head.charAt(11) === '1',
      selected: head.charAt(12) === '1',
      picture: parseInt(head.substr(13, 8), 16) || 0,
      style: parseInt(head.charAt(21), 16) || 0,
      caption: fields[0] || '',
      link: fields[1] || '',
      value: fields.slice(2).join('\t'),
    };
  }

  // The items of a level from position p: each with its children (read when it has some).
  function readLevel(text, p, depth) {
    var items = [];
    var guard = 0;
    while (p >= 0 && p < text.length && guard++ < 100000) {
      var r = readRecord(text, p);
      if (!r) break;
      r.depth = depth;
      r.children = r.hasChildren ? readLevel(text, p + r.length, depth + 1) : [];
      items.push(r);
      if (!r.next || r.next <= p) break;
      p = r.next;
    }
    return items;
  }

  function parseTree(text) {
    return text ? readLevel(text, 0, 1) : [];
  }

  // Positions listed in the open path ("selected|parent|grandparent...").
  function openPositions(openPath) {
    var set = {};
    String(openPath || '').split('|').forEach(function (s) {
      if (s !== '') set[Number(s)] = true;
    });
    return set;
  }

  if (typeof module === 'object' && module.exports) module.exports = { parseTree: parseTree, openPositions: openPositions };
  if (!global.document) return;
  var doc = global.document;

  function libUrl(id) {
    return '/WEB/LIB.gif-' + id;
  }

  // The drag start of an item's picture and caption: the item's value is what a drop zone or a picking
  // field receives.
  function dragValue(r) {
    return function (e) {
      if (!e.dataTransfer) return true;
      e.dataTransfer.setData('text/plain', r.value);
      e.dataTransfer.effectAllowed = 'copyMove';
      return true;
    };
  }

  global.WTreeExecute = function (items, deepest, name, picOpen, picClosed, picLeaf, fieldName, target,
                                  imageWidth, autoSend, dragDrop, spacer, sameAs, contextMenu, rootMenu,
                                  doubleClick, openPath, selectColor) {
    var table = doc.getElementById('Menu' + name);
    if (!table) return;
    var roots = parseTree(items);
    var opened = openPositions(openPath);
    var field = doc.getElementsByName(fieldName)[0] || null;
    var selected = null;
    (function mark(list) {
      list.forEach(function (r) {
        if (opened[r.position]) r.open = true;
        if (r.selected) selected = r;
        mark(r.children);
      });
    })(roots);

    function select(r) {
      selected = r;
      if (field) field.value = r.value;
      draw();
      if (autoSend && field && field.form) field.form.submit();
    }

    function row(r) {
      var tr = doc.createElement('tr');
      var td = doc.createElement('td');
      td.style.whiteSpace = 'nowrap';
      td.style.paddingLeft = (r.depth - 1) * 16 + 'px';
      if (r === selected) td.style.backgroundColor = selectColor || '#E1E1E1';
      var toggle = doc.createElement('img');
      toggle.src = libUrl(r.hasChildren ? (r.open ? picOpen : picClosed) : picLeaf);
      toggle.style.verticalAlign = 'middle';
      if (r.hasChildren) {
        toggle.style.cursor = 'pointer';
        toggle.onclick = function () {
          r.open = !r.open;
          draw();
        };
      }
      td.appendChild(toggle);
      if (r.picture) {
        var pic = doc.createElement('img');
        pic.src = libUrl(r.picture);
        pic.style.verticalAlign = 'middle';
        if (imageWidth > 0) pic.width = imageWidth;
        if (r.style & 4) pic.style.opacity = '0.4';
        // The picture of any item with a value can be dragged (onto a picking field, for one); the
        // drag-and-drop switch only makes the items accept drops.
        if (r.value) {
          pic.draggable = true;
          pic.ondragstart = dragValue(r);
        }
        if (dragDrop && global.WTreeDragStart) {
          td.ondragover = function (e) { return global.WTreeDragOver(e); };
          td.ondrop = function (e) { return global.WTreeDrop(e, field, r.value); };
        }
        td.appendChild(pic);
      }
      var a = doc.createElement('a');
      a.innerHTML = '&nbsp;' + r.caption;  // the caption comes HTML-escaped from the server
      // The caption drags the item's value as its picture does (not the link's address).
      if (r.value) a.ondragstart = dragValue(r);
      if (r.style & 1) a.style.fontStyle = 'italic';
      if (r.style & 2) a.style.fontWeight = 'bold';
      if (r.link) {
        a.href = r.link;
        if (target) a.target = target;
      } else {
        a.href = '#';
      }
      a.onclick = function (e) {
        select(r);
        if (!r.link) e.preventDefault();
      };
      if (typeof doubleClick === 'function') a.ondblclick = function (e) { return doubleClick(r.link, r.value, e); };
      if (typeof contextMenu === 'function')
        // The menu learns whether the item is a root (with a root menu) and the item's value.
        a.oncontextmenu = function (e) { return contextMenu(r.link, !!rootMenu && r.depth === 1, e.target, r.value); };
      td.appendChild(a);
      tr.appendChild(td);
      return tr;
    }

    function draw() {
      while (table.rows.length) table.deleteRow(0);
      var body = table.tBodies[0] || table.appendChild(doc.createElement('tbody'));
      (function add(list) {
        list.forEach(function (r) {
          body.appendChild(row(r));
          if (r.open) add(r.children);
        });
      })(roots);
    }
    draw();
  };
})(typeof window !== 'undefined' ? window : globalThis);
