// The year schedule: a day type 0..15 for every date from 2007-01-01 to 2049-12-31, each day type a child
// "TD" + its number with a text, a colour and its own day table. The output level at a moment is the level
// of that date's day type's table for that quarter hour; levels, forcing and anticipation are those of
// every schedule.
//
// The year table (`Data`, 7869 bytes): 43 rows of 183 bytes, the row of 2000 + y (y = 7..49) at
// (y - 7) x 183; day of year d in byte (d - 1) / 2 of its row, an odd day in the low four bits and an even
// day in the high four bits (the reverse of a day table's order).
#pragma once

#include <array>
#include <vector>

#include "services/schedules/schedule.h"

enum : int32_t {
  kPlanningYearData = 9,
  kPlanningYearSaturday = 10,
  kPlanningYearSunday = 11,
};
// Child ids of a day type.
enum : int32_t { kDayTypeDay = 1, kDayTypeColor = 2 };

constexpr int kYearTableFirst = 7;  // years since 2000
constexpr int kYearTableLast = 49;
constexpr int kYearRowBytes = 183;
constexpr uint32_t kYearTableBytes = (kYearTableLast - kYearTableFirst + 1) * kYearRowBytes;  // 7869
constexpr int kDayTypesMax = 15;
constexpr int kDayTypesMin = 2;

// A day type: its value is the text (31 characters), child 1 `Day` its day table, child 2 `Color`.
class TNodPlanningDayType : public TNodVarStr31 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  TNodPropPlanningDay* Day() const { return day_; }
  const std::string& Color() const { return color_; }
  void SetColor(std::string_view color);

 private:
  TNodPropPlanningDay* day_ = nullptr;
  std::string color_;
};

class TNodPlanningYear : public TNodPlanning {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  TNodPropPlanningDay* PlanPropertyAt(int32_t time) const override;
  // Row r >= 1: the day table of day type r - 1; row 0: month s of the current year, one digit per day
  // (at most as many as the month has days).
  bool ApplyPostedRow(int r, int s, std::string_view digits) override;
  int32_t PlanSpanEnd(int32_t t) const override { return NextQuarterStart(t); }
  // Page 10 the overview, 11 the year grid, 12 the day types' tables (an actor: 12 with its parameter
  // `ViewDayKind`, else 11).
  void WriteEditor(const TPlanningEditor& editor) override;
  // Also the day types (27, 28), the weekend marks (9989, 9990) and the year shown (9993).
  void HandleEditorCommand(int action, int32_t field, int32_t second, std::string_view value,
                           int32_t user_serial) override;
  // The day-type list page: the day types with their texts and tables.
  void WriteDayTypeList();
  // The year the year grid shows: the session's "PlanningYear" during a request, else the current year.
  int ShownYear() const;

  // The day type of day of year d (1..366) of year 2000 + y; 0 outside 7..49 and 1..366.
  int DayTypeAt(int y, int d) const;
  // Writes the day type (0..15) of a date of the table; always asks for a re-evaluation there. True when
  // the byte changed; nothing (false) outside the table.
  bool SetDayTypeAt(int y, int d, int n);
  int DayTypeCount() const;
  TNodPlanningDayType* DayType(int n) const;
  // Adds a day type (below 15) with the text, or removes the last one (above 2); true when done.
  bool AddOrRemoveDayType(std::string_view label, bool add);
  const std::vector<uint8_t>& Data() const { return data_; }
  bool ShowSaturdays() const { return saturday_; }
  bool ShowSundays() const { return sunday_; }

 private:
  void WriteOverview(const TPlanningEditor& editor);
  void WriteYearGrid(const TPlanningEditor& editor);
  void WriteDayTypeTables(const TPlanningEditor& editor);

  std::vector<uint8_t> data_ = std::vector<uint8_t>(kYearTableBytes, 0);
  bool saturday_ = false;
  bool sunday_ = false;
};

ORVO_NOD_CLASS(TNodPlanningDayType);
ORVO_NOD_CLASS(TNodPlanningYear);
