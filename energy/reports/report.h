// TNodRessBilan (331): the report. Up to twenty analog inputs (summary pins TR01..TR20, made from the column
// classes TC01..TC20, energy/reports/summary_pins.h) are summed up into periodic tables
// (energy/reports/summary_tables.h) of five kinds, each switched on by itself: a day of hourly rows, a week,
// a month or a year of daily rows, a year of monthly rows. A day starts at Hour, a week on DayOfWeek, a
// month on Day and a year in Month; each kind keeps its tables in its own archive folder, at most its
// maximum (the oldest go first), and may post a pulse journal event when a table closes, with the closed
// table joined to it as an HTML, TXT or CSV file (the e-mail agents send joint files along).
//
// Summer time: a Day table always has 24 row slots. On the spring day the skipped hour's row is never
// written and stays 0; on the autumn day the repeated hour writes no row of its own, so its samples fold
// into the next row.
//
//   Hour 8: 16 Jan 07:00 writes row 23 of D20240115~txt; 16 Jan 08:00 closes it and writes row 0 of
//   D20240116~txt, the closing event "Daily summary closing : 15/01/24 08:00" joined "Boiler_D20240115.csv".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "energy/reports/summary_pins.h"
#include "kernel/clock.h"
#include "nodes/named.h"
#include "resources/resource.h"

class TNodBilan;

// Child ids of the report.
enum : int32_t {
  kBilanEnableDay = 35,  // + kind
  kBilanHour = 40,
  kBilanDayOfWeek = 41,
  kBilanDay = 42,
  kBilanMonth = 43,
  kBilanDayMax = 44,  // maximum of kind k: 44 + 2k, its last-row time 45 + 2k
  kBilanDayLastTime = 45,
  kBilanConfig = 54,
  kBilanState = 55,
  kBilanArchives = 56,
  kBilanColName = 57,
  kBilanRowName = 58,
  kBilanTextColor = 59,
  kBilanBackColor = 60,
  kBilanColorLevelMin = 61,
  kBilanColorLevelMax = 62,
  kBilanFolderDay = 63,  // + kind
  kBilanEventDay = 68,   // + kind
  kBilanJoinDay = 73,    // + kind
  kBilanLabelDay = 78,   // + kind
  kBilanTC01 = 83,       // + column - 1
  kBilanTR01 = 103,      // + column - 1
};

// Page codes of the report's tabs and the controls its selectors post.
enum : int32_t {
  kBilanServiceState = 10,
  kBilanServiceArchives = 11,
  kBilanServiceParams = 13,
  kBilanServiceTable = 38,
  kBilanServiceColumns = 39,
  kBilanServiceLook = 40,
};

// Closing events and attachments.
enum : int8_t { kBilanEventNone = 0, kBilanEventPlain = 1, kBilanEventDiffused = 2 };
enum : int8_t { kBilanJoinNone = 0, kBilanJoinHtml = 1, kBilanJoinTxt = 2, kBilanJoinCsv = 3 };

// Pictures of the tables, the export buttons and the report's pages.
enum : uint32_t {
  kPicBilanDay = 977103,
  kPicBilanWeek = 977103,
  kPicBilanMonth = 977103,
  kPicBilanYearDay = 977103,
  kPicBilanYearMonth = 977103,
  kPicBilanExportTxt = 901030,
  kPicBilanExportCsv = 901030,
  kPicBilanView = 977103,
};

constexpr size_t kBilanColourMax = 255;
constexpr size_t kBilanTableNameMax = 19;

// Whether a colour setting is one the report keeps: "#" and six hexadecimal digits, or "---" (no colour).
bool IsBilanColourText(std::string_view text);

// The table a row of the kind at the shifted time goes to: its name ("D20240115~txt") and row index.
struct TBilanSlot {
  std::string Name;
  int Row = 0;
};
TBilanSlot BilanSlot(int kind, int32_t shifted);

// A folder with a label text: its label is that text in the current language, else its node name.
class TNodFolderWithLibelle : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  std::string GetLabel() const override;
  uint32_t LabelText = 0;
};

class TNodRessBilan : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void GetPopupSize(int32_t& width, int32_t& height) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // The small-screen detail: a link to the newest table of each kind that is on.
  void WriteSmallScreenRows(THTMLBuffer& page) override;
  // The sprite (energy/reports/report_sprite.h).
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  // "Day Summary : 15/01/2024" ...: the kind label, " : " and the date text; empty without a date text.
  static std::string KindTitle(int kind, int32_t date);
  // Day: DD/MM/YYYY; Week: "Week" and the ISO week; Month: month name and year; the years: YYYY.
  static std::string KindDateText(int kind, int32_t date);

  // Reconfigures kind k (its folder, its last-row record); with del the table of the current date goes.
  void ConfigureKind(int kind, bool del);
  // Writes the row of the kind for the shifted time (the period engine's step).
  void WriteRow(int kind, int32_t shifted);

  bool KindOn(int kind) const { return kinds_[kind].Enabled; }
  TNodFolderWithLibelle* Folder(int kind) const;
  // The newest table of the kind's class in its folder, nullptr when none.
  TNodBilan* NewestTable(int kind) const;
  const std::string& CurrentTableName(int kind) const { return kinds_[kind].Label; }
  TDateRecord LastRow(int kind) const { return kinds_[kind].Last; }
  TNodPropIOInBilanTrack* Pin(int column) const;
  bool ColName() const { return col_name_; }
  bool RowName() const { return row_name_; }
  const std::string& TextColor() const { return colours_[0]; }
  const std::string& BackColor() const { return colours_[1]; }
  const std::string& ColorLevelMin() const { return colours_[2]; }
  const std::string& ColorLevelMax() const { return colours_[3]; }
  int8_t Hour() const { return hour_; }

 private:
  struct TKind {
    bool Enabled = false;
    int32_t Max = 1;
    TDateRecord Last;
    int8_t Event = 0;
    int8_t Join = 0;
    std::string Label;
  };

  void SetColumnClass(int column, int32_t class_id);
  void CollectRowValues(int kind, double (&values)[20]);
  void PostClosing(int kind, TNodBilan& previous);
  std::string JointFileName(int kind, const TNodBilan& table) const;
  void StartTable(int kind, TNodBilan& table, const TDateRecord& s);
  void TrimTables(int kind);
  bool AnyKindOn() const;
  static int32_t MaxIdOf(int kind) { return kBilanDayMax + 2 * kind; }
  // Page parts (energy/reports/report_pages.cpp).
  void WriteStateTab(THTMLBuffer& page);
  void WriteArchivesTab(THTMLBuffer& page);
  void WriteParamsTab(THTMLBuffer& page);
  void WriteTableTab(THTMLBuffer& page);
  void WriteColumnsTab(THTMLBuffer& page);
  void WriteLookTab(THTMLBuffer& page);
  void WriteEventSelector(THTMLBuffer& page, int kind);
  // Page parts (energy/reports/report_pages.cpp).

  TKind kinds_[kSummaryKindCount];
  int8_t hour_ = 8;
  int8_t day_of_week_ = 1;
  int8_t day_ = 1;
  int8_t month_ = 1;
  int8_t config_ = 1;
  int8_t state_ = 1;
  int8_t archives_ = 1;
  bool col_name_ = true;
  bool row_name_ = true;
  std::string colours_[4] = {"#000000", "#E1E1E1", "#7777FF", "#FF7777"};
  int32_t column_class_[20] = {};
  int last_minute_ = -1;
};

ORVO_NOD_CLASS(TNodFolderWithLibelle);
ORVO_NOD_CLASS(TNodRessBilan);
