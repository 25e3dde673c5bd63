/*
 * Implements two regulation blocks. The PID block feeds its measure, set point and reverse pins to
 * PIDStep and publishes the resulting output and last change; its settings live in pid_, which the
 * child value methods read and write. The chrono-proportional block turns an analog input into a
 * percentage and holds its output on for that share of a period, using one timer for both phases.
 * There deadline_, off_time_ and out_ together record the phase, and Compute must be called
 * repeatedly for it to advance.
 */
#include "functions/blocks/pid.h"

#include <algorithm>
#include <cmath>

#include "functions/blocks/block_pins.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names (assets/texts/functions/pid.txt).
constexpr uint32_t kTextPID = 957190;
constexpr uint32_t kTextChronoProp = 957191;
constexpr uint32_t kTextKind = 957192;  // "Kind"
constexpr uint32_t kTextCoefP = 957193;
constexpr uint32_t kTextCoefI = 957194;
constexpr uint32_t kTextCoefD = 957195;
constexpr uint32_t kTextLoopTime = 957196;
constexpr uint32_t kTextPidMaximum = 957197;
constexpr uint32_t kTextPidMinimum = 957198;
constexpr uint32_t kTextPidPeriod = 957199;

constexpr double kCoefMin = 1e-10;
constexpr double kCoefMax = 99999999999999.0;
constexpr int32_t kMinPeriod = 5;
constexpr int32_t kMaxPeriod = 31536000;

bool HasIntegral(int kind) {
  return kind == kPIDGainPI || kind == kPIDGainPID || kind == kPIDBandPI || kind == kPIDBandPID;
}
bool HasDerivative(int kind) {
  return kind == kPIDGainPID || kind == kPIDBandPID;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctPID, TNodFnct, NodInfo(kKindNil, 630, kIconFnct, kTextPID));
ORVO_NOD_CLASS_DEFINE(TNodFnctChronoProp, TNodFnct, NodInfo(kKindNil, 669, kIconFnct, kTextChronoProp));

// ---- PID

void TNodFnctPID::HandleStage(uint8_t stage) {
  // Done before the base class handles creation and before the properties are declared, so a child
  // value read during either finds pid_ already initialised.
  if (stage == kNodStageCreate) PIDInit(pid_);
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    set_point_ = AddBlockPin<TNodPropIOInAnalog>(*this, kSetPoint, ClassTNodPropIOInAnalog, 1, "SetPoint");
    measure_ = AddBlockPin<TNodPropIOInAnalog>(*this, kMeasure, ClassTNodPropIOInAnalog, 3, "Measure");
    reverse_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReverse, ClassTNodPropIOInBoolean, 5, "Reverse");
    // No pointer is kept for the four outputs: their values are fields of this class, served by
    // GetChildValue and updated in Compute.
    AddBlockPin<TNodPropIO>(*this, kCommand, ClassTNodPropIOOutVirtualAnalog, 0, "Command");
    AddBlockPin<TNodPropIO>(*this, kMore, ClassTNodPropIOOutVirtualDigital, 2, "More");
    AddBlockPin<TNodPropIO>(*this, kTendency, ClassTNodPropIOOutVirtualAnalog, 4, "Tendency");
    AddBlockPin<TNodPropIO>(*this, kLess, ClassTNodPropIOOutVirtualDigital, 6, "Less");
    DeclareProperty(kKind, ClassTNodPropVirtualSmall, kNodDeclared, kTextKind);
    DeclareProperty(kCoefP, ClassTNodPropVirtualDouble, kNodDeclared, kTextCoefP);
    DeclareProperty(kCoefI, ClassTNodPropVirtualDouble, kNodDeclared, kTextCoefI);
    DeclareProperty(kCoefD, ClassTNodPropVirtualDouble, kNodDeclared, kTextCoefD);
    DeclareProperty(kLoopTime, ClassTNodPropVirtualShort, kNodDeclared, kTextLoopTime);
    DeclareProperty(kMaximum, ClassTNodPropVirtualSmall, kNodDeclared, kTextPidMaximum);
    DeclareProperty(kMinimum, ClassTNodPropVirtualSmall, kNodDeclared, kTextPidMinimum);
  } else if (stage == kNodStageFree) {
    set_point_ = measure_ = nullptr;
    reverse_ = nullptr;
  }
}

bool TNodFnctPID::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kCommand:
      ValueFromDouble(value, command_);
      return true;
    case kMore:
      ValueFromBool(value, more_);
      return true;
    case kTendency:
      ValueFromDouble(value, tendency_);
      return true;
    case kLess:
      ValueFromBool(value, less_);
      return true;
    case kKind:
      ValueFromSmall(value, static_cast<int8_t>(pid_.Kind));
      return true;
    case kCoefP:
      ValueFromDouble(value, pid_.P);
      return true;
    case kCoefI:
      ValueFromDouble(value, pid_.Ti);
      return true;
    case kCoefD:
      ValueFromDouble(value, pid_.Td);
      return true;
    case kLoopTime:
      ValueFromShort(value, static_cast<int16_t>(pid_.Period));
      return true;
    case kMaximum:
      ValueFromSmall(value, pid_.OutMax);
      return true;
    case kMinimum:
      ValueFromSmall(value, pid_.OutMin);
      return true;
    default:
      return TNodFnct::GetChildValue(id, value);
  }
}

bool TNodFnctPID::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // The helper works on a signed small while pid_.Kind is unsigned, so the value goes through a
    // local copy and is written back.
    case kKind: {
      int8_t kind = static_cast<int8_t>(pid_.Kind);
      StoreChildSmallClamped(*this, id, value, kind, 0, kPIDKindCount - 1);
      pid_.Kind = static_cast<uint8_t>(kind);
      return true;
    }
    case kCoefP:
      StoreChildDoubleClamped(*this, id, value, pid_.P, kCoefMin, kCoefMax);
      return true;
    case kCoefI:
      StoreChildDoubleClamped(*this, id, value, pid_.Ti, kCoefMin, kCoefMax);
      return true;
    case kCoefD:
      StoreChildDoubleClamped(*this, id, value, pid_.Td, kCoefMin, kCoefMax);
      return true;
    case kLoopTime: {
      int16_t period = static_cast<int16_t>(pid_.Period);
      StoreChildShortClamped(*this, id, value, period, 1, 3600);
      pid_.Period = static_cast<uint16_t>(period);
      return true;
    }
    case kMaximum:
      // Each limit is clamped against the other, so the minimum cannot be set above the maximum.
      // To move from 20..40 to 60..80, write the maximum first; a minimum written first would be
      // cut to 40.
      StoreChildSmallClamped(*this, id, value, pid_.OutMax, pid_.OutMin, 100);
      return true;
    case kMinimum:
      StoreChildSmallClamped(*this, id, value, pid_.OutMin, 0, pid_.OutMax);
      return true;
    default:
      return TNodFnct::SetChildValue(id, value);
  }
}

void TNodFnctPID::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node.Parent() != this) {
    TNodFnct::WriteValueCell(node, editable);
    return;
  }
  if (node.Id() == kKind) {
    p->BeginSelect(1, 0, node.GetPath(), true, "", false);
    for (int kind = 0; kind < kPIDKindCount; ++kind)
      p->AddOption(IntToStr(kind), PIDModeText(kind), kind == pid_.Kind, "");
    p->EndSelect();
  } else if ((node.Id() == kCoefI && !HasIntegral(pid_.Kind)) ||
             (node.Id() == kCoefD && !HasDerivative(pid_.Kind))) {
    // The chosen kind has no such term. The stored coefficient is kept and shows again when a kind
    // that has the term is chosen.
    p->Write("---");
  } else {
    TNodFnct::WriteValueCell(node, editable);
  }
}

void TNodFnctPID::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryRegulation, kPicBlockAnalog);
}

void TNodFnctPID::Compute() {
  pid_.Reverse = ReadPin(reverse_) ? 1 : 0;
  // When PIDStep returns false, nothing is published and the outputs stay as they were.
  if (!PIDStep(pid_, ReadPin(measure_), ReadPin(set_point_))) return;
  // More and Less give the sign of the last change: 2.5 sets More, -2.5 sets Less, and 0 clears
  // both.
  const double increment = pid_.LastChange;
  UpdateDoubleField(*this, kCommand, pid_.Output, command_);
  UpdateByteField(*this, kMore, increment > 0, more_);
  UpdateDoubleField(*this, kTendency, increment, tendency_);
  UpdateByteField(*this, kLess, increment < 0, less_);
}

// ---- chrono-proportional

void TNodFnctChronoProp::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMaximum, ClassTNodPropVirtualDouble, kNodDeclared, kTextPidMaximum);
    DeclareProperty(kMinimum, ClassTNodPropVirtualDouble, kNodDeclared, kTextPidMinimum);
    DeclareProperty(kPeriod, ClassTNodPropVirtualLong, kNodDeclared, kTextPidPeriod);
    AddBlockPin<TNodPropIO>(*this, kPercentage, ClassTNodPropIOOutVirtualInteger, 1, "Percentage");
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualDigital, 3, "Out");
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, 1, "In");
    stop_ = AddBlockPin<TNodPropIOInBoolean>(*this, kStop, ClassTNodPropIOInBoolean, 3, "Stop");
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
    stop_ = nullptr;
  }
}

bool TNodFnctChronoProp::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMaximum:
      ValueFromDouble(value, maximum_);
      return true;
    case kMinimum:
      ValueFromDouble(value, minimum_);
      return true;
    case kPeriod:
      ValueFromLong(value, period_);
      return true;
    case kPercentage:
      ValueFromLong(value, percentage_);
      return true;
    case kOut:
      ValueFromBool(value, out_);
      return true;
    default:
      return TNodFnct::GetChildValue(id, value);
  }
}

bool TNodFnctChronoProp::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMaximum:
      StoreChildDouble(*this, id, value, maximum_);
      return true;
    case kMinimum:
      StoreChildDouble(*this, id, value, minimum_);
      // A minimum above the maximum pulls the maximum up with it: for 0..100, a minimum of 120
      // gives 120..120, an empty range that StartPeriod treats as 0 percent.
      if (minimum_ > maximum_) UpdateDoubleField(*this, kMaximum, minimum_, maximum_);
      return true;
    case kPeriod:
      // A period already running keeps its times; the new length is used from the next
      // StartPeriod.
      StoreChildLongClamped(*this, id, value, period_, kMinPeriod, kMaxPeriod);
      return true;
    case kPercentage:
      StoreChildLongClamped(*this, id, value, percentage_, 0, 100);
      return true;
    case kOut:
      // out_ also tells Compute which phase is running, so a write here can change what the next
      // expiry does.
      StoreChildBoolean(*this, id, value, out_);
      return true;
    default:
      return TNodFnct::SetChildValue(id, value);
  }
}

void TNodFnctChronoProp::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryRegulation, kPicBlockDigital);
}

void TNodFnctChronoProp::StartPeriod() {
  const double range = maximum_ - minimum_;
  // A zero or negative range gives 0 and avoids the division. For 0..200 and an input of 50, p is
  // 25.
  int32_t p = range > 0 ? FloatToInt((ReadPin(in_) - minimum_) * 100 / range) : 0;
  bool on = false;
  if (p >= 100) {
    p = 100;
    // With no off phase, Compute goes straight to a new period at expiry without first clearing
    // the output.
    off_time_ = 0;
    on = true;
    SecTimerArm(deadline_, period_);
  } else if (p > 0) {
    // Computed in double because the product can pass the 32-bit range: 31536000 * 99 is over 3.1
    // billion. A period of 60 at 25 percent gives 15 on; the off time is the remainder, 45, so
    // rounding leaves the total intact.
    const int32_t on_time = static_cast<int32_t>(std::nearbyint(static_cast<double>(period_) * p / 100));
    SecTimerArm(deadline_, on_time);
    off_time_ = period_ - on_time;
    on = true;
  } else {
    p = 0;
    // off_time_ may hold an old value here; Compute does not look at it while out_ is false.
    SecTimerArm(deadline_, period_);
  }
  UpdateByteField(*this, kOut, on, out_);
  UpdateLongField(*this, kPercentage, p, percentage_);
}

void TNodFnctChronoProp::Compute() {
  if (ReadPin(stop_)) {
    // Moving the deadline to the present on each stopped run means that a new period starts after
    // release, instead of the old one resuming. Percentage keeps its last value meanwhile.
    deadline_ = GetUptime();
    UpdateByteField(*this, kOut, false, out_);
    return;
  }
  // The input is read only when a period starts, so a change during a period waits for the next
  // one.
  if (!SecTimerExpired(deadline_)) return;
  // End of the on phase: with 15 on and 45 off, the timer is armed for 45 and the output cleared.
  // The next expiry finds out_ false and starts a new period.
  if (out_ && off_time_ > 0) {
    SecTimerArm(deadline_, off_time_);
    UpdateByteField(*this, kOut, false, out_);
  } else {
    StartPeriod();
  }
}
