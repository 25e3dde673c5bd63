/* The chart component of the dashboard pages: column and pie charts drawn in SVG with Snap.svg, dates with
 * Moment.js.
 *   var chart = new WChart("#Graph1 > .panel-wchart > div", {labelType: "DATETIME", labelPeriodType: "HOUR",
 *     series: [{type: "COLUMNS", name: "Eau", color: "#33A4FF", unit: " m3", values: [1, null, 4.5],
 *               timeCategories: ["2019-03-05T10:00:59Z", "2019-03-05T11:00:59Z", "2019-03-05T12:00:59Z"]}]},
 *     "fr");
 *   chart.refresh();                       // draws again at the current size of its element
 * The configuration is checked first: a fault shows "Erreur de configuration - " and what is wrong, in red in
 * the middle of the chart. The value axis takes 1, 2 or 5 times a power of ten as its step; a pie whose values
 * are all 0 says so instead of drawing. The element's size is read again when the window is resized (at most
 * once per 500 ms after the last resize event). Texts of the configuration are drawn as SVG text, never
 * parsed as markup. */
(function (global) {
  'use strict';

  var RESIZE_DELAY = 500;
  var LEFT_MARGIN = 10;
  var MIN_COLUMN = 3;
  var ANIMATION = 1000;
  var PIE_ANIMATION = 1500;
  var BORDER = '#999';
  var TIP_PAD_X = 5;
  var TIP_PAD_Y = 3;
  var TIP_SQUARE = 20;
  var TIP_LINE = 17;
  var ZERO_TICK = 1e-8;

  var DEFAULTS = {
    bgColor: 'transparent', borderColor: 'transparent', borderWidth: 2, borderRadius: 5, title: null,
    showTitle: true, fontFamilyName: 'Helvetica', titleFontSize: '25px', titleSize: '50px', labelType: 'STRING',
    labelFontSize: '10px', labelAxisSize: '35px', timeLabelFormat: null, series: [], axes: null,
    showXTicks: true, showXGrid: false, showYGrid: true, legendFontSize: '12px', legendMinWidth: 200,
    showLegend: true,
  };
  var AXIS_DEFAULTS = { includesZero: true, isVisible: false, decimals: null };

  // The periods of time labels: Moment.js unit and default format.
  var PERIODS = {
    HOUR: { unit: 'hour', format: 'ddd HH:00' },
    DAY: { unit: 'day', format: 'ddd DD/MM/YY' },
    MONTH: { unit: 'month', format: 'YY MM' },
    YEAR: { unit: 'year', format: 'YY' },
  };

  var MESSAGES = {
    _noData: ['Aucune donnée', 'Nessun dato', 'Ningún dato'],
    _nullValues: ['Graphique non pertinent : valeurs nulles.', 'Grafico non pertinente : valori nulli',
      'Grafico no pertinente: valores nulos'],
    _errorConf_title: ['Erreur de configuration', 'Errore di configurazione', 'Error de configuración'],
    _errorConf_notCompatibleSeriesTypes: ['les séries ne sont pas compatibles entre elles.',
      'Serie non compatibili tra loro', 'Las series no son compatibles entre ellas'],
    _errorConf_undefinedLabels: ["les labels d'une série ne sont pas définis.",
      'Le etichette di una serie non sono definite', 'Las etiquetas de una serie no están definidas'],
    _errorConf_undefinedValues: ["les valeurs d'une série ne sont pas définis.",
      'I valori di una serie non sono definiti', 'Los valores de una serie no están definidos'],
    _errorConf_notCompatibleValuesAndLabels: ['Les nombres de valeur et de label de la série sont différents.',
      'Il numero di valori e di etichette della serie sono differenti',
      'El numero de valores y de etiquetas de la serie son distintos'],
    _errorConf_notCompatibleValuesAndColors: ['Les nombres de valeur et de couleurs de la série sont différents.',
      'Il numero di valori e di colori della serie sono differenti',
      'El numero de valores y de colores de la serie son distintos'],
    _errorConf_iconFontAndIconRequired: ["Vous devez définir une police d'icône et une icône.",
      "Il font dell'icona e l'icona sono da definire", 'La fuente del icono y el icono están sin definir'],
    _errorConf_notCompatibleValuesAndInconFonts: [
      "Les nombres de valeur et de police d'icône de la série sont différents.",
      'Il numero di valori e di font delle icone della serie sono differenti',
      'El numero de valores i de fuentes de iconos de la serie son distintos'],
    _errorConf_notCompatibleValuesAndIncons: ["Les nombres de valeur et d'icônes de la série sont différents.",
      'Il numero di valori e di icone della serie sono differenti',
      'Los números de valores y de iconos de la serie son distintos'],
  };

  function languageColumn(language) {
    var code = String(language || '').slice(0, 2).toLowerCase();
    return code === 'it' ? 1 : code === 'es' ? 2 : 0;
  }

  function message(key, language) {
    return MESSAGES[key][languageColumn(language)];
  }

  function px(text) {
    return parseFloat(text) || 0;
  }

  function merge(defaults, given) {
    var out = {};
    Object.keys(defaults).forEach(function (k) { out[k] = defaults[k]; });
    Object.keys(given || {}).forEach(function (k) { if (given[k] !== undefined) out[k] = given[k]; });
    return out;
  }

  // The key of the first configuration fault, or null.
  function checkConfig(config) {
    var series = config.series || [];
    for (var i = 0; i < series.length; ++i) {
      var s = series[i];
      if (s.type === 'PIE' && config.labelType !== 'STRING') return '_errorConf_notCompatibleSeriesTypes';
      var labels = config.labelType === 'DATETIME' ? s.timeCategories : s.labelCategories;
      if (!Array.isArray(labels)) return '_errorConf_undefinedLabels';
      if (!Array.isArray(s.values)) return '_errorConf_undefinedValues';
      if (s.values.length !== labels.length) return '_errorConf_notCompatibleValuesAndLabels';
      if (s.type === 'PIE' && (!Array.isArray(s.colors) || s.colors.length !== s.values.length))
        return '_errorConf_notCompatibleValuesAndColors';
      if (!s.icon !== !s.iconFont) return '_errorConf_iconFontAndIconRequired';
    }
    return null;
  }

  // The value axis over the values: its range, step, ticks and their labels.
  function valueAxis(values, options) {
    var axis = merge(AXIS_DEFAULTS, options);
    var min = null;
    var max = null;
    if (axis.includesZero) min = max = 0;
    values.forEach(function (v) {
      if (v === null || v === undefined || !isFinite(v)) return;
      min = min === null ? v : Math.min(min, v);
      max = max === null ? v : Math.max(max, v);
    });
    if (min === null) min = max = 0;
    if (min === max) {
      max += 1;
      if (min !== 0) min -= 1;
    } else {
      var margin = (max - min) / 20;
      min -= margin;
      max += margin;
    }
    var span = max - min;
    var s = span / 5;
    var k = -Math.floor(Math.log10(s));
    var m = Math.round(s * Math.pow(10, k));
    if (m !== 1 && m !== 2 && m % 5 !== 0) m = Math.ceil(m / 5) * 5;
    var step = m / Math.pow(10, k);
    var spanPower = Math.floor(Math.log10(span));
    var digits = Math.abs(Math.floor(Math.log10(Math.max(Math.abs(min), Math.abs(max)))) - spanPower) + 1;
    var decimals = spanPower <= 0
      ? Math.max(-spanPower, -Math.floor(Math.log10(step)), axis.decimals || 0) : 0;
    var ticks = [];
    var labels = [];
    for (var i = Math.ceil(min / step); i * step <= max + step * 1e-9; ++i) {
      var t = i * step;
      if (Math.abs(t) <= ZERO_TICK) t = 0;
      // Enough significant digits for the tick's own size and for the step's last digit, so that two
      // ticks never round to one label (4.5 and 5 on a step of 0.5).
      var power = t === 0 ? 0 : Math.floor(Math.log10(Math.abs(t)));
      var u = t === 0 ? digits : Math.max(digits, Math.abs(power), power - Math.floor(Math.log10(step)) + 1);
      t = t === 0 ? 0 : Number(t.toPrecision(Math.min(Math.max(u, 1), 21)));
      ticks.push(t);
      labels.push(t.toFixed(decimals));
    }
    return { min: min, max: max, step: step, ticks: ticks, labels: labels };
  }

  // The chart's categories and, per series, the category of each value.
  function categories(config, moment) {
    var series = config.series || [];
    var names = [];
    var perSeries = [];
    if (config.labelType !== 'DATETIME') {
      series.forEach(function (s) {
        perSeries.push(s.labelCategories.map(function (label) {
          var at = names.indexOf(String(label));
          if (at < 0) {
            names.push(String(label));
            at = names.length - 1;
          }
          return at;
        }));
      });
      return { names: names, perSeries: perSeries };
    }
    var period = PERIODS[config.labelPeriodType] || PERIODS.HOUR;
    var format = config.timeLabelFormat || period.format;
    var first = null;
    var last = null;
    var starts = series.map(function (s) {
      return s.timeCategories.map(function (t) {
        var m = moment(t).startOf(period.unit);
        if (first === null || m.isBefore(first)) first = m.clone();
        if (last === null || m.isAfter(last)) last = m.clone();
        return m;
      });
    });
    if (first === null) return { names: names, perSeries: starts.map(function () { return []; }) };
    for (var c = first.clone(); !c.isAfter(last); c.add(1, period.unit)) names.push(c.format(format));
    starts.forEach(function (list) {
      perSeries.push(list.map(function (m) { return m.diff(first, period.unit); }));
    });
    return { names: names, perSeries: perSeries, end: last.clone().add(1, period.unit) };
  }

  // The draw zone from the chart's size, the legend's width and the value axes' label widths.
  function layoutZones(width, height, config, legendWidth, axisWidths) {
    var top = config.showTitle && config.title ? px(config.titleSize) : LEFT_MARGIN;
    var axes = 0;
    (axisWidths || []).forEach(function (w) { axes += w + LEFT_MARGIN; });
    var legend = config.showLegend ? Math.max(legendWidth + 5, config.legendMinWidth) : 0;
    return {
      left: LEFT_MARGIN + axes, top: top,
      width: width - legend - 30 - axes, height: height - top - px(config.labelAxisSize),
      legendLeft: LEFT_MARGIN + axes + (width - legend - 30 - axes) + 20,
    };
  }

  // One column: slot index, slot width, series index among n column series, the value's and zero's y.
  function columnGeometry(zone, slot, slotWidth, index, n, y, y0) {
    var o = n === 1 ? slotWidth / 2 : slotWidth / 3;
    var width = Math.max(MIN_COLUMN, (slotWidth - o) / n - o / 10);
    var left = zone.left + slot * slotWidth + o / 2 + index * (slotWidth - o) / n + o / 20;
    var height = Math.max(MIN_COLUMN, Math.abs(y - y0));
    return { x: left, y: y <= y0 ? y0 - height : y0, width: width, height: height };
  }

  // The slices of a pie: percent, start and end angle (degrees from the right, clockwise on the screen);
  // null when no slice has a percent above 0.
  function pieSlices(values) {
    var sum = 0;
    values.forEach(function (v) { sum += Math.abs(v || 0); });
    if (!(sum > 0)) return null;
    var angle = 0;
    return values.map(function (v, i) {
      var percent = Math.abs(v || 0) / sum * 100;
      var slice = { index: i, percent: percent, start: angle, end: angle + percent * 3.6 };
      angle = slice.end;
      return slice;
    });
  }

  // Where the tooltip box of the size goes for the pointer at x, y in a chart of the width.
  function tooltipPosition(x, y, boxWidth, chartWidth) {
    var left = x + 10;
    if (left + boxWidth > chartWidth) left = x - 10 - boxWidth;
    return { x: Math.max(0, left), y: Math.max(0, y - 35) };
  }

  function percentText(percent, decimals) {
    var text = percent.toFixed(decimals || 0);
    if (Math.round(percent) === percent) text = String(percent);
    return text + '%';
  }

  function arcPath(cx, cy, r, start, end) {
    var a = start * Math.PI / 180;
    var b = end * Math.PI / 180;
    var large = end - start > 180 ? 1 : 0;
    return 'M' + cx + ',' + cy + 'L' + (cx + r * Math.cos(a)) + ',' + (cy + r * Math.sin(a)) + 'A' + r + ',' + r +
      ' 0 ' + large + ',1 ' + (cx + r * Math.cos(b)) + ',' + (cy + r * Math.sin(b)) + 'Z';
  }

  function easing(name) {
    var mina = global.mina || {};
    return mina[name] || mina.linear || function (n) { return n; };
  }

  function WChart(selector, config, language) {
    this.language = language || (global.navigator && global.navigator.language) || 'fr';
    this.element = typeof selector === 'string' ? global.document.querySelector(selector) : selector;
    this.config = merge(DEFAULTS, config);
    this.config.axes = (this.config.axes || [{}]).map(function (a) { return merge(AXIS_DEFAULTS, a); });
    this.moment = WChart.moment || global.moment;
    if (this.moment && this.moment.locale) this.moment.locale(String(this.language).slice(0, 2).toLowerCase());
    this.width = 0;
    this.height = 0;
    this.watchResize();
    this.watchPointer();
    this.refresh();
  }

  // Where the animations are started from (the page's timers; a test may start them at once).
  WChart.schedule = function (fn, ms) { return setTimeout(fn, ms); };

  // Makes the SVG element of class "wchart-paper" in the element; the page's Snap.svg draws on it.
  WChart.createPaper = function (element, width, height) {
    var svg = global.document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('class', 'wchart-paper');
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
    element.appendChild(svg);
    return global.Snap(svg);
  };

  WChart.prototype.watchResize = function () {
    if (!global.addEventListener) return;
    var chart = this;
    var timer = null;
    global.addEventListener('resize', function () {
      if (timer) clearTimeout(timer);
      timer = setTimeout(function () {
        timer = null;
        if (chart.element.clientWidth !== chart.width || chart.element.clientHeight !== chart.height)
          chart.refresh();
      }, RESIZE_DELAY);
    });
  };

  // The tooltip follows the pointer over the element and goes when the pointer leaves it.
  WChart.prototype.watchPointer = function () {
    var chart = this;
    if (!this.element.addEventListener) return;
    this.element.addEventListener('mousemove', function (ev) {
      if (chart.tooltip) chart.showTooltip(ev, chart.tooltip.color, chart.tooltip.lines);
    });
    this.element.addEventListener('mouseleave', function () { chart.hideTooltip(); });
  };

  WChart.prototype.refresh = function () {
    var el = this.element;
    while (el.firstChild) el.removeChild(el.firstChild);
    this.width = el.clientWidth;
    this.height = el.clientHeight;
    this.paper = WChart.createPaper(el, this.width, this.height);
    this.shapes = [];
    var fault = checkConfig(this.config);
    if (fault) {
      this.showMessage(message('_errorConf_title', this.language) + ' - ' + message(fault, this.language), true);
      return;
    }
    if (this.config.series.length === 0) {
      this.showMessage(message('_noData', this.language), false);
      return;
    }
    this.draw();
  };

  WChart.prototype.font = function (size, weight) {
    return { 'font-family': this.config.fontFamilyName, 'font-size': size, 'font-weight': weight || 'normal' };
  };

  WChart.prototype.textWidth = function (text, size) {
    var t = this.paper.text(0, 0, String(text)).attr(this.font(size));
    var width = t.getBBox().width;
    t.remove();
    return width;
  };

  WChart.prototype.showMessage = function (text, error) {
    var paper = this.paper;
    this.messageText = text;
    paper.rect(0, 0, this.width, this.height, 5, 5).attr({ fill: '#FFFFFF', 'fill-opacity': 0.7 });
    paper.text(this.width / 2, this.height / 2, text)
      .attr(this.font(this.config.legendFontSize))
      .attr({ 'text-anchor': 'middle', 'dominant-baseline': 'middle', fill: error ? '#FF0000' : '#000000' });
  };

  WChart.prototype.legendEntries = function () {
    var entries = [];
    this.config.series.forEach(function (s) {
      if (s.type === 'PIE') {
        s.labelCategories.forEach(function (label, i) { entries.push({ label: label, color: s.colors[i], pie: true }); });
      } else {
        entries.push({ label: s.name, color: s.color, icon: s.icon, iconFont: s.iconFont, iconFontSize: s.iconFontSize });
      }
    });
    return entries;
  };

  WChart.prototype.draw = function () {
    var config = this.config;
    var paper = this.paper;
    paper.rect(0, 0, this.width, this.height, config.borderRadius, config.borderRadius)
      .attr({ fill: config.bgColor, stroke: config.borderColor, 'stroke-width': config.borderWidth });
    var columns = config.series.filter(function (s) { return s.type !== 'PIE'; });
    var pies = config.series.filter(function (s) { return s.type === 'PIE'; });
    var entries = config.showLegend ? this.legendEntries() : [];
    var legendWidth = 0;
    var chart = this;
    entries.forEach(function (e) { legendWidth = Math.max(legendWidth, 20 + chart.textWidth(e.label, config.legendFontSize)); });
    var axis = null;
    var axisWidths = [];
    if (columns.length) {
      var values = [];
      columns.forEach(function (s) { values = values.concat(s.values); });
      axis = valueAxis(values, config.axes[0]);
      if (config.axes[0].isVisible) {
        var widest = 0;
        axis.labels.forEach(function (l) { widest = Math.max(widest, chart.textWidth(l, config.labelFontSize)); });
        axisWidths.push(widest);
      }
    }
    var zone = layoutZones(this.width, this.height, config, legendWidth, axisWidths);
    this.zone = zone;
    if (config.showTitle && config.title) {
      paper.text(this.width / 2, px(config.titleSize) / 2, String(config.title))
        .attr(this.font(config.titleFontSize)).attr({ 'text-anchor': 'middle', 'dominant-baseline': 'middle' });
    }
    if (entries.length) this.drawLegend(entries, zone);
    this.tooltip = null;
    if (columns.length) this.drawColumns(columns, axis, zone);
    pies.forEach(function (s) { chart.drawPie(s, zone); });
  };

  WChart.prototype.drawLegend = function (entries, zone) {
    var config = this.config;
    var paper = this.paper;
    var group = paper.g().attr({ opacity: 0 });
    entries.forEach(function (e, i) {
      var y = 30 + i * 20;
      var x = zone.legendLeft;
      if (e.pie) {
        group.add(paper.circle(x + 5, y, 5).attr({ fill: e.color }));
      } else if (e.icon) {
        group.add(paper.text(x, y, e.icon).attr({ 'font-family': e.iconFont, 'font-size': e.iconFontSize || '24px',
          fill: e.color, 'dominant-baseline': 'middle' }));
      } else {
        group.add(paper.rect(x, y - 5, 10, 10, 3, 3).attr({ fill: e.color }));
      }
      group.add(paper.text(x + 20, y, String(e.label)).attr({ 'font-family': config.fontFamilyName,
        'font-size': config.legendFontSize, 'dominant-baseline': 'middle' }));
    });
    WChart.schedule(function () { group.animate({ opacity: 1 }, 300); }, 200);
  };

  WChart.prototype.drawColumns = function (columns, axis, zone) {
    var config = this.config;
    var paper = this.paper;
    var chart = this;
    var cats = categories({ labelType: config.labelType, labelPeriodType: config.labelPeriodType,
      timeLabelFormat: config.timeLabelFormat, series: columns }, this.moment);
    var n = cats.names.length;
    var slotWidth = n ? zone.width / n : zone.width;
    var bottom = zone.top + zone.height;
    var y = function (v) { return bottom - (v - axis.min) / (axis.max - axis.min) * zone.height; };
    var y0 = y(0);
    var label = this.font(config.labelFontSize);
    if (config.axes[0].isVisible) {
      axis.ticks.forEach(function (t, i) {
        paper.text(zone.left - LEFT_MARGIN, y(t), axis.labels[i]).attr(label)
          .attr({ 'text-anchor': 'end', 'dominant-baseline': 'middle' });
      });
    }
    if (config.showYGrid) {
      axis.ticks.forEach(function (t) {
        paper.line(zone.left, y(t), zone.left + zone.width, y(t)).attr({ stroke: BORDER, 'stroke-width': 1, opacity: 0.5 });
      });
    }
    cats.names.forEach(function (name, i) {
      var x = zone.left + i * slotWidth;
      paper.text(x + slotWidth / 2, bottom + px(config.labelAxisSize) / 2, name).attr(label)
        .attr({ 'text-anchor': 'middle', 'dominant-baseline': 'middle' });
      if (config.showXTicks) paper.line(x, bottom, x, bottom + 10).attr({ stroke: BORDER, 'stroke-width': 1 });
      if (config.showXGrid) paper.line(x, zone.top, x, bottom).attr({ stroke: BORDER, 'stroke-width': 1, opacity: 0.5 });
    });
    if (config.showXTicks && n) {
      paper.line(zone.left + n * slotWidth, bottom, zone.left + n * slotWidth, bottom + 10)
        .attr({ stroke: BORDER, 'stroke-width': 1 });
    }
    paper.line(zone.left, y0, zone.left + zone.width, y0).attr({ stroke: BORDER, 'stroke-width': 2 });
    this.columns = [];
    columns.forEach(function (s, index) {
      // Two values of one series in the same category keep the larger.
      var best = {};
      s.values.forEach(function (v, j) {
        if (v === null || v === undefined) return;
        var c = cats.perSeries[index][j];
        if (!(c in best) || v > best[c]) best[c] = v;
      });
      Object.keys(best).forEach(function (key) {
        var c = Number(key);
        var v = best[c];
        var g = columnGeometry(zone, c, slotWidth, index, columns.length, y(v), y0);
        var rect = paper.rect(g.x, y0, g.width, 0, 3, 3).attr({ fill: s.color });
        chart.columns.push({ series: s.name, category: cats.names[c], value: v, geometry: g, shape: rect });
        WChart.schedule(function () {
          rect.animate({ y: g.y, height: g.height }, ANIMATION, easing('elastic'));
        }, 50 * c);
        rect.hover(function (ev) {
          rect.attr({ x: g.x - g.width * 0.025, width: g.width * 1.05 });
          chart.showTooltip(ev, s.color, [String(s.name), chart.valueText(v, s.unit), cats.names[c]]);
        }, function () {
          rect.attr({ x: g.x, width: g.width });
          chart.hideTooltip();
        });
      });
    });
  };

  WChart.prototype.valueText = function (v, unit) {
    return String(v) + (unit || '');
  };

  WChart.prototype.drawPie = function (s, zone) {
    var paper = this.paper;
    var chart = this;
    var slices = pieSlices(s.values);
    if (!slices) {
      this.showMessage(message('_nullValues', this.language), false);
      return;
    }
    var cx = zone.left + zone.width / 2;
    var cy = zone.top + zone.height / 2;
    var r = Math.min(zone.width, zone.height) / 2;
    this.slices = [];
    slices.forEach(function (slice, i) {
      if (!(slice.percent > 0)) return;
      var shape = slice.percent >= 100 ? paper.circle(cx, cy, r) : paper.path(arcPath(cx, cy, r, slice.start, slice.end));
      shape.attr({ fill: s.colors[i], transform: 's0,' + cx + ',' + cy });
      chart.slices.push({ label: s.labelCategories[i], percent: slice.percent, shape: shape });
      WChart.schedule(function () {
        shape.animate({ transform: 's1,' + cx + ',' + cy }, PIE_ANIMATION, easing('elastic'));
      }, i * 1000 / 7);
      shape.hover(function (ev) {
        shape.attr({ transform: 's1.1,' + cx + ',' + cy });
        chart.showTooltip(ev, s.colors[i], [String(s.labelCategories[i]), chart.valueText(s.values[i], s.unit),
          percentText(slice.percent, s.decimals)]);
      }, function () {
        shape.attr({ transform: 's1,' + cx + ',' + cy });
        chart.hideTooltip();
      });
    });
  };

  WChart.prototype.showTooltip = function (ev, color, lines) {
    this.hideTooltip();
    var paper = this.paper;
    var chart = this;
    var widest = 0;
    lines.forEach(function (l) { widest = Math.max(widest, chart.textWidth(l, TIP_LINE + 'px')); });
    var w = TIP_PAD_X * 3 + TIP_SQUARE + widest;
    var h = TIP_PAD_Y * 2 + lines.length * TIP_LINE + 2;
    var rect = this.element.getBoundingClientRect ? this.element.getBoundingClientRect() : { left: 0, top: 0 };
    var at = tooltipPosition((ev && ev.clientX || 0) - rect.left, (ev && ev.clientY || 0) - rect.top, w, this.width);
    var group = paper.g();
    group.add(paper.rect(at.x, at.y, w, h, 5, 5).attr({ fill: '#FFFFFF', 'fill-opacity': 0.7, stroke: BORDER }));
    group.add(paper.rect(at.x + TIP_PAD_X, at.y + TIP_PAD_Y + 2, TIP_SQUARE, TIP_SQUARE).attr({ fill: color }));
    lines.forEach(function (l, i) {
      group.add(paper.text(at.x + TIP_PAD_X * 2 + TIP_SQUARE, at.y + TIP_PAD_Y + (i + 1) * TIP_LINE - 3, l)
        .attr(chart.font(TIP_LINE + 'px', i === 1 ? 'bold' : 'normal')));
    });
    this.tooltip = { group: group, color: color, lines: lines, x: at.x, y: at.y };
  };

  WChart.prototype.hideTooltip = function () {
    if (this.tooltip) this.tooltip.group.remove();
    this.tooltip = null;
  };

  WChart.checkConfig = checkConfig;
  WChart.valueAxis = valueAxis;
  WChart.categories = categories;
  WChart.layoutZones = layoutZones;
  WChart.columnGeometry = columnGeometry;
  WChart.pieSlices = pieSlices;
  WChart.tooltipPosition = tooltipPosition;
  WChart.percentText = percentText;
  WChart.message = message;
  WChart.DEFAULTS = DEFAULTS;

  if (typeof module !== 'undefined' && module.exports) module.exports = WChart;
  else global.WChart = WChart;
})(typeof window !== 'undefined' ? window : globalThis);
