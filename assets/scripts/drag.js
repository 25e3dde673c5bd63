/* Drag and drop between items of a tree control: an item carries its value (a node path); dropping it on
 * another item posts "<dragged>^<target>" through the tree's hidden field, which moves the node under the
 * target on the server (for a user who may write both). */
(function (global) {
  'use strict';

  // The posted text of a move; empty when it would name no move (no source, or onto itself).
  function moveValue(source, target) {
    source = String(source || '');
    target = String(target || '');
    if (!source || !target || source === target || source.indexOf('^') >= 0 || target.indexOf('^') >= 0) return '';
    return source + '^' + target;
  }

  if (typeof module === 'object' && module.exports) module.exports = { moveValue: moveValue };
  if (!global.document) return;

  global.WTreeDragStart = function (event, value) {
    event.dataTransfer.setData('text/plain', value);
    event.dataTransfer.effectAllowed = 'move';
  };
  global.WTreeDragOver = function (event) {
    event.preventDefault();
    return false;
  };
  global.WTreeDrop = function (event, field, target) {
    event.preventDefault();
    var move = moveValue(event.dataTransfer.getData('text/plain'), target);
    if (!move || !field) return false;
    field.value = move;
    if (field.form) field.form.submit();
    return false;
  };
})(typeof window !== 'undefined' ? window : globalThis);
