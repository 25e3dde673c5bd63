/* Picture viewer: WShowImg(url, title) shows a picture at full size over the page; a click or Escape
 * closes it. Pictures of class "w-showimg" open themselves when clicked. */
(function (global) {
  'use strict';
  var doc = global.document;

  function close() {
    var old = doc.getElementById('WShowImg');
    if (old) old.parentNode.removeChild(old);
  }
  global.WShowImgClose = close;

  global.WShowImg = function (url, title) {
    close();
    var layer = doc.createElement('div');
    layer.id = 'WShowImg';
    layer.className = 'w-subwindow-layer w-modal w-showimg';
    var img = doc.createElement('img');
    img.src = url;
    img.alt = title || '';
    if (title) img.title = title;
    layer.appendChild(img);
    layer.onclick = close;
    doc.body.appendChild(layer);
    return false;
  };

  doc.addEventListener('click', function (e) {
    var t = e.target;
    if (t && t.tagName === 'IMG' && t.classList.contains('w-showimg')) global.WShowImg(t.src, t.title);
  });
  doc.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') close();
  });
})(window);
