/*
 * Runs a PID controller as a point of the tree and carries its result on as a percentage, a byte
 * or valve movements. The PID base's Process steps the controller record, applies the forced
 * modes, publishes the output and sets the point's raw state from a threshold band on the measure.
 * Derived classes call that Process first, then convert the output or the last change. Valve
 * commands are signed tenths of a second, negative to close and positive to open, left in command_
 * with pending_ set until taken. Child values live in members, and ids a class doesn't know are
 * passed to its parent class.
 */
#include "resources/points/regulation_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation_texts.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessPID, TNodRess, NodInfo(kKindBoolean, kClassIdPID, kIconRess, kTextRegPIDClass));
// The three bases below and here carry class id 0; TNodRessPID and TNodRess_PID_SVA have a class
// id and a class text of their own.
ORVO_NOD_CLASS_DEFINE(TNodRessXXX_AV, TNodRessPID, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRess_SVAxxx, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRess_PID_SVAxxx, TNodRessPID, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRess_PID_SVA, TNodRess_PID_SVAxxx,
                      NodInfo(kKindBoolean, kClassIdPIDValve, kIconRess, kTextRegPIDValveClass));

namespace {

// Widest value accepted for a band limit as long as the order of the two limits is not enforced.
constexpr double kBandLimit = 99999999999999.0;

// A Small property stored into a field of another width, clamped.
template <class T>
void StoreSmallInto(TNod& owner, int32_t id, const TZODValue& value, T& field, int8_t min, int8_t max) {
  // Works on an int8_t copy because the field has another type; the field's present value must
  // therefore fit int8_t, as the kinds 0..5 do.
  int8_t x = static_cast<int8_t>(field);
  StoreChildSmallClamped(owner, id, value, x, min, max);
  field = static_cast<T>(x);
}

}  // namespace

// ======== PID regulation

void TNodRessPID::HandleStage(uint8_t stage) {
  // The parent class goes first at each stage, so its own children and state are in place before
  // this class adds to them.
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    // The loaded mode is applied once at start, so that the valves drive towards it.
    if (TNod* manual = ChildById(kPIDManual)) NodeChanged(manual);
    return;
  }
  if (stage != kNodStageCreate) return;
  ActivationText = kTextRegPIDActivation;
  GetOrCreateIOPin(*this, kPIDMeasure, ClassTNodPropIOInAnalog, 6, true, true, "Measure");
  GetOrCreateIOPin(*this, kPIDSetPoint, ClassTNodPropIOInAnalog, 8, true, true, "SetPoint");
  GetOrCreateIOPin(*this, kPIDReverse, ClassTNodPropIOInBoolean, 10, true, false, "Reverse");
  GetOrCreateIOPin(*this, kPIDReset, ClassTNodPropIOInBoolean, 12, true, false, "Reset");
  GetOrCreateIOPin(*this, kPIDSetMax, ClassTNodPropIOInBoolean, 14, true, false, "SetMax");
  GetOrCreateIOPin(*this, kPIDSetMin, ClassTNodPropIOInBoolean, 16, true, false, "SetMin");
  GetOrCreateIOPin(*this, kPIDOutput, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Output");
  DeclareProperty(kPIDManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kPIDKindId, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  for (int32_t id : {kPIDCoefP, kPIDCoefI, kPIDCoefD})
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kPIDLoopTime, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kPIDUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  // Unlike its neighbours this property has no member here: GetChildValue and SetChildValue hand
  // it to the parent class.
  DeclareProperty(kPIDDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0);
  DeclareProperty(kPIDWMin, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kPIDWMax, ClassTNodPropVirtualDouble, kNodDeclared | kNodMarked, 0);
  DeclareProperty(kPIDWHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  PIDInit(pid_);
  band_ = THysteresis{20, 80, 2, kHysteresisInside};
  // A new point starts forced closed, so its steps hold the output at the low end until another
  // mode is written.
  manual_ = kPIDForcedClosed;
}

std::string TNodRessPID::GetChildName(int32_t id) const {
  // Indexed by id - kPIDMeasure: the names must follow the order of the ids, without gaps. An id
  // added in the middle needs its name at the same place.
  static constexpr const char* kNames[] = {
      "Measure", "SetPoint", "Reverse", "Reset",    "SetMax", "SetMin",  "Output", "Manual", "PIDKind",
      "CoefP",   "CoefI",    "CoefD",   "LoopTime", "Unit",   "Decimal", "WMin",   "WMax",   "WHysteresis"};
  if (id >= kPIDMeasure && id <= kPIDWHysteresis) return kNames[id - kPIDMeasure];
  return TNodRess::GetChildName(id);
}

bool TNodRessPID::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPIDOutput:
      ValueFromDouble(value, output_);
      return true;
    case kPIDManual:
      ValueFromSmall(value, manual_);
      return true;
    case kPIDKindId:
      ValueFromSmall(value, static_cast<int8_t>(pid_.Kind));
      return true;
    case kPIDCoefP:
      ValueFromDouble(value, pid_.P);
      return true;
    case kPIDCoefI:
      ValueFromDouble(value, pid_.Ti);
      return true;
    case kPIDCoefD:
      ValueFromDouble(value, pid_.Td);
      return true;
    case kPIDLoopTime:
      // The record holds the period unsigned while the property is a signed short; SetChildValue
      // stores it through an int16_t, so the value survives the cast.
      ValueFromShort(value, static_cast<int16_t>(pid_.Period));
      return true;
    case kPIDUnit:
      ValueFromStr(value, unit_);
      return true;
    case kPIDWMin:
      ValueFromDouble(value, band_.Low);
      return true;
    case kPIDWMax:
      ValueFromDouble(value, band_.High);
      return true;
    case kPIDWHysteresis:
      ValueFromDouble(value, band_.Hysteresis);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

namespace {

constexpr TChildRangeRow kPIDRanges[] = {
    {kPIDOutput, 0, 100},
    {kPIDLoopTime, 1, kPIDLoopTimeMax},
};

}  // namespace

// Own rows are searched first, then the parent's. These ranges only describe the limits:
// SetChildValue clamps by itself, so a changed limit has to be changed in both.
bool TNodRessPID::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kPIDRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessPID::SetChildValue(int32_t id, const TZODValue& value) {
  // Sanitized before any clamp, because std::clamp hands a NaN back unchanged: both of its
  // comparisons are false.
  const double x = SanitizeFloat(ValueAsDouble(value));
  switch (id) {
    case kPIDOutput:
      // Writes the published value only. The controller continues from pid_.Output, and the next
      // computed step overwrites what was written here.
      UpdateDoubleField(*this, id, std::clamp(x, 0.0, 100.0), output_);
      return true;
    case kPIDManual:
      StoreChildSmallClamped(*this, id, value, manual_, kPIDForcedClosed, kPIDForcedOpen);
      return true;
    case kPIDKindId:
      StoreSmallInto(*this, id, value, pid_.Kind, 0, kPIDKindCount - 1);
      return true;
    case kPIDCoefP:
    case kPIDCoefI:
    case kPIDCoefD: {
      double& field = id == kPIDCoefP ? pid_.P : id == kPIDCoefI ? pid_.Ti : pid_.Td;
      UpdateDoubleField(*this, id, std::clamp(x, kPIDCoefMin, kPIDCoefMax), field);
      return true;
    }
    case kPIDLoopTime: {
      // Goes through a signed copy for the store helper; the lower bound of 1 keeps the period
      // from reaching 0, by which PIDStep would otherwise have to mend it.
      int16_t period = static_cast<int16_t>(pid_.Period);
      StoreChildShortClamped(*this, id, value, period, 1, kPIDLoopTimeMax);
      pid_.Period = static_cast<uint16_t>(period);
      return true;
    }
    case kPIDUnit:
      StoreChildTruncated(*this, id, value, unit_, 15);
      return true;
    case kPIDWMin:
    case kPIDWMax: {
      // The band's order is enforced once running: a file gives the two limits one after the other.
      double low = -kBandLimit;
      double high = kBandLimit;
      // Replaces one of the two wide bounds by the opposite limit: with a running band of 20..80,
      // writing 95 to WMin stores 80. Limits loaded in the wrong order are settled later by
      // HysteresisUpdate, which raises High to Low.
      if (HasStarted()) (id == kPIDWMin ? high : low) = id == kPIDWMin ? band_.High : band_.Low;
      UpdateDoubleField(*this, id, std::clamp(x, low, high), id == kPIDWMin ? band_.Low : band_.High);
      return true;
    }
    case kPIDWHysteresis:
      UpdateDoubleField(*this, id, x, band_.Hysteresis);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessPID::NodeChanged(TNod* node) {
  // Acts when the pin changes to true, not for as long as it stays true. PIDReset also clears the
  // step deadline, so the next Process computes a step at once and publishes the result.
  if (IsOwnChild(this, node, kPIDReset) && GetAsBoolean(*node)) PIDReset(pid_);
  TNodRess::NodeChanged(node);
}

bool TNodRessPID::PinOn(int32_t id) const {
  return GetChildBoolean(*this, id);
}

double TNodRessPID::Measure() const {
  return GetChildDouble(*this, kPIDMeasure);
}

double TNodRessPID::SetPoint() const {
  return GetChildDouble(*this, kPIDSetPoint);
}

// The controller steps once per period, while the band is checked on every call. The measure is
// read once, so that both judge the same value.
void TNodRessPID::Process() {
  pid_.Reverse = PinOn(kPIDReverse) ? 1 : 0;
  const double measure = Measure();
  // The open side is tested first, so SetMax wins over SetMin and also over the forced-closed
  // mode. PIDSetOutput keeps to the output limits: with OutMax 90, forced open gives 90. It also
  // clears the integral at each forced step, so automatic mode resumes from the forced value
  // without an old sum.
  if (PIDStep(pid_, measure, SetPoint())) {
    // Forced modes act after the step: the record restarts from the forced value.
    if (manual_ == kPIDForcedOpen || PinOn(kPIDSetMax)) {
      PIDSetOutput(pid_, 100);
    } else if (manual_ == kPIDForcedClosed || PinOn(kPIDSetMin)) {
      PIDSetOutput(pid_, 0);
    }
    UpdateDoubleField(*this, kPIDOutput, pid_.Output, output_);
    // Tells derived classes that LastChange is new; the valve base clears it once it has used the
    // change.
    stepped_ = true;
  }
  // The raw state is true when the measure is above or below the band. A NaN measure keeps the
  // previous answer.
  SetRawState(HysteresisUpdate(band_, measure));
}

std::string TNodRessPID::GetStateText() {
  // Clamped again on reading, since the count comes from a child and not from a member checked by
  // this class.
  const int decimals = std::clamp<int>(GetChildSmall(*this, kPIDDecimal), 0, 7);
  const std::string measure = FloatToStrDec(SanitizeFloat(Measure()), decimals);
  switch (manual_) {
    case kPIDForcedClosed:
      return GetText(kTextRegForcedClosed) + " M=" + measure + unit_;
    case kPIDForcedOpen:
      return GetText(kTextRegForcedOpen) + " M=" + measure + unit_;
    default:
      return GetText(kTextRegAutomatic) + " M/SP=" + measure + "/" +
             FloatToStrDec(SanitizeFloat(SetPoint()), decimals) + unit_;
  }
}

void TNodRessPID::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextRegHVACCategory;
}

char TNodRessPID::GetStateChar() {
  // The character follows the band only while RawState() and Witness() agree; otherwise the last
  // one shown is kept.
  if (RawState() == Witness())
    state_char_ = band_.State == kHysteresisAbove ? '+' : band_.State == kHysteresisBelow ? '-' : '=';
  return state_char_;
}

std::string TNodRessPID::GetShortStatus() {
  // Fills the 16 characters exactly: one for the state, five for the fixed part and ten from
  // FormatAnalogText.
  return CutText(std::string(1, GetStateChar()) + " %  :" + FormatAnalogText(1, output_), 16);
}

// ======== PID analog output base

void TNodRessXXX_AV::HandleStage(uint8_t stage) {
  TNodRessPID::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int32_t id : {kAVMaximum, kAVMinimum, kAVDefAO})
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessXXX_AV::GetChildName(int32_t id) const {
  // Same rule as for the parent's table: the order of the names is the order of the ids from
  // kAVMaximum to kAVDefAO.
  static constexpr const char* kNames[] = {"Maximum", "Minimum", "DefAO"};
  if (id >= kAVMaximum && id <= kAVDefAO) return kNames[id - kAVMaximum];
  return TNodRessPID::GetChildName(id);
}

bool TNodRessXXX_AV::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAVMaximum:
      // The limits are the controller's own OutMax and OutMin, so a written value takes effect at
      // the next step with no copy to keep in line.
      ValueFromSmall(value, pid_.OutMax);
      return true;
    case kAVMinimum:
      ValueFromSmall(value, pid_.OutMin);
      return true;
    case kAVDefAO:
      ValueFromSmall(value, def_ao_);
      return true;
    default:
      return TNodRessPID::GetChildValue(id, value);
  }
}

namespace {

constexpr int8_t kAVPercentMax = 100;

}  // namespace

// The output's maximum stays above its minimum and the minimum below the maximum, both in percent.
bool TNodRessXXX_AV::GetChildRange(int32_t id, TChildRange& range) const {
  switch (id) {
    case kAVMaximum:
      range = {static_cast<double>(std::max<int8_t>(pid_.OutMin, 0)), kAVPercentMax};
      return true;
    case kAVMinimum:
      range = {0, static_cast<double>(std::min<int8_t>(pid_.OutMax, kAVPercentMax))};
      return true;
    case kAVDefAO:
      range = {0, kAVPercentMax};
      return true;
    default:
      return TNodRessPID::GetChildRange(id, range);
  }
}

bool TNodRessXXX_AV::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kAVMaximum:
      // Each limit is clamped by the other, and equal limits are allowed. Going from 10..20 to
      // 60..80 needs the maximum first: written first, the minimum 60 would be cut to 20.
      StoreChildSmallClamped(*this, id, value, pid_.OutMax, std::max<int8_t>(pid_.OutMin, 0), kAVPercentMax);
      return true;
    case kAVMinimum:
      StoreChildSmallClamped(*this, id, value, pid_.OutMin, 0, std::min<int8_t>(pid_.OutMax, kAVPercentMax));
      return true;
    case kAVDefAO:
      StoreChildSmallClamped(*this, id, value, def_ao_, 0, kAVPercentMax);
      return true;
    default:
      return TNodRessPID::SetChildValue(id, value);
  }
}

// Truncates, so 50 % gives 127.5 and then 127, and 100 % gives 255. NaN is answered with 0 up
// front, and the clamp comes before the cast, because converting a NaN or an out-of-range double
// to an integer is undefined.
uint8_t TNodRessXXX_AV::PercentToByte(double x) {
  if (std::isnan(x)) return 0;
  // x x 255 / 100 rather than x x 2.55: 2.55 has no exact binary form and 100 % would give 254.
  return static_cast<uint8_t>(std::clamp(std::trunc(x * 255 / 100), 0.0, 255.0));
}

// The byte is derived after the parent's Process, so it already reflects a step made in this call.
// It is refreshed on calls without a step as well.
void TNodRessXXX_AV::Process() {
  TNodRessPID::Process();
  output_byte_ = PercentToByte(Output());
}

// ======== plain three-point valve base

void TNodRess_SVAxxx::HandleStage(uint8_t stage) {
  // The options are added before the parent class handles the creation stage, so they are already
  // set when it runs.
  if (stage == kNodStageCreate)
    AddKindOptions(kNoFaultFrame | kNoWitness | kNoCycleJournal | kNoJournal | kNoDebounce);
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSvaClose, ClassTNodPropIOOutVirtualDigital, 8, true, false, "Close");
  GetOrCreateIOPin(*this, kSvaOpen, ClassTNodPropIOOutVirtualDigital, 10, true, false, "Open");
}

std::string TNodRess_SVAxxx::GetChildName(int32_t id) const {
  if (id == kSvaClose) return "Close";
  if (id == kSvaOpen) return "Open";
  return TNodRess::GetChildName(id);
}

bool TNodRess_SVAxxx::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kSvaClose || id == kSvaOpen) {
    ValueFromBool(value, id == kSvaClose ? close_ : open_);
    return true;
  }
  return TNodRess::GetChildValue(id, value);
}

bool TNodRess_SVAxxx::SetChildValue(int32_t id, const TZODValue& value) {
  // The motion is the module's: the outputs are not written from outside.
  if (id == kSvaClose || id == kSvaOpen) return true;
  return TNodRess::SetChildValue(id, value);
}

std::string TNodRess_SVAxxx::GetStateText() {
  return state_ > 0 ? "<+>" : state_ < 0 ? ">-<" : "---";
}

// The flag is needed beside the value because 0 is a command too. A command not yet taken is
// replaced by a newer one, not added to it.
void TNodRess_SVAxxx::SetModuleCommand(int32_t command) {
  command_ = command;
  pending_ = true;
}

// The sign alone decides: below 0 sets Close, above 0 sets Open and 0 clears both, so the two
// outputs are never set together.
void TNodRess_SVAxxx::ApplyValveState(int32_t state) {
  state_ = state;
  UpdateByteField(*this, kSvaClose, state < 0, close_);
  UpdateByteField(*this, kSvaOpen, state > 0, open_);
}

// ======== regulated valve base

void TNodRess_PID_SVAxxx::HandleStage(uint8_t stage) {
  TNodRessPID::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kPIDSvaStop, ClassTNodPropIOInBoolean, 18, true, false, "Stop");
  GetOrCreateIOPin(*this, kPIDSvaClose, ClassTNodPropIOOutVirtualDigital, 7, true, false, "Close");
  GetOrCreateIOPin(*this, kPIDSvaOpen, ClassTNodPropIOOutVirtualDigital, 9, true, false, "Open");
  DeclareProperty(kPIDSvaRangeDelay, ClassTNodPropVirtualShort, kNodDeclared, 0);
  // The valve shows its pulses, not the percentage.
  ShowIOPin(*this, kPIDOutput, false);
}

std::string TNodRess_PID_SVAxxx::GetChildName(int32_t id) const {
  // Indexed by id - kPIDSvaStop, so the ids from Stop to RangeDelay must stay consecutive and in
  // this order.
  static constexpr const char* kNames[] = {"Stop", "Close", "Open", "RangeDelay"};
  if (id >= kPIDSvaStop && id <= kPIDSvaRangeDelay) return kNames[id - kPIDSvaStop];
  return TNodRessPID::GetChildName(id);
}

bool TNodRess_PID_SVAxxx::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPIDSvaClose:
      ValueFromBool(value, close_);
      return true;
    case kPIDSvaOpen:
      ValueFromBool(value, open_);
      return true;
    case kPIDSvaRangeDelay:
      ValueFromShort(value, range_delay_);
      return true;
    default:
      return TNodRessPID::GetChildValue(id, value);
  }
}

bool TNodRess_PID_SVAxxx::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kPIDSvaRangeDelay, kValveRangeDelayMin, kValveRangeDelayMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessPID::GetChildRange(id, range);
}

bool TNodRess_PID_SVAxxx::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPIDSvaClose:
    case kPIDSvaOpen:
      return true;  // computed
    case kPIDSvaRangeDelay:
      StoreChildShortClamped(*this, id, value, range_delay_, kValveRangeDelayMin, kValveRangeDelayMax);
      return true;
    default:
      return TNodRessPID::SetChildValue(id, value);
  }
}

// A changed mode sends a full stroke at once instead of waiting for the next step. With a range
// delay of 120, forced closed commands -1200 tenths, 120 seconds of closing; automatic mode
// commands 0, which ends a running movement. The parent class also calls this at the start stage
// for the loaded mode.
void TNodRess_PID_SVAxxx::NodeChanged(TNod* node) {
  if (IsOwnChild(this, node, kPIDManual)) {
    const int32_t stroke = 10 * int32_t{range_delay_};
    SetModuleCommand(Manual() == kPIDForcedClosed ? -stroke : Manual() == kPIDForcedOpen ? stroke : 0);
  } else if (IsOwnChild(this, node, kPIDSvaStop) && GetAsBoolean(*node)) {
    // Set when Stop turns true and not renewed while it stays so, which bounds the closing time in
    // Process. The factor 2 lets the valve reach its end from any position.
    stop_deadline_ = GetUptime() + 2 * int32_t{range_delay_};
  }
  TNodRessPID::NodeChanged(node);
}

// Converts a change in percent to tenths of a second of travel: 5 % of a 120 s stroke is 6 s, so
// 60. The travel is limited to two loop periods: 100 % would take 120 s, but with a period of 10
// it becomes 20 s, so 200.
int32_t TNodRess_PID_SVAxxx::IncrementCommand(double increment, int32_t range_delay, int32_t loop_time) {
  if (std::isnan(increment) || increment == 0) return 0;
  const double limit = 2.0 * loop_time;
  const double seconds = std::clamp(increment * range_delay / 100, -limit, limit);
  const auto command = static_cast<int32_t>(std::trunc(seconds * 10));
  // A change too small for a tenth still moves the valve: 0.05 % of 120 s is 0.06 s, which
  // truncates to 0 and is sent as 1 or -1 by its sign.
  if (command != 0) return command;
  return increment > 0 ? 1 : -1;
}

void TNodRess_PID_SVAxxx::Process() {
  TNodRessPID::Process();
  // Without this gate the same LastChange would be commanded again on each call between two steps.
  if (!stepped_) return;
  stepped_ = false;
  const int32_t loop_time = pid_.Period;
  if (PinOn(kPIDSvaStop)) {
    // Stop closes the valve one loop period a step for twice the stroke time, then leaves it.
    if (GetUptime() < stop_deadline_) SetModuleCommand(-10 * loop_time);
    // Returning here keeps regulation commands back for as long as Stop is true, even after the
    // closing time is over.
    return;
  }
  // In a forced mode PIDSetOutput sets LastChange anew at each step, to +100 or -100 with limits
  // 0..100, so the drive towards that end is repeated.
  const int32_t command = IncrementCommand(pid_.LastChange, range_delay_, loop_time);
  // A zero command is not sent, because it would cut short a movement still under way.
  if (command != 0) SetModuleCommand(command);
}

std::string TNodRess_PID_SVAxxx::GetStateText() {
  std::string text = TNodRessPID::GetStateText();
  if (module_state_ > 0) text += " <+>";
  if (module_state_ < 0) text += " >-<";
  return text;
}

// Holds one command at a time: a newer one replaces it, and pending_ marks even a command of 0 as
// new.
void TNodRess_PID_SVAxxx::SetModuleCommand(int32_t command) {
  command_ = command;
  pending_ = true;
}

void TNodRess_PID_SVAxxx::SetOutputs(bool close, bool open) {
  UpdateByteField(*this, kPIDSvaClose, close, close_);
  UpdateByteField(*this, kPIDSvaOpen, open, open_);
}

// Keeps the state for the text of GetStateText and sets at most one of the two outputs from its
// sign.
void TNodRess_PID_SVAxxx::ApplyValveState(int32_t state) {
  module_state_ = state;
  SetOutputs(state<0, state> 0);
}

// ======== regulated valve with its own pulses

void TNodRess_PID_SVA::HandleStage(uint8_t stage) {
  TNodRess_PID_SVAxxx::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ConfigureIOPin(*this, kPIDSvaClose, true, true, 7);
  ConfigureIOPin(*this, kPIDSvaOpen, true, true, 9);
}

// The parent's Process runs first, so a command from this call's step starts its pulse in the same
// call. With none pending, the outputs drop once the deadline is reached.
void TNodRess_PID_SVA::Process() {
  TNodRess_PID_SVAxxx::Process();
  const int32_t now = GetUptime();
  if (pending_) {
    pending_ = false;
    // Whole seconds: a pulse shorter than a second lasts one cycle.
    pulse_deadline_ = now + std::abs(command_) / 10;
    // A command of 0 leaves the outputs as they are in this call; its deadline is already reached,
    // so the next call without a command clears them.
    if (command_ != 0) SetOutputs(command_<0, command_> 0);
  } else if (now >= pulse_deadline_) {
    SetOutputs(false, false);
  }
}
