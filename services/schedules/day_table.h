// The day table of a schedule: 96 quarter-hour slots of levels 0..15 in 48 bytes. Slot s (1..96) covers the
// quarter hour that starts (s - 1) x 15 minutes after midnight and sits in byte (s + 1) / 2 - 1: an odd
// slot in the high four bits, an even one in the low four bits, so the 96 hexadecimal digits of the bytes
// list the slots in order. The helpers read and paint tables; TNodPropPlanningDay is the property that
// holds one and stores it as its 96-digit text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/properties.h"

constexpr int kDaySlots = 96;
constexpr int kDayTableBytes = 48;
using TDayTable = std::array<uint8_t, kDayTableBytes>;

// Slot of a local time (seconds since 2000): 1..96.
inline int QuarterOfDay(int32_t time) {
  const int32_t secs = time % 86400;
  return (secs < 0 ? secs + 86400 : secs) / 900 + 1;
}
// Level of a slot; 0 outside 1..96.
inline int GetDaySlot(const TDayTable& table, int slot) {
  if (slot < 1 || slot > kDaySlots) return 0;
  const uint8_t b = table[(slot + 1) / 2 - 1];
  return (slot & 1) != 0 ? b >> 4 : b & 0x0F;
}
// The start of the quarter hour after the one of a local time.
inline int32_t NextQuarterStart(int32_t time) {
  const int32_t secs = time % 900;
  return time - (secs < 0 ? secs + 900 : secs) + 900;
}
inline int DayLevelAt(const TDayTable& table, int32_t time) {
  return GetDaySlot(table, QuarterOfDay(time));
}
// Writes the four bits of the slot; true when the byte changed. Slots outside 1..96 are refused.
bool SetDaySlot(TDayTable& table, int slot, int level);
// Slots from..to get the level; when to < from the fill wraps through midnight (from..96, then 1..to).
// True when a slot changed.
bool FillDaySlots(TDayTable& table, int level, int from, int to);
// The slots of a time range (hours clamped to 0..23, minutes to 0..59): from start hour x 4 + start minute
// / 15 + 1 to end hour x 4 + (end minute + 1) / 15, wrapping through midnight when the end comes first; an
// equal start and end fill the whole day. True when a slot changed.
bool SetDayRange(TDayTable& table, int level, int start_hour, int start_minute, int end_hour, int end_minute);
// The 96 upper-case hexadecimal digits, slot 1 first.
std::string PlanningDayToHex(const TDayTable& table);
// A table from a text: exactly 48 characters are the bytes themselves; any other text is read as
// hexadecimal pairs (a character that is not an upper-case digit counts 0). Bytes the text does not give
// are 0; a text longer than the table gives only its first 48 bytes.
TDayTable PlanningDayFromText(std::string_view text);
inline bool SameDayTable(const TDayTable& a, const TDayTable& b) {
  return a == b;
}

// A day table property (class id 160): its value is the 96-digit text; a write that changes the table
// signals a change, which its parent sees in its NodeChanged.
class TNodPropPlanningDay : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;

  const TDayTable& Table() const { return table_; }
  std::string GetHexText() const { return PlanningDayToHex(table_); }
  // Replaces the table; signals a change when it differs. True when it differed.
  bool SetTable(const TDayTable& table);
  // Paints slots from..to (FillDaySlots) and signals a change when one changed.
  bool Fill(int level, int from, int to);
  // A posted row: character k sets slot k to its hexadecimal value (either case; any other character
  // counts as 0). At most 96 characters are read: a longer row never writes beyond the table. True when a
  // slot changed.
  bool PaintDigits(std::string_view digits);

 private:
  TDayTable table_{};
};

ORVO_NOD_CLASS(TNodPropPlanningDay);
