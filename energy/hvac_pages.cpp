// The pages of the heating and cooling resources: status, parameters and initialisation tabs.
#include "energy/hvac.h"
#include "energy/hvac_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicHVACButton = 4525;

// A selector row of the child among the texts; read-only, the text of the current choice.
void WriteHVACChoiceRow(THTMLBuffer& page, uint32_t caption, TNod* node, const uint32_t* texts, int count,
                        int current, bool editable) {
  if (node == nullptr) return;
  page.BeginLabelRow(GetText(caption));
  if (editable) {
    page.WriteNodeChoiceSelect(HVACChoices(texts, count, current), 0, node);
  } else if (current >= 0 && current < count) {
    page.WriteEscaped(GetText(texts[current]));
  }
  page.EndLabelRow();
}

// The journal selector of one event setting: the six journal modes of the resources.
void WriteEventSelectorRow(THTMLBuffer& page, uint32_t caption, TNod* node, int current, bool editable) {
  uint32_t texts[6];
  for (uint32_t i = 0; i < 6; ++i) texts[i] = kTextHVACJournalModeFirst + i;
  WriteHVACChoiceRow(page, caption, node, texts, 6, current, editable);
}

// The installer's tabs both heating resources add to the resource's own: parameters and initialisation.
void AddHVACTabs(TNod& node, THTMLBuffer& page) {
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextHVACParameters, &node, kHVACServiceParameters, "", 0);
  page.WriteTabById(kTextHVACInitialisation, &node, kHVACServiceInitialisation, "", 0);
}

// The state tab of both: the status text under its label.
void WriteHVACState(THTMLBuffer& page, const std::string& status) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow(GetText(kTextHVACStateLabel), status);
  page.EndTable();
}

}  // namespace

// ======== degree-days calculator

void TNodRessHVAC_DJU::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (service == kHVACServiceParameters && page.UserLevel >= 3 && PageMayInstall(page))
    page.AddHeaderSubmitButton(kPicHVACButton, GetText(kTextHVACEvInitCalcul), kDJUActionInitCalcul);
}

bool TNodRessHVAC_DJU::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service == kHVACServiceParameters && page.UserLevel >= 3 &&
      THTMLBuffer::PostedActionCode(name) == kDJUActionInitCalcul) {
    InitCalculation(false);
    return true;
  }
  return false;
}

void TNodRessHVAC_DJU::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  AddHVACTabs(*this, page);
}

void TNodRessHVAC_DJU::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      WriteHVACState(page, GetStatusText());
      return;
    case kHVACServiceParameters:
      if (page.UserLevel >= 3) WriteParameters(page, PageMayInstall(page));
      return;
    case kHVACServiceInitialisation:
      if (page.UserLevel >= 3) WriteInitialisation(page, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessHVAC_DJU::WriteParameters(THTMLBuffer& page, bool editable) {
  static constexpr uint32_t kTypes[] = {kTextHVACTypeHeating, kTextHVACTypeCooling};
  static constexpr uint32_t kModes[] = {kTextHVACModeIntegral, kTextHVACModeMean, kTextHVACModeProfessional};
  static constexpr uint32_t kStates[] = {kTextHVACStateValueTotal, kTextHVACStateValue, kTextHVACStateTotal};
  page.BeginTableRightColWide();
  WriteHVACChoiceRow(page, kTextHVACType, ChildById(kDJUType), kTypes, 2, type_, editable);
  WriteHVACChoiceRow(page, kTextHVACMode, ChildById(kDJUMode), kModes, 3, mode_, editable);
  WriteChildInputRow(page, *this, kTextHVACReference, kDJUReference, editable);
  WriteChildInputRow(page, *this, kTextHVACTop, kDJUTop, editable);
  page.WriteSubtitleRowById(kTextHVACStateFormat);
  WriteHVACChoiceRow(page, kTextHVACStateKind, ChildById(kDJUStateKind), kStates, 3, state_kind_, editable);
  page.WriteSubtitleRowById(kTextHVACEventsOn);
  WriteEventSelectorRow(page, kTextHVACEvModeChange, ChildById(kDJUEventMode), event_mode_, editable);
  WriteEventSelectorRow(page, kTextHVACEvCycleChange, ChildById(kDJUEventTop), event_top_, editable);
  WriteEventSelectorRow(page, kTextHVACEvInitCalcul, ChildById(kDJUEventInitCalcul), event_init_calcul_,
                        editable);
  WriteEventSelectorRow(page, kTextHVACEvInitTotal, ChildById(kDJUEventInitTotal), event_init_total_,
                        editable);
  page.EndTable();
}

void TNodRessHVAC_DJU::WriteInitialisation(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHVACEvInitTotal);
  WriteChildInputRow(page, *this, kTextHVACTotal, kDJUTotal, editable);
  page.EndTable();
}

// ======== thermal energy integrator

void TNodRessHVAC_IET::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  AddHVACTabs(*this, page);
}

void TNodRessHVAC_IET::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      WriteHVACState(page, GetStatusText());
      return;
    case kHVACServiceParameters:
      if (page.UserLevel >= 3) WriteParameters(page, PageMayInstall(page));
      return;
    case kHVACServiceInitialisation:
      if (page.UserLevel >= 3) WriteInitialisation(page, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessHVAC_IET::WriteParameters(THTMLBuffer& page, bool editable) {
  static constexpr uint32_t kPeriods[] = {kTextHVACPeriod10s, kTextHVACPeriodMinute};
  page.BeginTableRightColWide();
  WriteHVACChoiceRow(page, kTextHVACPeriod, ChildById(kIETPeriod), kPeriods, 2, period_, editable);
  if (TNod* unit = ChildById(kIETUnit); unit != nullptr) {
    std::string choices;
    for (int i = 0; i < 3; ++i)
      choices +=
          std::string(i == 0 ? "" : "|") + (i == unit_ ? "#" : "") + IntToStr(i) + "=" + EnergyUnitName(i);
    page.BeginLabelRow(GetText(kTextHVACUnit));
    if (editable) {
      page.WriteNodeChoiceSelect(choices, 0, unit);
    } else {
      page.WriteEscaped(UnitName());
    }
    page.EndLabelRow();
  }
  page.WriteSubtitleRowById(kTextHVACEventsOn);
  WriteEventSelectorRow(page, kTextHVACEvInitCalcul, ChildById(kIETEventInitCalcul), event_init_calcul_,
                        editable);
  WriteEventSelectorRow(page, kTextHVACEvInitTEnergy, ChildById(kIETEventInitTEnergy), event_init_tenergy_,
                        editable);
  WriteEventSelectorRow(page, kTextHVACEvInitTVolume, ChildById(kIETEventInitTVolume), event_init_tvolume_,
                        editable);
  page.EndTable();
}

void TNodRessHVAC_IET::WriteInitialisation(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHVACInitialisation);
  WriteChildInputRow(page, *this, kTextHVACTotalEnergy, kIETTotalEnergy, editable);
  WriteChildInputRow(page, *this, kTextHVACTotalVolume, kIETTotalVolume, editable);
  page.EndTable();
}
