/*
 * Packs, paints and converts day tables of 96 four-bit levels, and wraps one table in a property
 * whose value is its hexadecimal text. The free functions work on a table passed to them and
 * report whether a byte changed. The property's methods use that answer, or a comparison of whole
 * tables, to signal a change only when the content differs.
 */
#include "services/schedules/day_table.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "nodes/values.h"

namespace {

constexpr uint32_t kIdPlanningDayTable = 160;

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodPropPlanningDay, TNodPropVirtualString,
                      NodInfoDefault(kKindString, kIdPlanningDayTable));

bool SetDaySlot(TDayTable& table, int slot, int level) {
  if (slot < 1 || slot > kDaySlots) return false;
  // Two slots share a byte, so the other half must be kept: slots 1 and 2 sit in byte 0, slots 95
  // and 96 in byte 47.
  uint8_t& b = table[(slot + 1) / 2 - 1];
  const uint8_t nibble = static_cast<uint8_t>(level & 0x0F);
  const uint8_t before = b;
  b = (slot & 1) != 0 ? static_cast<uint8_t>((b & 0x0F) | (nibble << 4))
                      : static_cast<uint8_t>((b & 0xF0) | nibble);
  return b != before;
}

bool FillDaySlots(TDayTable& table, int level, int from, int to) {
  bool changed = false;
  if (to < from) {
    // From 93 to 8 paints 93..96 and then 1..8.
    for (int s = from; s <= kDaySlots; ++s) changed |= SetDaySlot(table, s, level);
    for (int s = 1; s <= to; ++s) changed |= SetDaySlot(table, s, level);
  } else {
    for (int s = from; s <= to; ++s) changed |= SetDaySlot(table, s, level);
  }
  return changed;
}

bool SetDayRange(TDayTable& table, int level, int start_hour, int start_minute, int end_hour,
                 int end_minute) {
  start_hour = std::clamp(start_hour, 0, 23);
  end_hour = std::clamp(end_hour, 0, 23);
  start_minute = std::clamp(start_minute, 0, 59);
  end_minute = std::clamp(end_minute, 0, 59);
  const int first = start_hour * 4 + start_minute / 15 + 1;
  // The added minute lets an end at minute 59 close the hour: 23:59 gives 92 + 4 = 96. For 22:00
  // to 06:00 the slots are 89 and 24, so the fill wraps.
  const int last = end_hour * 4 + (end_minute + 1) / 15;
  return FillDaySlots(table, level, first, last);
}

std::string PlanningDayToHex(const TDayTable& table) {
  std::string out(kDaySlots, '0');
  for (int i = 0; i < kDayTableBytes; ++i) {
    out[2 * i] = kHexDigits[table[i] >> 4];
    out[2 * i + 1] = kHexDigits[table[i] & 0x0F];
  }
  return out;
}

TDayTable PlanningDayFromText(std::string_view text) {
  TDayTable table{};
  // The length alone decides between raw bytes and digits.
  if (text.size() == kDayTableBytes) {
    for (int i = 0; i < kDayTableBytes; ++i) table[i] = static_cast<uint8_t>(text[i]);
    return table;
  }
  // Pairs beyond the 48th byte have no place in the table and are left out.
  const size_t pairs = std::min<size_t>(text.size() / 2 + text.size() % 2, kDayTableBytes);
  for (size_t i = 0; i < pairs; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    // An odd last digit fills the high half: "ABC" becomes the bytes AB and C0.
    const int low = 2 * i + 1 < text.size() ? HexDigitValue(text[2 * i + 1]) : 0;
    table[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return table;
}

bool TNodPropPlanningDay::GetValue(TZODValue& value) {
  ValueFromStr(value, PlanningDayToHex(table_));
  return true;
}

bool TNodPropPlanningDay::SetValue(const TZODValue& value) {
  const std::string text = ValueAsStr(value);
  SetTable(PlanningDayFromText(text));
  return true;
}

bool TNodPropPlanningDay::SetTable(const TDayTable& table) {
  if (SameDayTable(table, table_)) return false;
  table_ = table;
  Changed();
  return true;
}

bool TNodPropPlanningDay::Fill(int level, int from, int to) {
  if (!FillDaySlots(table_, level, from, to)) return false;
  Changed();
  return true;
}

bool TNodPropPlanningDay::PaintDigits(std::string_view digits) {
  // Slots beyond a short row keep their level, and the copy makes the whole row one change.
  TDayTable table = table_;
  const size_t n = std::min<size_t>(digits.size(), kDaySlots);
  for (size_t k = 0; k < n; ++k)
    SetDaySlot(table, static_cast<int>(k) + 1, std::max(DecodeHexDigit(digits[k], kHexAnyCase), 0));
  return SetTable(table);
}
