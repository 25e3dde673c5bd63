// Blocks that follow a value over wall-clock periods: the analog integrator (catalogue "Time"), the flow
// calculation from a growing meter index (catalogue "Measure") and the trend variable stepped by commands
// (catalogue "Analogic").
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// 2 "StepTime" (second, minute, hour), 3 "StepCount" (2..1000000), 4 "Out" (writable), 5 "In", 6 "Reset":
// at each new local second, minute or hour the output moves 1/StepCount of the way to the input. A NaN
// input holds the output.
class TNodFnctIntegrAnalog : public TNodFnct {
 public:
  enum : int32_t { kStepTime = 2, kStepCount = 3, kOut = 4, kIn = 5, kReset = 6 };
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
  double out_ = 0;
  int32_t step_count_ = 2;
  int8_t step_time_ = 0;
  uint8_t last_field_ = 0;
  bool restart_ = true;
};

// 3 "In" (the meter index), 4 "Flow", 5 "Coef" (0 is refused), 6 "Period" (15 s, 30 s, minute, quarter,
// half hour, hour, midnight), 7 "TimeUnit" (per second, minute, hour, day): the increase of the index over
// each clock period, as a rate. The first, partial period uses its real length; a falling index adds
// nothing.
class TNodFnctFlow : public TNodFnct {
 public:
  enum : int32_t { kIn = 3, kFlow = 4, kCoef = 5, kPeriod = 6, kTimeUnit = 7 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteValueCell(TNod& node, bool editable) override;
  void GetKindRecord(TKindRecord& record) override;
  // Only past 5 s of uptime.
  void Compute() override;

 private:
  int32_t Slot() const;
  void Publish();

  TNodPropIOInAnalog* in_ = nullptr;
  double flow_ = 0;
  double coef_ = 1;
  int8_t period_ = 2;
  int8_t time_unit_ = 2;
  bool restart_ = true;
  bool first_period_ = false;
  bool running_ = false;
  int32_t start_ = 0;
  int32_t slot_ = 0;
  double accumulated_ = 0;
  double last_index_ = 0;
  double rate_ = 0;
};

// 2 "Set", 3 "Up", 4 "Down", 5 "Clear", 6 "Maximum", 7 "Minimum", 8 "Coef" (the step), 9 "Out"
// (writable): once per second Clear sets Minimum, else Set sets Maximum, else Up steps up, else Down steps
// down, within the bounds.
class TNodFnctVTendance : public TNodFnct {
 public:
  enum : int32_t {
    kSet = 2,
    kUp = 3,
    kDown = 4,
    kClear = 5,
    kMaximum = 6,
    kMinimum = 7,
    kCoef = 8,
    kOut = 9
  };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  double* Field(int32_t id);

  TNodPropIOInBoolean* set_ = nullptr;
  TNodPropIOInBoolean* up_ = nullptr;
  TNodPropIOInBoolean* down_ = nullptr;
  TNodPropIOInBoolean* clear_ = nullptr;
  double maximum_ = 0;
  double minimum_ = 0;
  double coef_ = 0;
  double out_ = 0;
  int32_t last_second_ = -1;
};

ORVO_NOD_CLASS(TNodFnctIntegrAnalog);
ORVO_NOD_CLASS(TNodFnctFlow);
ORVO_NOD_CLASS(TNodFnctVTendance);
