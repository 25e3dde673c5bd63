// TNodRessZNPA ("BRIK: Yearly planning", class 496): a year schedule of a DORIX station, kept in the child
// "Planning" (services/schedules/year_schedule.h) and exchanged with the station day by day. Each day type
// "TD" + n of the schedule carries the station's code in its text ("label=code"); the station knows a day by
// that code + 1, 0 standing for a day type without code.
//
// The client's state machine (services/dorix/client_items.h) reads the year with "PA?" (import format 7) and
// hands the answer to ImportYear; it writes it month by month with "PA!" (export format 8): asking for the
// export format starts again at month 1, GetExportString gives the text of the current export month, and the
// client advances the month after each acknowledged one, up to 12.
//
// The export text of a month is its first entry index followed by one three-digit code per day, joined by
// "|": the entries count from the Monday of the week of 1 January, so month 1 starts with one entry 000 for
// each day of that week before 1 January, and the index of a later month is the number of entries before it.
// The answer to "PA?" has the same layout: its keyword, a number 1..16, the index of its first entry, then
// the codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/import_export.h"

class TNodPlanningYear;

class TNodRessZNPA : public TNodRessImportExport_ {
 public:
  static constexpr int kMonthLast = 12;
  // Days the answer of "PA?" may fill: 53 weeks from the Monday of the week of 1 January.
  static constexpr int kImportDaysLast = 371;
  static constexpr int kDayCodeMax = 999;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void WritePage() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  bool GetImportFormat(uint8_t& code) override;
  // The year is read by "PA?" only: a state text (a state scan that covers the address) neither changes it
  // nor serves the pending read.
  bool ImportString(std::string_view text, uint16_t number) override;
  // Also starts the export again at month 1.
  bool GetExportFormat(uint8_t& code) override;
  // The text of the current export month (see above); the number to acknowledge.
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;

  // The answer to "PA?" (TAB-separated): the day types of the current year from its codes. The import request
  // counts as served in every case; false when the answer is refused (field 2 outside 1..16, a first index
  // or a code that is no number 0..999): nothing is stored then.
  bool ImportYear(std::string_view answer, uint16_t number);

  TNodPlanningYear* Schedule() const { return schedule_; }
  uint8_t ExportMonth() const { return export_month_; }
  // The client moves to the next month once the station acknowledged one (13: the year is done).
  void AdvanceExportMonth();
  bool ImportedOnce() const { return imported_once_; }

  // The number the station gives the day type: its code + 1, 0 without code.
  static int DayTypeDorixCode(std::string_view text);

 private:
  bool ScheduleTab(int32_t service) const;
  // The number of the day type that stands for the station's code (c - 1 is the day type's code), made when
  // none does.
  int DayTypeForCode(int c);
  std::string DayTypeSignature() const;
  TNodPlanningYear* schedule_ = nullptr;
  uint8_t export_month_ = 1;
  int32_t day_offset_ = 0;
  uint8_t entry_count_ = 0;
  bool imported_once_ = false;
};

ORVO_NOD_CLASS(TNodRessZNPA);
