/* The drawing library of the trend graphs. The server writes each graph as a function of statements on a
 * jsGraphics object bound to the plot's element:
 *   jg.setFont(family, size, style)  jg.setColor(colour)  jg.setStroke(thickness)
 *   jg.dL(x1, y1, x2, y2)            a line in the current colour and thickness
 *   jg.dS(text, x, y, background)    a text whose top left is x, y ("" or "transparent": no background)
 *   jg.Tw(colour, thickness, array)  lines, four numbers each (x1, y1, x2, y2); the colour becomes current
 *   jg.fillRect(x, y, width, height) a filled rectangle in the current colour
 *   jg.paint()                       draws what the statements asked for
 * Coordinates are pixels from the plot's top left corner; the time axis and its labels lie below the plot,
 * so the canvas reaches beyond the element on every side. A colour "---" draws nothing.
 *
 * The page side: a double click on the plot reloads the page with GrScale (the offset in seconds from the
 * window start under the pointer, "-" in front with the Ctrl key: zoom out), GrWidth and GrHeight; moving
 * the pointer over the plot shows the value under it on the scale of the track chosen in the legend (the
 * hidden field named by jg.ValMinMaxID holds "minimum|maximum", the text field named by jg.TextID its
 * title). The period in seconds is the hidden field MyTimeScale of the footer. */
(function (global) {
  'use strict';

  // Room around the plot for the axis, its labels and the texts written above the first row.
  var MARGIN = { left: 24, top: 20, right: 24, bottom: 34 };
  var FONT_FALLBACK = ', Helvetica, Arial, sans-serif';

  function isNone(colour) {
    return colour === undefined || colour === null || colour === '' || colour === '---' || colour === 'transparent';
  }

  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  // "min|max" -> {min, max}; null for anything else or an empty scale.
  function parseMinMax(text) {
    var f = String(text || '').split('|');
    if (f.length !== 2 || f[0] === '' || f[1] === '') return null;
    var min = Number(f[0]), max = Number(f[1]);
    if (!isFinite(min) || !isFinite(max) || max === min) return null;
    return { min: min, max: max };
  }

  // The value at the pixel row y of a plot h high on the scale min..max.
  function valueAt(y, height, min, max) {
    if (!(height > 0)) return min;
    return min + (height - y) * (max - min) / height;
  }

  // The value written with as many decimals as the scale's range asks for (at least 0, at most 6).
  function formatValue(v, min, max) {
    var range = Math.abs(max - min);
    var decimals = range > 0 ? Math.max(0, Math.min(6, 3 - Math.floor(Math.log10(range)))) : 2;
    return v.toFixed(decimals);
  }

  // The offset in seconds from the window start at x pixels of a plot width pixels wide showing period
  // seconds; never negative.
  function zoomOffset(x, width, period) {
    if (!(width > 0) || !(period > 0)) return 0;
    return Math.max(0, Math.round(x * period / width));
  }

  // The zoom address: the page's path with GrScale, GrWidth and GrHeight. Of the page's own parameters
  // only MoTRA (the history a graph page shows) is kept.
  function zoomUrl(pathname, search, offset, zoomOut, bodyWidth, bodyHeight) {
    var keep = '';
    String(search || '').replace(/^\?/, '').split('&').forEach(function (part) {
      if (/^MoTRA=/i.test(part)) keep += part + '&';
    });
    return pathname + '?' + keep + 'GrScale=' + (zoomOut ? '-' : '') + offset + '&GrWidth=' + bodyWidth +
      '&GrHeight=' + bodyHeight;
  }

  // The drawing itself, on a 2D context (a canvas's or a test's): the statements are recorded and drawn by
  // paint, each line set drawn as one path where its segments join.
  function Painter(ctx, dx, dy) {
    this.ctx = ctx;
    this.dx = dx || 0;
    this.dy = dy || 0;
    this.colour = '#000000';
    this.stroke = 1;
    this.font = '10px Arial' + FONT_FALLBACK;
    this.ops = [];
  }
  Painter.prototype.lines = function (colour, thickness, coords) {
    if (isNone(colour) || coords.length < 4) return;
    this.ops.push({ kind: 'lines', colour: colour, width: Math.max(1, num(thickness)), coords: coords.map(num) });
  };
  Painter.prototype.text = function (text, x, y, background) {
    this.ops.push({ kind: 'text', colour: this.colour, font: this.font, text: String(text), x: num(x), y: num(y),
      background: isNone(background) ? '' : String(background) });
  };
  Painter.prototype.rect = function (x, y, w, h) {
    if (isNone(this.colour)) return;
    this.ops.push({ kind: 'rect', colour: this.colour, x: num(x), y: num(y), w: num(w), h: num(h) });
  };
  Painter.prototype.paint = function () {
    var ctx = this.ctx, dx = this.dx, dy = this.dy;
    this.ops.forEach(function (op) {
      if (op.kind === 'lines') {
        // Odd widths on the pixel centre keep one-pixel lines sharp.
        var half = op.width % 2 === 1 ? 0.5 : 0;
        ctx.strokeStyle = op.colour;
        ctx.lineWidth = op.width;
        ctx.lineJoin = 'round';
        ctx.lineCap = 'butt';
        ctx.beginPath();
        var lastX = NaN, lastY = NaN;
        for (var i = 0; i + 3 < op.coords.length; i += 4) {
          var x1 = op.coords[i] + dx + half, y1 = op.coords[i + 1] + dy + half;
          var x2 = op.coords[i + 2] + dx + half, y2 = op.coords[i + 3] + dy + half;
          if (x1 !== lastX || y1 !== lastY) ctx.moveTo(x1, y1);
          ctx.lineTo(x2, y2);
          lastX = x2;
          lastY = y2;
        }
        ctx.stroke();
      } else if (op.kind === 'rect') {
        ctx.fillStyle = op.colour;
        ctx.fillRect(op.x + dx, op.y + dy, op.w, op.h);
      } else {
        ctx.font = op.font;
        ctx.textBaseline = 'top';
        if (op.background) {
          var w = ctx.measureText(op.text).width;
          ctx.fillStyle = op.background;
          ctx.fillRect(op.x + dx, op.y + dy, w, parseInt(op.font, 10) + 3 || 13);
        }
        ctx.fillStyle = isNone(op.colour) ? '#000000' : op.colour;
        ctx.fillText(op.text, op.x + dx, op.y + dy + 1);
      }
    });
    this.ops = [];
  };

  // The statement API over a painter.
  function Statements(painter) {
    this.painter = painter;
    this.TextID = '';
    this.ValMinMaxID = '';
  }
  Statements.prototype.setColor = function (colour) { this.painter.colour = String(colour); };
  Statements.prototype.setStroke = function (thickness) { this.painter.stroke = Math.max(1, num(thickness)); };
  Statements.prototype.setFont = function (family, size, style) {
    var s = style && style !== global.Font.PLAIN ? style + ' ' : '';
    this.painter.font = s + String(size || '10px') + ' ' + String(family || 'Arial') + FONT_FALLBACK;
  };
  Statements.prototype.dL = function (x1, y1, x2, y2) {
    this.painter.lines(this.painter.colour, this.painter.stroke, [x1, y1, x2, y2]);
  };
  Statements.prototype.dS = function (text, x, y, background) { this.painter.text(text, x, y, background); };
  Statements.prototype.Tw = function (colour, thickness, coords) {
    this.painter.colour = String(colour);
    this.painter.lines(String(colour), thickness, Array.prototype.slice.call(coords || []));
  };
  Statements.prototype.fillRect = function (x, y, w, h) { this.painter.rect(x, y, w, h); };
  Statements.prototype.paint = function () { this.painter.paint(); };

  global.Font = global.Font || { PLAIN: 'normal', BOLD: 'bold', ITALIC: 'italic', ITALIC_BOLD: 'italic bold' };

  if (typeof module === 'object' && module.exports)
    module.exports = { parseMinMax: parseMinMax, valueAt: valueAt, formatValue: formatValue, zoomOffset: zoomOffset,
      zoomUrl: zoomUrl, Painter: Painter, Statements: Statements, MARGIN: MARGIN };
  if (!global.document) return;
  var doc = global.document;

  // The pointer's readout: a thin line across the plot and a label with the value.
  function attachPointer(jg, plot, width, height) {
    var line = doc.createElement('div');
    line.style.cssText = 'position:absolute;top:0;width:0;border-left:1px dashed rgba(60,72,88,0.55);' +
      'pointer-events:none;display:none;z-index:3;height:' + height + 'px;';
    var tip = doc.createElement('div');
    tip.style.cssText = 'position:absolute;pointer-events:none;display:none;z-index:4;white-space:nowrap;' +
      'font:11px Arial, Helvetica, sans-serif;color:#1d2733;background:rgba(255,255,255,0.92);' +
      'border:1px solid #9aa7b6;border-radius:3px;padding:1px 5px;box-shadow:0 1px 3px rgba(0,0,0,0.18);';
    plot.appendChild(line);
    plot.appendChild(tip);
    function position(e) {
      var r = plot.getBoundingClientRect();
      return { x: e.clientX - r.left - plot.clientLeft, y: e.clientY - r.top - plot.clientTop };
    }
    plot.addEventListener('mousemove', function (e) {
      var p = position(e);
      if (p.x < 0 || p.y < 0 || p.x > width || p.y > height) return;
      line.style.left = Math.round(p.x) + 'px';
      line.style.display = 'block';
      var field = jg.ValMinMaxID ? doc.getElementById(jg.ValMinMaxID) : null;
      var scale = field ? parseMinMax(field.value) : null;
      if (!scale) {
        tip.style.display = 'none';
        return;
      }
      var title = jg.TextID && doc.getElementById(jg.TextID) ? doc.getElementById(jg.TextID).value : '';
      var v = valueAt(p.y, height, scale.min, scale.max);
      tip.textContent = (title ? title + ': ' : '') + formatValue(v, scale.min, scale.max);
      tip.style.display = 'block';
      var left = p.x + 12;
      if (left + tip.offsetWidth > width) left = p.x - 12 - tip.offsetWidth;
      tip.style.left = Math.round(left) + 'px';
      tip.style.top = Math.round(Math.max(0, Math.min(height - tip.offsetHeight, p.y - tip.offsetHeight - 6))) + 'px';
    });
    plot.addEventListener('mouseleave', function () {
      line.style.display = 'none';
      tip.style.display = 'none';
    });
    plot.addEventListener('dblclick', function (e) {
      var scale = doc.getElementById('MyTimeScale');
      var period = scale ? Number(scale.value) : NaN;
      if (!(period > 0)) return;
      var p = position(e);
      var offset = zoomOffset(Math.max(0, Math.min(width, p.x)), width, period);
      global.location.href = zoomUrl(global.location.pathname, global.location.search, offset, e.ctrlKey,
        doc.body.offsetWidth, doc.body.offsetHeight);
    });
  }

  // The graph of the element (or its id): a canvas over the plot and the room around it.
  global.jsGraphics = function (target) {
    var plot = typeof target === 'string' ? doc.getElementById(target) : target;
    var width = plot ? plot.clientWidth - 1 : 0;
    var height = plot ? plot.clientHeight : 0;
    var ctx = null;
    if (plot) {
      var canvas = doc.createElement('canvas');
      var ratio = global.devicePixelRatio || 1;
      var cw = width + 1 + MARGIN.left + MARGIN.right, ch = height + MARGIN.top + MARGIN.bottom;
      canvas.width = Math.round(cw * ratio);
      canvas.height = Math.round(ch * ratio);
      canvas.style.cssText = 'position:absolute;pointer-events:none;z-index:2;left:' + -MARGIN.left +
        'px;top:' + -MARGIN.top + 'px;width:' + cw + 'px;height:' + ch + 'px;';
      plot.appendChild(canvas);
      ctx = canvas.getContext('2d');
      if (ctx) ctx.scale(ratio, ratio);
    }
    var noop = { strokeStyle: '', fillStyle: '', lineWidth: 1, font: '', beginPath: function () {}, moveTo: function () {},
      lineTo: function () {}, stroke: function () {}, fillRect: function () {}, fillText: function () {},
      measureText: function () { return { width: 0 }; } };
    var jg = new Statements(new Painter(ctx || noop, MARGIN.left, MARGIN.top));
    if (plot) {
      plot.style.cursor = 'crosshair';
      attachPointer(jg, plot, width, height);
    }
    return jg;
  };
})(typeof window !== 'undefined' ? window : globalThis);
