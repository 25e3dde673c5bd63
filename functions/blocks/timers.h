// Time-based blocks (catalogue "Time"): a retriggerable timer, an impulse relay with optional automatic
// release, a digital debounce with rise and fall delays, digital and analog signal delays over a ring of
// samples, and a running-time chronometer. Seconds are uptime seconds (a step of the wall clock moves no
// timer); the signal delays step on the local clock fields.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/fifo.h"
#include "resources/function_block.h"

// The timer and the impulse relay take the rising edges of their inputs "In1".."In8" (child ids 5..12, at
// least one) when the inputs signal a change.
class TNodFnctEdgeInputs : public TNodFnctDynIO {
 public:
  enum : int32_t { kFirstIn = 5 };
  void HandleStage(uint8_t stage) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;

 protected:
  // True once after a rising edge of any input.
  bool TakeTrigger();

 private:
  bool trigger_ = false;
};

// 3 "Tempo" (seconds), 4 "Out": true from an edge until Tempo seconds after the last edge.
class TNodFnctTemporisateur : public TNodFnctEdgeInputs {
 public:
  enum : int32_t { kTempo = 3, kOut = 4 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Compute() override;

 private:
  TNodPropIOOutDigital* out_ = nullptr;
  int32_t tempo_ = 0;
  int32_t deadline_ = 0;
};

// 3 "MaxDelay" (seconds, 0 = never released by itself), 4 "Out" (the relay's state, writable): each edge
// toggles; switched on, the relay falls MaxDelay seconds later.
class TNodFnctTeleBreaker : public TNodFnctEdgeInputs {
 public:
  enum : int32_t { kMaxDelay = 3, kOut = 4 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Compute() override;

 private:
  int32_t max_delay_ = 0;
  int32_t deadline_ = 0;
  bool state_ = false;
};

// 2 "Rise", 3 "Fall" (seconds), 4 "In", 5 "Out" (writable): the output follows the input once it has held
// its new level Rise (or Fall) seconds; shorter pulses are ignored.
class TNodFnctTriggerDigital : public TNodFnct {
 public:
  enum : int32_t { kRise = 2, kFall = 3, kIn = 4, kOut = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOInBoolean* in_ = nullptr;
  int32_t rise_ = 0;
  int32_t fall_ = 0;
  int32_t deadline_ = 0;
  bool state_ = false;
  bool restart_ = true;
};

// Signal delays: 2 "Clear" (the input passes straight through and the ring empties), 3 "StepTime"
// (second, minute, hour, day), 4 "Delay" (steps), the subclass's 5 "In" and 6 "Out" (writable). Once the
// ring is full the output is the input of Delay steps before; while it fills, the first sample. A Delay of
// 0 passes the input through. Changing StepTime or Delay empties the ring.
class TNodFnctDelayAbstract : public TNodFnct {
 public:
  enum : int32_t { kClear = 2, kStepTime = 3, kDelay = 4, kIn = 5, kOut = 6 };
  // The largest ring, in samples.
  static constexpr int32_t kMaxDelay = 1000000;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteValueCell(TNod& node, bool editable) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual bool Digital() const = 0;

 private:
  void MakeRing();
  double ReadIn();
  void Step();

  TNodPropIO* in_ = nullptr;
  TNodPropIOInBoolean* clear_ = nullptr;
  std::unique_ptr<TFIFO> ring_;
  double out_ = 0;
  int32_t delay_ = 10;
  int8_t step_time_ = 0;
  uint8_t last_field_ = 0xFF;
  bool filled_ = false;
};

class TNodFnctDelayDigital : public TNodFnctDelayAbstract {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Digital() const override { return true; }
};
class TNodFnctDelayAnalog : public TNodFnctDelayAbstract {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Digital() const override { return false; }
};

// 3 "Run", 4 "Clear", 5 "Value": the seconds counted while Run is true (writable within 0..1000000000).
class TNodFnctChrono : public TNodFnct {
 public:
  enum : int32_t { kRun = 3, kClear = 4, kValue = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOInBoolean* run_ = nullptr;
  TNodPropIOInBoolean* clear_ = nullptr;
  int32_t count_ = 0;
  int32_t reference_ = 0;
};

ORVO_NOD_CLASS(TNodFnctTemporisateur);
ORVO_NOD_CLASS(TNodFnctTeleBreaker);
ORVO_NOD_CLASS(TNodFnctTriggerDigital);
ORVO_NOD_CLASS(TNodFnctDelayAbstract);
ORVO_NOD_CLASS(TNodFnctDelayDigital);
ORVO_NOD_CLASS(TNodFnctDelayAnalog);
ORVO_NOD_CLASS(TNodFnctChrono);
