/*
 * Compares two analog inputs with a hysteresis, and clamps one input between two bounds. Each
 * comparison subclass only names its test; Compute does the work for all six and needs the
 * previous outcome to know which threshold applies. That state is result_ for the four ordering
 * tests and position_ for Equal and Different. The limiter keeps no outcome between calls: it
 * corrects its bounds, clamps, and then derives both limit flags from the clamped value.
 */
#include "functions/blocks/compare.h"

#include <cmath>

#include "functions/blocks/block_pins.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names (assets/texts/functions/compare.txt).
constexpr uint32_t kTextHigher = 957020;
constexpr uint32_t kTextEqual = 957021;
constexpr uint32_t kTextDifferent = 957022;
constexpr uint32_t kTextLower = 957023;
constexpr uint32_t kTextLowerOrEqual = 957024;
constexpr uint32_t kTextHigherOrEqual = 957025;
constexpr uint32_t kTextLimit = 957026;
constexpr uint32_t kTextHysteresis = 957027;  // "Hysteresis"
constexpr uint32_t kTextMaximum = 957028;     // "Maximum"
constexpr uint32_t kTextMinimum = 957029;     // "Minimum"

}  // namespace

// Test is pure virtual here, so only the six subclasses can exist as objects.
ORVO_NOD_CLASS_DEFINE(TNodFnctCompare, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareSup, TNodFnctCompare, NodInfo(kKindNil, 599, kIconFnct, kTextHigher));
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareEgal, TNodFnctCompare, NodInfo(kKindNil, 600, kIconFnct, kTextEqual));
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareDiff, TNodFnctCompare,
                      NodInfo(kKindNil, 601, kIconFnct, kTextDifferent));
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareInf, TNodFnctCompare, NodInfo(kKindNil, 602, kIconFnct, kTextLower));
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareInfEgal, TNodFnctCompare,
                      NodInfo(kKindNil, 603, kIconFnct, kTextLowerOrEqual));
ORVO_NOD_CLASS_DEFINE(TNodFnctCompareSupEgal, TNodFnctCompare,
                      NodInfo(kKindNil, 604, kIconFnct, kTextHigherOrEqual));
ORVO_NOD_CLASS_DEFINE(TNodFnctLimiteur, TNodFnct, NodInfo(kKindNil, 579, kIconFnct, kTextLimit));

// ---- comparison

void TNodFnctCompare::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    TNodFnctDynIO::HandleStage(stage);
    SetDynamicInputs(false);
    SetDrawingBase(1);
    SetInputLayout(kFirstIn, ClassTNodPropIOInAnalog);
    // The result is a virtual pin, so no pointer is kept; its value is result_, served by
    // GetChildValue.
    CreateIOPin(*this, kOut, ClassTNodPropIOOutVirtualDigital, 1, true, false, kTextPinOut);
    DeclareProperty(kHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, kTextHysteresis);
    SetInputCount(MinimumInputs());
    return;
  }
  TNodFnctDynIO::HandleStage(stage);
}

bool TNodFnctCompare::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kOut) {
    ValueFromBool(value, result_);
  } else if (id == kHysteresis) {
    ValueFromDouble(value, hysteresis_);
  } else {
    return TNodFnctDynIO::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctCompare::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kOut) {
    // A write to Out also changes the state that the next Compute of an ordering test starts from,
    // and so the threshold it uses.
    StoreChildBoolean(*this, id, value, result_);
  } else if (id == kHysteresis) {
    StoreChildDouble(*this, id, value, hysteresis_);
  } else {
    return TNodFnctDynIO::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctCompare::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryComparison, kPicBlockDigital);
}

// Equality with a memory of the side A was on. Leaving equality takes a distance of more than h,
// but coming back takes reaching B itself. With h = 1 and B = 10, A = 11 is still equal, 12 is
// above, 11 on the way back stays unequal, and 10 is equal again.
bool TNodFnctCompare::CompareEqual(double a, double b, double h) {
  bool r = false;
  if (position_ == kAbove) {
    if (a <= b) {
      // A has reached or crossed B from above. Within h it counts as equal; a larger jump, such as
      // from 12 to 8 with h = 1, lands directly on the other side without being equal in between.
      if (a + h >= b) {
        r = true;
        position_ = kEqual;
      } else {
        position_ = kBelow;
      }
    }
  } else if (position_ == kBelow) {
    if (a >= b) {
      if (a - h > b) {
        position_ = kAbove;
      } else {
        r = true;
        position_ = kEqual;
      }
    }
  } else if (std::fabs(a - b) <= h) {
    r = true;
  } else {
    // The distance is already known to exceed h, so this test only tells the two sides apart.
    position_ = a + h >= b ? kAbove : kBelow;
  }
  return r;
}

void TNodFnctCompare::Compute() {
  // Written as a negation because NaN fails every comparison; hysteresis_ < 0 would let it
  // through.
  if (!(hysteresis_ >= 0)) {
    hysteresis_ = 0;
    ChildChanged(kHysteresis);
  }
  auto* pin_a = static_cast<TNodPropIOInAnalog*>(InputPin(1));
  auto* pin_b = static_cast<TNodPropIOInAnalog*>(InputPin(2));
  const double a = ReadPin(pin_a);
  const double b = ReadPin(pin_b);
  // Half of the band lies on each side of B.
  double h = hysteresis_ / 2;
  bool r = result_;
  switch (Test()) {
    case kTestHigher:
      // The sign of h depends on the previous result. With a hysteresis of 2 and B = 10, a false
      // result turns true only above 11, and a true one holds until A falls to 9.
      if (!r) h = -h;
      r = a + h > b;
      break;
    case kTestHigherOrEqual:
      if (!r) h = -h;
      r = a + h >= b;
      break;
    case kTestLower:
      // Mirror image of the higher tests: with the same numbers the result turns true below 9 and
      // holds until A rises to 11.
      if (r) h = -h;
      r = a + h < b;
      break;
    case kTestLowerOrEqual:
      if (r) h = -h;
      r = a + h <= b;
      break;
    case kTestEqual:
      r = CompareEqual(a, b, h);
      break;
    case kTestDifferent:
      // Different is the exact opposite of Equal and moves position_ in the same way, so the call
      // must be made once per Compute.
      r = !CompareEqual(a, b, h);
      break;
  }
  // result_ is both the value of Out and the starting state of the next call.
  UpdateByteField(*this, kOut, r, result_);
}

// ---- limiter

void TNodFnctLimiteur::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    high_ = AddBlockPin<TNodPropIOOutDigital>(*this, kHighLimit, ClassTNodPropIOOutDigital, 0, "HighLimit");
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 2, "Out");
    low_ = AddBlockPin<TNodPropIOOutDigital>(*this, kLowLimit, ClassTNodPropIOOutDigital, 4, "LowLimit");
    DeclareProperty(kMaximum, ClassTNodPropVirtualDouble, kNodDeclared, kTextMaximum);
    DeclareProperty(kMinimum, ClassTNodPropVirtualDouble, kNodDeclared, kTextMinimum);
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, -1, "In");
  } else if (stage == kNodStageFree) {
    high_ = low_ = nullptr;
    out_ = nullptr;
    in_ = nullptr;
  }
}

bool TNodFnctLimiteur::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kMaximum || id == kMinimum) {
    ValueFromDouble(value, id == kMaximum ? maximum_ : minimum_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctLimiteur::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kMaximum || id == kMinimum) {
    // The order of the two bounds is not checked here; Compute settles it before it clamps.
    StoreChildDouble(*this, id, value, id == kMaximum ? maximum_ : minimum_);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctLimiteur::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

void TNodFnctLimiteur::Compute() {
  // Minimum wins over Maximum: 20 and 10 become 20 and 20, and the raised Maximum stays in the
  // member.
  if (minimum_ > maximum_) maximum_ = minimum_;
  // The limits are read on the clamped value, so that bounds that met (Minimum raised Maximum) report
  // both limits for every input.
  double x = ReadPin(in_);
  // Clamping assigns the bound itself, so the comparisons below match exactly. With bounds of 0
  // and 100, an input of 120 gives Out 100 with the high flag set and the low flag clear.
  if (x <= minimum_) x = minimum_;
  if (x >= maximum_) x = maximum_;
  const bool low = x <= minimum_;
  const bool high = x >= maximum_;
  WritePin(high_, high);
  WritePin(low_, low);
  WritePin(out_, x);
}
