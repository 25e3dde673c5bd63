// The sensor module's page: the radio and access-code rows of its kind tab, the sectors' parameters with the
// wiring marks of the energy nodes, and the firmware update rows of the identity tab.
#include <string>

#include "fieldbus/murex/slots.h"
#include "fieldbus/murex/texts.h"
#include "fieldbus/murex_v2/module.h"
#include "fieldbus/murex_v2/texts.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

// The firmware files of the data folder offered for the module.
constexpr char kMxFirmwarePattern[] = "*.Q6APP";

// Builds the "value=text|" list with "#" before the selected value. One flag keeps loop 0 only,
// the other keeps loops 1 and 2, and a selected value that is filtered out leaves no entry marked.
// With selected 2 and large_only the list holds "1=...|#2=...|". The text ids must stay
// consecutive from kTextMxLoop90.
std::string LoopChoices(int selected, bool small_loop_only, bool large_only) {
  std::string s;
  for (int v = 0; v <= 2; ++v) {
    if ((small_loop_only && v != 0) || (large_only && v == 0)) continue;
    s += (v == selected ? "#" : "") + IntToStr(v) + "=" + GetText(kTextMxLoop90 + static_cast<uint32_t>(v)) +
         "|";
  }
  return s;
}

// Stored values count from 0 and captions from 1, so selected 1 gives "0=U1|#1=U2|2=U3|".
std::string VoltageChoices(int selected) {
  std::string s;
  for (int v = 0; v <= 2; ++v) s += (v == selected ? "#" : "") + IntToStr(v) + "=U" + IntToStr(v + 1) + "|";
  return s;
}

}  // namespace

void TNodRessHalvoBusMurex::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextMxParameters, this, kMxTabParameters, "", 0);
}

void TNodRessHalvoBusMurex::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page) && page.UserLevel >= 3;
  // A finished transfer's outcome stays in the state text until the page is shown again.
  if (fw_state_ == kMxFwIdle) fw_result_ = kMxFwNone;
  // The rows are written with this module as the page's current node. Each case leaves by break,
  // not return, so that the caller's node is put back at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceExtra1:
      WriteRadioRows(page, editable);
      break;
    case kMxTabParameters:
      // The level is tested again here, so the service code alone, without the tab being offered,
      // shows nothing.
      if (page.UserLevel >= 3) WriteParameters(page, editable);
      break;
    default:
      TNodRessHalvoBusSite::WritePageBody(page, service);
      if (service == kRessServiceIdentity && page.UserLevel >= 3) WriteFirmwareRows(page, editable);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessHalvoBusMurex::WriteRadioRows(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  if (Connected()) {
    page.WriteSubtitleRowById(kTextMxBluetooth);
    page.BeginLabelRow(GetText(kTextMxRadioRow));
    if (editable)
      page.WriteSubmitButton(kMxActionRadio, GetText(run_ble_ ? kTextMxRadioOff : kTextMxRadioOn));
    page.EndLabelRow();
    // While the toggle is still pending the page reloads itself, so the button's caption can
    // follow run_ble_.
    if (radio_toggle_) page.RefreshPeriod = 2;
  }
  // The code can be seen and typed without a connection; only the button that sends it needs one.
  if (page.UserLevel >= 3) {
    page.WriteSubtitleRowById(kTextMxAccessCode);
    page.BeginLabelRow(GetText(kTextMxCodeRow));
    page.WriteNodeTextInput(6, false, ChildById(kMxCode), "", "off", !editable, "");
    if (editable && Connected()) page.WriteSubmitButton(kMxActionCode, GetText(kTextMxModify));
    page.EndLabelRow();
    if (code_write_) page.RefreshPeriod = 2;
  }
  page.EndTable();
}

void TNodRessHalvoBusMurex::WriteParameters(THTMLBuffer& page, bool editable) {
  (void)editable;
  page.BeginTableRightColWide();
  page.WriteChildChoiceRow(
      GetText(kTextMxVoltageSource), kMxVirtVolt,
      TextChoices(config_.VirtVolt ? 1 : 0, {{0, kTextMxMurex3U}, {1, kTextMxVirtualVoltage}}), 200);
  bool first_three_phase = true;
  for (int s = 1; s <= 3; ++s) {
    // Number of the sector's first input, counted from 1: sector 2 gives a = 4, so inputs I4 to I6
    // at array indexes 3 to 5.
    const int a = 3 * (s - 1) + 1;
    const int type = config_.Type[s - 1];
    // A three-phase sector takes all three inputs whatever Count holds.
    const int count = type == 1 ? 3 : config_.Count[s - 1];
    page.WriteSubtitleRow(GetText(kTextMurexNetwork) + " " + IntToStr(s) + " (I" + IntToStr(a) + ", I" +
                          IntToStr(a + 1) + ", I" + IntToStr(a + 2) + ")");
    page.WriteChildChoiceRow(
        GetText(kTextMxSectorKind), kMxSectorType1 + s - 1,
        TextChoices(type, {{0, kTextMxUnusedSector}, {1, kTextThreePhase}, {2, kTextSinglePhase}}), 200);
    if (type == 2) {
      std::string counts;
      for (int n = 1; n <= 3; ++n)
        counts += (n == count ? "#" : "") + IntToStr(n) + "= " + IntToStr(n) + " |";
      page.WriteChildChoiceRow(GetText(kTextMxPhaseCount), kMxPhaseCount1 + s - 1, counts, 80);
    }
    if (type == 0) continue;
    page.BeginLabelRow(GetText(kTextMxLoopType));
    // The sector's first input decides the family for the others: if it has loop 0, they are
    // offered loop 0 only, otherwise loops 1 and 2.
    const bool small = config_.Loop[a - 1] == 0;
    for (int k = 1; k <= count; ++k) {
      const int n = a + k - 1;
      page.Write(" I" + IntToStr(n) + " ");
      // The first input chooses freely. In a three-phase sector the other two are shown as plain
      // text, in a single-phase sector they choose within the family of the first.
      if (k == 1)
        page.WriteNodeChoiceSelect(LoopChoices(config_.Loop[n - 1], false, false), 160,
                                   ChildById(kMxSensorType1 + n - 1));
      else if (type == 1)
        page.WriteSpanText(GetText(kTextMxLoop90 + config_.Loop[n - 1]), false, false);
      else
        page.WriteNodeChoiceSelect(LoopChoices(config_.Loop[n - 1], small, !small), 160,
                                   ChildById(kMxSensorType1 + n - 1));
    }
    page.EndLabelRow();
    if (!config_.VirtVolt) {
      // Single-phase sectors and the first three-phase sector choose their voltages; a later
      // three-phase sector only displays them. With sectors 1 and 3 three-phase and sector 2
      // single-phase, sectors 1 and 2 get selects and sector 3 gets text.
      const bool enabled = type == 2 || first_three_phase;
      page.BeginLabelRow(GetText(kTextMxReferenceVoltage));
      for (int k = 1; k <= count; ++k) {
        const int n = a + k - 1;
        page.Write(" I" + IntToStr(n) + " ");
        if (enabled)
          page.WriteNodeChoiceSelect(VoltageChoices(config_.MapU[n - 1]), 60, ChildById(kMxMapU1 + n - 1));
        else
          page.WriteSpanText("U" + IntToStr(config_.MapU[n - 1] + 1), false, false);
      }
      page.EndLabelRow();
    }
    // Cleared only after the sector's rows are written, otherwise the first three-phase sector
    // would lose its selects too.
    if (type == 1) first_three_phase = false;
  }
  page.EndTable();
  WriteWiring(page);
}

// Works in two passes: the current inputs get their marks first, collecting the voltages they
// refer to, then those voltages get theirs.
void TNodRessHalvoBusMurex::WriteWiring(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMxWiring);
  uint8_t voltage_flags = 0;
  bool voltage_used[3] = {};
  for (int s = 1; s <= 3; ++s) {
    const int type = config_.Type[s - 1];
    if (type == 0) continue;
    const int count = type == 1 ? 3 : config_.Count[s - 1];
    // Slot number of the sector's three-phase node, counted from 1. For sector 2, b = 5: the
    // three-phase node is slots_[4] and the single-phase node of k = 1 is slots_[5].
    const int b = 4 * (s - 1) + 1;
    for (int k = 1; k <= count; ++k) {
      const int n = 3 * (s - 1) + k;
      const TNodRessNEM* node = type == 1 ? slots_[b - 1] : slots_[b - 1 + k];
      // A three-phase node serves three inputs and is asked for phase k; a single-phase node has
      // only phase 1. A slot without a node gives 0, hence the neutral mark.
      const uint8_t bits = node == nullptr ? 0 : PhaseStatusBits(*node, type == 1 ? k : 1);
      if (k == 1) voltage_flags = bits & 7;
      // MapU indexes a three-element array here, so it must stay within 0 to 2.
      if ((bits & 0x40) == 0) voltage_used[config_.MapU[n - 1]] = true;
      // Bit 0x20 takes precedence over bit 0x10 when both are set.
      const uint32_t mark = (bits & 0x20) != 0   ? kTextMxCurrentAbsent
                            : (bits & 0x10) != 0 ? kTextMxCtReversed
                                                 : kTextMxNeutralMark;
      page.WriteLabelNoteRow("I" + IntToStr(n), GetText(mark));
    }
  }
  if (!config_.VirtVolt)
    for (int u = 0; u < 3; ++u)
      if (voltage_used[u])
        page.WriteLabelNoteRow(
            "U" + IntToStr(u + 1),
            GetText((voltage_flags >> u & 1) != 0 ? kTextMxSamePhase : kTextMxNeutralMark));
  page.EndTable();
}

void TNodRessHalvoBusMurex::WriteFirmwareRows(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMxUpdate);
  std::string choices = std::string(file_upd_.empty() ? "#" : "") + "=---|";
  // Becomes true only when the chosen file is still in the folder; without it no entry is marked
  // and no start button appears.
  bool exists = false;
  if (THard* hard = Hard()) {
    TBuffer list;
    hard->ListDirectory("", list, false, false, kMxFirmwarePattern);
    // The listing is read back from the buffer it was written to, so the position must return to
    // the start first.
    list.Seek(0);
    std::string name;
    while (list.ReadPStr(name, 255)) {
      if (name.empty()) break;
      const bool selected = name == file_upd_;
      exists = exists || selected;
      choices += (selected ? "#" : "") + name + "=" + name + "|";
    }
  }
  page.WriteChildChoiceRow(GetText(kTextMxUpdate), kMxFileUpd, choices, 240);
  if (Connected() && exists && editable) {
    page.BeginLabelRow("");
    // One button serves both ways: ToggleUpdate flips update_requested_, and the caption follows
    // it.
    page.WriteSubmitButton(kMxActionFirmware, GetText(update_requested_ ? kTextMxCancel : kTextMxStart));
    page.EndLabelRow();
  }
  page.EndTable();
}

// Level and edit right are tested again on the post, and each button counts only on the tab that
// shows it. Whatever fails these tests goes to the base class.
bool TNodRessHalvoBusMurex::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                           std::string_view value) {
  const int action = THTMLBuffer::PostedActionCode(name);
  if (page.UserLevel >= 3 && PageMayEdit(page)) {
    if (service == kRessServiceIdentity && action == kMxActionFirmware) {
      ToggleUpdate();
      return true;
    }
    if (service == kRessServiceExtra1 && action == kMxActionRadio) {
      RequestRadioToggle();
      return true;
    }
    if (service == kRessServiceExtra1 && action == kMxActionCode) {
      RequestCodeWrite();
      return true;
    }
  }
  return TNodRessHalvoBusSite::ApplyFormField(page, service, name, value);
}
