// The grid of a resource's planned commands: one row per used entry of its companion's table, earliest
// first, with the entry's time in local time and the value cell the resource writes
// (TNodRess::WritePTCommandState).
#pragma once

#include <cstdint>

#include "kit/grid.h"

class TNodRess;

// Texts of the columns.
enum : int32_t { kTextPTCmdDate = 985, kTextPTCmdPlanned = 359302 };

class THTMLGridPTCmd : public THTMLGrid {
 public:
  THTMLGridPTCmd(TNodRess* resource, int32_t page_size);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void SortItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodRess* resource_;
};
