// The unit editor and the unit summary of the node pages, written with the page kit.
//
// Every choice of the editor is a drop-down selector: a division showing the current choice, a hidden input
// named by MakeControlName(control number, field) holding its value, and a list whose items copy their value
// into the input and submit the form. The page reads the posted field back and applies it to the node's
// code with ApplyPostedUnitChoices.
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "tree/units/units.h"

namespace {

constexpr int32_t kUnitStyleSheet = 3584765;
constexpr int32_t kUnitSummaryPicture = 3587220;
constexpr int32_t kUnitIcon = 5891;
// Frame pictures: header left, middle, right; footer left, middle, right; the icon's badge; the body.
constexpr int32_t kFrame[] = {3587697, 3588035, 3588850, 3589086, 3589275, 3589443, 3589686, 3589914};

// Session variables: the owner whose editor was drawn last, and the family filter chosen in it. A
// missing filter variable reads as 0, which means no filter.
constexpr const char* kOwnerVar = "ZUM_Owner";
constexpr const char* kFamilyVar = "ZUM_Familly";

// The result is escaped for an attribute, so callers put it straight into src="..." or a url(...)
// inside a style attribute and must not escape it again.
std::string PictureUrl(int32_t picture) {
  return Escape(MakePageUrl(LibFileUrl(picture)), kEscapeHtmlAttribute);
}

// One selector. Read-only: the division holds a paragraph of class "Disable".
void WriteSelector(THTMLBuffer& b, int field, int32_t control, const std::vector<TUnitChoice>& items,
                   std::string_view current, std::string_view title, bool editable, bool row_ids) {
  // The field's word builds the ids that tie the division, the input and the list together; the
  // scripts below find the input and the list by these ids.
  const std::string word = UnitFieldWord(field);
  const std::string list_id = "ZUMList" + word;
  b.Write("<div id=\"ZUMSelect" + word + "\" class=\"Selector\"");
  if (editable) {
    // The tag opened above is still unclosed: the editable form adds its handlers and then the
    // ">", the read-only form adds the ">" alone. A click shows the list and leaving the division
    // hides it.
    b.Write(" onclick=\"document.getElementById('" + list_id +
            "').style.visibility='visible';\" onmouseleave=\"document.getElementById('" + list_id +
            "').style.visibility='hidden';\">");
    b.Write("<p");
  } else {
    b.Write("><p class=\"Disable\"");
  }
  if (!title.empty()) {
    // EmitAttribute takes no buffer and writes to the current page, so b is made current for the
    // call.
    TCurrentPageScope scope(&b);
    EmitAttribute("title", title);
  }
  b.Write(">");
  b.WriteEscaped(current);
  b.Write("</p>");
  // A read-only selector ends here without a hidden input, so the form posts nothing for this
  // field and the items are not looked at.
  if (!editable) {
    b.Write("</div>");
    return;
  }
  const std::string value_id = "ZUMValue" + word;
  // Stays 0 when no item is selected, for example when the family filter hides the current unit's
  // group; the input then posts 0 although the division shows the real name.
  int value = 0;
  for (const TUnitChoice& item : items)
    if (item.Selected) value = item.Value;
  b.Write("<input type=\"hidden\" id=\"" + value_id + "\" name=\"" + MakeControlName(control, field) +
          "\" value=\"" + std::to_string(value) + "\">");
  b.Write("<ul id=\"" + list_id + "\"");
  if (UnitSelectorIsBig(field, items.size(), row_ids)) b.Write(" class=\"BigDropDown\"");
  b.Write(">");
  for (const TUnitChoice& item : items) {
    std::string v = std::to_string(item.Value);
    b.Write("<li value=\"" + v + "\"");
    // Neutral is tested first, so a value 0 item that is also the current one gets class "Init",
    // not "Selected".
    if (item.Neutral)
      b.Write(" class=\"Init\"");
    else if (item.Selected)
      b.Write(" class=\"Selected\"");
    if (!item.Title.empty()) {
      TCurrentPageScope scope(&b);
      EmitAttribute("title", item.Title);
    }
    // A click submits the whole form, so the hidden inputs of the other editable selectors are
    // posted along with the changed one. ApplyPostedUnitChoices therefore has to cope with several
    // fields in one post.
    b.Write(" onclick=\"var v=document.getElementById('" + value_id + "');v.value='" + v +
            "';v.form.submit();\">");
    b.WriteEscaped(item.Text);
    b.Write("</li>");
  }
  b.Write("</ul></div>");
}

// Text of the first selected item. The fallback serves lists in which the current value does not
// occur, so that the selector still shows what the code says.
std::string CurrentText(const std::vector<TUnitChoice>& items, std::string_view fallback) {
  for (const TUnitChoice& item : items)
    if (item.Selected) return item.Text;
  return std::string(fallback);
}

// Leaves the row's second cell open: the caller writes its selectors into it and then closes it
// with "</td></tr>".
void BeginEditorRow(THTMLBuffer& b, bool row_ids, const char* id, uint32_t title_text) {
  b.Write("<tr");
  if (row_ids) b.Write(std::string(" id=\"") + id + "\"");
  b.Write("><td class=\"Title\">");
  b.WriteEscaped(GetText(static_cast<int32_t>(title_text)));
  b.Write("</td><td>");
}

}  // namespace

void WriteUnitSummary(uint32_t code) {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr) return;
  b->Write("<table style=\"font-size:13px;border-collapse:collapse;\"><tr><td>");
  b->WriteLibImageTitleText(kUnitSummaryPicture, UnitDescription(code, true, false));
  b->Write("</td><td>");
  b->WriteEscaped(UnitDescription(code, false, true));
  b->Write("</td></tr></table>");
}

// Settles the family filter in the session first, because the item lists depend on it, then writes
// a frame of three rows: header, body and footer. The body holds an inner table with the unit row
// followed by material, type and function.
void WriteUnitTable(int32_t owner, uint32_t code, int32_t control, uint32_t editable_mask, bool icon,
                    bool row_ids) {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr) return;
  b->AddStyleSheetLink(kUnitStyleSheet);
  // The second test matters for owner 0: an unset variable also reads as 0, so the comparison
  // alone would take a first visit for a return and never record the owner. A change of owner also
  // drops the filter left by the previous one.
  if (b->GetSessionVarInt(kOwnerVar, 0) != owner || !b->HasSessionVar(kOwnerVar)) {
    b->SetSessionVarInt(kOwnerVar, owner);
    b->DeleteSessionVar(kFamilyVar);
  }
  const int family = b->GetSessionVarInt(kFamilyVar, 0);
  // Row n is byte n of the mask, and a byte other than 0 means editable. For 0x00010000, row 2
  // gives (mask >> 16) & 0xFF = 1, so the unit can be edited while the other rows give 0.
  auto editable = [&](int row) { return ((editable_mask >> (8 * row)) & 0xFF) != 0; };
  // A no-unit code unpacks to fields of 0, so the editor then shows the names belonging to key 0,
  // type 0, function 0 and material 0.
  const TUnitParts parts = UnpackUnitCode(code);
  const TUnitRecord unit = UnitRecordByKey(parts.Key);

  b->Write("<table id=\"ZUM\" cellspacing=\"0\" cellpadding=\"0\"><tr class=\"Header\">");
  if (icon) {
    // Three rows tall, to stand beside the header, body and footer rows.
    b->Write("<td rowspan=\"3\"><img src=\"" + PictureUrl(kUnitIcon) + "\" width=\"20\" height=\"20\"></td>");
  }
  b->Write("<td><img src=\"" + PictureUrl(kFrame[0]) + "\"></td><td style=\"background-image:url(" +
           PictureUrl(kFrame[1]) + ");\">");
  b->WriteEscaped(GetText(static_cast<int32_t>(kTextTag)));
  b->Write("</td><td><img src=\"" + PictureUrl(kFrame[2]) + "\"></td></tr>");
  b->Write("<tr><td colspan=\"3\" style=\"background-image:url(" + PictureUrl(kFrame[7]) +
           ");\"><table class=\"Container\">");

  // The unit row: family filter, magnitude, group and multiple.
  BeginEditorRow(*b, row_ids, "ZUMRowUnit", kTextUnitLabel);
  // Read-only, the unit row drops the family filter, which only narrows choices, and shows
  // magnitude, group and symbol as plain text with empty item lists.
  if (!editable(2)) {
    WriteSelector(*b, kUnitFieldMagnitude, control, {}, UnitMagnitudeName(unit.Magnitude), "", false,
                  row_ids);
    WriteSelector(*b, kUnitFieldGroup, control, {}, UnitGroupName(unit.Group), "", false, row_ids);
    WriteSelector(*b, kUnitFieldMulti, control, {}, UnitSymbolByKey(parts.Key, true),
                  UnitNameByKey(parts.Key), false, row_ids);
  } else {
    auto families = UnitSelectorItems(kUnitFieldFamily, code, family);
    std::string filter = family != 0
                             ? GetText(static_cast<int32_t>(kTextFilter)) + ": " + UnitFamilyName(family)
                             : GetText(static_cast<int32_t>(kTextFilterByFamily));
    WriteSelector(*b, kUnitFieldFamily, control, families, filter, "", true, row_ids);
    auto magnitudes = UnitSelectorItems(kUnitFieldMagnitude, code, family);
    WriteSelector(*b, kUnitFieldMagnitude, control, magnitudes,
                  CurrentText(magnitudes, UnitMagnitudeName(unit.Magnitude)), "", true, row_ids);
    auto groups = UnitSelectorItems(kUnitFieldGroup, code, family);
    WriteSelector(*b, kUnitFieldGroup, control, groups, CurrentText(groups, UnitGroupName(unit.Group)), "",
                  true, row_ids);
    auto multiples = UnitSelectorItems(kUnitFieldMulti, code, family);
    // With no units to offer the selector is left out, and field 7 is then not posted at all.
    if (!multiples.empty())
      WriteSelector(*b, kUnitFieldMulti, control, multiples, UnitSymbolByKey(parts.Key, true),
                    UnitNameByKey(parts.Key), true, row_ids);
  }
  b->Write("</td></tr>");

  // MaskRow is kept apart from the position in the array because the display order differs from
  // the byte order: material comes first here but is byte 3.
  struct TRow {
    int Field;
    int MaskRow;
    const char* Id;
    uint32_t Title;
    std::string Current;
  } rows[] = {
      {kUnitFieldMaterial, 3, "ZUMRowMaterial", kTextMaterialLabel, UnitMaterialName(parts.Material)},
      {kUnitFieldType, 0, "ZUMRowType", kTextTypeLabel, UnitTypeName(parts.Type)},
      {kUnitFieldFunction, 1, "ZUMRowFunction", kTextFunctionLabel, UnitFunctionName(parts.Function)},
  };
  for (const TRow& row : rows) {
    BeginEditorRow(*b, row_ids, row.Id, row.Title);
    bool edit = editable(row.MaskRow);
    auto items = edit ? UnitSelectorItems(row.Field, code, family) : std::vector<TUnitChoice>();
    WriteSelector(*b, row.Field, control, items, row.Current, "", edit, row_ids);
    b->Write("</td></tr>");
  }
  b->Write("</table></td></tr>");
  b->Write("<tr class=\"Footer\"><td><img src=\"" + PictureUrl(kFrame[3]) +
           "\"></td><td style=\"background-image:url(" + PictureUrl(kFrame[4]) + ");\"></td><td><img src=\"" +
           PictureUrl(kFrame[5]) + "\"></td></tr></table>");
  if (icon) {
    b->Write("<div style=\"z-index:3;position:absolute;left:0;top:14px;\"><img src=\"" +
             PictureUrl(kFrame[6]) + "\"></div>");
  }
}

// The family goes into ApplyUnitChoice by reference and is stored again only when the family field
// itself changed it. Choosing 0 deletes the variable instead of storing 0. Without a page buffer
// the choice is applied with no filter and nothing is kept.
uint32_t ApplyUnitField(uint32_t code, std::string_view text, int field, bool& cont) {
  THTMLBuffer* b = CurrentPageBuffer;
  int family = b != nullptr ? b->GetSessionVarInt(kFamilyVar, 0) : 0;
  const int before = family;
  uint32_t result = ApplyUnitChoice(code, text, field, cont, family);
  if (b != nullptr && field == kUnitFieldFamily && family != before) {
    if (family != 0)
      b->SetSessionVarInt(kFamilyVar, family);
    else
      b->DeleteSessionVar(kFamilyVar);
  }
  return result;
}

bool ApplyPostedUnitChoices(TNod& node, int32_t control) {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr || !b->BeginPostedActions()) return false;
  // The code changes only for a user allowed to write the node, whatever the page offered.
  const bool allowed = b->WritePermission && UserLevelAtLeast(node.GetWriteLevel());
  // The posted fields build on each other: each starts from the code the previous one left, and
  // all share one cont flag, so a wider selector's choice holds against narrower ones later in the
  // same post.
  uint32_t code = static_cast<uint32_t>(node.Unit());
  bool cont = true;
  std::string value;
  int action = 0;
  while (b->NextPostedAction(value, action)) {
    // The control number tells this editor's fields from other fields of the same form.
    if (action != kActionField || b->PostedPageCode != control || !allowed) continue;
    int field = b->PostedIndex;
    if (field < kUnitFieldType || field > kUnitFieldMulti) continue;
    code = ApplyUnitField(code, value, field, cont);
  }
  // Compared after all fields are applied, so a post that merely repeats the current values, or
  // whose changes cancel out, does not mark the node as changed.
  if (!allowed || code == static_cast<uint32_t>(node.Unit())) return false;
  node.SetUnit(static_cast<int32_t>(code));
  node.Changed();
  return true;
}
