// The grid of the reflection editor (the data-center client's pages 1043 and 1044): one row per resource
// of the registry that has a published-point companion (mode 1) or none (mode 0), with its companion class
// selector, and in mode 1 the companion's "commandable" editor and a link that removes the companion.
//
//   THMLGridZEPPTEdit grid(client, /*with_companion=*/true);
//   grid.Render();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/grid.h"

class TNodRess;
class TNodZEPCustomerRess;

// The editor's pages: resources with a companion, resources without one.
enum : int32_t { kZepPTEditWithCompanion = 1043, kZepPTEditWithout = 1044 };
// The field a removal link posts: the serial number of the resource whose companion goes.
inline constexpr const char* kZepPTEditRemoveField = "NodId";

// NOLINTNEXTLINE(readability-identifier-naming): the grid keeps its stored name.
class THMLGridZEPPTEdit : public THTMLGrid {
 public:
  THMLGridZEPPTEdit(TNodZEPCustomerRess* client, bool with_companion);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodRess* ResourceOf(const TObjQueue* item) const;
  // The search text (case-insensitive) is empty or found in the name, the class label or, in the tab of
  // resources with a companion, the companion's class label.
  bool Matches(const TNodRess& resource, std::string_view filter) const;
  std::string SortKey(const TNodRess& resource, int32_t column_id) const;
  TNodZEPCustomerRess* client_;
  bool with_companion_;
  std::vector<TNodRess*> rows_;
};

// Removes the companion of the registered resource with that serial number (its class set to none).
bool ZepRemovePublishedPoint(int32_t serial);
