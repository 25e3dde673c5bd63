// The help tree of the built-in functions (the formula and script editors' side bar).
#pragma once

#include <cstdint>

#include "kit/tree.h"

// A tree of the built-in functions: no behaviour of its own.
class THTMLTreeFonction : public THTMLTree {
 public:
  using THTMLTree::THTMLTree;
};

// Fills the tree with the entries of the categories in the set (bit n = category n), in table order: a group
// item whenever the group label changes, each entry under it titled "Name(Signature)" or the bare name.
void WriteFunctionTree(THTMLTree& tree, uint8_t categories);
