/* Link routing on the schematic grid. The route table has one entry per cell (row * width + column): ""
 * for a free cell, "64" under objects and pins, else the ids of the links that pass, each followed by "|".
 * A link id names its two end cells as "c1,r1,c2,r2", the end with the lower column first (the lower row
 * when the columns are equal). Side bits of a cell: 1 up, 2 right, 4 down, 8 left; 16 a crossing.
 * Plain browser JavaScript; under node (tests) the functions are exported. */
(function (global) {
  'use strict';

  var UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8, CROSSING = 16, OCCUPIED = '64';
  var DISTANCE_START = 1024;

  function linkId(c1, r1, c2, r2) {
    if (c2 < c1 || (c2 === c1 && r2 < r1)) return c2 + ',' + r2 + ',' + c1 + ',' + r1;
    return c1 + ',' + r1 + ',' + c2 + ',' + r2;
  }

  function usedByLinks(tab, i) {
    return tab[i] !== '' && tab[i] !== OCCUPIED && tab[i] !== undefined;
  }

  // The cells of a route from the start to the end cell (both included), or null when none exists.
  // Breadth-first over cells that are not occupied; the two border columns and the cells right above and
  // below both ends are never entered. Neighbours in the order right, left, up, down.
  function findRoute(tab, width, height, start, end) {
    var size = width * height;
    if (start < 0 || end < 0 || start >= size || end >= size) return null;
    var barred = {};
    [start, end].forEach(function (c) {
      if (c - width >= 0) barred[c - width] = true;
      if (c + width < size) barred[c + width] = true;
    });
    function enterable(i) {
      if (i === end) return true;
      var col = i % width;
      if (col === 0 || col === width - 1 || barred[i]) return false;
      return tab[i] !== OCCUPIED;
    }
    function neighbours(i) {
      var col = i % width, out = [];
      if (col < width - 1) out.push(i + 1);
      if (col > 0) out.push(i - 1);
      if (i - width >= 0) out.push(i - width);
      if (i + width < size) out.push(i + width);
      return out;
    }
    var distance = new Int32Array(size);
    distance[start] = DISTANCE_START;
    var queue = [start], head = 0;
    while (head < queue.length && distance[end] === 0) {
      var cell = queue[head++];
      var next = neighbours(cell);
      for (var n = 0; n < next.length; n++) {
        var c = next[n];
        if (distance[c] !== 0 || !enterable(c)) continue;
        distance[c] = distance[cell] + 1;
        queue.push(c);
      }
    }
    if (distance[end] === 0) return null;
    // Back from the end: a neighbour one step nearer, first among cells no other link uses.
    var path = [end], at = end;
    while (at !== start) {
      var around = neighbours(at).filter(function (c) { return distance[c] === distance[at] - 1; });
      var free = around.filter(function (c) { return !usedByLinks(tab, c); });
      at = (free.length ? free : around)[0];
      path.push(at);
    }
    return path.reverse();
  }

  // The side bits each cell of a path joins: {cell: bits}.
  function pathSides(path, width) {
    var sides = {};
    function side(from, to) {
      if (to === from - width) return UP;
      if (to === from + width) return DOWN;
      return to === from + 1 ? RIGHT : LEFT;
    }
    for (var i = 0; i < path.length; i++) {
      var bits = 0;
      if (i > 0) bits |= side(path[i], path[i - 1]);
      if (i < path.length - 1) bits |= side(path[i], path[i + 1]);
      sides[path[i]] = bits;
    }
    return sides;
  }

  // The routes drawn: id -> {path, sides}.
  function Router(tab, width, height) {
    this.tab = tab;
    this.width = width;
    this.height = height;
    this.links = {};
  }
  // Routes a link between two cells; answers its id, or '' when no route exists.
  Router.prototype.add = function (start, end) {
    var w = this.width;
    var id = linkId(start % w, Math.floor(start / w), end % w, Math.floor(end / w));
    if (this.links[id]) this.remove(id);
    var path = findRoute(this.tab, w, this.height, start, end);
    if (!path) return '';
    this.links[id] = { path: path, sides: pathSides(path, w) };
    for (var i = 0; i < path.length; i++) {
      if (this.tab[path[i]] !== OCCUPIED) this.tab[path[i]] += id + '|';
    }
    return id;
  };
  Router.prototype.remove = function (id) {
    var link = this.links[id];
    if (!link) return;
    delete this.links[id];
    for (var i = 0; i < link.path.length; i++) {
      var c = link.path[i];
      if (this.tab[c] !== OCCUPIED) this.tab[c] = this.tab[c].split(id + '|').join('');
    }
  };
  // The ids of the links passing a cell.
  Router.prototype.idsAt = function (cell) {
    var v = this.tab[cell];
    if (!v || v === OCCUPIED) {
      var ids = [];
      for (var id in this.links) if (this.links[id].sides[cell] !== undefined) ids.push(id);
      return ids;
    }
    return v.split('|').filter(function (s) { return s; });
  };
  // The picture code of a cell from the links still passing: the sides they join, 16 where two straight
  // links cross at right angles.
  Router.prototype.cellCode = function (cell) {
    var ids = this.idsAt(cell), bits = 0, straight = 0;
    for (var i = 0; i < ids.length; i++) {
      var link = this.links[ids[i]];
      if (!link) continue;
      var s = link.sides[cell] || 0;
      if (s === (UP | DOWN)) straight |= 1;
      if (s === (LEFT | RIGHT)) straight |= 2;
      bits |= s;
    }
    return straight === 3 ? CROSSING : bits;
  };

  var api = { linkId: linkId, findRoute: findRoute, pathSides: pathSides, Router: Router,
              UP: UP, RIGHT: RIGHT, DOWN: DOWN, LEFT: LEFT, CROSSING: CROSSING };
  if (typeof module === 'object' && module.exports) module.exports = api;
  global.WRoute = api;
})(typeof window !== 'undefined' ? window : globalThis);
