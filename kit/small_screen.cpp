/*
 * Writes the HTML of small-screen pages into the current page buffer, or nothing when there is
 * none. A field starts with a bold caption, followed by an input control or by escaped text,
 * depending on the page's write permission. The mode fields build on the same caption and select
 * helpers, and a forced value is written by the plain value writer. The list class opens its table
 * in WriteHeader, writes the items in WriteRows and closes the table in WriteTitleBar, so the
 * markup nests only in that order.
 */
#include "kit/small_screen.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/values.h"

namespace {

void WriteCaption(THTMLBuffer& p, std::string_view caption) {
  p.Write("<b>");
  p.WriteEscaped(std::string(caption) + ": ");
  p.Write("</b>");
}

// Three conditions must hold together: the caller's flag, write permission on the current page and
// the persistent bit in the node's record flags.
bool MayEdit(const TNod& node, bool editable) {
  const THTMLBuffer* p = CurrentPageBuffer;
  return editable && p != nullptr && p->WritePermission && (node.GetRecordFlags() & kNodValuePersistent) != 0;
}

// An option's value is its caption's position counted from 0, so the order of the captions must
// follow the numbers kept in the mode node.
void WriteModeSelect(THTMLBuffer& p, TNod& mode, int current, std::initializer_list<std::string> captions) {
  p.BeginSelect(1, 0, mode.GetPath(), false, "", false);
  int value = 0;
  for (const std::string& caption : captions) {
    p.AddOption(IntToStr(value), caption, value == current, "");
    ++value;
  }
  p.EndSelect();
}

}  // namespace

std::string PPCShortLabel(std::string_view text, std::string_view suffix, size_t limit) {
  // The suffix is not written here, it only reserves room: a limit of 20 with a suffix of 4
  // characters leaves 20 - 4 - 3 = 13. Where nothing is left the limit becomes 0, as the unsigned
  // subtraction would wrap round.
  if (!suffix.empty()) limit = limit > suffix.size() + 3 ? limit - suffix.size() - 3 : 0;
  if (text.size() <= limit) return Escape(text, kEscapeHtmlText);
  // With a limit of 13 a longer text keeps 10 characters before the dots; a limit of 3 or less
  // keeps none.
  const size_t keep = limit > 3 ? limit - 3 : 0;
  // The text is escaped for the script string first and the whole call for the attribute second,
  // because the browser decodes the attribute before it runs the script.
  return "<a href=\"#\" onClick=\"" +
         Escape("alert('" + Escape(text, kEscapeScriptString) + "')", kEscapeHtmlAttribute) +
         "\" class=\"alert\">" + Escape(text.substr(0, keep), kEscapeHtmlText) + "...</a>";
}

void PPCWriteValue(TNod* node, bool editable, int16_t width) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  TZODValue value;
  node->GetValue(value);
  if (value.Kind == kKindBlob) {
    p->Write("BLOB");
    return;
  }
  if (MayEdit(*node, editable)) {
    switch (value.Kind) {
      case kKindBoolean:
        p->BeginSelect(1, 0, node->GetPath(), false, "", false);
        p->AddOption("0", GetText(kTextPPCFalse), !GetAsBoolean(*node), "");
        p->AddOption("1", GetText(kTextPPCTrue), GetAsBoolean(*node), "");
        p->EndSelect();
        return;
      case kKindSmall:
        p->WriteNodeTextInput(3, false, node, "", "", false, "");
        return;
      case kKindShort:
        p->WriteNodeTextInput(5, false, node, "", "", false, "");
        return;
      case kKindLong:
      case kKindSingle:
      case kKindDouble:
        p->WriteNodeTextInput(10, false, node, "", "", false, "");
        return;
      case kKindString:
        p->WriteNodeTextInput(width, false, node, "", "", false, "");
        return;
      default:
        return;
    }
  }
  if (value.Kind == kKindSingle || value.Kind == kKindDouble)
    p->WriteEscaped(FloatToStrDec(GetAsDouble(*node), 2));
  else
    p->WriteEscaped(GetAsText(*node));
}

// A null node still gets its caption; PPCWriteValue then returns without a value.
void PPCWriteFieldValue(TNod* node, std::string_view caption, bool editable, int16_t width) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  WriteCaption(*p, caption);
  PPCWriteValue(node, editable, width);
}

void PPCWriteNodeFieldById(TNod* node, int32_t caption_id, bool editable, int16_t width) {
  PPCWriteFieldValue(node, GetText(caption_id), editable, width);
}

void PPCWriteModeField(TNod* mode, std::string_view text1, std::string_view text2, int32_t caption_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || mode == nullptr) return;
  WriteCaption(*p, GetText(caption_id));
  // The stored number is clamped because it indexes captions below: 7 becomes 2, -1 becomes 0.
  const int v = std::clamp<int>(GetAsSmall(*mode), 0, 2);
  const std::string forced = GetText(kTextPPCForced) + ": ";
  const std::string captions[] = {GetText(kTextPPCAutomatic), forced + std::string(text1),
                                  forced + std::string(text2)};
  if (p->WritePermission)
    WriteModeSelect(*p, *mode, v, {captions[0], captions[1], captions[2]});
  else
    p->WriteEscaped(captions[v]);
}

void PPCWriteNodeField(TNod* mode, TNod* forced, int32_t caption_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || mode == nullptr) return;
  WriteCaption(*p, GetText(caption_id));
  const int v = std::clamp<int>(GetAsSmall(*mode), 0, 2);
  if (p->WritePermission) {
    WriteModeSelect(*p, *mode, v, {GetText(kTextPPCAutomatic), GetText(kTextPPCForced)});
    // The forced value is offered in whichever mode is set, so both can be edited on one panel;
    // PPCWriteValue still checks the persistent bit of the forced node itself.
    if (forced != nullptr) {
      p->Write("<br>");
      PPCWriteNodeFieldById(forced, kTextPPCValue, true, 10);
    }
    return;
  }
  // For reading, mode 1 alone counts as forced, and its value follows in brackets, cut to 127
  // characters.
  std::string text = GetText(v == 1 ? kTextPPCForced : kTextPPCAutomatic);
  if (v == 1 && forced != nullptr) text += " (" + GetAsText(*forced).substr(0, 127) + ")";
  p->WriteEscaped(text);
}

// Expects an open cell and row from the caller, and leaves the new cell open for the caller to
// fill and close.
void PPCEmitLastCellRow() {
  if (THTMLBuffer* p = CurrentPageBuffer)
    p->Write("</td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">");
}

void PPCWriteTab(std::string_view caption, TNod* page_node, TNod* resource, int32_t code) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || page_node == nullptr) return;
  const bool current = p->PageCode == code;
  const int32_t left = current ? 6048 : 6543, middle = current ? 6388 : 6763, right = current ? 6218 : 6653;
  // Only the tab of the page being shown carries the resource in its link; the other tabs lead to
  // their page without ITEM.
  const std::string url =
      current && resource != nullptr
          ? p->NodeUrlWithParams(page_node, code, AppendUrlParamNodeName("ITEM", resource))
          : NodePageUrl(page_node, code);
  p->Write("<td><table cellspacing=\"0\" class=\"Onglet\"><tr>");
  p->Write("<td style=\"width:3px;background-image:url(" + LibFileUrlOfKind(left, 2) + ");\"></td>");
  p->Write("<td style=\"background-image:url(" + LibFileUrlOfKind(middle, 2) + ");\"><a href=\"");
  p->WriteEscaped(MakePageUrl(url));
  p->Write("\"> ");
  p->WriteEscaped(caption);
  p->Write(" </a></td>");
  p->Write("<td style=\"width:3px;background-image:url(" + LibFileUrlOfKind(right, 2) + ");\"></td>");
  p->Write("</tr></table></td><td>&nbsp;</td>");
}

void THTMLGridPPC::WriteHeader() {
  if (THTMLBuffer* p = PageBuffer()) p->Write("<table cellspacing=\"0\" class=\"Grid\">");
}

void THTMLGridPPC::WriteRows(bool) {
  int32_t n = 0;
  for (TObjQueue* item : items_) {
    // The limit is tested before an item is written: with RowLimit 2 the loop writes two items and
    // stops at the third.
    if (RowLimit > 0 && n >= RowLimit) break;
    WriteItem(item);
    ++n;
  }
}

void THTMLGridPPC::WriteTitleBar() {
  if (THTMLBuffer* p = PageBuffer()) p->Write("</table>");
}
