// Logic blocks (catalogue "Logic"): the gates AND, OR, NAND, NOR, XOR over two to eight inputs, the D and
// RS flip-flops with a level or rising-edge mode, and the inverter.
#pragma once

#include <cstdint>

#include "resources/function_block.h"

// Gates: 2 "InCount", 3 "Out", inputs "In1".."In8" at child ids 4..11.
class TNodFnctLogic : public TNodFnctDynIO {
 public:
  enum : int32_t { kOut = 3, kFirstIn = 4 };
  enum TGate : uint8_t { kGateAnd, kGateOr, kGateXor };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  // Inputs in order; AND and NAND stop reading at the first false, OR and NOR at the first true.
  void Compute() override;

 protected:
  virtual TGate Gate() const = 0;
  virtual bool Inverted() const { return false; }

 private:
  TNodPropIOOutDigital* out_ = nullptr;
};

class TNodFnctLogicAND : public TNodFnctLogic {
 public:
  const TNodClass& Class() const override;

 protected:
  TGate Gate() const override { return kGateAnd; }
};
class TNodFnctLogicOR : public TNodFnctLogic {
 public:
  const TNodClass& Class() const override;

 protected:
  TGate Gate() const override { return kGateOr; }
};
class TNodFnctLogicNAND : public TNodFnctLogic {
 public:
  const TNodClass& Class() const override;

 protected:
  TGate Gate() const override { return kGateAnd; }
  bool Inverted() const override { return true; }
};
class TNodFnctLogicNOR : public TNodFnctLogic {
 public:
  const TNodClass& Class() const override;

 protected:
  TGate Gate() const override { return kGateOr; }
  bool Inverted() const override { return true; }
};
// Odd parity of the inputs.
class TNodFnctLogicXOR : public TNodFnctLogic {
 public:
  const TNodClass& Class() const override;

 protected:
  TGate Gate() const override { return kGateXor; }
};

// Flip-flops: 2 "Rise" (false: level mode, true: rising-edge mode), 3 "Out", 4 "NotOut" (true at first),
// and the two control inputs 5 and 6 of the subclass.
class TNodFnctLogicRise : public TNodFnct {
 public:
  enum : int32_t { kRise = 2, kOut = 3, kNotOut = 4, kFirstControl = 5, kSecondControl = 6 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;

 protected:
  // The names of the control inputs 5 and 6.
  virtual const char* ControlName(int n) const = 0;
  // Out := x, NotOut := not x.
  void Latch(bool x);
  bool EdgeMode() const { return rise_; }
  TNodPropIOInBoolean* first_ = nullptr;
  TNodPropIOInBoolean* second_ = nullptr;

 private:
  TNodPropIOOutDigital* out_ = nullptr;
  TNodPropIOOutDigital* not_out_ = nullptr;
  bool rise_ = false;
};

// D "D", 6 "C" (clock). Level mode: a latch transparent while C is high; edge mode: D copied at each rise.
class TNodFnctLogicD : public TNodFnctLogicRise {
 public:
  const TNodClass& Class() const override;
  // At start the clock's current level is taken as its previous one: a high clock is no edge.
  void HandleStage(uint8_t stage) override;
  void Compute() override;

 protected:
  const char* ControlName(int n) const override { return n == 1 ? "D" : "C"; }

 private:
  bool previous_c_ = false;
};

// 5 "R", 6 "S"; reset wins. In edge mode R or S already high at start count as edges.
class TNodFnctLogicRS : public TNodFnctLogicRise {
 public:
  const TNodClass& Class() const override;
  void Compute() override;

 protected:
  const char* ControlName(int n) const override { return n == 1 ? "R" : "S"; }

 private:
  bool previous_r_ = false;
  bool previous_s_ = false;
};

// 2 "Out" := not 3 "In".
class TNodFnctLogicNOT : public TNodFnct {
 public:
  enum : int32_t { kOut = 2, kIn = 3 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  TNodPropIOOutDigital* out_ = nullptr;
  TNodPropIOInBoolean* in_ = nullptr;
};

ORVO_NOD_CLASS(TNodFnctLogic);
ORVO_NOD_CLASS(TNodFnctLogicAND);
ORVO_NOD_CLASS(TNodFnctLogicOR);
ORVO_NOD_CLASS(TNodFnctLogicNAND);
ORVO_NOD_CLASS(TNodFnctLogicNOR);
ORVO_NOD_CLASS(TNodFnctLogicXOR);
ORVO_NOD_CLASS(TNodFnctLogicRise);
ORVO_NOD_CLASS(TNodFnctLogicD);
ORVO_NOD_CLASS(TNodFnctLogicRS);
ORVO_NOD_CLASS(TNodFnctLogicNOT);
