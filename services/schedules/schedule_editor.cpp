// The editor that a schedule writes into its owner's page (or into a synoptic actor): a header of the 24
// hours, one row of 96 quarter-hour cells per day table in the colours of their levels (the current quarter
// hour framed), the legend whose levels the mouse paints with, and the footer with the forcing controls,
// "All" and the validate button. The painting itself is planning.js's; the rows come back as posted hidden
// inputs, one hexadecimal digit per cell (HandleEditorCommand).
#include "services/schedules/schedule_editor.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "services/schedules/day_schedules.h"

namespace {

constexpr int kHeaderPalette = 19;

// The text is parsed to a number and written back, so a stored colour reaches the page only in the
// spelling of ColorToText, with white as the fallback value.
std::string CellColorOf(std::string_view text) {
  return ColorToText(ColorFromText(text, 0xFFFFFF));
}

// The colour with the top bit of each channel cleared: the legend's hover colour.
std::string DarkenedColor(std::string_view text) {
  // The mask works on each channel alone: channel values FF, 80 and 40 become 7F, 00 and 40. A
  // channel already below 80 keeps its value, so a colour made only of such channels shows no
  // hover change.
  return ColorToText(ColorFromText(text, 0xFFFFFF) & 0x7F7F7F);
}

// For text that goes between single quotes in a script or an event handler.
std::string ScriptText(std::string_view text) {
  return Escape(text, kEscapeScriptQuotes);
}

}  // namespace

// The fixed width of four lets a row code and a base stand side by side in one id and still be
// told apart: code 104 with base 7 gives "01040007".
std::string EditorNumber(int n) {
  return IntToStrPad(n, 4);
}

std::string EditorFieldName(int32_t code, int base) {
  return MakeControlName(code, base);
}

// The one source of this name: the button carries it as name and id, and the handlers of the rows,
// selector and checkbox receive it as an argument, so all of them must build it here.
std::string ValidateFieldName(int base) {
  return EditorFieldName(kPlanningFieldValidate, base);
}

// ---- the page script of an editor

TInitScript::TInitScript(THTMLBuffer& page, int base, const std::vector<std::string>& colours)
    : page_(page), base_(EditorNumber(base)) {
  // The base is part of each function name, so several editors on one page do not overwrite each
  // other's functions.
  colours_ = "\rfunction WIToC_" + base_ + "(TheItem){";
  // The position in the list is the level, and its hexadecimal digit is what the cells and hidden
  // inputs hold. The limit of 16 keeps the index inside the digits.
  for (size_t n = 0; n < colours.size() && n < 16; ++n)
    colours_ += "\rif (TheItem=='" + std::string(1, kHexDigits[n]) + "') return '" + colours[n] + "';";
  colours_ += "\rreturn '#FFFFFF';}";
  // Both function bodies stay open here: AddRow appends one statement per row to each, and the
  // destructor closes them.
  init_ = "\rfunction WPInit" + base_ + "(){";
  fill_ = "\rfunction WPSA" + base_ + "(){";
  saturday_ = ScriptText(MakePageUrl(LibFileUrlOfKind(kPicSaturdayMark, 2)));
  sunday_ = ScriptText(MakePageUrl(LibFileUrlOfKind(kPicSundayMark, 2)));
}

// The prefix must be the one the row used for its cell ids and its hidden input, since the script
// finds them by these names.
void TInitScript::AddRow(std::string_view prefix, std::string_view weekends) {
  init_ += "\rWDA('" + std::string(prefix) + ":0','" + std::string(weekends) + "','" + saturday_ + "','" +
           sunday_ + "','" + base_ + "');";
  fill_ += "\rWPDA('C_" + std::string(prefix) + "','" + base_ + "');";
}

// The script reaches the page only when the object goes out of scope, so it must live until the
// last row is added, and the page must outlive it. The fill function ends by calling the init
// function, so the rows are set up again after "All" has filled them.
TInitScript::~TInitScript() {
  page_.AddScriptFeature(kScriptPlanning);
  page_.AddGlobalScript(colours_ + init_ + "\r}" + fill_ + "\rWPInit" + base_ + "();\r}\r");
  page_.AddLoadScriptLine("WPInit" + base_ + "();");
}

// Gives 15 entries even when the schedule has fewer levels. Missing levels stay in as white,
// because leaving them out would shift the digits of the levels behind them.
std::vector<std::string> LevelColors(const TNodPlanning& schedule) {
  std::vector<std::string> colours;
  for (int n = 0; n < kPlanningMaxLevels; ++n) colours.push_back(schedule.LevelColor(n));
  return colours;
}

// ---- parts of the editor

std::string TNodPlanning::LevelColor(int n) const {
  // A slot digit can be 15, one more than the highest level, so the number is capped before the
  // lookup.
  const TNodPlanningPeriod* level = Level(std::min(n, kPlanningMaxLevels - 1));
  return level != nullptr ? CellColorOf(level->Color()) : std::string("#FFFFFF");
}

void TNodPlanning::BeginDayGrid(const TPlanningEditor& editor) {
  (void)editor;
  // The cells keep their width, without the padding of the page's cells; painting by touch never scrolls.
  CurrentPageBuffer->Write(
      "<style>table.planning td{padding:0}</style><table class=\"planning\" cellspacing=0 cellpadding=0 "
      "border=1 style=\"border-collapse:collapse;border-color:#808080;table-layout:fixed;width:1000px;"
      "touch-action:none;user-select:none\">");
}

void TNodPlanning::EndDayGrid() {
  CurrentPageBuffer->Write("</table>");
}

void TNodPlanning::WriteHourHeader(const TPlanningEditor& editor, bool small_text) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string base = EditorNumber(editor.Base);
  p->Write("<tr style=\"color:#FFFFFF;font-size:");
  p->Write(small_text ? "9px" : "12px");
  p->Write(";background-color:");
  p->Write(PaletteColor(kHeaderPalette));
  // The corner cell shows the colour of the level being painted with. It also takes the place of
  // the caption column, so the hours line up with the cells below.
  p->Write("\"><td width=80 id=\"CD" + base + "\" style=\"background-color:" + LevelColor(paint_level_) +
           "\"><input type=\"hidden\" id=\"WDI" + base + "\" value=\"\"></td>");
  // 24 hours of 4 columns each cover the 96 quarter-hour cells that WriteDayRow puts after its
  // caption.
  for (int hour = 0; hour < 24; ++hour) {
    p->Write("<td colspan=4 align=center>");
    p->Write(TwoDigits(hour));
    p->Write("</td>");
  }
  p->Write("</tr>");
}

void TNodPlanning::WriteDayRow(const TPlanningEditor& editor, TInitScript& script, int row_code,
                               std::string_view caption, std::string_view caption_color,
                               const TDayTable& table, int current_slot, std::string_view selectable_digit) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string base = EditorNumber(editor.Base);
  // Row code 104 with base 0 gives "01040000": the hidden input is then "C_01040000" and the cells
  // are "01040000:1" to "01040000:96".
  const std::string prefix = EditorNumber(row_code) + base;
  const bool paints = editor.Writable && !editor.ReadOnly;
  const std::string validate = ScriptText(ValidateFieldName(editor.Base));
  // While a level is forced, the current slot is framed in that level's colour, otherwise in
  // black. The automatic value 255 lies above 14 and takes the black branch.
  const std::string frame = manual_ <= 14 ? LevelColor(manual_) : std::string("#000000");
  p->Write("<tr");
  if (paints) p->Write(" onpointerdown=\"WPS(1,'" + validate + "')\" onpointerup=\"WPS(0,'')\"");
  p->Write("><td nowrap");
  if (!caption_color.empty()) {
    p->Write(" style=\"");
    p->Write(ColorStyle(ColorFromText(caption_color, 0xFFFFFF), true));
    p->Write("\"");
  }
  // This needs only Writable, not painting, so a read-only rendering still lets the user select a
  // day type by its caption.
  if (!selectable_digit.empty() && editor.Writable) {
    p->Write(" class=\"CHT" + base + "\" onclick=\"WPM(this,'" + std::string(selectable_digit) + "','" +
             base + "')\"");
  }
  p->Write(">");
  p->WriteEscaped(caption);
  // The input starts with the stored plan, so a row nobody painted posts its old digits and
  // changes nothing.
  p->Write("<input type=\"hidden\" class=\"WHD\" name=\"C_" + prefix + "\" value=\"" +
           PlanningDayToHex(table) + "\"></td>");
  // Slots count from 1, so a current_slot of 0 matches no cell and the row gets no frame.
  for (int slot = 1; slot <= kDaySlots; ++slot) {
    p->Write("<td class=\"WHR" + base + "\" id=\"" + prefix + ":");
    p->WriteInt(slot);
    p->Write("\" style=\"width:8px;height:16px;background-color:");
    p->Write(LevelColor(GetDaySlot(table, slot)));
    if (slot == current_slot) {
      p->Write(";border:2px solid ");
      p->Write(frame);
    }
    p->Write("\"");
    if (paints)
      p->Write(" onclick=\"WPC(this,'" + validate + "')\" onpointerover=\"WPA(this,0,'" + base +
               "')\" onpointerout=\"WPA(this,1,'" + base + "')\"");
    p->Write("></td>");
  }
  p->Write("</tr>");
  // Registers the row under the same prefix as its cells. A row without this call would be missing
  // from both the set-up and the "All" function.
  script.AddRow(prefix, "");
}

void TNodPlanning::WriteLegend(const TPlanningEditor& editor) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string base = EditorNumber(editor.Base);
  // This posts the painting level as one digit. The mask keeps the index within the 16 hexadecimal
  // digits.
  p->Write("<input type=\"hidden\" id=\"CCH" + base + "\" name=\"" +
           EditorFieldName(kPlanningFieldPaintLevel, editor.Base) + "\" value=\"" +
           std::string(1, kHexDigits[paint_level_ & 0x0F]) + "\">");
  p->Write("<table cellspacing=2 cellpadding=2 border=0><tr>");
  const int count = LevelCount();
  size_t widest = 0;
  // Measured over the same texts the next loop writes, so the subtraction there cannot go below
  // zero. With a widest text of 10 bytes, a text of 5 gets 5 / 2 + 1 = 3 spaces on each side and
  // the widest gets 1.
  for (int n = 0; n < count; ++n) widest = std::max(widest, GetLevelDisplayText(n).size());
  for (int n = 0; n < count; ++n) {
    const std::string text = GetLevelDisplayText(n);
    // A level with an empty display text gets no legend cell, but the others keep their own digit
    // because n still counts it.
    if (text.empty()) continue;
    const std::string colour = LevelColor(n);
    p->Write("<td class=\"CHM" + base + "\" style=\"border:1px solid #808080;background-color:" + colour);
    if (editor.Writable) {
      // The last attribute is left open on purpose. The quote and bracket written after this block
      // close it, or close the style attribute when the editor is not writable.
      p->Write(";cursor:pointer\" onclick=\"WPM(this,'" + std::string(1, kHexDigits[n]) + "','" + base +
               "')\" onmouseover=\"this.style.backgroundColor='" + DarkenedColor(colour) +
               "'\" onmouseout=\"this.style.backgroundColor='" + colour + "'");
    }
    p->Write("\">");
    // Centred to the width of the widest text.
    const size_t pad = (widest - text.size()) / 2 + 1;
    p->WriteNbsp(static_cast<int>(pad));
    p->WriteEscaped(text);
    p->WriteNbsp(static_cast<int>(pad));
    p->Write("</td>");
  }
  p->Write("</tr></table>");
}

void TNodPlanning::WriteManualSelector(const TPlanningEditor& editor) {
  THTMLBuffer* p = CurrentPageBuffer;
  p->Write("<select name=\"" + EditorFieldName(kPlanningFieldManual, editor.Base) + "\"");
  if (editor.Writable) {
    p->Write(" onchange=\"WAV('" + ScriptText(ValidateFieldName(editor.Base)) + "')\"");
  } else {
    // Browsers do not post a disabled control, so a reader's page sends no forcing field.
    p->Write(" disabled");
  }
  // Automatic is offered as -1, while `Manual` itself holds 255 for it.
  p->Write("><option value=\"-1\"");
  if (manual_ > 14) p->Write(" selected");
  p->Write(">");
  p->WriteEscaped(GetText(kTextAutomatic));
  p->Write("</option>");
  const int count = LevelCount();
  for (int n = 0; n < count; ++n) {
    const std::string text = GetLevelDisplayText(n);
    if (text.empty()) continue;
    p->Write("<option value=\"" + IntToStr(n) + "\" style=\"background-color:" + LevelColor(n) + "\"");
    if (manual_ == n) p->Write(" selected");
    p->Write(">");
    p->WriteEscaped(text);
    p->Write("</option>");
  }
  p->Write("</select>");
}

void TNodPlanning::WriteEditorFooter(const TPlanningEditor& editor, bool all_button) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string validate = ScriptText(ValidateFieldName(editor.Base));
  p->Write("<table cellspacing=2 cellpadding=2 border=0>");
  // Both forcing rows depend on the `Manual` child as well as on the setting, so a schedule
  // without that child shows neither.
  if (editor.Forcing && ChildById(kPlanningManual) != nullptr) {
    p->Write("<tr><td><b>");
    p->WriteEscaped(GetText(kTextCurrentPeriod));
    p->Write("</b></td><td>");
    WriteManualSelector(editor);
    p->Write("</td></tr><tr><td><b>");
    p->WriteEscaped(GetText(kTextReturnAuto));
    // The checkbox has no name and is never posted. Browsers leave out an unchecked box, so the
    // hidden input carries the state as "true" or "false" and the click handler copies it over.
    const std::string hidden = EditorFieldName(kPlanningFieldReturnAuto, editor.Base);
    p->Write("</b></td><td><input type=\"checkbox\"");
    if (return_auto_) p->Write(" checked");
    if (editor.Writable) {
      p->Write(" onclick=\"WAV('" + validate + "');document.getElementsByName('" + hidden +
               "')[0].value=this.checked\"");
    } else {
      p->Write(" disabled");
    }
    p->Write("><input type=\"hidden\" name=\"" + hidden + "\" value=\"" + (return_auto_ ? "true" : "false") +
             "\"></td></tr>");
  }
  p->Write("<tr><td colspan=2>");
  if (all_button && editor.Writable) {
    // A read-only rendering has no painting, so "All" is posted to the server as a field of its
    // own. Otherwise the button fills the rows in the browser through the WPSA function and
    // nothing is posted yet.
    if (editor.ReadOnly) {
      p->Write("<input type=\"submit\" name=\"" + EditorFieldName(kPlanningFieldAll, editor.Base) +
               "\" value=\"");
    } else {
      p->Write("<input type=\"button\" onclick=\"WPSA" + EditorNumber(editor.Base) + "();WAV('" + validate +
               "')\" value=\"");
    }
    p->WriteEscaped(GetText(kTextAll));
    p->Write("\">");
  }
  // The button starts disabled and its id equals the name handed to the handlers, which is how
  // they find it after an edit.
  if (editor.Validate) {
    p->Write("&nbsp;<input type=\"submit\" name=\"" + ValidateFieldName(editor.Base) + "\" id=\"" +
             ValidateFieldName(editor.Base) + "\" value=\"");
    p->WriteEscaped(GetText(kTextEnable));
    p->Write("\" disabled>");
  }
  p->Write("</td></tr></table>");
}

// ---- writing the editor

void TNodPlanning::WriteEditor(const TPlanningEditor&) {}

void TNodPlanning::WriteEditorPage(TActorCall* call, bool owner_allows) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Runs before any output, so that the page shows the state of this moment and not of the last
  // cycle.
  Evaluate();
  p->AddScriptFeature(kScriptPlanning);
  TPlanningEditor editor;
  if (call == nullptr) {
    editor.Writable = p->WritePermission && owner_allows;
    editor.Forcing = true;
    WriteEditor(editor);
    return;
  }
  // A missing parameter node, or a missing child of it, yields the fallback, so an actor without
  // settings shows the validate button and the forcing controls.
  auto param = [call](int32_t id, bool fallback) {
    TNod* n = call->Params != nullptr ? call->Params->ChildById(id) : nullptr;
    return n != nullptr ? GetAsBoolean(*n) : fallback;
  };
  TNod* modify = call->Actor != nullptr ? call->Actor->ChildById(kPlanningActorModify) : nullptr;
  editor.Call = call;
  // Both must agree: the permission of the call and the actor's own `Modify`. An actor without a
  // `Modify` child is limited by the permission alone.
  editor.Writable = call->Permission[0] != 0 && (modify == nullptr || GetAsBoolean(*modify));
  editor.ReadOnly = call->ReadOnly == 1 || call->ReadOnly == 2;
  // The actor's number becomes the field base, which keeps the ids and posted fields of several
  // actors on one page apart.
  editor.Base = call->ActorNumber;
  editor.Validate = param(kPlanningActorValid, true);
  editor.Forcing = param(kPlanningActorVFM, true);
  WriteEditor(editor);
}

void WriteEditorInFrame(TNodPlanning& schedule, TActorCall* call, bool writable, std::string_view target,
                        int base) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool framed = !target.empty();
  if (framed)
    p->Write("<div style=\"border-width:2px;border-color:gray;border-style:outset;padding:1px\" onclick=\"" +
             Escape(BuildOpenSubWindowScript(target, "", 850, 400, true, true), kEscapeHtmlAttribute) +
             "\">");
  p->AddScriptFeature(kScriptPlanning);
  // The settings of the call are not read here, unlike in WriteEditorPage: the caller decides
  // about writing, and the validate button and read-only mode stay off. The schedule is not
  // evaluated first either.
  TPlanningEditor editor;
  editor.Call = call;
  editor.Writable = writable;
  editor.Base = base;
  editor.Forcing = false;
  schedule.WriteEditor(editor);
  if (framed) p->Write("</div>");
}

void TNodPlanningDay::WriteEditor(const TPlanningEditor& editor) {
  if (day_ == nullptr) return;
  // Declared before the grid so that it is destroyed last, after the rows have registered. The
  // early return above leaves the page without markup and without script.
  TInitScript script(*CurrentPageBuffer, editor.Base, LevelColors(*this));
  BeginDayGrid(editor);
  WriteHourHeader(editor, false);
  // Code 104 is 100 x 1 + 4, the same as Monday's row in the week editor.
  WriteDayRow(editor, script, 104, "", "", day_->Table(), QuarterOfDay(LocalNow()), "");
  EndDayGrid();
  WriteLegend(editor);
  WriteEditorFooter(editor, true);
}

void TNodPlanningWeek::WriteEditor(const TPlanningEditor& editor) {
  // The time is read once, so the weekday and the framed quarter hour belong to the same moment
  // even around midnight.
  const int32_t now = LocalNow();
  const int today = DayOfWeek(now);
  TInitScript script(*CurrentPageBuffer, editor.Base, LevelColors(*this));
  BeginDayGrid(editor);
  WriteHourHeader(editor, false);
  // The row code comes from the weekday, 104 for Monday up to 704 for Sunday. A weekday without a
  // table is left out and the other rows keep their codes.
  for (int day = 1; day <= 7; ++day)
    if (TNodPropPlanningDay* table = Weekday(day))
      WriteDayRow(editor, script, 100 * day + 4, DayName(day), "", table->Table(),
                  day == today ? QuarterOfDay(now) : 0, "");
  EndDayGrid();
  WriteLegend(editor);
  WriteEditorFooter(editor, true);
}

// ---- compact forcing controls

void TNodPlanning::WriteForcingControls() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<b>");
  p->WriteEscaped(GetText(kTextCurrentPeriod));
  p->Write("</b>: ");
  if (p->WritePermission) {
    // The base stays 0, so the selector posts under the same field name as the editor on an
    // owner's page.
    TPlanningEditor editor;
    editor.Writable = true;
    WriteManualSelector(editor);
  } else if (manual_ <= 14) {
    p->Write("<span style=\"padding:0 4px;background-color:" + LevelColor(manual_) + "\">");
    p->WriteEscaped(GetLevelDisplayText(manual_));
    p->Write("</span>");
  } else {
    p->WriteEscaped(GetText(kTextAutomatic));
  }
  p->Write("<br>");
  p->WriteEscaped(GetText(kTextReturnAuto));
  p->Write(": ");
  // Unlike the editor's footer, this edits the child node directly through the page's general
  // value editor and does not use the posted field of the plan editor.
  if (TNod* node = ChildById(kPlanningReturnAuto)) p->WriteNodeValueEditor(node, p->WritePermission, 0);
}
