// The settings rows of the channel points on their pages: input filtering, counting edge and rest state of
// the digital inputs, the working mode, pulse length and safety value of the outputs, the conversion, offset
// and mains filter of the analog inputs, the signal and safety value of the analog outputs.
#include <string>
#include <string_view>

#include "fieldbus/gateway/channel_points.h"
#include "fieldbus/gateway/module_texts.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// A select of the owner's child over the captions ("a|b|c", values first, first + 1, ...); read-only the
// caption of the current value.
void WriteChoiceRow(THTMLBuffer& page, TNod& owner, uint32_t label, int32_t id, uint32_t captions, int first,
                    bool editable) {
  // A point without this child gets no row at all, in both the editable and the read-only form.
  TNod* child = owner.ChildById(id);
  if (child == nullptr) return;
  const int current = GetChildLong(owner, id);
  // The captions are cut as views into this string, so it has to stay alive and unchanged until
  // the loop ends.
  const std::string all = GetText(captions);
  std::string choices, shown;
  int value = first;
  // Cuts one caption per pass and numbers it from first. With "a|b|c", first 1 and current 2,
  // choices becomes "1=a|#2=b|3=c" and shown becomes "b". An empty caption in the middle still
  // uses up a number, while a bar at the very end adds no entry.
  for (std::string_view rest = all; !rest.empty(); ++value) {
    const size_t bar = rest.find('|');
    const std::string_view caption = rest.substr(0, bar);
    if (!choices.empty()) choices += '|';
    choices += std::string(value == current ? "#" : "") + IntToStr(value) + "=" + std::string(caption);
    // If the current value matches no caption, shown stays empty and no entry is marked.
    if (value == current) shown = caption;
    // Without a further bar the rest becomes empty and ends the loop; substr(bar + 1) on npos
    // would wrap round to 0 and repeat the last caption forever.
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  if (editable)
    page.WriteLabelChoiceRow(GetText(label), choices, 0, child);
  else
    page.WriteLabelNoteRow(GetText(label), shown);
}

// "Etat au repos" with the open/closed selector of the Boolean child.
void WriteRestStateRow(THTMLBuffer& page, TNod& owner, int32_t id, bool swapped, bool editable) {
  // The child is checked before the row is opened, so a missing one leaves no empty row behind.
  TNod* child = owner.ChildById(id);
  if (child == nullptr) return;
  page.BeginLabelRow(GetText(kTextHlbRestState));
  // The caller picks the direction of the selector: the digital inputs pass false for swapped and
  // the digital outputs pass true.
  WriteOpenCloseSelector(page, *child, swapped, editable);
  page.EndLabelRow();
}

}  // namespace

void TNodRessKedaDI::WriteInputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  WriteChildInputRow(page, *this, kTextKedaAcIntegration, kKedaDiAC, editable);
  // The integration time in milliseconds is offered only while ac_ is off, so the rows shown
  // depend on the setting in the row above.
  if (!ac_) WriteChildInputRow(page, *this, kTextKedaIntegrationMs, kKedaDiIntegration, editable);
  WriteChildInputRow(page, *this, kTextHlbFall, kKedaDiFall, editable);
  WriteRestStateRow(page, *this, kKedaDiNot, false, editable);
}

void TNodRessKedaDO::WriteInputSettings(THTMLBuffer& page, bool editable) {
  // An output has no input filtering to set; its input section holds just the link to the command
  // that drives it.
  WriteCommandLinkRow(page, *this, kBasicDigInLink, editable);
}

void TNodRessKedaDO::WriteOutputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbOutputParameters);
  // The rest state is offered in the simple and tele-breaker modes only; the two pulse modes get a
  // pulse duration row further down instead.
  if (kind_ == kKedaDoSimple || kind_ == kKedaDoTeleBreaker)
    WriteRestStateRow(page, *this, kKedaDoNot, true, editable);
  WriteChildInputRow(page, *this, kTextHlbSafetyValue, kKedaDoDefValue, editable);
  // The mode values start at kKedaDoSimple, so numbering starts there and the captions must follow
  // the order of the modes. The other choice rows of these pages count from 0.
  WriteChoiceRow(page, *this, kTextKedaWorkingMode, kKedaDoKind, kTextKedaWorkingModes, kKedaDoSimple,
                 editable);
  // Pulse duration and maximum on time are the same child, kKedaDoDelay, under two captions. The
  // modes exclude each other, so at most one row edits it, and a value entered in one mode is what
  // the other mode's row displays.
  if (kind_ == kKedaDoPositivePulse || kind_ == kKedaDoNegativePulse)
    WriteChildInputRow(page, *this, kTextKedaPulseDuration, kKedaDoDelay, editable);
  if (kind_ == kKedaDoTeleBreaker)
    WriteChildInputRow(page, *this, kTextKedaMaxOnDuration, kKedaDoDelay, editable);
}

void TNodRessKedaAI::WriteInputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  // FilterOffered decides whether this point gets the mains filter row; offset and conversion do
  // not depend on it.
  if (FilterOffered()) WriteChildInputRow(page, *this, kTextKedaMainsFilter, kKedaAiFilter, editable);
  WriteChildInputRow(page, *this, kTextHlbOffset, kKedaAiOffset, editable);
  WriteChoiceRow(page, *this, kTextHlbConversion, kKedaAiConvert, kTextKedaConversions, 0, editable);
}

void TNodRessKedaAO::WriteInputSettings(THTMLBuffer& page, bool editable) {
  WriteCommandLinkRow(page, *this, kBasicAnaInLink, editable);
  WriteChildInputRow(page, *this, kTextKedaOutputInPercent, kKedaAoAverage, editable);
}

void TNodRessKedaAO::WriteOutputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbOutputParameters);
  WriteChoiceRow(page, *this, kTextKedaOutputSignal, kKedaAoConvert, kTextKedaSignals, 0, editable);
  TNod* safety = ChildById(kKedaAoDefAO);
  // Leaves before the label row is opened, so the signal row above still stands alone when there
  // is no safety value.
  if (safety == nullptr) return;
  // average_ is tested first, so the unit is " (%)" whatever the signal. Only otherwise does
  // convert_ choose between volts and milliamperes.
  const char* unit = average_ ? " (%)" : convert_ == kKedaSignalVolts ? " (V)" : " (mA)";
  page.BeginLabelRow(GetText(kTextHlbSafetyValue) + unit);
  if (editable)
    page.WriteNodeTextInput(12, false, safety, "", "", false, "");
  else
    page.WriteEscaped(GetAsText(*safety));
  page.EndLabelRow();
}

void TNodRessKedaAlarm::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessAlarm::WritePageBody(page, service);
  // The alarm's own page comes first for everyone; the integration time follows in a table of its
  // own, on the parameters tab and from level 3 on.
  if (service != kAlarmServiceParameters || page.UserLevel < 3) return;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  WriteChildInputRow(page, *this, kTextKedaIntegrationMs, kKedaAlarmIntegration, PageMayInstall(page));
  page.EndTable();
}

void TNodRessKedaDOCP::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The tab has the same level limit as the body in WritePageBody; change both together.
  if (page.UserLevel >= 3) page.WriteTabById(kTextKedaMBusTabParameters, this, kKedaDocpTabParameters, "", 0);
}

void TNodRessKedaDOCP::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayInstall(page);
  // Looked up once for both tabs, which show the same automatic or forced selector. Without this
  // child the selector is left out and the other rows remain.
  TNod* manual = ChildById(kKedaDocpManual);
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRow(GetText(kTextKedaStatus), GetStatusText());
    page.WriteHrRow();
    if (manual != nullptr)
      WriteAutoForcedSelector(page, *manual, ChildById(kKedaDocpManualVal), "%", editable);
    page.EndTable();
    return;
  }
  // A parameters request below level 3 takes this path too and gets whatever the base class writes
  // for that service.
  if (service != kKedaDocpTabParameters || page.UserLevel < 3) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextKedaOperationValue);
  WriteCommandLinkRow(page, *this, kKedaDocpInLink, editable);
  if (manual != nullptr) WriteAutoForcedSelector(page, *manual, ChildById(kKedaDocpManualVal), "%", editable);
  WriteChildInputRow(page, *this, kTextHlbSafetyValue, kKedaDocpDefValue, editable);
  WriteChildInputRow(page, *this, kTextKedaPeriodMs, kKedaDocpPeriod, editable);
  page.EndTable();
}

void TNodRessKedaAVA::WriteRegulationTab(THTMLBuffer& page) {
  TNodRessXXX_AV::WriteRegulationTab(page);
  // The regulation rows of the base class are written for every level; only the output signal
  // choice below is kept for level 3 and above.
  if (page.UserLevel < 3) return;
  page.BeginTableRightColWide();
  WriteChoiceRow(page, *this, kTextKedaOutputSignal, kKedaAvaConvert, kTextKedaSignals, 0,
                 PageMayInstall(page));
  page.EndTable();
}
