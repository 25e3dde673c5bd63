/* Linear function helper: a calculator (WFnctAff) that finds the coefficients A and B of f(x)=Ax+B from
 * two points and writes them into the coefficient inputs. */
(function (global) {
  'use strict';

  function num(v) {
    var s = String(v === undefined || v === null ? '' : v).trim().replace(',', '.');
    return s === '' ? NaN : Number(s);
  }

  // {a, b} of the line through (x1, y1) and (x2, y2); null when the points do not make a function.
  function coefficients(x1, y1, x2, y2) {
    var p = [num(x1), num(y1), num(x2), num(y2)];
    if (p.some(function (v) { return !isFinite(v); }) || p[0] === p[2]) return null;
    var a = (p[3] - p[1]) / (p[2] - p[0]);
    return { a: round(a), b: round(p[1] - a * p[0]) };
  }

  function round(v) {
    return Math.round(v * 1e8) / 1e8;
  }

  if (typeof module === 'object' && module.exports) module.exports = { coefficients: coefficients };
  if (!global.document) return;
  var doc = global.document;

  function element(x) {
    return typeof x === 'string' ? doc.getElementById(x) : x;
  }

  // picture, result input F, input A, input B, graph-picture URL, close-picture URL, mode, title, placement.
  global.WFnctAff = function (picture, inputF, inputA, inputB, graphUrl, closeUrl, mode, title, placement) {
    var a = element(inputA);
    var b = element(inputB);
    if (!a || !b) return;
    var body = global.WPopupOpen(picture, title, placement);
    var box = doc.createElement('div');
    box.className = 'w-fnctaff';
    if (graphUrl) {
      var img = doc.createElement('img');
      img.src = graphUrl;
      img.alt = '';
      box.appendChild(img);
    }
    var table = doc.createElement('table');
    var inputs = {};
    [['x1', 'y1'], ['x2', 'y2']].forEach(function (pair) {
      var row = table.insertRow();
      pair.forEach(function (name) {
        var cell = row.insertCell();
        cell.appendChild(doc.createTextNode(name + ' '));
        var box2 = doc.createElement('input');
        box2.type = 'text';
        box2.size = 8;
        box2.oninput = update;
        inputs[name] = box2;
        cell.appendChild(box2);
      });
    });
    box.appendChild(table);
    var result = doc.createElement('div');
    result.className = 'w-fnctaff-result';
    box.appendChild(result);
    var ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'btn btn-primary btn-xs';
    ok.textContent = 'OK';
    function value() {
      return coefficients(inputs.x1.value, inputs.y1.value, inputs.x2.value, inputs.y2.value);
    }
    function update() {
      var c = value();
      result.textContent = c ? 'f(x) = ' + c.a + ' x + ' + c.b : 'f(x) = A x + B';
      ok.disabled = !c;
    }
    ok.onclick = function () {
      var c = value();
      if (!c) return;
      a.value = String(c.a);
      b.value = String(c.b);
      a.dispatchEvent(new Event('change', { bubbles: true }));
      b.dispatchEvent(new Event('change', { bubbles: true }));
      global.WPopupClose();
    };
    update();
    box.appendChild(ok);
    body.appendChild(box);
  };
})(typeof window !== 'undefined' ? window : globalThis);
