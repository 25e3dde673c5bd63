// The time schedule: a node whose value is an output level 0..14 taken once a minute from a plan for the
// current local time. Each level is a child "P" + its number (TNodPlanningPeriod) with a text (a label,
// optionally "=" and a value) and a colour. An operator can force a level (`Manual`), the forcing can end
// by itself when the plan moves on (`ReturnAuto`), and a chosen level can be anticipated: `AdvMode` enters
// it some minutes before the plan does and may leave it some minutes early.
//
// The concrete classes answer one question, PlanAt: which day table applies at a time. A schedule is an
// output pin of its owner; an owner that wants to hear of forcing and anticipation implements
// TScheduleOwner. A schedule has no page of its own: its page is its owner's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/clock.h"
#include "nodes/variables.h"
#include "resources/pins.h"
#include "services/schedules/day_table.h"

class TNodPlanning;

// Child ids of a schedule.
enum : int32_t {
  kPlanningKind = 1,
  kPlanningManual = 2,
  kPlanningReturnAuto = 3,
  kPlanningAdvance = 4,
  kPlanningAdvPeriod = 5,
  kPlanningAdvTimeStart = 6,
  kPlanningAdvTimeStop = 7,
  kPlanningAdvMode = 8,
  kPlanningFirstPlanId = 9,  // the plan children of the concrete classes start here
};
// Posted field codes of the plan editor ("C_" + code + second number, the field base or a level).
enum : int32_t {
  kPlanningFieldFirstRow = 5,  // grid rows 100 x r + s + 4 (the month rows of a year are 5..16) up to 9988
  kPlanningFieldLastRow = 9988,
  kPlanningFieldReturnAuto = 9994,
  kPlanningFieldManual = 9995,
  kPlanningFieldLevelText = 9996,
  kPlanningFieldAll = 9997,
  kPlanningFieldValidate = 9998,
  kPlanningFieldPaintLevel = 9999,
};
// Child id of a level's colour.
enum : int32_t { kPlanningPeriodColor = 1 };

constexpr uint8_t kPlanningAutomatic = 255;  // `Manual` when nothing is forced
constexpr int kPlanningMaxLevels = 15;
constexpr int kPlanningMinLevels = 2;
constexpr size_t kPlanningLevelTextMax = 31;

// Texts of the schedules.
constexpr uint32_t kTextPlanningInactive = 5626;
constexpr uint32_t kTextPlanningActive = 5587;
constexpr uint32_t kTextAutomaticResume = 61548;
constexpr uint32_t kTextForcingPeriod = 61666;
constexpr uint32_t kTextPlanningDayTypeBase = 7602;  // "Planning"
constexpr uint32_t kTextAutomatic = 24154;
constexpr uint32_t kTextReturnAuto = 63806;
constexpr uint32_t kTextCurrentPeriod = 941700;

// The colour of level (or day type) n: the fixed colour order; "#FFFFFF" outside 0..14.
std::string_view PlanningColor(int n);

// What a schedule asks of its owner, when the owner implements it (the schedule resources do).
class TScheduleOwner {
 public:
  // True when forcing changes are written to the journal as pulse events (`OneShotMA`).
  virtual bool ForcingEventsOn() const = 0;
  // Writes the forcing event of the schedule: "Automatic Resume" or "Forcing period", ": " and the level.
  virtual void WriteForcingEvent(std::string_view text) = 0;
  // The anticipation pins follow `Advance`.
  virtual void ShowAnticipationPins(bool shown) = 0;
  // `AdvMode` changed.
  virtual void AnticipatedLevelChanged(TNodPlanning& schedule) = 0;

 protected:
  ~TScheduleOwner() = default;
};

// One output level: its value is the level text (31 characters), child 1 `Color` its colour.
class TNodPlanningPeriod : public TNodVarStr31 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  const std::string& Color() const { return color_; }
  void SetColor(std::string_view color);

 private:
  std::string color_;
};

class TNodPlanning : public TNodPropIOOutAnalog {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  // ---- operations of the schedules, in slot order
  virtual void Evaluate();
  virtual void Anticipate(int level);
  // The plan of the concrete classes: the day table that applies at a local time; nullptr for none.
  virtual const TDayTable* PlanAt(int32_t time) const;
  virtual std::string GetLevelValue(int n) const;
  virtual std::string GetLevelLabel(int n) const;
  virtual std::string GetLevelEntry(int n) const;
  // The first local time after t at which the plan's level may differ from the level at t (the plan is
  // constant in between): a day table changes only at quarter-hour boundaries.
  virtual int32_t PlanSpanEnd(int32_t t) const;
  // The day table property that holds the plan at a local time (the one an editor row paints).
  virtual TNodPropPlanningDay* PlanPropertyAt(int32_t time) const;
  // A posted field of the editor: forcing, level texts, the painting level and the grid rows; the user's
  // serial number is recorded with an edit of the plan.
  virtual void HandleEditorField(int32_t code, int32_t second, std::string_view value, int32_t user_serial);
  // Paints the slots of a posted grid row (r, s from its code): character k sets slot k; at most 96
  // characters are read, the rest is left out. True when a slot changed.
  virtual bool ApplyPostedRow(int r, int s, std::string_view digits);
  // Paints the level over a span (day and week schedules); start and end give weekday, hour and minute.
  virtual void ApplyEdit(int level, const TDateRecord& start, bool whole, const TDateRecord& end);

  // ---- levels
  int LevelCount() const;
  TNodPlanningPeriod* Level(int n) const;
  // The level of the plan at a local time (0 when there is no plan); forcing plays no part.
  int LevelAt(int32_t time) const;
  std::string GetLevelText(int n) const;
  // Sets the text of an existing level; a text equal but for letter case changes nothing.
  void SetLevelLabel(int n, std::string_view text);
  // The label parts of the levels, each followed by "|".
  std::string LevelLabelList() const;
  // The legend text of a level under `Kind`.
  std::string GetLevelDisplayText(int n) const;
  // Adds a level (below the maximum) or removes the last one (above the minimum); true when done.
  bool AddOrRemoveLevel(std::string_view label, bool add);
  void RemoveExtraLevels();

  // ---- state
  int OutputLevel() const { return level_; }
  uint8_t Manual() const { return manual_; }
  bool ReturnAuto() const { return return_auto_; }
  bool Advance() const { return advance_; }
  int AdvPeriod() const { return adv_period_; }
  int AdvMode() const { return adv_mode_; }
  int Kind() const { return kind_; }
  // "Pl_" and eight hexadecimal digits, unique among the schedules in memory.
  std::string Identifier() const;
  // The local time of the tree's clock (the kernel's when the tree keeps none).
  int32_t LocalNow() const;
  // Asks the next cycle to evaluate (and the anticipation to start afresh).
  void RequestEvaluation();
  // Set when an operator edited the plan, with the serial number of the user who did (0: none); the owner
  // reads and clears them.
  bool EditedByOperator() const { return edited_; }
  int32_t EditingUser() const { return editing_user_; }
  void ClearEdited() {
    edited_ = false;
    editing_user_ = 0;
  }
  void MarkEdited(int32_t user_serial);

  // Writes the plan into the current page: the hour header and one row per day table (the concrete
  // classes), the legend of the levels and the forcing state.
  virtual void WritePlanView();
  // Parts of the plan view.
  void WriteHourHeader();
  // A row of 96 quarter-hour cells; the current slot (0: none) is framed.
  void WriteDayRow(int row_code, std::string_view caption, std::string_view caption_color,
                   const TDayTable& table, int current_slot);
  void WriteLegend();
  void WriteForcingState();

 protected:
  // Minimum and maximum number of levels.
  virtual int MinLevels() const { return kPlanningMinLevels; }
  virtual int MaxLevels() const { return kPlanningMaxLevels; }
  virtual void CreateProperties();
  // A plan child changed: the next cycle evaluates afresh.
  void PlanChanged() { RequestEvaluation(); }
  TScheduleOwner* Owner() const;

 private:
  void SetManual(uint8_t manual);
  void SetAdvMode(int level);
  bool FindLevelChange(int32_t from, int32_t to, bool start, int32_t& when) const;
  void AfterManualChanged();

  uint32_t number_ = 0;
  uint8_t paint_level_ = 0;
  uint8_t level_ = 0;
  uint8_t plan_level_ = kPlanningAutomatic;
  uint8_t last_minute_ = 0xFF;
  bool reevaluate_ = false;
  int8_t kind_ = 0;
  uint8_t manual_ = kPlanningAutomatic;
  bool return_auto_ = false;
  bool advance_ = false;
  int8_t adv_period_ = 1;
  int32_t adv_time_start_ = 0;
  int32_t adv_time_stop_ = 0;
  int8_t adv_mode_ = 0;
  bool adv_reinit_ = false;
  bool adv_in_period_ = false;
  int32_t adv_hold_until_ = 0;
  int32_t adv_follow_from_ = 0;
  bool edited_ = false;
  int32_t editing_user_ = 0;
};

ORVO_NOD_CLASS(TNodPlanningPeriod);
ORVO_NOD_CLASS(TNodPlanning);
