/*
 * Writes table cells, form controls and positioned fields onto the page CurrentPageBuffer points
 * to, and forms a few texts for such pages. A writer without a page does nothing. Rows are built
 * from halves: the label cell opens a row that a later call must close, and the positioned select
 * is left open for its caller. Controls tied to a node take its path as their name, the others a
 * name from page code and field. Deletion by query parameter passes several checks before a node
 * is touched.
 */
#include "kit/emit_rows.h"

#include <cstdlib>

#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/picture_buttons.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

// Texts of the helpers.
constexpr int32_t kEmitTextError = 987050;
constexpr int32_t kEmitTextOutOfResources = 938116;
// The four mode texts must keep consecutive ids: mode 2 shows text 904004.
constexpr int32_t kEmitTextRatioFirst = 904002;  // + mode 0..3
constexpr int32_t kEmitTextFxCalc = 987051;
constexpr int32_t kEmitTextFxCalcTitle = 987052;
constexpr int32_t kEmitPicFxCalc = 17599;
constexpr int32_t kEmitPicFxCalcA = 26569;
constexpr int32_t kEmitPicFxCalcB = 13444;
constexpr int kEmitInputText = 0;
constexpr int kEmitButtonSubmit = 1;
constexpr uint8_t kEmitSavedFlag = 0x20;

// The function adds its parameter to the link's address without a separator, so the address must
// already end in "?" or "&". With both keys held, shift wins and the step is 10.
constexpr char kEmitMoveUpDown[] =
    "\r\rfunction "
    "MoveUpDown(e,el)\r{\rif(e.button==1)\r{\rif(e.shiftKey){el.href=el.href+\"UpDown=10&\";el.click();}"
    "\relse if(e.ctrlKey){el.href=el.href+\"UpDown=5&\";el.click();}\r}\rreturn true;\r}";

// Null without a page, without a node on the page, or without such a child, so a child that is
// found also proves there is a page.
TNod* PageChild(int32_t child_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  return p != nullptr && p->CurrentNode != nullptr ? p->CurrentNode->ChildById(child_id) : nullptr;
}

}  // namespace

void EmitCheckBoxCell(int32_t page_code, int32_t field, bool checked) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<td>");
  p->WriteCheckBox(MakeControlName(page_code, field), "", checked, true);
  p->Write("</td>");
}

void EmitControlButton(int32_t page_code, int32_t field, int32_t text_id, int16_t width) {
  if (THTMLBuffer* p = CurrentPageBuffer)
    p->WriteButtonInput(MakeControlName(page_code, field), GetText(text_id), kEmitButtonSubmit, width);
}

// Leaves the row open: the caller adds its cells and then calls EmitLabelRowEnd.
void EmitLabelCell(std::string_view text) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write(p->LabelsRight ? "<tr><td align=Right>" : "<tr><td align=left>");
  p->WriteSpanText(text, true, false);
  p->Write("</td>");
}

void EmitLabelCellById(int32_t text_id) {
  EmitLabelCell(GetText(text_id));
}

void EmitLabelInputRow(int32_t page_code, int32_t field, std::string_view label, std::string_view value,
                       int16_t size) {
  EmitLabelCell(label);
  EmitInputCell(page_code, field, value, size, kEmitInputText);
  EmitLabelRowEnd();
}

void EmitLabelRowEnd() {
  EmitRaw("</tr>");
}

// The sign of the width is dropped, so -120 and 120 give the same cell. The colour comes without
// "#", which is written here.
void EmitPictureFrameCell(std::string_view colour, int16_t width) {
  EmitRaw(
      "<td align=\"center\" "
      "style=\"background-color:#FFFFFF;border-width:1px;border-style:solid;border-color:#" +
      Escape(colour, kEscapeHtmlAttribute) + ";width:" + std::to_string(std::abs(static_cast<int>(width))) +
      ";height:72px\">");
}

void EmitPositionedChildField(int16_t x, int16_t y, int32_t child_id, int16_t size) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* child = PageChild(child_id);
  if (p == nullptr || child == nullptr) return;
  const std::string position = PositionStyle(x, y, 0, 0, false);
  // Both conditions are needed for an input; a user without write permission, or a child without
  // the flag, gets plain text that posts nothing back.
  if (p->WritePermission && (child->Flags() & kEmitSavedFlag) != 0) {
    p->Write("\r<input type=\"text\" style=\"");
    EscapeOnto(*p, p->FontStyleDeclarations + position, kEscapeHtmlAttribute);
    p->Write("\"");
    EmitIdAttribute(WidgetId(child_id));
    EmitNameAttribute(child->GetPath());
    EmitValueAttribute(GetAsText(*child));
    EmitSizeAttribute(size);
    p->Write(">");
  } else {
    p->Write("<span style=\"");
    EscapeOnto(*p, position, kEscapeHtmlAttribute);
    p->Write("\"><i>");
    p->WriteEscaped(GetAsText(*child));
    p->Write("</i></span>");
  }
}

// On 255 for a missing child or page nothing has been opened, so the caller must write neither
// options nor "</select>". With submit set, choosing an option posts the surrounding form at once.
uint8_t EmitPositionedChildSelect(int16_t x, int16_t y, int32_t child_id, int16_t width, bool submit) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* child = PageChild(child_id);
  if (p == nullptr || child == nullptr) return 255;
  p->Write("<select");
  EmitIdAttribute(WidgetId(child_id));
  EmitNameAttribute(child->GetPath());
  p->Write(" size=\"1\" style=\"");
  EscapeOnto(*p, PositionStyle(x, y, 0, 0, false) + WidthStyle(width), kEscapeHtmlAttribute);
  p->Write("\"");
  if (submit) p->Write(" onChange=\"this.form.submit()\"");
  p->Write(">");
  // The low byte alone is returned: a value of 257 comes back as 1.
  return static_cast<uint8_t>(GetAsLong(*child));
}

void WriteRatioModeField(TNod* node, uint8_t mode, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  // A mode above 3 is shown as mode 0, which keeps the text id within the four mode texts and
  // leaves one option selected.
  if (mode > 3) mode = 0;
  if (!editable) {
    p->WriteSpanText(GetText(kEmitTextRatioFirst + mode), false, true);
    return;
  }
  p->BeginSelect(1, 0, node->GetPath(), true, "", false);
  for (int m = 0; m <= 3; ++m)
    p->AddOption(std::to_string(m), GetText(kEmitTextRatioFirst + m), m == mode, "");
  p->EndSelect();
}

// The script finds its three fields by their widget ids. A hidden input is written here for
// child_a alone; inputs for child_b and child_c have to come from elsewhere on the page.
void EmitFxCalcButton(int16_t x, int16_t y, int32_t child_a, int32_t child_b, int32_t child_c, bool flag,
                      int position) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->AddScriptFeature(kScriptFnctAff);
  if (TNod* a = PageChild(child_a)) {
    p->Write("<input type=hidden");
    EmitIdAttribute(WidgetId(child_a));
    EmitNameAttribute(a->GetPath());
    EmitValueAttribute(GetAsText(*a));
    p->Write(">");
  }
  static constexpr const char* kWords[] = {"top", "middle", "bottom"};
  // A position outside 0..2 falls back to "top", so the index stays inside kWords.
  const std::string extra = "onclick=\"WFnctAff(this,'" + WidgetId(child_a) + "','" + WidgetId(child_b) +
                            "','" + WidgetId(child_c) + "','" + LibFileUrlOfKind(kEmitPicFxCalcA, 2) + "','" +
                            LibFileUrlOfKind(kEmitPicFxCalcB, 2) + "'," + (flag ? "1" : "0") + ",'" +
                            Escape(GetText(kEmitTextFxCalc), kEscapeHtmlAttribute) + "','" +
                            kWords[position >= 0 && position <= 2 ? position : 0] + "');\"";
  EmitClickableImage(x, y, kEmitPicFxCalc, kEmitTextFxCalcTitle, extra);
}

// Nothing but blanks is changed, so a second pass does no harm: "a b%20c" gives "a%20b%20c" both
// times.
std::string EncodeSpacesInUrl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// With mask 5 (bits 0 and 2) and current 2 the list is "0=" and its name, "|", then "#2=" and its
// name. A current format whose bit is clear is left out, and then no entry is marked.
std::string DateFormatChoices(int current, uint32_t mask) {
  std::string list;
  for (int format = 0; format <= kDateFormatCount; ++format) {
    if ((mask & (1u << format)) == 0) continue;
    if (!list.empty()) list += '|';
    if (format == current) list += '#';
    list += std::to_string(format) + "=" + DateFormatText(format);
  }
  return list;
}

// The request is checked before the path is looked up, and the user's right once the node is
// known. False means that nothing was changed, whichever check failed.
bool DeleteNodeFromKillParam() {
  THTMLBuffer* p = CurrentPageBuffer;
  std::string path;
  if (p == nullptr || !p->GetParam("KILL", path) || path.empty() || !RequestMayAct()) return false;
  TNod* node = FindByPath(p->CurrentNode, path);
  if (node == nullptr || !UserMayDelete(node)) return false;
  // Freeing is put off because the running request may still use the node, which can even be the
  // page's own.
  node->FreeLater(true);
  return true;
}

// The searched text must match the start of the function in kEmitMoveUpDown; if one is renamed
// alone, each further call adds the function again.
void WriteMoveUpDownScript(THTMLBuffer& page) {
  if (!page.ScriptSectionHas(0, "function MoveUpDown(")) page.AddGlobalScriptLine(kEmitMoveUpDown);
}

void WriteOutOfResourcesPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Drops what the failed answer had already written, so that the error page starts from an empty
  // buffer.
  p->Clear(true);
  p->BeginPage(GetText(kEmitTextError) + ": " + GetText(kEmitTextOutOfResources), 0, false, 5);
  p->WriteEscaped(GetText(kEmitTextOutOfResources));
  p->EndPage();
}
