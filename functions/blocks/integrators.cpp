/*
 * Implements three blocks whose output follows inputs over time: a smoother that approaches its
 * input in fractions, a rate derived from a growing index, and a value stepped between bounds by
 * boolean commands. HandleStage creates the pins, while settings and outputs live in plain members
 * served by GetChildValue and SetChildValue. Apart from restarts and resets, Compute moves an
 * output only when a clock field, clock slot or uptime second differs from the remembered one. The
 * flow block also gathers increases in NodeChanged between those moments. Setting changes that
 * make the remembered state meaningless raise restart_, which a later Compute acts on.
 */
#include "functions/blocks/integrators.h"

#include <algorithm>
#include <array>

#include "functions/blocks/block_clock.h"
#include "functions/blocks/block_pins.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names, the period and unit lists (assets/texts/functions/integrators.txt).
constexpr uint32_t kTextIntegrator = 957210;
constexpr uint32_t kTextFlow = 957211;
constexpr uint32_t kTextTrend = 957212;
constexpr uint32_t kTextIntegratorStepTime = 957213;
constexpr uint32_t kTextStepCount = 957214;
constexpr uint32_t kTextCoef = 957215;
constexpr uint32_t kTextIntegratorPeriod = 957216;
constexpr uint32_t kTextTimeUnit = 957217;
constexpr uint32_t kTextIntegratorMaximum = 957218;
constexpr uint32_t kTextIntegratorMinimum = 957219;
constexpr uint32_t kTextPeriodFirst = 957220;  // "15 Secondes" .. "Minuit" (7 texts)
constexpr uint32_t kTextUnitFirst = 957227;    // "Seconde" .. "Jour" (4 texts)

constexpr double kTrendLimit = 99999999999999.0;
// Length in seconds of each flow period, and seconds of each flow unit.
constexpr std::array<int32_t, 7> kPeriodSecs = {15, 30, 60, 900, 1800, 3600, 86400};
// Both tables are indexed directly by stored settings, so their order must match the text lists,
// the clamps in SetChildValue and, for the periods, the cases of Slot().
constexpr std::array<double, 4> kIntegratorUnitSecs = {1, 60, 3600, 86400};
constexpr int32_t kFlowStartUptime = 5;

// Needs count consecutive texts from first_text: the seven period texts end at 957226, just before
// the unit texts. The option value is the list index, the same number that SetChildValue stores.
void WriteListSelector(THTMLBuffer& page, TNod& node, uint32_t first_text, int count, int selected) {
  page.BeginSelect(1, 0, node.GetPath(), true, "", false);
  for (int i = 0; i < count; ++i)
    page.AddOption(IntToStr(i), GetText(first_text + static_cast<uint32_t>(i)), i == selected, "");
  page.EndSelect();
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctIntegrAnalog, TNodFnct, NodInfo(kKindNil, 607, kIconFnct, kTextIntegrator));
ORVO_NOD_CLASS_DEFINE(TNodFnctFlow, TNodFnct, NodInfo(kKindNil, 691, kIconFnct, kTextFlow));
ORVO_NOD_CLASS_DEFINE(TNodFnctVTendance, TNodFnct, NodInfo(kKindNil, 641, kIconFnct, kTextTrend));

// ---- integrator

void TNodFnctIntegrAnalog::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kStepTime, ClassTNodPropVirtualSmall, kNodDeclared, kTextIntegratorStepTime);
    DeclareProperty(kStepCount, ClassTNodPropVirtualLong, kNodDeclared, kTextStepCount);
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualAnalog, 1, "Out");
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, -1, "In");
    reset_ = AddBlockPin<TNodPropIOInBoolean>(*this, kReset, ClassTNodPropIOInBoolean, -1, "Reset");
  } else if (stage == kNodStageFree) {
    // The cached pin pointers are dropped at the free stage, so no later call reaches a pin
    // through them.
    in_ = nullptr;
    reset_ = nullptr;
  }
}

bool TNodFnctIntegrAnalog::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kStepTime) {
    ValueFromSmall(value, step_time_);
  } else if (id == kStepCount) {
    ValueFromLong(value, step_count_);
  } else if (id == kOut) {
    ValueFromDouble(value, out_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctIntegrAnalog::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kStepTime) {
    // last_field_ holds a value of the old unit, and comparing a second with a minute means
    // nothing. The restart takes a new reference and sets the output to the input.
    if (StoreChildSmallClamped(*this, id, value, step_time_, 0, 2)) restart_ = true;
  } else if (id == kStepCount) {
    if (StoreChildLongClamped(*this, id, value, step_count_, 2, 1000000)) restart_ = true;
  } else if (id == kOut) {
    StoreChildDouble(*this, id, value, out_);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctIntegrAnalog::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  // Ids are matched only for direct children of this block, since another node may carry the same
  // number.
  if (p != nullptr && node.Parent() == this && node.Id() == kStepTime) {
    WriteTimeUnitSelector(*p, node, false);
    return;
  }
  TNodFnct::WriteValueCell(node, editable);
}

void TNodFnctIntegrAnalog::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryTime, kPicBlockAnalog);
}

void TNodFnctIntegrAnalog::Compute() {
  // A NaN input skips the step of its second, minute or hour.
  const double x = ReadPin(in_);
  const uint8_t field = LocalClockField(*this, static_cast<uint8_t>(step_time_));
  if (x != x) {
    // The field is marked as seen, so the missed step is not made up when the input returns. A
    // pending restart stays pending, and the first real number is then taken over directly.
    if (!restart_) last_field_ = field;
    return;
  }
  // While Reset is on, the output copies the input at each evaluation. Refreshing last_field_ here
  // makes the first step after the reset wait for the next change of the field.
  if (restart_ || ReadPin(reset_)) {
    restart_ = false;
    last_field_ = field;
    UpdateDoubleField(*this, kOut, x, out_);
  } else if (field != last_field_) {
    last_field_ = field;
    // Each step covers a fixed share of the remaining distance, so the output slows as it nears
    // the input. From 0 towards 100 with a step count of 4 it gives 25, 43.75, then 57.8125. A
    // change of the field counts as one step, however much time passed.
    UpdateDoubleField(*this, kOut, out_ + (x - out_) / step_count_, out_);
  }
}

// ---- flow

void TNodFnctFlow::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIn, ClassTNodPropIOInAnalog, 1, "In");
    AddBlockPin<TNodPropIO>(*this, kFlow, ClassTNodPropIOOutVirtualAnalog, 1, "Flow");
    DeclareProperty(kCoef, ClassTNodPropVirtualDouble, kNodDeclared, kTextCoef);
    DeclareProperty(kPeriod, ClassTNodPropVirtualSmall, kNodDeclared, kTextIntegratorPeriod);
    DeclareProperty(kTimeUnit, ClassTNodPropVirtualSmall, kNodDeclared, kTextTimeUnit);
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
  }
}

bool TNodFnctFlow::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kFlow:
      ValueFromDouble(value, flow_);
      return true;
    case kCoef:
      ValueFromDouble(value, coef_);
      return true;
    case kPeriod:
      ValueFromSmall(value, period_);
      return true;
    case kTimeUnit:
      ValueFromSmall(value, time_unit_);
      return true;
    default:
      return TNodFnct::GetChildValue(id, value);
  }
}

bool TNodFnctFlow::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kCoef: {
      const double coef = ValueAsDouble(value);
      // Zero and NaN are ignored, yet the id still counts as handled. An accepted coefficient
      // starts a new measurement, so no period mixes two of them.
      if (coef != 0 && coef == coef && UpdateDoubleField(*this, id, coef, coef_)) restart_ = true;
      return true;
    }
    case kPeriod:
      if (StoreChildSmallClamped(*this, id, value, period_, 0, 6)) restart_ = true;
      return true;
    case kTimeUnit:
      // The unit only scales the stored per-second rate, so the flow is republished at once and
      // the running period continues.
      if (StoreChildSmallClamped(*this, id, value, time_unit_, 0, 3)) Publish();
      return true;
    default:
      return TNodFnct::SetChildValue(id, value);
  }
}

void TNodFnctFlow::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
  // The null test comes first because in_ is itself null after the free stage. Until running_ is
  // set there is no reference index, and a meter already at 5000 would count as an increase of
  // 5000 from 0.
  if (node == nullptr || node != in_ || !running_) return;
  const double index = in_->GetValue();
  if (index > last_index_) accumulated_ += index - last_index_;
  // The reference also follows a fall, so a meter replaced at 500 by one at 0 counts again from
  // there: a later 10 adds 10.
  last_index_ = index;
}

void TNodFnctFlow::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p != nullptr && node.Parent() == this && node.Id() == kPeriod) {
    WriteListSelector(*p, node, kTextPeriodFirst, static_cast<int>(kPeriodSecs.size()), period_);
  } else if (p != nullptr && node.Parent() == this && node.Id() == kTimeUnit) {
    WriteListSelector(*p, node, kTextUnitFirst, static_cast<int>(kIntegratorUnitSecs.size()), time_unit_);
  } else {
    TNodFnct::WriteValueCell(node, editable);
  }
}

void TNodFnctFlow::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryMeasure, kPicBlockAnalog);
}

// Numbers the clock period that the current local time lies in; Compute only looks for a change of
// this number. With 15 s periods, second 44 gives 2 and second 45 gives 3, so periods align to the
// clock and not to the start of the block.
int32_t TNodFnctFlow::Slot() const {
  switch (period_) {
    case 0:
      return LocalClockField(*this, kFieldSecond) / 15;
    case 1:
      return LocalClockField(*this, kFieldSecond) / 30;
    case 2:
      return LocalClockField(*this, kFieldMinute);
    case 3:
      return LocalClockField(*this, kFieldMinute) / 15;
    case 4:
      return LocalClockField(*this, kFieldMinute) / 30;
    case 5:
      return LocalClockField(*this, kFieldHour);
    default:
      return LocalClockField(*this, kFieldDay);
  }
}

void TNodFnctFlow::Publish() {
  UpdateDoubleField(*this, kFlow, rate_ * kIntegratorUnitSecs[static_cast<size_t>(time_unit_)], flow_);
}

void TNodFnctFlow::Compute() {
  if (GetUptime() <= kFlowStartUptime) return;
  running_ = true;
  const int32_t slot = Slot();
  if (restart_) {
    restart_ = false;
    first_period_ = true;
    start_ = NowLocal();
    slot_ = slot;
    accumulated_ = 0;
    // Taking the current index as reference and clearing the sum discards whatever NodeChanged
    // gathered before the restart. The flow reads 0 until the first slot change.
    last_index_ = ReadPin(in_);
    rate_ = 0;
    Publish();
    return;
  }
  if (slot == slot_) return;
  slot_ = slot;
  if (first_period_) {
    const int32_t elapsed = NowLocal() - start_;
    // The first period starts somewhere inside a slot, so its real length is used: 30 units in 20
    // s with coefficient 1 give 1.5 per second, published as 5400 per hour. If the clock did not
    // advance or was set back, the rate is 0, which also avoids a division by zero.
    rate_ = elapsed > 0 ? accumulated_ * coef_ / elapsed : 0;
    first_period_ = false;
  } else {
    // Later periods divide by the nominal length, so a slightly late evaluation does not disturb
    // the rate: 30 units in a one-minute period give 0.5 per second.
    rate_ = accumulated_ * coef_ / kPeriodSecs[static_cast<size_t>(period_)];
  }
  Publish();
  accumulated_ = 0;
}

// ---- trend variable

void TNodFnctVTendance::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    set_ = AddBlockPin<TNodPropIOInBoolean>(*this, kSet, ClassTNodPropIOInBoolean, 0, "Set");
    up_ = AddBlockPin<TNodPropIOInBoolean>(*this, kUp, ClassTNodPropIOInBoolean, 2, "Up");
    down_ = AddBlockPin<TNodPropIOInBoolean>(*this, kDown, ClassTNodPropIOInBoolean, 4, "Down");
    clear_ = AddBlockPin<TNodPropIOInBoolean>(*this, kClear, ClassTNodPropIOInBoolean, 6, "Clear");
    DeclareProperty(kMaximum, ClassTNodPropVirtualDouble, kNodDeclared, kTextIntegratorMaximum);
    DeclareProperty(kMinimum, ClassTNodPropVirtualDouble, kNodDeclared, kTextIntegratorMinimum);
    DeclareProperty(kCoef, ClassTNodPropVirtualDouble, kNodDeclared, kTextCoef);
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualAnalog, 3, "Out");
  } else if (stage == kNodStageFree) {
    set_ = up_ = down_ = clear_ = nullptr;
  }
}

// Maps an id to the member behind it, for both reading and writing. Null means the id belongs to
// the base class.
double* TNodFnctVTendance::Field(int32_t id) {
  switch (id) {
    case kMaximum:
      return &maximum_;
    case kMinimum:
      return &minimum_;
    case kCoef:
      return &coef_;
    case kOut:
      return &out_;
    default:
      return nullptr;
  }
}

bool TNodFnctVTendance::GetChildValue(int32_t id, TZODValue& value) {
  if (double* field = Field(id)) {
    ValueFromDouble(value, *field);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctVTendance::SetChildValue(int32_t id, const TZODValue& value) {
  // Out must be tested before Field(), which knows it too: the clamp to 0..kTrendLimit is for the
  // settings, while a written output may be negative.
  if (id == kOut) {
    StoreChildDouble(*this, id, value, out_);
  } else if (double* field = Field(id)) {
    StoreChildDoubleClamped(*this, id, value, *field, 0, kTrendLimit);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctVTendance::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryAnalogic, kPicBlockAnalog);
}

void TNodFnctVTendance::Compute() {
  const int32_t second = GetUptime();
  // The pins are read at the first evaluation of each uptime second, so a command that comes and
  // goes between two such readings has no effect.
  if (second == last_second_) return;
  last_second_ = second;
  double x = out_;
  if (ReadPin(clear_)) {
    x = minimum_;
  } else if (ReadPin(set_)) {
    x = maximum_;
  } else if (ReadPin(up_)) {
    // The last step is shortened to end on the bound: 9 with a step of 2 and a maximum of 10 gives
    // 10. An output written above the maximum is brought back to it by Up; without a command it
    // stays as written.
    x = std::min(x + coef_, maximum_);
  } else if (ReadPin(down_)) {
    x = std::max(x - coef_, minimum_);
  }
  UpdateDoubleField(*this, kOut, x, out_);
}
