// The grids of the set pages: the members of a set and the sets of the folder; and the tree items that list
// the sets on the menu pages of other nodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"

class TNodSet;
class TNodFolderSet;
class THTMLTree;
struct TTreeItem;

// One row per member in member order: position, move arrows (editors), picture, kind, legend (an input for
// resources), address, value, delete cell (editors).
class THTMLGridSet : public THTMLGrid {
 public:
  THTMLGridSet(TNodSet* set, int32_t page_size, bool editor, bool can_write);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

  bool Editor;
  bool CanWrite;
};

// The sets of the folder whose label or name holds the filter text (case-insensitive); editors get the
// move, duplicate and delete cells, others a picture link and the legend.
class THTMLGridFolderSet : public THTMLGrid {
 public:
  THTMLGridFolderSet(TNodFolderSet* folder, int32_t page_size, bool editor, std::string_view filter);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

  bool Editor;
  std::string Filter;  // upper case
};

// Adds the item "Sets" and under it one item per set that passes (all sets, or those used by the status
// pages or by the pocket pages); each links to the target's page with the parameter holding the set's web
// path; "Sets" links with the parameter empty and "ZODClass" 0. Nothing without a folder of sets.
void WriteSetTreeItems(THTMLTree& tree, TTreeItem* parent, const TNod* current, bool all_sets,
                       std::string_view parameter, int32_t page_code, const TNod* target, bool pocket,
                       bool status, int32_t picture);
