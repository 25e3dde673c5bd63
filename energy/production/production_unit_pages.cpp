// The production unit's pages: the Status, Commands, Parameters and Status Format tabs and the three
// command popups (Stop, Sleep, Work) through which an operator changes the command sequence.
#include <algorithm>
#include <string>

#include "energy/production/production_texts.h"
#include "energy/production/production_unit.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "tree/units/units.h"

namespace {

// The popup's controls post as (2, 2) definitive, (2, 3) Work duration and (2, 4) return mode.
constexpr int32_t kUPPopupControls = 2;
enum : int32_t { kUPControlDefinitive = 2, kUPControlDuration = 3, kUPControlReturn = 4 };
// The power-unit selector of the Parameters tab posts as (1, 1).
constexpr int32_t kUPUnitControlPage = 1;
constexpr int32_t kUPUnitControlField = 1;
constexpr int16_t kUPPopupWidth = 550;
constexpr int16_t kUPPopupHeight = 150;
constexpr int16_t kUPButtonWidth = 100;

// Relies on the popup codes being consecutive from kUPPopupStop to kUPPopupWork. WriteCommandsTab
// and WritePopup count on the same order when they turn a code into a mode or a text by
// subtraction.
bool IsPopup(int32_t service) {
  return service >= kUPPopupStop && service <= kUPPopupWork;
}

// Reads the popup's two-way controls. The radio posts "True" and the return select posts "true",
// so both spellings must match here; any text other than these or "1", the empty one included,
// counts as false.
bool TextIsTrue(std::string_view text) {
  return SameText(text, "true") || text == "1";
}

}  // namespace

// The base class writes its tabs first, so the two added here follow them. Users below level 2
// don't get these two tabs.
void TNodRessUP::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 2) return;
  page.WriteTabById(kTextUPTabParameters, this, kUPTabParameters, "", 0);
  page.WriteTabById(kTextUPTabStatusFormat, this, kUPTabStatusFormat, "", 0);
}

// Takes over the page when its code is one of the three popups; everything else, a null buffer
// included, goes to the base class. A popup request is either a post, which applies the fields and
// answers with a reload script, or a first display, which writes the form.
void TNodRessUP::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr || !IsPopup(pb->PageCode)) {
    TNodRess::WritePage();
    return;
  }
  THTMLBuffer& page = *pb;
  const int32_t service = page.PageCode;
  // Both the page's write permission and the node's own edit right are needed. Without them a post
  // changes nothing and a first display leaves the page blank.
  const bool editable = page.WritePermission && PageMayEdit(page);
  if (page.BeginPostedActions()) {
    if (editable) {
      std::string value;
      int code = 0;
      page.BeginPostedActions();
      while (page.NextPostedAction(value, code)) ApplyFormField(page, service, page.ButtonName(code), value);
    }
    // After a post the form is not written again. The answer is a bare page whose load script
    // reloads the parent, so that the window behind the popup shows the new sequence. This happens
    // even when the user may not edit.
    page.Clear(false);
    page.BeginPage("", 0, false, 3);
    page.AddLoadScript("ZEL.H.reload(parent);");
    return;
  }
  page.Clear(false);
  if (editable) WritePopup(page, service);
}

void TNodRessUP::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kUPTabStatus:
      WriteStatusTab(page);
      return;
    case kUPTabCommands:
      WriteCommandsTab(page);
      return;
    case kUPTabParameters:
      // Below level 3 the body stays empty. ApplyFormField asks for the same level before it
      // accepts the power unit.
      if (page.UserLevel >= 3) WriteParametersTab(page);
      return;
    case kUPTabStatusFormat:
      if (page.UserLevel >= 3) WriteStatusFormatTab(page);
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessUP::WriteStatusTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextUPPageState, GetStatusText());
  // When kUPUnavailable is linked, availability is decided by that link, so the row shows plain
  // text instead of a select.
  const bool editable = PageMayEdit(page) && !Linked(kUPUnavailable);
  page.BeginLabelRow(GetText(kTextUPClass));
  if (editable) {
    // The "#" goes in front of the choice that matches the present state: with availability_ set
    // the list reads "0=...|#1=...", otherwise "#0=...|1=...". The choice is written to the
    // kUPAvailability child.
    page.WriteNodeChoiceSelect(std::string(availability_ ? "" : "#") + "0=" + PhaseText(kUPPhaseUnavailable) +
                                   "|" + (availability_ ? "#" : "") + "1=" + GetText(kTextUPAvailable),
                               0, ChildById(kUPAvailability));
  } else {
    page.WriteEscaped(availability_ ? GetText(kTextUPAvailable) : ": " + PhaseText(kUPPhaseUnavailable));
  }
  page.EndLabelRow();
  page.WriteSubtitleRowById(kTextUPPower);
  page.WriteLabelNoteRowById(kTextUPPowerSP, ValueWithUnit(power_sp_, kUPPowerSP));
  page.WriteLabelNoteRowById(kTextUPPowerCapacity, ValueWithUnit(power_capacity_, kUPPowerCapacity));
  // The instant power is an optional child. Without it the row stays and shows the "none" text
  // rather than a zero that could be taken for a measurement.
  page.WriteLabelNoteRowById(kTextUPInstantPower,
                             ChildById(kUPInstantPower) != nullptr
                                 ? ValueWithUnit(InputValue(kUPInstantPower), kUPInstantPower)
                                 : GetText(kTextStateNone));
  page.WriteLabelNoteRowById(kTextUPPerfRatio, FloatToStrDec(perf_ratio_, 2) + " %");
  if (ChildById(kUPCoupling) != nullptr) page.WriteLabelNoteRowById(kTextUPNetwork, CouplingText());
  page.WriteSubtitleRowById(kTextUPEngine);
  // Format 12 is used both for the hint and for the two durations below, so the hint describes
  // what is displayed. Change the three together.
  const std::string format = "  (" + DateFormatText(12) + ")";
  page.WriteLabelNoteRowById(kTextUPLastRunTime, FormatSecs(run_time_, 12) + format);
  page.WriteLabelNoteRowById(kTextUPTotalRunTime, FormatSecs(total_run_time_, 12) + format);
  page.WriteLabelNoteRowById(kTextUPAttempts, IntToStr(attempts_) + "/" + IntToStr(retry_max_));
  page.EndTable();
}

// Shows one command row that depends on the state, then the grid of planned entries. The row holds
// the popup buttons, the fault acknowledgement or nothing.
void TNodRessUP::WriteCommandsTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextUPPageState, GetStatusText());
  const bool editable = PageMayEdit(page);
  if (editable) {
    // The same state range is tested in ApplyPopupAction; keep the two in step, or a button would
    // open a popup whose OK does nothing.
    if (state_ >= kUPStateStopped && state_ <= kUPStateRunning) {
      page.BeginLabelRow(GetText(kTextUPImmediate));
      page.Write("<table><tr>");
      for (int32_t code = kUPPopupStop; code <= kUPPopupWork; ++code) {
        page.Write("<td>");
        // The button's label is the mode text for the code's offset from kUPPopupStop: Stop gives
        // 0, Sleep 1 and Work 2, the values of the kUPMode constants.
        page.WritePopupButton(this, code, "", "UPCmd" + IntToStr(code),
                              UPModeText(static_cast<uint8_t>(code - kUPPopupStop)), kUPPopupWidth,
                              kUPPopupHeight, kUPButtonWidth);
        page.Write("</td>");
      }
      page.Write("</tr></table>");
      page.EndLabelRow();
    } else if (state_ == kUPStateFaultWaitAck && !ack_pending_) {
      page.BeginLabelRow(GetText(kTextUPStepFault));
      // With kUPAck linked the acknowledgement comes through the link, so the page just reports
      // that it is still awaited.
      if (Linked(kUPAck)) {
        page.WriteEscaped(GetText(kTextUPNotAcknowledged));
      } else {
        page.WriteSubmitButton(kUPActionAck, GetText(kTextUPAcknowledge));
      }
      page.EndLabelRow();
    } else {
      // The empty row keeps the table the same height in every editable state, which the grid's
      // page size below counts on.
      page.BeginLabelRow("");
      page.EndLabelRow();
    }
  }
  page.EndTable();
  // A unit without its command property has no sequence to list.
  if (cmd_ == nullptr) return;
  // An editable page has one more row above the grid, so the grid gets 10 lines instead of 11.
  auto* grid = new THTMLGridUPSequence(this, cmd_->Sequence(), editable ? 10 : 11);  // owned by the page
  // The grid takes no page argument and writes to PageBuffer(), so this page has to be the current
  // one while it prepares and renders.
  TCurrentPageScope scope(&page);
  grid->Prepare();
  grid->Render();
}

void TNodRessUP::WriteParametersTab(THTMLBuffer& page) {
  // Configuration depends on the install right, where the Status and Commands tabs ask for the
  // edit right.
  const bool editable = PageMayInstall(page);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextUPClass);
  page.BeginLabelRow(GetText(kTextUPWorkingMode));
  if (editable) {
    // As in the Status tab, "#" marks the present choice: mode_ clear selects Production, mode_
    // set selects Shedding.
    page.WriteNodeChoiceSelect(std::string(mode_ ? "" : "#") + "0=" + GetText(kTextUPProduction) + "|" +
                                   (mode_ ? "#" : "") + "1=" + GetText(kTextUPShedding),
                               0, ChildById(kUPMode));
  } else {
    page.WriteEscaped(GetText(mode_ ? kTextUPShedding : kTextUPProduction));
  }
  page.EndLabelRow();
  page.BeginLabelRow(GetText(kTextUPPowerUnit));
  const uint32_t key = PowerUnitKey();
  // A fixed unit is shown as text. ApplyFormField tests PowerUnitFixed() again, so a posted value
  // can't change it either.
  if (editable && !PowerUnitFixed()) {
    // The select submits the form as soon as it changes. Its control name carries the page and
    // field numbers that ApplyFormField compares with PostedPageCode and PostedIndex.
    page.Write("<select name=\"" + MakeControlName(kUPUnitControlPage, kUPUnitControlField) +
               "\" onchange=\"this.form.submit();\">");
    // The four unit keys and their texts run in parallel: key 136 takes the text kTextUPUnitWatt +
    // 2. A new key needs its text at the matching place and a wider range in ApplyFormField.
    for (uint32_t k = 134; k <= 137; ++k)
      page.Write("<option value=\"" + IntToStr(static_cast<int32_t>(k)) + "\"" +
                 (k == key ? " selected" : "") + ">" +
                 Escape(GetText(kTextUPUnitWatt + (k - 134)), kEscapeHtmlText) + "</option>");
    page.Write("</select>");
  } else {
    page.WriteEscaped(GetText(kTextUPUnitWatt + (key - 134)));
  }
  page.EndLabelRow();
  WriteChildInputRow(page, *this, kTextUPPowerCapacity, kUPPowerCapacity, editable);
  page.WriteSubtitleRowById(kTextUPPreheatTitle);
  WriteChildInputRow(page, *this, kTextUPPreheatDelay, kUPDelayPreheat, editable);
  page.WriteSubtitleRowById(kTextUPEngine);
  WriteChildInputRow(page, *this, kTextUPReturnRunDelay, kUPReturnRun, editable);
  WriteChildInputRow(page, *this, kTextUPMode0, kUPReturnStop, editable);
  WriteChildInputRow(page, *this, kTextUPAttempts, kUPRetryMax, editable);
  WriteChildInputRow(page, *this, kTextUPRunTimeMin, kUPRunTimeMin, editable);
  page.EndTable();
}

void TNodRessUP::WriteStatusFormatTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextUPStatusFormat);
  WriteChildInputRow(page, *this, kTextUPStatusInput, kUPStatus, PageMayInstall(page));
  page.WriteSubtitleRowById(kTextUPAvailableTags);
  // The position in this array gives the tag number shown to the user: the first text is listed as
  // ^1 and kTextUPPowerSP, the sixth, as ^6. Inserting or moving a text renumbers those after it.
  const uint32_t tags[] = {kTextUPTag1,    kTextUPTag2,         kTextUPTag3,      kTextUPTag4, kTextUPTag5,
                           kTextUPPowerSP, kTextUPInstantPower, kTextUPPerfRatio, kTextUPTag9};
  for (size_t i = 0; i < std::size(tags); ++i)
    page.WriteLabelNoteRow("^" + IntToStr(static_cast<int32_t>(i + 1)), GetText(tags[i]));
  page.EndTable();
}

// Changes the unit of the four power children together so that they stay comparable. Just the Key
// part of each packed unit code is replaced, the other parts are kept, and absent children are
// skipped. The ZCA inputs and the PTC are set up again afterwards, once the children carry the new
// unit.
void TNodRessUP::SetUnitKey(uint32_t key) {
  for (int32_t id : {kUPPowerWanted, kUPInstantPower, kUPPowerCapacity, kUPPowerSP}) {
    TNod* node = ChildById(id);
    if (node == nullptr) continue;
    TUnitParts parts = UnpackUnitCode(static_cast<uint32_t>(node->Unit()));
    parts.Key = static_cast<uint16_t>(key);
    node->SetUnit(static_cast<int32_t>(PackUnitCode(parts)));
  }
  if (TNod* store = ChildById(kRessZCA)) BindZCAInputs(*store);
  InitPTC();
}

// Applies one posted field. The base class goes first and true means that it took the field; the
// fields handled here return false, even when they were applied.
bool TNodRessUP::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  const int action = THTMLBuffer::PostedActionCode(name);
  if (service == kUPTabCommands && action == kUPActionAck && state_ == kUPStateFaultWaitAck) {
    // The post merely raises the flag, and the state is left as it is. Until the flag is cleared
    // WriteCommandsTab hides the button.
    ack_pending_ = true;
    return false;
  }
  if (service == kUPTabParameters && page.UserLevel >= 3 && page.PostedPageCode == kUPUnitControlPage &&
      page.PostedIndex == kUPUnitControlField && !PowerUnitFixed()) {
    const int32_t key = StrToInt(value);
    // A key outside 134 to 137 is ignored and the present unit stays.
    if (key >= 134 && key <= 137) SetUnitKey(static_cast<uint32_t>(key));
    return false;
  }
  if (!IsPopup(service)) return false;
  // OK acts on the values stored in the members so far, so the popup's other controls have to be
  // applied before it.
  if (action == kUPActionOk) {
    ApplyPopupAction(service);
    return false;
  }
  if (page.PostedPageCode != kUPPopupControls) return false;
  switch (page.PostedIndex) {
    case kUPControlDefinitive:
      definitive_ = TextIsTrue(value);
      break;
    case kUPControlDuration:
      // The upper bound is raised to run_time_min_ when that exceeds the maximum, because
      // std::clamp needs a low bound no greater than the high one. With a minimum of 600 s, a
      // posted 30 becomes 600.
      work_duration_ =
          std::clamp(StrToInt(value), run_time_min_, std::max(run_time_min_, kUPWorkDurationMax));
      break;
    case kUPControlReturn:
      return_sleep_ = TextIsTrue(value);
      break;
    default:
      break;
  }
  return false;
}

// Turns the popup's OK into an order on the sequence, using definitive_, work_duration_ and
// return_sleep_ as the controls left them.
void TNodRessUP::ApplyPopupAction(int32_t service) {
  // The state may have changed while the popup was open, so it is tested again here; outside the
  // range the order is dropped.
  if (cmd_ == nullptr || state_ < kUPStateStopped || state_ > kUPStateRunning) return;
  switch (service) {
    case kUPPopupStop:
      cmd_->SetStopNow(definitive_);
      break;
    case kUPPopupSleep:
      cmd_->SetSleepNow(definitive_);
      break;
    case kUPPopupWork:
      // For Work, definitive means a set duration followed by the chosen return mode. The other
      // choice works until planned entry 2 and does nothing if there is no such entry.
      if (definitive_) {
        cmd_->WorkFor(work_duration_, return_sleep_ ? kUPModeSleep : kUPModeStop);
      } else {
        cmd_->WorkUntilNext();
      }
      break;
    default:
      break;
  }
}

void TNodRessUP::WritePopup(THTMLBuffer& page, int32_t service) {
  // Matches the first radio, which is written as checked, so a choice left from an earlier popup
  // doesn't carry over.
  definitive_ = true;
  const TUPSequence& seq = cmd_->Sequence();
  // Empty entries are last, so a count of two or more means that entry 2 is filled.
  const bool has_next = seq.Count() >= 2;
  std::string next = GetText(kTextStateNone);
  if (has_next)
    next = UPModeText(seq.Entry(2).Mode) + " - " +
           FormatSecs(UtcToLocal(static_cast<int32_t>(seq.Entry(2).Time)), 2);
  page.BeginPlainForm(GetText(kTextUPQuestion), this, service, 0, false, false);
  // Both radios share this name, which makes them exclusive and posts a single value for
  // definitive_.
  const std::string radio = MakeControlName(kUPPopupControls, kUPControlDefinitive);
  page.Write("<div style=\"font-weight:bold;\">");
  page.WriteEscaped(GetText(kTextUPQuestion));
  page.Write("</div><table><tr><td><input type=\"radio\" id=\"UPDef\" name=\"" + radio +
             "\" value=\"True\" checked></td><td><label for=\"UPDef\">");
  if (service == kUPPopupWork) {
    page.WriteEscaped(GetText(kTextUPWorkFor) + " (s)");
    // The label ends before the input, so clicking in the duration field is not a click on the
    // radio's label.
    page.Write("</label> <input type=\"text\" size=\"10\" name=\"" +
               MakeControlName(kUPPopupControls, kUPControlDuration) + "\" value=\"" +
               IntToStr(work_duration_) + "\"> ");
    page.WriteEscaped("(" + GetText(kTextUPMinimum) + ": " + IntToStr(run_time_min_) + " s) " +
                      GetText(kTextUPReturnForGood) + " ");
    // The option values are booleans for return_sleep_: "false" returns to Stop and "true" to
    // Sleep. The last choice is preselected.
    page.Write("<select name=\"" + MakeControlName(kUPPopupControls, kUPControlReturn) +
               "\"><option value=\"false\"" + (return_sleep_ ? "" : " selected") + ">" +
               Escape(UPModeText(kUPModeStop), kEscapeHtmlText) + "</option><option value=\"true\"" +
               (return_sleep_ ? " selected" : "") + ">" + Escape(UPModeText(kUPModeSleep), kEscapeHtmlText) +
               "</option></select>");
  } else {
    page.WriteEscaped(GetText(service == kUPPopupStop ? kTextUPStopForGood : kTextUPSleepForGood));
    page.Write("</label>");
  }
  page.Write("</td></tr><tr><td><input type=\"radio\" id=\"UPNext\" name=\"" + radio + "\" value=\"false\"");
  // Without a planned entry 2 there is nothing to wait for, so this choice can't be picked.
  if (!has_next)
    page.Write(" disabled title=\"" + Escape(PhaseText(kUPPhaseUnavailable), kEscapeHtmlAttribute) + "\"");
  page.Write("></td><td><label for=\"UPNext\">");
  // The three "until next" texts must follow one another in the order of the popup codes.
  page.WriteEscaped(GetText(kTextUPStopUntilNext + static_cast<uint32_t>(service - kUPPopupStop)) + ": ");
  page.Write(has_next ? "<b>" : "");
  page.WriteEscaped(next);
  page.Write(has_next ? "</b>" : "");
  page.Write("</label></td></tr></table><table><tr><td>");
  // The button comes after the controls, and browsers post fields in document order, so the
  // choices precede the OK that uses them.
  page.WriteSubmitButton(kUPActionOk, GetText(kTextUPOk));
  page.Write("</td><td>");
  page.WriteScriptButton("WThisWinDoClose();", GetText(kTextUPCancel), 0, "");
  page.Write("</td></tr></table>");
}
