// Page parts of the local points: the state tab, the input- and output-processing tabs, the witness rows of
// the analog points and the fields of the small-screen command page.
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/local_points.h"
#include "resources/points/local_texts.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// Shared by the digital, analog and text state tabs, so each of them opens with the same status
// row. It writes a row only, and the caller must already have a table open.
void WriteStatusRow(THTMLBuffer& page, TNodRess& ress) {
  page.WriteLabelNoteRow(GetText(kTextLocalStatus), ress.GetStatusText());
}

}  // namespace

// ======== base

void TNodRessBasic::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // The base tabs come first, then the two processing tabs. Users below level 3 leave after the
  // base tabs and see neither of the others.
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextLocalInputTab, this, kBasicServiceInput, "", 0);
  page.WriteTabById(kTextLocalOutputTab, this, kBasicServiceOutput, "", 0);
}

// The concrete points call this from WriteInputSettings, each with the child id of its own link
// pin. The pin is looked up before anything is written, so a missing child, or one that is not a
// TNodPropIO, leaves no orphan subtitle. That class check is also what justifies the static_cast
// further down.
void TNodRessBasic::WriteLinkSettings(THTMLBuffer& page, int32_t id, bool editable) {
  TNod* pin = ChildByIdOfClass(id, ClassTNodPropIO);
  if (pin == nullptr) return;
  page.WriteSubtitleRowById(kTextLocalOrigin);
  page.BeginLabelRow(GetText(kTextLocalLink));
  WriteIOPinCell(page, *static_cast<TNodPropIO*>(pin), editable);
  page.EndLabelRow();
}

// ======== digital

void TNodRessBasicDigital_::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Two rights are in play on these tabs: PageMayEdit opens the automatic/manual selector, while
  // PageMayInstall opens the configuration rows. A new row has to pick the one that fits its
  // purpose.
  const bool editable = PageMayEdit(page);
  // The lookup may yield null, so each use of manual is guarded and the rest of the tab is still
  // written without the selector.
  TNod* manual = ChildById(kBasicDigManual);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      WriteStatusRow(page, *this);
      if (manual != nullptr) WriteAutoManualSelector(page, *manual, true_str_, false_str_, editable);
      page.EndTable();
      return;
    case kBasicServiceInput:
      // AddPageTabs only decides whether the tab is offered. The level is tested again here
      // because the body is chosen by the service number alone.
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      WriteInputSettings(page, PageMayInstall(page));
      page.WriteSubtitleRowById(kTextLocalOperationValue);
      if (manual != nullptr) WriteAutoManualSelector(page, *manual, true_str_, false_str_, editable);
      WriteChildInputRow(page, *this, kTextLocalTrueLabel, kBasicDigTrueStr, PageMayInstall(page));
      WriteChildInputRow(page, *this, kTextLocalFalseLabel, kBasicDigFalseStr, PageMayInstall(page));
      page.EndTable();
      return;
    case kBasicServiceOutput:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      WriteChildInputRow(page, *this, kTextLocalUpDelay, kBasicDigOutUpDelay, PageMayInstall(page));
      WriteChildInputRow(page, *this, kTextLocalDownDelay, kBasicDigOutDownDelay, PageMayInstall(page));
      WriteChildInputRow(page, *this, kTextLocalMinDelay, kBasicDigOutMinDelay, PageMayInstall(page));
      WriteChildInputRow(page, *this, kTextLocalMaxDelay, kBasicDigOutMaxDelay, PageMayInstall(page));
      WriteOutputSettings(page, PageMayInstall(page));
      page.EndTable();
      return;
    // Services other than these three belong to the base class; without this branch its own tabs
    // would come out empty.
    default:
      TNodRessBasic::WritePageBody(page, service);
  }
}

// Writes the selector without opening or closing a table, and nothing at all when the manual child
// is absent.
void TNodRessBasicDigital_::WriteSmallScreenFields(THTMLBuffer& page) {
  if (TNod* manual = ChildById(kBasicDigManual))
    WriteAutoManualSelector(page, *manual, true_str_, false_str_, PageMayEdit(page));
}

// ======== analog

void TNodRessBasicAnalog_::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page);
  const bool installer = PageMayInstall(page);
  TNod* manual = ChildById(kBasicAnaManual);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      WriteStatusRow(page, *this);
      // The state tab reuses the command page's fields, so a row added to WriteSmallScreenFields
      // appears in both places. The table is opened before the call and closed after it because
      // that method writes bare rows.
      WriteSmallScreenFields(page);
      page.EndTable();
      return;
    case kBasicServiceInput:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      WriteInputSettings(page, installer);
      page.WriteSubtitleRowById(kTextLocalConversion);
      // Input and output each have their own A and B pair. WriteCoefficients is told which pair by
      // child id, here the input one.
      WriteCoefficients(page, kBasicAnaInFA, kBasicAnaInFB, installer);
      if (manual != nullptr)
        WriteAutoForcedSelector(page, *manual, ChildById(kBasicAnaManualVal), unit_, editable);
      page.WriteSubtitleRowById(kTextLocalOperationValue);
      // Shown as a plain note whatever the user's rights are; a value is forced through the
      // selector above, not in this row.
      page.WriteLabelNoteRow(GetText(kTextLocalValue), GetStateText());
      WriteChildInputRow(page, *this, kTextLocalUnit, kBasicAnaUnit, installer);
      WriteChildInputRow(page, *this, kTextLocalIntegers, kBasicAnaInteger, installer);
      WriteChildInputRow(page, *this, kTextLocalDecimals, kBasicAnaDecimal, installer);
      WriteChildInputRow(page, *this, kTextLocalHysteresis, kBasicAnaHysteresis, installer);
      // The caption of this row introduces both limits and names the minimum, and the next row
      // carries only the word for the maximum. The two rows must therefore stay adjacent and in
      // this order.
      WriteChildInputRow(page, *this, kTextLocalLimits, kBasicAnaMinLimit, installer);
      WriteChildInputRow(page, *this, kTextLocalMaximum, kBasicAnaMaxLimit, installer);
      page.EndTable();
      return;
    case kBasicServiceOutput:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextLocalConversion);
      WriteCoefficients(page, kBasicAnaOutFA, kBasicAnaOutFB, installer);
      WriteOutputSettings(page, installer);
      page.EndTable();
      return;
    default:
      TNodRessBasic::WritePageBody(page, service);
  }
}

// Without the right to edit, the coefficients become two text rows and the page state is left
// alone. With it, a single input row is written by the page itself, which needs the node switch
// below.
void TNodRessBasicAnalog_::WriteCoefficients(THTMLBuffer& page, int32_t a, int32_t b, bool editable) {
  if (!editable) {
    page.WriteLabelNoteRow("A", GetChildText(*this, a));
    page.WriteLabelNoteRow("B", GetChildText(*this, b));
    return;
  }
  // WriteCoefficientsRow receives child ids but no node, so the page's current node is pointed at
  // this point for the call and put back afterwards. Code added in between must not return early,
  // or the rest of the page would be written against the wrong node.
  TNod* current = page.CurrentNode;
  page.CurrentNode = this;
  page.WriteCoefficientsRow(a, b, kBasicAnaFArgs, true, 0);
  page.CurrentNode = current;
}

// The threshold rows follow PageMayEdit here, not the installer right, so whoever may command the
// point may also move its thresholds from this page.
void TNodRessBasicAnalog_::WriteSmallScreenFields(THTMLBuffer& page) {
  const bool editable = PageMayEdit(page);
  if (TNod* manual = ChildById(kBasicAnaManual))
    WriteAutoForcedSelector(page, *manual, ChildById(kBasicAnaManualVal), unit_, editable);
  WriteChildInputRow(page, *this, kTextLocalMaxThreshold, kBasicAnaWMax, editable);
  WriteChildInputRow(page, *this, kTextLocalMinThreshold, kBasicAnaWMin, editable);
  WriteChildInputRow(page, *this, kTextLocalThresholdHyst, kBasicAnaWHysteresis, editable);
}

// Offers the same three threshold children as WriteSmallScreenFields, but minimum first, under
// partly different captions and with the edit right decided by the caller. The base rows are
// appended last, so this override extends them and does not replace them.
void TNodRessBasicAnalog_::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextLocalMinThreshold, kBasicAnaWMin, editable);
  WriteChildInputRow(page, *this, kTextLocalMaximum, kBasicAnaWMax, editable);
  WriteChildInputRow(page, *this, kTextLocalHysteresis, kBasicAnaWHysteresis, editable);
  TNodRessBasic::WriteWitnessDelayRows(page, editable);
}

// ======== text

void TNodRessBasicString_::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // Calls TNodRess directly, skipping TNodRessBasic, whose version would add the input and output
  // tabs.
  TNodRess::AddPageTabs(page, service);  // no processing tabs
}

void TNodRessBasicString_::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Only the state tab is written here; any other service is handed on before a table is opened.
  if (service != kRessServiceState) {
    TNodRessBasic::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightColWide();
  WriteStatusRow(page, *this);
  WriteSmallScreenFields(page);
  page.EndTable();
}

void TNodRessBasicString_::WriteSmallScreenFields(THTMLBuffer& page) {
  const bool editable = PageMayEdit(page);
  // There is no separate forced-value node to pass and no unit, hence nullptr and the empty text.
  // The text itself is edited in the row that follows.
  if (TNod* manual = ChildById(kBasicStrManual))
    WriteAutoForcedSelector(page, *manual, nullptr, "", editable);
  WriteChildInputRow(page, *this, kTextLocalValue, kBasicStrTrueStr, editable);
}

// ======== local variables

void TNodRessDigital::WriteInputSettings(THTMLBuffer& page, bool editable) {
  // Gives the digital input tab its first block, the origin link. The right passed in is the
  // installer right taken by WritePageBody.
  WriteLinkSettings(page, kBasicDigInLink, editable);
}

void TNodRessAnalog::WriteInputSettings(THTMLBuffer& page, bool editable) {
  WriteLinkSettings(page, kBasicAnaInLink, editable);
}

void TNodRessString::WriteInputSettings(THTMLBuffer& page, bool editable) {
  WriteLinkSettings(page, kBasicStrInLink, editable);
}
