// Signal blocks: the ramp, a rate-limited follower (catalogue "Analogic"), and the generators (catalogue
// "Generators"): sine, square and triangle waves, a periodic ramp, a pulse train with on and off times and
// a pulse synchronised to clock boundaries. The generators advance once per uptime second.
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// 2 "In" (the target), 3 "Reset" (follow directly), 4 "StepTime" (second, minute, hour), 5 "Velocity"
// (change per time unit), 6 "Out" (writable). The output moves toward the target by Velocity per unit and
// stops on it; a NaN target holds the output, a negative or NaN velocity does not move it.
class TNodFnctRampe : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kReset = 3, kStepTime = 4, kVelocity = 5, kOut = 6 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteValueCell(TNod& node, bool editable) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOInAnalog* in_ = nullptr;
  TNodPropIOInBoolean* reset_ = nullptr;
  double velocity_ = 0;
  double out_ = 0;
  double position_ = 0;
  uint16_t stamp_ = 0;
  int8_t step_time_ = 0;
  bool reached_ = false;
};

// 2 "Gain" (the amplitude), 3 "Period" (seconds; below 2 it is written back as 2), 4 "Reset" (output 0),
// 5 "Out", 6 "Offset".
class TNodFnctGenerateurs : public TNodFnct {
 public:
  enum : int32_t { kGain = 2, kPeriod = 3, kReset = 4, kOut = 5, kOffset = 6 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;
  // The next sample for the period and amplitude; advances the phase (0 here).
  virtual double WaveValue(int32_t period, double amplitude);

 protected:
  // The period the wave runs on: at least 2 (the triangle also makes it even).
  virtual int32_t UsablePeriod(int32_t period) const;
  double phase_ = 0;
  bool falling_ = false;

 private:
  TNodPropIOInAnalog* gain_ = nullptr;
  TNodPropIOInInteger* period_ = nullptr;
  TNodPropIOInBoolean* reset_ = nullptr;
  TNodPropIOOutAnalog* out_ = nullptr;
  double offset_ = 0;
  int32_t last_second_ = -1;
};

class TNodFnctGSinus : public TNodFnctGenerateurs {
 public:
  const TNodClass& Class() const override;
  double WaveValue(int32_t period, double amplitude) override;
};
class TNodFnctGCarre : public TNodFnctGenerateurs {
 public:
  const TNodClass& Class() const override;
  double WaveValue(int32_t period, double amplitude) override;
};
// An odd period is raised to the next even one.
class TNodFnctGTriangle : public TNodFnctGenerateurs {
 public:
  const TNodClass& Class() const override;
  double WaveValue(int32_t period, double amplitude) override;

 protected:
  int32_t UsablePeriod(int32_t period) const override;
};

// 2 "RisingTime", 3 "FallingTime" (whole seconds), 4 "Maximum", 5 "Minimum", 6 "Out", 7 "Reset",
// 8 "RiseFirst", 9 "Offset": the output climbs from Minimum to Maximum in RisingTime and falls back in
// FallingTime, starting with a fall.
class TNodFnctGRampe : public TNodFnct {
 public:
  enum : int32_t {
    kRisingTime = 2,
    kFallingTime = 3,
    kMaximum = 4,
    kMinimum = 5,
    kOut = 6,
    kReset = 7,
    kRiseFirst = 8,
    kOffset = 9
  };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOInAnalog* rising_time_ = nullptr;
  TNodPropIOInAnalog* falling_time_ = nullptr;
  TNodPropIOOutAnalog* out_ = nullptr;
  TNodPropIOInBoolean* reset_ = nullptr;
  TNodPropIOInBoolean* rise_first_ = nullptr;
  double maximum_ = 1;
  double minimum_ = 0;
  double offset_ = 0;
  double value_ = 0;
  int32_t deadline_ = 0;
  int32_t last_second_ = -1;
  bool rise_due_ = false;
  bool falling_ = false;
  bool fall_due_ = true;
  bool rising_ = false;
  bool previous_reset_ = false;
};

// 2 "TempoTrue", 3 "TempoFalse" (seconds, 1..1000000000), 4 "Out", 5 "Reset" (off, the off time restarts).
class TNodFnctGPulse : public TNodFnct {
 public:
  enum : int32_t { kTempoTrue = 2, kTempoFalse = 3, kOut = 4, kReset = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOOutDigital* out_ = nullptr;
  TNodPropIOInBoolean* reset_ = nullptr;
  int32_t tempo_true_ = 1;
  int32_t tempo_false_ = 1;
  int32_t deadline_ = 0;
  bool state_ = false;
};

// 2 "Reset", 3 "Offset" (seconds the tops are shifted by), 4 "TempoTrue" (pulse length), 5 "TopUnit" (off,
// every n seconds, minutes, hours, at midnight, on the first of the month, on the first of January),
// 6 "TopValue" (the n, an index into the allowed values), 7 "Out": a pulse at each boundary of local time.
// A boundary crossed between two evaluations fires late, unless the clock was set meanwhile.
class TNodFnctGPulseSync : public TNodFnct {
 public:
  enum : int32_t { kReset = 2, kOffset = 3, kTempoTrue = 4, kTopUnit = 5, kTopValue = 6, kOut = 7 };
  static constexpr int32_t kNoCountdown = 1893455999;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

  int32_t Period() const { return period_; }
  int32_t Offset() const { return offset_; }

 private:
  void ComputePeriod();
  void ApplyOffset();
  // Seconds to the next top of local time t.
  int32_t Countdown(int32_t t, int32_t now) const;

  TNodPropIOInBoolean* reset_ = nullptr;
  TNodPropIOInAnalog* offset_pin_ = nullptr;
  TNodPropIOOutDigital* out_ = nullptr;
  int32_t tempo_true_ = 1;
  int8_t top_unit_ = 0;
  int8_t top_value_ = 1;
  int32_t period_ = 31536000;
  int32_t offset_ = 0;
  bool output_ = false;
  int32_t pulse_deadline_ = 0;
  uint16_t pulse_stamp_ = 0xFFFF;
  int32_t last_second_ = -1;
  int32_t last_countdown_ = kNoCountdown;
  bool clock_changed_ = false;
};

ORVO_NOD_CLASS(TNodFnctRampe);
ORVO_NOD_CLASS(TNodFnctGenerateurs);
ORVO_NOD_CLASS(TNodFnctGSinus);
ORVO_NOD_CLASS(TNodFnctGCarre);
ORVO_NOD_CLASS(TNodFnctGTriangle);
ORVO_NOD_CLASS(TNodFnctGRampe);
ORVO_NOD_CLASS(TNodFnctGPulse);
ORVO_NOD_CLASS(TNodFnctGPulseSync);
