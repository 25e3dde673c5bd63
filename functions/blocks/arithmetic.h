// Arithmetic and analog statistics blocks: the four operations over two to eight inputs and A x + B
// (catalogue "Arithmetic"); minimum, maximum and average of several inputs, the difference between two
// triggered samples and the running minimum, maximum and average of one input (catalogue "Analogic").
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// How the inputs of an arithmetic or statistics block are combined.
enum TAnalogOperation : uint8_t {
  kAnalogPlus,
  kAnalogMinus,
  kAnalogTimes,
  kAnalogDivide,
  kAnalogMinimum,
  kAnalogMaximum,
  kAnalogAverage
};

// 2 "InCount", 3 "Out", inputs "In1".."In8" at child ids 4..11, combined in child id order.
class TNodFnctArithmetic : public TNodFnctDynIO {
 public:
  enum : int32_t { kOut = 3, kFirstIn = 4 };
  using TOperation = TAnalogOperation;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual TOperation Operation() const = 0;

 private:
  TNodPropIOOutAnalog* out_ = nullptr;
};

class TNodFnctArithmeticPlus : public TNodFnctArithmetic {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogPlus; }
};
class TNodFnctArithmeticMoins : public TNodFnctArithmetic {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogMinus; }
};
class TNodFnctArithmeticMul : public TNodFnctArithmetic {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogTimes; }
};
// A zero (or NaN) divisor gives 0 and the walk goes on from there.
class TNodFnctArithmeticDiv : public TNodFnctArithmetic {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogDivide; }
};

// Minimum, maximum or average of several inputs: the layout and walk of the arithmetic blocks, inputs drawn
// from position 1.
class TNodFnctAna : public TNodFnctDynIO {
 public:
  enum : int32_t { kOut = 3, kFirstIn = 4 };
  using TOperation = TAnalogOperation;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual TOperation Operation() const = 0;

 private:
  TNodPropIOOutAnalog* out_ = nullptr;
};
class TNodFnctAnaMin : public TNodFnctAna {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogMinimum; }
};
class TNodFnctAnaMax : public TNodFnctAna {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogMaximum; }
};
class TNodFnctAnaMoy : public TNodFnctAna {
 public:
  const TNodClass& Class() const override;

 protected:
  TOperation Operation() const override { return kAnalogAverage; }
};

// 2 "In", 3 "Rise" (the sampling trigger), 4 "Delta" (sample - previous sample), 5 "Shot" (the sample).
// Works on the trigger's change, not on the cycle.
class TNodFnctDelta : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kRise = 3, kDelta = 4, kShot = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;

 private:
  TNodPropIOInAnalog* in_ = nullptr;
  TNodPropIOInBoolean* rise_ = nullptr;
  TNodPropIOOutAnalog* delta_ = nullptr;
  TNodPropIOOutAnalog* shot_ = nullptr;
  double last_sample_ = 0;
};

// 2 "In", 3 "Rise" (reset), 4 "Maximum", 5 "Average", 6 "Minimum": one sample per uptime second.
class TNodFnctMMM : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kRise = 3, kMaximum = 4, kAverage = 5, kMinimum = 6 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;
  // A NaN sample is not taken.
  void Compute() override;

 private:
  double* Field(int32_t id);

  TNodPropIOInAnalog* in_ = nullptr;
  TNodPropIOInBoolean* rise_ = nullptr;
  double maximum_ = 0;
  double average_ = 0;
  double minimum_ = 0;
  int32_t last_second_ = -1;
  int32_t count_ = 0;
  double sum_ = 0;
};

// 2 "A", 3 "B", 4 "Out" := "X" x A + B, 5 "X".
class TNodFnctF2X : public TNodFnct {
 public:
  enum : int32_t { kA = 2, kB = 3, kOut = 4, kX = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOOutAnalog* out_ = nullptr;
  TNodPropIOInAnalog* x_ = nullptr;
  double a_ = 1;
  double b_ = 0;
};

ORVO_NOD_CLASS(TNodFnctArithmetic);
ORVO_NOD_CLASS(TNodFnctArithmeticPlus);
ORVO_NOD_CLASS(TNodFnctArithmeticMoins);
ORVO_NOD_CLASS(TNodFnctArithmeticMul);
ORVO_NOD_CLASS(TNodFnctArithmeticDiv);
ORVO_NOD_CLASS(TNodFnctAna);
ORVO_NOD_CLASS(TNodFnctAnaMin);
ORVO_NOD_CLASS(TNodFnctAnaMax);
ORVO_NOD_CLASS(TNodFnctAnaMoy);
ORVO_NOD_CLASS(TNodFnctDelta);
ORVO_NOD_CLASS(TNodFnctMMM);
ORVO_NOD_CLASS(TNodFnctF2X);
