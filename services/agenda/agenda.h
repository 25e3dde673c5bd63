// The set-point agenda (376): a resource whose output is one of up to 16 set-point values (inputs In1..In16
// with their "Caption" and "Color"), chosen over time by its periods (services/agenda/periods.h). From the
// periods it computes a timeline of instructions (at local time t, set-point i with value v) over the next
// hours, applies the due one, lets an operator force a set-point (FV; with FVPerm only until the next
// planned change), announces an anticipated set-point ahead of time and exports its timeline as text.
//
// The agenda application of the data center reads and writes the agenda through its JSON documents
// (services/agenda/agenda_documents.h); until that service exists the agenda serves them itself on page
// codes of its own (kAgendaServiceDocInfo..kAgendaServiceDocInstructions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/agenda/periods.h"
#include "services/schedules/schedule_resources.h"

// Child ids of the agenda.
enum : int32_t {
  kAgendaValue = 35,
  kAgendaCaption = 36,
  kAgendaIndex = 37,
  kAgendaCountVal = 38,
  kAgendaCountPer = 39,
  kAgendaKind = 40,
  kAgendaDefault = 41,
  kAgendaFirstInput = 42,   // In i: 41 + i
  kAgendaFirstPeriod = 59,  // Period n: 58 + n
  kAgendaFVPerm = 81,
  kAgendaFV = 82,
  kAgendaHasAnticipation = 83,
  kAgendaAnticipationMode = 84,
  kAgendaAdvTimeStart = 85,
  kAgendaAdvTimeStop = 86,
  kAgendaAdvIndex = 87,
  kAgendaAdvCaption = 88,
  kAgendaAdvValue = 89,
  kAgendaColor = 90,
  kAgendaComputeDelayMax = 91,
  kAgendaNbMaxPeriods = 92,
  kAgendaPeriodEvt = 93,
  kAgendaHasToBeShown = 94,
  kAgendaResetDefPeriod = 95,
};

// Page codes and posted buttons of the agenda's page.
enum : int32_t {
  kAgendaServiceParams = 13,
  kAgendaServiceFormat = 38,
  kAgendaServiceExport = 41,
  // The JSON documents: the description, the periods (a POST sends edited periods) and the instructions.
  kAgendaServiceDocInfo = 60,
  kAgendaServiceDocPeriods = 61,
  kAgendaServiceDocInstructions = 62,
  kAgendaAddInput = 25,
  kAgendaRemoveInput = 26,
};

constexpr int kAgendaMaxInputs = 16;
constexpr int kAgendaMaxPeriods = 21;

// One error met while reading a posted periods text: code 2 no free period for an unknown period id (text:
// the agenda's label), code 3 no free set-point for an unknown set-point id (text: the period's label, or
// its description when the label is empty).
struct TErrorParsing {
  uint8_t Code = 0;
  std::string Text;
  int32_t IdOrigin = -1;
  int32_t IdItem = 0;
};

// One instruction of the timeline: from the local time on, set-point `Number` with `Value`.
struct TInstruction {
  int32_t Time = 0;
  double Value = 0;
  int Number = 0;
};

class TNodRessSetPointsPlannedList : public TNodRessScheduling, public TSetPointValueSource {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // Page code 41 is the instruction export (a download); the others are the resource page.
  void WritePage() override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void SetAnticipation(int32_t minutes) override;
  int AnticipationValue() override;
  int AnticipationIndex() override;

  bool AgendaSetPointValue(int index, double& value) override;

  // The value of input In i for 1 <= i <= CountVal; false otherwise.
  bool GetSetPointValue(int index, double& value) const;
  // The input's caption, or "*Indéfini*".
  std::string GetSetPointCaption(int index) const;
  // The lowest free period number, 0 when NbMaxPeriods are in use.
  int NewPeriod() const;
  // Makes period n (Status 1, Type 3), lists it and counts it.
  TNodPeriod* AddPeriod(int n);
  void ComputeInstructions(bool with_anticipation);
  void ApplyInstructions();
  // Paints the range [start, end) (local times) with the set-point over the timeline.
  void AddInstructionRange(int32_t start, int32_t end, int number, double value);
  void UpdateAnticipation();
  // Periods: fewer than asked are made, more lose the free ones (Status 0).
  void SetPeriodCount(int n);

  // ---- the documents (services/agenda/agenda_documents.cpp)
  // Reads a posted periods text and applies it: 0 read to its end (parse errors may have been recorded),
  // 1 unreadable, else the result of the last period or set-point read (2 or 3).
  int ReadAgendaPeriods(std::string_view text);
  void ClearParseErrors() { parse_errors_.clear(); }
  const std::vector<TErrorParsing>& ParseErrors() const { return parse_errors_; }
  // Set when a posted set-point names a number without a value: the next periods text carries the values.
  bool ValuesToResend() const { return values_to_resend_; }
  void SetValuesToResend(bool on) { values_to_resend_ = on; }
  // Removes a listed period and frees it; CountPer stays as it is (it follows at the next AddPeriod).
  void RemovePeriod(TNodPeriod* period);
  // The serial's period among the listed periods and the events period; nullptr when none.
  TNodPeriod* PeriodBySerial(int32_t serial) const;
  bool HasAnticipation() const { return has_anticipation_; }
  int DefaultNumber() const { return default_; }
  int32_t Color() const { return color_; }
  bool HasToBeShown() const { return has_to_be_shown_; }
  int CountPer() const { return count_per_; }

  const std::vector<TInstruction>& Timeline() const { return timeline_; }
  const std::vector<TNodPeriod*>& Periods() const { return periods_; }
  TNodPeriod* DefaultPeriod() const;
  TNodPeriodEvt* EventsPeriod() const;
  int Index() const { return index_; }
  double Value() const { return value_; }
  const std::string& Caption() const { return caption_; }
  int FV() const { return fv_; }
  bool FVPerm() const { return fv_perm_; }
  int AdvIndex() const { return adv_index_; }
  int CountVal() const { return count_val_; }
  int MaxPeriods() const { return nb_max_periods_ < 1 ? kAgendaMaxPeriods : nb_max_periods_; }

 private:
  TNodPeriod* PeriodChild(int n) const;
  void CreateInput(int i);
  void SetInputCount(int n);
  void SetIndex(int number);
  void OnIndexChanged();
  // ^1..^3 of the status text.
  std::string SetPointText(int number, double value) const;
  bool ValidNumber(int number) const { return number >= 1 && number <= count_val_; }
  void WriteExport(THTMLBuffer& page);
  // The stand-in route of the agenda service: the documents on their page codes.
  void AnswerDocument(THTMLBuffer& page);
  // "Valeurs par défaut" and "Anticipation" of the parameters tab.
  void WriteDefaultsAndAnticipation(THTMLBuffer& page, bool editable);
  int32_t Minutes(int32_t id) const;

  double value_ = 0;
  std::string caption_;
  int index_ = 0;
  int8_t count_val_ = 2;
  int8_t count_per_ = 1;
  std::string kind_;
  int8_t default_ = 0;
  bool fv_perm_ = false;
  int8_t fv_ = 0;
  bool has_anticipation_ = false;
  int8_t anticipation_mode_ = 0;
  int adv_index_ = 0;
  std::string adv_caption_;
  double adv_value_ = 0;
  int32_t color_ = 0xAAAAAA;
  int32_t compute_delay_max_ = 7200;
  int8_t nb_max_periods_ = kAgendaMaxPeriods;
  bool has_to_be_shown_ = true;

  std::vector<TNodPeriod*> periods_;
  std::vector<TInstruction> timeline_;
  int previous_number_ = 0;
  double previous_value_ = 0;
  int32_t horizon_ = 0;            // UTC
  int32_t next_apply_ = 0;         // UTC
  int32_t next_anticipation_ = 0;  // UTC
  uint16_t pulse_timer_ = 0;
  bool values_to_resend_ = false;
  std::vector<TErrorParsing> parse_errors_;
};

ORVO_NOD_CLASS(TNodRessSetPointsPlannedList);
