// The block page: the link parameters, the commands on child blocks, the posted actions, then the header and
// the I/O table (inputs with their sources, the block drawing with values and parameters, the outputs).
#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/function_block.h"

namespace {

constexpr char kBlockNameBase[] = "F";
constexpr int kBlockNameDigits = 4;

// A parameter is a child that is neither a pin nor "View" (id 1). "InCount" has id 2 and passes
// the id test, so it has to be excluded by name.
bool IsParameter(const TNod& child) {
  if (child.IsOfClass(ClassTNodPropIO) || child.Id() <= 1) return false;
  std::string name = child.GetName();
  return name != "InCount" && name != "DynVarCount";
}

std::string Attribute(std::string_view text) {
  return Escape(text, kEscapeHtmlAttribute);
}

// Zero means that the kind has no text box; WriteValueCell then writes nothing.
int16_t TextBoxSize(uint8_t kind) {
  switch (kind) {
    case kKindSmall:
      return 3;
    case kKindShort:
      return 5;
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      return 10;
    case kKindString:
      return 15;
    default:
      return 0;
  }
}

}  // namespace

// Commands come before the drawing so that the page shows their result. The two early returns
// protect what is already in the buffer, a sibling's page or a redirection, which WriteBlockPage
// would clear.
void TNodFnct::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  ApplyLinkParams(*p);
  ApplyItemCommand(*p);
  if (ApplyPostedActions(*p)) return;
  if (p->PageCode == kFnctPageFinished) return;
  WriteBlockPage(*p);
}

void TNodFnct::ApplyLinkParams(THTMLBuffer& page) {
  // Only nodes of this block, for a user who may write it: a request names the node by its path.
  auto kill = [&] {
    TNod* node = page.GetParamNode("KILL", ClassTNod);
    // The block itself is excluded because its own page is being produced; nodes flagged built-in
    // are kept as well.
    if (node != nullptr && node != this && IsInside(node, this) && !(node->Flags() & kNodBuiltIn) &&
        page.WritePermission && RequestMayAct())
      node->Destroy();
    // Removed whether or not the node was destroyed, so the request is not carried on with the
    // parameter.
    page.RemoveParam("KILL");
  };
  kill();
  if (page.HasParam("INV")) {
    TNod* not_node = page.GetParamNode("INV", ClassTNod);
    // The node must be a boolean directly under a TNodLinkRCplDyn, so a path to another boolean in
    // the block, such as a parameter, changes nothing.
    if (not_node != nullptr && page.WritePermission && IsInside(not_node, this) &&
        not_node->GetInfo().ValueKind == kKindBoolean && not_node->Parent() != nullptr &&
        not_node->Parent()->IsOfClass(ClassTNodLinkRCplDyn))
      SetAsBoolean(*not_node, !GetAsBoolean(*not_node));
    page.RemoveParam("INV");
  }
  kill();
}

void TNodFnct::ApplyItemCommand(THTMLBuffer& page) {
  int32_t code = page.PageCode;
  if (code < kFnctPageMoveUp || code > kFnctPageFree) return;
  TNod* item = page.GetItemNode(ClassTNodFnct);
  // Only a direct child is accepted: a block deeper down, or one of another parent, is left alone.
  if (item != nullptr && item->Parent() == this && page.WritePermission) {
    switch (code) {
      case kFnctPageMoveUp:
        MoveAmongSiblings(item, kMoveUp);
        break;
      case kFnctPageMoveDown:
        MoveAmongSiblings(item, kMoveDown);
        break;
      // Copying and deleting come only from a confirmed POST.
      case kFnctPageDuplicate:
        if (RequestMayAct()) Duplicate(item, MakeFreeNumberedName(kBlockNameBase, kBlockNameDigits));
        break;
      // After the range test above, only kFnctPageFree can arrive here.
      default:
        if (RequestMayAct()) item->Destroy();
        break;
    }
  }
  // Set even when the command was refused. ApplyPostedActions tests this code next, and the header
  // form is built with it, so the form does not carry the move or deletion again.
  page.PageCode = kFnctPageList;
}

// Returns true only when a sibling's page was rendered; actions handled within this block let the
// loop go on and end in false.
bool TNodFnct::ApplyPostedActions(THTMLBuffer& page) {
  if (!page.BeginPostedActions()) return false;
  std::string value;
  int code = 0;
  while (page.NextPostedAction(value, code)) {
    if (code >= kFnctActionFirst && code <= kFnctActionLast) {
      TNod* sibling = code == kFnctActionFirst      ? FirstSiblingOfClass(this, ClassTNodFnct)
                      : code == kFnctActionPrevious ? PrevSiblingOfClass(this, ClassTNodFnct)
                      : code == kFnctActionNext     ? NextSiblingOfClass(this, ClassTNodFnct)
                                                    : LastSiblingOfClass(this, ClassTNodFnct);
      // No sibling in that direction: the button has no effect and the remaining actions are still
      // read.
      if (sibling == nullptr) continue;
      // The sibling opens on the same page code. The loop stops at once, because the buffer now
      // holds another block's page.
      page.RenderNodePage(sibling, page.PageCode);
      return true;
    }
    // On the list page this code carries a class id and not a control value, so each path here
    // ends in continue and HandleCommand does not see it.
    if (code == kFnctActionControl && page.PageCode == kFnctPageList) {
      if (page.PostedPageCode != 0 || page.PostedIndex != 1 || !page.WritePermission) continue;
      const TNodClass& cls = NodClassById(static_cast<uint32_t>(StrToInt(value)));
      // The id comes from the request, so the class must be a real one, have a creator and descend
      // from TNodFnct before a child is made from it.
      if (!cls.Placeholder && cls.Creator != nullptr && NodClassInherits(&cls, ClassTNodFnct)) {
        FindOrCreateChild(&cls, MakeFreeNumberedName(kBlockNameBase, kBlockNameDigits), true);
      }
      continue;
    }
    // Goes through the virtual method, so a family can take its own codes, as the dynamic blocks
    // do for adding and removing an input.
    HandleCommand(code);
  }
  return false;
}

void TNodFnct::HandleCommand(int code) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (code != kFnctActionBack || p == nullptr) return;
  p->RedirectToNode(Parent(), 0, "");
  // This code is what makes WritePage stop and leave the redirection as the answer.
  p->PageCode = kFnctPageFinished;
}

void TNodFnct::WriteBlockPage(THTMLBuffer& page) {
  page.Clear(false);
  page.MarkGridPresent();
  uint64_t buttons = HeaderButtons({8, 10, 12, 19});
  WriteHeaderExtra(buttons);
  TNodInfo info = GetInfo();
  std::string title = GetName() + ": " + GetText(kTextFunction) + " " + GetText(info.NameText);
  page.BeginHeaderForm(title, static_cast<int32_t>(info.Icon), this, page.PageCode, buttons, true);
  page.BeginTabBar();
  page.EndTabBar();
  // Computed again before the table is written, so the outputs shown match the inputs and
  // parameters as they are now, without waiting for the next cycle.
  Compute();
  WriteIOTablePage();
}

// The table needs user level 3 and the default page code; otherwise the page stops after its
// header.
void TNodFnct::WriteIOTablePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || !UserLevelAtLeast(3) || p->PageCode != kFnctPageDefault) return;
  p->Write("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:100%\">");
  WriteTableHeader();
  p->Write("<tr><td style=\"width:300px;vertical-align:top\"><table cellspacing=\"0\" style=\"width:100%\">");
  // The sources listed here and the input names in the drawing are separate tables that line up
  // only because both walk the children in the same order with rows of 25 px: the third input
  // stands at 50 to 75 px in each.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodPropIOIn)) WriteInputRow(*c, false);
  }
  p->Write("</table></td>");
  WriteBlockDrawing(*p);
  p->Write("<td style=\"vertical-align:top\"><table cellspacing=\"0\">");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodPropIOOut)) WriteOutputRow(*c, true);
  }
  p->Write("</table></td></tr><tr><td colspan=\"3\" style=\"height:100%\"></td></tr></table>");
}

void TNodFnct::WriteBlockDrawing(THTMLBuffer& page) {
  TKindRecord record;
  // The virtual call brings in the family's own picture; the base fills in the class icon and the
  // frame.
  GetKindRecord(record);
  page.Write(
      "<td style=\"width:300px;vertical-align:top;background-color:#FAD278\"><table cellspacing=\"0\" "
      "style=\"font-size:10px;color:white;width:100%;height:100%\"><tr>");
  page.Write("<td style=\"width:30px;vertical-align:top\"><table cellspacing=\"0\">");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodPropIOIn)) WriteInputRow(*c, true);
  }
  page.Write("</table></td><td style=\"width:1px;vertical-align:top\"><table cellspacing=\"0\">");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    // Parameters share the row writer of the inputs; having no place in the source column, they
    // get a column of their own.
    if (IsParameter(*c)) WriteInputRow(*c, true);
  }
  page.Write(
      "</table></td><td style=\"width:40px;text-align:center;border-left:2px solid #FAD685;"
      "border-right:2px solid #FAD685;background-image:url('");
  page.Write(Attribute(MakePageUrl(LibFileUrlOfKind(static_cast<int32_t>(record.FramePicture2), 2))));
  page.Write("')\">");
  page.WriteLibImage(static_cast<int32_t>(record.Picture), "");
  page.Write("</td><td style=\"width:30px;vertical-align:top\"><table cellspacing=\"0\">");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodPropIOOut)) WriteOutputRow(*c, false);
  }
  page.Write("</table></td></tr></table></td>");
}

void TNodFnct::WriteTableHeader() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<tr style=\"height:30px\"><td colspan=\"3\"></td></tr>");
}

// Blob values get no row in either form, which keeps the two input columns aligned.
void TNodFnct::WriteInputRow(TNod& node, bool value_form) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node.GetInfo().ValueKind == kKindBlob) return;
  TNod* link = FirstChildOfClass(&node, ClassTNodLinkR);
  // The source is null both without a link and with a link that has no target; the two cases
  // differ below, where a link without a target still gets its picture.
  TNod* source = link != nullptr ? static_cast<TNodLinkR*>(link)->Target() : nullptr;
  if (value_form) {
    p->Write("<tr style=\"height:25px\"><td style=\"text-align:left;font-size:12px;white-space:nowrap\"><b>");
    p->WriteEscaped(node.GetName());
    p->Write("</b>&nbsp;");
    // Only an input without a source can be edited, and only if its value is persistent and the
    // user may write.
    bool editable = source == nullptr && p->WritePermission && (node.Flags() & kNodValuePersistent) != 0;
    WriteValueCell(node, editable);
    p->Write("</td></tr>");
    return;
  }
  p->Write("<tr style=\"height:25px\">");
  if (link == nullptr) {
    // An input without a link still takes an empty row, otherwise the rows after it would move up
    // against the drawing.
    p->Write("<td></td><td style=\"width:20px\"></td></tr>");
    return;
  }
  p->Write("<td style=\"text-align:right;white-space:nowrap\">");
  if (source != nullptr) p->WriteEscaped(source->GetLabel());
  p->Write("</td><td style=\"width:20px\">");
  TNod* not_node = link->ChildById(kLinkNot);
  if (not_node != nullptr && not_node->GetInfo().ValueKind == kKindBoolean) {
    bool inverted = GetAsBoolean(*not_node);
    // The link leads back to this page with the node named in "INV"; ApplyLinkParams reads it and
    // reverses the boolean before the page is drawn again.
    p->WriteLink(p->NodeUrlWithParams(this, p->PageCode, AppendUrlParamNodeName("INV", not_node)), "", 0,
                 false, kTextClickToReverse, inverted ? kPicFnctLinkNot : kPicFnctLink, "");
  } else {
    p->WriteLibImage(kPicFnctLink, "");
  }
  p->Write("</td></tr>");
}

void TNodFnct::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  uint8_t kind = node.GetInfo().ValueKind;
  if (kind == kKindBoolean) {
    // The field is named by the node's path, here as in the text box below, so the posted form
    // tells which node a value belongs to.
    p->WriteCheckBox(node.GetPath(), "", GetAsBoolean(node), editable);
    return;
  }
  int16_t size = TextBoxSize(kind);
  if (size == 0) return;
  p->Write("<input type=\"text\" name=\"" + Attribute(node.GetPath()) + "\" value=\"" +
           Attribute(GetAsText(node)) + "\" size=\"" + IntToStr(size) + "\"");
  if (!editable) p->Write(" readonly style=\"background-color:#C0C0C0\"");
  p->Write(">");
}

// The value form fills the right-hand column and the name form the edge of the drawing; equal row
// heights keep each name beside its value.
void TNodFnct::WriteOutputRow(TNod& output, bool value_form) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if (value_form) {
    p->Write("<tr style=\"height:25px\"><td style=\"text-align:right;white-space:nowrap\">");
    p->WriteLibImage(kPicFnctOutput, "");
    p->Write("&nbsp;<i>");
    p->WriteEscaped(GetAsText(output));
    p->Write("</i></td></tr>");
  } else {
    p->Write("<tr style=\"height:25px\"><td style=\"text-align:left;white-space:nowrap\"><b>");
    p->WriteEscaped(output.GetName());
    p->Write("</b></td></tr>");
  }
}

void TNodFnctDynIO::WriteTableHeader() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Without dynamic inputs the base's blank row is written, of the same 30 px height as the row
  // with buttons.
  if (!DynamicInputs()) {
    TNodFnct::WriteTableHeader();
    return;
  }
  p->Write("<tr style=\"height:30px\"><td>");
  // The conditions mirror the limits of SetInputCount: adding is offered below 8 inputs, removing
  // above the minimum.
  p->WriteImageSubmit(kFnctActionAddInput, kPicAdd, add_hint_text_, InputCount() < kFnctMaxInputs);
  p->WriteImageSubmit(kFnctActionRemoveInput, kPicDelete, remove_hint_text_, MinimumInputs() < InputCount());
  p->Write("</td><td></td><td></td></tr>");
}

void WriteTimeUnitSelector(THTMLBuffer& page, TNod& node, bool per_unit) {
  // An out-of-range value only affects the selection: 7 shows as option 2, and the node keeps its
  // 7.
  int32_t selected = std::clamp(GetAsLong(node), 0, 2);
  page.BeginSelect(1, 0, node.GetPath(), true, "", false);
  // The three texts of a series have consecutive ids: with per_unit, option 2 takes 952009 + 2 =
  // 952011, "Par heure".
  uint32_t first = per_unit ? kTextPerTimeUnitFirst : kTextTimeUnitFirst;
  for (int32_t i = 0; i < 3; ++i)
    page.AddOption(IntToStr(i), GetText(first + static_cast<uint32_t>(i)), i == selected, "");
  page.EndSelect();
}
