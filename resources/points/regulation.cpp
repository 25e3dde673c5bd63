/*
 * Turns samples into values and decisions that build on earlier calls. The threshold, on/off
 * delay, filter and PID controller keep their memory in a record passed by the caller, so each
 * point needs a record of its own. The timed ones compare the uptime with deadlines stored in that
 * record, and so advance only when they are called. PIDStep derives a command from the error and
 * moves the stored output by the change since the previous command; PIDReset and PIDSetOutput
 * rewrite that same state between steps.
 */
#include "resources/points/regulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

constexpr int kAnalogWidth = 10;
constexpr double kAnalogFixedLimit = 999999999;
constexpr int kAnalogMaxIntDigits = 7;

// Texts of the controller kinds.
constexpr int32_t kTextGain = 954600;              // "Gain"
constexpr int32_t kTextProportionalBand = 954601;  // "Bande proportionnelle"

// A negative uptime counts as 0: cast directly, -1 would become 4294967295 and pass every
// deadline.
uint32_t Uptime() {
  return static_cast<uint32_t>(std::max<int32_t>(GetUptime(), 0));
}

// t + seconds, saturated so that a long delay never wraps to an early deadline.
uint32_t DeadlineAfter(uint32_t t, uint32_t seconds) {
  const uint64_t deadline = static_cast<uint64_t>(t) + seconds;
  return static_cast<uint32_t>(std::min<uint64_t>(deadline, std::numeric_limits<uint32_t>::max()));
}

void RemovePlusSigns(std::string& text) {
  text.erase(std::remove(text.begin(), text.end(), '+'), text.end());
}

// A high output limit below the low one is set to the low one (stored).
void MendOutputLimits(TPID& record) {
  if (record.OutMax < record.OutMin) record.OutMax = record.OutMin;
}

// std::clamp requires OutMin <= OutMax, so MendOutputLimits has to run first, as both callers do.
double LimitOutput(const TPID& record, double x) {
  return std::clamp(x, static_cast<double>(record.OutMin), static_cast<double>(record.OutMax));
}

// The proportional command for the error; a gain or band of 0 gives none.
double ProportionalCommand(const TPID& record, double e) {
  const double p = SanitizeFloat(record.P);
  if (p == 0) return 0;
  // An error of 2 gives 2 * 100 / 20 = 10 with a band of 20, but 40 with a gain of 20.
  return SanitizeFloat(record.Kind >= kPIDBandP ? e * 100 / p : e * p);
}

bool HasIntegral(uint8_t kind) {
  return kind == kPIDGainPI || kind == kPIDGainPID || kind == kPIDBandPI || kind == kPIDBandPID;
}

bool HasDerivative(uint8_t kind) {
  return kind == kPIDGainPID || kind == kPIDBandPID;
}

}  // namespace

std::string FormatAnalogText(int decimals, double x) {
  decimals = std::clamp(decimals, 0, 7);
  x = RoundTo(x, decimals);
  std::string text;
  if (std::fabs(x) <= kAnalogFixedLimit) {
    if (IntPartDigits(x) > kAnalogMaxIntDigits) decimals = 0;
    text = FloatToStrDec(x, decimals);
    // The tenth character is for the minus sign: 1234567.25 with 2 decimals takes ten characters
    // and loses its last decimal here.
    text = CutText(text, x < 0 ? 10 : 9);
  } else {
    text = FloatToText(x, 5, 2, true);
    if (text.size() > kAnalogWidth) text = FloatToText(x, 4, 2, true);
    RemovePlusSigns(text);
  }
  // Must precede the padding, whose unsigned subtraction would wrap for a text longer than the
  // width.
  if (text.size() >= kAnalogWidth) return CutText(text, kAnalogWidth);
  text.insert(0, kAnalogWidth - text.size(), ' ');
  return text;
}

void WordToBitArray(uint16_t word, std::span<uint8_t, 15> bits) {
  for (uint32_t n = 0; n < bits.size(); ++n) bits[n] = BitIsSet(word, n) ? 1 : 0;
}

// With Low 20, High 80 and Hysteresis 2, a value of 81 gives above, 79 stays above and 78 returns
// inside; 19 gives below, which lasts until 22.
bool HysteresisUpdate(THysteresis& record, double x) {
  record.Low = SanitizeFloat(record.Low);
  record.High = SanitizeFloat(record.High);
  record.Hysteresis = SanitizeFloat(record.Hysteresis);
  if (record.High < record.Low) record.High = record.Low;
  if (std::isnan(x)) return record.State != kHysteresisInside;
  x = SanitizeFloat(x);
  switch (record.State) {
    case kHysteresisAbove:
      // The far threshold is tested too, so a drop from 81 to 10 goes straight to below without a
      // call spent inside.
      if (x <= record.High - record.Hysteresis)
        record.State = x >= record.Low ? kHysteresisInside : kHysteresisBelow;
      break;
    case kHysteresisBelow:
      if (x >= record.Low + record.Hysteresis)
        record.State = x > record.High ? kHysteresisAbove : kHysteresisInside;
      break;
    default:
      if (x > record.High) {
        record.State = kHysteresisAbove;
      } else if (x < record.Low) {
        record.State = kHysteresisBelow;
      } else {
        record.State = kHysteresisInside;
      }
      break;
  }
  return record.State != kHysteresisInside;
}

bool OnOffDelay(bool input, bool output, TOnOffDelay& record) {
  const uint32_t t = Uptime();
  if (record.Initialised == 0) {
    // The change deadline starts at 0: an input that differs at the very first call is taken at once.
    record.Initialised = 1;
    record.State = output ? 1 : 0;
    record.ChangeDeadline = 0;
  }
  const bool state = record.State != 0;
  if (input == state) {
    // Pushed forward on each call where input and state agree, so a change must last without a
    // break. With UpDelay 5 and the last agreement at 100, a true input is taken from 105 on.
    record.ChangeDeadline = DeadlineAfter(t, state ? record.DownDelay : record.UpDelay);
    if (record.MaximumOnDeadline != 0 && t >= record.MaximumOnDeadline) output = false;
    // Ends an output that line of minimum on-time had kept true after the input fell.
    if (record.MinimumOnDeadline != 0 && t >= record.MinimumOnDeadline && !input) return false;
    return output;
  }
  if (t < record.ChangeDeadline) return output;

  record.State = input ? 1 : 0;
  if (input) record.MinimumOnDeadline = record.MinimumOn < 1 ? 0 : DeadlineAfter(t, record.MinimumOn);
  // Keeps the maximum from cutting the output off before its minimum on-time is over.
  if (record.MaximumOn > 0 && record.MaximumOn < record.MinimumOn) record.MaximumOn = record.MinimumOn;
  record.MaximumOnDeadline = record.MaximumOn < 1 ? 0 : DeadlineAfter(t, record.MaximumOn);
  if (input) {
    record.ChangeDeadline = DeadlineAfter(t, record.DownDelay);
    return true;
  }
  record.ChangeDeadline = DeadlineAfter(t, record.UpDelay);
  // The minimum still counts from the rise: on at 100 with MinimumOn 30 and a fall taken at 110,
  // the output stays true until 130, when the equal-state branch above drops it.
  return record.MinimumOnDeadline != 0 && t < record.MinimumOnDeadline;
}

void Filter5Reset(TFilter5& record) {
  record = TFilter5{};
}

int32_t Filter5Update(int32_t sample, TFilter5& record) {
  // An empty record is filled with the first sample, so that the zeros of a reset don't pull down
  // the first results.
  if (record.Position < 1 || record.Position > 5) {
    record.Position = 1;
    std::fill(std::begin(record.Samples), std::end(record.Samples), sample);
    return sample;
  }
  record.Position = record.Position == 5 ? 1 : record.Position + 1;
  record.Samples[record.Position - 1] = sample;
  // 64-bit sum: five extreme samples would overflow 32 bits.
  int64_t sum = 0;
  int32_t largest = record.Samples[0];
  int32_t smallest = record.Samples[0];
  for (int32_t s : record.Samples) {
    sum += s;
    largest = std::max(largest, s);
    smallest = std::min(smallest, s);
  }
  // Samples 10, 12, 11, 90, 13 sum to 136; without 90 and 10 that leaves 36, so the result is 12
  // and the spike is gone.
  return static_cast<int32_t>((sum - largest - smallest) / 3);
}

void PIDInit(TPID& record) {
  record = TPID{};
  PIDReset(record);
}

void PIDReset(TPID& record) {
  record.PreviousError = 0;
  record.Integral = 0;
  record.PreviousCommand = 0;
  record.Output = 0;
  record.LastChange = 0;
  record.StepDeadline = 0;
}

void PIDSetOutput(TPID& record, double x) {
  MendOutputLimits(record);
  record.PreviousError = 0;
  record.Integral = 0;
  record.Output = LimitOutput(record, SanitizeFloat(x));
  // Maps the output to a drive direction: 100 gives +100, 0 gives -100 and 50 gives 0. Valve
  // points read it as the travel to command.
  record.LastChange = 2 * record.Output - 100;
  record.PreviousCommand = 0;
}

bool PIDStep(TPID& record, double measure, double set_point) {
  const uint32_t t = Uptime();
  if (t < record.StepDeadline) return false;
  // Returns before the deadline moves, so the step is tried again at the next call instead of a
  // period later.
  if (std::isnan(measure) || std::isnan(set_point)) return false;
  if (record.Period < 1) record.Period = 1;
  record.StepDeadline = DeadlineAfter(t, record.Period);
  MendOutputLimits(record);

  measure = SanitizeFloat(measure);
  set_point = SanitizeFloat(set_point);
  const double e = record.Reverse != 0 ? measure - set_point : set_point - measure;
  double c = ProportionalCommand(record, e);
  if (HasIntegral(record.Kind)) {
    // An integral time of 0 would divide by zero: the integral term then stays as it stands.
    const double ti = SanitizeFloat(record.Ti);
    if (ti != 0) {
      // The term grows by c * Period / Ti: with the defaults, an error of 2 gives c = 10 and adds
      // 10 * 10 / 120 = 0.83 a step.
      record.Integral = std::clamp(SanitizeFloat(record.Integral + c / (ti / record.Period)), -kPIDTermLimit,
                                   kPIDTermLimit);
    }
    c += record.Integral;
  }
  if (HasDerivative(record.Kind))
    c = SanitizeFloat(c + (e - record.PreviousError) * SanitizeFloat(record.Td));
  record.PreviousError = e;

  // Continuing that example from a reset, c is 10.83 and the output moves by 10.83; the same error
  // at the next step moves it by 0.83 only, the growth of the integral.
  double change = std::clamp(c - record.PreviousCommand, -kPIDChangeLimit, kPIDChangeLimit);
  record.PreviousCommand = std::clamp(c, -kPIDTermLimit, kPIDTermLimit);
  // A command held at its limit still moves the output slowly the way it points.
  if (record.PreviousCommand >= kPIDTermLimit && change < 0.1) change = 0.1;
  if (record.PreviousCommand <= -kPIDTermLimit && change > -0.1) change = -0.1;

  // PreviousCommand has already advanced, so a change this small is dropped, not saved up for the
  // next step.
  if (std::fabs(change) < 0.01) {
    record.LastChange = 0;
  } else {
    record.LastChange = change;
    record.Output = LimitOutput(record, SanitizeFloat(record.Output) + change);
  }
  return true;
}

std::string PIDModeText(int kind) {
  kind = std::clamp(kind, 0, kPIDKindCount - 1);
  static constexpr const char* kPrefixes[] = {"P (", "PI (", "PID ("};
  // Kinds run P, PI, PID twice, gains first: kind 4 gives 4 % 3 = 1, "PI (", followed by the band
  // text.
  std::string text = kPrefixes[kind % 3];
  text += GetText(kind < kPIDBandP ? kTextGain : kTextProportionalBand);
  text += ')';
  return CutText(text, 31);
}
