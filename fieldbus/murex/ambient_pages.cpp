// The pages of the Murex ambient sensors: the operating value, the thresholds of the witness tab, the status
// template and its tags, and the knob and fan sections with their freeze and one-shot buttons.
#include <string>

#include "fieldbus/murex/ambient.h"
#include "fieldbus/murex/ambient_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// Answers false for a missing child and for one that is not an input pin, so callers can ask about
// any id.
bool PinLinked(const TNod& owner, int32_t id) {
  auto* pin = static_cast<TNodPropIOIn*>(owner.ChildByIdOfClass(id, ClassTNodPropIOIn));
  return pin != nullptr && pin->IsLinked();
}

// "Position d'initialisation": the plain value, or a selector of the positions from first down to last with
// their texts; then the freeze (or release) and one-shot buttons.
template <class TextOf>
void WriteControlSection(THTMLBuffer& page, TNod& owner, int32_t value_id, int32_t init_id, bool forced,
                         int first, int last, int force_code, int once_code, bool editable, TextOf text_of) {
  // The positions run downwards, so last is the lower bound and first the upper one: -2..2 for the
  // knob, -1..3 for the fan.
  const int current = Clamp(GetChildLong(owner, value_id), last, first);
  page.BeginLabelRow(GetText(kTextAmbInitPosition));
  TNod* value = owner.ChildById(value_id);
  // The selector appears only when a choice would take effect: a linked input gets its value from
  // the link, and a frozen position must be released before it can be changed.
  if (editable && value != nullptr && !PinLinked(owner, value_id) && !forced) {
    std::string choices;
    // Entries are joined with a bar and the current one starts with #. For the knob at 0 this
    // builds 2=2|1=1|#0=0|-1=-1|-2=-2.
    for (int p = first; p >= last; --p)
      choices +=
          std::string(p == first ? "" : "|") + (p == current ? "#" : "") + IntToStr(p) + "=" + text_of(p);
    page.WriteNodeChoiceSelect(choices, 0, value);
  } else {
    page.WriteEscaped(text_of(current));
  }
  page.EndLabelRow();
  // With the freeze input linked, the link decides, so no button is offered.
  if (!editable || PinLinked(owner, init_id)) return;
  page.BeginLabelRow("");
  // Both labels send the same code because the handler toggles the state. The one-shot button is
  // left out while frozen, as each request then imposes the position already.
  if (forced) {
    page.WriteSubmitButton(force_code, GetText(kTextAmbRelease));
  } else {
    page.WriteSubmitButton(force_code, GetText(kTextAmbFreeze));
    page.WriteSubmitButton(once_code, GetText(kTextAmbInitialise));
  }
  page.EndLabelRow();
}

}  // namespace

// ======== the ambient sensor base

void TNodRessMurex100::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextAmbWMin, kMurexWMin, editable);
  WriteChildInputRow(page, *this, kTextAmbLimitMax, kMurexWMax, editable);
  WriteChildInputRow(page, *this, kTextAmbWHysteresis, kMurexWHysteresis, editable);
  TNodRessMurexBasic::WriteWitnessDelayRows(page, editable);
}

// The format tab needs user level 3. WritePageBody tests the level again, since the service number
// it receives does not depend on the tab having been shown.
void TNodRessMurex100::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessMurexBasic::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextAmbFormatTab, this, kMurexServiceStateFormat, "", 0);
}

// Writes the manual value with its limits, which must match the 0..40 range that SetChildValue
// applies to ManualVal. The kinds call this first and add their own sections below it.
void TNodRessMurex100::WriteStatusSections(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextAmbOperating);
  if (TNod* manual = ChildById(kMurexManual); manual != nullptr)
    WriteAutoForcedSelector(page, *manual, ChildById(kMurexManualVal),
                            "\xB0"
                            "C",
                            editable);
  page.WriteLabelNoteRow(GetText(kTextAmbLimitMin), "0");
  page.WriteLabelNoteRow(GetText(kTextAmbLimitMax), "40");
}

void TNodRessMurex100::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The page's current node is replaced for the duration of the body and restored at the end. An
  // early return added in between would leave the caller's page pointing at this sensor.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    TNodRessMurexBasic::WritePageBody(page, service);
    page.BeginTableRightColWide();
    // Virtual, so the knob and fan sections end up in this same table, which is opened and closed
    // here.
    WriteStatusSections(page, PageMayEdit(page));
    page.EndTable();
  } else if (service == kMurexServiceStateFormat) {
    if (page.UserLevel >= 3) WriteStateFormatTab(page, PageMayInstall(page));
  } else if (service == kMurexServiceParameters && NodClassIdOf(Class()) == 157) {
    // The 105 has no parameters tab.
  } else {
    TNodRessMurexBasic::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

void TNodRessMurex100::WriteStateFormatTab(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextAmbFormatTitle);
  page.BeginLabelRow(GetText(kTextAmbFormatInput));
  if (editable) {
    page.WriteNodeTextInput(100, false, ChildById(kMurexKeyStrEtat), "", "", false, "");
  } else {
    page.WriteEscaped(GetChildText(*this, kMurexKeyStrEtat));
  }
  page.EndLabelRow();
  page.WriteSubtitleRowById(kTextAmbTags);
  WriteTagRows(page);
  page.EndTable();
}

// The tag numbers have to agree with FillStatusArgs: ^1 is args[0] and ^2 is args[1]. Each kind
// adds the row for the argument it fills.
void TNodRessMurex100::WriteTagRows(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextAmbTagDisconnected));
  page.WriteLabelNoteRow("^2", GetText(kTextAmbTagTemp));
}

// ======== kind 106

void TNodRessMurex106::WriteTagRows(THTMLBuffer& page) {
  TNodRessMurex105::WriteTagRows(page);
  page.WriteLabelNoteRow("^3", GetText(kTextAmbTagShifted));
}

void TNodRessMurex106::WriteStatusSections(THTMLBuffer& page, bool editable) {
  TNodRessMurex105::WriteStatusSections(page, editable);
  WriteShiftSection(page, editable);
}

void TNodRessMurex106::WriteShiftSection(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextAmbShift);
  // The coefficient is shown for information only in this section, even when the page is editable.
  page.WriteLabelNoteRow(GetText(kTextAmbCoef), FloatToStrDec(GetChildDouble(*this, kMurexCoef), 1));
  WriteControlSection(page, *this, kMurexShiftValue, kMurexShiftInit, shift_forced_, 2, -2,
                      kMurexActionShiftForce, kMurexActionShiftOnce, editable,
                      [](int p) { return IntToStr(p); });
}

void TNodRessMurex106::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  TNodRessMurex105::WriteEventSettings(page, service, editable);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextAmbOtherEvents);
  page.WriteLabelCheckBoxRow(GetText(kTextAmbEvShift), editable, ChildById(kMurexShiftInitEv));
  // The fan kind's row goes in the same section.
  if (TNod* fan = ChildById(kMurexFanInitEv); fan != nullptr)
    page.WriteLabelCheckBoxRow(GetText(kTextAmbEvFan), editable, fan);
  page.EndTable();
}

// Handles the two knob buttons for user level 3 and above on the state and parameters services.
// Every other field, service or level goes on to the parent.
bool TNodRessMurex106::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  const int action = THTMLBuffer::PostedActionCode(name);
  if ((service == kRessServiceState || service == kMurexServiceParameters) && page.UserLevel >= 3) {
    if (action == kMurexActionShiftForce) {
      // The button writes the input pin rather than shift_forced_. NodeChanged then takes over the
      // new state, updates the shift if disconnected and journals the event; setting the field
      // here would skip those steps.
      if (TNod* init = ChildById(kMurexShiftInit); init != nullptr) SetAsBoolean(*init, !shift_forced_);
      return true;
    }
    if (action == kMurexActionShiftOnce) {
      // A second press before the next request is built cancels the first. The event is posted
      // only when the flag turns on.
      shift_once_ = !shift_once_;
      PostShiftEvent(shift_once_);
      return true;
    }
  }
  return TNodRessMurex105::ApplyFormField(page, service, name, value);
}

// ======== kind 107

void TNodRessMurex107::WriteTagRows(THTMLBuffer& page) {
  TNodRessMurex106::WriteTagRows(page);
  page.WriteLabelNoteRow("^4", GetText(kTextAmbTagFan));
}

void TNodRessMurex107::WriteStatusSections(THTMLBuffer& page, bool editable) {
  TNodRessMurex106::WriteStatusSections(page, editable);
  WriteFanSection(page, editable);
}

// Positions run from speed 3 down to -1, with FanText supplying the words for stop and automatic.
void TNodRessMurex107::WriteFanSection(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextAmbFanCommand);
  WriteControlSection(page, *this, kMurexFanValue, kMurexFanInit, fan_forced_, 3, -1, kMurexActionFanForce,
                      kMurexActionFanOnce, editable, [](int p) { return FanText(p); });
}

// Mirrors the knob handler with the fan's own codes. Falling through to the parent is what keeps
// the knob buttons working on this kind.
bool TNodRessMurex107::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  const int action = THTMLBuffer::PostedActionCode(name);
  if ((service == kRessServiceState || service == kMurexServiceParameters) && page.UserLevel >= 3) {
    if (action == kMurexActionFanForce) {
      if (TNod* init = ChildById(kMurexFanInit); init != nullptr) SetAsBoolean(*init, !fan_forced_);
      return true;
    }
    if (action == kMurexActionFanOnce) {
      fan_once_ = !fan_once_;
      PostFanEvent(fan_once_);
      return true;
    }
  }
  return TNodRessMurex106::ApplyFormField(page, service, name, value);
}
