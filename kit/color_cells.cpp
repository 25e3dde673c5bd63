// The colour entry of a node found by its serial number, and the picture-explorer row of a child.
#include <string>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

constexpr int32_t kTextChooseColor = 41669;
constexpr int32_t kPicPickerClose = 43290;

// Serial numbers start at 1; 0 is a node that has none.
TNod* FindBySerialBelow(TNod* top, int32_t serial) {
  if (serial <= 0) return nullptr;
  // The top node itself is tested first, then the nodes below it up to the first match. A serial
  // number that is not there costs a walk through the whole tree.
  for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false))
    if (n->Serial() == serial) return n;
  return nullptr;
}

}  // namespace

void WriteColorCellBySerial(THTMLBuffer& page, int32_t serial, int placement) {
  // The picker script is asked for before the node is looked up, so the page gets it even when no
  // cell is written.
  page.AddScriptFeature(kScriptColorPicker);
  TNod* node = page.CurrentNode != nullptr ? FindBySerialBelow(page.CurrentNode, serial) : nullptr;
  if (node == nullptr) return;
  TCurrentPageScope scope(&page);
  // The onclick below passes this id with a trailing "_" as a bare script name, which browsers
  // resolve to the element with that id. It must therefore be a valid identifier: serial 5 gives
  // ZID_5_, and the search has ruled out negative numbers, so no minus sign can appear.
  const std::string id = "ZID_" + std::to_string(serial);
  const std::string value = GetAsText(*node);
  const int32_t colour = ColorFromText(value, -1);
  page.Write("<td>\r<input type=\"text\" id=\"" + id + "_\"");
  // The browser sends the value under the node's path, which tells the receiver which node it is
  // for.
  EmitNameAttribute(node->GetPath());
  EmitValueAttribute(value);
  page.Write(" size=\"7\"");
  // White text keeps the value readable on a dark colour.
  std::string style = ColorStyle(colour, true) + (IsDarkColor(colour) ? "color:#FFFFFF;" : "");
  if (!style.empty()) page.Write(" style=\"" + style + "\"");
  page.Write("></td><td>");
  page.BeginLibImage(kPicHelper);
  page.Write(" title=\"");
  page.WriteEscaped(GetText(kTextChooseColor));
  page.Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WColorPicker(this," + id + "_,'");
  EscapeOnto(page, Escape(GetText(kTextChooseColor), kEscapeScriptQuotes), kEscapeHtmlAttribute);
  page.Write("','");
  EscapeOnto(page, Escape(MakePageUrl(LibFileUrlOfKind(kPicPickerClose, 2)), kEscapeScriptQuotes),
             kEscapeHtmlAttribute);
  page.Write("','");
  page.Write(PlacementWord(placement));
  page.Write("');\"></td>");
}

void WriteChildExplorerRow(THTMLBuffer& page, int32_t label_id, int32_t child_id, int16_t size) {
  TNod* child = page.CurrentNode != nullptr ? page.CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  page.BeginLabelRow(GetText(label_id));
  // The hook is optional, and without it the row falls back to a plain text input for the child.
  if (PictureHooks.PickField)
    PictureHooks.PickField(page, child, size);
  else
    page.WriteNodeTextInput(size, false, child, "", "", false, "");
  page.EndLabelRow();
}
