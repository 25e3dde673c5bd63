/*
 * Computes one heating order per cycle, from the pins or from a hand setting, and publishes it as
 * Mode, as an on/off state and as optional journal pulses. Settings arrive through SetChildValue,
 * which keeps them in plain fields. NodeChanged reacts to two of them: Six shows or hides the load
 * pins, and Manual arms the expiry time. Process drops an expired hand setting, picks the order
 * and compares it with mode_, which holds the last one, so that only a change is reported. The
 * page methods display these fields and offer the child nodes as inputs.
 */
#include "resources/points/pilot_wire.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/points/regulation_texts.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessBasic_FP, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);

namespace {}  // namespace

void TNodRessBasic_FP::HandleStage(uint8_t stage) {
  // Added before the base class runs, so the options are already in place while it handles the
  // create stage.
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays | kSingleEventJournal | kNoCycleJournal);
  TNodRess::HandleStage(stage);
  // The expiry time is not a child value, so it is worked out afresh at start: a hand setting with
  // a delay then gets its full delay again, counted from the current uptime. The load pins are
  // likewise shown or hidden to match Six.
  if (stage == kNodStageStart) {
    ApplySix();
    ArmManualExpiry();
    return;
  }
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;  // out of service until the user switches it on
  ActivationText = kTextRegFPActivation;
  // Only the four order pins are left out for the direct kind. The load pins, settings and Mode
  // below are created for both.
  if (NodClassIdOf(Class()) != kClassIdKedaFPDirect) {
    GetOrCreateIOPin(*this, kFPRun, ClassTNodPropIOInBoolean, 6, true, true, "Run");
    GetOrCreateIOPin(*this, kFPOutFreez, ClassTNodPropIOInBoolean, 8, true, true, "OutFreez");
    GetOrCreateIOPin(*this, kFPReducedPin, ClassTNodPropIOInBoolean, 10, true, true, "Reduced");
    GetOrCreateIOPin(*this, kFPStop, ClassTNodPropIOInBoolean, 12, true, false, "Stop");
  }
  GetOrCreateIOPin(*this, kFPLoad, ClassTNodPropIOInInteger, 14, false, false, "Load");
  GetOrCreateIOPin(*this, kFPLoadLimit1, ClassTNodPropIOInInteger, 16, false, false, "LoadLimit1");
  GetOrCreateIOPin(*this, kFPLoadLimit2, ClassTNodPropIOInInteger, 18, false, false, "LoadLimit2");
  // These children are virtual: their values live in this object's fields and pass through
  // GetChildValue and SetChildValue. A new one needs an id, a name in GetChildName and a case in
  // both methods.
  DeclareProperty(kFPSix, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kFPManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kFPManualDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kFPDefValue, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  for (int32_t id : {kFPEvModeChange, kFPEvWitnessUp, kFPEvFPPowered})
    DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kFPMode, ClassTNodPropIOOutVirtualInteger, 10, true, false, "Mode");
}

std::string TNodRessBasic_FP::GetChildName(int32_t id) const {
  // Indexed by id minus kFPRun, so the names must follow the order of the child ids without a gap.
  // For example, kFPSix is 42 and kFPRun is 35, which gives index 7, "Six".
  static constexpr const char* kNames[] = {
      "Run",    "OutFreez",    "Reduced",  "Stop",         "Load",        "LoadLimit1",  "LoadLimit2", "Six",
      "Manual", "ManualDelay", "DefValue", "EvModeChange", "EvWitnessUp", "EvFPPowered", "Mode"};
  if (id >= kFPRun && id <= kFPMode) return kNames[id - kFPRun];
  return TNodRess::GetChildName(id);
}

bool TNodRessBasic_FP::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kFPSix:
      ValueFromBool(value, six_);
      return true;
    case kFPManual:
      ValueFromSmall(value, manual_);
      return true;
    case kFPManualDelay:
      ValueFromLong(value, manual_delay_);
      return true;
    case kFPDefValue:
      ValueFromSmall(value, def_value_);
      return true;
    case kFPEvModeChange:
      ValueFromBool(value, ev_mode_change_);
      return true;
    case kFPEvWitnessUp:
      ValueFromBool(value, ev_witness_up_);
      return true;
    case kFPEvFPPowered:
      ValueFromBool(value, ev_fp_powered_);
      return true;
    case kFPMode:
      ValueFromLong(value, mode_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessBasic_FP::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kFPSix:
      StoreChildBoolean(*this, id, value, six_);
      return true;
    case kFPManual:
      // Manual accepts -1 for automatic as well as the orders 0 to 5, whereas DefValue below
      // starts at 0 because it must name a real order.
      StoreChildSmallClamped(*this, id, value, manual_, kFPAutomatic, kFPComfort2);
      return true;
    case kFPManualDelay:
      StoreChildLongClamped(*this, id, value, manual_delay_, 0, 2147483647);
      return true;
    case kFPDefValue:
      StoreChildSmallClamped(*this, id, value, def_value_, kFPComfort, kFPComfort2);
      return true;
    case kFPEvModeChange:
      StoreChildBoolean(*this, id, value, ev_mode_change_);
      return true;
    case kFPEvWitnessUp:
      StoreChildBoolean(*this, id, value, ev_witness_up_);
      return true;
    case kFPEvFPPowered:
      StoreChildBoolean(*this, id, value, ev_fp_powered_);
      return true;
    case kFPMode:
      // Returning true reports the write as handled while dropping the value, so it does not reach
      // the base class either.
      return true;  // computed every cycle
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessBasic_FP::NodeChanged(TNod* node) {
  // Both reactions run before the base class is told, so the pins and the expiry already match the
  // new setting by then.
  if (IsOwnChild(this, node, kFPSix)) ApplySix();
  if (IsOwnChild(this, node, kFPManual)) ArmManualExpiry();
  TNodRess::NodeChanged(node);
}

void TNodRessBasic_FP::ApplySix() {
  // The load and its two limits matter only in six-order mode, so their pins are shown or hidden
  // together.
  for (int32_t id : {kFPLoad, kFPLoadLimit1, kFPLoadLimit2}) ShowIOPin(*this, id, six_);
}

void TNodRessBasic_FP::ArmManualExpiry() {
  // Zero means that no expiry is armed, which is the case in automatic mode or without a positive
  // delay. Otherwise, at uptime 1000 with a delay of 600, the hand setting ends at 1600. The delay
  // is read at this moment, so one edited while a hand setting runs counts from the next arming.
  manual_expiry_ = manual_ == kFPAutomatic || manual_delay_ <= 0 ? 0 : GetUptime() + manual_delay_;
}

std::string TNodRessBasic_FP::OrderText(int order) {
  // Relies on the six order texts having consecutive ids from kTextRegOrderComfort. Because of the
  // clamp, -1 yields the Comfort text, so callers handle automatic themselves.
  return GetText(kTextRegOrderComfort + static_cast<uint32_t>(std::clamp(order, 0, 5)));
}

// The order of the tests is the priority, and the first match wins. Being static and free of node
// access, it depends on nothing but the inputs given.
int8_t TNodRessBasic_FP::AutomaticOrder(const TOrderInputs& in) {
  if (in.Stop) return kFPStopOrder;
  if (!in.Run) return in.OutFreez ? kFPOutFreezing : kFPStopOrder;
  if (in.Reduced) return kFPReduced;
  if (in.Six) {
    // The second limit is tested first, since a load above both would otherwise stop at Comfort-1.
    // With limits 20 and 25, a load of 30 gives Comfort-2, 22 gives Comfort-1, and exactly 20
    // stays at Comfort because the comparison is strict.
    if (in.LoadLimit2 < in.Load) return kFPComfort2;
    if (in.LoadLimit1 < in.Load) return kFPComfort1;
  }
  return kFPComfort;
}

// Gathers a snapshot of the pins and leaves the decision to AutomaticOrder. The load values are
// read in four-order mode too, where they have no effect. Derived kinds can override this to take
// the automatic order from elsewhere, while Process keeps handling the hand setting.
int8_t TNodRessBasic_FP::CurrentAutomaticOrder() {
  TOrderInputs in;
  in.Run = GetChildBoolean(*this, kFPRun);
  in.OutFreez = GetChildBoolean(*this, kFPOutFreez);
  in.Reduced = GetChildBoolean(*this, kFPReducedPin);
  in.Stop = GetChildBoolean(*this, kFPStop);
  in.Six = six_;
  in.Load = GetChildLong(*this, kFPLoad);
  in.LoadLimit1 = GetChildLong(*this, kFPLoadLimit1);
  in.LoadLimit2 = GetChildLong(*this, kFPLoadLimit2);
  return AutomaticOrder(in);
}

void TNodRessBasic_FP::Process() {
  // Tested before the order is chosen, so the cycle in which the delay runs out already uses the
  // automatic order. A zero expiry keeps the hand setting until it is changed.
  if (manual_ != kFPAutomatic && manual_expiry_ != 0 && GetUptime() >= manual_expiry_) {
    manual_ = kFPAutomatic;  // back to automatic, without notification
    manual_expiry_ = 0;
  }
  int8_t order = kFPStopOrder;
  if (manual_ == kFPAutomatic) {
    order = CurrentAutomaticOrder();
  } else {
    order = static_cast<int8_t>(std::clamp<int>(manual_, kFPComfort, kFPComfort2));
  }
  if (order != mode_) {
    // Both flags look at the order being left, so they must be taken before mode_ is overwritten:
    // one marks leaving Stop, the other leaving Comfort. Going from Stop to Reduced, for example,
    // sets witness_up if that event is enabled.
    const bool witness_up = mode_ == kFPStopOrder && ev_witness_up_;
    const bool powered = mode_ == kFPComfort && ev_fp_powered_;
    // Keeps the previous order for UpdateLongField, because mode_ must already hold the new one
    // when state texts are built from it.
    int32_t shown = mode_;
    mode_ = order;
    UpdateLongField(*this, kFPMode, order, shown);
    // One pulse at most is written per change, even if several of the enabled events apply to it.
    if (ev_mode_change_ || witness_up || powered)
      WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetStatusText());
  }
  // Any order except Stop counts as on. This runs each cycle, whether or not the order has
  // changed.
  SetRawState(mode_ != kFPStopOrder);
}

std::string TNodRessBasic_FP::GetStateText() {
  std::string text = OrderText(mode_);
  if (manual_ != kFPAutomatic) text += " (" + GetText(kTextRegManual) + ")";
  return text;
}

// ---- pages

void TNodRessBasic_FP::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The parameters tab is offered from level 3 upwards, after the tabs of the base class.
  if (page.UserLevel >= 3) page.WriteTabById(kTextRegParameters, this, kFPServiceParameters, "", 0);
}

// Serves both Manual and DefValue. The choices are joined by '|' as number=text, with '#' before
// the current one: in four-order mode with automatic allowed and order 1 current, the list reads
// -1=a|0=b|#1=c|2=d|3=e. Nothing is written if the child is missing.
void TNodRessBasic_FP::WriteOrderSelector(THTMLBuffer& page, uint32_t caption, int32_t id, int current,
                                          bool with_automatic, bool editable) {
  TNod* node = ChildById(id);
  if (node == nullptr) return;
  const int last = six_ ? kFPComfort2 : kFPStopOrder;
  std::string choices;
  std::string shown;
  for (int order = with_automatic ? -1 : 0; order <= last; ++order) {
    const std::string text = order < 0 ? GetText(kTextRegAutomatic) : OrderText(order);
    if (!choices.empty()) choices += '|';
    if (order == current) {
      choices += '#';
      shown = text;
    }
    choices += IntToStr(order) + "=" + text;
  }
  page.BeginLabelRow(GetText(caption));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, node);
  } else {
    // The current order can lie outside the list, such as 5 kept after six-order mode was switched
    // off. Then no entry matched and its text is fetched directly.
    page.WriteEscaped(shown.empty() ? OrderText(current) : shown);
  }
  page.EndLabelRow();
}

void TNodRessBasic_FP::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextRegStatus), GetStatusText());
      WriteOrderSelector(page, kTextRegAutoManual, kFPManual, manual_, true, PageMayEdit(page));
      page.WriteHrRow();
      page.EndTable();
      return;
    case kFPServiceParameters:
      // The level is tested here as well as in AddPageTabs, because the service number alone
      // selects this body. The installer right then decides whether the fields can be changed.
      if (page.UserLevel >= 3) WriteParametersTab(page, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessBasic_FP::WriteParametersTab(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextRegConfiguration);
  page.WriteLabelCheckBoxRow(GetText(kTextRegSixModes), editable, ChildById(kFPSix));
  WriteChildInputRow(page, *this, kTextRegManualDelay, kFPManualDelay, editable);
  // Automatic is not offered for this setting, so the list starts at order 0.
  WriteOrderSelector(page, kTextRegSafetyMode, kFPDefValue, def_value_, false, editable);
  std::string note = GetText(kTextRegModeNoteFour);
  if (six_) note += GetText(kTextRegModeNoteSix);
  page.WriteLabelNoteRow(GetText(kTextRegModeValue), note);
  // These rows follow the same condition as the pins in ApplySix, so four-order mode shows no load
  // settings.
  if (six_) {
    page.WriteSubtitleRowById(kTextRegDischarge);
    const std::pair<uint32_t, int32_t> rows[] = {{kTextRegLoadValue, kFPLoad},
                                                 {kTextRegComfort1Threshold, kFPLoadLimit1},
                                                 {kTextRegComfort2Threshold, kFPLoadLimit2}};
    for (const auto& [caption, id] : rows) {
      // The class is checked during the lookup, which the static_cast below depends on. A pin that
      // is absent or of another class loses its row without stopping the loop.
      TNod* pin = ChildByIdOfClass(id, ClassTNodPropIOIn);
      if (pin == nullptr) continue;
      // A linked threshold (and the load) is shown, a free threshold may be typed.
      const bool free = id != kFPLoad && !static_cast<TNodPropIOIn*>(pin)->IsLinked() && editable;
      page.BeginLabelRow(GetText(caption));
      if (free) {
        page.WriteNodeTextInput(8, false, pin, "", "", false, "");
      } else {
        page.WriteEscaped(GetAsText(*pin));
      }
      page.EndLabelRow();
    }
  }
  page.EndTable();
}

void TNodRessBasic_FP::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  // The common event settings come first, then the three switches that Process consults when the
  // order changes.
  TNodRess::WriteEventSettings(page, service, editable);
  page.WriteSubtitleRowById(kTextRegOtherEvents);
  page.WriteLabelCheckBoxRow(GetText(kTextRegEvModeChange), editable, ChildById(kFPEvModeChange));
  page.WriteLabelCheckBoxRow(GetText(kTextRegEvWitnessUp), editable, ChildById(kFPEvWitnessUp));
  page.WriteLabelCheckBoxRow(GetText(kTextRegEvFPPowered), editable, ChildById(kFPEvFPPowered));
}
