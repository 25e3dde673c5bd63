// The trend graphs' drawing library: the statements drawn on a recording context, the value under the
// pointer and the double-click zoom's address.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const draw = require(path.join(__dirname, '../../../assets/scripts/DrawGraph.js'));

// A 2D context that writes down what is drawn.
function recorder() {
  const calls = [];
  const ctx = {
    calls,
    strokeStyle: '',
    fillStyle: '',
    lineWidth: 1,
    font: '',
    beginPath: () => calls.push(['begin']),
    moveTo: (x, y) => calls.push(['move', x, y]),
    lineTo: (x, y) => calls.push(['line', x, y]),
    stroke: () => calls.push(['stroke', ctx.strokeStyle, ctx.lineWidth]),
    fillRect: (x, y, w, h) => calls.push(['rect', ctx.fillStyle, x, y, w, h]),
    fillText: (t, x, y) => calls.push(['text', ctx.fillStyle, ctx.font, t, x, y]),
    measureText: (t) => ({ width: t.length * 6 }),
  };
  return ctx;
}

function graphics(dx = 0, dy = 0) {
  const ctx = recorder();
  return { ctx, jg: new draw.Statements(new draw.Painter(ctx, dx, dy)) };
}

test('lines that join are one path; a new start moves; odd widths sit on the pixel centre', () => {
  const { ctx, jg } = graphics();
  jg.Tw('#FF0000', 1, new Array(0, 10, 5, 20, 5, 20, 9, 15, 9, 2, 9, 30));
  jg.paint();
  assert.deepEqual(ctx.calls, [
    ['begin'], ['move', 0.5, 10.5], ['line', 5.5, 20.5], ['line', 9.5, 15.5], ['move', 9.5, 2.5], ['line', 9.5, 30.5],
    ['stroke', '#FF0000', 1],
  ]);
  const two = graphics(24, 20);
  two.jg.setColor('#00AA00');
  two.jg.setStroke(2);
  two.jg.dL(0, 189, 300, 189);
  two.jg.paint();
  assert.deepEqual(two.ctx.calls, [['begin'], ['move', 24, 209], ['line', 324, 209], ['stroke', '#00AA00', 2]]);
});

test('a colour "---" draws nothing; a stroke below 1 draws one pixel wide', () => {
  const { ctx, jg } = graphics();
  jg.Tw('---', 1, new Array(0, 0, 10, 10));
  jg.setColor('---');
  jg.fillRect(1, 2, 3, 4);
  jg.Tw('#123456', 0, new Array(0, 0, 10, 10));
  jg.paint();
  assert.equal(ctx.calls.filter((c) => c[0] === 'rect').length, 0);
  assert.deepEqual(ctx.calls.at(-1), ['stroke', '#123456', 1]);
});

test('texts: the current colour and font, their background behind them, none for ""', () => {
  const { ctx, jg } = graphics();
  jg.setFont('arial', '10px', Font.PLAIN);
  jg.Tw('#C0C0C0', 1, new Array(0, 0, 1, 1));
  jg.dS(' 50 kW ', 35, 135, '#FFFFFF');
  jg.dS('12', 2, 0, '');
  jg.setColor('#FF0000');
  jg.fillRect(10, 20, 30, 5);
  jg.paint();
  const texts = ctx.calls.filter((c) => c[0] === 'text' || c[0] === 'rect');
  assert.deepEqual(texts, [
    ['rect', '#FFFFFF', 35, 135, 42, 13],
    ['text', '#C0C0C0', '10px arial, Helvetica, Arial, sans-serif', ' 50 kW ', 35, 136],
    ['text', '#C0C0C0', '10px arial, Helvetica, Arial, sans-serif', '12', 2, 1],
    ['rect', '#FF0000', 10, 20, 30, 5],
  ]);
});

test('paint draws what was asked once', () => {
  const { ctx, jg } = graphics();
  jg.dL(0, 0, 1, 1);
  jg.paint();
  const n = ctx.calls.length;
  jg.paint();
  assert.equal(ctx.calls.length, n);
});

test('the value under the pointer from the legend\'s "minimum|maximum"', () => {
  assert.deepEqual(draw.parseMinMax('11.3|13.9'), { min: 11.3, max: 13.9 });
  for (const bad of ['', '5', '5|5', 'a|b', '1|2|3', undefined]) assert.equal(draw.parseMinMax(bad), null, bad);
  assert.equal(draw.valueAt(300, 300, -100, 100), -100);
  assert.equal(draw.valueAt(0, 300, -100, 100), 100);
  assert.equal(draw.valueAt(150, 300, 0, 10), 5);
  assert.equal(draw.formatValue(12.3456, 11.3, 13.9), '12.346');
  assert.equal(draw.formatValue(512.3456, 0, 1000), '512');
  assert.equal(draw.formatValue(0.123456, 0, 0.5), '0.1235');
});

test('the double click: the offset from the window start and the address that zooms', () => {
  assert.equal(draw.zoomOffset(300, 600, 3600), 1800);
  assert.equal(draw.zoomOffset(-5, 600, 3600), 0);
  assert.equal(draw.zoomOffset(10, 0, 3600), 0);
  assert.equal(
    draw.zoomUrl('/WSID0000000001/orvo/GRAPH-1', '?MoTRA=12&HC1_GBp=-900&GrWidth=700', 1800, true, 700, 600),
    '/WSID0000000001/orvo/GRAPH-1?MoTRA=12&GrScale=-1800&GrWidth=700&GrHeight=600');
  assert.equal(draw.zoomUrl('/orvo/GRAPH/PREP1-7', '', 42, false, 1024, 768),
    '/orvo/GRAPH/PREP1-7?GrScale=42&GrWidth=1024&GrHeight=768');
});
