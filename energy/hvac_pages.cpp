// The pages of the heating and cooling resources: status, parameters and initialisation tabs, and their
// rows on the small-screen resource page.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

#include "energy/hvac.h"
#include "energy/hvac_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/small_screen.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// Builds the pages of both heating resources: their tabs, the state, parameters and initialisation
// bodies, and their small-screen rows. Each class passes its status text and two callbacks to one
// shared dispatcher, which picks by service code and hands unknown codes back to the resource
// base. Setting rows are tied to child nodes by id, while the current choice comes from the
// resource's own fields. The one posted action handled here restarts the degree-day cycle.
constexpr int32_t kPicHVACButton = 4525;

// A selector row of the child among the texts; read-only, the text of the current choice.
void WriteHVACChoiceRow(THTMLBuffer& page, uint32_t caption, TNod* node, const uint32_t* texts, int count,
                        int current, bool editable) {
  // Checked before the label row is opened, so a missing child drops the whole row and leaves no
  // half-written one.
  if (node == nullptr) return;
  page.BeginLabelRow(GetText(caption));
  if (editable) {
    // The select is tied to the child node, while the marked choice comes from the caller's
    // current index.
    page.WriteNodeChoiceSelect(HVACChoices(texts, count, current), 0, node);
  } else if (current >= 0 && current < count) {
    // The range check guards the array index. A stored code outside the list, such as 6 among six
    // texts, leaves the caption with an empty value.
    page.WriteEscaped(GetText(texts[current]));
  }
  page.EndLabelRow();
}

// One event setting: its caption, its child and its current journal mode.
struct THVACEventRow {
  uint32_t Caption;
  int32_t Id;
  // Index into the six journal mode texts. It is copied from the resource's field when the row
  // list is built, so it must belong to the same setting as Id.
  int8_t Current;
};

// "Evènement sur" and the journal selector of each event setting among the six journal modes.
void WriteEventRows(THTMLBuffer& page, TNod& node, std::initializer_list<THVACEventRow> rows, bool editable) {
  uint32_t texts[6];
  // The six mode texts must have consecutive ids, since a setting's value is its offset from the
  // first: value 2 shows text kTextHVACJournalModeFirst + 2.
  for (uint32_t i = 0; i < 6; ++i) texts[i] = kTextHVACJournalModeFirst + i;
  page.WriteSubtitleRowById(kTextHVACEventsOn);
  for (const THVACEventRow& row : rows)
    WriteHVACChoiceRow(page, row.Caption, node.ChildById(row.Id), texts, 6, row.Current, editable);
}

// The installer's tabs both heating resources add to the resource's own: parameters and initialisation.
void AddHVACTabs(TNod& node, THTMLBuffer& page) {
  // Below level 3 neither tab is offered. WriteHVACTab tests the level again, because leaving out
  // a tab does not by itself keep its service code from reaching the page body.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextHVACParameters, &node, kHVACServiceParameters, "", 0);
  page.WriteTabById(kTextHVACInitialisation, &node, kHVACServiceInitialisation, "", 0);
}

// The tabs both write alike: the state (the status text under its label) and, for the installer, the
// parameters and the initialisation the kind writes; false for the tabs of the resource base.
bool WriteHVACTab(THTMLBuffer& page, int32_t service, const std::string& status, bool editable,
                  const std::function<void(bool)>& parameters,
                  const std::function<void(bool)>& initialisation) {
  // True means the service belongs to this function, even when nothing was written: a user below
  // level 3 gets an empty body for the two installer tabs, not the base's page.
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextHVACStateLabel), status);
      page.EndTable();
      return true;
    case kHVACServiceParameters:
      if (page.UserLevel >= 3) parameters(editable);
      return true;
    case kHVACServiceInitialisation:
      if (page.UserLevel >= 3) initialisation(editable);
      return true;
    default:
      return false;
  }
}

// One caption and value row of the small-screen page after the rows before it.
void WritePPCRow(TNod& node, uint32_t caption, int32_t id) {
  PPCEmitLastCellRow();
  PPCWriteNodeFieldById(node.ChildById(id), static_cast<int32_t>(caption), false, 10);
}

// A bold caption and its text on the small-screen page.
void WritePPCBold(THTMLBuffer& page, const std::string& caption, const std::string& text) {
  page.Write("<b>");
  // Only the fixed tags go out raw; caption and text are escaped, so a character such as < in them
  // shows as text.
  page.WriteEscaped(caption + ": ");
  page.Write("</b>");
  page.WriteEscaped(text);
}

}  // namespace

// ======== degree-days calculator

void TNodRessHVAC_DJU::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  // The button carries kDJUActionInitCalcul, the code ApplyFormField looks for in the posted field
  // name. It appears only on the parameters tab, for an installer whose page may install.
  if (service == kHVACServiceParameters && page.UserLevel >= 3 && PageMayInstall(page))
    page.AddHeaderSubmitButton(kPicHVACButton, GetText(kTextHVACEvInitCalcul), kDJUActionInitCalcul);
}

bool TNodRessHVAC_DJU::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  // The base sees the field first, and true stops the handling here, so a name it takes never
  // reaches the action test below.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service == kHVACServiceParameters && page.UserLevel >= 3 &&
      THTMLBuffer::PostedActionCode(name) == kDJUActionInitCalcul) {
    // False marks this as a plain restart of the cycle; the counter and previous value are cleared
    // only on a mode change.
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
  // The callbacks capture by reference, which holds because WriteHVACTab calls them before it
  // returns. Their argument is the PageMayInstall result, so a level 3 user without that right
  // sees the parameters read-only.
  if (!WriteHVACTab(
          page, service, GetStatusText(), PageMayInstall(page), [&](bool e) { WriteParameters(page, e); },
          [&](bool e) { WriteInitialisation(page, e); }))
    TNodRess::WritePageBody(page, service);
}

void TNodRessHVAC_DJU::WriteParameters(THTMLBuffer& page, bool editable) {
  // In these three tables the position is the stored code, so their order must follow the enums in
  // the header: mode 2, kDJUProfessional, picks the third text. The counts passed below must match
  // the table lengths.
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
  // Each entry pairs a child id with the field holding that setting. A mismatch would show one
  // setting's mode while the select edits another.
  WriteEventRows(page, *this,
                 {{kTextHVACEvModeChange, kDJUEventMode, event_mode_},
                  {kTextHVACEvCycleChange, kDJUEventTop, event_top_},
                  {kTextHVACEvInitCalcul, kDJUEventInitCalcul, event_init_calcul_},
                  {kTextHVACEvInitTotal, kDJUEventInitTotal, event_init_total_}},
                 editable);
  page.EndTable();
}

void TNodRessHVAC_DJU::WriteInitialisation(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHVACEvInitTotal);
  // Only the totalizer is offered here; the resettable counter has no row.
  WriteChildInputRow(page, *this, kTextHVACTotal, kDJUTotal, editable);
  page.EndTable();
}

// ======== thermal energy integrator

void TNodRessHVAC_IET::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  AddHVACTabs(*this, page);
}

void TNodRessHVAC_IET::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (!WriteHVACTab(
          page, service, GetStatusText(), PageMayInstall(page), [&](bool e) { WriteParameters(page, e); },
          [&](bool e) { WriteInitialisation(page, e); }))
    TNodRess::WritePageBody(page, service);
}

void TNodRessHVAC_IET::WriteParameters(THTMLBuffer& page, bool editable) {
  // Ordered by period code: 0 is the 10 s step, 1 the minute.
  static constexpr uint32_t kPeriods[] = {kTextHVACPeriod10s, kTextHVACPeriodMinute};
  page.BeginTableRightColWide();
  WriteHVACChoiceRow(page, kTextHVACPeriod, ChildById(kIETPeriod), kPeriods, 2, period_, editable);
  // Written out here because EnergyUnitName returns finished strings, whereas WriteHVACChoiceRow
  // takes text ids. A missing child drops the row in the same way.
  if (TNod* unit = ChildById(kIETUnit); unit != nullptr) {
    std::string choices;
    // The position is the unit code and # marks the current one: with unit_ 1 the list reads 0=Wh
    // name, then |#1=kWh name, then |2=MWh name.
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
  WriteEventRows(page, *this,
                 {{kTextHVACEvInitCalcul, kIETEventInitCalcul, event_init_calcul_},
                  {kTextHVACEvInitTEnergy, kIETEventInitTEnergy, event_init_tenergy_},
                  {kTextHVACEvInitTVolume, kIETEventInitTVolume, event_init_tvolume_}},
                 editable);
  page.EndTable();
}

void TNodRessHVAC_IET::WriteInitialisation(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHVACInitialisation);
  // These rows edit the integer total children, not the floating-point raw total that the small
  // screen reads.
  WriteChildInputRow(page, *this, kTextHVACTotalEnergy, kIETTotalEnergy, editable);
  WriteChildInputRow(page, *this, kTextHVACTotalVolume, kIETTotalVolume, editable);
  page.EndTable();
}

// ======== the small-screen rows

void TNodRessHVAC_DJU::WriteSmallScreenRows(THTMLBuffer& page) {
  TNodRess::WriteSmallScreenRows(page);
  static constexpr uint32_t kModes[] = {kTextHVACModeIntegral, kTextHVACModeMean, kTextHVACModeProfessional};
  // The clamp keeps the index inside the table for a mode code outside 0..2: a stored 5 shows the
  // professional text, whereas the read-only parameters row stays blank.
  WritePPCBold(page, GetText(kTextHVACMode), GetText(kModes[std::clamp<int>(mode_, 0, 2)]));
  static constexpr std::pair<uint32_t, int32_t> kRows[] = {{kTextHVACPPCOutDoor, kDJUOutDoorTemp},
                                                           {kTextHVACPPCReference, kDJUReference},
                                                           {kTextHVACTop, kDJUTop},
                                                           {kTextHVACSpValue, kDJUValue},
                                                           {kTextHVACSpOldValue, kDJUOldValue},
                                                           {kTextHVACSpTotal, kDJUTotal},
                                                           {kTextHVACSpCounter, kDJUCount},
                                                           {kTextHVACPPCMaximum, kDJUMaximum},
                                                           {kTextHVACPPCMinimum, kDJUMinimum}};
  // Rows appear in table order, each reading its value through the child with that id.
  for (const auto& [caption, id] : kRows) WritePPCRow(*this, caption, id);
}

void TNodRessHVAC_IET::WriteSmallScreenRows(THTMLBuffer& page) {
  TNodRess::WriteSmallScreenRows(page);
  static constexpr uint32_t kPeriods[] = {kTextHVACPeriod10s, kTextHVACPeriodMinute};
  // Clamped for the same reason as the mode above: a period code beyond 1 shows the minute text.
  WritePPCBold(page, GetText(kTextHVACPeriod), GetText(kPeriods[std::clamp<int>(period_, 0, 1)]));
  const std::string unit = " (" + UnitName() + ")";
  // The energies come from the raw fields rather than the integer children and are scaled on
  // output, so the unit affects only the display here: 2500000 with the kWh divisor of 1000 prints
  // as 2500.
  for (const auto& [caption, raw] :
       {std::pair{kTextHVACTotalEnergy, total_energy_raw_},
        std::pair{kTextHVACSpCountEnergy, count_energy_raw_}, std::pair{kTextHVACEnergy, energy_raw_}}) {
    PPCEmitLastCellRow();
    WritePPCBold(page, GetText(caption) + unit, FloatToStrDec(raw / Divisor(), 0));
  }
  // Temperatures, their difference and the flow go through the children and take no part in the
  // energy unit scaling.
  static constexpr std::pair<uint32_t, int32_t> kRows[] = {{kTextHVACPPCSupply, kIETTempOut},
                                                           {kTextHVACPPCReturn, kIETTempIn},
                                                           {kTextHVACPPCDelta, kIETDelta},
                                                           {kTextHVACPPCFlow, kIETFlow}};
  for (const auto& [caption, id] : kRows) WritePPCRow(*this, caption, id);
}
