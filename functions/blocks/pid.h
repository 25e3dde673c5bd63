// Regulation blocks (catalogue "Regulation"): a PID controller on the shared PID record, and the
// chrono-proportional output that turns a demand into an on/off duty cycle over a fixed period.
#pragma once

#include <cstdint>

#include "resources/function_block.h"
#include "resources/points/regulation.h"

// 2 "SetPoint", 3 "Measure", 4 "Reverse"; 5 "Command", 6 "More", 7 "Tendency", 8 "Less" (changed only
// when the controller steps, once per LoopTime); 9 "Kind", 10 "CoefP", 11 "CoefI", 12 "CoefD",
// 13 "LoopTime", 14 "Maximum", 15 "Minimum".
class TNodFnctPID : public TNodFnct {
 public:
  enum : int32_t {
    kSetPoint = 2,
    kMeasure = 3,
    kReverse = 4,
    kCommand = 5,
    kMore = 6,
    kTendency = 7,
    kLess = 8,
    kKind = 9,
    kCoefP = 10,
    kCoefI = 11,
    kCoefD = 12,
    kLoopTime = 13,
    kMaximum = 14,
    kMinimum = 15
  };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // Kind with the PID kind selector; CoefI and CoefD as "---" where the kind has no such action.
  void WriteValueCell(TNod& node, bool editable) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

  const TPID& Record() const { return pid_; }

 private:
  TNodPropIOInAnalog* set_point_ = nullptr;
  TNodPropIOInAnalog* measure_ = nullptr;
  TNodPropIOInBoolean* reverse_ = nullptr;
  TPID pid_;
  double command_ = 0;
  double tendency_ = 0;
  bool more_ = false;
  bool less_ = false;
};

// 2 "Maximum" (the demand for 100 %), 3 "Minimum" (for 0 %; set above Maximum it raises Maximum),
// 4 "Period" (seconds, 5..31536000), 5 "Percentage", 6 "Out", 7 "In" (the demand), 8 "Stop" (off at
// once; a new period starts once released).
class TNodFnctChronoProp : public TNodFnct {
 public:
  enum : int32_t { kMaximum = 2, kMinimum = 3, kPeriod = 4, kPercentage = 5, kOut = 6, kIn = 7, kStop = 8 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  void StartPeriod();

  TNodPropIOInAnalog* in_ = nullptr;
  TNodPropIOInBoolean* stop_ = nullptr;
  double maximum_ = 100;
  double minimum_ = 0;
  int32_t period_ = 5;
  int32_t deadline_ = 0;
  int32_t off_time_ = 0;
  int32_t percentage_ = 0;
  bool out_ = false;
};

ORVO_NOD_CLASS(TNodFnctPID);
ORVO_NOD_CLASS(TNodFnctChronoProp);
