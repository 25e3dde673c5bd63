/* The graph control: WGraphCreate describes a chart, WGraphAddCurve adds a curve with its points and
 * WGraphStart draws it as SVG into the table of that name. Each point of a curve is a hidden form field
 * "C_<cell><row>" holding "x|y"; dragging a movable point snaps it to the steps inside the area and updates
 * its field, so the posted form carries every point. */
(function (global) {
  'use strict';

  // "flags|x|y[|index];..." -> [{flags, x, y, index}]
  function parsePoints(text) {
    var points = [];
    String(text || '').split(';').forEach(function (part) {
      if (part === '') return;
      var f = part.split('|');
      if (f.length < 3) return;
      var p = { flags: Number(f[0]) || 0, x: Number(f[1]), y: Number(f[2]), index: f.length > 3 ? Number(f[3]) || 0 : 0 };
      if (isFinite(p.x) && isFinite(p.y)) points.push(p);
    });
    return points;
  }

  function pad4(n) {
    var s = String(Math.max(0, Math.min(9999, n | 0)));
    while (s.length < 4) s = '0' + s;
    return s;
  }

  // The form field of a point: the cell is the base plus the point's index (or its 1-based position).
  function fieldName(cellBase, cellRow, point, position) {
    return 'C_' + pad4(cellBase + (point.index ? point.index : position)) + pad4(cellRow);
  }

  // A value snapped to the step from the start and kept between the bounds.
  function snap(v, start, end, step) {
    var lo = Math.min(start, end), hi = Math.max(start, end);
    if (step > 0) v = start + Math.round((v - start) / step) * step;
    return Math.max(lo, Math.min(hi, v));
  }

  if (typeof module === 'object' && module.exports)
    module.exports = { parsePoints: parsePoints, fieldName: fieldName, snap: snap };
  if (!global.document) return;
  var doc = global.document;
  var graphs = {};
  var SVG = 'http://www.w3.org/2000/svg';

  global.WGraphCreate = function (name, pointPicture, pointSize, background, width, height, areaX, areaY,
                                  areaWidth, areaHeight, xStart, xEnd, yStart, yEnd, hStep, vStep, xLegend,
                                  yLegend, xUnit, yUnit, precision) {
    graphs[name] = {
      pointSize: pointSize || 6, background: background, width: width || 400, height: height || 300,
      area: { x: areaX, y: areaY, w: areaWidth || width || 400, h: areaHeight || height || 300 },
      x0: xStart, x1: xEnd, y0: yStart, y1: yEnd, hStep: hStep, vStep: vStep,
      xLegend: xLegend, yLegend: yLegend, xUnit: xUnit, yUnit: yUnit, precision: precision || 0, curves: [],
    };
  };

  global.WGraphAddCurve = function (name, curveName, cellBase, cellRow, color, lineBold, editMode, linkedName,
                                    linkedColor, linkedWidth, linkedX, linkedY, xShift, yShift, points) {
    var g = graphs[name];
    if (!g) return;
    g.curves.push({
      name: curveName, cellBase: cellBase, cellRow: cellRow, color: color || '#000000', bold: !!lineBold,
      editMode: editMode || 0, xShift: xShift || 0, yShift: yShift || 0, points: parsePoints(points),
    });
  };

  global.WGraphStart = function (name) {
    var g = graphs[name];
    var table = doc.getElementById(name);
    if (!g || !table) return;
    var a = g.area;
    function px(x) { return a.x + (x - g.x0) / ((g.x1 - g.x0) || 1) * a.w; }
    function py(y) { return a.y + a.h - (y - g.y0) / ((g.y1 - g.y0) || 1) * a.h; }
    function vx(p) { return g.x0 + (p - a.x) / a.w * (g.x1 - g.x0); }
    function vy(p) { return g.y0 + (a.y + a.h - p) / a.h * (g.y1 - g.y0); }
    var cell = table.insertRow(-1).insertCell(-1);
    var svg = doc.createElementNS(SVG, 'svg');
    svg.setAttribute('width', g.width);
    svg.setAttribute('height', g.height);
    svg.style.background = '#FFFFFF';
    cell.appendChild(svg);
    function el(tag, attrs, parent) {
      var e = doc.createElementNS(SVG, tag);
      for (var k in attrs) e.setAttribute(k, attrs[k]);
      (parent || svg).appendChild(e);
      return e;
    }
    if (g.background) el('image', { href: '/WEB/LIB.gif-' + g.background, x: 0, y: 0, width: g.width, height: g.height });
    el('rect', { x: a.x, y: a.y, width: a.w, height: a.h, fill: 'none', stroke: '#9AA7B6' });
    var t = el('text', { x: a.x, y: Math.max(12, a.y - 4), 'font-size': 11, fill: '#333' });
    t.textContent = (g.yLegend || '') + (g.yUnit ? ' (' + g.yUnit + ')' : '');
    t = el('text', { x: a.x + a.w, y: Math.min(g.height - 2, a.y + a.h + 14), 'font-size': 11, fill: '#333', 'text-anchor': 'end' });
    t.textContent = (g.xLegend || '') + (g.xUnit ? ' (' + g.xUnit + ')' : '');
    var form = table.closest ? table.closest('form') : null;
    g.curves.forEach(function (c) {
      var line = el('polyline', { fill: 'none', stroke: c.color, 'stroke-width': c.bold ? 2 : 1 });
      function redraw() {
        line.setAttribute('points', c.points.map(function (p) { return px(p.x + c.xShift) + ',' + py(p.y + c.yShift); }).join(' '));
      }
      c.points.forEach(function (p, i) {
        var input = doc.createElement('input');
        input.type = 'hidden';
        input.name = fieldName(c.cellBase, c.cellRow, p, i + 1);
        input.value = p.x + '|' + p.y;
        (form || cell).appendChild(input);
        var flags = p.flags || c.editMode;
        var movesX = (flags & 2) || (flags & 8), movesY = flags & 4;
        var dot = el('circle', { cx: px(p.x + c.xShift), cy: py(p.y + c.yShift), r: g.pointSize / 2, fill: c.color });
        var tip = el('title', {}, dot);
        function label() { tip.textContent = c.name + ': ' + p.x.toFixed(g.precision) + ' ; ' + p.y.toFixed(g.precision); }
        label();
        if (!(flags & 1) && (movesX || movesY)) {
          dot.style.cursor = 'move';
          dot.addEventListener('pointerdown', function (e) {
            dot.setPointerCapture(e.pointerId);
            function move(ev) {
              var r = svg.getBoundingClientRect();
              if (movesX) p.x = snap(vx(ev.clientX - r.left) - c.xShift, g.x0, g.x1, g.hStep);
              if (movesY) p.y = snap(vy(ev.clientY - r.top) - c.yShift, g.y0, g.y1, g.vStep);
              dot.setAttribute('cx', px(p.x + c.xShift));
              dot.setAttribute('cy', py(p.y + c.yShift));
              input.value = p.x + '|' + p.y;
              label();
              redraw();
            }
            function up() {
              dot.removeEventListener('pointermove', move);
              dot.removeEventListener('pointerup', up);
            }
            dot.addEventListener('pointermove', move);
            dot.addEventListener('pointerup', up);
          });
        }
      });
      redraw();
    });
  };
})(typeof window !== 'undefined' ? window : globalThis);
