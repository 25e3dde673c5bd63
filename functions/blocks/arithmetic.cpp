/*
 * Computes the arithmetic and analog statistics blocks. The blocks with several inputs share one
 * walk, Combine, and differ only in the operation their subclass returns; Compute writes the
 * outcome to the output pin. Delta has no Compute and samples when its trigger pin turns true,
 * while the running statistics both sample in Compute and restart on their trigger. Pins are
 * created in the create stage, and the kept pointers are cleared in the free stage, after which
 * ReadPin gives 0 and WritePin does nothing.
 */
#include "functions/blocks/arithmetic.h"

#include "functions/blocks/block_pins.h"
#include "kernel/clock.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names (assets/texts/functions/arithmetic.txt).
constexpr uint32_t kTextPlus = 957040;
constexpr uint32_t kTextMinus = 957041;
constexpr uint32_t kTextTimes = 957042;
constexpr uint32_t kTextDivide = 957043;
constexpr uint32_t kTextAnaMin = 957044;
constexpr uint32_t kTextAnaMax = 957045;
constexpr uint32_t kTextAnaMoy = 957046;
constexpr uint32_t kTextDelta = 957047;
constexpr uint32_t kTextMMM = 957048;
constexpr uint32_t kTextF2X = 957049;
constexpr uint32_t kTextA = 957050;  // "A"
constexpr uint32_t kTextB = 957051;  // "B"

// Bounds the values written from outside through SetChildValue; values that come from samples are
// not clamped to it.
constexpr double kMMMLimit = 99999999999999.0;

// The inputs of the block in order, combined by the operation; 0 when there is none.
double Combine(const TNodFnctDynIO& block, TAnalogOperation op) {
  double r = 0;
  int n = 0;
  for (; n < kFnctMaxInputs; ++n) {
    auto* pin = static_cast<TNodPropIOInAnalog*>(block.InputPin(n + 1));
    // The first missing pin ends the walk, so n is then the number of inputs combined and inputs
    // after a gap are not read.
    if (pin == nullptr) break;
    const double v = pin->GetValue();
    // The first input is the starting value instead of being combined with 0. Minus on 10, 3, 2
    // thus gives 10 - 3 - 2 = 5, a product does not collapse to 0, and a minimum of positive
    // inputs is not held at 0.
    if (n == 0) {
      r = v;
      continue;
    }
    switch (op) {
      case kAnalogPlus:
      case kAnalogAverage:
        r += v;
        break;
      case kAnalogMinus:
        r -= v;
        break;
      case kAnalogTimes:
        r *= v;
        break;
      case kAnalogDivide:
        // v == v is false only for NaN. With 8, 0, 2 the result becomes 0 at the second input and
        // 0 / 2 = 0 at the third.
        r = v != 0 && v == v ? r / v : 0;
        break;
      case kAnalogMinimum:
        if (r > v) r = v;
        break;
      case kAnalogMaximum:
        if (!(r >= v)) r = v;
        break;
    }
  }
  // The average was summed like a plus; n > 0 keeps a block without inputs at 0 instead of
  // dividing by zero.
  if (op == kAnalogAverage && n > 0) r /= n;
  return r;
}

}  // namespace

// This class and TNodFnctAna leave Operation pure virtual, so no object of either can exist; only
// their subclasses are registered with a picture and a name.
ORVO_NOD_CLASS_DEFINE(TNodFnctArithmetic, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctArithmeticPlus, TNodFnctArithmetic,
                      NodInfo(kKindNil, 595, kIconFnct, kTextPlus));
ORVO_NOD_CLASS_DEFINE(TNodFnctArithmeticMoins, TNodFnctArithmetic,
                      NodInfo(kKindNil, 596, kIconFnct, kTextMinus));
ORVO_NOD_CLASS_DEFINE(TNodFnctArithmeticMul, TNodFnctArithmetic,
                      NodInfo(kKindNil, 597, kIconFnct, kTextTimes));
ORVO_NOD_CLASS_DEFINE(TNodFnctArithmeticDiv, TNodFnctArithmetic,
                      NodInfo(kKindNil, 598, kIconFnct, kTextDivide));
ORVO_NOD_CLASS_DEFINE(TNodFnctAna, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctAnaMin, TNodFnctAna, NodInfo(kKindNil, 582, kIconFnct, kTextAnaMin));
ORVO_NOD_CLASS_DEFINE(TNodFnctAnaMax, TNodFnctAna, NodInfo(kKindNil, 583, kIconFnct, kTextAnaMax));
ORVO_NOD_CLASS_DEFINE(TNodFnctAnaMoy, TNodFnctAna, NodInfo(kKindNil, 584, kIconFnct, kTextAnaMoy));
ORVO_NOD_CLASS_DEFINE(TNodFnctDelta, TNodFnct, NodInfo(kKindNil, 332, kIconFnct, kTextDelta));
ORVO_NOD_CLASS_DEFINE(TNodFnctMMM, TNodFnct, NodInfo(kKindNil, 333, kIconFnct, kTextMMM));
ORVO_NOD_CLASS_DEFINE(TNodFnctF2X, TNodFnct, NodInfo(kKindNil, 324, kIconFnct, kTextF2X));

// ---- the four operations

void TNodFnctArithmetic::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // Subtraction and division keep their inputs in place: no add or remove buttons.
    const TOperation op = Operation();
    SetDynamicInputs(op == kAnalogPlus || op == kAnalogTimes);
    SetInputLayout(kFirstIn, ClassTNodPropIOInAnalog);
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 1, "Out");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    // Compute may find the pointer null from here on, and WritePin then skips the write.
    out_ = nullptr;
  }
}

void TNodFnctArithmetic::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryArithmetic, kPicBlockAnalog);
}

void TNodFnctArithmetic::Compute() {
  // The whole result is worked out again at each call; WritePin keeps an unchanged result from
  // signalling a change.
  WritePin(out_, Combine(*this, Operation()));
}

// ---- minimum, maximum, average

void TNodFnctAna::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetDrawingBase(1);
    SetInputLayout(kFirstIn, ClassTNodPropIOInAnalog);
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 1, "Out");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
  }
}

void TNodFnctAna::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

void TNodFnctAna::Compute() {
  // Shares Combine with the arithmetic blocks, so the rules for missing pins and for the first
  // input hold here too.
  WritePin(out_, Combine(*this, Operation()));
}

// ---- delta

void TNodFnctDelta::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, 0, "In");
    rise_ = AddBlockPin<TNodPropIOInBoolean>(*this, kRise, ClassTNodPropIOInBoolean, 2, "Rise");
    delta_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kDelta, ClassTNodPropIOOutAnalog, 0, "Delta");
    shot_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kShot, ClassTNodPropIOOutAnalog, 2, "Shot");
  } else if (stage == kNodStageStart) {
    // The difference goes on from the value that Shot holds at start. With Shot at 10, a first
    // sample of 14 gives a Delta of 4 and not 14.
    if (shot_ != nullptr) last_sample_ = shot_->Value();
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
    rise_ = nullptr;
    delta_ = shot_ = nullptr;
  }
}

void TNodFnctDelta::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
  // Only the trigger turning true takes a sample; a change of In or the trigger falling back does
  // nothing. The null test is needed because rise_ is null after the free stage and a null node
  // would then match it.
  if (node == nullptr || node != rise_ || !rise_->GetValue()) return;
  const double v = ReadPin(in_);
  // The difference must be taken before last_sample_ moves on, or it would be 0. Samples of 10, 14
  // and 11 give a Delta of 4 and then -3.
  WritePin(delta_, v - last_sample_);
  WritePin(shot_, v);
  last_sample_ = v;
}

void TNodFnctDelta::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

// ---- running minimum, maximum, average

void TNodFnctMMM::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, 1, "In");
    rise_ = AddBlockPin<TNodPropIOInBoolean>(*this, kRise, ClassTNodPropIOInBoolean, 3, "Rise");
    // No pointers are kept for the three results: they are virtual pins whose values live in
    // maximum_, average_ and minimum_ and are reached by child id through GetChildValue and
    // SetChildValue.
    AddBlockPin<TNodPropIO>(*this, kMaximum, ClassTNodPropIOOutVirtualAnalog, 0, "Maximum");
    AddBlockPin<TNodPropIO>(*this, kAverage, ClassTNodPropIOOutVirtualAnalog, 2, "Average");
    AddBlockPin<TNodPropIO>(*this, kMinimum, ClassTNodPropIOOutVirtualAnalog, 4, "Minimum");
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
    rise_ = nullptr;
  }
}

// Maps a child id to the member that backs it, so that reading and writing share one list. Null
// means the id is not one of the three results, and the callers then pass it to the base class.
double* TNodFnctMMM::Field(int32_t id) {
  switch (id) {
    case kMaximum:
      return &maximum_;
    case kAverage:
      return &average_;
    case kMinimum:
      return &minimum_;
    default:
      return nullptr;
  }
}

bool TNodFnctMMM::GetChildValue(int32_t id, TZODValue& value) {
  if (double* field = Field(id)) {
    ValueFromDouble(value, *field);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctMMM::SetChildValue(int32_t id, const TZODValue& value) {
  if (double* field = Field(id)) {
    // count_ and sum_ are not touched by a write. A written Maximum or Minimum is what later
    // samples are compared with, but a written Average lasts only until the next sample recomputes
    // it.
    StoreChildDoubleClamped(*this, id, value, *field, -kMMMLimit, kMMMLimit);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctMMM::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
  if (node == nullptr || node != rise_ || !rise_->GetValue()) return;
  const double x = ReadPin(in_);
  // NaN is the only value that differs from itself. A reset on a NaN input leaves the old
  // statistics in place.
  if (x != x) return;
  // The current input becomes the first sample of the new run, so all three results equal x, and
  // count_ and sum_ must restart with them for the next average to be right.
  UpdateDoubleField(*this, kMaximum, x, maximum_);
  UpdateDoubleField(*this, kMinimum, x, minimum_);
  UpdateDoubleField(*this, kAverage, x, average_);
  count_ = 1;
  sum_ = x;
}

void TNodFnctMMM::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

void TNodFnctMMM::Compute() {
  const int32_t second = GetUptime();
  // Compute may run many times within a second; only the first call in each second goes further,
  // which gives every sample the same weight however fast the cycle is.
  if (second == last_second_) return;
  // Stored before the NaN test, so a NaN input uses up its second and is not tried again until the
  // next one.
  last_second_ = second;
  const double x = ReadPin(in_);
  if (x != x) return;
  // After a reset at 10, samples of 14 and 6 give a Maximum of 14, a Minimum of 6 and an Average
  // of (10 + 14 + 6) / 3 = 10.
  if (x > maximum_) {
    UpdateDoubleField(*this, kMaximum, x, maximum_);
  } else if (!(x >= minimum_)) {
    UpdateDoubleField(*this, kMinimum, x, minimum_);
  }
  // Stops short of the int32_t limit of 2147483647, so the counter cannot overflow; at one sample
  // a second that point is some 63 years away. After this line count_ is at least 1, so the
  // division below has a valid divisor.
  if (count_ < 2000000000) ++count_;
  sum_ += x;
  UpdateDoubleField(*this, kAverage, sum_ / count_, average_);
}

// ---- A x + B

void TNodFnctF2X::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // A and B are virtual properties backed by a_ and b_, so their values pass through
    // GetChildValue and SetChildValue below.
    DeclareProperty(kA, ClassTNodPropVirtualDouble, kNodDeclared, kTextA);
    DeclareProperty(kB, ClassTNodPropVirtualDouble, kNodDeclared, kTextB);
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 1, "Out");
    x_ = AddBlockPin<TNodPropIOInAnalog>(*this, kX, ClassTNodPropIOInAnalog, 1, "X");
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
    x_ = nullptr;
  }
}

bool TNodFnctF2X::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kA || id == kB) {
    ValueFromDouble(value, id == kA ? a_ : b_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctF2X::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kA || id == kB) {
    StoreChildDouble(*this, id, value, id == kA ? a_ : b_);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctF2X::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryArithmetic, kPicBlockAnalog);
}

void TNodFnctF2X::Compute() {
  // With A = 2, B = 3 and X = 4 the output is 11. The initial A = 1 and B = 0 pass X through
  // unchanged, and a missing X pin reads as 0, which leaves B.
  WritePin(out_, ReadPin(x_) * a_ + b_);
}
