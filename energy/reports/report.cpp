/*
 * Fills summary tables by day, week, month and year from up to twenty input pins and keeps a
 * limited number of them per kind. Process compares the last row time of each enabled kind with
 * the clock and calls WriteRow when a new row is due. It moves the time back by the configured
 * start, so that BilanSlot can name table and row by plain calendar rules. A new table name closes
 * the former table, informs the pins and trims the folder. Changed settings reach ConfigureKind
 * through NodeChanged, which sets the last time back to suit the new start.
 */
#include "energy/reports/report.h"

#include <algorithm>

#include "energy/reports/report_texts.h"
#include "energy/reports/summary_tables.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodFolderWithLibelle, TNodFolder, NodInfo(0, 2, kNodDefaultIcon, kTextFolder));
ORVO_NOD_CLASS_DEFINE(TNodRessBilan, TNodRess, NodInfo(kKindBoolean, 331, kIconRess, kTextBilanClass));

namespace {

// No witness; journal events are pulses.
constexpr uint32_t kBilanKindFlags = kNoWitness | kSingleEventJournal | kSmallScreenRows;
constexpr int32_t kBilanStartUptime = 5;
constexpr int kBilanDateShort = 1;  // DD/MM/YY hh:mm
constexpr int kBilanDateLong = 4;   // DD/MM/YYYY

constexpr const char* kBilanEnableNames[] = {"EnableBDay", "EnableBWeek", "EnableBMonth", "EnableBYearD",
                                             "EnableBYearM"};
constexpr const char* kBilanMaxNames[] = {"BilanDMax", "BilanWMax", "BilanMMax", "BilanYDMax", "BilanYMMax"};
constexpr const char* kBilanLastNames[] = {"BDLastTime", "BWLastTime", "BMLastTime", "BYDLastTime",
                                           "BYMLastTime"};
constexpr const char* kBilanFolderNames[] = {"BilanDay", "BilanWeek", "BilanMonth", "BilanYearD",
                                             "BilanYearM"};
constexpr const char* kBilanEventNames[] = {"EventDay", "EventWeek", "EventMonth", "EventYearD",
                                            "EventYearM"};
constexpr const char* kBilanJoinNames[] = {"JoinDay", "JoinWeek", "JoinMonth", "JoinYearD", "JoinYearM"};
constexpr const char* kBilanLabelNames[] = {"LabelBDay", "LabelBWeek", "LabelBMonth", "LabelBYearD",
                                            "LabelBYearM"};
constexpr const char* kBilanOtherNames[] = {
    "Hour",    "DayOfWeek", "Day",       "Month",     "Config",        "State",        "Archives",
    "ColName", "RowName",   "TextColor", "BackColor", "ColorLevelMin", "ColorLevelMax"};

// Counts of tables kept per kind, in the order day, week, month, year by day, year by month. A new
// report keeps 365 day tables, and the setting goes up to 800.
constexpr int32_t kBilanMaxLimit[kSummaryKindCount] = {800, 110, 30, 10, 10};
constexpr int32_t kBilanMaxDefault[kSummaryKindCount] = {365, 52, 12, 5, 5};
constexpr bool kBilanEnableDefault[kSummaryKindCount] = {true, true, false, false, false};
constexpr const char* kBilanPrefix[kSummaryKindCount] = {"D", "W", "M", "YD", "YM"};

// The ids of maxima and last times alternate, two per kind, which is why MaxId and LastTimeId step
// by 2 and KindOfPairId tells them apart by parity.
int32_t MaxId(int kind) {
  return kBilanDayMax + 2 * kind;
}
int32_t LastTimeId(int kind) {
  return kBilanDayLastTime + 2 * kind;
}
// The kind of a per-kind id in the band first..first+4, -1 outside it.
int KindOfId(int32_t id, int32_t first) {
  return id >= first && id < first + kSummaryKindCount ? static_cast<int>(id - first) : -1;
}
// The kind of a maximum (want_last false) or last-time id (true), -1 for any other id.
int KindOfPairId(int32_t id, bool want_last) {
  if (id < kBilanDayMax || id > kBilanDayLastTime + 2 * (kSummaryKindCount - 1)) return -1;
  // Offset 5 is odd and so a last time, of kind 5 / 2 = 2; asked for a maximum, the same id gives
  // -1.
  const int32_t offset = id - kBilanDayMax;
  return ((offset % 2) == 1) == want_last ? static_cast<int>(offset / 2) : -1;
}

bool BilanTreeLoading(const TNod& node) {
  const TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->Loading;
}

std::string YearText(int year) {
  return IntToStr(year);
}

// The date record shifted by whole days (negative: back).
TDateRecord ShiftedDays(const TDateRecord& r, int days) {
  return SecsToDateRecord(DateRecordToSecs(r) + days * 86400);
}

}  // namespace

bool IsBilanColourText(std::string_view text) {
  if (text == "---") return true;
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return DecodeHexDigit(c, kHexAnyCase) >= 0; });
}

// Process has already moved the time back by the configured start, so the calendar date of shifted
// names the table. Rows count from 0 for the hours of a day and from 1 for the other kinds.
TBilanSlot BilanSlot(int kind, int32_t shifted) {
  const TDateRecord s = SecsToDateRecord(shifted);
  const int year = 2000 + s.Year;
  TBilanSlot slot;
  switch (kind) {
    case kSummaryDay:
      slot.Name = "D" + YearText(year) + TwoDigits(s.Month) + TwoDigits(s.Day);
      slot.Row = s.Hour;
      break;
    case kSummaryWeek: {
      const int w = WeekOfYear(shifted);
      // Week 1 can begin as early as 29 December and the last week can run until 3 January, hence
      // the limits 28 and 4. 30 December 2024 lies in week 1 and gives W202501; 1 January 2021
      // lies in week 53 and gives W202053.
      int y = year;
      // The ISO week of the first or last days of a year may belong to the next or previous year.
      if (w == 1 && s.Day > 28) ++y;
      if (w > 51 && s.Day < 4) --y;
      slot.Name = "W" + YearText(y) + TwoDigits(w);
      slot.Row = DayOfWeek(shifted);
      break;
    }
    case kSummaryMonth:
      slot.Name = "M" + YearText(year) + TwoDigits(s.Month);
      slot.Row = s.Day;
      break;
    case kSummaryYearDay:
      slot.Name = "YD" + YearText(year);
      slot.Row = DayOfYear(s);
      break;
    default:
      slot.Name = "YM" + YearText(year);
      slot.Row = s.Month;
      break;
  }
  // JointFileName later cuts the name at the ~ so that the suffix stays out of file names.
  slot.Name = CutText(slot.Name + "~txt", kBilanTableNameMax);
  return slot;
}

// ======== the labelled folder

std::string TNodFolderWithLibelle::GetLabel() const {
  if (LabelText != 0) {
    std::string text = GetText(static_cast<int32_t>(LabelText));
    if (!text.empty()) return text;
  }
  return GetName();
}

// ======== the report: properties

void TNodRessBilan::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    AddKindOptions(kBilanKindFlags);
    ExtraTabText1 = kTextBilanArchives;
    for (int k = 0; k < kSummaryKindCount; ++k) {
      kinds_[k].Enabled = kBilanEnableDefault[k];
      kinds_[k].Max = kBilanMaxDefault[k];
    }
    colours_[1] = PaletteColor(23);
  }
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int k = 0; k < kSummaryKindCount; ++k)
    DeclareProperty(kBilanEnableDay + k, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  for (int32_t id = kBilanHour; id <= kBilanMonth; ++id)
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  for (int k = 0; k < kSummaryKindCount; ++k) {
    DeclareProperty(MaxId(k), ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(LastTimeId(k), ClassTNodPropVirtualLong, kNodDeclared, 0);
  }
  for (int32_t id = kBilanConfig; id <= kBilanArchives; ++id)
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kBilanColName, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kBilanRowName, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  for (int32_t id = kBilanTextColor; id <= kBilanColorLevelMax; ++id)
    DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
  for (int k = 0; k < kSummaryKindCount; ++k) {
    if (auto* folder = static_cast<TNodFolderWithLibelle*>(
            DeclareProperty(kBilanFolderDay + k, ClassTNodFolderWithLibelle, kNodDeclared, 0)))
      folder->LabelText = kTextBilanFolderDay + static_cast<uint32_t>(k);
  }
  for (int k = 0; k < kSummaryKindCount; ++k) {
    DeclareProperty(kBilanEventDay + k, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kBilanJoinDay + k, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kBilanLabelDay + k, ClassTNodPropVirtualString, kNodDeclared, 0);
  }
  // Only the class numbers of the columns are declared here. The pins themselves appear in
  // SetColumnClass, once a column has a class that BilanPinClass knows.
  for (int n = 0; n < kBilanColumns; ++n)
    DeclareProperty(kBilanTC01 + n, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessBilan::GetChildName(int32_t id) const {
  if (int k = KindOfId(id, kBilanEnableDay); k >= 0) return kBilanEnableNames[k];
  if (int k = KindOfPairId(id, false); k >= 0) return kBilanMaxNames[k];
  if (int k = KindOfPairId(id, true); k >= 0) return kBilanLastNames[k];
  if (int k = KindOfId(id, kBilanFolderDay); k >= 0) return kBilanFolderNames[k];
  if (int k = KindOfId(id, kBilanEventDay); k >= 0) return kBilanEventNames[k];
  if (int k = KindOfId(id, kBilanJoinDay); k >= 0) return kBilanJoinNames[k];
  if (int k = KindOfId(id, kBilanLabelDay); k >= 0) return kBilanLabelNames[k];
  if (id >= kBilanHour && id <= kBilanMonth) return kBilanOtherNames[id - kBilanHour];
  // Two id ranges share kBilanOtherNames: its first four names belong to the hour to month ids, so
  // kBilanConfig starts at index 4.
  if (id >= kBilanConfig && id <= kBilanColorLevelMax) return kBilanOtherNames[id - kBilanConfig + 4];
  if (id >= kBilanTC01 && id < kBilanTC01 + kBilanColumns) return "TC" + TwoDigits(id - kBilanTC01 + 1);
  if (id >= kBilanTR01 && id < kBilanTR01 + kBilanColumns) return "TR" + TwoDigits(id - kBilanTR01 + 1);
  return TNodRess::GetChildName(id);
}

bool TNodRessBilan::GetChildValue(int32_t id, TZODValue& value) {
  if (int k = KindOfId(id, kBilanEnableDay); k >= 0) return ValueFromBool(value, kinds_[k].Enabled), true;
  if (int k = KindOfPairId(id, false); k >= 0) return ValueFromLong(value, kinds_[k].Max), true;
  if (int k = KindOfPairId(id, true); k >= 0)
    return ValueFromLong(value, DateRecordToSecs(kinds_[k].Last)), true;
  if (int k = KindOfId(id, kBilanEventDay); k >= 0) return ValueFromSmall(value, kinds_[k].Event), true;
  if (int k = KindOfId(id, kBilanJoinDay); k >= 0) return ValueFromSmall(value, kinds_[k].Join), true;
  if (int k = KindOfId(id, kBilanLabelDay); k >= 0) return ValueFromStr(value, kinds_[k].Label), true;
  if (id >= kBilanTC01 && id < kBilanTC01 + kBilanColumns)
    return ValueFromLong(value, column_class_[id - kBilanTC01]), true;
  if (id >= kBilanTextColor && id <= kBilanColorLevelMax)
    return ValueFromStr(value, colours_[id - kBilanTextColor]), true;
  switch (id) {
    case kBilanHour:
      return ValueFromSmall(value, hour_), true;
    case kBilanDayOfWeek:
      return ValueFromSmall(value, day_of_week_), true;
    case kBilanDay:
      return ValueFromSmall(value, day_), true;
    case kBilanMonth:
      return ValueFromSmall(value, month_), true;
    case kBilanConfig:
      return ValueFromSmall(value, config_), true;
    case kBilanState:
      return ValueFromSmall(value, state_), true;
    case kBilanArchives:
      return ValueFromSmall(value, archives_), true;
    case kBilanColName:
      return ValueFromBool(value, col_name_), true;
    case kBilanRowName:
      return ValueFromBool(value, row_name_), true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessBilan::SetChildValue(int32_t id, const TZODValue& value) {
  if (int k = KindOfId(id, kBilanEnableDay); k >= 0)
    return StoreChildBoolean(*this, id, value, kinds_[k].Enabled), true;
  // As the lower bound is 1, TrimTables deletes a table only when at least two exist.
  if (int k = KindOfPairId(id, false); k >= 0)
    return StoreChildLongClamped(*this, id, value, kinds_[k].Max, 1, kBilanMaxLimit[k]), true;
  if (int k = KindOfPairId(id, true); k >= 0) {
    const TDateRecord r = SecsToDateRecord(ValueAsLong(value));
    if (!(r == kinds_[k].Last)) {
      kinds_[k].Last = r;
      ChildChanged(id);
    }
    return true;
  }
  if (int k = KindOfId(id, kBilanEventDay); k >= 0)
    return StoreChildSmallClamped(*this, id, value, kinds_[k].Event, 0, 5), true;
  // The range matches the four entries of kExtensions, which JointFileName indexes with Join;
  // widening one means widening the other.
  if (int k = KindOfId(id, kBilanJoinDay); k >= 0)
    return StoreChildSmallClamped(*this, id, value, kinds_[k].Join, 0, 3), true;
  if (int k = KindOfId(id, kBilanLabelDay); k >= 0)
    return StoreChildTruncated(*this, id, value, kinds_[k].Label, kBilanTableNameMax), true;
  if (id >= kBilanTC01 && id < kBilanTC01 + kBilanColumns) {
    SetColumnClass(id - kBilanTC01 + 1, ValueAsLong(value));
    return true;
  }
  if (id >= kBilanTextColor && id <= kBilanColorLevelMax) {
    // A colour is kept only in the form the grid writes: "#RRGGBB" (or "---" for none).
    const std::string text = ValueAsStr(value);
    if (IsBilanColourText(text))
      UpdateStringField(*this, id, text, colours_[id - kBilanTextColor], kBilanColourMax);
    return true;
  }
  switch (id) {
    case kBilanHour:
      return StoreChildSmallClamped(*this, id, value, hour_, 0, 23), true;
    case kBilanDayOfWeek:
      return StoreChildSmallClamped(*this, id, value, day_of_week_, 1, 7), true;
    case kBilanDay:
      // Day 28 is the last one that each month has, so a monthly or yearly period finds its
      // starting day in February too.
      return StoreChildSmallClamped(*this, id, value, day_, 1, 28), true;
    case kBilanMonth:
      return StoreChildSmallClamped(*this, id, value, month_, 1, 12), true;
    case kBilanConfig:
      return StoreChildSmallClamped(*this, id, value, config_, 1, 20), true;
    case kBilanState:
      return StoreChildSmallClamped(*this, id, value, state_, 0, 5), true;
    case kBilanArchives:
      return StoreChildSmallClamped(*this, id, value, archives_, 0, 5), true;
    case kBilanColName:
      return StoreChildBoolean(*this, id, value, col_name_), true;
    case kBilanRowName:
      return StoreChildBoolean(*this, id, value, row_name_), true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessBilan::SetColumnClass(int column, int32_t class_id) {
  const size_t at = static_cast<size_t>(column - 1);
  // Nothing is done when the class is unchanged and a pin exists exactly when the class calls for
  // one. The second half matters for a column whose class is stored but whose pin is missing: it
  // goes on and gets its pin.
  if (column_class_[at] == class_id && (BilanPinClass(class_id) == nullptr) == (Pin(column) == nullptr))
    return;
  column_class_[at] = class_id;
  const int32_t pin_id = kBilanTR01 + column - 1;
  const std::string name = "TR" + TwoDigits(column);
  const TNodClass* cls = BilanPinClass(class_id);
  TNod* old = ChildById(pin_id);
  // While loading, the stored pin of that class is taken over (its link and settings come with it).
  if (old != nullptr && !(BilanTreeLoading(*this) && cls != nullptr && &old->Class() == cls)) {
    if (auto* pin = dynamic_cast<TNodPropIO*>(old)) pin->Disconnect();
    DeleteChild(old);
    old = nullptr;
  }
  if (cls != nullptr && old == nullptr) {
    GetOrCreateIOPin(*this, pin_id, *cls, static_cast<int16_t>(column), true, true, name);
  }
  ChildChanged(kBilanTC01 + column - 1);
}

TNodPropIOInBilanTrack* TNodRessBilan::Pin(int column) const {
  if (column < 1 || column > kBilanColumns) return nullptr;
  return dynamic_cast<TNodPropIOInBilanTrack*>(ChildById(kBilanTR01 + column - 1));
}

TNodFolderWithLibelle* TNodRessBilan::Folder(int kind) const {
  return dynamic_cast<TNodFolderWithLibelle*>(ChildById(kBilanFolderDay + kind));
}

TNodBilan* TNodRessBilan::NewestTable(int kind) const {
  TNodFolderWithLibelle* folder = Folder(kind);
  if (folder == nullptr) return nullptr;
  TNodBilan* newest = nullptr;
  const TNodClass& cls = *SummaryKindInfo(kind).TableClass;
  // Child order stands for age: the last table of the class counts as the newest here, and
  // TrimTables takes the first as the oldest.
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(cls)) newest = static_cast<TNodBilan*>(c);
  return newest;
}

bool TNodRessBilan::AnyKindOn() const {
  return std::any_of(std::begin(kinds_), std::end(kinds_), [](const TKind& k) { return k.Enabled; });
}

void TNodRessBilan::NodeChanged(TNod* node) {
  // While the tree loads, stored settings are being put back and must not delete tables or reset
  // the last times.
  if (node != nullptr && node->Parent() == this && !BilanTreeLoading(*this)) {
    const int32_t id = node->Id();
    // Switching a kind on or off keeps del false; a moved start passes true for the kinds it
    // touches, so the table named for the current time is dropped. A new day touches the month and
    // both year kinds, a new hour all five.
    if (int k = KindOfId(id, kBilanEnableDay); k >= 0) ConfigureKind(k, false);
    if (id == kBilanHour)
      for (int k = 0; k < kSummaryKindCount; ++k) ConfigureKind(k, true);
    if (id == kBilanDayOfWeek) ConfigureKind(kSummaryWeek, true);
    if (id == kBilanDay)
      for (int k = kSummaryMonth; k < kSummaryKindCount; ++k) ConfigureKind(k, true);
    if (id == kBilanMonth)
      for (int k = kSummaryYearDay; k < kSummaryKindCount; ++k) ConfigureKind(k, true);
  }
  TNodRess::NodeChanged(node);
}

// ======== reconfiguration

void TNodRessBilan::ConfigureKind(int kind, bool del) {
  TKind& k = kinds_[kind];
  TNodFolderWithLibelle* folder = Folder(kind);
  const int32_t now = NowLocal();
  if (del && folder != nullptr) {
    if (TNod* table =
            folder->FindChildByNameOfClass(BilanSlot(kind, now).Name, *SummaryKindInfo(kind).TableClass))
      folder->DeleteChild(table);
  }
  if (k.Enabled) {
    if (folder == nullptr)
      folder = static_cast<TNodFolderWithLibelle*>(
          DeclareProperty(kBilanFolderDay + kind, ClassTNodFolderWithLibelle, kNodDeclared, 0));
    if (folder == nullptr) {
      k.Enabled = false;
    } else {
      folder->LabelText = kTextBilanFolderDay + static_cast<uint32_t>(kind);
      // The next check writes at the new boundary.
      const TDateRecord d = SecsToDateRecord(now);
      switch (kind) {
        case kSummaryDay:
          if (hour_ >= 1) {
            // With start hour 6 the last hour becomes 5, so on the same day Process finds a row
            // due from 06:00 on.
            k.Last.Hour = static_cast<uint8_t>(hour_ - 1);
          } else if (k.Last.Day > 0) {
            // Hour 0 has no earlier hour, so the day steps back instead: 14 becomes 13 and differs
            // from today. The test for 0 keeps the cast from turning -1 into 255.
            k.Last.Day = static_cast<uint8_t>(k.Last.Day - 1);
          }
          break;
        case kSummaryWeek:
          // The last time lands on the day before the start day, counted in the current week. With
          // start day 3 it is day 2: on day 5 the week test in Process holds, while on day 2 it
          // waits for day 3.
          k.Last = SecsToDateRecord(DateOf(now) + (day_of_week_ - 1 - DayOfWeek(now)) * 86400);
          break;
        case kSummaryMonth:
          // Within the same month, start day 10 gives 9, so the month test holds from the 10th;
          // start day 1 gives 0, which is below each real day.
          k.Last.Day = static_cast<uint8_t>(day_ - 1);
          break;
        case kSummaryYearDay:
          k.Last = ShiftedDays(EncodeDateRecord(2000 + d.Year, month_, day_, 0, 0, 0, 0), -1);
          break;
        default:
          k.Last.Month = static_cast<uint8_t>(month_ - 1);
          break;
      }
      ChildChanged(LastTimeId(kind));
    }
  } else if (folder != nullptr) {
    DeleteChild(folder);
  }
  // An empty label keeps the next new table from posting a closing event for a table of the former
  // settings.
  UpdateStringField(*this, kBilanLabelDay + kind, "", k.Label, kBilanTableNameMax);
}

// ======== the period engine

void TNodRessBilan::Process() {
  if (GetUptime() <= kBilanStartUptime || !AnyKindOn()) return;
  const int32_t now = NowLocal();
  const int minute = static_cast<int>((now / 60) % 60);
  if (minute != last_minute_) {
    // One tick per clock minute, however often Process runs. It comes before the row checks, so a
    // pin has its tick for the minute before WriteRow asks it for a value.
    last_minute_ = minute;
    bool enabled[kSummaryKindCount];
    for (int k = 0; k < kSummaryKindCount; ++k) enabled[k] = kinds_[k].Enabled;
    for (int n = 1; n <= kBilanColumns; ++n)
      if (TNodPropIOInBilanTrack* pin = Pin(n)) pin->MinuteTick(enabled);
  }
  const TDateRecord d = SecsToDateRecord(now);
  const int h = hour_;
  const bool after_start = d.Hour >= h;
  if (kinds_[kSummaryDay].Enabled) {
    // A start at 06:00 moves 03:00 on the 15th to 21:00 on the 14th, so the values go to row 21 of
    // the table for the 14th.
    const TDateRecord& l = kinds_[kSummaryDay].Last;
    if (l.Hour < d.Hour || l.Day != d.Day) WriteRow(kSummaryDay, now - h * 3600);
  }
  if (kinds_[kSummaryWeek].Enabled) {
    // With start day 3, day 3 is moved to day 1 and day 2 to day 7 of the week before, so rows
    // count from the start day.
    const int32_t l = DateRecordToSecs(kinds_[kSummaryWeek].Last);
    if ((DayOfWeek(l) < DayOfWeek(now) || WeekOfYear(l) != WeekOfYear(now)) && after_start)
      WriteRow(kSummaryWeek, now - (day_of_week_ - 1) * 86400);
  }
  if (kinds_[kSummaryMonth].Enabled) {
    // Start day 10 turns 10 March into 1 March, the first row of a new table, and 9 March into the
    // last day of February.
    const TDateRecord& l = kinds_[kSummaryMonth].Last;
    if ((l.Day < d.Day || l.Month != d.Month) && after_start)
      WriteRow(kSummaryMonth, now - (day_ - 1) * 86400);
  }
  if (kinds_[kSummaryYearDay].Enabled) {
    const TDateRecord& l = kinds_[kSummaryYearDay].Last;
    if ((DayOfYear(l) < DayOfYear(d) || l.Year != d.Year) && after_start) {
      // The start in force is this year's, or last year's if this year's is still ahead. For a
      // start on 1 April, s is 91 in 2025, and 1 April 2025 moves back 90 days to 1 January, row
      // 1; 20 March 2025 counts from April 2024 and lands in the table for 2024.
      int year = 2000 + d.Year;
      if (month_ > d.Month || (month_ == d.Month && day_ > d.Day)) --year;
      const int s = DayOfYearYMD(year, month_, day_);
      WriteRow(kSummaryYearDay, now - (s - 1) * 86400);
    }
  }
  if (kinds_[kSummaryYearMonth].Enabled) {
    const TDateRecord& l = kinds_[kSummaryYearMonth].Last;
    if ((l.Month < d.Month || l.Year != d.Year) && after_start && d.Day >= day_) {
      int year = 2000 + d.Year;
      // With start month 4, June gives 6 - 4 + 1 = 3 in the same year and February gives 2 + 13 -
      // 4 = 11 in the year before.
      int month = d.Month - month_ + 1;
      if (month_ > d.Month) {
        month = d.Month + 13 - month_;
        --year;
      }
      // The shifted month may be shorter than today's day: the day does not name the table.
      const int day = std::min<int>(d.Day, DaysInMonth(year, month));
      WriteRow(kSummaryYearMonth, EncodeDateTime(year, month, day, d.Hour, d.Minute, d.Second));
    }
  }
}

void TNodRessBilan::CollectRowValues(int kind, double (&values)[20]) {
  for (int n = 1; n <= kBilanColumns; ++n) {
    TNodPropIOInBilanTrack* pin = Pin(n);
    values[n - 1] = pin != nullptr ? pin->TakeRowValue(kind) : 0;
  }
}

void TNodRessBilan::WriteRow(int kind, int32_t shifted) {
  TKind& k = kinds_[kind];
  const int32_t now = NowLocal();
  const TDateRecord d = SecsToDateRecord(now);
  // The real time is noted, not the shifted one, since Process compares it with the clock. It is
  // noted before the folder and table are looked up, so a failure there does not bring the call
  // back on each pass.
  k.Last = d;
  ChildChanged(LastTimeId(kind));
  TNodFolderWithLibelle* folder = Folder(kind);
  if (folder == nullptr) return;
  const TNodClass& cls = *SummaryKindInfo(kind).TableClass;
  const TBilanSlot slot = BilanSlot(kind, shifted);
  auto* table = static_cast<TNodBilan*>(folder->FindChildByNameOfClass(slot.Name, cls));
  if (table == nullptr) {
    // The label still names the table of the former period. Its closing event is posted before the
    // label is replaced and before TrimTables can delete that table.
    if (!k.Label.empty())
      if (auto* previous = static_cast<TNodBilan*>(folder->FindChildByNameOfClass(k.Label, cls)))
        PostClosing(kind, *previous);
    UpdateStringField(*this, kBilanLabelDay + kind, slot.Name, k.Label, kBilanTableNameMax);
    table = dynamic_cast<TNodBilan*>(folder->FindOrCreateChild(&cls, slot.Name, true));
    if (table != nullptr) {
      StartTable(kind, *table, SecsToDateRecord(shifted));
      TrimTables(kind);
    }
  }
  if (table == nullptr) return;
  double values[kBilanColumns];
  // Values are taken after StartTable, so the pins have heard of a new table before giving its
  // first row.
  CollectRowValues(kind, values);
  table->WriteRow(slot.Row, values);
}

void TNodRessBilan::StartTable(int kind, TNodBilan& table, const TDateRecord& s) {
  const int32_t now = NowLocal();
  const TDateRecord d = SecsToDateRecord(now);
  const int year = 2000 + s.Year;
  bool at_boundary = false;
  switch (kind) {
    case kSummaryDay:
      // The table keeps the real start: the shifted date with the configured hour put back.
      // at_boundary tells the pins whether the table begins in its starting hour or later in the
      // period.
      table.SetDate(EncodeDateTime(year, s.Month, s.Day, hour_, 0, 0));
      at_boundary = d.Hour == hour_;
      break;
    case kSummaryWeek: {
      const int b = DayOfWeek(now);
      // Days since the last start day: with start day 3, day 5 gives 2 and day 1 gives 1 - 3 + 7 =
      // 5. As the result is at most 6, comparing the day of the month below is enough to tell
      // whether that day is today.
      const int back = b >= day_of_week_ ? b - day_of_week_ : b - day_of_week_ + 7;
      const int32_t first = DateOf(now - back * 86400);
      table.SetDate(first + hour_ * 3600);
      at_boundary = d.Day == SecsToDateRecord(first).Day;
      break;
    }
    case kSummaryMonth:
      table.SetDate(EncodeDateTime(year, s.Month, day_, hour_, 0, 0));
      at_boundary = d.Day == day_;
      break;
    default:
      table.SetDate(EncodeDateTime(year, month_, day_, hour_, 0, 0));
      // Year by day needs the exact starting day, while year by month accepts the whole starting
      // month, its row being a month.
      at_boundary = kind == kSummaryYearDay ? d.Month == month_ && d.Day == day_ : d.Month == month_;
      break;
  }
  for (int n = 1; n <= kBilanColumns; ++n)
    if (TNodPropIOInBilanTrack* pin = Pin(n)) pin->TableStarted(kind, at_boundary);
}

void TNodRessBilan::TrimTables(int kind) {
  TNodFolderWithLibelle* folder = Folder(kind);
  if (folder == nullptr) return;
  const TNodClass& cls = *SummaryKindInfo(kind).TableClass;
  int32_t count = 0;
  TNod* oldest = nullptr;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(cls)) continue;
    if (oldest == nullptr) oldest = c;
    ++count;
  }
  // At most one table goes per call, as WriteRow adds one before it. With a maximum of 12, the
  // thirteenth table pushes out the first.
  if (count > kinds_[kind].Max && oldest != nullptr) folder->DeleteChild(oldest);
}

std::string TNodRessBilan::JointFileName(int kind, const TNodBilan& table) const {
  static constexpr const char* kExtensions[] = {"", ".htm", ".txt", ".csv"};
  const std::string label = Title().empty() ? GetName() : Title();
  const std::string name = table.GetName();
  // Title Boiler, table M202503~txt and Join 3 give Boiler_M202503.csv; a name without ~ is used
  // whole.
  return label + "_" + name.substr(0, name.find('~')) + kExtensions[kinds_[kind].Join];
}

void TNodRessBilan::PostClosing(int kind, TNodBilan& previous) {
  const TKind& k = kinds_[kind];
  // Without a running journal, or with another Event value, the period ends without an event and
  // so without a file.
  if (RunningJournal() == nullptr || (k.Event != kBilanEventPlain && k.Event != kBilanEventDiffused)) return;
  const std::string text = GetText(kTextBilanClosingDay + static_cast<uint32_t>(kind)) + " : " +
                           FormatSecs(previous.Date(), kBilanDateShort);
  int32_t event_id = 0;
  if (!PostJournalEvent(kJrnlPulse, text, &event_id, k.Event == kBilanEventDiffused) || event_id == 0) return;
  if (k.Join < kBilanJoinHtml || k.Join > kBilanJoinCsv) return;
  TBuffer file;
  if (k.Join == kBilanJoinHtml) {
    WriteBilanPageFile(previous, file);
  } else {
    previous.WriteText(file, k.Join == kBilanJoinCsv);
  }
  RunningJournal()->AttachFile(event_id, JointFileName(kind, previous), file);
}

// ======== texts and status

std::string TNodRessBilan::KindDateText(int kind, int32_t date) {
  const TDateRecord r = SecsToDateRecord(date);
  switch (kind) {
    case kSummaryDay:
      return FormatSecs(date, kBilanDateLong);
    case kSummaryWeek:
      return GetText(kTextBilanWeek) + " " + IntToStr(WeekOfYear(date));
    case kSummaryMonth:
      return MonthName(r.Month) + " " + YearText(2000 + r.Year);
    case kSummaryYearDay:
    case kSummaryYearMonth:
      return YearText(2000 + r.Year);
    default:
      return std::string();
  }
}

std::string TNodRessBilan::KindTitle(int kind, int32_t date) {
  const std::string text = KindDateText(kind, date);
  // An unknown kind stays an empty text here instead of a title with nothing after the colon.
  if (text.empty()) return text;
  return GetText(kTextBilanDayClass + static_cast<uint32_t>(kind)) + " : " + text;
}

std::string TNodRessBilan::GetStateText() {
  if (state_ == 0) return std::string();
  // State counts kinds from 1, with 0 for no text; SetChildValue keeps it within 0 to 5, so the
  // index stays within the five kinds.
  const int kind = state_ - 1;
  if (!kinds_[kind].Enabled) return std::string();
  TNodBilan* table = NewestTable(kind);
  return table != nullptr ? KindTitle(kind, table->Date()) : std::string();
}

void TNodRessBilan::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextBilanCategory;
  record.GridWidth = 20;
  record.GridHeight = 22;
}

void TNodRessBilan::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRess::GetPopupSize(width, height);
  // The base class sets both sizes first; the width is then fixed and the height stays as given.
  width = 835;
}
