// The daily-planning reflection (706): the unit reports its current mode index, the day program it runs
// (the one-day schedule's text) and the program's date; the data center sends back a day program, edited
// in its own one-day schedule `_DayCmd` whose levels are named after the mode list, and a mode index.
#pragma once

#include <string>

#include "services/data_center/reflections.h"

class TNodPlanningDay;
struct TActorCall;

enum : int32_t {
  kPlanIndex = 41,
  kPlanDay = 42,
  kPlanDayDate = 43,
  kPlanDayCmd = 44,
  kPlanIndexCmd = 45,
  kPlanIndexText = 46,
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_PlanningQ : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool ApplyItem(int n, const TPtsItem& item) override;
  bool AppendValue(std::string& data, int32_t& time) override;
  std::string ValueText() override;
  // The status page (and pop-up) section: the received program read-only, "Copier", the program to send.
  void WriteKindRows(THTMLBuffer& page) override;
  bool OffersCommandEntry() const override { return true; }
  // The parameters tab: the mode list, editable while the labels are managed locally.
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;
  // The pop-up shows the status page's section.
  void WritePopupBody(THTMLBuffer& page) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // On a synoptic page: the received program drawn as on the status page, in a box of the actor's
  // "Width" x "Height" (650 x 300 when not above 0); the actor's settings "Modify" (resource actors) and
  // the box's size.
  void AnswerActorCall(TActorCall& call) override;
  // The program to send := the received one.
  void CopyReceivedProgram();

  int Index() const { return index_; }
  const std::string& Day() const { return day_; }
  const std::string& IndexText() const { return index_text_; }
  TNodPlanningDay* DayCmd() const;
  // The mode list; fewer than two names restore the default.
  void SetIndexText(std::string_view text);

 private:
  void NameLevels();
  // The received program drawn by the program to send (which keeps its own), writable or not.
  void WriteReceivedProgram(THTMLBuffer& page, TActorCall* call);
  int index_ = 0;
  std::string day_;
  int32_t day_date_ = 0;
  std::string index_text_ = "Mode A|Mode B";
};

ORVO_NOD_CLASS(TNodRessPTS_PlanningQ);
