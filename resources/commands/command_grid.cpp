/*
 * Lists a resource's planned commands from the entry table of its companion. Rows hold only entry
 * numbers; times are looked up in the companion again when sorting and writing, so each step copes
 * with a missing companion by itself.
 */
#include "resources/commands/command_grid.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "resources/commands/planned_commands.h"
#include "resources/resource.h"

namespace {

// Gives nullptr for no resource, no companion or a companion of another class.
TNodPTC* CompanionOf(const TNodRess* resource) {
  return resource != nullptr ? dynamic_cast<TNodPTC*>(resource->PTCompanion()) : nullptr;
}

}  // namespace

THTMLGridPTCmd::THTMLGridPTCmd(TNodRess* resource, int32_t page_size)
    : THTMLGrid(resource, nullptr, page_size, true, 0, 0), resource_(resource) {
  AddColumn(-30, kAlignLeft, GetText(kTextPTCmdDate), false, false, 1);
  AddColumn(-70, kAlignLeft, GetText(kTextPTCmdPlanned), false, false, 2);
}

void THTMLGridPTCmd::FillItems() {
  const TNodPTC* companion = CompanionOf(resource_);
  if (companion == nullptr) return;
  // Entries count from 1, and a time of 0 marks an unused one.
  for (int entry = 1; entry <= companion->EntryCount(); ++entry)
    if (companion->EntryTime(entry) != 0) AddItem(GridNumberItem(entry));
}

int THTMLGridPTCmd::CompareItems(TObjQueue* a, TObjQueue* b, int32_t) {
  const TNodPTC* companion = CompanionOf(resource_);
  if (companion == nullptr) return 0;
  const int32_t x = companion->EntryTime(GridItemNumber(a));
  const int32_t y = companion->EntryTime(GridItemNumber(b));
  // The answer is a code, not a sign: 0 equal, 1 when a is later, 2 when a is earlier. Times 100
  // and 200 give 2.
  return x == y ? 0 : (x > y ? 1 : 2);
}

void THTMLGridPTCmd::SortItems() {
  if (!HasItemList()) return;
  // Code 2 puts a before b, and the stable sort leaves equal times in table order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](TObjQueue* a, TObjQueue* b) { return CompareItems(a, b, 1) == 2; });
}

void THTMLGridPTCmd::WriteItemCells(TObjQueue* item, int32_t, bool) {
  const TNodPTC* companion = CompanionOf(resource_);
  if (companion == nullptr) return;
  const int entry = GridItemNumber(item);
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.WriteTextCell(FormatSecs(UtcToLocal(companion->EntryTime(entry)), 2), false);
  p.Write("<td>");
  resource_->WritePTCommandState(p, entry);
  p.Write("</td></tr>");
}
