// The time schedule: a node whose value is an output level 0..14 taken once a minute from a plan for the
// current local time. Each level is a child "P" + its number (TNodPlanningPeriod) with a text (a label,
// optionally "=" and a value) and a colour. An operator can force a level (`Manual`), the forcing can end
// by itself when the plan moves on (`ReturnAuto`), and a chosen level can be anticipated: `AdvMode` enters
// it some minutes before the plan does and may leave it some minutes early.
//
// The concrete classes answer one question, PlanAt: which day table applies at a time. A schedule is an
// output pin of its owner; an owner that wants to hear of forcing and anticipation implements
// TScheduleOwner. A schedule has no page of its own: it writes its editor into its owner's page (or into a
// synoptic actor) and takes the editor's posted fields (schedule_editor.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/clock.h"
#include "nodes/variables.h"
#include "resources/pins.h"
#include "services/schedules/day_table.h"

class THTMLBuffer;
class TInitScript;
class TNodPlanning;
struct TActorCall;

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
  kPlanningPeriodCount = 9,  // time-range schedule: the number of levels (read only)
  kPlanningPlgCount = 10,    // time-range schedule: ranges per level and weekday
};
// Posted field codes of the plan editor ("C_" + code + second number, the field base or a level).
enum : int32_t {
  kPlanningFieldFirstRow = 5,  // grid rows 100 x r + s + 4 (the month rows of a year are 5..16) up to 9988
  kPlanningFieldLastRow = 9988,
  kPlanningFieldRangeLevel = 9980,  // time-range schedule: the level whose ranges are shown
  kPlanningFieldSunday = 9989,
  kPlanningFieldSaturday = 9990,
  kPlanningFieldYear = 9993,  // the year the year grid shows (session variable "PlanningYear")
  kPlanningFieldReturnAuto = 9994,
  kPlanningFieldManual = 9995,
  kPlanningFieldLevelText = 9996,
  kPlanningFieldAll = 9997,
  kPlanningFieldValidate = 9998,
  kPlanningFieldPaintLevel = 9999,
};
// Editor commands (posted buttons).
enum : int {
  kPlanningCmdAddLevel = 25,
  kPlanningCmdRemoveLevel = 26,
  kPlanningCmdAddDayType = 27,
  kPlanningCmdRemoveDayType = 28,
};
// Page codes of the owners' pages that show the editor.
enum : int32_t {
  kPlanningPageOverview = 10,  // the editor (the year schedule's overview)
  kPlanningPageYear = 11,      // the year grid
  kPlanningPageDayTypes = 12,  // the day types' tables
  kPlanningPageLevels = 13,    // the levels table
  kPlanningPageDayTypeList = 38,
  kPlanningPageEditorOnly = 39,
};
// Child id of a level's colour.
enum : int32_t { kPlanningPeriodColor = 1 };
// Parameters of a synoptic actor that shows the editor (on its parameter node), and its own `Modify`.
enum : int32_t {
  kPlanningActorVFM = 1,
  kPlanningActorValid = 2,
  kPlanningActorCVSD = 3,
  kPlanningActorViewDayKind = 4,
  kPlanningActorModify = 15,
};

constexpr uint8_t kPlanningAutomatic = 255;  // `Manual` when nothing is forced
constexpr int kPlanningMaxLevels = 15;
constexpr int kPlanningMinLevels = 2;
constexpr size_t kPlanningLevelTextMax = 31;
constexpr int32_t kPlanningMinutesMax = 1440;  // the anticipation times, in minutes

// Texts of the schedules.
constexpr uint32_t kTextPlanningInactive = 5626;
constexpr uint32_t kTextPlanningActive = 5587;
constexpr uint32_t kTextAutomaticResume = 61548;
constexpr uint32_t kTextForcingPeriod = 61666;
constexpr uint32_t kTextPlanningDayTypeBase = 7602;  // "Planning"
constexpr uint32_t kTextAutomatic = 24154;
constexpr uint32_t kTextReturnAuto = 63806;
constexpr uint32_t kTextCurrentPeriod = 941700;
constexpr uint32_t kTextPeriod = 11371;

// How an editor is written: the actor that shows it (none on an owner's page), whether it may change the
// plan, the field base that keeps several editors of one page apart, and its validate button and forcing
// controls. A read-only actor rendering shows the plan without painting.
struct TPlanningEditor {
  TActorCall* Call = nullptr;
  bool Writable = false;
  int Base = 0;
  bool Validate = false;
  bool Forcing = true;
  bool ReadOnly = false;
};

// The colour of level (or day type) n: the fixed colour order; "#FFFFFF" outside 0..14.
std::string_view PlanningColor(int n);
// The name of the child that holds a weekday's plan, 1 "Monday" .. 7 "Sunday"; empty outside.
std::string_view WeekdayChildName(int day);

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

// One output level: its value is the level text (31 characters), child 1 `Color` its colour. Under a
// time-range schedule a level has, instead of a colour, the range lists of the weekdays (9..15) and
// `Activity` (16).
class TNodPlanningPeriod : public TNodVarStr31 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  const std::string& Color() const { return color_; }
  void SetColor(std::string_view color);
  // Time-range levels: whether a range of the weekday of the time holds it (update: kept as `Activity`).
  bool IsActiveAt(int32_t time, bool update);
  bool Activity() const { return activity_; }

 private:
  bool Ranges() const;
  std::string color_;
  bool activity_ = false;
};

class TNodPlanning : public TNodPropIOOutAnalog {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;
  // The schedule as a synoptic actor: its editor, its posted fields and its parameters.
  void AnswerActorCall(TActorCall& call) override;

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
  // Writes the editor into the current page (schedule_editor.cpp).
  virtual void WriteEditor(const TPlanningEditor& editor);
  // A posted action of the editor: a command button (25..28), or a field edit (kActionField) "C_" + field +
  // second: forcing, level texts, the painting level, the year options and the grid rows. The user's serial
  // number is recorded with an edit of the plan.
  virtual void HandleEditorCommand(int action, int32_t field, int32_t second, std::string_view value,
                                   int32_t user_serial);
  // The configuration table of the levels.
  virtual void WriteLevelsTable();
  // The compact forcing controls of the small-screen pages.
  virtual void WriteForcingControls();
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

  // Evaluates, then writes the editor into the current page: for an actor call with the actor's settings,
  // else the owner's editor (base 0, forcing controls, writable when the request may write and the owner
  // allows it).
  void WriteEditorPage(TActorCall* call, bool owner_allows = true);
  // The owner's anticipation times (schedule resources only).
  void WriteAnticipationTimes();
  // Parts of the editor.
  void WriteHourHeader(const TPlanningEditor& editor, bool small_text);
  // A row of 96 quarter-hour cells with its hidden input; the current slot (0: none) is framed.
  // A caption with a digit is a day type's: a click selects that day type.
  void WriteDayRow(const TPlanningEditor& editor, TInitScript& script, int row_code, std::string_view caption,
                   std::string_view caption_color, const TDayTable& table, int current_slot,
                   std::string_view selectable_digit);
  void WriteLegend(const TPlanningEditor& editor);
  void WriteEditorFooter(const TPlanningEditor& editor, bool all_button);
  // The `Manual` selector (named for 9995 + base; a change enables the validate control).
  void WriteManualSelector(const TPlanningEditor& editor);
  // The colour of level n as the editor shows it (levels above 14 as 14; a missing level white).
  std::string LevelColor(int n) const;
  uint8_t PaintLevel() const { return paint_level_; }

 public:
  // Whether the plan is made of time ranges (the time-range schedule) rather than quarter hours.
  virtual bool RangesByTime() const { return false; }

 protected:
  // Minimum and maximum number of levels.
  virtual int MinLevels() const { return kPlanningMinLevels; }
  virtual int MaxLevels() const { return kPlanningMaxLevels; }
  virtual void CreateProperties();
  // A plan child changed: the next cycle evaluates afresh.
  void PlanChanged() { RequestEvaluation(); }
  TScheduleOwner* Owner() const;
  // The editor's table of quarter-hour rows (opened and closed around the rows).
  void BeginDayGrid(const TPlanningEditor& editor);
  void EndDayGrid();
  void SetAdvMode(int level);
  // Whether an evaluation is due now (running, 5 s of uptime, asked for or a new minute); clears the ask
  // and remembers the minute.
  bool EvaluationDue();
  // Stores the output level; a change is signalled.
  void SetOutputLevel(int level);

  // Evaluation and anticipation state the concrete classes share.
  bool advance_ = false;
  int8_t adv_period_ = 1;
  int32_t adv_time_start_ = 0;
  int32_t adv_time_stop_ = 0;
  int8_t adv_mode_ = 0;
  bool adv_reinit_ = false;
  bool adv_in_period_ = false;
  int32_t adv_hold_until_ = 0;
  int32_t adv_follow_from_ = 0;

 private:
  void SetManual(uint8_t manual);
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
  bool edited_ = false;
  int32_t editing_user_ = 0;
};

ORVO_NOD_CLASS(TNodPlanningPeriod);
ORVO_NOD_CLASS(TNodPlanning);

// Writes a schedule's editor (without forcing controls) inside a division whose click opens the target page
// in a sub-window; without a target the editor alone.
void WriteEditorInFrame(TNodPlanning& schedule, TActorCall* call, bool writable, std::string_view target,
                        int base);
