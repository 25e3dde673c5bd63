/*
 * Routes values by an analog index: several inputs to one output, one input to several outputs, or
 * a single true among digital outputs. Compute reads the index pin through BlockIndex, then copies
 * a value with CopyPinValue or writes the digital outputs directly. The demultiplexer and one-of-X
 * blocks keep their outputs in the dynamic input list of the base class, so there InputPin and
 * InputCount refer to outputs.
 */
#include "functions/blocks/mux.h"

#include <algorithm>

#include "functions/blocks/block_pins.h"
#include "kernel/conversions.h"

namespace {

// Class names and button hints (assets/texts/functions/mux.txt).
constexpr uint32_t kTextMuxLogic = 957070;
constexpr uint32_t kTextMuxAnalog = 957071;
constexpr uint32_t kTextMuxString = 957072;
constexpr uint32_t kTextDemuxLogic = 957073;
constexpr uint32_t kTextDemuxAnalog = 957074;
constexpr uint32_t kTextDemuxString = 957075;
constexpr uint32_t kTextComBool = 957076;
constexpr uint32_t kTextAddOutput = 957077;     // "Ajouter une sortie"
constexpr uint32_t kTextRemoveOutput = 957078;  // "Retirer une sortie"

void CopyPinValue(TNod& from, TNod& to) {
  // Passing through TZODValue lets one Compute serve digital, analog and text pins. If the source
  // gives no value, the target is not written.
  TZODValue value;
  if (from.GetValue(value)) to.SetValue(value);
}

uint32_t PictureOf(uint32_t category) {
  return category == kTextCategoryLogic    ? kPicBlockDigital
         : category == kTextCategoryString ? kPicBlockText
                                           : kPicBlockAnalog;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFnctMultiplexeur, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctMultiplexeurLogic, TNodFnctMultiplexeur,
                      NodInfo(kKindNil, 578, kIconFnct, kTextMuxLogic));
ORVO_NOD_CLASS_DEFINE(TNodFnctMultiplexeurAnalog, TNodFnctMultiplexeur,
                      NodInfo(kKindNil, 580, kIconFnct, kTextMuxAnalog));
ORVO_NOD_CLASS_DEFINE(TNodFnctMultiplexeurStr, TNodFnctMultiplexeur,
                      NodInfo(kKindNil, 652, kIconFnct, kTextMuxString));
ORVO_NOD_CLASS_DEFINE(TNodFnctDemulti, TNodFnctDynIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctDemultiLogic, TNodFnctDemulti,
                      NodInfo(kKindNil, 644, kIconFnct, kTextDemuxLogic));
ORVO_NOD_CLASS_DEFINE(TNodFnctDemultiAnalog, TNodFnctDemulti,
                      NodInfo(kKindNil, 645, kIconFnct, kTextDemuxAnalog));
ORVO_NOD_CLASS_DEFINE(TNodFnctDemultiStr, TNodFnctDemulti,
                      NodInfo(kKindNil, 653, kIconFnct, kTextDemuxString));
ORVO_NOD_CLASS_DEFINE(TNodFnctComBool, TNodFnctDynIO, NodInfo(kKindNil, 646, kIconFnct, kTextComBool));

int8_t BlockIndex(double x) {
  // Clamping before the cast keeps large indexes from wrapping: 257 becomes 127, whereas a bare
  // cast would turn it into 1 and select a real pin.
  return static_cast<int8_t>(std::clamp(FloatToInt(x), -128, 127));
}

// ---- multiplexers

void TNodFnctMultiplexeur::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetDrawingBase(3);
    SetInputLayout(kFirstIn, InputClass());
    index_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIndex, ClassTNodPropIOInAnalog, 1, "Index");
    out_ = AddBlockPin<TNodPropIO>(*this, kOut, OutputClass(), 3, "Out");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    index_ = nullptr;
    out_ = nullptr;
  }
}

void TNodFnctMultiplexeur::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, Category(), PictureOf(Category()));
}

void TNodFnctMultiplexeur::Compute() {
  if (out_ == nullptr) return;
  // std::clamp needs a lower bound no greater than the upper one, hence the max with 1 for a count
  // of zero. With three inputs, index 0 reads input 1 and index 7 reads input 3.
  const int i = std::clamp<int>(BlockIndex(ReadPin(index_)), 1, std::max(1, InputCount()));
  if (TNodPropIO* in = InputPin(i)) CopyPinValue(*in, *out_);
}

// ---- demultiplexers

void TNodFnctDemulti::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetDrawingBase(1);
    SetCaptionText(kTextPinOut);
    SetHintTexts(kTextAddOutput, kTextRemoveOutput);
    // The dynamic list gets the output class here, so the pins it holds are outputs.
    SetInputLayout(kFirstOut, OutputClass());
    index_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIndex, ClassTNodPropIOInAnalog, 1, "Index");
    input_ = AddBlockPin<TNodPropIO>(*this, kInput, InputClass(), 3, "Input");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    index_ = nullptr;
    input_ = nullptr;
  }
}

void TNodFnctDemulti::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, Category(), PictureOf(Category()));
}

void TNodFnctDemulti::Compute() {
  if (input_ == nullptr) return;
  const int i = BlockIndex(ReadPin(index_));
  // Unlike the multiplexer, the index is not clamped: this relies on InputPin giving null for a
  // number outside the list, zero and negatives included.
  if (TNodPropIO* out = InputPin(i)) CopyPinValue(*input_, *out);
}

// ---- one of X

void TNodFnctComBool::HandleStage(uint8_t stage) {
  TNodFnctDynIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetDrawingBase(1);
    SetCaptionText(kTextPinOut);
    SetHintTexts(kTextAddOutput, kTextRemoveOutput);
    SetInputLayout(kFirstOut, ClassTNodPropIOOutDigital);
    index_ = AddBlockPin<TNodPropIOInAnalog>(*this, kIndex, ClassTNodPropIOInAnalog, 1, "Index");
    SetInputCount(MinimumInputs());
  } else if (stage == kNodStageFree) {
    index_ = nullptr;
  }
}

void TNodFnctComBool::GetKindRecord(TKindRecord& record) {
  TNodFnctDynIO::GetKindRecord(record);
  SetBlockDrawing(record, kTextCategoryLogic, kPicBlockDigital);
}

void TNodFnctComBool::Compute() {
  const int index = BlockIndex(ReadPin(index_));
  const bool valid = index >= 1 && index <= InputCount();
  // active_ starts true, so an invalid index on the first run still clears the outputs. With three
  // outputs, index 2 gives 0, 1, 0, index 5 then gives 0, 0, 0, and index 9 after that returns
  // here.
  if (!valid && !active_) return;
  active_ = valid;
  for (int n = 1; n <= InputCount(); ++n)
    WritePin(static_cast<TNodPropIOOutDigital*>(InputPin(n)), valid && n == index);
}
