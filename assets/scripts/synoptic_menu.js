/* The menu of a synoptic page's menu actor. The actor writes the parameter variables (isHorizontal,
 * fontColor, itemBackColor, itemStyles, menuWidth, VarDynRef...) and the item array menuItems, then calls
 * apy_init(), which draws the menu in place of the calling script. An entry is
 * [text, link, icon, second icon, tip, target, style index]: the text starts with one "|" per menu level
 * ("-" after them: a separator). A menu opens its submenus on pointer hover. Every 3 seconds the field
 * named by VarDynRef is read: its digit d for each entry (menu order) gives the entry the itemStyles entry
 * d - 1 (0: the menu's own style). */
(function (global) {
  'use strict';

  // The tree of entries: {text, link, icon, icon2, target, style, separator, children}.
  function parseItems(items) {
    var root = { children: [] };
    var stack = [root];
    (items || []).forEach(function (entry, index) {
      if (!Array.isArray(entry) || typeof entry[0] !== 'string') return;
      var text = entry[0];
      var level = 0;
      while (text.charAt(level) === '|') level++;
      text = text.substring(level);
      var node = {
        index: index,
        text: text,
        separator: text === '-' && entry.length === 1,
        link: entry[1] || '',
        icon: entry[2] || '',
        icon2: entry[3] || '',
        target: entry[5] || '',
        style: entry.length > 6 ? Number(entry[6]) : -1,
        children: [],
      };
      // A level deeper than the open menus hangs below the last entry.
      var depth = Math.max(1, Math.min(level, stack.length));
      stack.length = depth;
      var parent = stack[depth - 1];
      parent.children.push(node);
      stack.push(node);
    });
    return root.children;
  }

  // "key=value" pairs of an itemStyles entry: {fontColor: [a, b], itemBackColor: [a, b], fontStyle: {...}}.
  function parseStyle(entry) {
    var style = {};
    (entry || []).forEach(function (pair) {
      var eq = String(pair).indexOf('=');
      if (eq < 0) return;
      var key = pair.substring(0, eq);
      var value = pair.substring(eq + 1);
      if (key === 'fontStyle') {
        try {
          style.fontStyle = JSON.parse(value);
        } catch (e) {
          style.fontStyle = {};
        }
      } else {
        style[key] = value.split(',');
      }
    });
    return style;
  }

  function colour(text) {
    return text && text !== '---' ? text : '';
  }

  function applyFont(element, font) {
    if (!font) return;
    var s = element.style;
    var first = font.font || font.fontStyle || '';
    var parts = String(first).split(' ');
    s.fontStyle = parts[0] || '';
    if (parts[1]) {
      if (/px$/.test(parts[1])) s.fontSize = parts[1];
      else s.fontFamily = parts.slice(1).join(' ');
    }
    if (font.fontWeight) {
      var weight = String(font.fontWeight).split(' ');
      s.fontWeight = weight[0];
      if (weight[1]) s.fontFamily = weight.slice(1).join(' ');
    }
    if (font.fontSize) s.fontSize = String(font.fontSize).trim();
    if (font.fontFamily) s.fontFamily = String(font.fontFamily).trim();
  }

  function paint(element, style, over) {
    var g = global;
    var fore = (style.fontColor || g.fontColor || [])[over ? 1 : 0];
    var back = (style.itemBackColor || g.itemBackColor || [])[over ? 1 : 0];
    element.style.color = colour(fore);
    element.style.backgroundColor = colour(back);
  }

  function build(doc, nodes, horizontal, top) {
    var list = doc.createElement('div');
    list.className = top ? 'apyMenu' : 'apySubMenu';
    list.style.display = top ? (horizontal ? 'flex' : 'block') : 'none';
    list.style.position = top ? 'relative' : 'absolute';
    list.style.zIndex = top ? '' : '10';
    list.style.backgroundColor = colour(global.menuBackColor);
    if (top && !horizontal && global.menuWidth) list.style.width = global.menuWidth + 'px';
    nodes.forEach(function (node) {
      var item = doc.createElement('div');
      item.className = 'apyItem';
      item.style.position = 'relative';
      item.style.whiteSpace = 'nowrap';
      if (node.separator) {
        item.className = 'apySeparator';
        item.style.borderTop = '1px solid #999';
        item.style.margin = '2px 0';
        list.appendChild(item);
        return;
      }
      var anchor = doc.createElement('a');
      anchor.style.display = 'block';
      anchor.style.padding = (global.itemPadding || 3) + 'px';
      anchor.style.cursor = global.itemCursor || 'pointer';
      anchor.style.textDecoration = 'none';
      anchor.style.textAlign = global.itemAlign || 'left';
      anchor.style.color = 'inherit';
      if (node.link) anchor.setAttribute('href', node.link);
      if (node.target && node.link && node.link.indexOf('javascript:') !== 0) anchor.setAttribute('target', node.target);
      if (node.icon) {
        var img = doc.createElement('img');
        img.src = node.icon;
        img.width = global.iconWidth || 16;
        img.height = global.iconHeight || 16;
        img.style.verticalAlign = 'middle';
        img.style.marginRight = '4px';
        anchor.appendChild(img);
      }
      anchor.appendChild(doc.createTextNode(node.text));
      item.appendChild(anchor);
      item.apyNode = node;
      item.apyStyle = node.style >= 0 ? parseStyle((global.itemStyles || [])[node.style]) : {};
      applyFont(item, item.apyStyle.fontStyle || fontOf(global.fontStyle));
      paint(item, item.apyStyle, false);
      if (node.children.length) {
        var sub = build(doc, node.children, false, false);
        sub.style.left = horizontal && top ? '0' : '100%';
        sub.style.top = horizontal && top ? '100%' : '0';
        item.appendChild(sub);
      }
      item.addEventListener('mouseenter', function () {
        paint(item, item.apyStyle, true);
        var sub = item.lastChild;
        if (sub && sub.className === 'apySubMenu') sub.style.display = 'block';
      });
      item.addEventListener('mouseleave', function () {
        paint(item, item.apyStyle, false);
        var sub = item.lastChild;
        if (sub && sub.className === 'apySubMenu') sub.style.display = 'none';
      });
      list.appendChild(item);
    });
    return list;
  }

  function fontOf(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  // The style index of every entry from the dominant-style digits (entries in menu order).
  function dominantStyles(digits, count) {
    var out = [];
    for (var i = 0; i < count; i++) {
      var d = Number(String(digits || '').charAt(i) || 0);
      out.push(d > 0 ? d - 1 : -1);
    }
    return out;
  }

  function watchDominant(doc, menu) {
    var last = null;
    global.setInterval(function () {
      var field = doc.getElementsByName(global.VarDynRef)[0] || doc.getElementById(global.VarDynRef);
      if (!field || field.value === last) return;
      last = field.value;
      // One digit an entry written, separators included.
      var items = menu.querySelectorAll('.apyItem, .apySeparator');
      var styles = dominantStyles(last, items.length);
      for (var i = 0; i < items.length; i++) {
        if (items[i].className !== 'apyItem') continue;
        items[i].apyStyle = styles[i] >= 0 ? parseStyle((global.itemStyles || [])[styles[i]]) : {};
        paint(items[i], items[i].apyStyle, false);
      }
    }, 3000);
  }

  global.apy_init = function () {
    var doc = global.document;
    var script = doc.currentScript;
    var menu = build(doc, parseItems(global.menuItems), Number(global.isHorizontal) === 1, true);
    if (script && script.parentNode) script.parentNode.insertBefore(menu, script);
    else doc.body.appendChild(menu);
    watchDominant(doc, menu);
  };

  if (typeof module !== 'undefined') module.exports = { parseItems: parseItems, parseStyle: parseStyle, dominantStyles: dominantStyles };
})(typeof window !== 'undefined' ? window : globalThis);
