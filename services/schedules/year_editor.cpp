// The year schedule's editor pages: the overview (forcing, the weekend marks, anticipation), the year grid
// (a day type for every day of the shown year, painted like the quarter hours), the tables of the day types
// and the day-type list; and the posted fields that only a year schedule takes.
#include <algorithm>
#include <tuple>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/schedules/schedule_editor.h"
#include "services/schedules/year_schedule.h"

namespace {

// Written by HandleEditorCommand and read by ShownYear, so the chosen year lasts between requests
// without touching the schedule node.
constexpr char kPlanningYearVar[] = "PlanningYear";
// The same span as the year table, 2000 + kYearTableFirst to 2000 + kYearTableLast. A year added
// here alone would show a grid of type 0 whose painted days SetDayTypeAt refuses.
constexpr int kFirstShownYear = 2007;
constexpr int kLastShownYear = 2049;

// Gives white for a number without a day type, a regular case because the year grid asks for all
// kDayTypesMax numbers. The stored colour is converted to a number and back, so its raw text is
// not what reaches the page.
std::string DayTypeColor(const TNodPlanningYear& schedule, int n) {
  const TNodPlanningDayType* type = schedule.DayType(n);
  return type != nullptr ? ColorToText(ColorFromText(type->Color(), 0xFFFFFF)) : std::string("#FFFFFF");
}

// The weekend list of a month row: two decimal digits per Saturday (its day) and Sunday (its day + 32).
std::string WeekendList(int year, int month) {
  // Sundays are shifted by 32 so that one list can hold both: 1..31 is a Saturday, 33..63 a
  // Sunday, always two digits. January 2022 starts with Saturday the 1st and Sunday the 2nd, which
  // gives "0134".
  std::string list;
  const int days = DaysInMonth(year, month);
  for (int d = 1; d <= days; ++d) {
    const int dow = DayOfWeek(EncodeDateTime(year, month, d, 12, 0, 0));
    if (dow == 6) list += TwoDigits(d);
    if (dow == 7) list += TwoDigits(d + 32);
  }
  return list;
}

}  // namespace

// Falls back to the current year outside a page request and when the session holds a year outside
// the shown span. ApplyPostedRow uses it too, so posted digits are stored in the year the session
// names.
int TNodPlanningYear::ShownYear() const {
  const int current = 2000 + SecsToDateRecord(LocalNow()).Year;
  const THTMLBuffer* p = CurrentPageBuffer;
  const int year = p != nullptr ? p->GetSessionVarInt(kPlanningYearVar, current) : current;
  return year >= kFirstShownYear && year <= kLastShownYear ? year : current;
}

// ---- posted fields

void TNodPlanningYear::HandleEditorCommand(int action, int32_t field, int32_t second, std::string_view value,
                                           int32_t user_serial) {
  // A new day type starts with an empty text. The limits are checked in AddOrRemoveDayType; at a
  // limit the command changes nothing.
  if (action == kPlanningCmdAddDayType || action == kPlanningCmdRemoveDayType) {
    AddOrRemoveDayType("", action == kPlanningCmdAddDayType);
    return;
  }
  if (action == kActionField) {
    switch (field) {
      case kPlanningFieldSunday:
        SetChildBoolean(*this, kPlanningYearSunday, StrToBool(value));
        return;
      case kPlanningFieldSaturday:
        SetChildBoolean(*this, kPlanningYearSaturday, StrToBool(value));
        return;
      case kPlanningFieldYear:
        // The year only concerns the display: it goes into the session, clamped to 2007..2049, and
        // is dropped when there is no page.
        if (THTMLBuffer* p = CurrentPageBuffer)
          p->SetSessionVarInt(kPlanningYearVar, std::clamp(StrToInt(value), kFirstShownYear, kLastShownYear));
        return;
      default:
        break;
    }
  }
  TNodPlanning::HandleEditorCommand(action, field, second, value, user_serial);
}

// The row numbers written into the page fit these arguments: WriteYearGrid uses month + 4 (r 0, s
// the month), WriteDayTypeTables 100 x (n + 1) + 4 (r n + 1, s 0). Other pairs are refused with
// false.
bool TNodPlanningYear::ApplyPostedRow(int r, int s, std::string_view digits) {
  if (r >= 1) {
    TNodPlanningDayType* type = DayType(r - 1);
    if (type == nullptr || type->Day() == nullptr || s != 0) return false;
    return type->Day()->PaintDigits(digits);
  }
  if (s < 1 || s > 12) return false;
  // A month row holds at most the month's days: the digits after them are left out, never carried into the
  // following month.
  const int year = ShownYear();
  // Digit k belongs to day of year first + k: for March 2024 first is 61, so the third digit sets
  // day 63.
  const int first = DayOfYearYMD(year, s, 1);
  const size_t n = std::min<size_t>(digits.size(), static_cast<size_t>(DaysInMonth(year, s)));
  bool changed = false;
  // Merging with |= makes SetDayTypeAt run for each digit, also after one has already reported a
  // change.
  for (size_t k = 0; k < n; ++k)
    changed |= SetDayTypeAt(year - 2000, first + static_cast<int>(k), HexDigitValue(digits[k]));
  return changed;
}

// ---- pages

void TNodPlanningYear::WriteEditor(const TPlanningEditor& editor) {
  // Needs a page being written, as CurrentPageBuffer is used directly. The overview is the default
  // for other page codes; an actor call never reaches it, because its page is replaced by one of
  // the other two.
  int page = CurrentPageBuffer->PageCode;
  if (editor.Call != nullptr) {
    TNod* kind =
        editor.Call->Params != nullptr ? editor.Call->Params->ChildById(kPlanningActorViewDayKind) : nullptr;
    page = kind != nullptr && GetAsBoolean(*kind) ? kPlanningPageDayTypes : kPlanningPageYear;
  }
  switch (page) {
    case kPlanningPageYear:
      WriteYearGrid(editor);
      break;
    case kPlanningPageDayTypes:
      WriteDayTypeTables(editor);
      break;
    default:
      WriteOverview(editor);
      break;
  }
}

void TNodPlanningYear::WriteOverview(const TPlanningEditor& editor) {
  THTMLBuffer* p = CurrentPageBuffer;
  p->BeginTableRightCol(300, 23);
  // The status row needs a resource as parent; without one it is left out.
  if (auto* owner = dynamic_cast<TNodRess*>(Parent()))
    p->WriteLabelNoteRow(GetText(kTextStatus), owner->GetStatusText());
  if (editor.Forcing) {
    p->WriteSectionTitleRow(GetText(kTextManualForcing));
    p->BeginLabelRow(GetText(kTextCurrentPeriod));
    WriteManualSelector(editor);
    p->EndLabelRow();
    p->WriteLabelCheckBoxRow(GetText(kTextReturnAuto), editor.Writable, ChildById(kPlanningReturnAuto));
  }
  p->WriteSectionTitleRow(GetText(kTextRepresentation));
  for (const auto& [label, id, picture] :
       {std::tuple{kTextViewSaturdays, kPlanningYearSaturday, kPicSaturdayMark},
        std::tuple{kTextViewSundays, kPlanningYearSunday, kPicSundayMark}}) {
    p->BeginLabelRow(GetText(label));
    p->WriteNodeCheckBox(editor.Writable, ChildById(id));
    p->Write("&nbsp;");
    p->WriteLibImage(picture, "");
    p->EndLabelRow();
  }
  if (Advance()) {
    p->WriteSectionTitleRow(GetText(kTextAnticipation));
    WriteAnticipationTimes();
  }
  p->EndTable();
  if (editor.Call != nullptr) WriteEditorFooter(editor, false);
}

void TNodPlanningYear::WriteYearGrid(const TPlanningEditor& editor) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string base = EditorNumber(editor.Base);
  const int year = ShownYear();
  const int32_t now = LocalNow();
  const TDateRecord today = SecsToDateRecord(now);
  const bool paints = editor.Writable && !editor.ReadOnly;
  // The name is placed between single quotes inside the event attributes, hence the script escape.
  const std::string validate = Escape(ValidateFieldName(editor.Base), kEscapeScriptQuotes);
  // Today's cell is framed in the colour of the forced level; a Manual() above 14 names no level
  // here and gives black.
  const std::string frame = Manual() <= 14 ? LevelColor(Manual()) : std::string("#000000");
  const int count = DayTypeCount();
  // Filled for all kDayTypesMax numbers, white where no type exists, so that position n always
  // belongs to digit n.
  std::vector<std::string> colours;
  for (int n = 0; n < kDayTypesMax; ++n) colours.push_back(DayTypeColor(*this, n));
  TInitScript script(*p, editor.Base, colours);

  BeginDayGrid(editor);
  p->Write("<tr style=\"color:#FFFFFF;font-size:12px;background-color:" + PaletteColor(19) +
           "\"><td width=80 id=\"CA" + base + "\"><input type=\"hidden\" id=\"WYI" + base +
           "\" value=\"\"><select name=\"" + EditorFieldName(kPlanningFieldYear, editor.Base) +
           "\" style=\"width:100%\" onchange=\"this.form.submit()\">");
  for (int y = kFirstShownYear; y <= kLastShownYear; ++y) {
    p->Write("<option value=\"" + IntToStr(y) + "\"");
    if (y == year) p->Write(" selected");
    p->Write(">20" + TwoDigits(y - 2000) + "</option>");
  }
  p->Write("</select></td>");
  for (int d = 1; d <= 31; ++d) p->Write("<td align=center>" + TwoDigits(d) + "</td>");
  p->Write("</tr>");
  for (int month = 1; month <= 12; ++month) {
    const std::string prefix = EditorNumber(month + 4) + base;
    const int days = DaysInMonth(year, month);
    const int first = DayOfYearYMD(year, month, 1);
    std::string digits;
    // One hex digit per day, the form ApplyPostedRow takes back from the row's hidden field. If
    // the first three days have types 0, 0 and 2, the text starts with 002.
    for (int d = 0; d < days; ++d) digits += kHexDigits[DayTypeAt(year - 2000, first + d) & 0x0F];
    p->Write("<tr");
    if (paints) p->Write(" onpointerdown=\"WPS(1,'" + validate + "')\" onpointerup=\"WPS(0,'')\"");
    p->Write("><td nowrap>");
    p->WriteEscaped(MonthName(month));
    p->Write("<input type=\"hidden\" class=\"WHD\" name=\"C_" + prefix + "\" value=\"" + digits + "\"></td>");
    for (int d = 1; d <= days; ++d) {
      p->Write(
          "<td class=\"WHA" + base + "\" id=\"" + prefix + ":" + IntToStr(d) +
          "\" style=\"height:16px;background-repeat:no-repeat;background-position:center;background-color:" +
          DayTypeColor(*this, DayTypeAt(year - 2000, first + d - 1)));
      if (year == 2000 + today.Year && month == today.Month && d == today.Day)
        p->Write(";border:2px solid " + frame);
      p->Write("\"");
      if (paints)
        p->Write(" onclick=\"WPC(this,'" + validate + "')\" onpointerover=\"WPA(this,0,'" + base +
                 "')\" onpointerout=\"WPA(this,1,'" + base + "')\"");
      p->Write("></td>");
    }
    // Pads short months to 31 columns: February 2023 needs a cell spanning 3.
    if (days < 31) p->Write("<td colspan=" + IntToStr(31 - days) + "></td>");
    p->Write("</tr>");
    script.AddRow(prefix, WeekendList(year, month));
  }
  EndDayGrid();

  // The day types to paint with, and the weekend marks.
  p->Write("<table cellspacing=2 cellpadding=2 border=0><tr>");
  // DayType(n) is not null below count, since DayTypeCount stops at the first missing number.
  for (int n = 0; n < count; ++n) {
    const TNodPlanningDayType* type = DayType(n);
    p->Write("<td class=\"CHT" + base +
             "\" style=\"border:1px solid #808080;background-color:" + DayTypeColor(*this, n));
    // The quote that ends the style attribute is written here to make room for onclick; the quote
    // after the branch then closes whichever attribute is still open.
    if (editor.Writable)
      p->Write(";cursor:pointer\" onclick=\"WPM(this,'" + std::string(1, kHexDigits[n]) + "','" + base +
               "')");
    p->Write("\">&nbsp;");
    p->WriteEscaped(type->Value());
    p->Write("&nbsp;</td>");
  }
  p->Write("</tr></table>");
  TNod* cvsd = editor.Call != nullptr && editor.Call->Params != nullptr
                   ? editor.Call->Params->ChildById(kPlanningActorCVSD)
                   : nullptr;
  const std::string saturday_id = base + ":32";
  const std::string sunday_id = base + ":33";
  // The marks can be switched unless the actor's parameter exists and is false. The two fields are
  // then still written for their ids, but without a name, so the browser does not post them.
  if (cvsd == nullptr || GetAsBoolean(*cvsd)) {
    p->Write("<table cellspacing=2 cellpadding=2 border=0>");
    for (const auto& [label, field, id, on] :
         {std::tuple{kTextViewSaturdays, kPlanningFieldSaturday, saturday_id, ShowSaturdays()},
          std::tuple{kTextViewSundays, kPlanningFieldSunday, sunday_id, ShowSundays()}}) {
      p->Write("<tr><td><input type=\"checkbox\"");
      if (on) p->Write(" checked");
      if (editor.Writable) {
        // A browser does not post an unticked checkbox, so the nameless box copies its state into
        // the hidden field, which is posted as true or false. The copy comes first, so the calls
        // after it find the new state.
        p->Write(" onclick=\"document.getElementById('" + id + "').value=this.checked;WPInit" + base +
                 "();WAV('" + validate + "')\"");
      } else {
        p->Write(" disabled");
      }
      p->Write("> ");
      p->WriteEscaped(GetText(label));
      p->Write("<input type=\"hidden\" id=\"" + id + "\" name=\"" + EditorFieldName(field, editor.Base) +
               "\" value=\"" + (on ? "true" : "false") + "\"></td></tr>");
    }
    p->Write("</table>");
  } else {
    p->Write("<input type=\"hidden\" id=\"" + saturday_id +
             "\" value=\"false\"><input type=\"hidden\" id=\"" + sunday_id + "\" value=\"false\">");
  }
  if (editor.Call != nullptr) WriteEditorFooter(editor, false);
}

void TNodPlanningYear::WriteDayTypeTables(const TPlanningEditor& editor) {
  const int32_t now = LocalNow();
  const TDateRecord date = SecsToDateRecord(now);
  int today = DayTypeAt(date.Year, DayOfYear(date));
  // A date may still name a removed day type; type 0 then stands in, as in PlanPropertyAt, so the
  // marked row is the one that plans today.
  if (DayType(today) == nullptr) today = 0;
  const int count = DayTypeCount();
  TInitScript script(*CurrentPageBuffer, editor.Base, LevelColors(*this));
  BeginDayGrid(editor);
  WriteHourHeader(editor, count > 10 && editor.Call == nullptr);
  for (int n = 0; n < count; ++n) {
    const TNodPlanningDayType* type = DayType(n);
    if (type->Day() == nullptr) continue;
    // Day type 2 gets row number 304, which fits r = 3 in ApplyPostedRow. Only today's type is
    // given the present quarter; the others pass 0.
    WriteDayRow(editor, script, 100 * (n + 1) + 4, type->Value(), type->Color(), type->Day()->Table(),
                n == today ? QuarterOfDay(now) : 0, std::string(1, kHexDigits[n]));
  }
  EndDayGrid();
  WriteLegend(editor);
  if (editor.Call != nullptr) WriteEditorFooter(editor, false);
}

void TNodPlanningYear::WriteDayTypeList() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const int count = DayTypeCount();
  p->BeginTableRightCol(300, 23);
  p->WriteSectionTitleRow(GetText(kTextDayTypeList));
  if (p->UserLevel >= 2 && p->WritePermission) {
    p->BeginLabelRow("");
    // The last arguments mirror the limits in AddOrRemoveDayType: no adding at 15 types, no
    // removing at 2.
    p->WriteImageSubmit(kPlanningCmdAddDayType, kPicAdd, kTextAdd, count < kDayTypesMax);
    p->WriteImageSubmit(kPlanningCmdRemoveDayType, kPicDelete, kTextDelete, count > kDayTypesMin);
    p->EndLabelRow();
  }
  p->EndTable();
  p->Write("<table cellspacing=4><tr><td valign=top><table>");
  for (int n = 0; n < count; ++n) {
    TNodPlanningDayType* type = DayType(n);
    // Starts a new column at n = 5 and n = 10, so 15 types fill three columns.
    if (n > 0 && n % 5 == 0) p->Write("</table></td><td valign=top><table>");
    p->Write("<tr><td nowrap><b>");
    p->WriteEscaped(GetText(kTextDay) + " " + IntToStr(n));
    p->Write("</b></td><td>");
    p->WriteNodeTextInput(20, false, type, "", "", false, "");
    p->Write("</td><td>");
    p->WriteNodeTextInput(50, false, type->Day(), "", "", false, "");
    p->Write("</td></tr>");
  }
  p->Write("</table></td></tr></table>");
}
