/*
 * Produces time-driven signals: an output that follows its input at a limited speed, sine, square
 * and triangle waves, a rising and falling ramp, a free-running pulse and a pulse tied to the
 * local clock. The blocks share one pattern: HandleStage makes the pins and drops the pointers to
 * them, the child value methods expose the settings, and Compute moves the state on and writes the
 * output. The three waves share one Compute and differ in WaveValue and UsablePeriod. Waves and
 * the ramp generator advance at most one step per uptime second, while the speed-limited ramp
 * measures milliseconds.
 */
#include "functions/blocks/generators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "functions/blocks/block_pins.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names (assets/texts/functions/generators.txt).
constexpr uint32_t kTextRampe = 957140;
constexpr uint32_t kTextSinus = 957141;
constexpr uint32_t kTextCarre = 957142;
constexpr uint32_t kTextTriangle = 957143;
constexpr uint32_t kTextGRampe = 957144;
constexpr uint32_t kTextGPulse = 957145;
constexpr uint32_t kTextGPulseSync = 957146;
constexpr uint32_t kTextGeneratorStepTime = 957147;  // "StepTime"
constexpr uint32_t kTextVelocity = 957148;           // "Velocity"
constexpr uint32_t kTextOffset = 957149;             // "Offset"
constexpr uint32_t kTextGeneratorMaximum = 957150;   // "Maximum"
constexpr uint32_t kTextGeneratorMinimum = 957151;   // "Minimum"
constexpr uint32_t kTextTempoTrue = 957152;          // "TempoTrue"
constexpr uint32_t kTextTempoFalse = 957153;
constexpr uint32_t kTextTopUnit = 957154;
constexpr uint32_t kTextTopValue = 957155;

constexpr double kValueLimit = 99999999999999.0;
constexpr int32_t kMaxPulseSecs = 1000000000;
// Seconds per time unit of the ramp's velocity.
constexpr std::array<double, 3> kGeneratorUnitSecs = {1.0, 60.0, 3600.0};
// The allowed "every n" values of the synchronised pulse: seconds or minutes, and hours.
constexpr std::array<int32_t, 11> kSecondSteps = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30};
constexpr std::array<int32_t, 7> kHourSteps = {1, 2, 3, 4, 6, 8, 12};
constexpr int32_t kDaySecs = 86400;

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctRampe, TNodFnct, NodInfo(kKindNil, 606, kIconFnct, kTextRampe));
ORVO_NOD_CLASS_DEFINE(TNodFnctGenerateurs, TNodFnct, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctGSinus, TNodFnctGenerateurs, NodInfo(kKindNil, 631, kIconFnct, kTextSinus));
ORVO_NOD_CLASS_DEFINE(TNodFnctGCarre, TNodFnctGenerateurs, NodInfo(kKindNil, 633, kIconFnct, kTextCarre));
ORVO_NOD_CLASS_DEFINE(TNodFnctGTriangle, TNodFnctGenerateurs,
                      NodInfo(kKindNil, 632, kIconFnct, kTextTriangle));
ORVO_NOD_CLASS_DEFINE(TNodFnctGRampe, TNodFnct, NodInfo(kKindNil, 640, kIconFnct, kTextGRampe));
ORVO_NOD_CLASS_DEFINE(TNodFnctGPulse, TNodFnct, NodInfo(kKindNil, 325, kIconFnct, kTextGPulse));
ORVO_NOD_CLASS_DEFINE(TNodFnctGPulseSync, TNodFnct, NodInfo(kKindNil, 675, kIconFnct, kTextGPulseSync));

// ---- ramp

void TNodFnctRampe::HandleStage(uint8_t stage) {
  if (stage == kNodStageStart) {
    // Time spent before the start must not count as ramp time, and the ramp resumes from the
    // output value held at that moment.
    MsTimerElapsed(stamp_);
    position_ = out_;
    reached_ = false;
  }
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, -1, "In");
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, -1, "Reset");
    DeclareProperty(kStepTime, ClassTNodPropVirtualSmall, kNodDeclared, kTextGeneratorStepTime);
    DeclareProperty(kVelocity, ClassTNodPropVirtualDouble, kNodDeclared, kTextVelocity);
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualAnalog, 1, "Out");
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
    reset_ = nullptr;
  }
}

bool TNodFnctRampe::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kStepTime) {
    ValueFromSmall(value, step_time_);
  } else if (id == kVelocity) {
    ValueFromDouble(value, velocity_);
  } else if (id == kOut) {
    ValueFromDouble(value, out_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctRampe::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kStepTime) {
    // The clamp keeps step_time_ a valid index into kGeneratorUnitSecs.
    StoreChildSmallClamped(*this, id, value, step_time_, 0, 2);
  } else if (id == kVelocity) {
    StoreChildDouble(*this, id, value, velocity_);
  } else if (id == kOut) {
    // A written output is where the ramp goes on from.
    StoreChildDouble(*this, id, value, out_);
    position_ = out_;
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctRampe::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p != nullptr && node.Parent() == this && node.Id() == kStepTime) {
    WriteTimeUnitSelector(*p, node, false);
    return;
  }
  TNodFnct::WriteValueCell(node, editable);
}

void TNodFnctRampe::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

// Moves the output towards the input by at most velocity_ per time unit. The order of the tests
// matters: a reset wins over the rest, and NaN must be caught before the comparisons, since it
// equals nothing.
void TNodFnctRampe::Compute() {
  const double target = ReadPin(in_);
  double o = out_;
  if (ReadPin(reset_)) {
    // The ramp goes on from the followed value once the reset is released.
    o = target;
    position_ = o;
  } else if (target != target) {
    // A NaN target holds the output.
  } else if (target == o) {
    reached_ = true;
  } else if (reached_) {
    // The target has moved after a rest. This pass only renews the stamp, so the resting time does
    // not turn into one large first step.
    MsTimerElapsed(stamp_);
    reached_ = false;
  } else {
    const double elapsed = MsTimerElapsed(stamp_);
    // At a velocity of 10 per minute, 600 ms give a step of 600 * 10 / 60000 = 0.1.
    double step = elapsed * velocity_ / (kGeneratorUnitSecs[static_cast<size_t>(step_time_)] * 1000);
    // Written as a negated test so that a NaN step becomes 0 as well as a negative one; the ramp
    // then stands still instead of moving away from its target.
    if (!(step > 0)) step = 0;
    const double gap = position_ - target;
    // The step is cut to the remaining gap so the ramp cannot overshoot. From 4.95 towards 5 with
    // a step of 0.1, the gap is -0.05 and only 0.05 is added.
    o = gap > 0 ? position_ - std::min(step, gap) : position_ + std::min(step, -gap);
    position_ = o;
  }
  UpdateDoubleField(*this, kOut, o, out_);
}

// ---- waveform generators

void TNodFnctGenerateurs::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    gain_ = AddBlockPin<TNodPropIOInAnalog>(*this, kGain, ClassTNodPropIOInAnalog, 0, "Gain");
    // A new block starts with a gain of 1, so it gives a unit wave before anything is linked or
    // entered.
    if (gain_ != nullptr) SetAsDouble(*gain_, 1);
    period_ = AddBlockPin<TNodPropIOInInteger>(*this, kPeriod, ClassTNodPropIOInInteger, 2, "Period");
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, 4, "Reset");
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 2, "Out");
    DeclareProperty(kOffset, ClassTNodPropVirtualDouble, kNodDeclared, kTextOffset);
  } else if (stage == kNodStageFree) {
    gain_ = nullptr;
    period_ = nullptr;
    reset_ = nullptr;
    out_ = nullptr;
  }
}

bool TNodFnctGenerateurs::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kOffset) {
    ValueFromDouble(value, offset_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctGenerateurs::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kOffset) {
    StoreChildDoubleClamped(*this, id, value, offset_, -kValueLimit, kValueLimit);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctGenerateurs::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryGenerators, kPicBlockAnalog);
}

// Two seconds is the shortest period, one step for each half of the wave. This also keeps zero and
// negative periods out of the divisions in WaveValue.
int32_t TNodFnctGenerateurs::UsablePeriod(int32_t period) const {
  return std::max(period, 2);
}

double TNodFnctGenerateurs::WaveValue(int32_t, double) {
  return 0;
}

// Shared by the three waves. WaveValue both returns the current sample and advances the phase, so
// it must be called once per step and not merely to look at the value.
void TNodFnctGenerateurs::Compute() {
  if (ReadPin(reset_)) {
    phase_ = 0;
    // Under reset the output is a plain 0, without the offset.
    WritePin(out_, 0);
    return;
  }
  const int32_t asked = ReadPin(period_);
  const int32_t n = UsablePeriod(asked);
  // The corrected period is written back to the pin, so the pin shows the period really in use.
  if (n != asked && period_ != nullptr) SetAsLong(*period_, n);
  const int32_t second = GetUptime();
  // One step is taken for each pass that sees a new second. If a slow pass skips seconds, the wave
  // still moves by one step and stretches accordingly.
  if (second == last_second_) return;
  last_second_ = second;
  WritePin(out_, WaveValue(n, ReadPin(gain_)) + offset_);
}

// The sample is taken before the phase moves, so the first one after a reset is 0. With a period
// of 4 the samples are 0, A, 0, -A, up to rounding, A being the amplitude. A changed period alters
// the size of later steps but does not make the phase jump.
double TNodFnctGSinus::WaveValue(int32_t period, double amplitude) {
  const double value = std::sin(phase_) * amplitude;
  phase_ += 2 * std::numbers::pi / period;
  return value;
}

double TNodFnctGCarre::WaveValue(int32_t period, double amplitude) {
  // The phase counts seconds from 0. With a period of 5 the half is 2.5, so seconds 0, 1 and 2 are
  // high and 3 and 4 are low; an odd period gives its extra second to the high part.
  const double value = period / 2.0 > phase_ ? amplitude : -amplitude;
  phase_ += 1;
  // Testing with >= also brings the phase back when the period was shortened below the current
  // count.
  if (phase_ >= period) phase_ = 0;
  return value;
}

int32_t TNodFnctGTriangle::UsablePeriod(int32_t period) const {
  const int32_t n = std::max(period, 2);
  // The triangle spends period / 2 steps on each slope, so an odd period is raised to the next
  // even one: 5 becomes 6. The largest int32_t is odd and is left alone, because adding 1 would
  // overflow.
  return n % 2 != 0 && n < INT32_MAX ? n + 1 : n;
}

double TNodFnctGTriangle::WaveValue(int32_t period, double amplitude) {
  // With a period of 8 and an amplitude of 1, the slope grows by 0.5 a step: the rising half gives
  // -1, -0.5, 0, 0.5 and the falling half 1, 0.5, 0, -0.5. Each half stops one step short of the
  // peak, which the next half then supplies as its first sample.
  const double slope = 4 * amplitude * phase_ / period;
  const double value = falling_ ? amplitude - slope : slope - amplitude;
  phase_ += 1;
  if (phase_ >= period / 2) {
    phase_ = 0;
    falling_ = !falling_;
  }
  return value;
}

// ---- ramp generator

void TNodFnctGRampe::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    rising_time_ =
        AddBlockPin<TNodPropIOInAnalog>(*this, kRisingTime, ClassTNodPropIOInAnalog, 1, "RisingTime");
    falling_time_ =
        AddBlockPin<TNodPropIOInAnalog>(*this, kFallingTime, ClassTNodPropIOInAnalog, 3, "FallingTime");
    // Both legs start out at 5 seconds on a new block.
    for (TNodPropIOInAnalog* time : {rising_time_, falling_time_})
      if (time != nullptr) SetAsDouble(*time, 5);
    DeclareProperty(kMaximum, ClassTNodPropVirtualDouble, kNodDeclared, kTextGeneratorMaximum);
    DeclareProperty(kMinimum, ClassTNodPropVirtualDouble, kNodDeclared, kTextGeneratorMinimum);
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 1, "Out");
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, 5, "Reset");
    rise_first_ =
        AddBlockPin<TNodPropIOInBoolean>(*this, kRiseFirst, ClassTNodPropIOInBoolean, 7, "RiseFirst");
    DeclareProperty(kOffset, ClassTNodPropVirtualDouble, kNodDeclared, kTextOffset);
  } else if (stage == kNodStageFree) {
    rising_time_ = falling_time_ = nullptr;
    out_ = nullptr;
    reset_ = rise_first_ = nullptr;
  }
}

bool TNodFnctGRampe::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kMaximum || id == kMinimum || id == kOffset) {
    ValueFromDouble(value, id == kMaximum ? maximum_ : id == kMinimum ? minimum_ : offset_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctGRampe::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kMaximum || id == kMinimum) {
    StoreChildDoubleClamped(*this, id, value, id == kMaximum ? maximum_ : minimum_, -kValueLimit,
                            kValueLimit);
  } else if (id == kOffset) {
    // Unlike the wave generators, this block takes no negative offset.
    StoreChildDoubleClamped(*this, id, value, offset_, 0, kValueLimit);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctGRampe::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryGenerators, kPicBlockAnalog);
}

// Works once per new second, so the reset and direction pins are sampled at that pace too. Two
// legs alternate, each timed by deadline_, and the value is worked out from the time left in the
// leg instead of being summed step by step.
void TNodFnctGRampe::Compute() {
  const int32_t second = GetUptime();
  if (second == last_second_) return;
  last_second_ = second;
  // The range must be positive. A maximum at or below the minimum is replaced by the minimum plus
  // 1: a minimum of 10 with a maximum of 4 gives a maximum of 11.
  if (!(minimum_ < maximum_)) UpdateDoubleField(*this, kMaximum, minimum_ + 1, maximum_);
  const bool reset = ReadPin(reset_);
  const bool rise_first = ReadPin(rise_first_);
  if (reset) {
    // While reset is held, the output waits at the end from which the first leg will leave.
    value_ = rise_first ? minimum_ : maximum_;
  } else {
    const int32_t rise_secs = std::max(0, FloatToInt(ReadPin(rising_time_)));
    const int32_t fall_secs = std::max(0, FloatToInt(ReadPin(falling_time_)));
    // First pass after the reset was released: the direction pin decides which leg is due first.
    if (previous_reset_) {
      rise_due_ = rise_first;
      fall_due_ = !rise_first;
      value_ = minimum_;
    }
    if (SecTimerExpired(deadline_)) {
      // Starting a leg marks the opposite one as due, which is what keeps the two alternating.
      if (rise_due_) {
        SecTimerArm(deadline_, rise_secs);
        rising_ = true;
        falling_ = rise_due_ = false;
        fall_due_ = true;
      } else if (fall_due_) {
        SecTimerArm(deadline_, fall_secs);
        falling_ = true;
        rising_ = fall_due_ = false;
        rise_due_ = true;
      }
    }
    const double remaining = std::max(0, deadline_ - GetUptime());
    const double range = maximum_ - minimum_;
    if (rising_) {
      // The value is measured back from the end of the leg. Rising from 0 to 10 in 5 seconds with
      // 3 left gives 10 - 3 * 10 / 5 = 4, and with none left it gives the maximum. The divisor is
      // at least 1, so a time of 0 does not divide by zero.
      value_ = maximum_ - remaining * range / std::max(1, rise_secs);
    } else if (falling_) {
      value_ = minimum_ + remaining * range / std::max(1, fall_secs);
    }
  }
  // The offset is added only on the way out, so value_ stays within the terms of minimum and
  // maximum. It applies under reset as well.
  WritePin(out_, value_ + offset_);
  previous_reset_ = reset;
}

// ---- pulse generator

void TNodFnctGPulse::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kTempoTrue, ClassTNodPropVirtualLong, kNodDeclared, kTextTempoTrue);
    DeclareProperty(kTempoFalse, ClassTNodPropVirtualLong, kNodDeclared, kTextTempoFalse);
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, 1, "Reset");
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
    reset_ = nullptr;
  }
}

bool TNodFnctGPulse::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kTempoTrue || id == kTempoFalse) {
    ValueFromLong(value, id == kTempoTrue ? tempo_true_ : tempo_false_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctGPulse::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kTempoTrue || id == kTempoFalse) {
    // Both times are at least one second, so each state lasts long enough for the second-based
    // timer to measure.
    StoreChildLongClamped(*this, id, value, id == kTempoTrue ? tempo_true_ : tempo_false_, 1, kMaxPulseSecs);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctGPulse::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryGenerators, kPicBlockDigital);
}

void TNodFnctGPulse::Compute() {
  if (ReadPin(reset_)) {
    state_ = false;
    // Arming the low time again on each pass under reset means a full low time runs after the
    // release before the first pulse.
    SecTimerArm(deadline_, tempo_false_);
  } else if (SecTimerExpired(deadline_)) {
    state_ = !state_;
    // The new state chooses the next delay. With 2 seconds true and 3 false, the cycle lasts 5
    // seconds; a changed time takes effect when the timer is next armed.
    SecTimerArm(deadline_, state_ ? tempo_true_ : tempo_false_);
  }
  WritePin(out_, state_);
}

// ---- synchronised pulse generator

void TNodFnctGPulseSync::HandleStage(uint8_t stage) {
  if (stage == kNodStageStart) {
    // period_ is derived from the unit and value settings, so it is worked out again before the
    // block starts running.
    ComputePeriod();
    MsTimerStop(pulse_stamp_);
  } else if (stage == kNodStageClockChanged) {
    clock_changed_ = true;
  }
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, 0, "Reset");
    offset_pin_ = AddBlockPin<TNodPropIOInAnalog>(*this, kOffset, ClassTNodPropIOInAnalog, 2, "Offset");
    DeclareProperty(kTempoTrue, ClassTNodPropVirtualLong, kNodDeclared, kTextTempoTrue);
    DeclareProperty(kTopUnit, ClassTNodPropVirtualSmall, kNodDeclared, kTextTopUnit);
    DeclareProperty(kTopValue, ClassTNodPropVirtualSmall, kNodDeclared, kTextTopValue);
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
  } else if (stage == kNodStageFree) {
    reset_ = nullptr;
    offset_pin_ = nullptr;
    out_ = nullptr;
  }
}

bool TNodFnctGPulseSync::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kTempoTrue) {
    ValueFromLong(value, tempo_true_);
  } else if (id == kTopUnit || id == kTopValue) {
    ValueFromSmall(value, id == kTopUnit ? top_unit_ : top_value_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctGPulseSync::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kTempoTrue) {
    // The pulse must end at least one second before the next mark, so its length is limited to the
    // period less 1. Without a unit there is no period to respect.
    const int32_t high = top_unit_ != 0 ? std::max(1, period_ - 1) : kNoCountdown;
    StoreChildLongClamped(*this, id, value, tempo_true_, 1, high);
  } else if (id == kTopUnit || id == kTopValue) {
    const bool changed = id == kTopUnit ? StoreChildSmallClamped(*this, id, value, top_unit_, 0, 6)
                                        : StoreChildSmall(*this, id, value, top_value_);
    // The new period has to be known before the pulse length and the offset can be fitted to it.
    // Going to a 10-second period with a 15-second pulse cuts the pulse to 9.
    if (changed) {
      ComputePeriod();
      if (period_ < tempo_true_)
        UpdateLongField(*this, kTempoTrue, period_ > 1 ? period_ - 1 : period_, tempo_true_);
      ApplyOffset();
      // A countdown towards a mark of the old period cannot be compared with one of the new
      // period, and would look like a missed mark.
      last_countdown_ = kNoCountdown;
    }
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctGPulseSync::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
  if (node == nullptr) return;
  if (node == offset_pin_) {
    ApplyOffset();
  } else if (node == reset_ && reset_->GetValue()) {
    // Ends a half-second pulse at once, so it is not still counted as running when the reset is
    // released.
    MsTimerStop(pulse_stamp_);
  }
}

void TNodFnctGPulseSync::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryGenerators, kPicBlockDigital);
}

// Turns unit and value into seconds. The value is a 1-based position in the step table and is
// clamped here, as it is stored without limits: unit 2 with value 7 picks 10, giving 600 seconds.
// Unit 0 leaves period_ as it was.
void TNodFnctGPulseSync::ComputePeriod() {
  switch (top_unit_) {
    case 1:
    case 2: {
      const size_t i = static_cast<size_t>(std::clamp<int>(top_value_, 1, kSecondSteps.size()) - 1);
      period_ = kSecondSteps[i] * (top_unit_ == 2 ? 60 : 1);
      break;
    }
    case 3: {
      const size_t i = static_cast<size_t>(std::clamp<int>(top_value_, 1, kHourSteps.size()) - 1);
      period_ = kHourSteps[i] * 3600;
      break;
    }
    case 4:
      period_ = kDaySecs;
      break;
    case 5:
      // This is 28 days, the shortest month, and the year below is 365 days. They serve to limit
      // the pulse length and the offset; Countdown uses the true length of the current month or
      // year.
      period_ = 2419200;
      break;
    case 6:
      period_ = 31536000;
      break;
    default:
      break;
  }
}

void TNodFnctGPulseSync::ApplyOffset() {
  if (offset_pin_ == nullptr) return;
  const double asked = offset_pin_->GetValue();
  int32_t offset = FloatToInt(asked);
  // The offset must stay within one period either way: for 60 seconds, from -59 to 59.
  if (top_unit_ != 0) offset = std::clamp(offset, 1 - period_, period_ - 1);
  offset_ = offset;
  // An unlinked pin is made to show the whole, limited offset in use. A linked pin keeps the value
  // its source gives it.
  if (!offset_pin_->IsLinked() && asked != offset) SetAsDouble(*offset_pin_, offset);
}

// Returns the seconds left until the next mark, 0 meaning that the mark is now. The argument t is
// local time, and now is the uptime second.
int32_t TNodFnctGPulseSync::Countdown(int32_t t, int32_t now) const {
  // A one-second period has a mark in each new second. This relies on last_second_ still holding
  // the previous look, so Compute must update it after this call.
  if (top_unit_ <= 4 && period_ == 1) return now != last_second_ ? 0 : 1;
  const TDateRecord date = SecsToDateRecord(t);
  int64_t span = period_;
  int64_t c = 0;
  // The second modulo keeps the result in 0..86399 for a negative t as well: -1 gives 86399.
  const int64_t into_day = ((t % kDaySecs) + kDaySecs) % kDaySecs;
  if (top_unit_ == 5) {
    span = static_cast<int64_t>(DaysInMonth(date.Year, date.Month)) * kDaySecs;
  } else if (top_unit_ == 6) {
    span = static_cast<int64_t>(IsLeapYear(date.Year) ? 366 : 365) * kDaySecs;
  }
  // A negative offset becomes the equal distance from the other side: -5 in a span of 60 is 55.
  const int64_t o = offset_ >= 0 ? offset_ : span + offset_;
  if (top_unit_ == 5) {
    // Seconds left in the month plus the offset. On day 30 of 30 at 23:59:50 this comes to 10 when
    // the offset is 0.
    c = span - static_cast<int64_t>(date.Day) * kDaySecs - into_day + kDaySecs + o;
  } else if (top_unit_ == 6) {
    const int64_t days = span / kDaySecs;
    c = (days - DayOfYear(date)) * kDaySecs + kDaySecs - into_day + o;
  } else {
    // With a span of 60 and an offset of 5, second 5 gives 60 - 5 + 5 = 60, which wraps to 0
    // below. A positive offset therefore places the pulse after the plain mark.
    c = span - ((static_cast<int64_t>(t) % span) + span) % span + o;
  }
  if (c > 0) c %= span;
  return static_cast<int32_t>(c);
}

// Looks at the clock once per new second, except for a one-second period, which needs each pass to
// end its half-second pulse in time.
void TNodFnctGPulseSync::Compute() {
  const int32_t now = GetUptime();
  if (ReadPin(reset_) || top_unit_ == 0) {
    output_ = false;
    last_countdown_ = kNoCountdown;
    last_second_ = now;
  } else if (now != last_second_ || period_ == 1) {
    // A pulse in progress is left to finish, and the countdown is not consulted until it has.
    const bool running =
        period_ == 1 ? MsTimerRemaining(pulse_stamp_) > 0 : output_ && !SecTimerExpired(pulse_deadline_);
    if (!running) {
      output_ = false;
      const int32_t c = Countdown(NowLocal(), now);
      // A countdown that grew since the last look means a mark went by unseen: from 2 to 58, for
      // example. The pulse is then given late instead of being lost. After a clock change such a
      // jump is expected, so it does not fire.
      if (c == 0 || (c > last_countdown_ && !clock_changed_)) {
        output_ = true;
        if (period_ == 1) {
          MsTimerArm(pulse_stamp_, 500);
        } else {
          SecTimerArm(pulse_deadline_, tempo_true_);
        }
        // The next look after a pulse starts afresh, so the larger countdown to the following mark
        // is not taken for a missed one.
        last_countdown_ = kNoCountdown;
      } else {
        last_countdown_ = c;
      }
    }
    last_second_ = now;
    // The clock change excuses a jump for one look only; later jumps count as missed marks again.
    clock_changed_ = false;
  }
  WritePin(out_, output_);
}
