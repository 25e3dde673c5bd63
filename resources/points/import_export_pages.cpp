// Page parts of the import/export points and of the protocol sites: the Statistics, Parameters, Status
// Format and diagram tabs, the state tab's rows and the site's tool bar.
#include <algorithm>
#include <string>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/ie_site.h"
#include "resources/points/ie_texts.h"
#include "resources/points/regulation_selectors.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

namespace {

void WriteCountRow(THTMLBuffer& page, uint32_t label, uint32_t count) {
  page.WriteLabelNoteRow(GetText(label), IntToStrGrouped(count));
}

}  // namespace

// ======== import/export base

void TNodRessImportExport_::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // The base tabs come first, and Statistics is added before the level test, so users below level
  // 3 see it too. WritePageBody repeats the level and option tests made here. Change both
  // together, or a tab will open an empty page.
  TNodRess::AddPageTabs(page, service);
  page.WriteTabById(kTextIEStatistics, this, kIEServiceStatistics, "", 0);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextIEParameters, this, kIEServiceParameters, "", 0);
  // A point type that sets kIENoStatusFormatTab loses the tab here and the body in WritePageBody.
  if (!HasIEOption(kIENoStatusFormatTab))
    page.WriteTabById(kTextIEStatusFormat, this, kIEServiceStatusFormat, "", 0);
}

// Dispatches on the service number of the selected tab. The edit right is worked out once and
// handed to the bodies as a flag, except for the diagram, whose WriteConversionRows asks
// PageMayInstall itself. Services not listed here go to the base class.
void TNodRessImportExport_::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextIEStatusRow), GetStatusText());
      // The type-specific rows are written while the table is open, so an override of
      // WriteStateRows must write rows and not open or close this table.
      WriteStateRows(page, editable);
      page.EndTable();
      return;
    case kIEServiceStatistics:
      WriteStatisticsBody(page);
      return;
    case kIEServiceParameters:
      if (page.UserLevel >= 3) WriteParametersBody(page, editable);
      return;
    case kIEServiceStatusFormat:
      if (page.UserLevel >= 3 && !HasIEOption(kIENoStatusFormatTab)) WriteStatusFormatBody(page, editable);
      return;
    // This class adds no tab for the diagram; TNodRessIEAnalog_ does that in its own AddPageTabs
    // and fills the columns through WriteConversionRows.
    case kIEServiceDiagram:
      if (page.UserLevel >= 3) WriteDiagramBody(page);
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

// Empty defaults of two hooks: the state tab calls the first and the parameters tab the second,
// each inside an open table. A type with nothing to add inherits them and gets no extra rows.
void TNodRessImportExport_::WriteStateRows(THTMLBuffer&, bool) {}
void TNodRessImportExport_::WriteOperationValueRows(THTMLBuffer&, bool) {}

// A point that works in both directions gets two sections with separate counters, while a one-way
// point gets just its own.
void TNodRessImportExport_::WriteStatisticsBody(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  if (Exports()) {
    page.WriteSubtitleRowById(kTextIEExportStats);
    WriteCountRow(page, kTextIEExportCounts, export_count_);
    WriteCountRow(page, kTextIEErrors, export_errors_);
  }
  if (Imports()) {
    page.WriteSubtitleRowById(kTextIEImportStats);
    WriteCountRow(page, kTextIEImportCounts, import_cpt_);
    WriteCountRow(page, kTextIEErrors, import_errors_);
  }
  page.EndTable();
}

// Builds one table from three parts: the address editor, the operational mode and the value rows
// of the type. The options of the point can drop the first two, but the last part is written
// regardless of them.
void TNodRessImportExport_::WriteParametersBody(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  // The pointer may be null or refer to another address class, so both are tested before the cast.
  // ApplyFormField makes the same test before it stores an address field.
  if (!HasIEOption(kIENoAddressEditor) && address_ != nullptr && address_->IsOfClass(ClassTNodPropIEAddress))
    static_cast<TNodPropIEAddress*>(address_)->WriteAddressEditor(page, editable);
  if (!HasIEOption(kIENoOperationalMode)) {
    page.WriteSubtitleRowById(kTextIEOperationalMode);
    if (!HasIEOption(kIENoAddress)) {
      if (editable) {
        WriteIEKindSelector(page, GetText(kTextIEKind), *this, HasIEOption(kIEHideExportChoice));
      } else {
        // The kind is added to the first text id, so the texts after kTextIEBoth must stay in the
        // order of the kind values. WriteIEKindSelector and the diagram tab's caption depend on
        // the same order.
        page.WriteLabelNoteRow(GetText(kTextIEKind), GetText(kTextIEBoth + kind_));
      }
    }
    // These two boxes concern exports on a site that has the need-export option. ApplyFormField
    // checks the same conditions before it changes the mode, so keep the two places alike.
    if (Exports() && site_ != nullptr && site_->HasSiteOption(kIESiteHasNeedExport)) {
      // The index 1 or 2 identifies the box when the form comes back: ApplyFormField maps 1 to
      // kIEModeRaiseNeedExport and 2 to kIEModeAckNeedExport.
      page.WriteCheckBoxRowById(kTextIEModeRequest, kIEControlMode, 1, (mode_ & kIEModeRaiseNeedExport) != 0,
                                editable);
      page.WriteCheckBoxRowById(kTextIEModeReceipt, kIEControlMode, 2, (mode_ & kIEModeAckNeedExport) != 0,
                                editable);
    }
  }
  WriteOperationValueRows(page, editable);
  page.EndTable();
}

void TNodRessImportExport_::WriteStatusFormatBody(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextIEStatusFormat);
  WriteChildInputRow(page, *this, kTextIEStatusHyperText, kIEHyperStatus, editable);
  page.WriteSubtitleRowById(kTextIEAvailableTags);
  WriteHyperStatusHelp(page);
  page.EndTable();
}

// Lists the tags that make sense for the directions of the point, so an export-only point shows
// ^1, ^2 and ^4. The analog type appends its own tags to this list, and the text type replaces the
// list.
void TNodRessImportExport_::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextIESummary));
  page.WriteLabelNoteRow("^2", GetText(kind_ == kIEBoth ? kTextIEAutoManualExport : kTextIEAutoManualTag));
  if (Imports()) page.WriteLabelNoteRow("^3", GetText(kTextIEOutputTag));
  if (Exports()) page.WriteLabelNoteRow("^4", GetText(kTextIEExportTag));
  if (Imports()) page.WriteLabelNoteRow("^5", GetText(kTextIEImportTag));
}

void TNodRessImportExport_::WriteDiagramBody(THTMLBuffer& page) {
  // The pictures and diagrams stand side by side at the positions of the direction (pixels from the left,
  // 70 from the top).
  page.Write("<div style=\"position:relative;height:420px\">");
  // The enclosing block is positioned relative, so the left and top values of each picture count
  // from its corner and not from the page. The lambda takes the page by reference and writes at
  // once.
  auto picture = [&page](uint32_t pic, int32_t x) {
    page.Write("<div style=\"position:absolute;top:70px;left:" + IntToStr(x) + "px\">");
    page.WriteLibImage(static_cast<int32_t>(pic), "");
    page.Write("</div>");
  };
  // The columns run in the direction of the data, from left to right. The analog conversion tables
  // are 300 pixels wide, which sets the spacing: with both directions the export table covers 50
  // to 350, the middle picture starts at 370, the import table covers 460 to 760 and the last
  // picture starts at 780.
  switch (kind_) {
    case kIEImportOnly:
      picture(kPicIEImport, 250);
      WriteConversionRows(page, 340, 70, true);
      picture(kPicIEBoth, 660);
      break;
    case kIEExportOnly:
      picture(kPicIEBoth, 250);
      WriteConversionRows(page, 300, 70, false);
      picture(kPicIEExport, 620);
      break;
    default:
      picture(kPicIEExport, 0);
      WriteConversionRows(page, 50, 70, false);
      picture(kPicIEBoth, 370);
      WriteConversionRows(page, 460, 70, true);
      picture(kPicIEImport, 780);
      break;
  }
  page.Write("</div>");
}

bool TNodRessImportExport_::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                           std::string_view value) {
  // A field taken by the base class ends the work here. Otherwise the result is false, even after
  // an address field or a mode bit was handled below.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service != kIEServiceParameters || page.UserLevel < 3 || name != page.ButtonName(kActionField))
    return false;
  // The address object handles its own fields, so it is made the current node of the page for this
  // call. The old node has to be put back, because the code that runs afterwards still works on
  // the point.
  if (address_ != nullptr && address_->IsOfClass(ClassTNodPropIEAddress)) {
    TNod* current = page.CurrentNode;
    page.CurrentNode = address_;
    static_cast<TNodPropIEAddress*>(address_)->ApplyAddressField(page, value, page.PostedIndex);
    page.CurrentNode = current;
  }
  if (page.PostedPageCode == kIEControlMode && Exports() && site_ != nullptr &&
      site_->HasSiteOption(kIESiteHasNeedExport) && (page.PostedIndex == 1 || page.PostedIndex == 2)) {
    // One box changes one bit and leaves the rest of the mode alone. With both bits set, clearing
    // box 1 leaves kIEModeAckNeedExport set. The new mode is stored through the kIEMode child and
    // not written to mode_ directly.
    const int32_t bit = page.PostedIndex == 1 ? kIEModeRaiseNeedExport : kIEModeAckNeedExport;
    SetChildLong(*this, kIEMode, StrToBool(value) ? (mode_ | bit) : (mode_ & ~bit));
  }
  return false;
}

// Builds a choice string of value=caption entries joined by a bar, with # before the current one,
// and binds the selector to the kind child. Without that child no row is written.
void WriteIEKindSelector(THTMLBuffer& page, std::string_view caption, TNodRessImportExport_& point,
                         bool hide_export) {
  TNod* kind = point.ChildById(kIEKind);
  if (kind == nullptr) return;
  // A kind above kIEExportOnly is shown as kIEExportOnly, so that it still matches an entry. When
  // hide_export shortens the list and the current kind is the export, no entry is marked.
  const int current = std::min<int>(point.Kind(), kIEExportOnly);
  std::string choices;
  for (int i = kIEBoth; i <= (hide_export ? kIEImportOnly : kIEExportOnly); ++i) {
    if (!choices.empty()) choices += '|';
    choices +=
        (i == current ? "#" : "") + IntToStr(i) + "=" + GetText(kTextIEBoth + static_cast<uint32_t>(i));
  }
  page.BeginLabelRow(caption);
  page.WriteNodeChoiceSelect(choices, 0, kind);
  page.EndLabelRow();
}

// ======== protocol site

void TNodRessIESite::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (!PageMayInstall(page)) return;
  // Each button carries a command number, and ApplyFormField recognises the click by comparing the
  // field name with ButtonName of the same number.
  page.AddHeaderSubmitButton(static_cast<int32_t>(kPicIESiteRemove), GetText(kTextIERemoveUnvalidated),
                             kIESiteCommandRemoveUnvalidated);
  page.AddHeaderSubmitButton(static_cast<int32_t>(kPicIESiteReset), GetText(kTextIEResetStatistics),
                             kIESiteCommandResetCounters);
}

// The command passed here must be the one the derived site later passes to ApplyAddChild, since
// the button name built from it is the sole link between the two.
void TNodRessIESite::WriteAddChildButton(THTMLBuffer& page, uint32_t caption_text, int32_t command) {
  if (page.WritePermission && IsPageEditable(page) && page.UserLevel >= 3)
    page.AddHeaderSubmitButton(kPicAdd, GetText(static_cast<int32_t>(caption_text)), command);
}

bool TNodRessIESite::ApplyAddChild(THTMLBuffer& page, std::string_view name, int32_t command,
                                   uint32_t class_id) {
  // False means that the click was not for this command, so a site with several add buttons can
  // try them one after another.
  if (page.UserLevel < 3 || !page.WritePermission || name != page.ButtonName(command)) return false;
  // The new child is created under this site from its class id. Without a registry nothing is
  // created, yet the click still counts as handled and the result is true.
  if (TNodFolderRessource* registry = ResourceRegistry()) registry->CreateByClassId(class_id, this);
  return true;
}

bool TNodRessIESite::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                    std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (page.UserLevel < 3) return false;
  // The two commands are tested independently, and carrying one out does not change the result,
  // which stays false.
  if (name == page.ButtonName(kIESiteCommandResetCounters)) ResetCounters();
  if (name == page.ButtonName(kIESiteCommandRemoveUnvalidated)) RemoveUnvalidated();
  return false;
}

// The site replaces the state tab by a single status row; the other services keep the body of the
// base class.
void TNodRessIESite::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow(GetText(kTextIEStatusRow), GetStatusText());
  page.EndTable();
}

// ======== typed points

void TNodRessIEStandard_::WriteWModeSelector(THTMLBuffer& page, bool editable) {
  TNod* child = ChildById(kRessWMode);
  // The base selector serves points that work in both directions. The code below is for one-way
  // points, whose activation choices have their own texts.
  if (Kind() == kIEBoth || child == nullptr) {
    TNodRessImportExport_::WriteWModeSelector(page, editable);
    return;
  }
  uint32_t texts[3] = {};
  WModeTexts(texts);
  if (Kind() == kIEExportOnly) {
    // An export-only point has no choice to make, so the text is shown even to a user who may
    // edit. The remainder keeps the index inside the three texts: a stored mode of 4 would show
    // texts[1].
    page.WriteLabelNoteRow(GetText(kTextIEActivation), GetText(texts[WMode() % 3]));
    return;
  }
  page.BeginLabelRow(GetText(kTextIEActivation));
  if (editable) {
    std::string choices;
    // The loop value is both the stored mode and the index into texts, so the constants from
    // kIEWatchImport to kIEWatchOutput must stay within 0 to 2.
    for (int i = kIEWatchImport; i <= kIEWatchOutput; ++i) {
      if (!choices.empty()) choices += '|';
      choices += (WMode() == i ? "#" : "") + IntToStr(i) + "=" + GetText(texts[i]);
    }
    page.WriteNodeChoiceSelect(choices, 0, child);
  } else {
    page.WriteEscaped(GetText(texts[WMode() % 3]));
  }
  page.EndLabelRow();
}

// Mind the crossed names: the export side is forced through kIEInManual and the import side
// through kIEOutManual. The analog rows and the conversion tables pair them in the same way.
void TNodRessIEDigital::WriteStateRows(THTMLBuffer& page, bool editable) {
  if (Exports()) {
    page.WriteSubtitleRowById(kTextIEExport);
    if (TNod* mode = ChildById(kIEInManual))
      WriteAutoManualSelector(page, *mode, true_str_, false_str_, editable);
  }
  if (Imports()) {
    page.WriteSubtitleRowById(kTextIEImport);
    if (TNod* mode = ChildById(kIEOutManual))
      WriteAutoManualSelector(page, *mode, true_str_, false_str_, editable);
  }
}

void TNodRessIEDigital::WriteOperationValueRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextIEOperationValue);
  WriteChildInputRow(page, *this, kTextIETrueLegend, kIEDigTrueStr, editable);
  WriteChildInputRow(page, *this, kTextIEFalseLegend, kIEDigFalseStr, editable);
}

void TNodRessIEDigital::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIEStandard_::AddPageTabs(page, service);
  // Output processing exists for imported values, so an export-only point gets no tab.
  // WritePageBody repeats this test before it writes the body.
  if (Imports()) page.WriteTabById(kTextIEOutputProcessing, this, kIEServiceOutput, "", 0);
}

void TNodRessIEDigital::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kIEServiceOutput) {
    TNodRessIEStandard_::WritePageBody(page, service);
    return;
  }
  if (!Imports()) return;
  // This tab asks PageMayInstall, whereas the tabs handled by the base class use PageMayEdit.
  const bool editable = PageMayInstall(page);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextIEOutputProcessing);
  page.WriteLabelCheckBoxRow(GetText(kTextIEReverse), editable, ChildById(kIEDigReverse));
  WriteChildInputRow(page, *this, kTextIEUpDelay, kIEDigOutUpDelay, editable);
  WriteChildInputRow(page, *this, kTextIEDownDelay, kIEDigOutDownDelay, editable);
  WriteChildInputRow(page, *this, kTextIEMinDelay, kIEDigOutMinDelay, editable);
  WriteChildInputRow(page, *this, kTextIEMaxDelay, kIEDigOutMaxDelay, editable);
  page.EndTable();
}

// Each direction gets a selector that joins the mode child with the child holding its forced
// value. The threshold rows follow for both directions, because they are written outside the two
// tests.
void TNodRessIEAnalog_::WriteStateRows(THTMLBuffer& page, bool editable) {
  if (Exports()) {
    page.WriteSubtitleRowById(kTextIEExport);
    if (TNod* mode = ChildById(kIEInManual))
      WriteAutoForcedSelector(page, *mode, ChildById(kIEAnaInMVal), unit_, editable);
  }
  if (Imports()) {
    page.WriteSubtitleRowById(kTextIEImport);
    if (TNod* mode = ChildById(kIEOutManual))
      WriteAutoForcedSelector(page, *mode, ChildById(kIEAnaOutMVal), unit_, editable);
  }
  WriteChildInputRow(page, *this, kTextIEMaxThreshold, kIEAnaWMax, editable);
  WriteChildInputRow(page, *this, kTextIEMinThreshold, kIEAnaWMin, editable);
  WriteChildInputRow(page, *this, kTextIEThresholdHyst, kIEAnaWHysteresis, editable);
}

void TNodRessIEAnalog_::WriteOperationValueRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextIEOperationValue);
  WriteChildInputRow(page, *this, kTextIEUnit, kIEAnaUnit, editable);
  WriteChildInputRow(page, *this, kTextIEIntegers, kIEAnaInteger, editable);
  WriteChildInputRow(page, *this, kTextIEDecimals, kIEAnaDecimal, editable);
}

// The three thresholds are the same children that WriteStateRows shows, so a change on either page
// affects the other. The delay rows of the base class come after them.
void TNodRessIEAnalog_::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextIEMinThreshold);
  WriteChildInputRow(page, *this, kTextIEMinThreshold, kIEAnaWMin, editable);
  WriteChildInputRow(page, *this, kTextIEMaximum, kIEAnaWMax, editable);
  WriteChildInputRow(page, *this, kTextIEHysteresis, kIEAnaWHysteresis, editable);
  TNodRessIEStandard_::WriteWitnessDelayRows(page, editable);
}

void TNodRessIEAnalog_::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIEStandard_::AddPageTabs(page, service);
  // The caption is the name of the kind, so it changes with the direction of the point.
  if (page.UserLevel >= 3) page.WriteTabById(kTextIEBoth + Kind(), this, kIEServiceDiagram, "", 0);
}

// Writes one column of the diagram. The flag import_side switches the whole set of children
// together: the import column uses the Out children, the export column the In children. A new row
// has to follow the same rule.
void TNodRessIEAnalog_::WriteConversionRows(THTMLBuffer& page, int32_t x, int32_t y, bool import_side) {
  const bool editable = PageMayInstall(page);
  const int32_t mode_id = import_side ? kIEOutManual : kIEInManual;
  page.Write("<div style=\"position:absolute;width:300px;top:" + IntToStr(y) + "px;left:" + IntToStr(x) +
             "px\">");
  page.BeginTableRightCol(300, 23);
  page.WriteSubtitleRowById(import_side ? kTextIEImportDiagram : kTextIEExportDiagram);
  page.BeginLabelRow(GetText(kTextAutoManual));
  TNod* current = page.CurrentNode;
  // The selector is given a child id and not a node, so this point is made the current node while
  // it is written. The previous node is restored before the other rows.
  page.CurrentNode = this;
  if (editable) {
    WriteAutoForcedSelect(page, 0, mode_id);
  } else {
    page.WriteEscaped(GetText(GetChildSmall(*this, mode_id) != 0 ? kTextIEForced : kTextIEAutomatic));
  }
  page.CurrentNode = current;
  page.EndLabelRow();
  const std::string arg = import_side ? out_farg_ : in_farg_;
  // Shows the formula with the name of its argument. If the import side has no name stored, the
  // row reads "Import x A + B", and the export side falls back to "Input".
  page.WriteLabelNoteRow("f(x)",
                         (arg.empty() ? std::string(import_side ? "Import" : "Input") : arg) + " x A + B");
  for (auto [label, id] :
       {std::pair<std::string_view, int32_t>{"A", import_side ? kIEAnaOutFA : kIEAnaInFA},
        std::pair<std::string_view, int32_t>{"B", import_side ? kIEAnaOutFB : kIEAnaInFB}}) {
    page.BeginLabelRow(label);
    // The label row is written even if the child is missing, which leaves the input cell empty and
    // keeps the table in shape.
    if (TNod* child = ChildById(id)) page.WriteNodeTextInput(10, false, child, "", "", !editable, "");
    page.EndLabelRow();
  }
  WriteChildInputRow(page, *this, kTextIEHysteresis, import_side ? kIEAnaOutHyst : kIEAnaInHyst, editable);
  WriteChildInputRow(page, *this, kTextIEHighLimit, import_side ? kIEAnaOutLMax : kIEAnaInLMax, editable);
  WriteChildInputRow(page, *this, kTextIELowLimit, import_side ? kIEAnaOutLMin : kIEAnaInLMin, editable);
  page.EndTable();
  page.Write("</div>");
}

void TNodRessIEAnalog_::WriteHyperStatusHelp(THTMLBuffer& page) {
  // The tags ^6 and ^7 extend the common list for both directions, and ^8 applies to exports
  // alone.
  TNodRessIEStandard_::WriteHyperStatusHelp(page);
  page.WriteLabelNoteRow("^6", GetText(kTextIEThresholdTag));
  page.WriteLabelNoteRow("^7", GetText(kTextIEUnitTag));
  if (Exports()) page.WriteLabelNoteRow("^8", GetText(kTextIEInputTag));
}

void TNodRessIEString::WriteStateRows(THTMLBuffer& page, bool editable) {
  // A text point offers a forced value on the export side alone, so an import-only point adds no
  // rows to the state tab.
  if (!Exports()) return;
  page.WriteSubtitleRowById(kTextIEExport);
  if (TNod* mode = ChildById(kIEInManual))
    WriteAutoForcedSelector(page, *mode, ChildById(kIEStrManualVal), "", editable);
}

void TNodRessIEString::WriteOperationValueRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextIEOperationValue);
  WriteChildInputRow(page, *this, kTextIEMaxLength, kIEStrLen, editable);
}

// Does not call the base version, which would write ^2 for imports too. Here ^2 appears just for
// points that export, with the export text. A tag added to the common list must therefore be added
// here as well.
void TNodRessIEString::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextIESummary));
  if (Exports()) page.WriteLabelNoteRow("^2", GetText(kTextIEAutoManualExport));
  if (Imports()) page.WriteLabelNoteRow("^3", GetText(kTextIEOutputTag));
  if (Exports()) page.WriteLabelNoteRow("^4", GetText(kTextIEExportTag));
  if (Imports()) page.WriteLabelNoteRow("^5", GetText(kTextIEImportTag));
}
