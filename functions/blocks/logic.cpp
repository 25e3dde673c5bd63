/*
 * Evaluates boolean blocks: gates over a variable number of inputs, two flip-flops and an
 * inverter. The gate subclasses supply just an operation and an inversion flag to one shared
 * Compute, while each flip-flop decides in its own Compute when to call the common Latch. Pins are
 * created at the create stage and their pointers cleared at the free stage, so creation has to
 * come before Compute.
 */
#include "functions/blocks/logic.h"

#include "functions/blocks/block_pins.h"
#include "nodes/properties.h"

namespace {

// Class names (assets/texts/functions/logic.txt).
constexpr uint32_t kTextAnd = 957000;
constexpr uint32_t kTextOr = 957001;
constexpr uint32_t kTextNand = 957002;
constexpr uint32_t kTextNor = 957003;
constexpr uint32_t kTextXor = 957004;
constexpr uint32_t kTextFlipFlopD = 957005;
constexpr uint32_t kTextFlipFlopRS = 957006;
constexpr uint32_t kTextLogicNot = 957007;

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctLogic, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicAND, TNodFnctLogic, NodInfo(kKindNil, 588, kIconFnct, kTextAnd));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicOR, TNodFnctLogic, NodInfo(kKindNil, 589, kIconFnct, kTextOr));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicNAND, TNodFnctLogic, NodInfo(kKindNil, 592, kIconFnct, kTextNand));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicNOR, TNodFnctLogic, NodInfo(kKindNil, 593, kIconFnct, kTextNor));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicXOR, TNodFnctLogic, NodInfo(kKindNil, 594, kIconFnct, kTextXor));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicRise, TNodFnct, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicD, TNodFnctLogicRise, NodInfo(kKindNil, 591, kIconFnct, kTextFlipFlopD));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicRS, TNodFnctLogicRise, NodInfo(kKindNil, 590, kIconFnct, kTextFlipFlopRS));
ORVO_NOD_CLASS_DEFINE(TNodFnctLogicNOT, TNodFnct, NodInfo(kKindNil, 605, kIconFnct, kTextLogicNot));

// ---- gates

void TNodFnctLogic::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetInputLayout(kFirstIn, ClassTNodPropIOInBoolean);
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
  }
}

void TNodFnctLogic::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryLogic, kPicBlockDigital);
}

void TNodFnctLogic::Compute() {
  const TGate gate = Gate();
  bool result = false;
  bool first = true;
  // Inputs are taken as contiguous from 1: the first missing pin ends the scan.
  for (int n = 1; n <= kFnctMaxInputs; ++n) {
    auto* pin = static_cast<TNodPropIOInBoolean*>(InputPin(n));
    if (pin == nullptr) break;
    const bool v = pin->GetValue();
    // The first input seeds the result; AND started from the initial false could not become true.
    if (first) result = v;
    if (gate == kGateAnd) {
      result = result && v;
      if (!result) break;
    } else if (gate == kGateOr) {
      result = result || v;
      if (result) break;
    } else if (!first) {
      // XOR toggles the result on each later true input: 1, 1, 1 gives true, then false, then
      // true. The first input is skipped here because it would be compared with itself and
      // cancelled.
      result = result != v;
    }
    first = false;
  }
  // With no input pins the result stays false, so NAND and NOR write true.
  WritePin(out_, Inverted() ? !result : result);
}

// ---- flip-flops

void TNodFnctLogicRise::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kRise, ClassTNodPropVirtualBoolean, kNodDeclared, kTextPinRise);
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
    not_out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kNotOut, ClassTNodPropIOOutDigital, 3, "NotOut");
    WritePin(not_out_, true);
    // ControlName is pure virtual here, so the create stage must run on the finished object, not
    // from this class's constructor.
    first_ =
        AddBlockPin<TNodPropIOInBoolean>(*this, kFirstControl, ClassTNodPropIOInBoolean, 1, ControlName(1));
    second_ =
        AddBlockPin<TNodPropIOInBoolean>(*this, kSecondControl, ClassTNodPropIOInBoolean, 3, ControlName(2));
  } else if (stage == kNodStageFree) {
    out_ = not_out_ = nullptr;
    first_ = second_ = nullptr;
  }
}

bool TNodFnctLogicRise::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kRise) {
    ValueFromBool(value, rise_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctLogicRise::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kRise) {
    StoreChildBoolean(*this, id, value, rise_);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctLogicRise::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryLogic, kPicBlockDigital);
}

// The subclasses reach the private output pins through here, which keeps the two outputs opposite.
void TNodFnctLogicRise::Latch(bool x) {
  WritePin(out_, x);
  WritePin(not_out_, !x);
}

void TNodFnctLogicD::HandleStage(uint8_t stage) {
  if (stage == kNodStageStart) previous_c_ = ReadPin(second_);
  TNodFnctLogicRise::HandleStage(stage);
}

void TNodFnctLogicD::Compute() {
  const bool c = ReadPin(second_);
  // With C at 0, 1, 1 over three runs, edge mode copies D in the second only; level mode copies it
  // in the second and third.
  if (c && (!EdgeMode() || !previous_c_)) Latch(ReadPin(first_));
  // Recorded in level mode too, so switching to edge mode while C stays high does not count as a
  // rise.
  previous_c_ = c;
}

void TNodFnctLogicRS::Compute() {
  const bool r = ReadPin(first_);
  const bool s = ReadPin(second_);
  if (!EdgeMode()) {
    if (r) {
      Latch(false);
    } else if (s) {
      Latch(true);
    }
    return;
  }
  // One edge at most acts per run. If R and S rise together, the rise of S is used up, as both
  // levels are stored below; S must fall and rise again to set. R held high does not block a later
  // rise of S.
  if (r && !previous_r_) {
    Latch(false);
  } else if (s && !previous_s_) {
    Latch(true);
  }
  previous_r_ = r;
  previous_s_ = s;
}

// ---- NOT

void TNodFnctLogicNOT::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
    in_ = AddBlockPin<TNodPropIOInBoolean>(*this, kIn, ClassTNodPropIOInBoolean, -1, "In");
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
    in_ = nullptr;
  }
}

void TNodFnctLogicNOT::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryLogic, kPicBlockDigital);
}

void TNodFnctLogicNOT::Compute() {
  WritePin(out_, !ReadPin(in_));
}
