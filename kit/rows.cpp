// The rows of the two-column property tables: a bold label on the left, the value, its editor or a note on
// the right; rows for a node or a child of the current node; edit rows holding several editors; separators.
#include <bit>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/kept_form.h"
#include "kit/kept_markup.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

// Id 0 stands for no text and gives an empty view, so the ById forms can pass 0 for a row without
// a label or a placeholder.
std::string_view TextOf(int32_t id) {
  return id != 0 ? TextView(id) : std::string_view();
}

}  // namespace

// ---- basic rows

void THTMLBuffer::BeginLabelRow(std::string_view label) {
  // Leaves the table row open inside its second cell: what is written next lands there until
  // EndLabelRow closes both. A method that may skip its row has to decide that before this call,
  // or a half-open row stays in the table.
  Write(LabelsRight ? "<tr><td align=Right>" : "<tr><td align=left width=\"1%\">");
  WriteSpanText(label, true, false);
  Write("</td><td style=\"left:0px;\">");
  // Stays set until EndLabelRow, unless WriteChildRangeInputRowById lowers it earlier to write a
  // range of its own.
  in_label_row_ = true;
}

void THTMLBuffer::EndLabelRow() {
  Write("</td></tr>");
  in_label_row_ = false;
}

// Puts a one-row table into the value cell, so the picture and what the caller writes next stand
// side by side. It must be closed with EndLabelImageRow; EndLabelRow alone would leave the inner
// table open.
void THTMLBuffer::BeginLabelImageRow(std::string_view label, int32_t picture) {
  BeginLabelRow(label);
  Write("<table><tr><td>");
  WriteLibImage(picture, "");
  Write("</td><td>");
}

void THTMLBuffer::EndLabelImageRow() {
  Write("</td></tr></table>");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelItalicRow(std::string_view label, std::string_view text) {
  BeginLabelRow(label);
  Write("<i>");
  WriteEscaped(text);
  Write("</i>");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelNoteRow(std::string_view label, std::string_view text) {
  BeginLabelRow(label);
  WriteSpanText(text, false, true);
  EndLabelRow();
}

void THTMLBuffer::WriteLabelNoteRowById(int32_t label_id, std::string_view text) {
  WriteLabelNoteRow(TextOf(label_id), text);
}

void THTMLBuffer::WriteLabelImageRow(std::string_view label, int32_t picture) {
  BeginLabelRow(label);
  WriteLibImage(picture, "");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelInputRow(std::string_view label, std::string_view name, std::string_view value,
                                     int16_t size, bool password) {
  // The Emit calls below are given no page to write to; the scope makes this one current for them
  // until the method returns.
  TCurrentPageScope scope(this);
  BeginLabelRow(label);
  EmitInputOpen(password ? 1 : 0);
  EmitNameAttribute(name);
  if (!password) EmitValueAttribute(value);  // a password is never sent to the browser
  EmitSizeAttribute(size);
  EmitStyleAttribute(CurrentInputStyle(password ? 1 : 0));
  Write(">");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelCheckBoxRow(std::string_view label, bool enabled, TNod* node) {
  // Tested before the row is opened: a null node writes nothing at all, not even the label.
  if (node == nullptr) return;
  BeginLabelRow(label);
  WriteNodeCheckBox(enabled, node);
  EndLabelRow();
}

void THTMLBuffer::WriteLabelChoiceRow(std::string_view label, std::string_view choices, int16_t width,
                                      TNod* node) {
  BeginLabelRow(label);
  WriteNodeChoiceSelect(choices, width, node);
  EndLabelRow();
}

void THTMLBuffer::WriteLabelNodeLinkRow(std::string_view label, TNod* node, int32_t code,
                                        std::string_view parameters, int32_t picture) {
  BeginLabelRow(label);
  WriteNodeLink(node, code, 0, picture, "", "", parameters);
  EndLabelRow();
}

void THTMLBuffer::WriteLabelImageSubmitRow(std::string_view label, int32_t picture, int32_t title_id,
                                           int code) {
  BeginLabelRow(label);
  WriteImageSubmit(code, picture, title_id, true);
  EndLabelRow();
}

void THTMLBuffer::WriteLabelUploadRow(std::string_view label, std::string_view caption, int code,
                                      int16_t width) {
  BeginLabelRow(label);
  WriteUploadButton(code, caption, 1, width, "");
  EndLabelRow();
}

void THTMLBuffer::WriteLabelControlInputRow(int32_t label_id, int32_t code, int32_t field,
                                            std::string_view value, bool editable, int16_t size) {
  BeginLabelRow(TextOf(label_id));
  // The name made from code and field is the one FindPostedControl rebuilds to find the posted
  // value again. When not editable, the value is plain text without a field name, so the form
  // posts nothing for it.
  if (editable)
    WriteReadOnlyInput(size, false, false, "", MakeControlName(code, field), value);
  else
    WriteSpanText(value, false, true);
  EndLabelRow();
}

void THTMLBuffer::WriteCheckBoxRowById(int32_t label_id, int32_t code, int32_t field, bool checked,
                                       bool enabled) {
  BeginLabelRow(TextOf(label_id));
  WriteCheckBox(MakeControlName(code, field), "", checked, enabled);
  EndLabelRow();
}

// ---- text input rows

void THTMLBuffer::WriteLabelTextInputRow(std::string_view label, int16_t size, bool password, bool editable,
                                         TNod* node, std::string_view unit, std::string_view extra_style,
                                         std::string_view autocomplete, bool disabled,
                                         std::string_view placeholder) {
  BeginLabelRow(label);
  // An editor needs both the caller's consent and the page's WritePermission. In every other case
  // the value is shown in italics, and a null node leaves the value out while the label and the
  // unit are still written.
  if (editable && WritePermission) {
    WriteNodeTextInput(size, password, node, extra_style, autocomplete, disabled, placeholder);
  } else if (node != nullptr) {
    Write("<i>");
    // A password shows as a fixed row of bullets: neither it nor its length reaches the page.
    if (password) {
      WriteEscaped(std::string(8, '\x95'));
    } else {
      // The hole lives until the end of this block, so it spans the writing of the node's value
      // and nothing else; the italic tags and the unit stay outside it.
      TKeptFormHole hole(*this, TFormHoleKind::kValueText, node);
      WriteEscaped(GetAsText(*node));
    }
    Write("</i>");
  }
  // Follows the editor as well as the italic text, with a blank joined in front to part it from
  // the value.
  if (!unit.empty()) {
    Write("<i>");
    WriteEscaped(" " + std::string(unit));
    Write("</i>");
  }
  EndLabelRow();
}

void THTMLBuffer::WriteLabelTextInputRowById(int32_t label_id, int16_t size, bool password, bool editable,
                                             TNod* node, bool disabled, int32_t placeholder_id,
                                             std::string_view autocomplete) {
  WriteLabelTextInputRow(TextOf(label_id), size, password, editable, node, "", "", autocomplete, disabled,
                         TextOf(placeholder_id));
}

// ---- node and child rows

void THTMLBuffer::WriteRangeNote(double min, double max) {
  // The note is the same for the same bounds and language: formed once for them.
  static TKeptMarkups kept;
  // The key must hold everything the note depends on, here both bounds and the language. The store
  // is static and shared by all pages, so a part left out would give one range the note of
  // another.
  TKeptKey& key = kept.NewKey();
  // The bounds enter by their bit pattern, not as rounded text: 1.5 becomes 0x3FF8000000000000,
  // and two bounds differing only in the last bit still get separate notes.
  AppendKeyPart(key, std::bit_cast<int64_t>(min));
  AppendKeyPart(key, std::bit_cast<int64_t>(max));
  AppendKeyPart(key, CurrentLanguage());
  kept.Write(*this, [&] {
    // Escaped piece by piece, without joining them first: the text form escapes each character on its own.
    Write(" ");
    WriteEscaped(GetText(kTextRangeFrom));
    WriteEscaped(" ");
    WriteEscaped(FloatToStr(min));
    WriteEscaped(" ");
    WriteEscaped(GetText(kTextRangeTo));
    WriteEscaped(" ");
    WriteEscaped(FloatToStr(max));
  });
}

void THTMLBuffer::WriteChildRangeNote(const TNod& child) {
  // The range is kept by the parent and asked for by the child's id. A child without a parent, or
  // one the parent has no range for, gets no note.
  TChildRange range;
  if (child.Parent() != nullptr && child.Parent()->GetChildRange(child.Id(), range))
    WriteRangeNote(range.Min, range.Max);
}

void THTMLBuffer::WriteNodeRow(std::string_view label, TNod* node, bool explore_link) {
  if (node == nullptr) return;
  // The link form needs a node with children; a leaf gets the plain label even when explore_link
  // is set. The link shows the node's icon and own name in place of the label. It opens the row by
  // hand, so in_label_row_ is not raised here, while EndLabelRow closes both forms.
  if (explore_link && node->FirstChild() != nullptr) {
    Write("<tr><td>");
    BeginLink(PrefixSessionToUrl(GetUrlPath(node) + "?Explore"), "", "", true, "");
    WriteLibImage(static_cast<int32_t>(node->GetIconPos()), "");
    WriteEscaped(node->GetName());
    EndLink();
    Write("</td><td>");
  } else {
    BeginLabelRow(label);
  }
  WriteNodeValueEditor(node, true, 0);
  EndLabelRow();
}

void THTMLBuffer::WriteNodeRowById(int32_t label_id, TNod* node, bool explore_link) {
  WriteNodeRow(TextOf(label_id), node, explore_link);
}

void THTMLBuffer::WriteChildRow(std::string_view label, int32_t child_id) {
  // A null from ChildById needs no test here, as WriteNodeRow writes nothing for it.
  if (CurrentNode == nullptr) return;
  WriteNodeRow(label, CurrentNode->ChildById(child_id), false);
}

void THTMLBuffer::WriteChildRowById(int32_t label_id, int32_t child_id) {
  WriteChildRow(TextOf(label_id), child_id);
}

void THTMLBuffer::WriteChildTextInputRow(std::string_view label, int32_t child_id, int16_t size) {
  // No current node and no such child both end in null, and the method returns before its first
  // tag, so the table never gets a label without an editor.
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  BeginLabelRow(label);
  WriteNodeTextInput(size, false, child, "", "", false, "");
  EndLabelRow();
}

void THTMLBuffer::WriteChildTextInputRowById(int32_t label_id, int32_t child_id, int16_t size) {
  WriteChildTextInputRow(TextOf(label_id), child_id, size);
}

void THTMLBuffer::WriteChildRangeInputRowById(int32_t label_id, int32_t child_id, int16_t size, int32_t min,
                                              int32_t max) {
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  BeginLabelRow(TextOf(label_id));
  // The order matters: BeginLabelRow raises the flag, so it can be lowered only after that call,
  // and it must be down before the editor is written.
  in_label_row_ = false;  // the caller gives the range
  WriteNodeTextInput(size, false, child, "", "", false, "");
  // Each int32_t bound fits a double exactly, so the note shows the whole numbers the caller gave.
  WriteRangeNote(min, max);
  EndLabelRow();
}

void THTMLBuffer::WriteChildCaptionNoteRow(std::string_view label, int32_t child_id) {
  if (CurrentNode == nullptr) return;
  TNod* child = CurrentNode->ChildById(child_id);
  // Unlike the input rows, a missing child still gets its row, with the label and an empty note.
  // The row is dropped only when there is no current node.
  WriteLabelNoteRow(label, child != nullptr ? GetAsText(*child) : std::string());
}

void THTMLBuffer::WriteChildCaptionNoteRowById(int32_t label_id, int32_t child_id) {
  WriteChildCaptionNoteRow(TextOf(label_id), child_id);
}

void THTMLBuffer::WriteChildChoiceRow(std::string_view label, int32_t child_id, std::string_view choices,
                                      int16_t width) {
  // Without choices there would be nothing to select, so the whole row is left out, label
  // included.
  if (choices.empty()) return;
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  BeginLabelRow(label);
  WriteNodeChoiceSelect(choices, width, child);
  EndLabelRow();
}

void THTMLBuffer::WriteChildCommandRow(int32_t label_id, int32_t picture, int32_t child_id, bool enabled) {
  if (CurrentNode == nullptr) return;
  BeginLabelRow(TextOf(label_id));
  WriteNodeCommandImage(enabled, CurrentNode->ChildById(child_id), picture);
  EndLabelRow();
}

void THTMLBuffer::WriteChildPropertiesRow(int32_t label_id, int32_t child_id, int16_t size, bool pick) {
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  // With label id 0 just one cell is opened, so the value stands in the label column and the row
  // has no second cell. EndLabelRow fits both forms, since each leaves one cell and the row open.
  if (label_id != 0)
    BeginLabelRow(GetText(label_id));
  else
    Write("<tr><td>");
  WriteNodeValueWithLink(child, size, pick);
  EndLabelRow();
}

void THTMLBuffer::WriteChildValueRow(int32_t label_id, int32_t child_id) {
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  TCurrentPageScope scope(this);
  // The whole row comes from EmitDurationRow, which is why BeginLabelRow and EndLabelRow are not
  // called around it.
  EmitDurationRow(label_id, child->GetPath(), GetAsText(*child));
}

// ---- edit rows

void THTMLBuffer::BeginEditRow(std::string_view label) {
  // With WritePermission the value cell gets an inner table of one row, and each editor adds its
  // cells to it; without it the pieces follow each other as plain text in the value cell. The cell
  // helpers test the same flag, so it must not change before EndEditRow, or the tags would no
  // longer match.
  BeginLabelRow(label);
  if (WritePermission) {
    BeginTable(0, 0, 0, "");
    Write("<tr>");
  }
}

void THTMLBuffer::WriteEditRowById(int32_t label_id) {
  BeginEditRow(TextOf(label_id));
}

void THTMLBuffer::EndEditRow() {
  // Closes in reverse order: first the inner row and table, if BeginEditRow opened them, then the
  // outer label row.
  if (WritePermission) {
    Write("</tr>");
    EndTable();
  }
  EndLabelRow();
}

namespace {

// Ends one piece of an edit row, after its own cells are closed. The last piece closes the whole
// row, so no cell may follow it; any other is followed by a gap of four blanks, in a cell of its
// own when the inner table exists.
void EndEditCell(THTMLBuffer& b, bool last) {
  if (last) {
    b.EndEditRow();
    return;
  }
  if (b.WritePermission) b.Write("<td>");
  b.Write("&nbsp;&nbsp;&nbsp;&nbsp;");
  if (b.WritePermission) b.Write("</td>");
}

// These three write cell tags just when BeginEditRow has opened an inner table. Without
// WritePermission a cell tag would land inside the value cell, with no table around it.
void CellOpen(THTMLBuffer& b) {
  if (b.WritePermission) b.Write("<td>");
}
void CellNext(THTMLBuffer& b) {
  if (b.WritePermission) b.Write("</td><td>");
}
void CellClose(THTMLBuffer& b) {
  if (b.WritePermission) b.Write("</td>");
}

}  // namespace

void THTMLBuffer::WriteChildEditorCells(std::string_view label, int32_t child_id, bool last, bool editable) {
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child != nullptr) {
    CellOpen(*this);
    if (!label.empty()) {
      Write("<b>");
      WriteEscaped(label);
      Write("</b>&nbsp;");
    }
    CellNext(*this);
    WriteNodeValueEditor(child, editable, 10);
    CellClose(*this);
  }
  // A missing child leaves out its cells and the gap, but as the last piece it must still end the
  // row: otherwise the row opened by BeginEditRow would stay open whenever the final child does
  // not exist.
  if (child != nullptr || last) EndEditCell(*this, last);
}

void THTMLBuffer::WriteChildEditorCellsById(int32_t label_id, int32_t child_id, bool last, bool editable) {
  WriteChildEditorCells(TextOf(label_id), child_id, last, editable);
}

void THTMLBuffer::WriteEditRowLabelCell(int32_t label_id, std::string_view text, bool last) {
  CellOpen(*this);
  if (label_id != 0) {
    Write("<b>");
    // The colon is added here; WriteChildEditorCells and WriteEditRowImageCell write their label
    // without one.
    WriteEscaped(GetText(label_id) + ":");
    Write("</b>&nbsp;");
  }
  CellNext(*this);
  WriteSpanText(text, false, false);
  CellClose(*this);
  EndEditCell(*this, last);
}

void THTMLBuffer::WriteEditRowImageCell(int32_t label_id, int32_t note_id, int32_t title_id, int32_t picture,
                                        bool last) {
  CellOpen(*this);
  if (label_id != 0) {
    Write("<b>");
    WriteEscaped(GetText(label_id));
    Write("</b>&nbsp;");
  }
  CellNext(*this);
  Write("<span style=\"vertical-align:middle;\">");
  WriteLibImageTitled(picture, title_id);
  Write("</span>");
  if (note_id != 0) {
    // The note gets a third cell beside label and picture, or just a blank when there are no
    // cells. With WritePermission, a label and a note this makes three cells, and CellClose then
    // ends the third.
    Write(WritePermission ? "</td><td>" : "&nbsp;");
    Write("<i>");
    WriteEscaped(GetText(note_id));
    Write("</i>");
  }
  CellClose(*this);
  EndEditCell(*this, last);
}

void THTMLBuffer::WriteChildDurationCells(int32_t label_id, int32_t child_id, bool last) {
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child != nullptr) {
    CellOpen(*this);
    if (label_id != 0) {
      Write("<b>");
      WriteEscaped(GetText(label_id));
      Write("</b>&nbsp;");
    }
    // The tags can be written outright in this branch: CellOpen has opened the label's cell under
    // the same condition. The other branch has no cell open and writes the value as bare italics.
    if (WritePermission) {
      Write("</td><td>");
      WriteDurationField(child->GetPath(), GetAsText(*child));
      Write("</td>");
    } else {
      Write("<i>");
      WriteEscaped(GetAsText(*child));
      Write("</i>");
    }
  }
  if (child != nullptr || last) EndEditCell(*this, last);
}

void THTMLBuffer::WriteEditRowButtonCell(std::string_view script, std::string_view caption, int16_t width,
                                         int32_t picture, std::string_view confirm, bool last) {
  // Without WritePermission the button is left out, yet EndEditCell still runs, so a last button
  // closes the row and any other still leaves its gap. Picture 0 chooses the button without a
  // picture.
  if (WritePermission) {
    Write("<td>");
    if (picture != 0)
      WriteImageScriptButton(script, caption, width, picture, confirm);
    else
      WriteScriptButton(script, caption, width, confirm);
    Write("</td>");
  }
  EndEditCell(*this, last);
}

void THTMLBuffer::WriteEditRowUploadCell(int code, std::string_view caption, int kind, int16_t width,
                                         int32_t picture, std::string_view confirm, bool last) {
  // Follows the same pattern as WriteEditRowButtonCell, with a posted action code in place of a
  // script.
  if (WritePermission) {
    Write("<td>");
    if (picture != 0)
      WriteUploadImageButton(code, caption, kind, width, picture, confirm);
    else
      WriteUploadButton(code, caption, kind, width, confirm);
    Write("</td>");
  }
  EndEditCell(*this, last);
}

// ---- colour rows

void THTMLBuffer::WriteChildColorRow(int32_t child_id, std::string_view label, bool own_row, bool close_row,
                                     int placement, bool text_value) {
  // Requests the picker script that the onclick text further down calls.
  AddScriptFeature(kScriptColorPicker);
  TNod* child = CurrentNode != nullptr ? CurrentNode->ChildById(child_id) : nullptr;
  if (child == nullptr) return;
  TCurrentPageScope scope(this);
  // own_row opens an edit row and close_row ends it, so several colours can share one. For two
  // colours the first call passes true and false, the second false and true; the second label then
  // goes into a cell of the row already open.
  if (own_row) {
    BeginEditRow(label);
  } else {
    Write("<td>");
    WriteSpanText("   " + std::string(label) + " ", true, false);
    Write("</td>");
  }
  std::string id = WidgetId(child_id);
  // text_value tells how the child holds its colour, as text or as a number. Either way both forms
  // are needed: the number for the field's style and the dark test, the text for the field's
  // value.
  int32_t colour = text_value ? ColorFromText(GetAsText(*child), -1) : GetAsLong(*child);
  std::string value = text_value ? GetAsText(*child) : ColorToText(colour);
  Write("<td>\r<input type=\"text\" id=\"" + id + "_\"");
  EmitNameAttribute(child->GetPath());
  EmitValueAttribute(value);
  Write(" size=\"7\" style=\"");
  EscapeOnto(*this, FontStyleDeclarations, kEscapeHtmlAttribute);
  Write(ColorStyle(colour, true));
  // White letters keep the value readable when the field is shown in a dark colour.
  if (IsDarkColor(colour)) Write("color:#FFFFFF;");
  Write("\"></td><td>");
  // The image tag is left open here; title, style and onclick are added to it, and the ">" after
  // the placement word ends it.
  BeginLibImage(kPicHelper);
  Write(" title=\"");
  WriteEscaped(GetText(41669));
  // The input is passed by its bare id, not as a quoted string: browsers expose an element's id as
  // a script variable. The id with its "_" must therefore remain a valid script name.
  Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WColorPicker(this," + id + "_,'");
  // Escaped for the script first and for the attribute second, because the browser undoes them the
  // other way round. In the opposite order a quote already turned into an entity would pass the
  // script step unchanged and come back as a bare quote that ends the string.
  EscapeOnto(*this, Escape(GetText(41669), kEscapeScriptQuotes), kEscapeHtmlAttribute);
  Write("','");
  EscapeOnto(*this, Escape(MakePageUrl(LibFileUrlOfKind(43290, 2)), kEscapeScriptQuotes),
             kEscapeHtmlAttribute);
  Write("','");
  Write(PlacementWord(placement));
  Write("');\"></td>");
  if (close_row) EndEditRow();
}

void THTMLBuffer::WriteChildColorRowById(int32_t child_id, int32_t label_id, bool own_row, bool close_row,
                                         int placement, bool text_value) {
  WriteChildColorRow(child_id, TextOf(label_id), own_row, close_row, placement, text_value);
}

// ---- separators and frames

void THTMLBuffer::WriteHrRow() {
  // The span is far wider than the two columns, so the line crosses the whole table.
  Write("<tr><td colspan=100><hr></td></tr>");
}

void THTMLBuffer::WriteSubtitleRow(std::string_view text) {
  // The rule fills the label column and the text stands in the value column; WriteSectionTitleRow
  // instead lets its text span the columns and draws no rule.
  Write(
      "<tr><td><hr></td><td><nobr><Font style=\"font-size:12px; font-weight:bold; font-style:italic; "
      "color:#606060\">");
  WriteEscaped(text);
  Write("</Font></nobr></td></tr>");
}

void THTMLBuffer::WriteSubtitleRowById(int32_t text_id) {
  WriteSubtitleRow(TextOf(text_id));
}

void THTMLBuffer::WriteSectionTitleRow(std::string_view text) {
  Write(
      "<tr><td colspan=\"100\"><nobr><font "
      "style=\"font-size:12px;font-weight:Bold;font-style:italic;color:#606060\">");
  WriteEscaped(text);
  Write("</font></nobr></td></tr>");
}

void THTMLBuffer::WriteIFrameRow(TNod* node, int32_t code, int32_t picture, std::string_view title,
                                 int16_t width) {
  // Writes a complete table with a single row, not a row for a table that is already open.
  TCurrentPageScope scope(this);
  BeginTable(0, 0, 0, "");
  Write("<tr><td>");
  std::string name = node != nullptr ? node->GetName() : std::string();
  EmitIFrame(name, name, NodePageUrl(node, code), width, 25, 0, true, false);
  Write("</td>");
  if (!title.empty()) {
    Write("<td>");
    // Picture 0 falls back to picture 22008. The picture is there to carry the title, so an empty
    // title leaves out the whole cell.
    BeginLibImage(picture != 0 ? picture : 22008);
    EmitAttribute("title", title);
    Write("></td>");
  }
  Write("</tr>");
  EndTable();
}
