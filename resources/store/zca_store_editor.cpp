// The structure editor of a record store (the owner's page code 16, in a window of its own): a copy of the
// field list that the user changes field by field and then saves (the store takes the list, dropping its
// readings when names, types or order changed) or drops. Changes need level 3 and write permission; grid
// actions (move, duplicate, delete) are carried out only for a POST of the page's session.
#include <algorithm>
#include <string>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "nodes/paths.h"
#include "resources/resource.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "resources/store/zca_type_select.h"
#include "tree/units/units.h"

namespace {

// One name serves three carriers: the session variable, the request parameter of the grid's links
// and the hidden field of the form. EditorSelection reads all of them, so they have to stay the
// same.
constexpr char kSelectionVar[] = "vsZCAFieldID";
constexpr char kNameField[] = "ZCAName";
constexpr char kLabelField[] = "ZCALabel";
constexpr char kTypeField[] = "ZCAType";
constexpr char kSourceField[] = "ZCASource";
// Control numbers of the unit selectors: the selected field's, and the parts all fields share.
constexpr int32_t kFieldUnitControl = 3;
// ParseControlName gives this number back from a posted selector's name, and ApplyEditorFields
// uses it to tell the two unit tables of the page apart. The two numbers must therefore differ.
constexpr int32_t kCommonUnitControl = 8;
// Bits of a field's flags: the unit parts that may be changed for it.
constexpr uint32_t kFlagUnitKind = 0x1;
constexpr uint32_t kFlagUnitFunction = 0x2;
constexpr uint32_t kFlagUnitKey = 0x4;
constexpr uint32_t kFlagMaterial = 0x8;
constexpr int kAddAction = 4;
constexpr int kCancelAction = 5;
constexpr int kSaveAction = 6;
constexpr size_t kEditedNameMax = 18;
constexpr size_t kEditedLabelMax = 63;

// A link that posts the parameter to the editor page (an action that changes the list).
void WritePostLink(THTMLBuffer& p, const TNod* owner, const std::string& parameter,
                   std::string_view caption) {
  // The link goes back to the editor tab with one parameter, such as UP=5, which HandleEditorPost
  // looks for. The script is escaped because it stands inside the onclick attribute.
  const std::string url = p.NodeUrlWithParams(owner, kZCATabEditor, parameter);
  p.Write("<a href=\"javascript:void(0)\" onclick=\"");
  EscapeOnto(p, PostUrlScript(url), kEscapeHtmlAttribute);
  p.Write("\">");
  // A caption given as a character reference, such as the arrow &#9650;, is written as it stands.
  // Other captions, which may hold a field's name, go through WriteSpanText.
  if (caption.starts_with("&#"))
    p.Write(caption);
  else
    p.WriteSpanText(caption, false, false);
  p.Write("</a>");
}

// The selected field: the one the request carries (the editor's form and links carry it), else the
// session's.
int EditorSelection(THTMLBuffer& p) {
  // A request parameter wins outright. Without one, the session value is only the starting point,
  // and a posted field of that name replaces it.
  if (p.HasParam(kSelectionVar)) return p.GetParamInt(kSelectionVar);
  std::string name, value;
  int selected = p.GetSessionVarInt(kSelectionVar, 0);
  p.Seek(0);
  while (p.NextPostedField(name, value, 255))
    if (name == kSelectionVar) selected = StrToInt(value);
  // The rewind lets the next reader of the posted fields start from the first one again.
  p.Seek(0);
  return selected;
}

// The unit table's mask (one byte a row: 0 unit kind, 1 function, 2 unit, 3 material) of the parts given.
uint32_t UnitRowsMask(bool kind, bool function, bool key, bool material) {
  // Kind and unit alone give 0x01 + 0x010000 = 0x010001. A part left out keeps a zero byte, and no
  // part at all gives 0.
  return (kind ? 0x01u : 0) | (function ? 0x0100u : 0) | (key ? 0x010000u : 0) | (material ? 0x01000000u : 0);
}

// Whether a unit selector (the unit table's field 1..7) changes a part the flags allow and that is not
// common.
bool UnitSelectorAllowed(int selector, uint32_t flags, const TZCACommonUnitParts& common) {
  // With flags 0x5 (kind and key) and a common kind, the kind selector is refused as shared, the
  // function selector is refused for want of bit 0x2, and the default case passes unless the key
  // is common. The default takes whatever selector is not named here, so the caller checks the
  // range first.
  switch (selector) {
    case kUnitFieldType:
      return (flags & kFlagUnitKind) != 0 && !common.Kind;
    case kUnitFieldFunction:
      return (flags & kFlagUnitFunction) != 0 && !common.Function;
    case kUnitFieldMaterial:
      return (flags & kFlagMaterial) != 0 && !common.Material;
    default:
      return (flags & kFlagUnitKey) != 0 && !common.Key;
  }
}

// Both places are needed: the session keeps the selection for later requests, while the parameter,
// which EditorSelection asks first, makes the rest of this request see the new value instead of
// the one it arrived with.
void SetEditorSelection(THTMLBuffer& p, int selected) {
  p.SetSessionVarInt(kSelectionVar, selected);
  p.SetParam(kSelectionVar, std::to_string(selected));
}

}  // namespace

// Both limits count data fields on top of the step fields. The minimum is settled first because it
// is the lower bound of the maximum: fixed 5 with allowed 2 gives step fields + 5 for both, as
// long as kZCAFieldMax leaves room.
void TNodZCA::SetFieldCountLimits(int fixed, int allowed) {
  min_fields_ = std::clamp(kZCAStepFieldCount + fixed, kZCAStepFieldCount, kZCAFieldMax);
  max_fields_ = std::clamp(kZCAStepFieldCount + allowed, min_fields_, kZCAFieldMax);
}

// The defaults are handed over when OpenEditor creates an editor, so an editor that is already
// open keeps the ones it was made with.
void TNodZCA::SetNewFieldDefaults(std::string_view prefix, uint8_t type, int32_t unit_code) {
  new_prefix_ = CutText(prefix, kZCANameMax);
  new_type_ = type;
  new_unit_code_ = unit_code;
}

// Called by WriteEditorPage between the common unit section and the grid; this version adds
// nothing there.
void TNodZCA::WriteEditorExtraRows(THTMLBuffer&) {}
// A result of true makes HandleEditorPost stop before it applies any field, button or grid action.
// This version takes nothing, so the post goes on.
bool TNodZCA::ApplyEditorControls(THTMLBuffer&) {
  return false;
}

// An editor that is already open is left alone, which is what keeps unsaved changes from one
// request to the next. The store's own list stays untouched until ApplyFieldList is called on a
// save.
void TNodZCA::OpenEditor() {
  if (editor_ != nullptr) return;
  editor_ = std::make_unique<TZCAFieldsEdite>(record_class_, new_prefix_, new_type_, new_unit_code_,
                                              min_fields_, max_fields_);
  editor_->Fields() = fields_;
  if (common_parts_.Any() && editor_->Count() > kZCAStepFieldCount) {
    // Fields made before the rule held (or read from a file) take the shared parts of the first data
    // field's unit when the editor opens, as the fields it adds do.
    editor_->ApplyCommonUnit(common_parts_);
    // Field numbers start at 1 and vector positions at 0, so position kZCAStepFieldCount is the
    // first data field; the count test above guarantees that it exists. A negative code or one
    // marked NoUnit offers nothing to share, and the call below is skipped.
    const int32_t first = fields_[kZCAStepFieldCount].UnitCode;
    if (first >= 0 && !UnpackUnitCode(static_cast<uint32_t>(first)).NoUnit)
      editor_->SetCommonUnit(editor_->NewUnitCode(), common_parts_);
  }
}

// The posted fields are applied first, to the field that was selected when the form was sent, and
// the grid's actions follow, so that a move or a duplicate works on values already updated.
void TNodZCA::HandleEditorPost(THTMLBuffer& p) {
  OpenEditor();
  int selected = EditorSelection(p);
  if (ApplyEditorControls(p)) return;
  ApplyEditorFields(p, selected);
  // Read again because adding a field in ApplyEditorFields moves the selection to the new one.
  selected = EditorSelection(p);
  // The grid's actions, each carrying a field index, in this order.
  if (RequestMayAct()) {
    // Each method takes the field number by reference and can change it to the field's new place.
    // More than one action in a request runs in the order of this table.
    const struct {
      const char* Name;
      bool (TZCAFieldsEdite::*Run)(int&);
    } actions[] = {{"UP", &TZCAFieldsEdite::MoveUp},
                   {"DW", &TZCAFieldsEdite::MoveDown},
                   {"ANNULER", &TZCAFieldsEdite::DeleteField},
                   {"DUPLIQUER", &TZCAFieldsEdite::DuplicateField}};
    for (const auto& a : actions) {
      if (!p.HasParam(a.Name)) continue;
      int n = p.GetParamInt(a.Name);
      // Moves stay possible in a store whose structure is not editable, while deleting and
      // duplicating do not. A refused or failed action leaves the selection where it was.
      const bool structural = a.Run != &TZCAFieldsEdite::MoveUp && a.Run != &TZCAFieldsEdite::MoveDown;
      if ((editable_ || !structural) && ((*editor_).*a.Run)(n)) selected = n;
      // Removed whether or not the action ran, so that nothing later in this request finds it and
      // repeats it.
      p.RemoveParam(a.Name);
    }
  }
  SetEditorSelection(p, selected);
}

// One pass over the posted fields updates the editor's list and only notes the buttons. Adding,
// saving and cancelling wait until the pass is over, so a save includes the values typed in the
// same post.
void TNodZCA::ApplyEditorFields(THTMLBuffer& p, int selected) {
  std::string name, value;
  bool add = false, cancel = false, save = false;
  TZCAFieldList& list = editor_->Fields();
  // Step fields can't be edited: only numbers from kZCAStepFieldCount + 1 up to the list's size
  // count as a selection. Otherwise just the common unit and the buttons are taken.
  const bool field_selected = selected > kZCAStepFieldCount && selected <= static_cast<int>(list.size());
  bool field_unit_cont = true, common_unit_cont = true;
  // Starts from the present common code and gathers every common selector of the post. The
  // comparison after the loop then changes the fields once, and only if the result differs.
  uint32_t common_code = static_cast<uint32_t>(editor_->NewUnitCode());
  p.Seek(0);
  while (p.NextPostedField(name, value, 255)) {
    if (name == p.ButtonName(kAddAction)) add = true;
    if (name == p.ButtonName(kCancelAction)) cancel = true;
    if (name == p.ButtonName(kSaveAction)) save = true;
    int32_t control = 0, selector = 0;
    const bool unit_selector = ParseControlName(name, control, selector) && selector >= kUnitFieldType &&
                               selector <= kUnitFieldMulti;
    // Handled ahead of the selection test because the common parts belong to all fields and can be
    // changed with none selected.
    if (unit_selector && control == kCommonUnitControl && common_parts_.Any()) {
      common_code = ApplyUnitField(common_code, value, selector, common_unit_cont);
      continue;
    }
    if (!field_selected) continue;
    // The reference stays valid since the list does not grow or shrink inside the loop;
    // InsertField runs after it.
    TZCAFieldDescriptor& f = list[selected - 1];
    if (unit_selector && control == kFieldUnitControl) {
      if (UnitSelectorAllowed(selector, f.Flags, common_parts_))
        f.UnitCode = static_cast<int32_t>(
            ApplyUnitField(static_cast<uint32_t>(f.UnitCode), value, selector, field_unit_cont));
    } else if (name == kSourceField) {
      // A path that names a node binds the field to it (by its full path); any other unbinds it.
      const std::string path = CutText(value, kZCASourcePathMax);
      // An unchanged path is not looked up again, so posting the form for another reason keeps a
      // binding even if its node can't be found at that moment.
      if (path != f.SourcePath) {
        TNod* source = path.empty() ? nullptr : FindByPath(this, path);
        f.SourcePath = source != nullptr ? CutText(source->GetPath(), kZCASourcePathMax) : std::string();
        f.SourceKind = source != nullptr ? kZCASourceNodePath : kZCASourceNone;
      }
    } else if (name == kLabelField) {
      f.Label = CutText(value, kEditedLabelMax);
    } else if (name == kNameField && editable_) {
      // A change of case is taken; a name another field uses is refused.
      const std::string wanted = CutText(MakeNodeName(value), kEditedNameMax);
      // Renaming "flow" to "Flow" passes the first test although the list already has that name. A
      // name that comes out empty, or that belongs to another field, leaves the old one in place.
      if (!wanted.empty() && (SameText(wanted, f.Name) || !ZCAFieldListHasName(list, wanted)))
        f.Name = wanted;
    } else if (name == kTypeField && editable_) {
      const int type = StrToIntClamped(value, 0, kZCATypeCount - 1);
      // Bit n of the mask stands for type n: type 3 is taken only if the mask contains 8. The
      // clamp above keeps the shift within the known types.
      if ((kZCAEditableTypes >> type & 1) != 0) f.Type = static_cast<uint8_t>(type);
    }
  }
  p.Seek(0);
  if (common_code != static_cast<uint32_t>(editor_->NewUnitCode()))
    editor_->SetCommonUnit(static_cast<int32_t>(common_code), common_parts_);
  if (add && editable_) {
    // With nothing selected the insertion starts from 1. InsertField can change the number, and
    // the result becomes the selection that HandleEditorPost reads back.
    int n = std::max(selected, 1);
    if (editor_->InsertField(n)) SetEditorSelection(p, n);
  }
  // Must come before the reset below, which destroys the list being saved. A cancel reaches the
  // reset without this step.
  if (save) ApplyFieldList(editor_->Fields());
  if (save || cancel) {
    editor_.reset();
    editor_closed_ = true;
  }
}

// After a save or cancel the page only closes its window. The flag is cleared in the same step, so
// the next opening starts a new editor from the store's current fields.
void TNodZCA::WriteEditorPage(THTMLBuffer& p) {
  if (editor_closed_ || owner_ == nullptr) {
    editor_closed_ = false;
    p.AddLoadScriptLine("window.close();");
    p.Write(" ");
    return;
  }
  OpenEditor();
  const int selected = EditorSelection(p);
  // Carries the selection with the form, so that a post edits the field this page shows even if
  // the session has meanwhile moved to another.
  p.Write("<input type=\"hidden\" name=\"" + std::string(kSelectionVar) + "\" value=\"" +
          std::to_string(selected) + "\">");
  const bool may_change = p.WritePermission && p.UserLevel >= 3;
  p.BeginTableRightColWide();
  p.WriteSubtitleRow(GetText(kTextFluxEditStructure) + ": " + owner_->GetLabel());
  p.Write("<tr><td colspan=\"2\">");
  if (may_change && editable_ && editor_->Count() < max_fields_)
    p.WriteSubmitButton(kAddAction, GetText(series_wording_ ? kTextFluxAddSeries : kTextFluxAddField));
  if (may_change) {
    p.WriteSubmitButton(kCancelAction, GetText(kTextFluxCancelChanges));
    const std::string question = GetText(kTextFluxConfirmChanges) + " ?\n" +
                                 GetText(kTextFluxConfirmWarning) + ", " +
                                 GetText(series_wording_ ? kTextFluxSaveSeriesWarning : kTextFluxSaveWarning);
    WriteConfirmTextSubmitButton(
        p, kSaveAction, GetText(customer_ == -1 ? kTextFluxSaveChanges : kTextFluxSaveAndSend), question);
  }
  p.Write("</td></tr>");
  p.EndTable();
  WriteCommonUnitSection(p);
  WriteEditorExtraRows(p);
  p.Write("<table><tr><td style=\"vertical-align:top;width:650px\">");
  WriteEditorGrid(p, selected);
  p.Write("</td><td style=\"vertical-align:top\">");
  WriteSelectedField(p, selected);
  p.Write("</td></tr></table>");
}

void TNodZCA::WriteEditorGrid(THTMLBuffer& p, int selected) {
  const TZCAFieldList& list = editor_->Fields();
  const bool may_change = p.WritePermission && p.UserLevel >= 3;
  p.Write("<table class=\"grid\" style=\"width:650px\"><tr><th>ID</th>");
  // Header and rows have to add their optional cells under the same conditions: 6 columns for a
  // reader, 7 with the arrows, 9 with duplicate and delete.
  if (may_change) p.Write("<th></th>");
  p.Write("<th></th>");
  for (int32_t caption : {kTextFluxName, kTextFluxLabel, kTextFluxUnit, kTextFluxFormat}) {
    p.Write("<th>");
    p.WriteSpanText(GetText(caption), false, false);
    p.Write("</th>");
  }
  if (may_change && editable_) p.Write("<th></th><th></th>");
  p.Write("</tr>");
  for (int n = kZCAStepFieldCount + 1; n <= static_cast<int>(list.size()); ++n) {
    const TZCAFieldDescriptor& f = list[n - 1];
    const std::string index = std::to_string(n);
    p.Write(n == selected ? "<tr style=\"background-color:#C4D6F1\"><td>" : "<tr><td>");
    p.WriteSpanText(IntToZeroFilled(n, 3), false, false);
    if (may_change) {
      p.Write("</td><td>");
      // The first data field gets no up arrow because the step fields above it keep their places,
      // and the last one gets no down arrow.
      if (n > kZCAStepFieldCount + 1) WritePostLink(p, owner_, "UP=" + index, "&#9650;");
      if (n < static_cast<int>(list.size())) WritePostLink(p, owner_, "DW=" + index, "&#9660;");
    }
    p.Write("</td><td>");
    if (n == selected) {
      p.WriteSpanText(GetText(kTextFluxFieldSelected), true, false);
    } else {
      p.WriteNodeLink(owner_, kZCATabEditor, 0, 0, "", GetText(kTextFluxSelectField),
                      std::string(kSelectionVar) + "=" + index);
    }
    const std::string cells[] = {f.Name, f.Label, ZCAFieldUnitText(list, n, true),
                                 std::string(ZCATypeName(f.Type))};
    for (const std::string& cell : cells) {
      p.Write("</td><td>");
      p.WriteSpanText(cell, false, false);
    }
    if (may_change && editable_) {
      p.Write("</td><td>");
      // At the maximum the cell is still written but stays empty, which keeps the columns aligned.
      // The delete cell does the same at the minimum.
      if (static_cast<int>(list.size()) < max_fields_)
        WritePostLink(p, owner_, "DUPLIQUER=" + index, GetText(kTextFluxDuplicate) + ": " + f.Name);
      p.Write("</td><td>");
      if (static_cast<int>(list.size()) > min_fields_)
        WritePostLink(p, owner_, "ANNULER=" + index, GetText(kTextFluxDelete) + ": " + f.Name);
    }
    p.Write("</td></tr>");
  }
  p.Write("</table>");
}

void TNodZCA::WriteSelectedField(THTMLBuffer& p, int selected) {
  const TZCAFieldList& list = editor_->Fields();
  // Zero, a step field or a number past the end of a shortened list leaves this side of the page
  // empty.
  if (selected <= kZCAStepFieldCount || selected > static_cast<int>(list.size())) return;
  const TZCAFieldDescriptor& f = list[selected - 1];
  const bool may_change = p.WritePermission && p.UserLevel >= 3;
  p.BeginTableRightColWide();
  p.WriteSubtitleRow(GetText(series_wording_ ? kTextFluxSeriesSettings : kTextFluxFieldSettings) + ": " +
                     f.Name);
  p.WriteLabelNoteRow("ID", IntToZeroFilled(selected, 3));
  p.BeginLabelRow(GetText(kTextFluxName));
  // Name and type need an editable structure, while label and source need only the right to
  // change. ApplyEditorFields draws the same line when the values come back.
  if (may_change && editable_)
    p.WriteReadOnlyInput(40, false, false, "", kNameField, f.Name);
  else
    p.WriteSpanText(f.Name, false, false);
  p.EndLabelRow();
  p.BeginLabelRow(GetText(kTextFluxLabel));
  if (may_change)
    p.WriteReadOnlyInput(40, false, false, "", kLabelField, f.Label);
  else
    p.WriteSpanText(f.Label, false, false);
  p.EndLabelRow();
  p.BeginLabelRow(GetText(kTextFluxFormat));
  WriteZCATypeSelect(p, kTypeField, kZCAEditableTypes, f.Type, may_change && editable_);
  p.EndLabelRow();
  p.BeginLabelRow(GetText(kTextFluxSource));
  if (may_change)
    p.WriteReadOnlyInput(40, false, false, "", kSourceField, f.SourcePath);
  else
    p.WriteSpanText(f.SourcePath, false, false);
  p.EndLabelRow();
  p.EndTable();
  // The field's unit: the parts its flags allow, unless all fields share them.
  const TZCACommonUnitParts& c = common_parts_;
  // The same rule as UnitSelectorAllowed, row by row, so the table opens just the selectors whose
  // post will be taken. Flags 0x5 without common parts give 0x010001; a reader gets 0 and can
  // change nothing.
  const uint32_t mask = may_change ? UnitRowsMask((f.Flags & kFlagUnitKind) != 0 && !c.Kind,
                                                  (f.Flags & kFlagUnitFunction) != 0 && !c.Function,
                                                  (f.Flags & kFlagUnitKey) != 0 && !c.Key,
                                                  (f.Flags & kFlagMaterial) != 0 && !c.Material)
                                   : 0;
  WriteUnitTable(Serial(), static_cast<uint32_t>(f.UnitCode), kFieldUnitControl, mask, true, false);
}

void TNodZCA::WriteCommonUnitSection(THTMLBuffer& p) {
  // Without shared parts, or without a data field to carry them, there is nothing to set.
  if (!common_parts_.Any() || editor_->Count() <= kZCAStepFieldCount) return;
  const bool may_change = p.WritePermission && p.UserLevel >= 3;
  const TZCACommonUnitParts& c = common_parts_;
  p.BeginTableRightColWide();
  p.WriteSubtitleRowById(kTextFluxCommonSettings);
  p.EndTable();
  // NewUnitCode holds the shared parts, and it is also the value ApplyEditorFields starts from and
  // compares with.
  WriteUnitTable(Serial(), static_cast<uint32_t>(editor_->NewUnitCode()), kCommonUnitControl,
                 may_change ? UnitRowsMask(c.Kind, c.Function, c.Key, c.Material) : 0, false, false);
}
