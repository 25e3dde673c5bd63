// Regulation helpers shared by local points, import/export points, function blocks and the regulation,
// metering and display kinds: the text of an analog value, a word split into bits, a three-state threshold
// with hysteresis, an on/off delay with minimum and maximum on-times, a five-sample filter and a PID
// controller with its mode texts. The records are plain values embedded in their owners; nothing here
// allocates (texts stay within the short-string buffer) and the times are whole seconds of uptime.
//
// No NaN or infinity ever reaches a stored value: a NaN reading leaves the record as it was, infinite
// readings and parameters are replaced by the kernel's finite stand-ins before use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The text of an analog value with 0..7 decimals (more are taken as 7): right-aligned in 10 characters, in
// exponent form ("1,2346E09", no plus sign) when the value has more than 9 integer digits.
std::string FormatAnalogText(int decimals, double x);

// Bytes 0..14 of `bits` := bit 0..14 of the word, as 1 or 0 (bit 15 is not written).
void WordToBitArray(uint16_t word, std::span<uint8_t, 15> bits);

// Three-state threshold: inside, above the upper threshold, below the lower threshold; leaving a state
// needs the value to come back by the hysteresis width.
enum THysteresisState : uint8_t { kHysteresisInside = 0, kHysteresisAbove = 1, kHysteresisBelow = 2 };

struct THysteresis {
  double Low = 0;
  double High = 0;
  double Hysteresis = 0;
  uint8_t State = kHysteresisInside;
};

// Moves the state for the value x; true when the new state is above or below. A high threshold below the
// low one is set to the low one (stored). A NaN value leaves the state as it was.
bool HysteresisUpdate(THysteresis& record, double x);

// On/off delay: the input must stay true for UpDelay (false for DownDelay) before the output follows; once
// true the output stays true at least MinimumOn seconds and falls after MaximumOn seconds (0 = none).
struct TOnOffDelay {
  uint32_t UpDelay = 0;
  uint32_t DownDelay = 0;
  uint32_t MinimumOn = 0;
  uint32_t MaximumOn = 0;
  uint32_t ChangeDeadline = 0;     // uptime at which a pending input change may be taken
  uint32_t MinimumOnDeadline = 0;  // 0 when none
  uint32_t MaximumOnDeadline = 0;  // 0 when none
  uint8_t State = 0;               // the last input state taken
  uint8_t Initialised = 0;
};

// The new output for the input at the current uptime, given the current output.
bool OnOffDelay(bool input, bool output, TOnOffDelay& record);

// Five-sample filter: the mean of the three middle samples of the last five.
struct TFilter5 {
  uint8_t Position = 0;  // the sample written last, 1..5; 0 while empty
  int32_t Samples[5] = {};
};

void Filter5Reset(TFilter5& record);
// Stores the sample and answers the filtered value (integer division).
int32_t Filter5Update(int32_t sample, TFilter5& record);

// PID controller kinds: the first parameter is a gain for kinds 0..2, a proportional band (%) for 3..5.
enum TPIDKind : uint8_t {
  kPIDGainP = 0,
  kPIDGainPI = 1,
  kPIDGainPID = 2,
  kPIDBandP = 3,
  kPIDBandPI = 4,
  kPIDBandPID = 5,
};
inline constexpr int kPIDKindCount = 6;

// The limits of the controller's internal terms and of the change applied in one step.
inline constexpr double kPIDTermLimit = 1e6;
inline constexpr double kPIDChangeLimit = 100;

// PID controller in velocity form: each step adds the change of the controller command to the output.
struct TPID {
  uint8_t Kind = kPIDBandPI;
  double P = 20;         // gain or proportional band
  double Ti = 120;       // integral time (s); 0 = no integral action
  double Td = 1;         // derivative factor
  uint8_t Reverse = 0;   // error = measure - set-point when set, set-point - measure otherwise
  uint16_t Period = 10;  // seconds between two steps (below 1 taken as 1)
  int8_t OutMax = 100;
  int8_t OutMin = 0;
  uint32_t StepDeadline = 0;  // uptime of the next step
  double PreviousError = 0;
  double Integral = 0;         // within -kPIDTermLimit..kPIDTermLimit
  double PreviousCommand = 0;  // unlimited command of the last step, within -kPIDTermLimit..kPIDTermLimit
  double Output = 0;           // within OutMin..OutMax
  double LastChange = 0;       // change applied at the last step, within -kPIDChangeLimit..kPIDChangeLimit
};

// The defaults, then PIDReset.
void PIDInit(TPID& record);
// Clears the terms and the output; the next PIDStep steps at once.
void PIDReset(TPID& record);
// Takes x as the output (within the limits), as when the point leaves manual mode.
void PIDSetOutput(TPID& record, double x);
// One controller step when its deadline is reached: true when a step was computed. A NaN measure or
// set-point computes nothing. A proportional gain or band of 0 gives no action (the output holds); an
// integral time of 0 keeps the integral term as it stands.
bool PIDStep(TPID& record, double measure, double set_point);

// "P (Gain)", "PI (Bande proportionnelle)"...: the kind's text of up to 31 characters (kind clamped to 0..5).
std::string PIDModeText(int kind);
