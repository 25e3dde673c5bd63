// Further rows, cells and header buttons of the page kit: upload button rows, the pop-up tool cell, the
// coefficient row with its calculator, the automatic refresh button and drag-and-drop moves.
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

// Builds larger pieces of a page from the buffer's simpler writers, and carries out a move that
// the user made by dragging. The row writers open a row, fill it and close it again in one call.
// Text that ends up in a script literal is escaped for the script first and, where the script sits
// in an attribute, for HTML after that. The coefficient row and the move both start from
// CurrentNode and do nothing without it.
constexpr int32_t kPicGraph = 26569, kPicAutoRefreshOn = 16153, kPicAutoRefreshOff = 16653;
constexpr int32_t kTextCoefficients = 41232, kTextCoefficientsHelp = 41316, kTextCalculation = 41571,
                  kTextAutoRefresh = 232622;

}  // namespace

std::string BuildNodeSrcReloadScript(std::string_view frame, const TNod* node, int32_t code,
                                     std::string_view parameters) {
  THTMLBuffer* p = CurrentPageBuffer;
  // `parameters` enters the URL only through BackParams, so without a current page the URL goes
  // out without them.
  std::string url = NodePageUrl(node, code) + (p != nullptr ? p->BackParams(parameters) : std::string());
  return BuildSrcLoadScript(Escape(frame, kEscapeScriptQuotes), Escape(url, kEscapeScriptQuotes));
}

void THTMLBuffer::WriteLabelUploadPairRow(std::string_view label, std::string_view caption1,
                                          std::string_view caption2, int code1, int code2, int16_t width) {
  BeginLabelRow(label);
  // The inner table keeps the buttons side by side within the one label row; the width applies to
  // each button, not to the pair.
  Write("<table><tr><td>");
  WriteUploadButton(code1, caption1, 1, width, "");
  Write("</td><td>");
  WriteUploadButton(code2, caption2, 1, width, "");
  Write("</td></tr></table>");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelUploadTripleRow(std::string_view label, std::string_view caption1,
                                            std::string_view caption2, std::string_view caption3, int code1,
                                            int code2, int code3, int16_t width) {
  BeginLabelRow(label);
  Write("<table><tr><td>");
  WriteUploadButton(code1, caption1, 1, width, "");
  Write("</td><td>");
  WriteUploadButton(code2, caption2, 1, width, "");
  Write("</td><td>");
  WriteUploadButton(code3, caption3, 1, width, "");
  Write("</td></tr></table>");
  EndLabelRow();
}

void THTMLBuffer::WriteToolLinkCellAligned(TNod* node, int32_t code, std::string_view parameters,
                                           std::string_view caption, std::string_view window_name,
                                           int32_t picture, int32_t title_id, int16_t width, int16_t height,
                                           bool scrollbars, bool resizable, int alignment) {
  Write("<td style=\"background-color:#D0D0D0; width: 1%;" + AlignStyle(alignment) + "\">");
  // WriteNodePopupLink takes resizable before scrollbars and height before width, the reverse of
  // this method's parameters. The types would let a swap compile unnoticed.
  WriteNodePopupLink(node, code, parameters, caption, resizable, scrollbars, height, width, 0, title_id,
                     picture, window_name);
  Write("</td>");
}

void THTMLBuffer::WriteCoefficientsRow(int32_t child_a, int32_t child_b, int32_t child_f, bool input_mode,
                                       int placement) {
  if (CurrentNode == nullptr) return;
  TNod* a = CurrentNode->ChildById(child_a);
  TNod* b = CurrentNode->ChildById(child_b);
  TNod* f = CurrentNode->ChildById(child_f);
  // All three children are checked before the first write, so a missing one leaves no half-written
  // row.
  if (a == nullptr || b == nullptr || f == nullptr) return;
  TCurrentPageScope scope(this);
  // The picture's onclick calls WFnctAff, so the page has to ask for that script.
  AddScriptFeature(kScriptFnctAff);
  WriteEditRowById(kTextCoefficients);
  auto input = [&](TNod* n, int32_t id) {
    // The id comes from the child's id, not from its path, because the WFnctAff call below names
    // the fields by the same WidgetId.
    Write("\r<input type=\"text\" id=\"" + WidgetId(id) + "\"");
    EmitNameAttribute(n->GetPath());
    EmitValueAttribute(GetAsText(*n));
    Write(" size=\"10\"");
    EmitStyleAttribute(FontStyleDeclarations);
    Write(">");
  };
  Write("<td>");
  input(a, child_a);
  Write("</td><td><b>   B </b></td><td>");
  input(b, child_b);
  // The third value has no visible field; the hidden input lets the calculator reach it and posts
  // it with the form.
  Write("<input type=hidden id=" + WidgetId(child_f));
  EmitNameAttribute(f->GetPath());
  EmitValueAttribute(GetAsText(*f));
  Write("></td><td>");
  BeginLibImage(kPicHelper);
  Write(" title=\"");
  WriteEscaped(GetText(kTextCoefficientsHelp));
  // The ids go in the order f, a, b, which differs from the order of the fields on the page.
  Write("\" style=\"cursor:pointer;\" onclick=\"WFnctAff(this,'");
  Write(WidgetId(child_f));
  Write("','");
  Write(WidgetId(child_a));
  Write("','");
  Write(WidgetId(child_b));
  Write("','");
  // The script escape must come first: the browser undoes the HTML escape before it runs the
  // script, so the quotes inside the literal must still be escaped then.
  EscapeOnto(*this, Escape(MakePageUrl(LibFileUrlOfKind(kPicGraph, 2)), kEscapeScriptQuotes),
             kEscapeHtmlAttribute);
  Write("','");
  EscapeOnto(*this, Escape(MakePageUrl(LibFileUrlOfKind(kPicEnable, 2)), kEscapeScriptQuotes),
             kEscapeHtmlAttribute);
  Write("',");
  Write(input_mode ? "1" : "0");
  Write(",'");
  EscapeOnto(*this, Escape(GetText(kTextCalculation), kEscapeScriptQuotes), kEscapeHtmlAttribute);
  Write("','");
  Write(PlacementWord(placement));
  Write("');\"></td>");
  EndEditRow();
}

// Only reads the session variable; the button submits `code`, and switching the variable is left
// to whoever handles it. While it is off, RefreshPeriod keeps the value it had.
void THTMLBuffer::AddAutoRefreshButton(std::string_view session_var, uint16_t period, int code) {
  int32_t picture = kPicAutoRefreshOff;
  if (GetSessionVarBool(session_var, false)) {
    RefreshPeriod = period;
    picture = kPicAutoRefreshOn;
  }
  AddHeaderSubmitButton(picture, GetText(kTextAutoRefresh), code);
}

// Null means that no move was asked for, that it was refused or that it failed; a caller can't
// tell these apart.
TNod* THTMLBuffer::ApplyDragDropMove(const TNod* excluded) {
  std::string value;
  if (CurrentNode == nullptr || !GetViewStateValue("WDDV", value, 255)) return nullptr;
  size_t semicolon = value.find(';');
  if (semicolon == std::string::npos) return nullptr;
  // A path that starts with neither ":" nor "." gets a leading dot: "A.B;:C" gives ".A.B" for the
  // moved node and ":C" for its new parent. An empty path stays empty.
  auto relative = [](std::string path) {
    if (!path.empty() && path[0] != ':' && path[0] != '.') path.insert(0, ".");
    return path;
  };
  TNod* moved = FindByPath(CurrentNode, relative(value.substr(0, semicolon)));
  TNod* parent = FindByPath(CurrentNode, relative(value.substr(semicolon + 1)));
  // `excluded` is a node the caller wants to stay where it is; only the moved node is compared
  // with it, not the parent.
  if (moved == nullptr || moved == excluded || parent == nullptr) return nullptr;
  // A move changes two places of the tree: the user must be allowed to write both.
  if (!WritePermission || !UserLevelAtLeast(moved->GetWriteLevel()) ||
      !UserLevelAtLeast(parent->GetWriteLevel()))
    return nullptr;
  return Reparent(moved, parent, false, std::string_view()) ? moved : nullptr;
}
