// The pages of the EnOcean devices: the reception row of the state tab, the watchdog row and the class's
// settings on the parameters tab, the legends of the status tags.
#include "fieldbus/enocean/answered.h"
#include "fieldbus/enocean/devices.h"
#include "fieldbus/enocean/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/points/ie_texts.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// A labelled select of a small child: option i captioned with texts[i].
void WriteChoiceRow(THTMLBuffer& page, TNod& owner, uint32_t label, int32_t child_id,
                    const std::string* texts, int count, bool editable) {
  TNod* child = owner.ChildById(child_id);
  if (child == nullptr) return;
  const int32_t current = GetAsLong(*child);
  page.BeginLabelRow(GetText(label));
  if (editable) {
    std::string choices;
    for (int i = 0; i < count; ++i) {
      if (!choices.empty()) choices += '|';
      choices += (current == i ? "#" : "") + IntToStr(i) + "=" + texts[i];
    }
    page.WriteNodeChoiceSelect(choices, 220, child);
  } else if (current >= 0 && current < count) {
    page.WriteEscaped(texts[current]);
  }
  page.EndLabelRow();
}

void WriteThresholdRows(THTMLBuffer& page, TNod& owner, int32_t min_id, int32_t max_id, int32_t hyst_id,
                        bool editable) {
  WriteChildInputRow(page, owner, kTextEoThresholdMin, min_id, editable);
  WriteChildInputRow(page, owner, kTextEoThresholdMax, max_id, editable);
  WriteChildInputRow(page, owner, kTextEoHysteresis, hyst_id, editable);
}

// "Automatique" / "Forcé manuel" and, while forced, the forced value.
void WriteForcedSelector(THTMLBuffer& page, TNod& owner, int32_t mode_id, int32_t value_id, bool editable) {
  if (TNod* mode = owner.ChildById(mode_id))
    WriteAutoForcedSelector(page, *mode, owner.ChildById(value_id), "", editable);
}

// The legend of the tags of a measure with a forced value and thresholds: ^3 the measure, ^4 manual, ^5
// the threshold alarms.
void WriteMeasureHelp(THTMLBuffer& page, uint32_t measure) {
  page.WriteLabelNoteRow("^3", GetText(measure));
  page.WriteLabelNoteRow("^4", GetText(kTextEoManual));
  page.WriteLabelNoteRow("^5", GetText(kTextEoThresholdAlarms));
}

}  // namespace

// ======== base

bool TNodRessIEEOM::InstallerPage(const THTMLBuffer& page) const {
  return PageMayInstall(page);
}

void TNodRessIEEOM::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // No statistics tab: the reception counter and date are the device's own.
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextEoParameters, this, kIEServiceParameters, "", 0);
  page.WriteTabById(kTextIEStatusFormat, this, kIEServiceStatusFormat, "", 0);
}

void TNodRessIEEOM::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextEoStatusRow), GetStatusText());
      page.WriteSubtitleRowById(kTextEoRadioReception);
      page.WriteLabelNoteRowById(kTextEoReceptionLevel, rssi_ == kEomRssiUnknown
                                                            ? std::string("?")
                                                            : "-" + IntToStr(rssi_) + " dBm");
      WriteStateBody(page, PageMayEdit(page));
      page.EndTable();
      break;
    case kIEServiceParameters:
      TNodRessImportExport_::WritePageBody(page, service);
      if (page.UserLevel >= 3) {
        page.BeginTableRightColWide();
        WriteWatchDogRow(page, InstallerPage(page));
        WriteParameterRows(page, InstallerPage(page));
        page.EndTable();
      }
      break;
    default:
      TNodRessImportExport_::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessIEEOM::WriteStateBody(THTMLBuffer&, bool) {}
void TNodRessIEEOM::WriteParameterRows(THTMLBuffer&, bool) {}

void TNodRessIEEOM::WriteWatchDogRow(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextEoWatchDogRow, kEomWatchDog, editable);
}

void TNodRessIEEOM::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextEoDisconnection));
  if (has_battery_) page.WriteLabelNoteRow("^2", GetText(kTextEoLowBattery));
}

// ======== rocker switch

void TNodRessIEEOM_RezeClick::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM::WriteHyperStatusHelp(page);
  static constexpr const char* kNames[] = {" A", " B", " C", " D"};
  for (int i = 0; i < 4; ++i)
    page.WriteLabelNoteRow("^" + IntToStr(3 + i), GetText(kTextEoButton) + kNames[i]);
}

void TNodRessIEEOM_RezeClick::WriteParameterRows(THTMLBuffer& page, bool editable) {
  std::string modes[4];
  for (int i = 0; i < 4; ++i) modes[i] = GetText(kTextEoSwitchMode0 + static_cast<uint32_t>(i));
  WriteChoiceRow(page, *this, kTextEoSwitchModeRow, kRockerSwitchMode, modes, 4, editable);
}

// ======== contact inputs

void TNodRessIEEOM_SDIxx::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM::WriteHyperStatusHelp(page);
  page.WriteLabelNoteRow("^3", GetText(kTextEoState));
  page.WriteLabelNoteRow("^4", GetText(kTextEoManual));
}

void TNodRessIEEOM_SDIxx::WriteStateBody(THTMLBuffer& page, bool editable) {
  page.WriteHrRow();
  if (TNod* manual = ChildById(kSdiManual))
    WriteAutoManualSelector(page, *manual, true_str_, false_str_, editable);
}

void TNodRessIEEOM_SDIxx::WriteParameterRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextEoOperationValue);
  page.WriteLabelCheckBoxRow(GetText(kTextEoInvertContact), editable, ChildById(kSdiNot));
  if (TNod* manual = ChildById(kSdiManual))
    WriteAutoManualSelector(page, *manual, true_str_, false_str_, editable);
  WriteChildInputRow(page, *this, kTextEoContactOpen, kSdiTrueStr, editable);
  WriteChildInputRow(page, *this, kTextEoContactClosed, kSdiFalseStr, editable);
}

void TNodRessIEEOM_SRMDS::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM_SDIxx::WriteHyperStatusHelp(page);
  page.WriteLabelNoteRow("^5", GetText(kTextEoBrightness));
  page.WriteLabelNoteRow("^6", GetText(kTextEoSupplyVolt));
}

// ======== temperature sensors

void TNodRessIEEOM_SR_Txx::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM::WriteHyperStatusHelp(page);
  WriteMeasureHelp(page, kTextEoTemperature);
}

void TNodRessIEEOM_SR_Txx::WriteStateBody(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextEoTemperature);
  WriteForcedSelector(page, *this, kTxxManual, kTxxManualVal, editable);
}

void TNodRessIEEOM_SR_Txx::WriteParameterRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextEoProbeOffset, kTxxOffset, editable);
  page.WriteSubtitleRowById(kTextEoOperationValue);
  WriteForcedSelector(page, *this, kTxxManual, kTxxManualVal, editable);
  WriteThresholdRows(page, *this, kTxxWMin, kTxxWMax, kTxxWHysteresis, editable);
}

void TNodRessIEEOM_SR04::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM_SR_Txx::WriteHyperStatusHelp(page);
  if (rh_fallback_id_ != 0) page.WriteLabelNoteRow("^6", GetText(kTextEoHumidity));
}

void TNodRessIEEOM_SR04P::WriteParameterRows(THTMLBuffer& page, bool editable) {
  TNodRessIEEOM_SR04::WriteParameterRows(page, editable);
  page.WriteSubtitleRowById(kTextEoSetPoint);
  WriteChildInputRow(page, *this, kTextEoMaximum, kSr04SPMax, editable);
  WriteChildInputRow(page, *this, kTextEoMinimum, kSr04SPMin, editable);
}

void TNodRessIEEOM_SR04CO2::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM_SR04::WriteHyperStatusHelp(page);
  page.WriteLabelNoteRow("^7", GetText(kTextEoCO2));
}

// ======== illuminance

void TNodRessIEEOM_SR65LI::WriteHyperStatusHelp(THTMLBuffer& page) {
  TNodRessIEEOM::WriteHyperStatusHelp(page);
  WriteMeasureHelp(page, kTextEoBrightness);
}

void TNodRessIEEOM_SR65LI::WriteStateBody(THTMLBuffer& page, bool editable) {
  page.WriteHrRow();
  WriteForcedSelector(page, *this, kLiManual, kLiManualVal, editable);
}

void TNodRessIEEOM_SR65LI::WriteParameterRows(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextEoOperationValue);
  WriteForcedSelector(page, *this, kLiManual, kLiManualVal, editable);
  WriteThresholdRows(page, *this, kLiWMin, kLiWMax, kLiWHysteresis, editable);
}

// ======== answered devices and the valve actuator

void TNodRessIEEOM_TxXXX::WriteParameterRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextEoNumId, kTxNumId, editable);
}

void TNodRessIEEOM_SAB05::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextEoDisconnection));
  page.WriteLabelNoteRow("^2", GetText(kTextEoLowBattery));
  page.WriteLabelNoteRow("^3", GetText(kTextEoTemperature));
  page.WriteLabelNoteRow("^4", GetText(kTextEoManual));
  page.WriteLabelNoteRow("^5", GetText(kTextEoValveOpening));
}

void TNodRessIEEOM_SAB05::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  TNodRessIEEOM_TxXXX::WriteEventSettings(page, service, editable);
  page.WriteLabelCheckBoxRow(GetText(kTextEoOnLowBattery), editable, ChildById(kValveOneShotLowBatt));
}

void TNodRessIEEOM_SAB05::WriteStateBody(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextEoValvePosition);
  const std::string forced = GetText(kTextEoForcedManual) + ": ";
  const std::string modes[3] = {GetText(kTextEoAutomatic), forced + GetText(kTextEoForcedOpen),
                                forced + GetText(kTextEoForcedClosed)};
  WriteChoiceRow(page, *this, kTextEoAutoManual, kValveManuPos, modes, 3, editable);
}

void TNodRessIEEOM_SAB05::WriteParameterRows(THTMLBuffer& page, bool editable) {
  TNodRessIEEOM_TxXXX::WriteParameterRows(page, editable);
  page.WriteSubtitleRowById(kTextEoSetPoint);
  const std::string kinds[2] = {GetText(kTextEoValvePosition), GetText(kTextEoTemperature)};
  WriteChoiceRow(page, *this, kTextEoSetPointKind, kValveSPKind, kinds, 2, editable);
}

void TNodRessIEEOM_SAB05::WriteWatchDogRow(THTMLBuffer& page, bool editable) {
  if (!summer_) {
    TNodRessIEEOM_TxXXX::WriteWatchDogRow(page, editable);
    return;
  }
  page.WriteLabelNoteRowById(kTextEoWatchDogRow,
                             IntToStr(WatchDog()) + " (" + GetText(kTextEoSummerMode) + ")");
}
