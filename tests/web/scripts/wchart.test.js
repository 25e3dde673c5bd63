// The dashboards' chart component: configuration checks, value-axis ticks, columns from time labels, pies and
// their null case, the tooltip and the messages, drawn on a paper that writes down its shapes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const WChart = require(path.join(__dirname, '../../../assets/scripts/WChart.js'));
const moment = require(path.join(__dirname, '../../../assets/web/node_modules/moment'));

// A Snap-like paper whose shapes are plain records; texts are 6 px a character wide.
function recordingPaper() {
  const shapes = [];
  function shape(kind, props) {
    const s = {
      kind, attrs: Object.assign({}, props), removed: false, handlers: null,
      attr(a) { Object.assign(s.attrs, a); return s; },
      animate(a) { Object.assign(s.attrs, a); return s; },
      hover(over, out) { s.handlers = { over, out }; return s; },
      remove() { s.removed = true; },
      add() { return s; },
      getBBox() { return { width: String(s.attrs.text || '').length * 6 }; },
    };
    shapes.push(s);
    return s;
  }
  return {
    shapes,
    rect: (x, y, width, height) => shape('rect', { x, y, width, height }),
    circle: (cx, cy, r) => shape('circle', { cx, cy, r }),
    path: (d) => shape('path', { d }),
    line: (x1, y1, x2, y2) => shape('line', { x1, y1, x2, y2 }),
    text: (x, y, text) => shape('text', { x, y, text }),
    g: () => shape('g', {}),
  };
}

function holder(width = 600, height = 300) {
  return { clientWidth: width, clientHeight: height, firstChild: null, removeChild() {} };
}

// Draws the configuration at once (animations finished) and answers the chart and its paper.
function draw(config, language = 'fr', width = 600, height = 300) {
  let paper = null;
  WChart.createPaper = () => (paper = recordingPaper());
  WChart.schedule = (fn) => fn();
  WChart.moment = moment;
  const chart = new WChart(holder(width, height), config, language);
  return { chart, paper, texts: paper.shapes.filter((s) => s.kind === 'text' && !s.removed).map((s) => s.attrs) };
}

const column = (values, labels, extra = {}) =>
  Object.assign({ type: 'COLUMNS', name: 'Eau', color: '#33A4FF', unit: ' m3', values, labelCategories: labels }, extra);

test('a faulty configuration is told in red with its reason, in the language asked', () => {
  const cases = [
    [{ labelType: 'DATETIME', series: [{ type: 'PIE', values: [1], timeCategories: ['2019-01-01T00:00:00Z'], colors: ['#F00'] }] },
      'les séries ne sont pas compatibles entre elles.'],
    [{ series: [{ type: 'COLUMNS', values: [1] }] }, "les labels d'une série ne sont pas définis."],
    [{ series: [{ type: 'COLUMNS', labelCategories: ['a'] }] }, "les valeurs d'une série ne sont pas définis."],
    [{ series: [column([1, 2], ['a'])] }, 'Les nombres de valeur et de label de la série sont différents.'],
    [{ series: [{ type: 'PIE', values: [1, 2], labelCategories: ['a', 'b'], colors: ['#F00'] }] },
      'Les nombres de valeur et de couleurs de la série sont différents.'],
    [{ series: [column([1], ['a'], { icon: '\u002a' })] }, "Vous devez définir une police d'icône et une icône."],
  ];
  for (const [config, detail] of cases) {
    const { texts } = draw(config);
    assert.equal(texts.length, 1);
    assert.equal(texts[0].text, 'Erreur de configuration - ' + detail);
    assert.equal(texts[0].fill, '#FF0000');
  }
  assert.equal(draw({ series: [column([1, 2], ['a'])] }, 'it').texts[0].text,
    'Errore di configurazione - Il numero di valori e di etichette della serie sono differenti');
  assert.equal(draw({ series: [column([1, 2], ['a'])] }, 'de').texts[0].text.split(' - ')[0], 'Erreur de configuration');
  assert.equal(draw({ series: [] }, 'es').texts[0].text, 'Ningún dato');
});

test('the value axis takes a step of 1, 2 or 5 times a power of ten', () => {
  const cases = [
    // values, min, max, step, ticks
    [[0, 137], -6.85, 143.85, 50, [0, 50, 100]],
    [[0, 0], 0, 1, 0.2, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [[3], -0.15, 3.15, 1, [0, 1, 2, 3]],
    [[-40, 10], -42.5, 12.5, 10, [-40, -30, -20, -10, 0, 10]],
    [[0.01, 0.02], -0.001, 0.021, 0.005, [0, 0.005, 0.01, 0.015, 0.02]],
  ];
  for (const [values, min, max, step, ticks] of cases) {
    const axis = WChart.valueAxis(values);
    assert.ok(Math.abs(axis.min - min) < 1e-9, `${values}: min ${axis.min}`);
    assert.ok(Math.abs(axis.max - max) < 1e-9, `${values}: max ${axis.max}`);
    assert.equal(axis.step, step, String(values));
    assert.deepEqual(axis.ticks, ticks, String(values));
  }
  assert.deepEqual(WChart.valueAxis([0, 137]).labels, ['0', '50', '100']);
  assert.deepEqual(WChart.valueAxis([0.01, 0.02]).labels, ['0.000', '0.005', '0.010', '0.015', '0.020']);
  assert.deepEqual(WChart.valueAxis([5, 5], { includesZero: false }).ticks, [4, 4.5, 5, 5.5, 6]);
});

test('hourly values 0, 4.5 and null give three categories and two columns, the first of 3 px', () => {
  const { chart, texts } = draw({
    labelType: 'DATETIME', labelPeriodType: 'HOUR', timeLabelFormat: 'H', showLegend: false,
    axes: [{ isVisible: true }],
    series: [{ type: 'COLUMNS', name: 'Eau', color: '#33A4FF', unit: ' m3', values: [0, 4.5, null],
      timeCategories: ['2019-03-05T10:00:59Z', '2019-03-05T11:00:59Z', '2019-03-05T12:00:59Z'] }],
  });
  assert.equal(chart.columns.length, 2);
  assert.equal(chart.columns[0].geometry.height, 3);
  assert.ok(chart.columns[1].geometry.height > 100);
  assert.deepEqual(chart.columns.map((c) => c.category), [10, 11].map((h) => moment('2019-03-05T10:00:59Z').add(h - 10, 'hour').format('H')));
  // Three category labels under the axis, left to right.
  const under = texts.filter((t) => t.y > 265 && t['text-anchor'] === 'middle').map((t) => t.x);
  assert.equal(under.length, 3);
  assert.ok(under[0] < under[1] && under[1] < under[2]);
  // The axis labels are written at the left.
  assert.ok(texts.some((t) => t.text === '0' && t['text-anchor'] === 'end'));
});

test('several column series stand side by side; a category met twice keeps the larger value', () => {
  const { chart } = draw({ showLegend: false, series: [column([1, 5, 2], ['a', 'b', 'a']), column([3], ['b'], { name: 'Gaz' })] });
  assert.deepEqual(chart.columns.map((c) => [c.series, c.category, c.value]),
    [['Eau', 'a', 2], ['Eau', 'b', 5], ['Gaz', 'b', 3]]);
  const [, eauB, gazB] = chart.columns.map((c) => c.geometry);
  assert.ok(eauB.x + eauB.width <= gazB.x, 'side by side');
  const zone = chart.zone;
  const w = zone.width / 2;
  assert.ok(Math.abs(eauB.width - ((w - w / 3) / 2 - w / 30)) < 1e-9);
  // A negative value hangs from the zero line.
  const neg = draw({ showLegend: false, series: [column([-4, 4], ['a', 'b'])] }).chart.columns.map((c) => c.geometry);
  assert.ok(Math.abs(neg[0].y - (neg[1].y + neg[1].height)) < 1e-9);
});

test('a pie: percents from the right; one full slice of values 2 and 0; values 0 and 0 are not drawn', () => {
  assert.deepEqual(WChart.pieSlices([1, 3]).map((s) => [s.percent, s.start, s.end]), [[25, 0, 90], [75, 90, 360]]);
  const pie = (values) => draw({ showLegend: false, series: [{ type: 'PIE', unit: ' kWh', decimals: 2, values,
    labelCategories: values.map((v, i) => 'S' + i), colors: values.map(() => '#FF3433') }] });
  const full = pie([2, 0]);
  assert.equal(full.chart.slices.length, 1);
  assert.equal(full.paper.shapes.filter((s) => s.kind === 'circle').length, 1);
  const none = pie([0, 0]);
  assert.equal(none.texts.at(-1).text, 'Graphique non pertinent : valeurs nulles.');
  assert.notEqual(none.texts.at(-1).fill, '#FF0000');
  assert.equal(pie([1, 3]).paper.shapes.filter((s) => s.kind === 'path').length, 2);
});

test('the tooltip shows name, value with unit and category, or the percent of a slice, inside the chart', () => {
  const { chart, paper } = draw({ showLegend: false, series: [column([7.5], ['Lundi'])] });
  const rect = chart.columns[0].shape;
  rect.handlers.over({ clientX: 590, clientY: 20 });
  assert.deepEqual(chart.tooltip.lines, ['Eau', '7.5 m3', 'Lundi']);
  assert.ok(chart.tooltip.x + 10 < 590, 'moved left of the pointer at the right edge');
  assert.equal(chart.tooltip.y, 0, 'kept inside at the top');
  const bold = paper.shapes.filter((s) => s.kind === 'text' && s.attrs['font-weight'] === 'bold');
  assert.equal(bold.at(-1).attrs.text, '7.5 m3');
  rect.handlers.out();
  assert.equal(chart.tooltip, null);
  assert.deepEqual(WChart.tooltipPosition(100, 100, 50, 600), { x: 110, y: 65 });
  assert.equal(WChart.percentText(100 / 3, 2), '33.33%');
  assert.equal(WChart.percentText(25, 2), '25%');
  const pie = draw({ showLegend: false, series: [{ type: 'PIE', unit: ' kWh', decimals: 2, values: [1, 2],
    labelCategories: ['A', 'B'], colors: ['#FF3433', '#FFAC33'] }] }).chart;
  pie.slices[1].shape.handlers.over({ clientX: 10, clientY: 100 });
  assert.deepEqual(pie.tooltip.lines, ['B', '2 kWh', '66.67%']);
});

test('labels are drawn as text, never as markup; the legend lists columns and slices', () => {
  const name = '</script><b onmouseover="x">"Eau"</b>';
  const { texts } = draw({ series: [column([1], ['a'], { name, icon: '\u002a', iconFont: 'Glyphicons Halflings' })] });
  assert.ok(texts.some((t) => t.text === name));
  assert.ok(texts.some((t) => t.text === '*' && t['font-family'] === 'Glyphicons Halflings' && t.fill === '#33A4FF'));
  const zone = WChart.layoutZones(600, 300, Object.assign({}, WChart.DEFAULTS), 50, []);
  assert.deepEqual([zone.left, zone.top, zone.width, zone.height], [10, 10, 600 - 200 - 30, 300 - 10 - 35]);
  const titled = WChart.layoutZones(600, 300, Object.assign({}, WChart.DEFAULTS, { title: 'T', showLegend: false }), 0, [20]);
  assert.deepEqual([titled.left, titled.top, titled.width], [40, 50, 600 - 30 - 30]);
});
