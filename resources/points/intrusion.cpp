/*
 * Works out, once per cycle, the next state of one intrusion detector and publishes it through the
 * alarm, state number and delay children. Process handles the zone and the moment of arming, then
 * lets EvaluateInputs weigh inhibition, tamper and detector; new alarms pass through CountAlarm.
 * The state, the count, the two deadlines and the latch live on between cycles, and arming starts
 * them afresh. Writing the state number or the count from outside changes the same fields, so the
 * next cycle continues from the written value.
 */
#include "resources/points/intrusion.h"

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

ORVO_NOD_CLASS_DEFINE(TNodRessAlarm, TNodRess,
                      NodInfo(kKindBoolean, kClassIdAlarm, kIconRess, kTextRegAlarmClass));

void TNodRessAlarm::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    // A zone already armed at start gives a full exit delay on the first cycle.
    armed_memory_ = !IsZoneControlled();
    return;
  }
  if (stage != kNodStageCreate) return;
  ActivationText = kTextRegAlarmActivation;
  // The pin is created for exactly this class. A derived class gets none and has to supply its
  // detector by overriding GetDetectorInput.
  if (&Class() == &ClassTNodRessAlarm)
    GetOrCreateIOPin(*this, kAlarmInLink, ClassTNodPropIOInBoolean, 9, true, true, "InLink");
  GetOrCreateIOPin(*this, kAlarmInhibition, ClassTNodPropIOInBoolean, 6, true, false, "Inhibition");
  GetOrCreateIOPin(*this, kAlarmAutoProtect, ClassTNodPropIOInBoolean, 12, true, false, "AutoProtect");
  DeclareProperty(kAlarmNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  for (int32_t id : {kAlarmOutDelay, kAlarmInDelay, kAlarmAlarmMax})
    DeclareProperty(id, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kAlarmAlarmMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kAlarmAlarmCount, ClassTNodPropIOOutVirtualInteger, 12, true, false, "AlarmCount");
  GetOrCreateIOPin(*this, kAlarmAlarm, ClassTNodPropIOOutVirtualDigital, 6, true, false, "Alarm");
  GetOrCreateIOPin(*this, kAlarmAlarmID, ClassTNodPropIOOutVirtualInteger, 9, true, false, "AlarmID");
  GetOrCreateIOPin(*this, kAlarmOutDelayOn, ClassTNodPropIOOutVirtualDigital, 15, true, false, "OutDelayOn");
  GetOrCreateIOPin(*this, kAlarmInDelayOn, ClassTNodPropIOOutVirtualDigital, 18, true, false, "InDelayOn");
}

std::string TNodRessAlarm::GetChildName(int32_t id) const {
  // The names stand in the order of the child ids, because the index is the id minus kAlarmInLink:
  // kAlarmNot is 38, so 38 - 35 = 3 gives "Not". A new id needs its name at the same place.
  static constexpr const char* kNames[] = {"InLink",  "Inhibition", "AutoProtect", "Not",        "OutDelay",
                                           "InDelay", "AlarmMax",   "AlarmMode",   "AlarmCount", "Alarm",
                                           "AlarmID", "OutDelayOn", "InDelayOn"};
  if (id >= kAlarmInLink && id <= kAlarmInDelayOn) return kNames[id - kAlarmInLink];
  return TNodRess::GetChildName(id);
}

bool TNodRessAlarm::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAlarmNot:
      ValueFromBool(value, not_);
      return true;
    case kAlarmOutDelay:
      ValueFromShort(value, out_delay_);
      return true;
    case kAlarmInDelay:
      ValueFromShort(value, in_delay_);
      return true;
    case kAlarmAlarmMax:
      ValueFromShort(value, alarm_max_);
      return true;
    case kAlarmAlarmMode:
      ValueFromSmall(value, alarm_mode_);
      return true;
    case kAlarmAlarmCount:
      ValueFromLong(value, count_);
      return true;
    case kAlarmAlarm:
      ValueFromBool(value, alarm_);
      return true;
    case kAlarmAlarmID:
      ValueFromLong(value, state_);
      return true;
    case kAlarmOutDelayOn:
      ValueFromBool(value, out_delay_on_);
      return true;
    case kAlarmInDelayOn:
      ValueFromBool(value, in_delay_on_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessAlarm::GetChildRange(int32_t id, TChildRange& range) const {
  // These limits match the clamps in SetChildValue; change both together, or the range shown will
  // differ from what is stored.
  static constexpr TChildRangeRow kRanges[] = {
      {kAlarmOutDelay, 0, kAlarmDelayMax},
      {kAlarmInDelay, 0, kAlarmDelayMax},
      {kAlarmAlarmMax, 0, kAlarmMaxLimit},
  };
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessAlarm::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kAlarmNot:
      StoreChildBoolean(*this, id, value, not_);
      return true;
    case kAlarmOutDelay:
      StoreChildShortClamped(*this, id, value, out_delay_, 0, kAlarmDelayMax);
      return true;
    case kAlarmInDelay:
      StoreChildShortClamped(*this, id, value, in_delay_, 0, kAlarmDelayMax);
      return true;
    case kAlarmAlarmMax:
      StoreChildShortClamped(*this, id, value, alarm_max_, 0, kAlarmMaxLimit);
      return true;
    case kAlarmAlarmMode:
      StoreChildSmallClamped(*this, id, value, alarm_mode_, 0, 1);
      return true;
    case kAlarmAlarmCount:
      // The count that AlarmMax is compared with; an operator or a link may set it.
      StoreChildLongClamped(*this, id, value, count_, 0, kAlarmCountMax);
      return true;
    case kAlarmAlarmID: {
      // The state machine moves to the written state (which lifts an inhibition by AlarmMax).
      int32_t state = state_;
      // Clamped in a 32-bit copy, because state_ is a single byte, and narrowed after it is known
      // to lie between 0 and 9.
      StoreChildLongClamped(*this, id, value, state, kAlarmSleep, kAlarmConfigError);
      state_ = static_cast<uint8_t>(state);
      return true;
    }
    case kAlarmAlarm:
    case kAlarmOutDelayOn:
    case kAlarmInDelayOn:
      // The write is accepted and dropped, since Process sets these values itself.
      return true;  // computed
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

bool TNodRessAlarm::GetDetectorInput() {
  TNod* pin = ChildByIdOfClass(kAlarmInLink, ClassTNodPropIOInBoolean);
  return pin != nullptr && static_cast<TNodPropIOInBoolean*>(pin)->GetValue();
}

void TNodRessAlarm::SetCount(int32_t count) {
  UpdateLongField(*this, kAlarmAlarmCount, count, count_);
}

uint8_t TNodRessAlarm::CountAlarm(uint8_t state) {
  // The limit is tested before counting. With AlarmMax 3, three alarms raise the count to 3 and
  // give their own state; the fourth gives the inhibition and leaves the count at 3. An AlarmMax
  // of 0 means no limit.
  if (alarm_max_ != 0 && count_ >= alarm_max_) return kAlarmMaxInhibition;
  SetCount(std::min(count_ + 1, kAlarmCountMax));
  return state;
}

// The order of the tests is the priority: forced inhibition, then tamper, then the detector. The
// tamper is looked at before the armed flag, so it works in a disarmed zone too.
uint8_t TNodRessAlarm::EvaluateInputs(uint8_t state, bool armed) {
  const bool tamper = GetChildBoolean(*this, kAlarmAutoProtect);
  if (GetChildBoolean(*this, kAlarmInhibition)) {
    last_tamper_ = tamper;  // an edge while inhibited is never counted
    return kAlarmForcedInhibition;
  }
  // Counting happens on the change to tamper, so a tamper that lasts many cycles counts once.
  if (tamper != last_tamper_) {
    last_tamper_ = tamper;
    if (tamper) state = CountAlarm(kAlarmTamper);
  }
  if (tamper) return kAlarmTamper;

  // Comparing with not_ inverts the input when the flag is set: a false input then means an active
  // detector.
  const bool detector = GetDetectorInput() != not_;
  const int32_t now = GetUptime();
  if (!armed) return detector ? kAlarmFault : kAlarmRest;
  if (detector) {
    // While the exit delay runs, an active detector leaves the state as it is and starts no entry
    // delay.
    if (now < exit_deadline_) return state;
    // The latch marks an intrusion that has already been counted. It holds the alarm without
    // counting again until the detector comes to rest.
    if (latched_) {
      state = kAlarmIntrusion;
    } else if (entry_deadline_ == 0) {
      // A deadline of 0 stands for no entry delay running. With InDelay 30 at uptime 1000 the
      // deadline is 1030, and the state is kAlarmEntry until then. With InDelay 0 the deadline is
      // already reached, so the test below raises the alarm in the same cycle.
      entry_deadline_ = now + in_delay_;
      state = kAlarmEntry;
    }
    if (entry_deadline_ != 0 && now >= entry_deadline_) {
      entry_deadline_ = 0;
      latched_ = true;
      state = CountAlarm(kAlarmIntrusion);
    }
    return state;
  }
  if (entry_deadline_ == 0) {
    latched_ = false;
    return now < exit_deadline_ ? kAlarmExit : kAlarmSleep;
  }
  if (now < entry_deadline_) return kAlarmEntry;
  // An intrusion that ended during the entry delay still gives one alarm, for one cycle.
  entry_deadline_ = 0;
  latched_ = false;
  return CountAlarm(kAlarmIntrusion);
}

void TNodRessAlarm::Process() {
  uint8_t state = state_;
  TNodAttribZone* zone = GetZone();
  if (zone == nullptr) {
    state = kAlarmConfigError;  // no input is evaluated, the tamper included
  } else {
    bool armed = zone->InService();
    // Only the change to armed resets the count, the latch and the deadlines. Disarming just
    // updates the memory.
    if (armed != armed_memory_) {
      armed_memory_ = armed;
      if (armed) {
        exit_deadline_ = GetUptime() + out_delay_;
        state = kAlarmExit;
        entry_deadline_ = 0;
        latched_ = false;
        SetCount(0);
      }
    }
    // Mode 1 evaluates the detector as armed whatever the zone says. It comes after the test for a
    // change, so arming the zone still resets the count and starts an exit delay in this mode.
    if (alarm_mode_ == 1) armed = true;
    // Once the alarm limit has inhibited the detector, no input is evaluated. The state is left by
    // arming the zone, by losing the zone or by a written AlarmID.
    if (state != kAlarmMaxInhibition) state = EvaluateInputs(state, armed);
  }
  const bool alarm = state == kAlarmIntrusion || state == kAlarmTamper;
  SetRawState(alarm);
  UpdateByteField(*this, kAlarmAlarm, alarm, alarm_);
  SetActiveFlag(InService() && state == kAlarmFault);
  // The update function needs a 32-bit field, so it compares against a copy of the old state. The
  // member is set first, so that reading the child during the update gives the new state.
  int32_t shown = state_;
  state_ = state;
  UpdateLongField(*this, kAlarmAlarmID, state, shown);
  UpdateByteField(*this, kAlarmOutDelayOn, state == kAlarmExit, out_delay_on_);
  UpdateByteField(*this, kAlarmInDelayOn, state == kAlarmEntry, in_delay_on_);
  SetFault(state == kAlarmConfigError);
}

std::string TNodRessAlarm::StateText(int state) {
  // The state is added to the first text id, so the texts must follow the order of the states 0 to
  // 9.
  return GetText(kTextRegAlarmStateSleep + static_cast<uint32_t>(std::clamp(state, 0, 9)));
}

std::string TNodRessAlarm::GetStateText() {
  std::string text = StateText(state_);
  if (count_ > 0) text += " (" + IntToStr(count_) + "!)";
  return text;
}

void TNodRessAlarm::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextRegSafetyCategory;
}

// ---- pages

void TNodRessAlarm::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextRegParameters, this, kAlarmServiceParameters, "", 0);
}

void TNodRessAlarm::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRow(GetText(kTextRegStatus), GetStatusText());
    page.WriteHrRow();
    page.EndTable();
    return;
  }
  if (service != kAlarmServiceParameters) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  const bool editable = PageMayInstall(page);
  page.BeginTableRightColWide();
  TNodAttribZone* zone = GetZone();
  const std::string choices[2] = {
      GetText(kTextRegByTheArea) + " " + (zone != nullptr ? zone->GetLabel() : "???"), GetText(kTextRegH24)};
  page.BeginLabelRow(GetText(kTextRegStartup));
  if (TNod* mode = ChildById(kAlarmAlarmMode); mode != nullptr && editable) {
    page.WriteNodeChoiceSelect(std::string(alarm_mode_ == 0 ? "#" : "") + "0=" + choices[0] + "|" +
                                   (alarm_mode_ == 1 ? "#" : "") + "1=" + choices[1],
                               0, mode);
  } else {
    page.WriteEscaped(choices[std::clamp<int>(alarm_mode_, 0, 1)]);
  }
  page.EndLabelRow();
  WriteChildInputRow(page, *this, kTextRegOutDelay, kAlarmOutDelay, editable);
  WriteChildInputRow(page, *this, kTextRegInDelay, kAlarmInDelay, editable);
  WriteChildInputRow(page, *this, kTextRegAlarmMax, kAlarmAlarmMax, editable);
  // The detector's rest state: open or closed contact (Not).
  const std::string rest[2] = {GetText(kTextRegOpen), GetText(kTextRegClosed)};
  page.BeginLabelRow(GetText(kTextRegRestState));
  if (TNod* inverted = ChildById(kAlarmNot); inverted != nullptr && editable) {
    // The # goes before the current entry, so with not_ false the string starts with "#0=" and the
    // second entry has no mark.
    page.WriteNodeChoiceSelect(
        std::string(not_ ? "" : "#") + "0=" + rest[0] + "|" + (not_ ? "#" : "") + "1=" + rest[1], 0,
        inverted);
  } else {
    page.WriteEscaped(rest[not_ ? 1 : 0]);
  }
  page.EndLabelRow();
  page.EndTable();
}
