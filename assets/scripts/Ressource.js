/* The schematic diagram of a resource in the browser: the objects the page adds (WAddNewObj), their pins and
 * links drawn on the grid (routes from route.js), selection, linking, publishing, deleting, moving, dropping
 * a block kind from the catalogue, and the post of the whole diagram into the hidden field (WPackSyn).
 *
 * Page globals it reads: gCellDim, gDataTabWidth, gDataTabHeigh, gIORecordSize, the field positions gIOId ..
 * gIOLibelle, gCanEdit, gNodDest, gSelectedObjId, gIFrameParamName, gOverlayUrl, WImageRefToQ7.
 * Plain browser JavaScript; under node (tests) the pure rules are exported. */
(function (global) {
  'use strict';

  var FIELDS = 7;
  var ID = 0, POS = 1, TYPE = 2, DEST_OBJ = 3, DEST_PIN = 4, PUBLIC = 5, TITLE = 6;
  var INPUT = 128, OUTPUT = 256, NOT = 0x8000;

  // ---- pure rules

  // A title as it travels in a pin field: "%", "," and "|" percent-encoded (the server decodes them after
  // splitting the fields).
  function encodeTitle(text) {
    return String(text).replace(/[%,|]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
    });
  }
  function decodeTitle(text) {
    return String(text).replace(/%([0-9A-Fa-f]{2})/g, function (m, h) { return String.fromCharCode(parseInt(h, 16)); });
  }

  // The object record of a WAddNewObj call, with the grid's placement rules.
  function makeObject(grid, counter, id, pictures, left, top, width, height, pins, classId, url, help, label, question) {
    var o = {
      id: id === '' || id === undefined || id === null ? String(counter) : String(id),
      pictures: String(pictures || ''), left: Number(left) || 0, top: Number(top) || 0,
      width: Number(width) || 0, height: Number(height) || 0, pins: [], classId: Number(classId) || 0,
      url: String(url || ''), help: String(help || ''), label: String(label || ''), question: String(question || ''),
      element: null
    };
    if (o.top + o.height > grid.height) o.top = grid.height - o.height;
    if (o.left + o.width + 1 > grid.width - 2) o.left = grid.width - (o.width + 2);
    if (o.top < 1) o.top = 1;
    if (o.left < 2) o.left = 2;
    var text = String(pins || '');
    if (text !== '') {
      var fields = text.split('|');
      if (fields.length % FIELDS === 0) {
        for (var i = TITLE; i < fields.length; i += FIELDS) fields[i] = decodeTitle(fields[i]);
        o.pins = fields;
      }
    }
    return o;
  }

  function pinCount(o) { return o.pins.length / FIELDS; }
  function pinField(o, n, f) { return o.pins[n * FIELDS + f]; }
  function setPinField(o, n, f, v) { o.pins[n * FIELDS + f] = String(v); }
  function pinType(o, n) { return Number(pinField(o, n, TYPE)) || 0; }

  // The framed height: a framed object grows to cover its lowest pin row.
  function framedHeight(o) {
    var h = o.height;
    if (o.pictures.split('|')[1] && o.pictures.split('|')[1].length > 1) {
      for (var n = 0; n < pinCount(o); n++) {
        var side = pinType(o, n) & 15;
        if (side === 2 || side === 8) h = Math.max(h, Number(pinField(o, n, POS)) + 1);
      }
    }
    return h;
  }

  // The pin cell of pin n, and the border cell of a published pin (null for up and down pins): [col, row].
  function pinCell(o, n) {
    var side = pinType(o, n) & 15, p = Number(pinField(o, n, POS)) || 0;
    if (side === 1) return [o.left + p, o.top - 1];
    if (side === 2) return [o.left + o.width, o.top + p];
    if (side === 4) return [o.left + p, o.top + o.height];
    return [o.left - 1, o.top + p];
  }
  function borderCell(grid, o, n) {
    var side = pinType(o, n) & 15, p = Number(pinField(o, n, POS)) || 0;
    if (side === 2) return [grid.width - 1, o.top + p];
    if (side === 8) return [0, o.top + p];
    return null;
  }

  // The post of the objects (class id 0 left out).
  function packObjects(objects) {
    var out = '<SCV>';
    objects.forEach(function (o) {
      if (!o.classId) return;
      var pins = o.pins.slice();
      for (var i = TITLE; i < pins.length; i += FIELDS) pins[i] = encodeTitle(pins[i]);
      out += '<OBJ>\n<!OHD' + o.id + ',' + o.left + ',' + o.top + ',' + o.classId + '>\n<IO>' + pins.join(',') +
             '</IO>\n<PARAMS>' + o.url + '</PARAMS>\n</OBJ>\n';
    });
    return out + '</SCV>';
  }

  // Links an input to an output from the two pin selections (in either order); false when refused: not one
  // input and one output, or an input that already has a destination.
  function linkPins(a, b) {
    var input = (pinType(a.obj, a.pin) & INPUT) ? a : (pinType(b.obj, b.pin) & INPUT) ? b : null;
    var output = input === a ? b : a;
    if (!input || !(pinType(output.obj, output.pin) & OUTPUT)) return false;
    if (pinField(input.obj, input.pin, DEST_OBJ)) return false;
    setPinField(input.obj, input.pin, DEST_OBJ, output.obj.id);
    setPinField(input.obj, input.pin, DEST_PIN, pinField(output.obj, output.pin, ID));
    setPinField(input.obj, input.pin, PUBLIC, '0');
    return true;
  }

  // Whether a move of the object to (left, top) lands on another object: its left or right edge within the
  // other's columns widened by 2, and its top or bottom edge strictly inside the other's rows.
  function moveCollides(objects, moved, left, top) {
    return objects.some(function (o) {
      if (o === moved) return false;
      var right = left + moved.width, bottom = top + moved.height;
      var inCols = function (x) { return x >= o.left - 2 && x <= o.left + o.width + 2; };
      var inRows = function (y) { return y > o.top && y < o.top + o.height; };
      return (inCols(left) || inCols(right)) && (inRows(top) || inRows(bottom));
    });
  }
  // The place a released move keeps: [left, top], or null when it is undone.
  function settleMove(grid, objects, moved, left, top) {
    if (moveCollides(objects, moved, left, top)) return null;
    left = Math.max(left, 3);
    top = Math.max(top, 1);
    if (left + moved.width > grid.width - 4) left = grid.width - 4 - moved.width;
    if (top + moved.height > grid.height - 2) top = grid.height - 2 - moved.height;
    return [left, top];
  }

  // The cell under a point of the grid (pixels from the grid's corner).
  function dropCell(x, y, cell) {
    return [Math.round(x / cell), Math.round(y / cell)];
  }
  // The class id and label of a catalogue drag ("RESS^<class id>|<label>"), or null.
  function readDrop(data) {
    var m = /^RESS\^(\d+)\|(.*)$/.exec(String(data || ''));
    return m ? { classId: Number(m[1]), label: m[2] } : null;
  }

  // Removes an object and every link that points to it (never the first object).
  function removeObject(objects, o) {
    var at = objects.indexOf(o);
    if (at <= 0) return false;
    objects.splice(at, 1);
    objects.forEach(function (other) {
      for (var n = 0; n < pinCount(other); n++) {
        if (pinField(other, n, DEST_OBJ) === o.id) {
          setPinField(other, n, DEST_OBJ, '');
          setPinField(other, n, DEST_PIN, '');
        }
      }
    });
    return true;
  }

  var api = { encodeTitle: encodeTitle, decodeTitle: decodeTitle, makeObject: makeObject, packObjects: packObjects,
              pinCell: pinCell, borderCell: borderCell, linkPins: linkPins, moveCollides: moveCollides,
              settleMove: settleMove, dropCell: dropCell, readDrop: readDrop, removeObject: removeObject,
              framedHeight: framedHeight, pinCount: pinCount, pinField: pinField };
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (!global.document) return;

  // ---- the page

  var objects = [], counter = 0, router = null, selection = null, layer = null;
  var doc = global.document;

  function grid() { return { width: global.gDataTabWidth, height: global.gDataTabHeigh }; }
  function cellIndex(c) { return c[1] * global.gDataTabWidth + c[0]; }
  function libUrl(p) { return /^\d+$/.test(p) ? '/WEB/LIB.gif-' + p : p; }
  function findObject(id) {
    for (var i = 0; i < objects.length; i++) if (objects[i].id.toUpperCase() === String(id).toUpperCase()) return objects[i];
    return null;
  }

  global.WAddNewObj = function (id, pictures, left, top, width, height, pins, classId, url, help, label, question) {
    var o = makeObject(grid(), ++counter, id, pictures, left, top, width, height, pins, classId, url, help, label, question);
    objects.push(o);
    return o;
  };

  function box(left, top, w, h, css) {
    var d = doc.createElement('div');
    d.style.cssText = 'position:absolute;left:' + left + 'px;top:' + top + 'px;width:' + w + 'px;height:' + h + 'px;' + (css || '');
    layer.appendChild(d);
    return d;
  }

  // One route cell drawn from its code: half lines from the centre to each side it joins.
  function drawRouteCell(cell, code, id) {
    var c = global.gCellDim, x = (cell % global.gDataTabWidth) * c, y = Math.floor(cell / global.gDataTabWidth) * c;
    var d = box(x, y, c, c, 'cursor:pointer;');
    d.className = 'WRouteCell';
    d.setAttribute('data-cell', String(cell));
    var bits = code === 16 ? 15 : code, line = 'position:absolute;background:#1F4E9A;';
    var half = c / 2;
    function seg(l, t, w, h) {
      var s = doc.createElement('div');
      s.style.cssText = line + 'left:' + l + 'px;top:' + t + 'px;width:' + w + 'px;height:' + h + 'px;';
      d.appendChild(s);
    }
    if (bits & 1) seg(half - 1, 0, 2, half + 1);
    if (bits & 4) seg(half - 1, half - 1, 2, half + 1);
    if (bits & 2) seg(half - 1, half - 1, half + 1, 2);
    if (bits & 8) seg(0, half - 1, half + 1, 2);
    d.onclick = function (e) { select({ kind: 'link', id: id, cell: cell }, e); };
  }

  function drawPin(o, n) {
    var c = global.gCellDim, cell = pinCell(o, n), type = pinType(o, n);
    var colour = (type & INPUT) ? ((type & NOT) ? '#C03030' : '#2E8B57') : '#333333';
    var d = box(cell[0] * c + 2, cell[1] * c + 2, c - 4, c - 4, 'background:' + colour + ';cursor:pointer;');
    d.className = 'WPinCell';
    d.title = pinField(o, n, ID);
    var dest = pinField(o, n, DEST_OBJ);
    if (!(dest && !findObject(dest))) d.onclick = function (e) { select({ kind: 'pin', obj: o, pin: n }, e); };
    if (pinField(o, n, PUBLIC) === '1') drawBorderPin(o, n, dest && !findObject(dest));
  }

  function drawBorderPin(o, n, outside) {
    var g = grid(), c = global.gCellDim, cell = borderCell(g, o, n);
    if (!cell) return;
    box(cell[0] * c + 1, cell[1] * c + 1, c - 2, c - 2, 'background:' + (outside ? '#999999' : '#1F4E9A') + ';');
    var title = pinField(o, n, TITLE);
    var left = cell[0] === 0 ? c + 2 : cell[0] * c - 112;
    if (global.gCanEdit) {
      var input = doc.createElement('input');
      input.size = 15;
      input.value = title;
      input.style.cssText = 'position:absolute;font-size:9px;left:' + left + 'px;top:' + (cell[1] * c - 3) + 'px;width:108px;' +
                            (title ? '' : 'display:none;');
      input.onchange = function () { setPinField(o, n, TITLE, input.value); };
      layer.appendChild(input);
    } else if (title) {
      var t = box(left, cell[1] * c - 1, 108, c + 2, 'font-size:9px;white-space:nowrap;overflow:hidden;' +
                  (cell[0] === 0 ? '' : 'text-align:right;'));
      t.textContent = title;
    }
  }

  function drawObject(o) {
    var c = global.gCellDim, pics = o.pictures.split('|'), h = framedHeight(o);
    if (o.top + h > global.gDataTabHeigh) o.top = Math.max(1, global.gDataTabHeigh - h);
    var d = box(o.left * c, o.top * c, o.width * c, h * c, 'cursor:pointer;box-sizing:border-box;');
    d.className = 'WSchemaObj';
    d.setAttribute('data-id', o.id);
    d.title = o.label;
    if (pics[1] && pics[1].length > 1) {
      d.style.border = '1px solid #7A5C1E';
      d.style.background = '#FAD278 url(' + libUrl(pics[1]) + ') repeat-x';
    } else {
      d.style.border = '2px solid #3C6E9F';
      d.style.background = '#E8F0F8';
    }
    var caption = doc.createElement('div');
    caption.style.cssText = 'font:9px sans-serif;text-align:center;overflow:hidden;white-space:nowrap;padding-top:2px;';
    caption.textContent = o.label;
    d.appendChild(caption);
    o.element = d;
    o.drawnHeight = h;
    for (var col = o.left; col < o.left + o.width; col++) {
      for (var row = o.top; row < o.top + h; row++) global.gRouteTab[row * global.gDataTabWidth + col] = '64';
    }
    for (var n = 0; n < pinCount(o); n++) {
      global.gRouteTab[cellIndex(pinCell(o, n))] = '64';
      drawPin(o, n);
    }
    d.onclick = function (e) { select({ kind: 'obj', obj: o }, e); };
    if (global.gCanEdit) d.onmousedown = function (e) { startMove(o, e); };
  }

  function routeAll() {
    objects.forEach(function (o) {
      for (var n = 0; n < pinCount(o); n++) {
        var start = cellIndex(pinCell(o, n));
        var dest = pinField(o, n, DEST_OBJ);
        if ((pinType(o, n) & INPUT) && dest) {
          var target = findObject(dest);
          if (!target) continue;
          for (var m = 0; m < pinCount(target); m++) {
            if (pinField(target, m, ID).toUpperCase() === pinField(o, n, DEST_PIN).toUpperCase())
              router.add(start, cellIndex(pinCell(target, m)));
          }
        }
        var border = borderCell(grid(), o, n);
        if (pinField(o, n, PUBLIC) === '1' && border) router.add(start, cellIndex(border));
      }
    });
    var drawn = {};
    for (var id in router.links) {
      router.links[id].path.forEach(function (cell) {
        if (drawn[cell] || global.gRouteTab[cell] === '64') return;
        drawn[cell] = true;
        drawRouteCell(cell, router.cellCode(cell), id);
      });
    }
  }

  // Draws everything again from the object list.
  function redraw() {
    if (!layer) return;
    layer.innerHTML = '';
    for (var i = 0; i < global.gRouteTab.length; i++) global.gRouteTab[i] = '';
    router = new global.WRoute.Router(global.gRouteTab, global.gDataTabWidth, global.gDataTabHeigh);
    objects.forEach(drawObject);
    routeAll();
    if (selection && selection.kind === 'obj' && selection.obj.element && selection.obj !== objects[0])
      selection.obj.element.style.outline = '2px solid red';
  }

  function select(what, event) {
    if (event) event.stopPropagation();
    if (what.kind === 'obj') {
      selection = what;
      var frame = null;
      try { frame = global.WAbsMainFrame().WMain[global.gIFrameParamName]; } catch (e) { frame = null; }
      if (frame && what.obj.url && global.ZEL) global.ZEL.H.setUrl(frame, what.obj.url);
      redraw();
      return;
    }
    if (!global.gCanEdit) return;
    if (what.kind === 'pin' && selection && selection.kind === 'pin' && selection !== what) {
      var done = linkPins(selection, what);
      selection = null;
      if (done) redraw();
      return;
    }
    selection = what;
  }

  // A click on a border column publishes the selected pin.
  global.OnSelectObjHandler = function (event) {
    if (!global.gCanEdit || !selection || selection.kind !== 'pin') return;
    var o = selection.obj, n = selection.pin;
    setPinField(o, n, DEST_OBJ, '');
    setPinField(o, n, DEST_PIN, '');
    setPinField(o, n, PUBLIC, '1');
    selection = null;
    redraw();
    if (event) event.stopPropagation();
  };

  global.OnKeyPressed = function (event) {
    var e = event || global.event;
    if (!global.gCanEdit || !selection || !e || e.keyCode !== 46) return;
    if (selection.kind === 'obj') {
      removeObject(objects, selection.obj);
    } else if (selection.kind === 'link') {
      var ends = selection.id.split(',').map(Number);
      objects.forEach(function (o) {
        for (var n = 0; n < pinCount(o); n++) {
          var p = pinCell(o, n), b = borderCell(grid(), o, n);
          var atEnd = (p[0] === ends[0] && p[1] === ends[1]) || (p[0] === ends[2] && p[1] === ends[3]);
          if (!atEnd) continue;
          if (b && ((b[0] === ends[0] && b[1] === ends[1]) || (b[0] === ends[2] && b[1] === ends[3]))) {
            setPinField(o, n, PUBLIC, '0');
          } else if (pinType(o, n) & INPUT) {
            setPinField(o, n, DEST_OBJ, '');
            setPinField(o, n, DEST_PIN, '');
          }
        }
      });
    }
    selection = null;
    redraw();
  };

  function gridCorner() {
    var r = global.gGrilleTab.getBoundingClientRect();
    return [r.left, r.top];
  }

  function startMove(o, event) {
    if (event.button !== 0) return;
    var corner = gridCorner(), c = global.gCellDim;
    var dx = event.clientX - corner[0] - o.left * c, dy = event.clientY - corner[1] - o.top * c;
    var left = o.left, top = o.top, moved = false;
    function follow(e) {
      left = Math.round((e.clientX - corner[0] - dx) / c);
      top = Math.round((e.clientY - corner[1] - dy) / c);
      moved = moved || left !== o.left || top !== o.top;
      o.element.style.left = left * c + 'px';
      o.element.style.top = top * c + 'px';
    }
    function release() {
      doc.removeEventListener('mousemove', follow);
      doc.removeEventListener('mouseup', release);
      if (!moved) return;
      var place = settleMove(grid(), objects, o, left, top);
      if (place) {
        o.left = place[0];
        o.top = place[1];
      }
      redraw();
    }
    doc.addEventListener('mousemove', follow);
    doc.addEventListener('mouseup', release);
  }

  global.fOnDragOver = function (event) {
    if (event && event.preventDefault) event.preventDefault();
    return false;
  };
  global.fOnDrop = function (event) {
    if (event && event.preventDefault) event.preventDefault();
    if (!global.gCanEdit || !event || !event.dataTransfer) return false;
    var kind = readDrop(event.dataTransfer.getData('text/plain'));
    if (!kind) return false;
    var corner = gridCorner(), cell = dropCell(event.clientX - corner[0], event.clientY - corner[1], global.gCellDim);
    global.WAddNewObj('', '', cell[0], cell[1], 4, 3, '', kind.classId, '', '', kind.label, '');
    global.WPackSyn();
    var form = doc.forms.WFORM;
    if (form) form.submit();
    return false;
  };

  global.WPackSyn = function () {
    var field = doc.getElementsByName(global.gNodDest)[0];
    if (field) field.value = packObjects(objects);
  };

  global.WDivInfo = function (container, x, y, text) {
    global.WDivInfoClose();
    var d = doc.createElement('div');
    d.id = 'WDivInfo';
    d.style.cssText = 'position:absolute;z-index:10;left:' + x + 'px;top:' + y + 'px;background:#FFFFE0;' +
                      'border:1px solid #888;font:10px sans-serif;padding:2px;';
    String(text).split('|').forEach(function (line) {
      var l = doc.createElement('div');
      l.textContent = line.indexOf('t>') === 0 ? line.substring(2) : line;
      d.appendChild(l);
    });
    (container || doc.body).appendChild(d);
  };
  global.WDivInfoClose = function () {
    var d = doc.getElementById('WDivInfo');
    if (d && d.parentNode) d.parentNode.removeChild(d);
  };

  global.WInitPlaceAllObjOnStart = function (gridTab, routeTab) {
    var div = doc.getElementById('DivTab');
    global.gDivTab = div;
    if (!div || !gridTab) return;
    var width = global.gDataTabWidth * global.gCellDim;
    var room = doc.documentElement.clientWidth || width;
    div.style.left = Math.max(0, Math.floor((room - width) / 2)) + 'px';
    layer = doc.createElement('div');
    layer.id = 'DivSchema';
    layer.style.cssText = 'position:absolute;left:0;top:0;width:' + width + 'px;height:' +
                          global.gDataTabHeigh * global.gCellDim + 'px;z-index:1;pointer-events:none;';
    div.appendChild(layer);
    // Only the drawn parts take clicks; the grid's border columns below stay clickable.
    var sheet = doc.createElement('style');
    sheet.textContent = '#DivSchema > div, #DivSchema > input { pointer-events:auto; }';
    doc.head.appendChild(sheet);
    if (!global.gCanEdit && global.gOverlayUrl) {
      var overlay = doc.createElement('iframe');
      overlay.name = 'IFViewOverlay';
      overlay.setAttribute('allowtransparency', 'true');
      overlay.style.cssText = 'position:absolute;left:0;top:0;border:0;background:transparent;z-index:2;' +
                              'pointer-events:none;width:' + width + 'px;height:' + global.gDataTabHeigh * global.gCellDim + 'px;';
      overlay.src = global.gOverlayUrl;
      div.appendChild(overlay);
    }
    global.setTimeout(function () {
      var wanted = findObject(global.gSelectedObjId);
      if (wanted) selection = { kind: 'obj', obj: wanted };
      redraw();
    }, 250);
    void routeTab;
  };
})(typeof window !== 'undefined' ? window : globalThis);
