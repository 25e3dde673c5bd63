// Paths, look-up, iteration and moving of nodes.
//
// Path grammar (texts of up to 255 characters; built paths are cut to 127):
//   ":"            the root of the tree
//   ":A.B"         absolute path from the root
//   "A.B"          relative path whose first name is the node itself
//   ".A.B"         relative to the node: its child A's child B; "." alone is the node itself
//   "..", "..A"    every further leading "." climbs one level: the parent, the sibling A; "..." the
//   grandparent
// Names are compared in upper case, on at most 19 characters. A path is cut at its first blank.
// Every look-up answers nullptr (or false) rather than failing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/node.h"

// ---- paths
TNod* FindByPath(const TNod* node, std::string_view path);
TNod* FindByPathOfClass(const TNod* node, std::string_view path, const TNodClass& cls);
// Look-ups by path that repeat: the web server finds the node of every request's URL, most often the same
// few. The node a path found from a node is kept and answered again, without a walk, while no change of a
// tree (NodPathChanges: a node created, freed, moved or renamed) can have changed the answer, and while the
// names of the nodes it passed through still spell the path (a property works its name out on each call:
// such names are read again, without a walk). Only paths that go down from the node or the root (".A.B",
// ":A.B"; no "..", no ":" further on) are kept.
//
//   static TPathLookups url_nodes;
//   TNod* node = url_nodes.Find(site_root, ":System.Clock");  // the answer of FindByPath
class TPathLookups {
 public:
  // The answer of FindByPath(node, path).
  TNod* Find(const TNod* node, std::string_view path);

 private:
  struct TSlot {
    const TNod* From = nullptr;
    const TNod* Base = nullptr;  // From, or the root for a path from the root
    TNod* Found = nullptr;
    uint32_t Changes = 0;    // NodPathChanges when Found was found
    uint32_t Writes = 0;     // how many times the slot was given a path
    bool NamesKept = false;  // every node from Found up to From keeps its own name
    std::string Path;        // upper case, as FindByPath compares it
  };
  // Whether the slot's node is still the answer of its path from the node.
  static bool Holds(const TSlot& slot, const TNod* node);
  void Remember(const TNod* node, std::string_view path, size_t slot);
  static constexpr size_t kSlots = 32;
  std::array<TSlot, kSlots> slots_;
  // The path last answered from a slot, as it was asked, and that slot while it holds the same path
  // (Writes): asked again (the usual case), the path is neither upper-cased nor hashed again.
  struct TLast {
    const TNod* From = nullptr;
    std::string Path;
    size_t Slot = 0;
    uint32_t Writes = 0;
  } last_;
};

// Whether every node from the node up to the ancestor (excluded; up to the top, excluded, for nullptr)
// keeps its own name: renamed only through SetName, which counts in NodPathChanges, so that a node found
// by a path may be held for it while NodPathChanges stands.
bool NamesKeptUpTo(const TNod* node, const TNod* ancestor);
// Resolves an upper-case path from the character at position (0-based) on.
TNod* ResolvePath(const TNod* node, std::string_view path, size_t position);
TNod* ResolvePathInChildren(const TNod* node, std::string_view path, size_t position);
// The node's path up to the ancestor (with or without the ancestor's own name); up to the root when the
// ancestor is not above the node. The root is written ":" without a following ".". 127 characters.
std::string GetPathFrom(const TNod* node, const TNod* ancestor, bool with_ancestor);
// A path from the node to the target that ResolvePath understands; empty for different trees.
std::string GetRelativePath(const TNod* node, const TNod* target);
// Web path: "/" and the display names below the root joined by "/"; "/" for the root. 127 characters.
std::string GetUrlPath(const TNod* node);
// Appends GetUrlPath(node) to out, without forming it apart first.
void AppendUrlPath(const TNod* node, std::string& out);
// The kernel's web URL prefix followed by the web path, 190 characters.
std::string GetUrl(const TNod* node);
// Creates every missing level of the path (folders inside, the class for the last level), started.
TNod* CreatePath(TNod* node, std::string_view path, const TNodClass& cls);

// ---- tree relations
bool IsInside(const TNod* node, const TNod* other);  // node is other or lies below it
bool IsInModel(const TNod* node);
TNod* FindAncestorOfClass(const TNod* node, const TNodClass& cls);
uint8_t DepthBelow(const TNod* node, const TNod* ancestor);
TNod* FindBySerial(const TNod* node, int32_t serial);

// ---- children (class tests include descendants of the class)
TNod* ChildAt(const TNod* node, int32_t position);  // 1-based; 0 gives the node itself
// Steps a cursor: nullptr gives the first child, else the cursor's next sibling; false at the end.
bool NextChild(const TNod* node, TNod*& cursor);
bool NextChildOfClass(const TNod* node, TNod*& cursor, const TNodClass& cls);
bool PrevChildOfClass(const TNod* node, TNod*& cursor, const TNodClass& cls);  // nullptr: from the last
TNod* FirstChildOfClass(const TNod* node, const TNodClass& cls);
TNod* LastChildOfClass(const TNod* node, const TNodClass& cls);
TNod* NthChildOfClass(const TNod* node, const TNodClass& cls, int32_t n);  // 1-based
int32_t CountChildrenOfClass(const TNod* node, const TNodClass& cls);

// ---- siblings
TNod* FirstSiblingOfClass(const TNod* node, const TNodClass& cls);  // the node itself possibly
TNod* LastSiblingOfClass(const TNod* node, const TNodClass& cls);
TNod* PrevSiblingOfClass(const TNod* node, const TNodClass& cls);  // the node itself excluded
TNod* NextSiblingOfClass(const TNod* node, const TNodClass& cls);

// ---- subtree walks (depth-first pre-order, bounded by the subtree root)
TNod* NodNextInTree(const TNod* node, const TNod* subtree_root, bool climbing);
TNod* NextInTreeOfClass(const TNod* node, const TNod* subtree_root, const TNodClass& cls);
int32_t CountInTreeOfClass(const TNod* node, const TNodClass& cls);  // below the node
TNod* NthInTreeOfClass(const TNod* node, const TNodClass& cls, int32_t n);

// ---- freeing
bool DeleteChildrenOfClass(TNod* node, const TNodClass& cls);
bool FreeChildrenOfClassLater(TNod* node, const TNodClass& cls);

// ---- moving (a built-in node never moves; a node without parent does not move)
enum : int { kMoveFirst = 0, kMoveUp = 1, kMoveDown = 2, kMoveLast = 3 };
bool MoveAmongSiblings(TNod* node, int how);
bool MoveAmongSiblingsBy(TNod* node, int how, int32_t n);
bool MoveBefore(TNod* node, TNod* other);
bool MoveAfter(TNod* node, TNod* other);
// Moves the node under a new parent of the same tree: refused for a built-in node, a node without parent,
// no new parent, a new parent inside the node or in another tree. A name clash is solved by a new unique
// name. Unless keep_order is set the node then goes first among its movable siblings.
bool Reparent(TNod* node, TNod* new_parent, bool keep_order, std::string_view base_name);
bool MoveByPath(TNod* node, std::string_view path, std::string_view destination, bool keep_order);
