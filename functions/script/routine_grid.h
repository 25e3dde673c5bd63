// The list of the script routines of the process's library folder: each row opens the routine's editor in a
// window of its own; the grid sorts by label, family, last result and run count, and pages.
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid.h"

class TNod;

class THTMLGridScriptRoutine : public THTMLGrid {
 public:
  // Column ids.
  enum : int32_t { kColIcon = 1, kColLabel = 2, kColFamily = 3, kColResult = 4, kColCount = 5, kColEnd = 6 };

  explicit THTMLGridScriptRoutine(TNod* node);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
};
