// Conversion blocks (catalogue "Conversion"): an analog value to binary or Gray code bits and back, and a
// flow rate integrated into a volume.
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// Bit pins numbered from 0: pin n (1..8) is "B" or "G" + (n - 1) and carries bit n - 1; at least one.
// Analog to bits: 3 "Input", 4 "Fault" (the value does not fit the bits; a NaN input raises it and leaves
// the bits), output bits from child id 5. Bits to analog: 3 "Output", input bits from child id 4.
class TNodFnctConv : public TNodFnctDynIO {
 public:
  enum : int32_t { kInput = 3, kFault = 4, kFirstOut = 5, kOutput = 3, kFirstIn = 4 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetInputName(int n) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 protected:
  virtual bool Gray() const = 0;
  // True for the analog-to-bits blocks.
  virtual bool ToBits() const = 0;

 private:
  void ComputeToBits();

  TNodPropIOInAnalog* input_ = nullptr;
  bool fault_ = false;
  double output_ = 0;
};

// The bits of the value; with a value that does not fit, the bits are still written.
class TNodFnctConvAnaBin : public TNodFnctConv {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Gray() const override { return false; }
  bool ToBits() const override { return true; }
};
// The Gray code of the value; a value that does not fit leaves the bits.
class TNodFnctConvAnaGray : public TNodFnctConv {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Gray() const override { return true; }
  bool ToBits() const override { return true; }
};
class TNodFnctConvBinAna : public TNodFnctConv {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Gray() const override { return false; }
  bool ToBits() const override { return false; }
};
// The number whose Gray code the bits hold.
class TNodFnctConvGrayAna : public TNodFnctConv {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Gray() const override { return true; }
  bool ToBits() const override { return false; }
};

// Gray code of a byte and its inverse.
uint8_t GrayCode(uint8_t i);
uint8_t GrayDecode(uint8_t g);

// 2 "FlowRate", 3 "Clear", 4 "Volume" (writable), 5 "Unit" (the flow is per second, minute, hour). The
// volume grows in steps of just over two seconds of flow.
class TNodFnctConvDebVol : public TNodFnct {
 public:
  enum : int32_t { kFlowRate = 2, kClear = 3, kVolume = 4, kUnit = 5 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteValueCell(TNod& node, bool editable) override;
  void GetKindRecord(TKindRecord& record) override;
  // A NaN flow adds nothing.
  void Compute() override;

 private:
  TNodPropIOInAnalog* flow_ = nullptr;
  TNodPropIOInBoolean* clear_ = nullptr;
  double volume_ = 0;
  int8_t unit_ = 0;
  uint16_t stamp_ = 0;
  int32_t accumulated_ms_ = 0;
  bool started_ = false;
};

ORVO_NOD_CLASS(TNodFnctConv);
ORVO_NOD_CLASS(TNodFnctConvAnaBin);
ORVO_NOD_CLASS(TNodFnctConvBinAna);
ORVO_NOD_CLASS(TNodFnctConvAnaGray);
ORVO_NOD_CLASS(TNodFnctConvGrayAna);
ORVO_NOD_CLASS(TNodFnctConvDebVol);
