/*
 * Drives outputs from elapsed time: timers and the digital trigger compare uptime with an armed
 * deadline, the chronometer adds up uptime differences, and the signal delays push samples through
 * a ring when a local clock field changes. HandleStage declares the pins and properties on Create
 * and drops the pin pointers on Free; Compute then does the timing from the pins and the stored
 * fields. Input edges reach the timer and the relay through a flag that NodeChanged sets and
 * Compute takes, so they are acted on at the next Compute. Virtual outputs have no storage in
 * their pin: GetChildValue and SetChildValue serve them from the block's own field.
 */
#include "functions/blocks/timers.h"

#include <algorithm>
#include <cstring>

#include "functions/blocks/block_clock.h"
#include "functions/blocks/block_pins.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"

namespace {

// Class and parameter names, the step units (assets/texts/functions/timers.txt).
constexpr uint32_t kTextTemporisateur = 957110;
constexpr uint32_t kTextTeleBreaker = 957111;
constexpr uint32_t kTextTriggerDigital = 957112;
constexpr uint32_t kTextDelayDigital = 957113;
constexpr uint32_t kTextDelayAnalog = 957114;
constexpr uint32_t kTextChrono = 957115;
constexpr uint32_t kTextTempo = 957116;          // "Tempo"
constexpr uint32_t kTextMaxDelay = 957117;       // "MaxDelay"
constexpr uint32_t kTextRise = 957118;           // "Rise"
constexpr uint32_t kTextFall = 957119;           // "Fall"
constexpr uint32_t kTextTimerStepTime = 957120;  // "StepTime"
constexpr uint32_t kTextTimerDelay = 957121;     // "Delay"
// First of four consecutive text ids; WriteValueCell adds the StepTime number 0..3 to it, so the
// four texts must stay in this order.
constexpr uint32_t kTextStepFirst = 957122;      // "Seconde", "Minute", "Heure", "Jour"

// Shared upper limit, in seconds, of Tempo, MaxDelay, Rise and Fall.
constexpr int32_t kMaxRelayDelay = 1893455999;
constexpr int32_t kMaxChronoCount = 1000000000;

// An analog sample of the ring (the ring lives in memory only).
double SampleOf(const uint8_t* record) {
  // Copied rather than cast, because a byte array need not be aligned for a double. Step() stores
  // the sample with the matching memcpy.
  double x = 0;
  std::memcpy(&x, record, sizeof x);
  return x;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctTemporisateur, TNodFnctDynIO,
                      NodInfo(kKindNil, 581, kIconFnct, kTextTemporisateur));
ORVO_NOD_CLASS_DEFINE(TNodFnctTeleBreaker, TNodFnctDynIO,
                      NodInfo(kKindNil, 518, kIconFnct, kTextTeleBreaker));
ORVO_NOD_CLASS_DEFINE(TNodFnctTriggerDigital, TNodFnct,
                      NodInfo(kKindNil, 659, kIconFnct, kTextTriggerDigital));
ORVO_NOD_CLASS_DEFINE(TNodFnctDelayAbstract, TNodFnct, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctDelayDigital, TNodFnctDelayAbstract,
                      NodInfo(kKindNil, 642, kIconFnct, kTextDelayDigital));
ORVO_NOD_CLASS_DEFINE(TNodFnctDelayAnalog, TNodFnctDelayAbstract,
                      NodInfo(kKindNil, 643, kIconFnct, kTextDelayAnalog));
ORVO_NOD_CLASS_DEFINE(TNodFnctChrono, TNodFnct, NodInfo(kKindNil, 700, kIconFnct, kTextChrono));

// ---- rising edges of the dynamic inputs

void TNodFnctEdgeInputs::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetMinimumInputs(1);
    SetDrawingBase(0);
    SetInputLayout(kFirstIn, ClassTNodPropIOInBoolean);
  }
}

void TNodFnctEdgeInputs::NodeChanged(TNod* node) {
  TNodFnctDynIO::NodeChanged(node);
  if (node == nullptr || node->Parent() != this) return;
  // Turns the child id back into a one-based input number: id 5 is input 1, id 12 is input 8.
  // Comparing the pin found with the node itself keeps other children, such as Tempo, from
  // triggering.
  const int32_t n = node->Id() - kFirstIn + 1;
  // Only a change that leaves the input true counts, which is what makes this a rising edge. The
  // flag holds no count: two edges before the next Compute give a single trigger, so the relay
  // toggles once.
  if (InputPin(n) == node && static_cast<TNodPropIOInBoolean*>(node)->GetValue()) trigger_ = true;
}

bool TNodFnctEdgeInputs::TakeTrigger() {
  // Reading also clears the flag, so call this once per Compute and act on the result; a second
  // call would lose the edge.
  const bool trigger = trigger_;
  trigger_ = false;
  return trigger;
}

void TNodFnctEdgeInputs::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryTime, kPicBlockDigital);
}

// ---- timer

void TNodFnctTemporisateur::HandleStage(uint8_t stage) {
  TNodFnctEdgeInputs::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kTempo, ClassTNodPropVirtualLong, kNodDeclared, kTextTempo);
    out_ = AddBlockPin<TNodPropIOOutDigital>(*this, kOut, ClassTNodPropIOOutDigital, 1, "Out");
    SetInputCount(MinimumInputs());
    // Starting at the current uptime leaves no delay pending on a new block.
    deadline_ = GetUptime();
  } else if (stage == kNodStageFree) {
    out_ = nullptr;
  }
}

bool TNodFnctTemporisateur::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kTempo) {
    ValueFromLong(value, tempo_);
    return true;
  }
  return TNodFnctEdgeInputs::GetChildValue(id, value);
}

bool TNodFnctTemporisateur::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kTempo) {
    // A new Tempo leaves the deadline alone: a period already running keeps its length, and the
    // value counts from the next edge.
    StoreChildLongClamped(*this, id, value, tempo_, 0, kMaxRelayDelay);
    return true;
  }
  return TNodFnctEdgeInputs::SetChildValue(id, value);
}

void TNodFnctTemporisateur::Compute() {
  if (TakeTrigger()) {
    // Each edge replaces the deadline instead of adding to it: with Tempo 10, edges at uptime 100
    // and 105 end the period at 115. The output is set without looking at the deadline, so even a
    // Tempo of 0 gives true for this Compute.
    SecTimerArm(deadline_, tempo_);
    WritePin(out_, true);
    return;
  }
  WritePin(out_, !SecTimerExpired(deadline_));
}

// ---- impulse relay

void TNodFnctTeleBreaker::HandleStage(uint8_t stage) {
  TNodFnctEdgeInputs::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMaxDelay, ClassTNodPropVirtualLong, kNodDeclared, kTextMaxDelay);
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualDigital, 0, "Out");
    SetInputCount(MinimumInputs());
  }
}

bool TNodFnctTeleBreaker::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kMaxDelay) {
    ValueFromLong(value, max_delay_);
  } else if (id == kOut) {
    ValueFromBool(value, state_);
  } else {
    return TNodFnctEdgeInputs::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctTeleBreaker::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kMaxDelay) {
    StoreChildLongClamped(*this, id, value, max_delay_, 0, kMaxRelayDelay);
  } else if (id == kOut) {
    StoreChildBoolean(*this, id, value, state_);
  } else {
    return TNodFnctEdgeInputs::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctTeleBreaker::Compute() {
  const bool s = state_;
  bool state = s;
  if (TakeTrigger()) {
    state = !s;
    // Armed only when switching on, since an edge that switches off needs no deadline. With
    // MaxDelay 30, an edge at uptime 100 sets the deadline to 130, and another at 110 releases the
    // relay early. With MaxDelay 0 the deadline is armed too, but the test below ignores it.
    if (state) SecTimerArm(deadline_, max_delay_);
  } else if (s && max_delay_ > 0 && SecTimerExpired(deadline_)) {
    state = false;
  }
  UpdateByteField(*this, kOut, state, state_);
}

// ---- digital trigger

void TNodFnctTriggerDigital::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kRise, ClassTNodPropVirtualLong, kNodDeclared, kTextRise);
    DeclareProperty(kFall, ClassTNodPropVirtualLong, kNodDeclared, kTextFall);
    in_ = AddBlockPin<TNodPropIOInBoolean>(*this, kIn, ClassTNodPropIOInBoolean, 1, "In");
    AddBlockPin<TNodPropIO>(*this, kOut, ClassTNodPropIOOutVirtualDigital, 1, "Out");
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
  }
}

bool TNodFnctTriggerDigital::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kRise || id == kFall) {
    ValueFromLong(value, id == kRise ? rise_ : fall_);
  } else if (id == kOut) {
    ValueFromBool(value, state_);
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctTriggerDigital::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kRise || id == kFall) {
    // While input and output agree, a new delay is used at the next Compute; a change already
    // pending keeps the deadline it was armed with.
    StoreChildLongClamped(*this, id, value, id == kRise ? rise_ : fall_, 0, kMaxRelayDelay);
  } else if (id == kOut) {
    StoreChildBoolean(*this, id, value, state_);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctTriggerDigital::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryTime, kPicBlockDigital);
}

void TNodFnctTriggerDigital::Compute() {
  // The deadline is re-armed while nothing is pending, with the delay of the change that may come next:
  // Rise while the output is off, Fall while it is on.
  const bool v = ReadPin(in_);
  if (v == state_ || restart_) {
    restart_ = false;
    // When both levels agree, the next change can only be to the opposite level. When they differ,
    // which gets here only through restart_, the pending level is the input's own, so it must
    // still hold its full delay after the first Compute. With Rise 3 and the output off, a last
    // match at uptime 50 arms 53; an input that drops back before then matches again and re-arms.
    const bool next = v == state_ ? !v : v;
    SecTimerArm(deadline_, next ? rise_ : fall_);
  } else if (SecTimerExpired(deadline_)) {
    UpdateByteField(*this, kOut, v, state_);
  }
}

// ---- signal delays

void TNodFnctDelayAbstract::HandleStage(uint8_t stage) {
  // Made before the base class handles the start, so the ring is already there for whatever that
  // stage sets off. A null ring_ marks a block that is not running, and Compute then does nothing.
  if (stage == kNodStageStart) MakeRing();
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    clear_ = AddBlockPin<TNodPropIOInBoolean>(*this, kClear, ClassTNodPropIOInBoolean, 0, "Clear");
    DeclareProperty(kStepTime, ClassTNodPropVirtualSmall, kNodDeclared, kTextTimerStepTime);
    DeclareProperty(kDelay, ClassTNodPropVirtualLong, kNodDeclared, kTextTimerDelay);
    // The pin's class depends on Digital(), so in_ keeps the common base type and ReadIn() casts
    // it by the same test.
    in_ = AddBlockPin<TNodPropIO>(*this, kIn, Digital() ? ClassTNodPropIOInBoolean : ClassTNodPropIOInAnalog,
                                  2, "In");
    AddBlockPin<TNodPropIO>(*this, kOut,
                            Digital() ? ClassTNodPropIOOutVirtualDigital : ClassTNodPropIOOutVirtualAnalog, 0,
                            "Out");
  } else if (stage == kNodStageStop || stage == kNodStageFree) {
    ring_.reset();
    if (stage == kNodStageFree) {
      in_ = nullptr;
      clear_ = nullptr;
    }
  }
}

bool TNodFnctDelayAbstract::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kStepTime) {
    ValueFromSmall(value, step_time_);
  } else if (id == kDelay) {
    ValueFromLong(value, delay_);
  } else if (id == kOut) {
    if (Digital()) {
      ValueFromBool(value, out_ != 0);
    } else {
      ValueFromDouble(value, out_);
    }
  } else {
    return TNodFnct::GetChildValue(id, value);
  }
  return true;
}

bool TNodFnctDelayAbstract::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kStepTime) {
    // The ring is rebuilt only while running; otherwise the Start stage makes it from the values
    // stored by then. Samples taken at the old step would not fit the new spacing.
    if (StoreChildSmallClamped(*this, id, value, step_time_, 0, 3) && ring_ != nullptr) MakeRing();
  } else if (id == kDelay) {
    if (StoreChildLongClamped(*this, id, value, delay_, 0, kMaxDelay) && ring_ != nullptr) MakeRing();
  } else if (id == kOut) {
    // A digital value is kept in the same double as 0 or 1. A written output lasts until the next
    // step, or the next pass-through Compute, replaces it.
    UpdateDoubleField(*this, id, Digital() ? (ValueAsBool(value) ? 1 : 0) : ValueAsDouble(value), out_);
  } else {
    return TNodFnct::SetChildValue(id, value);
  }
  return true;
}

void TNodFnctDelayAbstract::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node.Parent() != this || node.Id() != kStepTime) {
    TNodFnct::WriteValueCell(node, editable);
    return;
  }
  p->BeginSelect(1, 0, node.GetPath(), true, "", false);
  for (int32_t i = 0; i < 4; ++i)
    p->AddOption(IntToStr(i), GetText(kTextStepFirst + static_cast<uint32_t>(i)), i == step_time_, "");
  p->EndSelect();
}

void TNodFnctDelayAbstract::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryTime, Digital() ? kPicBlockDigital : kPicBlockAnalog);
}

void TNodFnctDelayAbstract::MakeRing() {
  // One byte per digital sample, eight per analog one, with room for Delay samples: an analog
  // Delay of 1000 needs 8000 bytes of samples. A Delay of 0 is never stepped, as Compute passes
  // the input through first.
  ring_ = std::make_unique<TFIFO>(Digital() ? 1 : 8, static_cast<uint32_t>(delay_));
  filled_ = false;
}

double TNodFnctDelayAbstract::ReadIn() {
  if (in_ == nullptr) return 0;
  return Digital() ? (static_cast<TNodPropIOInBoolean*>(in_)->GetValue() ? 1 : 0)
                   : static_cast<TNodPropIOInAnalog*>(in_)->GetValue();
}

void TNodFnctDelayAbstract::Compute() {
  if (ring_ == nullptr) return;
  if (delay_ == 0 || ReadPin(clear_)) {
    UpdateDoubleField(*this, kOut, ReadIn(), out_);
    // Empties the ring once, not on every Compute while Clear is held.
    if (filled_) {
      ring_->Clear();
      filled_ = false;
    }
    return;
  }
  const uint8_t field = LocalClockField(*this, static_cast<uint8_t>(step_time_));
  // Steps when the clock field changes, not after a fixed time: with StepTime at minutes, a step
  // falls at the turn of the minute. Several changes between two Computes still give one step.
  if (field == last_field_) return;
  last_field_ = field;
  Step();
  // Means that the ring holds something to clear, not that it is full.
  filled_ = true;
}

void TNodFnctDelayAbstract::Step() {
  const double v = ReadIn();
  uint8_t record[8] = {};
  // With an empty ring the first sample goes straight out.
  double out = v;
  if (!ring_->IsFull()) {
    if (ring_->FillCount() > 0) ring_->GetAt(record, 0);
    if (ring_->FillCount() > 0) out = Digital() ? record[0] : SampleOf(record);
  } else {
    // In a full ring the write position holds the oldest sample, so it must be read before Push
    // overwrites it. With Delay 3 and inputs a, b, c, d, e, the outputs are a, a, a, a, b: the
    // fourth step is the first to read from a full ring.
    ring_->GetAt(record, ring_->WriteIndex());
    out = Digital() ? record[0] : SampleOf(record);
  }
  // The buffer is reused for the new sample, which is possible because the old one is already in
  // out.
  if (Digital()) {
    record[0] = v != 0 ? 1 : 0;
  } else {
    std::memcpy(record, &v, sizeof v);
  }
  ring_->Push(record);
  UpdateDoubleField(*this, kOut, out, out_);
}

// ---- chronometer

void TNodFnctChrono::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    run_ = AddBlockPin<TNodPropIOInBoolean>(*this, kRun, ClassTNodPropIOInBoolean, 1, "Run");
    clear_ = AddBlockPin<TNodPropIOInBoolean>(*this, kClear, ClassTNodPropIOInBoolean, 3, "Clear");
    AddBlockPin<TNodPropIO>(*this, kValue, ClassTNodPropIOOutVirtualAnalog, 1, "Value");
    reference_ = GetUptime();
  } else if (stage == kNodStageFree) {
    run_ = clear_ = nullptr;
  }
}

bool TNodFnctChrono::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kValue) {
    ValueFromLong(value, count_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctChrono::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kValue) {
    // Writing the count leaves reference_ alone, so a running chronometer carries on from the
    // written value.
    StoreChildLongClamped(*this, id, value, count_, 0, kMaxChronoCount);
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctChrono::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryTime, kPicBlockAnalog);
}

void TNodFnctChrono::Compute() {
  const int32_t t = GetUptime();
  int32_t count = count_;
  if (ReadPin(clear_)) {
    // Clear wins over Run, and moving the reference keeps the time spent cleared from being
    // counted later.
    reference_ = t;
    count = 0;
  } else if (!ReadPin(run_)) {
    // The reference follows uptime while stopped, so a pause adds nothing when Run returns.
    reference_ = t;
  } else if (t != reference_) {
    // If uptime is behind the reference, the gap is unusable and one second is counted: reference
    // 100 and uptime 5 give reference 4, adding 1.
    if (t < reference_) reference_ = t - 1;
    // Adds the whole time since the last Compute, so a late call loses no seconds: reference 100
    // and uptime 103 add 3. The count stops at its limit.
    count = std::min(kMaxChronoCount, count + (t - reference_));
    reference_ = t;
  }
  UpdateLongField(*this, kValue, count, count_);
}
