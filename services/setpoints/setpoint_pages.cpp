// Page parts of the typed set-points: the information tab (status and the value editor), the parameters
// tab, the status format tab and the small-screen command block.
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "services/setpoints/setpoint_texts.h"
#include "services/setpoints/setpoints.h"

// ======== the base

void TNodRessSetPoint_::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // The inherited tabs are written first, so the set-point tabs follow them in the tab bar.
  TNodRess::AddPageTabs(page, service);
  // Below level 3 neither extra tab is offered. WritePageBody repeats this test for both services,
  // so a change of the threshold has to be made in both methods.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextSetPointParams, this, kSetPointServiceParams, "", 0);
  page.WriteTabById(kTextSetPointFormatTab, this, kSetPointServiceFormat, "", 0);
}

// Writes the frame of each tab here and leaves the typed rows to the virtual-style hooks
// WriteStateRows and WriteParameterRows of the digital, analog and text classes. Those hooks write
// rows only, so the table must be open before they are called and closed after.
void TNodRessSetPoint_::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextSetPointStatus), GetStatusText());
      WriteStateRows(page, PageMayEdit(page));
      page.EndTable();
      return;
    case kSetPointServiceParams:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextSetPointOperating);
      // The parameters depend on PageMayInstall, while the value on the information tab depends on
      // PageMayEdit. A user may therefore be able to change the value and still see the parameters
      // as plain text.
      WriteParameterRows(page, PageMayInstall(page));
      page.EndTable();
      return;
    case kSetPointServiceFormat: {
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextSetPointFormatTitle);
      page.BeginLabelRow(GetText(kTextSetPointFormatInput));
      TNod* format = ChildById(kSetPointKeyStrEtat);
      // Without the installer right, or when the format child does not exist, the stored format is
      // shown as escaped text, so the row has content in either case.
      if (PageMayInstall(page) && format != nullptr) {
        page.WriteNodeTextInput(100, false, format, "", "", false, "");
      } else {
        page.WriteEscaped(key_str_etat_);
      }
      page.EndLabelRow();
      page.WriteSubtitleRowById(kTextSetPointTags);
      page.WriteLabelNoteRow("^1", GetText(kTextSetPointTagUser));
      page.WriteLabelNoteRow("^2", GetText(kTextSetPointTagNew));
      page.WriteLabelNoteRow("^3", GetText(kTextSetPointTagOld));
      // The fourth tag is listed only for the types that have a unit.
      if (HasUnitTag()) page.WriteLabelNoteRow("^4", GetText(kTextSetPointTagUnit));
      page.EndTable();
      return;
    }
    default:
      // Services not handled above belong to the base resource page.
      TNodRess::WritePageBody(page, service);
  }
}

// ======== digital

void TNodRessSetPointDigital::WriteChoice(THTMLBuffer& page, int32_t child_id, bool current) {
  // Builds a two-entry list in which "#" marks the current one. With the labels On and Off, a true
  // value gives "#1=On|0=Off" and a false value gives "1=On|#0=Off". The current state comes from
  // the caller, because the same list serves both the value and the preset.
  TNod* child = ChildById(child_id);
  if (child == nullptr) return;
  const std::string choices =
      std::string(current ? "#" : "") + "1=" + true_str_ + "|" + (current ? "" : "#") + "0=" + false_str_;
  page.WriteNodeChoiceSelect(choices, 0, child);
}

void TNodRessSetPointDigital::WriteStateRows(THTMLBuffer& page, bool editable) {
  page.BeginLabelRow(GetText(kTextSetPointValue));
  if (editable) {
    WriteChoice(page, kSetPointValue, value_);
  } else {
    page.WriteEscaped(Label(value_));
  }
  page.EndLabelRow();
}

// The preset at the end is shown with the same two labels that the first rows edit, so a changed
// label also changes how the preset reads.
void TNodRessSetPointDigital::WriteParameterRows(THTMLBuffer& page, bool installer) {
  WriteChildInputRow(page, *this, kTextSetPointTrueLabel, kSetPointTrueStr, installer);
  WriteChildInputRow(page, *this, kTextSetPointFalseLabel, kSetPointFalseStr, installer);
  page.BeginLabelRow(GetText(kTextSetPointAtSet));
  if (installer) {
    WriteChoice(page, kSetPointPreset, preset_);
  } else {
    page.WriteEscaped(Label(preset_));
  }
  page.EndLabelRow();
}

// The small screen gets a caption span and the field itself instead of a table row, and the method
// asks for the edit right on its own because no flag is passed in.
void TNodRessSetPointDigital::WriteSmallScreenFields(THTMLBuffer& page) {
  page.WriteSpanText(GetText(kTextSetPointValue) + ": ", true, false);
  if (PageMayEdit(page)) {
    WriteChoice(page, kSetPointValue, value_);
  } else {
    page.WriteEscaped(Label(value_));
  }
}

// ======== analog

void TNodRessSetPointAnalog::WriteStateRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextSetPointValue, kSetPointValue, editable);
}

void TNodRessSetPointAnalog::WriteParameterRows(THTMLBuffer& page, bool installer) {
  // The value row carries the unit as well, and it is skipped when the value child does not exist.
  // The first two edit flags follow the installer right and the other two stay off.
  if (TNod* value = ChildById(kSetPointValue))
    WriteValueRow(page, *value, ChildById(kSetPointUnit), TUnitEditFlags{installer, installer, false, false},
                  GetText(kTextSetPointValue));
  WriteChildInputRow(page, *this, kTextSetPointDecimals, kSetPointDecimal, installer);
  // The limits take two rows: the general limits caption stands beside the minimum, and the
  // maximum has a caption of its own.
  WriteChildInputRow(page, *this, kTextSetPointLimits, kSetPointMinLimit, installer);
  WriteChildInputRow(page, *this, kTextSetPointMaximum, kSetPointMaxLimit, installer);
  WriteChildInputRow(page, *this, kTextSetPointAtSet, kSetPointPreset, installer);
}

void TNodRessSetPointAnalog::WriteSmallScreenFields(THTMLBuffer& page) {
  WriteChildInputRow(page, *this, kTextSetPointValue, kSetPointValue, PageMayEdit(page));
}

// ======== text

void TNodRessSetPointString::WriteStateRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextSetPointValue, kSetPointValue, editable);
}

void TNodRessSetPointString::WriteParameterRows(THTMLBuffer& page, bool installer) {
  WriteChildInputRow(page, *this, kTextSetPointAtSet, kSetPointPreset, installer);
}

void TNodRessSetPointString::WriteSmallScreenFields(THTMLBuffer& page) {
  WriteChildInputRow(page, *this, kTextSetPointValue, kSetPointValue, PageMayEdit(page));
}
