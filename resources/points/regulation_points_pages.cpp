// Pages of the regulation outputs: the state tab, the regulation tab (mode, witness band, controller
// parameters; the analog outputs add an output column, the valves their stroke time) and the plain
// valve's list of the resources that drive it.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/regulation_points.h"
#include "resources/points/regulation_selectors.h"
#include "resources/points/regulation_texts.h"
#include "resources/resource_pages.h"

namespace {

void WriteStatusRows(THTMLBuffer& page, TNodRess& ress) {
  page.WriteLabelNoteRow(GetText(kTextRegStatus), ress.GetStatusText());
  page.WriteHrRow();
}

// The input of the owner's child, or its value as text when read-only.
void WriteChildInput(THTMLBuffer& page, TNod& owner, int32_t id, bool editable) {
  TNod* child = owner.ChildById(id);
  if (child == nullptr) return;
  if (editable) {
    page.WriteNodeTextInput(8, false, child, "", "", false, "");
  } else {
    page.WriteEscaped(GetAsText(*child));
  }
}

// One row: the caption, then the inputs of the children, each after its own caption.
struct TInlineInput {
  uint32_t Caption;  // 0: none (the row's caption stands before the first input)
  int32_t Id;
};
void WriteInlineInputsRow(THTMLBuffer& page, TNod& owner, uint32_t caption,
                          std::initializer_list<TInlineInput> inputs, bool editable) {
  page.BeginLabelRow(GetText(caption));
  for (const TInlineInput& input : inputs) {
    if (input.Caption != 0) page.WriteEscaped(" " + GetText(input.Caption) + " ");
    WriteChildInput(page, owner, input.Id, editable);
  }
  page.EndLabelRow();
}

}  // namespace

// ======== PID

void TNodRessPID::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextRegRegulationTab, this, kPIDServiceRegulation, "", 0);
}

void TNodRessPID::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      WriteStatusRows(page, *this);
      page.EndTable();
      return;
    case kPIDServiceRegulation:
      if (page.UserLevel >= 3) WriteRegulationTab(page);
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessPID::WriteRegulationTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  WriteRegulationRows(page, PageMayInstall(page));
  page.EndTable();
}

void TNodRessPID::WriteRegulationRows(THTMLBuffer& page, bool editable) {
  const uint32_t modes[3] = {kTextRegForcedClosed, kTextRegAutomatic, kTextRegForcedOpen};
  page.BeginLabelRow(GetText(kTextRegAutoManual));
  if (TNod* manual = ChildById(kPIDManual); manual != nullptr && PageMayEdit(page)) {
    std::string choices;
    for (int i = 0; i < 3; ++i)
      choices +=
          std::string(i > 0 ? "|" : "") + (i == manual_ ? "#" : "") + IntToStr(i) + "=" + GetText(modes[i]);
    page.WriteNodeChoiceSelect(choices, 0, manual);
  } else {
    page.WriteEscaped(GetText(modes[std::clamp<int>(manual_, 0, 2)]));
  }
  page.EndLabelRow();

  page.WriteSubtitleRowById(kTextRegWitnessLimits);
  WriteInlineInputsRow(page, *this, kTextRegUnit, {{0, kPIDUnit}, {kTextRegDecimals, kPIDDecimal}}, editable);
  WriteInlineInputsRow(page, *this, kTextRegMinMeasure,
                       {{0, kPIDWMin}, {kTextRegMaximum, kPIDWMax}, {kTextRegHysteresis, kPIDWHysteresis}},
                       editable);

  page.WriteSubtitleRowById(kTextRegRegulationParameters);
  int kind = pid_.Kind;
  if (TNod* kind_node = ChildById(kPIDKindId)) {
    page.BeginLabelRow(GetText(kTextRegControlType));
    kind = WritePIDModeSelector(page, *kind_node, true, editable);
    page.EndLabelRow();
  }
  WriteChildInputRow(page, *this, kind < kPIDBandP ? kTextRegProportionalGain : kTextRegProportionalBand,
                     kPIDCoefP, editable);
  const int family = kind % 3;  // 0 P, 1 PI, 2 PID
  if (family >= 1) WriteChildInputRow(page, *this, kTextRegIntegral, kPIDCoefI, editable);
  if (family == 2) WriteChildInputRow(page, *this, kTextRegDerivative, kPIDCoefD, editable);
  WriteChildInputRow(page, *this, kTextRegLoopTime, kPIDLoopTime, editable);
}

// ======== PID analog output: the regulation rows on the left, the output limits on the right

void TNodRessXXX_AV::WriteRegulationTab(THTMLBuffer& page) {
  const bool editable = PageMayInstall(page);
  page.Write("<table><tr><td valign=\"top\" width=\"400\">");
  page.BeginTableRightColWide();
  WriteRegulationRows(page, editable);
  page.EndTable();
  page.Write("</td><td valign=\"top\" width=\"400\">");
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextRegOutputParameters);
  const std::pair<uint32_t, int32_t> rows[] = {{kTextRegOutputMaximum, kAVMaximum},
                                               {kTextRegOutputMinimum, kAVMinimum},
                                               {kTextRegSafetyOutput, kAVDefAO}};
  for (const auto& [caption, id] : rows) {
    page.BeginLabelRow(GetText(caption) + " (%)");
    WriteChildInput(page, *this, id, editable);
    page.EndLabelRow();
  }
  page.EndTable();
  page.Write("</td></tr></table>");
}

// ======== regulated valve: the stroke time after the controller's rows

void TNodRess_PID_SVAxxx::WriteRegulationTab(THTMLBuffer& page) {
  const bool editable = PageMayInstall(page);
  page.BeginTableRightColWide();
  WriteRegulationRows(page, editable);
  WriteChildInputRow(page, *this, kTextRegRangeDelay, kPIDSvaRangeDelay, editable);
  page.EndTable();
}

// ======== plain valve: its state and the resources whose aliases drive it

void TNodRess_SVAxxx::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow(GetText(kTextRegStatus), GetStatusText());
  const uint32_t cursor = ListenerCursor();
  ResetListenerCursor();
  TNod* alias = nullptr;
  while (NextListenerOfClass(ClassTNodAlias, alias)) {
    TNodRess* owner = alias->Parent() != nullptr ? NearestResourceOf(alias->Parent()) : nullptr;
    if (owner != nullptr && owner != this)
      page.WriteLabelNodeLinkRow(GetText(kTextRegDrivenBy), owner, 0, "", kIconRess);
  }
  SetListenerCursor(cursor);
  page.EndTable();
}
