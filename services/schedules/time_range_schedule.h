// The time-range schedule: it plans by ranges of clock time rather than by quarter hours. It has 1 to 5
// levels; each level keeps, for each weekday, a list of up to 4 ranges (a start and an end time). The
// output is the number of the level whose range holds the present time (level n stands for the level child
// n - 1), or 0 ("OFF") when none does. Ranges of different levels on one weekday may not overlap: an
// overlapping range is emptied and the error names the other level.
//
// The range list of a weekday (TNodPlanningDayPlg) is a text: PlgCount items joined by "|", each a start,
// ";" and an end written HH:MM (an empty range "00:00;00:00"), e.g. 08:00;12:00|14:00;18:00. A time is
// accepted as H:MM or HH:MM with hours 0..23 and minutes 0..59; an end "24:00" (or "24") reads as 23:59.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "services/schedules/schedule.h"
#include "services/schedules/schedule_resources.h"

// Child ids of a level under a time-range schedule: the range lists Monday..Sunday, then `Activity`.
enum : int32_t { kPlanningPeriodMonday = 9, kPlanningPeriodSunday = 15, kPlanningPeriodActivity = 16 };

constexpr int kRangesMax = 4;
constexpr int32_t kRangeEmpty = 9999;
constexpr int kRangeLevelsMax = 5;
constexpr size_t kRangeErrorMax = 31;

// Whether a time text is a time of the day (see the file comment).
bool IsValidRangeTime(std::string_view text);

class TNodPlanningPlages;

// The range list of one weekday of one level (class id 167).
class TNodPlanningDayPlg : public TNodVarString {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // Reads, checks and normalises a range text (trimmed against later ranges, in rising order, without
  // overlap with the other levels), then stores it when it differs.
  bool SetValue(const TZODValue& value) override;

  // Range i (0..3): start and end, seconds of the day, kRangeEmpty for an empty range.
  int32_t Start(int i) const { return starts_[static_cast<size_t>(i)]; }
  int32_t End(int i) const { return ends_[static_cast<size_t>(i)]; }
  TNodPlanningPlages* Schedule() const;

 private:
  std::array<int32_t, kRangesMax> starts_{};
  std::array<int32_t, kRangesMax> ends_{};
};

class TNodPlanningPlages : public TNodPlanning {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Evaluate() override;
  std::string GetLevelValue(int n) const override;
  std::string GetLevelLabel(int n) const override;
  std::string GetLevelEntry(int n) const override;
  void WriteEditor(const TPlanningEditor& editor) override;
  // On the editor's page (page code 10): the level shown (9980) and the week's time cells; the rest as
  // every schedule.
  void HandleEditorCommand(int action, int32_t field, int32_t second, std::string_view value,
                           int32_t user_serial) override;

  int RangeCount() const { return plg_count_; }
  // 1-based number of the first level (in child order) active at the time, 0 for none; with update every
  // level's `Activity` is refreshed.
  int ActiveLevelAt(int32_t time, bool update);
  // The range of level L that holds the time on its day (widen: the anticipation window, on the day of the
  // time plus the anticipated start); hold-until is the window's end (widened only), real end the range's
  // end. False (both 0) when none does.
  bool FindRangeAt(int level, int32_t time, bool widen, int32_t& hold_until, int32_t& real_end) const;
  // The overlap error kept for the operator panel (31 characters); shown once.
  const std::string& OverlapError() const { return overlap_error_; }
  void SetOverlapError(std::string_view text) { overlap_error_ = CutText(text, kRangeErrorMax); }
  void ClearOverlapError() { overlap_error_.clear(); }

 protected:
  bool RangesByTime() const override { return true; }
  int MinLevels() const override { return 1; }
  int MaxLevels() const override { return kRangeLevelsMax; }
  void CreateProperties() override;

 private:
  void ApplyPostedWeek(int base, int32_t user_serial);
  TNodPlanningPeriod* ShownLevel() const;

  int8_t plg_count_ = kRangesMax;
  std::string overlap_error_;
};

// The resource of a time-range schedule (class id 358).
class TNodRessPlanningPA : public TNodRessPlanning {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The panel screens: the level list, the week of ranges, a day's ranges and the range editor
  // (schedule_panel.cpp).
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;
  std::string GetStateText() override;
  bool GetManualState(bool& manual) override;
  void AdjustPictureSize(TKindRecord& record) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;

 protected:
  const TNodClass& ScheduleClass() const override;
  uint32_t KindPicture() const override;
  uint32_t AnticipationPicture() const override;

 private:
  TNodPlanningDayPlg* PanelDayList() const;
  void PanelWeekOfRanges(TPanelNav& nav, TZUIDisplaySender& d);
  void PanelRangeList(TPanelNav& nav, TZUIDisplaySender& d);
  void PanelRangeEdit(TPanelNav& nav, TZUIDisplaySender& d);
  void PanelTimeKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelTimeText(std::string_view text);
  void PanelValidateRange(TNodRess* terminal);
  // The level shown (remembered by its name), the range edited (0..3) and its times (99: empty): start
  // hour, start minute, end hour, end minute.
  std::string level_name_;
  int range_ = 0;
  uint8_t range_screen_ = 0;
  int times_[4] = {99, 99, 99, 99};
};

ORVO_NOD_CLASS(TNodPlanningDayPlg);
ORVO_NOD_CLASS(TNodPlanningPlages);
ORVO_NOD_CLASS(TNodRessPlanningPA);
