// Comparison blocks (catalogue "Comparison"): A ("In1") against B ("In2") with a hysteresis, giving a
// digital result; and the limiter (catalogue "Analogic") that clamps a value between two bounds and tells
// which bound it hit.
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// 2 "InCount" (two inputs, no add or remove buttons), 3 "Out" (the result), 4 "Hysteresis", inputs 5 and 6.
class TNodFnctCompare : public TNodFnctDynIO {
 public:
  enum : int32_t { kOut = 3, kHysteresis = 4, kFirstIn = 5 };
  enum TTest : uint8_t {
    kTestHigher,
    kTestHigherOrEqual,
    kTestLower,
    kTestLowerOrEqual,
    kTestEqual,
    kTestDifferent
  };
  // Where A stood against B for Equal and Different.
  enum : int16_t { kAbove = -1, kEqual = 0, kBelow = 1 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  // A negative or NaN hysteresis is set to 0 (and kept so) before it is used.
  void Compute() override;

  bool Result() const { return result_; }

 protected:
  virtual TTest Test() const = 0;

 private:
  bool CompareEqual(double a, double b, double h);

  double hysteresis_ = 0;
  bool result_ = false;
  int16_t position_ = kEqual;
};

class TNodFnctCompareSup : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestHigher; }
};
class TNodFnctCompareSupEgal : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestHigherOrEqual; }
};
class TNodFnctCompareInf : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestLower; }
};
class TNodFnctCompareInfEgal : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestLowerOrEqual; }
};
class TNodFnctCompareEgal : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestEqual; }
};
class TNodFnctCompareDiff : public TNodFnctCompare {
 public:
  const TNodClass& Class() const override;

 protected:
  TTest Test() const override { return kTestDifferent; }
};

// 2 "HighLimit", 3 "Out", 4 "LowLimit", 5 "Maximum", 6 "Minimum", 7 "In". A value on a bound hits it.
class TNodFnctLimiteur : public TNodFnct {
 public:
  enum : int32_t { kHighLimit = 2, kOut = 3, kLowLimit = 4, kMaximum = 5, kMinimum = 6, kIn = 7 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOOutDigital* high_ = nullptr;
  TNodPropIOOutAnalog* out_ = nullptr;
  TNodPropIOOutDigital* low_ = nullptr;
  TNodPropIOInAnalog* in_ = nullptr;
  double maximum_ = 0;
  double minimum_ = 0;
};

ORVO_NOD_CLASS(TNodFnctCompare);
ORVO_NOD_CLASS(TNodFnctCompareSup);
ORVO_NOD_CLASS(TNodFnctCompareEgal);
ORVO_NOD_CLASS(TNodFnctCompareDiff);
ORVO_NOD_CLASS(TNodFnctCompareInf);
ORVO_NOD_CLASS(TNodFnctCompareInfEgal);
ORVO_NOD_CLASS(TNodFnctCompareSupEgal);
ORVO_NOD_CLASS(TNodFnctLimiteur);
