/*
 * Builds two schedules on quarter-hour day tables: one uses a single table for every day, the
 * other picks one of seven by weekday. The create stage declares the tables as child properties
 * and keeps pointers to them, so it must come before any lookup or edit. The base class asks
 * PlanPropertyAt for the table of a moment, and ApplyEdit paints a level into the tables. An edit
 * is marked only when a slot really changed.
 */
#include "services/schedules/day_schedules.h"

#include <algorithm>

#include "kit/page_buffer.h"
#include "nodes/values.h"

namespace {

constexpr uint32_t kIdPlanningDay = 162;
constexpr uint32_t kIdPlanningWeek = 163;
constexpr int kWeekQuarters = 7 * kDaySlots;

// The quarter hour of the week a record names: weekday (its day byte, 1 Monday) and time.
int WeekQuarter(const TDateRecord& r) {
  // Counts from 0 at Monday 00:00: Tuesday 01:30 gives 1 x 96 + 4 + 2 = 102.
  return (r.Day - 1) * kDaySlots + r.Hour * 4 + r.Minute / 15;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodPlanningDay, TNodPlanning, NodInfoDefault(kKindSmall, kIdPlanningDay));
ORVO_NOD_CLASS_DEFINE(TNodPlanningWeek, TNodPlanning, NodInfoDefault(kKindSmall, kIdPlanningWeek));

// ---- day schedule

void TNodPlanningDay::HandleStage(uint8_t stage) {
  TNodPlanning::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  day_ = static_cast<TNodPropPlanningDay*>(
      DeclareProperty(kPlanningDayTable, ClassTNodPropPlanningDay, kNodDeclared, 0));
}

std::string TNodPlanningDay::GetChildName(int32_t id) const {
  if (id == kPlanningDayTable) return "Day";
  return TNodPlanning::GetChildName(id);
}

TNodPropPlanningDay* TNodPlanningDay::PlanPropertyAt(int32_t) const {
  return day_;
}

void TNodPlanningDay::ApplyEdit(int level, const TDateRecord& start, bool whole, const TDateRecord& end) {
  if (day_ == nullptr) return;
  bool changed = false;
  if (whole) {
    changed = day_->Fill(level, 1, kDaySlots);
  } else {
    // The range is painted into a copy, so that SetTable compares the whole table and signals at
    // most one change.
    TDayTable table = day_->Table();
    if (SetDayRange(table, level, start.Hour, start.Minute, end.Hour, end.Minute))
      changed = day_->SetTable(table);
  }
  if (changed) MarkEdited(0);
}

// ---- week schedule

void TNodPlanningWeek::HandleStage(uint8_t stage) {
  TNodPlanning::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int32_t id = kPlanningMonday; id <= kPlanningSunday; ++id)
    days_[static_cast<size_t>(id - kPlanningMonday)] =
        static_cast<TNodPropPlanningDay*>(DeclareProperty(id, ClassTNodPropPlanningDay, kNodDeclared, 0));
}

std::string TNodPlanningWeek::GetChildName(int32_t id) const {
  if (id >= kPlanningMonday && id <= kPlanningSunday)
    return std::string(WeekdayChildName(id - kPlanningMonday + 1));
  return TNodPlanning::GetChildName(id);
}

TNodPropPlanningDay* TNodPlanningWeek::Weekday(int day) const {
  return day >= 1 && day <= 7 ? days_[static_cast<size_t>(day - 1)] : nullptr;
}

TNodPropPlanningDay* TNodPlanningWeek::PlanPropertyAt(int32_t time) const {
  return Weekday(DayOfWeek(time));
}

void TNodPlanningWeek::ApplyEdit(int level, const TDateRecord& start, bool whole, const TDateRecord& end) {
  int first = 0;
  int last = kWeekQuarters - 1;
  if (!whole) {
    // A week span never wraps: an end at Monday 00:00, or before the start, paints nothing.
    const int end_index = WeekQuarter(end);
    first = WeekQuarter(start);
    // The end is exclusive: Monday 00:00 to 01:00 gives end_index 4, so quarters 0 to 3 are
    // painted.
    last = end_index - 1;
    if (end_index == 0 || last < first) return;
  }
  first = std::max(first, 0);
  last = std::min(last, kWeekQuarters - 1);
  bool changed = false;
  for (int day = first / kDaySlots; day <= last / kDaySlots; ++day) {
    TNodPropPlanningDay* table = Weekday(day + 1);
    if (table == nullptr) continue;
    // Only the first and last day are cut. Quarters 102 to 200 paint Tuesday slots 7..96 and
    // Wednesday slots 1..9.
    const int from = day == first / kDaySlots ? first % kDaySlots + 1 : 1;
    const int to = day == last / kDaySlots ? last % kDaySlots + 1 : kDaySlots;
    changed |= table->Fill(level, from, to);
  }
  if (changed) MarkEdited(0);
}

void TNodPlanningWeek::NameLevels(const std::vector<std::string>& texts) {
  // Level nodes are added or removed before labelling, because SetLevelLabel ignores a level that
  // does not exist.
  const int wanted = std::clamp(static_cast<int>(texts.size()), MinLevels(), MaxLevels());
  // A refused add or remove ends its loop, which would otherwise never finish.
  while (LevelCount() < wanted && AddOrRemoveLevel("", true)) {
  }
  while (LevelCount() > wanted && AddOrRemoveLevel("", false)) {
  }
  for (size_t n = 0; n < texts.size() && static_cast<int>(n) < wanted; ++n)
    SetLevelLabel(static_cast<int>(n), texts[n]);
}

void TNodPlanningWeek::ApplyPlanField(int32_t code, int32_t second, std::string_view value,
                                      int32_t user_serial) {
  // Takes the same route as a field posted by the editor, so both obey the same limits.
  HandleEditorCommand(kActionField, code, second, value, user_serial);
}
