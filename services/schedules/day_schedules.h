// The day schedule (one day table for every day) and the week schedule (one day table per weekday, Monday
// to Sunday). Both keep the levels, forcing and anticipation of every schedule. The week schedule is also
// a user's diffusion plan: its level selects the user's diffusion link.
#pragma once

#include <array>

#include "services/schedules/schedule.h"
#include "services/users/user_hooks.h"

// Child ids of the day tables.
enum : int32_t {
  kPlanningDayTable = 9,  // day schedule: `Day`
  kPlanningMonday = 9,    // week schedule: `Monday` .. `Sunday`
  kPlanningSunday = 15,
};

class TNodPlanningDay : public TNodPlanning {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  TNodPropPlanningDay* PlanPropertyAt(int32_t time) const override;
  int32_t PlanSpanEnd(int32_t t) const override { return NextQuarterStart(t); }
  void ApplyEdit(int level, const TDateRecord& start, bool whole, const TDateRecord& end) override;
  void WriteEditor(const TPlanningEditor& editor) override;

  TNodPropPlanningDay* Day() const { return day_; }

 private:
  TNodPropPlanningDay* day_ = nullptr;
};

class TNodPlanningWeek : public TNodPlanning, public TDiffusionSchedule {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  TNodPropPlanningDay* PlanPropertyAt(int32_t time) const override;
  int32_t PlanSpanEnd(int32_t t) const override { return NextQuarterStart(t); }
  void ApplyEdit(int level, const TDateRecord& start, bool whole, const TDateRecord& end) override;
  void WriteEditor(const TPlanningEditor& editor) override;
  int CurrentLevel() const override { return OutputLevel(); }
  void NameLevels(const std::vector<std::string>& texts) override;
  void WritePlan() override { WriteEditorPage(nullptr); }
  void ApplyPlanField(int32_t code, int32_t second, std::string_view value, int32_t user_serial) override;

  // The table of a weekday, 1 Monday .. 7 Sunday; nullptr outside.
  TNodPropPlanningDay* Weekday(int day) const;

 private:
  std::array<TNodPropPlanningDay*, 7> days_{};
};

ORVO_NOD_CLASS(TNodPlanningDay);
ORVO_NOD_CLASS(TNodPlanningWeek);
