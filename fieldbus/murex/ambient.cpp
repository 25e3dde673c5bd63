/*
 * Polls ambient sensors and turns their replies into a temperature, a band alarm, a fault code
 * and, for the richer kinds, a set-point offset and a fan command. Each Process pass publishes
 * values from what is already stored, then moves the exchange one step, so data read from a reply
 * shows in Temp on the next pass. The base class owns the state machine; the kinds plug in through
 * AppendRequest, ParseData and FillStatusArgs, each extending its parent. Inputs reach the module
 * as control bytes, and the module's own position comes back through the reply.
 */
#include "fieldbus/murex/ambient.h"

#include <algorithm>
#include <cmath>

#include "fieldbus/murex/ambient_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"

// The common base is registered with id 0 and no name text. The three kinds below carry 157, 158
// and 159, the ids that DefaultTemplate tests.
ORVO_NOD_CLASS_DEFINE(TNodRessMurex100, TNodRessMurexBasic, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessMurex105, TNodRessMurex100,
                      NodInfoSystemOnly(kKindBoolean, 157, kIconRess, kTextAmbClass105));
ORVO_NOD_CLASS_DEFINE(TNodRessMurex106, TNodRessMurex105,
                      NodInfoSystemOnly(kKindBoolean, 158, kIconRess, kTextAmbClass106));
ORVO_NOD_CLASS_DEFINE(TNodRessMurex107, TNodRessMurex106,
                      NodInfoSystemOnly(kKindBoolean, 159, kIconRess, kTextAmbClass107));

namespace {

// The exchange counter stops here instead of wrapping.
constexpr int32_t kAmbCountMax = 999999999;
constexpr size_t kKeyStrEtatMax = 127;
constexpr double kAmbThresholdMax = 99999999999999.0;
constexpr uint16_t kAmbResourceFlags = kSingleEventJournal | kNoDelays;  // pulses; no witness delay rows

// The literal is split because a hex escape takes every hex digit that follows: written in one
// piece, the C would become part of the escape. 21.5 gives the number, the degree sign and C with
// no space.
std::string Degrees(double x) {
  return FloatToStrDec(x, 1) +
         "\xB0"
         "C";
}

// A tag ^n stands for args[n - 1] of FillStatusArgs, so ^3 needs a kind that fills args[2] and ^4
// one that fills args[3]. ^1 comes last because it is empty while the sensor is connected.
std::string DefaultTemplate(uint32_t class_id) {
  if (class_id == 158) return "^2, " + GetText(kTextAmbShiftedShort) + ": ^3 ^1";
  if (class_id == 159)
    return "^2, " + GetText(kTextAmbShiftedShort) + ": ^3, " + GetText(kTextAmbFanShort) + ": ^4 ^1";
  return "^2 ^1";
}

}  // namespace

// ======== the ambient sensor base

void TNodRessMurex100::HandleStage(uint8_t stage) {
  // The options are added before the base handles the stage, so the base already finds them set
  // when it does its own creation work.
  if (stage == kNodStageCreate) AddKindOptions(kAmbResourceFlags);
  TNodRessMurexBasic::HandleStage(stage);
  if (stage == kNodStageStart) {
    // Until a reply arrives, ComputeTemperature has no received value to publish and leaves Temp
    // as it is, unless a manual or replacement value applies.
    received_ = false;
    poll_slot_ = 0;
    return;
  }
  if (stage != kNodStageCreate) return;
  ActivationText = kTextAmbWitness;
  cycle_kind_ = 0;  // a request at every idle pass
  ConfigureIOPin(*this, kMurexConnected, false, true, 6);
  ConfigureIOPin(*this, kMurexDateExchange, false, true, 10);
  ConfigureIOPin(*this, kMurexCountExchange, false, true, 12);
  GetOrCreateIOPin(*this, kMurexFaultID, ClassTNodPropIOOutVirtualInteger, 8, true, false, "FaultID");
  GetOrCreateIOPin(*this, kMurexTemp, ClassTNodPropIOOutVirtualAnalog, 22, true, true, "Temp");
  GetOrCreateIOPin(*this, kMurexTempFault, ClassTNodPropIOInAnalog, 6, true, false, "TempFault");
  DeclareProperty(kMurexManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kMurexManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  // The thresholds are published (flag 0x40); the hysteresis carries flag 0x08.
  DeclareProperty(kMurexWMin, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kMurexWMax, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kMurexWHysteresis, ClassTNodPropVirtualDouble, kNodDeclaredCarried, 0);
  // The default depends on the concrete kind, so the id is read from the object's own class
  // information.
  key_str_etat_ = DefaultTemplate(GetInfo().ClassId);
  DeclareProperty(kMurexKeyStrEtat, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessMurex100::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"FaultID", "Temp", "TempFault",   "Manual",    "ManualVal",
                                           "WMin",    "WMax", "WHysteresis", "KeyStrEtat"};
  // The id is used as an index, so this table must follow the order of ids 43 to 51 without a gap.
  // Id 51 answers KeyStrEtat here, also for the kinds whose set-point pin has the same id.
  if (id >= kMurexFaultID && id <= kMurexKeyStrEtat) return kNames[id - kMurexFaultID];
  return TNodRessMurexBasic::GetChildName(id);
}

// Answers the values held in fields of this class. The TempFault input has no field, so it goes to
// the base with the other ids.
bool TNodRessMurex100::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMurexCycleKind:
      ValueFromSmall(value, cycle_kind_);
      return true;
    case kMurexFaultID:
      ValueFromLong(value, fault_id_);
      return true;
    case kMurexTemp:
      ValueFromDouble(value, temp_);
      return true;
    case kMurexManual:
      ValueFromSmall(value, manual_);
      return true;
    case kMurexManualVal:
      ValueFromDouble(value, manual_val_);
      return true;
    case kMurexWMin:
      ValueFromDouble(value, band_.Low);
      return true;
    case kMurexWMax:
      ValueFromDouble(value, band_.High);
      return true;
    case kMurexWHysteresis:
      ValueFromDouble(value, band_.Hysteresis);
      return true;
    case kMurexKeyStrEtat:
      ValueFromStr(value, key_str_etat_);
      return true;
    default:
      return TNodRessMurexBasic::GetChildValue(id, value);
  }
}

bool TNodRessMurex100::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // The value passes through a local copy and is then written back. The range 0..3 covers the
    // cycle kinds that StepIdle distinguishes.
    case kMurexCycleKind: {
      int8_t kind = cycle_kind_;
      StoreChildSmallClamped(*this, id, value, kind, 0, 3);
      cycle_kind_ = kind;
      return true;
    }
    case kMurexFaultID:
      StoreChildLongClamped(*this, id, value, fault_id_, 0, 2);
      return true;
    case kMurexTemp:
      StoreChildDouble(*this, id, value, temp_);
      return true;
    case kMurexManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kMurexManualVal:
      // Kept to one decimal within 0..40, the limits that the state page shows beside the input.
      StoreChildDoubleRounded(*this, id, value, 1, 0, 40, manual_val_);
      return true;
    case kMurexWMin:
      StoreChildDoubleClamped(*this, id, value, band_.Low, -kAmbThresholdMax, kAmbThresholdMax);
      return true;
    case kMurexWMax:
      StoreChildDoubleClamped(*this, id, value, band_.High, -kAmbThresholdMax, kAmbThresholdMax);
      return true;
    case kMurexWHysteresis:
      StoreChildDoubleClamped(*this, id, value, band_.Hysteresis, -kAmbThresholdMax, kAmbThresholdMax);
      return true;
    case kMurexKeyStrEtat:
      StoreChildString(*this, id, value, key_str_etat_, kKeyStrEtatMax);
      return true;
    default:
      return TNodRessMurexBasic::SetChildValue(id, value);
  }
}

bool TNodRessMurex100::ParseReply(const TMurexIdentity& identity) {
  // Read before the base call, since the base may replace zid_; comparing afterwards reports a
  // change of the id only when it really differs.
  const int32_t old = zid_;
  TNodRessMurexBasic::ParseReply(identity);
  if (zid_ != old) ChildChanged(kMurexZID);
  return true;
}

// Produces the status text, not a request to the module. The arguments are cleared first so that a
// tag the kind does not fill has no leftover text, then the virtual FillStatusArgs lets each class
// add its own.
std::string TNodRessMurex100::BuildRequest() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  FillStatusArgs(args);
  return ExpandTemplate(key_str_etat_, args);
}

void TNodRessMurex100::FillStatusArgs(TTemplateArgs& args) {
  args[0] = connected_ ? std::string() : GetText(kTextAmbDisconnected);
}

void TNodRessMurex100::AppendRequest(std::string& payload) {
  (void)payload;
}

// The base accepts no payload, so StepData would treat each reply as a failed attempt. A concrete
// kind has to override this.
bool TNodRessMurex100::ParseData(std::string_view payload) {
  (void)payload;
  return false;
}

// The result tells whether the payload has the right length, and format_ok whether its content may
// be used. A wrong format therefore still counts as an answered exchange, but sets the fault and
// keeps the previous temperature. The length must be at least 2 and must leave room for four bytes
// from float_at.
bool TNodRessMurex100::ParsePayload(std::string_view payload, size_t length, size_t float_at,
                                    bool& format_ok) {
  format_ok = false;
  // The length is tested before payload[1] is read, so an empty or short payload is never indexed.
  if (payload.size() != length) return false;
  format_ok = static_cast<uint8_t>(payload[1]) == kMurexDataFormat;
  if (!format_ok) {
    UpdateLongField(*this, kMurexFaultID, kMurexFaultFormat, fault_id_);
    return true;
  }
  // The raw value is stored unrounded; ComputeTemperature rounds it when publishing.
  last_received_ = SensorFloat(payload, float_at);
  received_ = true;
  // A well-formed reply also clears a module type fault left by an earlier identification.
  UpdateLongField(*this, kMurexFaultID, kMurexFaultNone, fault_id_);
  return true;
}

// Picks one source in order of priority: the manual value, then the linked replacement input while
// disconnected, then the last received value. After a loss without a linked replacement, the last
// received temperature stays published. With Manual at 1 and ManualVal at 21, Temp is 21 even if
// the module has never answered.
void TNodRessMurex100::ComputeTemperature() {
  TNodPropIOIn* fault_pin = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kMurexTempFault, ClassTNodPropIOIn));
  double t = 0;
  bool valid = received_;
  if (manual_ != 0) {
    t = RoundTo(manual_val_, 1);
    valid = true;
  } else if (!connected_ && fault_pin != nullptr && fault_pin->IsLinked()) {
    t = RoundTo(GetChildDouble(*this, kMurexTempFault), 1);
    // A replacement that is not a number is dropped and Temp keeps its previous value.
    valid = !std::isnan(t);
  } else {
    t = RoundTo(last_received_, 1);
  }
  if (valid) UpdateDoubleField(*this, kMurexTemp, t, temp_);
}

// The order matters: the band is tested against the temperature just computed, and the raw state
// uses that result. A lost connection raises the raw state too, even with the temperature inside
// the band.
void TNodRessMurex100::Process() {
  ComputeTemperature();
  outside_ = HysteresisUpdate(band_, temp_);
  SetRawState(outside_ || !connected_);
  SetFault(fault_id_ != kMurexFaultNone);
  StepExchange();
}

// Runs at most one state per call. Handled here are 2 (read the identification), 12 (idle), 18
// (send a data request) and 19 (read its answer); every other state belongs to StepBase.
void TNodRessMurex100::StepExchange() {
  // A carrier in alarm reaches no sensor: identify again once it is back.
  if (auto* parent = dynamic_cast<TNodRess*>(Parent()); parent != nullptr && parent->Witness()) {
    // Only the first pass of the alarm resets the exchange. Later passes find connected_ false and
    // just return, so the machine stands still until the carrier recovers, then continues from
    // state 1.
    if (connected_) {
      SetConnected(false);
      request_pending_ = false;
      retry_ = 0;
      state_ = 1;
    }
    return;
  }
  // No state may run while a request is outstanding, since states 2 and 19 expect its answer to be
  // complete.
  if (request_pending_) return;
  switch (state_) {
    case 2:
      StepIdentify();
      break;
    case 12:
      StepIdle();
      break;
    case 18: {
      std::string payload;
      AppendRequest(payload);
      buffer_.Reset();
      // The length counts itself and the format byte, hence the 2. Kind 105 sends 2, 2. Kind 106
      // with an offset of +1 that is not imposed sends 3, 2, 0x13, and kind 107 with the fan on
      // automatic sends 4, 2, 0x13, 0x11.
      buffer_.AppendByte(static_cast<uint8_t>(payload.size() + 2));
      buffer_.AppendByte(kMurexDataFormat);
      buffer_.AppendStr(payload);
      Request(kMurexDataRequest);
      state_ = 19;
      break;
    }
    case 19:
      StepData();
      break;
    default:
      StepBase();
  }
}

// Connects once an identification answer is taken and accepted; ParseIdentity runs last, only for
// an answer with the right code. Connecting does not clear FaultID, which waits for the first
// well-formed data reply.
void TNodRessMurex100::StepIdentify() {
  uint8_t code = 0;
  int32_t zid = 0;
  if (TakeAnswer(code, zid) && code == kMurexIdentify && ParseIdentity()) {
    SetConnected(true);
    state_ = 12;
    if (firmware_only_) retry_ = 0;
    return;
  }
  // Only this result of the kind check is reported as a wrong module type. Other failures, such as
  // a missing answer, leave the fault code alone.
  if (kind_check_ == 2) UpdateLongField(*this, kMurexFaultID, kMurexFaultModuleType, fault_id_);
  Wait5s(17);
}

// Pending work goes before polling: first a requested update, then a wink change. A module that
// has only firmware is never polled for data. Otherwise a request is sent when the time slot
// differs from the one last served.
void TNodRessMurex100::StepIdle() {
  if (update_requested_) {
    state_ = 9;
    return;
  }
  if (wink_changed_) {
    state_ = 15;
    return;
  }
  if (firmware_only_) {
    Wait5s(17);
    return;
  }
  // Slots divide the minute by the clock. At second 37, cycle kind 2 is in slot 7 and kind 3 in
  // slot 3; both change at second 40, to 8 and 4. Kind 1 gets a new slot each second.
  const int32_t second = NowUtc() % 60;
  int slot = 0;
  switch (cycle_kind_) {
    case 1:
      slot = second;
      break;
    case 2:
      slot = second / 5;
      break;
    case 3:
      slot = second / 10;
      break;
    default:
      // Always differs from the stored slot, so each idle pass sends a request. It alternates 1
      // and 0, and a slot such as 7 left by another cycle kind gives 0.
      slot = poll_slot_ == 0 ? 1 : 0;
      break;
  }
  if (slot == poll_slot_) return;
  poll_slot_ = slot;
  state_ = 18;
}

void TNodRessMurex100::StepData() {
  uint8_t code = 0;
  int32_t zid = 0;
  // An answer with id 0 is accepted as carrying no id; any other id must be this sensor's own.
  // TakeAnswer comes first because it fills both variables.
  const bool answer = TakeAnswer(code, zid) && code == kMurexDataRequest && (zid == 0 || zid == zid_);
  if (answer && ParseData(buffer_.View())) {
    SetConnected(true);
    date_exchange_ = NowUtc();
    ChildChanged(kMurexDateExchange);
    // At the cap the count stays put and no change is reported, while the exchange itself still
    // succeeds.
    if (count_exchange_ < kAmbCountMax) {
      ++count_exchange_;
      ChildChanged(kMurexCountExchange);
    }
    retry_ = 0;
    state_ = 12;
    return;
  }
  // Starting from retry_ 0, the first and second failures go back to state 18 at once, without
  // waiting for a new time slot. The third resets the counter and goes through Wait5s.
  if (++retry_ > 2) {
    retry_ = 0;
    Wait5s(17);
  } else {
    state_ = 18;
  }
}

void TNodRessMurex100::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextAmbSystem;
}

// The sign is refreshed only while the raw state and the witness agree; in between, the previous
// one is kept. A lost sensor whose temperature is inside the band shows '=', since the sign
// follows the band and not the connection.
char TNodRessMurex100::GetStateChar() {
  if (RawState() == Witness())
    state_char_ = band_.State == kHysteresisAbove ? '+' : band_.State == kHysteresisBelow ? '-' : '=';
  return state_char_;
}

std::string TNodRessMurex100::GetShortStatus() {
  std::string degree = GetText(kTextAmbDegree);
  // The label is padded or cut to three characters. With the sign, the space and the colon the
  // prefix takes 6 of the 16 characters, leaving 10 for the value.
  degree.resize(3, ' ');
  return CutText(std::string(1, GetStateChar()) + " " + degree + ":" + FormatAnalogText(1, temp_), 16);
}

// ======== kind 105

void TNodRessMurex105::FillStatusArgs(TTemplateArgs& args) {
  TNodRessMurex100::FillStatusArgs(args);
  std::string text = Degrees(Temp());
  // The stored band state is used instead of comparing again, so the text agrees with the
  // hysteresis result behind the alarm.
  if (Thresholds().State == kHysteresisAbove) text += " " + GetText(kTextAmbAlarmMax);
  if (Thresholds().State == kHysteresisBelow) text += " " + GetText(kTextAmbAlarmMin);
  if (manual_ != 0) text += GetText(kTextAmbManual);
  args[1] = text;
}

bool TNodRessMurex105::ParseData(std::string_view payload) {
  bool format_ok = false;
  // Two leading bytes and a four-byte float make 6. Each control byte that a richer kind adds
  // moves both numbers up by one.
  return ParsePayload(payload, 6, 2, format_ok);
}

// ======== kind 106: the set-point offset knob

void TNodRessMurex106::HandleStage(uint8_t stage) {
  TNodRessMurex105::HandleStage(stage);
  if (stage == kNodStageStart) {
    // Computed after the parent's start, so the output matches the current inputs without waiting
    // for one of them to change.
    UpdateShiftedSetPoint();
    return;
  }
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kMurexSetPoint, ClassTNodPropIOInAnalog, 8, true, true, "SetPoint");
  GetOrCreateIOPin(*this, kMurexShiftInit, ClassTNodPropIOInBoolean, 10, true, false, "ShiftInit");
  GetOrCreateIOPin(*this, kMurexShiftValue, ClassTNodPropIOInInteger, 12, true, false, "ShiftValue");
  GetOrCreateIOPin(*this, kMurexShift, ClassTNodPropIOOutVirtualAnalog, 14, true, false, "Shift");
  GetOrCreateIOPin(*this, kMurexShiftedSetPoint, ClassTNodPropIOOutVirtualAnalog, 16, true, true,
                   "ShiftedSetPoint");
  DeclareProperty(kMurexCoef, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kMurexShiftForced, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kMurexShiftInitEv, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodRessMurex106::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"ShiftInit", "ShiftValue",  "Shift",      "ShiftedSetPoint",
                                           "Coef",      "ShiftForced", "ShiftInitEv"};
  // The table starts at id 52. Id 51 goes to the parent, which answers KeyStrEtat; the pin gets
  // its name SetPoint when it is created.
  if (id >= kMurexShiftInit && id <= kMurexShiftInitEv) return kNames[id - kMurexShiftInit];
  return TNodRessMurex105::GetChildName(id);
}

bool TNodRessMurex106::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMurexShift:
      ValueFromDouble(value, shift_);
      return true;
    case kMurexShiftedSetPoint:
      ValueFromDouble(value, shifted_set_point_);
      return true;
    case kMurexCoef:
      ValueFromDouble(value, coef_);
      return true;
    case kMurexShiftForced:
      ValueFromBool(value, shift_forced_);
      return true;
    case kMurexShiftInitEv:
      ValueFromBool(value, shift_init_ev_);
      return true;
    default:
      return TNodRessMurex105::GetChildValue(id, value);
  }
}

bool TNodRessMurex106::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMurexShift:
      // With the coefficient kept within -3..3 below, the offset can move the set-point by at most
      // 3 x 2 = 6 degrees either way.
      StoreChildDoubleClamped(*this, id, value, shift_, -2, 2);
      return true;
    case kMurexShiftedSetPoint:
      StoreChildDoubleClamped(*this, id, value, shifted_set_point_, 0, 40);
      return true;
    case kMurexCoef:
      StoreChildDoubleRounded(*this, id, value, 1, -3, 3, coef_);
      return true;
    case kMurexShiftForced:
      StoreChildBoolean(*this, id, value, shift_forced_);
      return true;
    case kMurexShiftInitEv:
      StoreChildBoolean(*this, id, value, shift_init_ev_);
      return true;
    default:
      return TNodRessMurex105::SetChildValue(id, value);
  }
}

// Searched by name because id 51 also belongs to the template property, so an id lookup could
// return the wrong child.
TNod* TNodRessMurex106::SetPointPin() const {
  return FindChildByName("SetPoint");
}

// Brings whatever integer the input holds into the range the control byte can carry.
int32_t TNodRessMurex106::ShiftValue() const {
  return Clamp(GetChildLong(*this, kMurexShiftValue), -2, 2);
}

// A set-point of 20 with a coefficient of 1.5 and a shift of +2 gives 23. A set-point of 38 with 3
// and +2 gives 44, limited to 40. Without a pin the set-point counts as 0.
void TNodRessMurex106::UpdateShiftedSetPoint() {
  TNod* pin = SetPointPin();
  double set_point = 0;
  if (pin != nullptr) {
    TZODValue v;
    pin->GetValue(v);
    set_point = ValueAsDouble(v);
  }
  const double shifted = std::clamp(RoundTo(coef_, 1) * shift_ + RoundTo(set_point, 1), 0.0, 40.0);
  UpdateDoubleField(*this, kMurexShiftedSetPoint, RoundTo(shifted, 1), shifted_set_point_);
}

// While connected, the published shift comes from the module's reply. While disconnected no reply
// can bring it, so a frozen input is copied to it directly. The null test in the last branch is
// needed because SetPointPin may itself return null and would then equal a null node.
void TNodRessMurex106::NodeChanged(TNod* node) {
  if (IsOwnChild(this, node, kMurexShiftInit)) {
    UpdateByteField(*this, kMurexShiftForced, GetChildBoolean(*this, kMurexShiftInit), shift_forced_);
    if (!connected_ && shift_forced_) UpdateDoubleField(*this, kMurexShift, ShiftValue(), shift_);
    PostShiftEvent(shift_forced_);
  } else if (IsOwnChild(this, node, kMurexShiftValue)) {
    if (!connected_ && shift_forced_) UpdateDoubleField(*this, kMurexShift, ShiftValue(), shift_);
  } else if (node != nullptr && (node == SetPointPin() || IsOwnChild(this, node, kMurexShift) ||
                                 IsOwnChild(this, node, kMurexCoef))) {
    UpdateShiftedSetPoint();
  }
  TNodRessMurex105::NodeChanged(node);
}

// Only switching on is journalled, and only when the event option is set. The text gives the
// position asked for, not the one last read from the module.
void TNodRessMurex106::PostShiftEvent(bool on) {
  if (shift_init_ev_ && on)
    WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0, GetText(kTextAmbShift) + " = " + IntToStr(ShiftValue()));
}

// The offset shifts the range to start at 0, and the sum must stay within 0..4 to fit the low
// bits. Knob -2 gives 0x10 and an imposed +2 gives 4 + 0x10 + 0x80 = 0x94.
uint8_t TNodRessMurex106::ControlByte(int32_t position, int32_t offset, bool imposed) {
  return static_cast<uint8_t>((position + offset) | 0x10 | (imposed ? 0x80 : 0));
}

// Undoes the offset of ControlByte: 0x13 holds 3, which is +1 for the knob. Low bits of 5 to 7 are
// read as 4, so the result cannot exceed the top position.
int32_t TNodRessMurex106::ControlPosition(uint8_t byte, int32_t offset) {
  return std::min<int32_t>(byte & 0x07, 4) - offset;
}

void TNodRessMurex106::AppendRequest(std::string& payload) {
  // The position is sent in every request; bit 7 alone marks it as imposed. The one-shot flag is
  // cleared as it is used, so a single request carries it.
  const bool imposed = shift_forced_ || shift_once_;
  shift_once_ = false;
  payload.push_back(static_cast<char>(ControlByte(ShiftValue(), 2, imposed)));
}

void TNodRessMurex106::TakeKnob(uint8_t byte) {
  UpdateDoubleField(*this, kMurexShift, ControlPosition(byte, 2), shift_);
}

bool TNodRessMurex106::ParseData(std::string_view payload) {
  bool format_ok = false;
  if (!ParsePayload(payload, 7, 3, format_ok)) return false;
  // A wrong format still returns true, so format_ok has to be checked before the control byte is
  // used.
  if (format_ok) TakeKnob(static_cast<uint8_t>(payload[2]));
  return true;
}

void TNodRessMurex106::FillStatusArgs(TTemplateArgs& args) {
  TNodRessMurex105::FillStatusArgs(args);
  args[2] = Degrees(shifted_set_point_);
  // Only a lasting freeze is marked; a waiting one-shot does not show in the text.
  if (shift_forced_) args[2] += " (" + GetText(kTextAmbFrozen) + ")";
}

// Sets the freeze input from text: a first character of 1, A or a means on; anything else,
// including empty text, means off. A linked pin is left alone because its link provides the value.
void TNodRessMurex106::SetFromRemoteText(std::string_view text) {
  auto* pin = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kMurexShiftInit, ClassTNodPropIOIn));
  if (pin == nullptr || pin->IsLinked()) return;
  const bool on = !text.empty() && (text[0] == '1' || text[0] == 'A' || text[0] == 'a');
  SetAsBoolean(*pin, on);
}

// ======== kind 107: the fan-coil command

void TNodRessMurex107::HandleStage(uint8_t stage) {
  TNodRessMurex106::HandleStage(stage);
  if (stage == kNodStageStart) {
    // Gives the status text a command to show before the first reply.
    command_ = static_cast<int8_t>(FanValue());
    return;
  }
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kMurexFanInit, ClassTNodPropIOInBoolean, 14, true, false, "FanInit");
  GetOrCreateIOPin(*this, kMurexFanValue, ClassTNodPropIOInInteger, 16, true, false, "FanValue");
  GetOrCreateIOPin(*this, kMurexFan, ClassTNodPropIOOutVirtualAnalog, 18, true, true, "Fan");
  GetOrCreateIOPin(*this, kMurexStop, ClassTNodPropIOOutVirtualDigital, 20, true, true, "Stop");
  DeclareProperty(kMurexFanForced, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kMurexFanInitEv, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodRessMurex107::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"FanInit", "FanValue", "Fan", "Stop", "FanForced", "FanInitEv"};
  // Six consecutive ids, 59 to 64, index this table.
  if (id >= kMurexFanInit && id <= kMurexFanInitEv) return kNames[id - kMurexFanInit];
  return TNodRessMurex106::GetChildName(id);
}

bool TNodRessMurex107::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMurexFan:
      ValueFromDouble(value, fan_);
      return true;
    case kMurexStop:
      ValueFromBool(value, stop_);
      return true;
    case kMurexFanForced:
      ValueFromBool(value, fan_forced_);
      return true;
    case kMurexFanInitEv:
      ValueFromBool(value, fan_init_ev_);
      return true;
    default:
      return TNodRessMurex106::GetChildValue(id, value);
  }
}

bool TNodRessMurex107::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMurexFan:
      StoreChildDoubleClamped(*this, id, value, fan_, 0, 3);
      return true;
    case kMurexStop:
      StoreChildBoolean(*this, id, value, stop_);
      return true;
    case kMurexFanForced:
      StoreChildBoolean(*this, id, value, fan_forced_);
      return true;
    case kMurexFanInitEv:
      StoreChildBoolean(*this, id, value, fan_init_ev_);
      return true;
    default:
      return TNodRessMurex106::SetChildValue(id, value);
  }
}

int32_t TNodRessMurex107::FanValue() const {
  return Clamp(GetChildLong(*this, kMurexFanValue), -1, 3);
}

// Splits one command into two outputs: -1 sets Stop with Fan 0, 0 clears Stop with Fan 0, and 3
// clears Stop with Fan 3. Fan at 0 alone therefore does not tell stop from automatic.
void TNodRessMurex107::SetCommand(int32_t command) {
  command_ = static_cast<int8_t>(Clamp(command, -1, 3));
  UpdateByteField(*this, kMurexStop, command_ == kMurexFanStop, stop_);
  UpdateDoubleField(*this, kMurexFan, Clamp(command_, 0, 3), fan_);
}

// Tolerates values outside -1..3: lower ones read as stop, higher ones as speed 3.
std::string TNodRessMurex107::FanText(int command) {
  if (command <= kMurexFanStop) return GetText(kTextAmbFanStop);
  if (command == kMurexFanAuto) return GetText(kTextAmbFanAuto);
  return GetText(kTextAmbFanSpeed) + " " + IntToStr(std::min(command, 3));
}

// Follows the same rule as the knob: the input drives the published command only while frozen and
// disconnected. The parent is called in each case, so it still handles its own children.
void TNodRessMurex107::NodeChanged(TNod* node) {
  if (IsOwnChild(this, node, kMurexFanInit)) {
    UpdateByteField(*this, kMurexFanForced, GetChildBoolean(*this, kMurexFanInit), fan_forced_);
    if (!connected_ && fan_forced_) SetCommand(FanValue());
    PostFanEvent(fan_forced_);
  } else if (IsOwnChild(this, node, kMurexFanValue)) {
    if (!connected_ && fan_forced_) SetCommand(FanValue());
  }
  TNodRessMurex106::NodeChanged(node);
}

void TNodRessMurex107::PostFanEvent(bool on) {
  if (fan_init_ev_ && on)
    WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0, GetText(kTextAmbFanCommand) + " = " + FanText(FanValue()));
}

void TNodRessMurex107::AppendRequest(std::string& payload) {
  // The parent appends first because the knob byte must come before the fan byte, the order that
  // ParseData reads at 2 and 3.
  TNodRessMurex106::AppendRequest(payload);
  const bool imposed = fan_forced_ || fan_once_;
  fan_once_ = false;
  payload.push_back(static_cast<char>(ControlByte(FanValue(), 1, imposed)));
}

bool TNodRessMurex107::ParseData(std::string_view payload) {
  bool format_ok = false;
  // Calls ParsePayload directly, since the parent's ParseData expects 7 bytes with the float at 3.
  // The offset of 1 maps fan bits 0..4 to -1..3.
  if (!ParsePayload(payload, 8, 4, format_ok)) return false;
  if (format_ok) {
    TakeKnob(static_cast<uint8_t>(payload[2]));
    SetCommand(ControlPosition(static_cast<uint8_t>(payload[3]), 1));
  }
  return true;
}

void TNodRessMurex107::FillStatusArgs(TTemplateArgs& args) {
  TNodRessMurex106::FillStatusArgs(args);
  args[3] = FanText(command_);
  if (fan_forced_) args[3] += " (" + GetText(kTextAmbFrozen) + ")";
}
