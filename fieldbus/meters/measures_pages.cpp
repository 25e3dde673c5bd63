// The pages of the imported measures: the status tab (the status, the energies or the thresholds, the
// automatic/forced choice), the parameters tab (unit, integer and decimal counts, the status format of the
// cumulative measures) and the threshold rows of the witness settings.
#include "fieldbus/meters/measures.h"
#include "fieldbus/meters/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

std::string WithUnit(uint32_t label, const char* unit) {
  return GetText(label) + " (" + unit + ")";
}

}  // namespace

void TNodRessImportMesure::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // Users below level 3 don't get the tab. WritePageBody tests the level again, so requesting the
  // service number directly draws nothing for them either.
  if (page.UserLevel >= 3) page.WriteTabById(kTextParameters, this, kMeasureServiceParameters, "", 0);
}

void TNodRessImportMesure::WriteStatusRows(THTMLBuffer& page) {
  page.WriteLabelNoteRowById(kTextStatusLabel, GetStatusText());
  page.Write("<tr><td colspan=\"2\"><hr></td></tr>");
}

// Draws the parameters tab and leaves other services to TNodRess. The cumulative and instantaneous
// classes handle kRessServiceState themselves and pass the rest up to this method.
void TNodRessImportMesure::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kMeasureServiceParameters) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  // This tab asks for the install right, while the status tabs of the derived classes ask
  // PageMayEdit, so the same forced value can be editable on one and not on the other.
  const bool editable = PageMayInstall(page);
  TNod* saved = page.CurrentNode;
  // The rows below name a child by id alone, so the page has to point at this measure while they
  // are written. The early returns above come before the switch and need no restoring.
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextOperationValue);
  WriteUnitRows(page, editable);
  if (TNod* manual = ChildById(kMeasureManual))
    WriteAutoForcedSelector(page, *manual, ChildById(kMeasureManualVal), Unit(), editable);
  if (IsOfClass(ClassTNodRessImportMC)) {
    page.WriteSubtitleRowById(kTextStatus);
    const std::string both = GetText(kTextCumulatedEnergy) + "-" + GetText(kTextPartialEnergy);
    // Choices are written as number=label, each closed by a bar: 0 is the cumulated energy alone,
    // 1 is cumulated and partial together.
    page.WriteChildChoiceRow(GetText(kTextStatusFormatRow), kMeasureHyperStatus,
                             "0=" + NoTabs(GetText(kTextCumulatedEnergy)) + "|1=" + NoTabs(both) + "|", 300);
  }
  page.EndTable();
  page.CurrentNode = saved;
}

// The rows depend on the kind. Power factor gets the decimals row only; current, voltage and
// frequency show the fixed unit of weight 0; energies and powers offer a choice of weight, or just
// the current unit when not editable.
void TNodRessImportMesure::WriteUnitRows(THTMLBuffer& page, bool editable) {
  if (kind_ != kMeasureCosPhi) {
    if (kind_ == kMeasureCurrent || kind_ == kMeasureVoltage || kind_ == kMeasureFrequency) {
      page.WriteLabelNoteRowById(kTextUnit, MeasureUnit(kind_, 0));
    } else if (editable) {
      std::string choices;
      // The current weight is marked with "#". With weight_ at 1 the text has the form
      // 0=unit|#1=unit|2=unit|.
      for (int w = 0; w <= 2; ++w)
        choices += (w == weight_ ? "#" : "") + IntToStr(w) + "=" + MeasureUnit(kind_, w) + "|";
      page.WriteChildChoiceRow(GetText(kTextUnit), kMeasureWeight, choices, 120);
    } else {
      page.WriteLabelNoteRowById(kTextUnit, Unit());
    }
    // Kinds without a limit on integer digits have no such child, so the null test drops the row
    // for them.
    if (ChildById(kMeasureInteger) != nullptr) page.WriteChildRowById(kTextNumberOfIntegers, kMeasureInteger);
  }
  page.WriteChildRowById(kTextNumberOfDecimals, kMeasureDecimal);
}

// ======== cumulative

void TNodRessImportMC::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRessImportMesure::WritePageBody(page, service);
    return;
  }
  const bool editable = PageMayEdit(page);
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  WriteStatusRows(page);
  // Both energies are printed without a division, so value_ and delta_ must already be in the
  // chosen unit. FixedText answers a text starting with "#" when a number doesn't fit the digits.
  page.WriteLabelNoteRowById(kTextCumulatedEnergy, FixedText(value_) + "  " + Unit());
  page.WriteLabelNoteRowById(kTextPartialEnergy, FixedText(delta_) + " " + Unit());
  page.WriteSubtitleRowById(kTextOperatingParameters);
  if (TNod* manual = ChildById(kMeasureManual))
    WriteAutoForcedSelector(page, *manual, ChildById(kMeasureManualVal), Unit(), editable);
  page.WriteChildTextInputRow(WithUnit(kTextPartialThreshold, Unit()), kMeasureThreshold, 10);
  page.EndTable();
  page.CurrentNode = saved;
}

void TNodRessImportMC::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.WriteChildTextInputRow(WithUnit(kTextPartialThreshold, Unit()), kMeasureThreshold, 10);
  // Restored before the base call, so the base rows start from the caller's node.
  page.CurrentNode = saved;
  TNodRessImportMesure::WriteWitnessDelayRows(page, editable);
}

// ======== instantaneous

void TNodRessImportMI::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRessImportMesure::WritePageBody(page, service);
    return;
  }
  const bool editable = PageMayEdit(page);
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  WriteStatusRows(page);
  if (TNod* manual = ChildById(kMeasureManual))
    WriteAutoForcedSelector(page, *manual, ChildById(kMeasureManualVal), Unit(), editable);
  page.WriteChildTextInputRow(WithUnit(kTextMaxThreshold, Unit()), kMeasureWMax, 10);
  page.WriteChildTextInputRow(WithUnit(kTextMinThreshold, Unit()), kMeasureWMin, 10);
  page.WriteChildTextInputRow(WithUnit(kTextHysteresisRow, Unit()), kMeasureWHysteresis, 10);
  // Unlike the thresholds above, the two limits are divided before display to match the unit
  // printed beside them: with a divisor of 1000, a stored 2500 shows as 2.5. Slot 0 is the lower
  // limit, slot 1 the upper.
  page.WriteLabelNoteRowById(kTextLimitValues, FixedText(limits_[0] / Divisor()) + " " + Unit() + "  " +
                                                   GetText(kTextMaximum) + " " +
                                                   FixedText(limits_[1] / Divisor()) + " " + Unit());
  page.EndTable();
  page.CurrentNode = saved;
}

void TNodRessImportMI::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  // Minimum, maximum and hysteresis share one label row here, so each editor is given its child
  // node directly instead of writing a row of its own. They edit the same children as the status
  // tab.
  page.BeginLabelRow(WithUnit(kTextMinThreshold, Unit()));
  page.WriteNodeValueEditor(ChildById(kMeasureWMin), editable, 10);
  page.WriteEscaped(" " + WithUnit(kTextMaximum, Unit()) + " ");
  page.WriteNodeValueEditor(ChildById(kMeasureWMax), editable, 10);
  page.WriteEscaped(" " + WithUnit(kTextHysteresis, Unit()) + " ");
  page.WriteNodeValueEditor(ChildById(kMeasureWHysteresis), editable, 10);
  page.EndLabelRow();
  page.CurrentNode = saved;
  TNodRessImportMesure::WriteWitnessDelayRows(page, editable);
}
