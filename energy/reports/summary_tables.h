// The summary tables of a report (TNodRessBilan, energy/reports/report.h): one table holds one period of one
// summary kind, a day of hourly rows (TNodBilanDay, 73), a week (74), a month (75) or a year (77) of daily
// rows, or a year of monthly rows (76). A row is 20 doubles, one per input pin TR01..TR20 of the report.
// What persists is Date (the start of the period, local seconds since 2000), Rows (the index of the last row
// written; Day rows count from 0, the others from 1) and Data (the raw rows, 20 little-endian doubles each;
// a blob of another size than the kind's is ignored). The value, never saved, is the text rendering; the
// table's page shows its grid and downloads it as TXT or CSV.
//
//   table D20240115~txt (web D20240115.txt): Rows 23, row 5 labelled 15/01/24 13:00 when Date is 08:00
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "energy/reports/summary_pins.h"
#include "kernel/buffer.h"
#include "kit/grid.h"
#include "web/files/user_files.h"

class TNodRessBilan;
class THTMLBuffer;

// Child ids of a table; its page code and posted actions.
enum : int32_t { kBilanDate = 1, kBilanRows = 2, kBilanData = 3 };
enum : int32_t { kBilanPageTable = 1, kBilanActionTxt = 25, kBilanActionCsv = 26 };

constexpr int kBilanColumns = 20;
constexpr int kBilanRowBytes = kBilanColumns * 8;
constexpr int16_t kBilanRowsMax = 366;

// The five kinds: table class, row slots, first row index.
struct TSummaryKindInfo {
  const TNodClass* TableClass;
  int16_t RowSlots;
  int16_t FirstRow;
};
const TSummaryKindInfo& SummaryKindInfo(int kind);
// The summary kind of a table class, -1 for any other class.
int SummaryKindOfClass(const TNodClass& cls);

class TNodBilan : public TNodForWEB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  using TNod::GetValue;
  // The TAB text rendering.
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  // The grid of the table into the current page; nothing without a report above the table.
  virtual void WriteGrid(TNod* target, int32_t rows_per_page, bool paging);
  // Appends the text rendering: TAB separated, or ";" with csv; lines end with a CR.
  virtual void WriteText(TBuffer& out, bool csv);

  // The summary kind of the table's class.
  virtual int Kind() const = 0;
  TNodRessBilan* Report() const;
  int32_t Date() const { return date_; }
  int16_t Rows() const { return rows_; }
  // The first and the last row index the table holds (last < first: none).
  int16_t FirstRow() const { return SummaryKindInfo(Kind()).FirstRow; }
  // The local time a row is labelled with.
  int32_t RowTime(int row) const;
  // The 20 values of a row (zeros outside the table).
  double Value(int row, int column) const;
  // Stores a row: Rows := row, its values; false when the row is outside the kind's slots.
  bool WriteRow(int row, const double (&values)[kBilanColumns]);
  void SetDate(int32_t date);

 private:
  size_t SlotOf(int row) const;

  int32_t date_ = 0;
  int16_t rows_ = 0;
  std::vector<double> data_;
  TBuffer blob_;  // the answer of the last GetValue or Data read
};

class TNodBilanDay : public TNodBilan {
 public:
  const TNodClass& Class() const override;
  int Kind() const override { return kSummaryDay; }
};
class TNodBilanWeek : public TNodBilan {
 public:
  const TNodClass& Class() const override;
  int Kind() const override { return kSummaryWeek; }
};
class TNodBilanMonth : public TNodBilan {
 public:
  const TNodClass& Class() const override;
  int Kind() const override { return kSummaryMonth; }
};
class TNodBilanYearDay : public TNodBilan {
 public:
  const TNodClass& Class() const override;
  int Kind() const override { return kSummaryYearDay; }
};
class TNodBilanYearMonth : public TNodBilan {
 public:
  const TNodClass& Class() const override;
  int Kind() const override { return kSummaryYearMonth; }
};

// The grid of one table: a time column when the report's RowName is set, one column per existing pin.
class THTMLGridBilan : public THTMLGrid {
 public:
  THTMLGridBilan(TNod* target, TNodRessBilan& report, TNodBilan& table, int32_t rows_per_page);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodRessBilan& report_;
  TNodBilan& table_;
  std::vector<TNodPropIOInBilanTrack*> pins_;
  std::vector<int> columns_;
  std::string text_part_;
  std::string back_part_;
  std::string min_part_;
  std::string max_part_;
};

// The table as a complete page (its grid, 400 rows a page, paging on) into out: the joint file of a closing
// event. The page is built in a page buffer of its own, whatever request is being served.
void WriteBilanPageFile(TNodBilan& table, TBuffer& out);

// The style part of a colour text that is #RRGGBB ("color:#rrggbb;" or "background-color:#rrggbb;"), or
// of the fallback colour when the text is not one; empty for no colour (fallback < 0).
std::string BilanColourPart(std::string_view text, int32_t fallback, bool background);

ORVO_NOD_CLASS(TNodBilan);
ORVO_NOD_CLASS(TNodBilanDay);
ORVO_NOD_CLASS(TNodBilanWeek);
ORVO_NOD_CLASS(TNodBilanMonth);
ORVO_NOD_CLASS(TNodBilanYearDay);
ORVO_NOD_CLASS(TNodBilanYearMonth);
