/*
 * Turns the stored rows of a summary table into text, an HTML grid, a download or a standalone
 * page. Date, Rows and the flat array of doubles are the whole state; labels, titles, number
 * formats and colours are looked up at rendering time from the report above the table and its
 * pins. WriteRow fills the array, while WriteText and the grid both read it back through Value and
 * RowTime, so text and grid agree. The table's class gives its kind, which fixes the array size
 * and the first row index.
 */
#include "energy/reports/summary_tables.h"

#include <algorithm>
#include <cstring>

#include "energy/reports/report.h"
#include "energy/reports/report_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodBilan, TNodForWEB, NodInfo(kKindBlob, 0, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodBilanDay, TNodBilan, NodInfo(kKindBlob, 73, kPicBilanDay, kTextBilanDayClass));
ORVO_NOD_CLASS_DEFINE(TNodBilanWeek, TNodBilan,
                      NodInfo(kKindBlob, 74, kPicBilanWeek, kTextBilanDayClass + 1));
ORVO_NOD_CLASS_DEFINE(TNodBilanMonth, TNodBilan,
                      NodInfo(kKindBlob, 75, kPicBilanMonth, kTextBilanDayClass + 2));
// The numbers of the two year classes run against the kind order: daily rows are 77 and monthly
// rows 76, while the text ids keep following the kinds.
ORVO_NOD_CLASS_DEFINE(TNodBilanYearDay, TNodBilan,
                      NodInfo(kKindBlob, 77, kPicBilanYearDay, kTextBilanDayClass + 3));
ORVO_NOD_CLASS_DEFINE(TNodBilanYearMonth, TNodBilan,
                      NodInfo(kKindBlob, 76, kPicBilanYearMonth, kTextBilanDayClass + 4));

namespace {

// Indexed by the kSummary constants, so the order here must stay theirs. Hourly rows start at
// index 0, the others at 1; 366 slots leave room for a leap year.
constexpr TSummaryKindInfo kSummaryKinds[kSummaryKindCount] = {
    {&ClassTNodBilanDay, 24, 0},      {&ClassTNodBilanWeek, 7, 1},       {&ClassTNodBilanMonth, 31, 1},
    {&ClassTNodBilanYearDay, 366, 1}, {&ClassTNodBilanYearMonth, 12, 1},
};

constexpr const char* kBilanChildNames[] = {"Date", "Rows", "Data"};
constexpr int kBilanCellStyleDate = 1;  // DD/MM/YY hh:mm
constexpr int kBilanDocumentKind = 3;   // a complete page

// A double as 8 little-endian bytes and back (the stored row layout).
void PutDouble(uint8_t* out, double v) {
  // Shifting the bits out one byte at a time keeps the stored layout the same whatever the host's
  // byte order: 1.0 is written as six zero bytes, then F0 and 3F.
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}
double GetDouble(const uint8_t* in) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string RowLabel(const TNodBilan& table, int row) {
  return FormatSecs(table.RowTime(row), kBilanCellStyleDate);
}

void AppendLine(TBuffer& out, const std::string& line) {
  out.AppendStr(line);
  out.AppendStr("\r");
}

}  // namespace

const TSummaryKindInfo& SummaryKindInfo(int kind) {
  // An index outside the kinds is clamped, so the result is a valid record in any case: -1 gives
  // the Day record, 9 the YearMonth record.
  return kSummaryKinds[std::clamp(kind, 0, kSummaryKindCount - 1)];
}

int SummaryKindOfClass(const TNodClass& cls) {
  for (int k = 0; k < kSummaryKindCount; ++k)
    if (kSummaryKinds[k].TableClass == &cls) return k;
  return -1;
}

std::string BilanColourPart(std::string_view text, int32_t fallback, bool background) {
  // The text is converted only after it has passed the colour check; anything else takes the
  // fallback, and -1 there means no style at all.
  const int32_t colour = IsBilanColourText(text) ? ColorFromText(text, fallback) : fallback;
  return ColorStyle(colour, background);
}

// ======== the table node

void TNodBilan::HandleStage(uint8_t stage) {
  TNodForWEB::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // Sized here because Kind is virtual and needs the finished object. It has to precede any
    // write of Data, whose size check compares with this array: a Day table has 24 * 20 = 480
    // doubles.
    data_.assign(static_cast<size_t>(SummaryKindInfo(Kind()).RowSlots) * kBilanColumns, 0.0);
    DeclareProperty(kBilanDate, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kBilanRows, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kBilanData, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // The rendering is worked out from the three properties: it never goes into the application file.
    SetFlags(static_cast<uint8_t>(Flags() & ~kNodValuePersistent));
  }
}

std::string TNodBilan::GetChildName(int32_t id) const {
  if (id >= kBilanDate && id <= kBilanData) return kBilanChildNames[id - kBilanDate];
  return TNodForWEB::GetChildName(id);
}

bool TNodBilan::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kBilanDate:
      ValueFromLong(value, date_);
      return true;
    case kBilanRows:
      ValueFromShort(value, rows_);
      return true;
    case kBilanData: {
      // The answer is built in blob_, which GetValue uses too, so reading one discards what the
      // other had built there.
      blob_.Reset();
      uint8_t bytes[8];
      for (double v : data_) {
        PutDouble(bytes, v);
        blob_.Append(bytes, 8);
      }
      ValueFromBlob(value, &blob_);
      return true;
    }
    default:
      return TNodForWEB::GetChildValue(id, value);
  }
}

bool TNodBilan::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBilanDate:
      StoreChildLong(*this, id, value, date_);
      return true;
    case kBilanRows:
      // The clamp uses the largest kind's limit, not this kind's own; rows beyond the array then
      // read as zeros through Value.
      StoreChildShortClamped(*this, id, value, rows_, 0, kBilanRowsMax);
      return true;
    case kBilanData: {
      // Only a blob of the kind's exact size replaces the rows; anything else leaves them as they are.
      const TBuffer* blob = ValueAsBuffer(value);
      // For a week the blob must be 7 * 20 * 8 = 1120 bytes. A refused blob still answers true, as
      // the id itself was handled.
      if (blob == nullptr || blob->Size() != data_.size() * 8) return true;
      for (size_t i = 0; i < data_.size(); ++i) data_[i] = GetDouble(blob->Data() + i * 8);
      ChildChanged(id);
      return true;
    }
    default:
      return TNodForWEB::SetChildValue(id, value);
  }
}

bool TNodBilan::GetValue(TZODValue& value) {
  blob_.Reset();
  WriteText(blob_, false);
  ValueFromBlob(value, &blob_);
  return true;
}

bool TNodBilan::SetValue(const TZODValue& value) {
  (void)value;
  // The rendering is derived, so it can't be written; changes go through the three properties or
  // WriteRow.
  return false;
}

TNodRessBilan* TNodBilan::Report() const {
  // Looked up anew at each call and null when the table has no report above it, so callers must
  // test the result.
  return static_cast<TNodRessBilan*>(FindAncestorOfClass(this, ClassTNodRessBilan));
}

size_t TNodBilan::SlotOf(int row) const {
  // The row must not be below FirstRow: the difference is unsigned and would wrap to a huge slot.
  // Value and WriteRow check this first.
  return static_cast<size_t>(row - FirstRow());
}

int32_t TNodBilan::RowTime(int row) const {
  switch (Kind()) {
    case kSummaryDay:
      // Day rows count from 0, so row 0 is labelled with Date itself.
      return date_ + row * 3600;
    case kSummaryYearMonth: {
      TDateRecord r = SecsToDateRecord(date_);
      // Row 1 is the month of Date. With Date in November 2023, row 3 gives 11 + 3 - 1 = 13, which
      // becomes month 1 of 2024. Months differ in length, so a fixed number of seconds would not
      // do.
      int month = r.Month + row - 1;
      int year = r.Year + 2000;
      while (month > 12) {
        month -= 12;
        ++year;
      }
      return EncodeDateTime(year, month, r.Day, r.Hour, r.Minute, r.Second);
    }
    default:
      // Rows start at 1 here, so row 1 is Date and row 3 is two days of 86400 seconds later.
      return date_ + (row - 1) * 86400;
  }
}

double TNodBilan::Value(int row, int column) const {
  // The column is zero-based, unlike the pin numbers 1..20, which is why callers pass the pin
  // number less one.
  if (row < FirstRow() || column < 0 || column >= kBilanColumns) return 0;
  const size_t at = SlotOf(row) * kBilanColumns + static_cast<size_t>(column);
  return at < data_.size() ? data_[at] : 0;
}

bool TNodBilan::WriteRow(int row, const double (&values)[kBilanColumns]) {
  const TSummaryKindInfo& info = SummaryKindInfo(Kind());
  // Checked before anything changes, so a refused row leaves Rows and Data untouched. A week takes
  // rows 1 to 7.
  if (row < info.FirstRow || row >= info.FirstRow + info.RowSlots) return false;
  // Rows becomes this index even if a later row was written before, and the renderings then stop
  // here.
  UpdateShortField(*this, kBilanRows, static_cast<int16_t>(row), rows_);
  std::copy(values, values + kBilanColumns,
            data_.begin() + static_cast<std::ptrdiff_t>(SlotOf(row) * kBilanColumns));
  ChildChanged(kBilanData);
  return true;
}

void TNodBilan::SetDate(int32_t date) {
  // Row times are not stored but derived from Date, so this moves the labels of all rows at once.
  UpdateLongField(*this, kBilanDate, date, date_);
}

void TNodBilan::WriteText(TBuffer& out, bool csv) {
  TNodRessBilan* report = Report();
  if (report == nullptr) return;
  const std::string sep = csv ? ";" : "\t";
  const bool row_names = report->RowName();
  // Collecting the existing pins once gives the title line and the data lines the same columns,
  // and lets the loops below use Pin without a null test.
  std::vector<int> columns;
  for (int n = 1; n <= kBilanColumns; ++n)
    if (report->Pin(n) != nullptr) columns.push_back(n);
  if (report->ColName()) {
    // The leading separator leaves an empty title above the row labels, so titles stay over their
    // values.
    std::string line = row_names ? sep : std::string();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) line += sep;
      line += report->Pin(columns[i])->ColumnTitle(columns[i]);
    }
    AppendLine(out, line);
  }
  // With Rows at 0 a Day table gives one line, for row 0, while the other kinds start at 1 and
  // give none.
  for (int row = FirstRow(); row <= rows_; ++row) {
    std::string line = row_names ? RowLabel(*this, row) + sep : std::string();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) line += sep;
      line += report->Pin(columns[i])->ValueText(Value(row, columns[i] - 1));
    }
    AppendLine(out, line);
  }
}

void TNodBilan::WriteGrid(TNod* target, int32_t rows_per_page, bool paging) {
  TNodRessBilan* report = Report();
  THTMLBuffer* page = CurrentPageBuffer;
  if (report == nullptr || page == nullptr) return;
  auto* grid = new THTMLGridBilan(target, *report, *this, rows_per_page);
  // The report's settings are applied before Prepare and Render, which work from them.
  grid->ShowColumnHeader = report->ColName();
  grid->ShowTitleBar = paging;
  grid->SmallRows = true;
  grid->RowHeight = 10;
  grid->Prepare();
  grid->Render();
}

void TNodBilan::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Only the table's own page code is handled here; other pages go to the base class.
  if (p.PageCode != kBilanPageTable) {
    TNodForWEB::WritePage();
    return;
  }
  const int action = p.LastPostedAction();
  // An export replaces the whole page: the buffer is cleared and the text rendering becomes the
  // response.
  if (action == kBilanActionTxt || action == kBilanActionCsv) {
    const bool csv = action == kBilanActionCsv;
    p.Clear(true);
    WriteText(p, csv);
    const std::string name = GetDisplayName();
    // Cuts the four characters of an extension such as .txt, as the type is passed separately:
    // D20240115.txt becomes D20240115. A name shorter than four characters gives an empty one.
    p.SetDownload(kContentText, name.substr(0, name.size() >= 4 ? name.size() - 4 : 0), false,
                  csv ? "csv" : "txt");
    return;
  }
  p.Clear(false);
  p.MarkGridPresent();
  const bool small = p.SmallScreen;
  if (!small) {
    p.AddHeaderSubmitButton(kPicBilanExportTxt, GetText(kTextBilanExportTxt), kBilanActionTxt);
    p.AddHeaderSubmitButton(kPicBilanExportCsv, GetText(kTextBilanExportCsv), kBilanActionCsv);
  }
  TNodRessBilan* report = Report();
  const std::string title = report != nullptr
                                ? TNodRessBilan::KindTitle(Kind(), date_) + " (" + GetDisplayName() + ")"
                                : GetDisplayName();
  p.BeginHeaderForm(title, static_cast<int32_t>(GetInfo().Icon), this, kBilanPageTable,
                    small ? 0 : HeaderButtons({kActionRefresh}), true);
  // 400 rows a page is more than the 366 slots of the longest kind, so a table fits on one page.
  WriteGrid(this, 400, false);
}

// ======== the grid

THTMLGridBilan::THTMLGridBilan(TNod* target, TNodRessBilan& report, TNodBilan& table, int32_t rows_per_page)
    : THTMLGrid(target, nullptr, rows_per_page, true, 0, 0), report_(report), table_(table) {
  constexpr int32_t kTextDefault = 0;  // the grid's own text colour
  // The style parts are the same for all cells, so they are worked out once here.
  text_part_ = BilanColourPart(report.TextColor(), kTextDefault, false);
  back_part_ = BilanColourPart(report.BackColor(), -1, true);
  min_part_ = BilanColourPart(report.ColorLevelMin(), -1, true);
  max_part_ = BilanColourPart(report.ColorLevelMax(), -1, true);
  // The label column comes first, then the pins in rising order; WriteItemCells must write its
  // cells in this same order.
  if (report.RowName()) AddColumn(0, kAlignCenter, "", false, false, 0);
  for (int n = 1; n <= kBilanColumns; ++n) {
    TNodPropIOInBilanTrack* pin = report.Pin(n);
    if (pin == nullptr) continue;
    pins_.push_back(pin);
    columns_.push_back(n);
    AddColumn(0, kAlignCenter, pin->ColumnTitle(n), false, false, n);
  }
}

void THTMLGridBilan::FillItems() {
  for (int row = table_.FirstRow(); row <= table_.Rows(); ++row)
    AddItem(GridNumberItem(row + 1));  // 0 would be no item
}

void THTMLGridBilan::WriteItemCells(TObjQueue* item, int32_t index, bool flag) {
  (void)index;
  (void)flag;
  THTMLBuffer& p = *PageBuffer();
  // Undoes the shift of FillItems: item 1 is row 0, the first hour of a day.
  const int row = GridItemNumber(item) - 1;
  BeginStyledRow();
  if (report_.RowName()) {
    p.Write("<td style=\"" + text_part_ + "font-weight:Bold; text-align: center;" + back_part_ + "\"><nobr>");
    p.WriteEscaped(RowLabel(table_, row));
    p.Write("</nobr></td>");
  }
  for (size_t i = 0; i < pins_.size(); ++i) {
    const TNodPropIOInBilanTrack& pin = *pins_[i];
    const double v = table_.Value(row, columns_[i] - 1);
    const std::string* back = &back_part_;
    // Both levels at 0 switch the thresholds off. Otherwise the comparisons are strict: with
    // levels 0 and 90, a value of 90 keeps the normal background and 90.5 takes the maximum
    // colour. The maximum is tested last and wins if both apply.
    if (pin.MinLevel() != 0 || pin.MaxLevel() != 0) {
      if (v < pin.MinLevel()) back = &min_part_;
      if (v > pin.MaxLevel()) back = &max_part_;
    }
    p.Write("<td style=\"" + text_part_ + *back + "\"><nobr>");
    p.WriteEscaped(pin.ValueText(v));
    p.Write("</nobr></td>");
  }
  p.Write("</tr>");
}

void WriteBilanPageFile(TNodBilan& table, TBuffer& out) {
  THTMLBuffer page;
  // WriteGrid writes to the current page, so this page must be made current first, or the grid
  // would land in the page of the request being served.
  TCurrentPageScope scope(&page);
  TNodRessBilan* report = table.Report();
  const std::string title =
      report != nullptr ? TNodRessBilan::KindTitle(table.Kind(), table.Date()) : table.GetDisplayName();
  page.BeginPage(title, 0, false, kBilanDocumentKind);
  table.WriteGrid(&table, 400, true);
  page.EndPage();
  // Appends, so whatever out already holds stays in front of the page.
  out.Append(page.Data(), page.Size());
}
