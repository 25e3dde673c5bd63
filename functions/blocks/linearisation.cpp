/*
 * Implements a piecewise-linear curve over editable points and a one-button dimmer. The curve
 * keeps its points as child nodes and caches the segment in use; an edit raises points_changed_,
 * and the next Compute with a real input sorts the points and looks up the segment again.
 * Otherwise Compute evaluates the cached segment while the input lies inside it and searches only
 * when the input leaves it. The dimmer is a small state machine: Compute handles the On and Off
 * inputs and the button release, Pressed handles the held button, and both share phase_, up_ and
 * the millisecond stamp.
 */
#include "functions/blocks/linearisation.h"

#include <algorithm>
#include <utility>

#include "functions/blocks/block_pins.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

namespace {

// Class names, the point count and the button hints (assets/texts/functions/linearisation.txt).
constexpr uint32_t kTextLinearisation = 957240;
constexpr uint32_t kTextDimmer = 957241;
constexpr uint32_t kTextDynVarCount = 957242;  // "DynVarCount"
constexpr uint32_t kTextAddPoint = 957243;     // "Ajouter un point"
constexpr uint32_t kTextRemovePoint = 957244;  // "Retirer un point"
constexpr uint32_t kTextDelay = 957245;        // "Delay"

// Bubble passes of the point sort: enough for 16 values.
constexpr int kSortPasses = 16;
constexpr uint16_t kLongPressMs = 500;

// Points count from 1: point 1 has ids 6 and 7, point 8 has ids 20 and 21. These formulas must
// agree with kFirstPoint, kLastPoint and the naming in GetChildName.
int32_t XId(int k) {
  return 4 + 2 * k;
}
int32_t YId(int k) {
  return 5 + 2 * k;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctLinearisation, TNodFnct, NodInfo(kKindNil, 623, kIconFnct, kTextLinearisation));
ORVO_NOD_CLASS_DEFINE(TNodFnctDimmer, TNodFnct, NodInfo(kKindNil, 638, kIconFnct, kTextDimmer));

// ---- linearisation

void TNodFnctLinearisation::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, -1, "In");
    out_ = AddBlockPin<TNodPropIOOutAnalog>(*this, kOut, ClassTNodPropIOOutAnalog, 0, "Out");
    error_ = AddBlockPin<TNodPropIOOutDigital>(*this, kError, ClassTNodPropIOOutDigital, 2, "Error");
    DeclareProperty(kDynVarCount, ClassTNodPropVirtualSmall, kNodDeclared, kTextDynVarCount);
    SetPointCount(kMinPoints);
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
    out_ = nullptr;
    error_ = nullptr;
  }
}

std::string TNodFnctLinearisation::GetChildName(int32_t id) const {
  // Integer division gives both ids of a point the same number: 6 becomes X1 and 7 becomes Y1.
  if (id >= kFirstPoint && id <= kLastPoint) return ((id % 2 == 0) ? "X" : "Y") + IntToStr((id - 4) / 2);
  return TNodFnct::GetChildName(id);
}

bool TNodFnctLinearisation::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kDynVarCount) {
    ValueFromSmall(value, count_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctLinearisation::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kDynVarCount) {
    SetPointCount(std::clamp(ValueAsLong(value), -1000, 1000));
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctLinearisation::SetPointCount(int n) {
  // Brings the children in line with the count whatever exists already: surplus points are
  // deleted, absent ones created and present ones keep their values. Calling it again with the
  // same count is harmless and notifies nothing.
  const int count = std::clamp(n, kMinPoints, kMaxPoints);
  for (int k = 1; k <= kMaxPoints; ++k) {
    for (int32_t id : {XId(k), YId(k)}) {
      TNod* point = ChildById(id);
      if (k > count) {
        if (point != nullptr) DeleteChild(point);
      } else if (point == nullptr) {
        DeclareNamedChild(id, ClassTNodVarDouble, kNodDeclared, GetChildName(id));
        // A point added after the block has left the created state gets its start stage here.
        // During creation this is left out.
        if (TNod* made = ChildById(id); made != nullptr && State() != kNodStateCreated)
          made->RunStage(kNodStageStart);
      }
    }
  }
  points_changed_ = true;
  if (count != count_) {
    count_ = static_cast<int8_t>(count);
    ChildChanged(kDynVarCount);
  }
}

void TNodFnctLinearisation::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
  // The sorting_ flag keeps the swaps written by SortPoints from being taken for user edits.
  if (node != nullptr && node->Parent() == this && node->Id() >= kFirstPoint && node->Id() <= kLastPoint &&
      !sorting_)
    points_changed_ = true;
}

void TNodFnctLinearisation::HandleCommand(int code) {
  TNodFnct::HandleCommand(code);
  if (code == kFnctActionAddInput) {
    // No limit test is needed: at 8 points an add asks for 9 and SetPointCount clamps it back.
    SetPointCount(count_ + 1);
  } else if (code == kFnctActionRemoveInput) {
    SetPointCount(count_ - 1);
  }
}

void TNodFnctLinearisation::WriteTableHeader() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<tr style=\"height:30px\"><td>");
  p->WriteImageSubmit(kFnctActionAddInput, kPicAdd, static_cast<int32_t>(kTextAddPoint), count_ < kMaxPoints);
  p->WriteImageSubmit(kFnctActionRemoveInput, kPicDelete, static_cast<int32_t>(kTextRemovePoint),
                      count_ > kMinPoints);
  p->Write("</td><td></td><td></td></tr>");
}

void TNodFnctLinearisation::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

double TNodFnctLinearisation::PointValue(int32_t id) const {
  TNod* point = ChildById(id);
  return point != nullptr ? GetAsDouble(*point) : 0;
}

void TNodFnctLinearisation::SortPoints() {
  // Bubble sort on X that stops at the first pass without a swap. X values 5, 2, 3 become 2, 3, 5
  // in one pass, and the second pass ends it. Equal values keep their order, and a pair with a NaN
  // is not swapped.
  sorting_ = true;
  for (int pass = 0; pass < kSortPasses; ++pass) {
    bool swapped = false;
    for (int k = 1; k < count_; ++k) {
      const double xa = PointValue(XId(k));
      const double xb = PointValue(XId(k + 1));
      if (!(xa > xb)) continue;
      const double ya = PointValue(YId(k));
      const double yb = PointValue(YId(k + 1));
      // All four values were read beforehand, since these writes overwrite them. X and Y move
      // together, so each point stays intact.
      SetChildDouble(*this, XId(k), xb);
      SetChildDouble(*this, YId(k), yb);
      SetChildDouble(*this, XId(k + 1), xa);
      SetChildDouble(*this, YId(k + 1), ya);
      swapped = true;
    }
    if (!swapped) break;
  }
  sorting_ = false;
}

void TNodFnctLinearisation::SearchSegment(double x) {
  bool error = true;
  // The loop does not stop at a match, so the last matching segment wins. With X at 0, 10, 10, 20
  // and an input of 10, it ends on the segment from 10 to 20. Without a match the cached segment
  // stays as it was and Error is raised.
  for (int k = 1; k < count_; ++k) {
    const double xa = PointValue(XId(k));
    const double xb = PointValue(XId(k + 1));
    if (!(xa <= x && x <= xb)) continue;
    x1_ = xa;
    y1_ = PointValue(YId(k));
    x2_ = xb;
    y2_ = PointValue(YId(k + 1));
    if (xa != xb) error = false;
  }
  WritePin(error_, error);
}

void TNodFnctLinearisation::Evaluate(double x) {
  // Guards the divisions below against a segment of zero width, which is also the state before the
  // first search.
  if (x2_ == x1_) {
    WritePin(error_, true);
    return;
  }
  // A valid evaluation clears an Error left by an input that had gone outside the points.
  WritePin(error_, false);
  // Slope times x plus the intercept. Between (10, 100) and (20, 300), an input of 15 gives 300 -
  // 100 = 200.
  WritePin(out_, x * (y2_ - y1_) / (x2_ - x1_) + (y1_ * x2_ - y2_ * x1_) / (x2_ - x1_));
}

void TNodFnctLinearisation::Compute() {
  const double x = ReadPin(in_);
  // NaN has to be caught first: both range comparisons below would be false for it, and Evaluate
  // would write NaN to the output.
  if (x != x) {
    WritePin(error_, true);
    return;
  }
  if (points_changed_) {
    SortPoints();
    points_changed_ = false;
    SearchSegment(x);
    Evaluate(x);
  }
  if (x < x1_ || x > x2_) {
    SearchSegment(x);
  } else {
    Evaluate(x);
  }
}

// ---- dimmer

void TNodFnctDimmer::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInBoolean>(*this, kIn, ClassTNodPropIOInBoolean, -1, "In");
    on_ = AddBlockPin<TNodPropIOInBoolean>(*this, kOn, ClassTNodPropIOInBoolean, -1, "On");
    off_ = AddBlockPin<TNodPropIOInBoolean>(*this, kOff, ClassTNodPropIOInBoolean, -1, "Off");
    minimum_ = AddBlockPin<TNodPropIOInInteger>(*this, kMinimum, ClassTNodPropIOInInteger, -1, "Minimum");
    set_point_ = AddBlockPin<TNodPropIOInInteger>(*this, kSetPoint, ClassTNodPropIOInInteger, -1, "SetPoint");
    // Full level is the initial setting for switching on.
    if (set_point_ != nullptr) SetAsLong(*set_point_, 100);
    DeclareProperty(kDelay, ClassTNodPropVirtualSmall, kNodDeclared, kTextDelay);
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualInteger, 1, "Out");
  } else if (stage == kNodStageFree) {
    in_ = on_ = off_ = nullptr;
    minimum_ = set_point_ = nullptr;
  }
}

bool TNodFnctDimmer::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kDelay) {
    ValueFromSmall(value, delay_);
  } else if (id == kOut) {
    ValueFromLong(value, out_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctDimmer::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kDelay) {
    // The lower limit also keeps the divisor delay_ * 10 in Pressed away from zero.
    StoreChildSmallClamped(*this, id, value, delay_, 5, 30);
  } else if (id == kOut) {
    StoreChildLongClamped(*this, id, value, out_, 0, 100);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctDimmer::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

int32_t TNodFnctDimmer::SwitchOnLevel() {
  // Recording the last direction as up makes the next long press dim down. The clamp starts at 1,
  // so switching on gives a level above 0 even with a set point of 0.
  up_ = true;
  return std::clamp(ReadPin(set_point_), 1, 100);
}

// The level while the button is held.
int32_t TNodFnctDimmer::Pressed(int32_t level, int32_t minimum) {
  switch (phase_) {
    case kIdle:
      // A lit lamp waits to learn whether the press is short or long. A lamp that is off or below
      // the minimum switches on at once, and kSwitchedOn then holds the level until release, so
      // the same press neither dims nor switches off.
      if (level > 0 && ReadPin(minimum_) <= level) {
        MsTimerArm(stamp_, kLongPressMs);
        phase_ = kPressed;
        return level;
      }
      phase_ = kSwitchedOn;
      return SwitchOnLevel();
    case kPressed:
      if (!MsTimerExpired(stamp_)) return level;
      phase_ = kDimming;
      start_level_ = std::clamp(level, minimum, 100);
      // The result is dropped on purpose: together with the zeroed dimming_ms_, it keeps the
      // waiting time out of the sweep.
      MsTimerElapsed(stamp_);
      dimming_ms_ = 0;
      return start_level_;
    case kDimming: {
      // The cap prevents an overflow if the button stays held. It does not limit the sweep, as
      // even with a delay of 30 it allows 3333 steps.
      dimming_ms_ = std::min(dimming_ms_ + MsTimerElapsed(stamp_), 1000000);
      // One percent takes delay_ * 10 ms, so a delay of 10 means 100 ms per step. After 1250 ms
      // that is 12 steps, from 60 down to 48. Working from the start level and the total time
      // loses no remainder between cycles.
      const int32_t steps = dimming_ms_ / (delay_ * 10);
      return std::clamp(up_ ? start_level_ - steps : start_level_ + steps, minimum, 100);
    }
    default:
      return level;
  }
}

void TNodFnctDimmer::Compute() {
  const int32_t minimum = std::clamp(ReadPin(minimum_), 0, 100);
  int32_t level = out_;
  // On wins over Off, and Off wins over the button.
  if (ReadPin(on_)) {
    level = SwitchOnLevel();
  } else if (ReadPin(off_)) {
    level = 0;
    up_ = false;
  } else if (ReadPin(in_)) {
    level = Pressed(level, minimum);
  } else {
    if (phase_ == kPressed) {
      // A short press ends here. Above the minimum the lamp goes off; exactly at the minimum it
      // goes to the set point instead.
      level = minimum < level ? 0 : SwitchOnLevel();
      up_ = level > 0;
    } else if (phase_ == kDimming) {
      // The direction flips only on release, so it stays constant during one hold and the next
      // hold runs the other way.
      up_ = !up_;
    }
    phase_ = kIdle;
  }
  if (level != out_) UpdateLongField(*this, kOut, std::clamp(level, 0, 100), out_);
}
