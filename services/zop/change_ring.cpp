/*
 * Hands out, frees and purges the ring's records in place; Append returns a cleared slot with
 * Write already past it, so the caller must fill it at once.
 */
#include "services/zop/change_ring.h"

#include <algorithm>

void TExportRecord::SetText(std::string_view text) {
  TextLength = static_cast<uint8_t>(std::min(text.size(), Text.size()));
  text.copy(Text.data(), TextLength);
}

// Equal indexes mean empty, so one slot stays unused: a ring of 4 holds at most 3 changes.
TExportIOJrnl::TExportIOJrnl(uint32_t size) : records_(std::max<uint32_t>(size, 4)) {}

TExportRecord& TExportIOJrnl::Append(bool& lost) {
  TExportRecord& record = records_[Write];
  record.Used = 0;
  record.Forced = 0;
  record.Type = 0;
  record.Time = 0;
  record.Node = nullptr;
  record.Long = 0;
  record.Double = 0;
  record.TextLength = 0;
  Write = Next(Write);
  lost = Write == Read;
  if (lost) Read = Next(Read);
  return record;
}

void TExportIOJrnl::Clear() {
  for (TExportRecord& record : records_) {
    record.Used = 0;
    record.Node = nullptr;
  }
  Write = Read = LastSent = 0;
}

// The indexes and the record's Type are left alone; BuildNextMessage uses that Type to recognise a
// dropped record and pass over it.
void TExportIOJrnl::DropNode(const TNod* node) {
  for (TExportRecord& record : records_) {
    if (record.Node != node) continue;
    record.Used = 0;
    record.Node = nullptr;
  }
}
