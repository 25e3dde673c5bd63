// The schedule resources: data points whose value follows a schedule. The resource owns its schedule as the
// I/O pin "Index" (37), publishes the schedule's output level as the level's caption and value texts, passes
// the anticipation times of its inputs to the schedule, turns a level above 0 into its witness, writes the
// optional journal events (period change, Auto/Manual change, schedule edited) and shows the schedule's
// editor on its page. The daily kind also exchanges its day table with its planned-command companion.
//
//   TNodRessScheduling    the scheduling base: the common anticipation interface (the set-point agenda
//                         derives from it too)
//   TNodRessPlanning      pins, journal options, status, pages
//   TNodRessPlanningQ     daily (340): a day schedule
//   TNodRessPlanningH     weekly (341): a week schedule
//   TNodRessPlanningA     yearly (351): a year schedule, and the month texts of GetMonthPA / SetMonthPA
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"
#include "services/schedules/schedule.h"

class TNodPlanningYear;

// Child ids of the schedule resources.
enum : int32_t {
  kPlanRessAdvTimeStart = 35,
  kPlanRessAdvTimeStop = 36,
  kPlanRessIndex = 37,
  kPlanRessCaption = 38,
  kPlanRessValue = 39,
  kPlanRessAdvIndex = 40,
  kPlanRessAdvCaption = 41,
  kPlanRessAdvValue = 42,
  kPlanRessOneShotMode = 43,
  kPlanRessOneShotMA = 44,
  kPlanRessOneShotUserChg = 45,
  kPlanRessOneShotWitness = 46,
  kPlanRessValueChanged = 47,
  kPlanRessYearModified = 48,
  kPlanRessDayCmd = 49,  // the temporary day schedule that shows a planned day table
};

// The planned-command class the daily kind accepts.
constexpr uint32_t kPTClassPlanningQ = 723;

class TNodRessScheduling : public TNodRess {
 public:
  const TNodClass& Class() const override;

  // ---- the anticipation interface of the scheduling resources, in slot order
  // Sets the minutes by which the anticipated start comes early; nothing here.
  virtual void SetAnticipation(int32_t minutes);
  // The level that anticipation applies to; -1 here.
  virtual int AnticipationValue();
  // The anticipated level; -1 here.
  virtual int AnticipationIndex();

  bool IsAnticipationStartFixed() const { return false; }
};

class TNodRessPlanning : public TNodRessScheduling, public TScheduleOwner {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // ---- resource operations
  void Process() override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void OnPageService(THTMLBuffer& page, TRessPageService& service) override;
  void GetKindRecord(TKindRecord& record) override;
  void AdjustPictureSize(TKindRecord& record) override;
  uint32_t GetCurrentPicture() override;
  void GetPopupSize(int32_t& width, int32_t& height) override;
  // Forced (Manual not 255) is the resource's manual state.
  bool GetManualState(bool& manual) override;
  // The small-screen command block: the schedule's forcing controls.
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  // The screens of the graphic panel's resource page (schedule_panel.cpp): Auto/Manual forcing through the
  // level list and a confirmation, the week's plan as day bars, and the range editor that gives a span of
  // one day a level.
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;

  // ---- the anticipation interface
  void SetAnticipation(int32_t minutes) override;
  int AnticipationValue() override;
  int AnticipationIndex() override;

  // ---- what the schedule asks of its owner
  bool ForcingEventsOn() const override { return one_shot_ma_; }
  void WriteForcingEvent(std::string_view text) override;
  void ShowAnticipationPins(bool shown) override;
  void AnticipatedLevelChanged(TNodPlanning& schedule) override;

  TNodPlanning* Schedule() const { return schedule_; }
  // The caption and value parts of a level entry (the fields before and after the first "=").
  static std::string EntryCaption(std::string_view entry);
  static std::string EntryValue(std::string_view entry);

 protected:
  // The schedule class of the kind, created as pin 37.
  virtual const TNodClass& ScheduleClass() const = 0;
  // The picture of the kind, and the one shown while anticipation is on.
  virtual uint32_t KindPicture() const = 0;
  virtual uint32_t AnticipationPicture() const = 0;
  // The kind's page body on the editor tabs (after the base body).
  virtual void WriteEditorBody(THTMLBuffer& page, int32_t service);
  // Whether a field posted on the tab goes to the schedule's editor.
  virtual bool EditorTab(int32_t service) const;
  // The schedule's edited mark: the "schedule edited" journal event, then the mark is cleared.
  void CheckEdited();
  std::string CurrentEntry() const;

  TNodPlanning* schedule_ = nullptr;

 protected:
  // The working state of the panel screens (not saved).
  struct TPanelState {
    uint8_t Screen = 1;      // 1 main, 2 level list, 3 forcing confirmation, 4 week view, 5 range editor
    int16_t Return = 0;      // the event type that redraws the screen the list or the editor belongs to
    int LevelPage = 1;       // which eight levels the list shows
    int Selected = 0;        // 0-based level chosen in the list
    bool Selectable = true;  // the list rows are touch zones
    std::string Title;       // of the level list
    int WeekHalf = 1;
    int Day = 1;  // 1 Monday .. 7 Sunday
    int StartHour = 0, StartMinute = 0, EndHour = 0, EndMinute = 0;
    uint8_t Entry = 0;  // the number the next typed text sets (18..21)
    // Year schedules: 9 month calendar, 10 day selection, 11 day-type view.
    int DayType = 1;         // 1-based
    bool CopyMode = false;   // a week row was chosen: its days get the day type
    int32_t MonthStart = 0;  // local seconds of the month shown
    int32_t WeekStart = 0;   // the Monday of the chosen week row
    int WeekRow = 0;         // 0..4
    bool DaySelected[7] = {};
    uint8_t LastToggled = 255;  // 255: all days
  };
  void PanelMain(bool editable, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelLevelList(TPanelNav& nav, TZUIDisplaySender& d);
  void PanelConfirm(TPanelNav& nav, TZUIDisplaySender& d);
  void PanelWeek(bool editable, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelRangeEditor(bool header, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelRangeKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelTypedText(std::string_view text, TPanelNav& nav);
  // The year schedule's screens: the month calendar, the day-type view and the day selection, with the level
  // list and the range editor of a day type; false when the step is none of theirs.
  bool PanelYearScreen(bool editable, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelYearKey(uint8_t key, TPanelNav& nav);
  void PanelMonthCalendar(bool header, bool editable, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelDayTypeView(bool header, TPanelNav& nav, TZUIDisplaySender& d);
  void PanelDaySelection(bool header, TPanelNav& nav, TZUIDisplaySender& d);
  bool YearKind() const;
  // A start equal to a non-zero end, or an end before the start, makes the end start + 899 s; 00:00 -
  // 00:00 (the whole day) stays.
  void KeepRangeEndAfterStart();
  bool Weekly() const;
  TPanelState panel_;

 private:
  bool one_shot_mode_ = false;
  bool one_shot_ma_ = false;
  bool one_shot_user_chg_ = false;
  bool one_shot_witness_ = true;
  bool value_changed_ = false;
};

class TNodRessPlanningQ : public TNodRessPlanning {
 public:
  const TNodClass& Class() const override;

  // ---- planned commands: the day table and the forcing level from the data center
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  uint8_t GetPTCQuality() override;
  bool HasPTCommands() override;
  void WritePTCommandGrid(THTMLBuffer& page) override;
  void WritePTCommandState(THTMLBuffer& page, int32_t entry) override;

 protected:
  const TNodClass& ScheduleClass() const override;
  uint32_t KindPicture() const override;
  uint32_t AnticipationPicture() const override;
};

class TNodRessPlanningH : public TNodRessPlanning {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& ScheduleClass() const override;
  uint32_t KindPicture() const override;
  uint32_t AnticipationPicture() const override;
};

class TNodRessPlanningA : public TNodRessPlanning {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePage() override;

  // The day types of a month as one upper-case hexadecimal digit per day, day 1 first; key "MMYY" (month
  // 1..12, year 07..49). Empty for an invalid key.
  std::string GetMonthDayTypes(std::string_view key) const;
  // Sets the day types of the month's days from the digits (hexadecimal, no "F" in either case), as many
  // days as the shorter of the text and the month; false (nothing changed) for an invalid key or text.
  bool SetMonthDayTypes(std::string_view key, std::string_view text);
  TNodPlanningYear* YearSchedule() const;

 protected:
  const TNodClass& ScheduleClass() const override;
  uint32_t KindPicture() const override;
  uint32_t AnticipationPicture() const override;
  void WriteEditorBody(THTMLBuffer& page, int32_t service) override;
  bool EditorTab(int32_t service) const override;

 private:
  int16_t year_modified_ = 0;
};

ORVO_NOD_CLASS(TNodRessScheduling);
ORVO_NOD_CLASS(TNodRessPlanning);
ORVO_NOD_CLASS(TNodRessPlanningQ);
ORVO_NOD_CLASS(TNodRessPlanningH);
ORVO_NOD_CLASS(TNodRessPlanningA);
