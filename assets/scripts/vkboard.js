/* On-screen keyboard for touch screens (the login page asks for it): VKbInit() adds a keyboard under the
 * page that types into the text or password input that has the focus. */
(function (global) {
  'use strict';
  var doc = global.document;
  var rows = ['1234567890', 'azertyuiop', 'qsdfghjklm', 'wxcvbn.-_@'];
  var target = null;
  var upper = false;

  function type(ch) {
    if (!target) return;
    var start = target.selectionStart === null ? target.value.length : target.selectionStart;
    var end = target.selectionEnd === null ? start : target.selectionEnd;
    target.value = target.value.substring(0, start) + ch + target.value.substring(end);
    target.selectionStart = target.selectionEnd = start + ch.length;
    target.focus();
  }
  function backspace() {
    if (!target) return;
    var pos = target.selectionStart === null ? target.value.length : target.selectionStart;
    if (pos > 0) {
      target.value = target.value.substring(0, pos - 1) + target.value.substring(pos);
      target.selectionStart = target.selectionEnd = pos - 1;
    }
    target.focus();
  }
  function key(label, action, wide) {
    var b = doc.createElement('button');
    b.type = 'button';
    b.className = 'w-vkb-key' + (wide ? ' w-vkb-wide' : '');
    b.textContent = label;
    b.addEventListener('mousedown', function (e) {
      e.preventDefault();  // the input keeps the focus
    });
    b.onclick = action;
    return b;
  }

  global.VKbInit = function () {
    if (doc.getElementById('WVKb')) return;
    var board = doc.createElement('div');
    board.id = 'WVKb';
    board.className = 'w-vkb';
    function draw() {
      board.textContent = '';
      rows.forEach(function (row) {
        var line = doc.createElement('div');
        row.split('').forEach(function (ch) {
          var c = upper ? ch.toUpperCase() : ch;
          line.appendChild(key(c, function () { type(c); }));
        });
        board.appendChild(line);
      });
      var last = doc.createElement('div');
      last.appendChild(key('\u21e7', function () { upper = !upper; draw(); }, true));
      last.appendChild(key(' ', function () { type(' '); }, true));
      last.appendChild(key('\u232b', backspace, true));
      board.appendChild(last);
    }
    draw();
    doc.body.appendChild(board);
    doc.addEventListener('focusin', function (e) {
      var t = e.target;
      if (t && t.tagName === 'INPUT' && (t.type === 'text' || t.type === 'password')) target = t;
    });
    var first = doc.querySelector('input[type=text],input[type=password]');
    if (first) target = first;
  };
})(window);
