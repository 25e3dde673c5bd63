// The plan view that a schedule writes into its owner's page: a header of the 24 hours, one row of 96
// quarter-hour cells per day table in the colours of their levels (the current quarter hour framed), the
// legend of the levels and the forcing state. Cell names follow the editor's: row code 100 x r + 4 (r the
// weekday, 1 for a day schedule, the day type + 1 for a year schedule), field base 0.
#include <array>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/year_schedule.h"

namespace {

constexpr int kHeaderPalette = 19;
constexpr std::string_view kFieldBase = "0000";

// The colours of the levels 0..15 as HTML colour texts (a level without a node is white; levels above 14
// are shown as 14).
std::array<std::string, 16> LevelColors(const TNodPlanning& schedule) {
  std::array<std::string, 16> colors;
  for (int n = 0; n < 15; ++n) {
    const TNodPlanningPeriod* level = schedule.Level(n);
    // A colour text that cannot be read falls back to the white passed as default, like a missing
    // level.
    colors[static_cast<size_t>(n)] =
        level != nullptr ? ColorToText(ColorFromText(level->Color(), 0xFFFFFF)) : std::string("#FFFFFF");
  }
  // Entry 15 exists so that a slot value of 15 still indexes inside the array.
  colors[15] = colors[14];
  return colors;
}

// The stored text goes through a colour number, so the style attribute receives what ColorToText
// writes rather than the text itself.
std::string CellColor(std::string_view text) {
  return ColorToText(ColorFromText(text, 0xFFFFFF));
}

}  // namespace

// Each hour spans four columns, and 24 x 4 = 96 matches the quarter-hour cells of WriteDayRow; the
// first cell stands above the row captions. Only a row is written, so the caller must have a table
// open.
void TNodPlanning::WriteHourHeader() {
  THTMLBuffer* p = CurrentPageBuffer;
  p->Write("<tr style=\"color:#FFFFFF;font-size:12px;background-color:");
  p->Write(PaletteColor(kHeaderPalette));
  p->Write("\"><td width=80 id=\"CD");
  p->Write(kFieldBase);
  p->Write("\"></td>");
  for (int hour = 0; hour < 24; ++hour) {
    p->Write("<td colspan=4 align=center>");
    p->Write(TwoDigits(hour));
    p->Write("</td>");
  }
  p->Write("</tr>");
}

// Slots count from 1, so a current_slot of 0 frames no cell; the week and year views pass 0 for
// the rows that are not today's.
void TNodPlanning::WriteDayRow(int row_code, std::string_view caption, std::string_view caption_color,
                               const TDayTable& table, int current_slot) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::array<std::string, 16> colors = LevelColors(*this);
  // A forced level up to 14 lends its colour to the frame around the current quarter hour; values
  // above 14 give black.
  const std::string frame = manual_ <= 14 ? colors[manual_] : std::string("#000000");
  // Row code 204 gives the prefix "02040000:", and slot 33, the first quarter after 08:00, gets
  // the id "02040000:33".
  const std::string prefix = IntToStrPad(row_code, 4) + std::string(kFieldBase) + ":";
  p->Write("<tr><td nowrap");
  if (!caption_color.empty()) {
    p->Write(" style=\"");
    p->Write(ColorStyle(ColorFromText(caption_color, 0xFFFFFF), true));
    p->Write("\"");
  }
  p->Write(">");
  p->WriteEscaped(caption);
  p->Write("</td>");
  for (int slot = 1; slot <= kDaySlots; ++slot) {
    p->Write("<td class=\"WHR");
    p->Write(kFieldBase);
    p->Write("\" id=\"");
    p->Write(prefix);
    p->WriteInt(slot);
    p->Write("\" style=\"width:8px;height:16px;background-color:");
    p->Write(colors[static_cast<size_t>(GetDaySlot(table, slot))]);
    if (slot == current_slot) {
      p->Write(";border:2px solid ");
      p->Write(frame);
    }
    p->Write("\"></td>");
  }
  p->Write("</tr>");
}

void TNodPlanning::WriteLegend() {
  THTMLBuffer* p = CurrentPageBuffer;
  p->Write("<table cellspacing=2 cellpadding=2 border=0><tr>");
  const int count = LevelCount();
  for (int n = 0; n < count; ++n) {
    const std::string text = GetLevelDisplayText(n);
    // Level(n) is dereferenced below without a test, which relies on GetLevelDisplayText giving an
    // empty text for a level that has no node.
    if (text.empty()) continue;
    p->Write("<td class=\"CHM");
    p->Write(kFieldBase);
    p->Write("\" style=\"border:1px solid #808080;background-color:");
    p->Write(CellColor(Level(n)->Color()));
    p->Write("\">");
    p->WriteEscaped(text);
    p->Write("</td>");
  }
  p->Write("</tr></table>");
}

void TNodPlanning::WriteForcingState() {
  THTMLBuffer* p = CurrentPageBuffer;
  p->Write("<p class=\"planning-forcing\"><b>");
  p->WriteEscaped(GetText(kTextCurrentPeriod));
  p->Write("</b>: ");
  // Forcing is shown only while the forced level has a node; otherwise the text says automatic,
  // with the level in level_ in brackets.
  if (manual_ <= 14 && Level(manual_) != nullptr) {
    p->Write("<span style=\"padding:0 4px;background-color:");
    p->Write(CellColor(Level(manual_)->Color()));
    p->Write("\">");
    p->WriteEscaped(GetLevelDisplayText(manual_));
    p->Write("</span>");
  } else {
    p->WriteEscaped(GetText(kTextAutomatic));
    p->Write(" (");
    p->WriteEscaped(GetLevelDisplayText(level_));
    p->Write(")");
  }
  p->Write("<br><label><input type=\"checkbox\" disabled");
  if (return_auto_) p->Write(" checked");
  p->Write("> ");
  p->WriteEscaped(GetText(kTextReturnAuto));
  p->Write("</label></p>");
}

// The common tail of the views: the day, week and year versions call it after closing their own
// table.
void TNodPlanning::WritePlanView() {
  WriteLegend();
  WriteForcingState();
}

namespace {

// The day fits the page: the cells keep their width, without the padding of the page's cells.
void BeginPlanTable() {
  // Leaves the table open; each caller writes its rows and then the closing tag.
  CurrentPageBuffer->Write(
      "<style>table.planning td{padding:0}</style><table class=\"planning\" cellspacing=0 cellpadding=0 "
      "border=1 "
      "style=\"border-collapse:collapse;border-color:#808080;table-layout:fixed;width:1000px\">");
}

}  // namespace

void TNodPlanningDay::WritePlanView() {
  // Without a day table nothing is written, not even the legend and the forcing state.
  if (day_ == nullptr) return;
  BeginPlanTable();
  WriteHourHeader();
  WriteDayRow(104, "", "", day_->Table(), QuarterOfDay(LocalNow()));
  CurrentPageBuffer->Write("</table>");
  TNodPlanning::WritePlanView();
}

void TNodPlanningWeek::WritePlanView() {
  // One clock reading serves both the weekday and the quarter hour, so the two agree even around
  // midnight.
  const int32_t now = LocalNow();
  const int today = DayOfWeek(now);
  BeginPlanTable();
  WriteHourHeader();
  // A weekday without a table gets no row, and the others keep their codes: day 3 stays 304.
  for (int day = 1; day <= 7; ++day)
    if (TNodPropPlanningDay* table = Weekday(day))
      WriteDayRow(100 * day + 4, DayName(day), "", table->Table(), day == today ? QuarterOfDay(now) : 0);
  CurrentPageBuffer->Write("</table>");
  TNodPlanning::WritePlanView();
}

void TNodPlanningYear::WritePlanView() {
  const int32_t now = LocalNow();
  const TDateRecord date = SecsToDateRecord(now);
  int today = DayTypeAt(date.Year, DayOfYear(date));
  // A date whose day type has no node is treated as day type 0, so that row carries the frame.
  if (DayType(today) == nullptr) today = 0;
  BeginPlanTable();
  WriteHourHeader();
  const int count = DayTypeCount();
  for (int n = 0; n < count; ++n) {
    const TNodPlanningDayType* type = DayType(n);
    // The row code comes from n and not from the rows written, so skipping type 1 still leaves
    // type 2 with 304.
    if (type->Day() == nullptr) continue;
    WriteDayRow(100 * (n + 1) + 4, type->Value(), type->Color(), type->Day()->Table(),
                n == today ? QuarterOfDay(now) : 0);
  }
  CurrentPageBuffer->Write("</table>");
  TNodPlanning::WritePlanView();
}
