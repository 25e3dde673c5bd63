/*
 * Carries a block from creation to its repeated computation. The creation stage makes the child
 * nodes, the start stage computes once so that outputs have a value early, and the free stage
 * drops the pointers kept to children. For dynamic blocks, a written "InCount" and the add and
 * remove buttons both end in SetInputCount, which keeps pins and count in step. A subclass must
 * give its input layout first, because SetInputCount does nothing while the input class is the
 * abstract one. The empty block shows the output path: Compute stores the result and announces it,
 * and GetChildValue hands it out.
 */
#include "resources/function_block.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/view.h"

ORVO_NOD_CLASS_DEFINE(TNodFnct, TNodMajor, NodInfoSystemOnly(kKindNil, 63, kIconFnct, kTextFonctions));
ORVO_NOD_CLASS_DEFINE(TNodFnctDynIO, TNodFnct, NodInfoSystemOnly(kKindNil, 63, kIconFnct, kTextFonctions),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctNil, TNodFnct, NodInfo(kKindNil, 321, kIconFnct, kTextFnctNil));

TNodFnct* NearestBlockOf(TNod* node) {
  for (; node != nullptr; node = node->Parent()) {
    if (node->IsOfClass(ClassTNodFnct)) return static_cast<TNodFnct*>(node);
  }
  return nullptr;
}

// ---- TNodFnct

void TNodFnct::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage == kNodStageCreate) {
    view_ = static_cast<TNodView*>(DeclareNamedChild(kFnctView, ClassTNodViewFnct, kNodDeclared, kViewName));
  } else if (stage == kNodStageStart) {
    Compute();
  } else if (stage == kNodStageFree) {
    view_ = nullptr;
  }
}

std::string TNodFnct::GetLabel() const {
  return CutText(GetName(), kFnctLabelMax);
}

std::string TNodFnct::GetChildLabel(int32_t id) const {
  TNod* child = ChildById(id);
  // A child that does not exist yet still gets a label, from the name its id stands for.
  std::string name = child != nullptr ? child->GetName() : GetChildName(id);
  return CutText(GetName() + "." + name, kFnctChildLabelMax);
}

void TNodFnct::AnswerActorCall(TActorCall&) {}

void TNodFnct::WriteHeaderExtra(uint64_t&) {}

void TNodFnct::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
}

void TNodFnct::FillKindRecordBase(TKindRecord& record) {
  TNodInfo info = GetInfo();
  // Starts from a blank record, so nothing survives from an earlier use of the caller's record.
  record = TKindRecord();
  record.Picture = info.Icon;
  record.FramePicture1 = kPicFnctFrame;
  record.FramePicture2 = kPicFnctBody;
  record.Icon = info.Icon;
  record.GridWidth = 4;
  record.GridHeight = 3;
  record.NameText = info.NameText;
  record.ClassId = info.ClassId;
}

void TNodFnct::Compute() {}

// ---- TNodFnctDynIO

void TNodFnctDynIO::HandleStage(uint8_t stage) {
  // Set before the base class handles the creation stage, so code run from there already sees a
  // dynamic block.
  if (stage == kNodStageCreate) SetDynamicInputs(true);
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kFnctInCount, ClassTNodPropVirtualShort, kNodDeclared, 0);
  } else if (stage == kNodStageFree) {
    // The count is left alone; InputPin then answers nullptr from the emptied slots.
    inputs_.fill(nullptr);
  }
}

std::string TNodFnctDynIO::GetChildName(int32_t id) const {
  if (id == kFnctInCount) return "InCount";
  return TNodFnct::GetChildName(id);
}

bool TNodFnctDynIO::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kFnctInCount) {
    ValueFromShort(value, count_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

bool TNodFnctDynIO::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kFnctInCount) {
    // A wide first limit before the real one: a written 50 passes here and becomes 8 in
    // SetInputCount.
    SetInputCount(std::clamp(ValueAsLong(value), -1000, 1000));
    return true;
  }
  return TNodFnct::SetChildValue(id, value);
}

void TNodFnctDynIO::SetInputLayout(int32_t first_id, const TNodClass& input_class) {
  first_id_ = first_id;
  input_class_ = &input_class;
}

std::string TNodFnctDynIO::GetInputName(int n) const {
  return CutText(GetText(caption_text_) + IntToStr(n), 19);
}

void TNodFnctDynIO::SetInputCount(int n) {
  if (input_class_ == &ClassTNodPropIO) return;
  // With a minimum of 2, a request for 9 gives 8, 1 gives 2 and 5 stays 5. The loop then visits
  // all slots even when the count is unchanged, so a missing pin is made again.
  int count = n >= kFnctMaxInputs + 1 ? kFnctMaxInputs : (n < minimum_ ? minimum_ : n);
  for (int slot = 1; slot <= kFnctMaxInputs; ++slot) {
    TNodPropIO*& pin = inputs_[static_cast<size_t>(slot - 1)];
    if (slot > count) {
      if (pin != nullptr) {
        TNodPropIO* gone = pin;
        // The slot is emptied before the pin is disconnected and deleted, so code called on the
        // way finds nullptr and not a pin that is going away.
        pin = nullptr;
        gone->Disconnect();
        DeleteChild(gone);
      }
    } else if (pin == nullptr) {
      // Ids and drawing numbers follow from the slot: with first_id_ 10 and drawing_base_ 2, slot
      // 3 gets id 12 and drawing number 6.
      pin = GetOrCreateIOPin(*this, first_id_ + slot - 1, *input_class_,
                             static_cast<int16_t>(drawing_base_ + 2 * (slot - 1)), true, false,
                             GetInputName(slot));
    }
  }
  // Announced after the pins are in place, and only for a real change.
  if (count != count_) {
    count_ = static_cast<int8_t>(count);
    ChildChanged(kFnctInCount);
  }
}

TNodPropIO* TNodFnctDynIO::InputPin(int n) const {
  if (n < 1 || n > count_) return nullptr;
  return inputs_[static_cast<size_t>(n - 1)];
}

void TNodFnctDynIO::HandleCommand(int code) {
  TNodFnct::HandleCommand(code);
  if (code == kFnctActionAddInput) {
    // No limit test is needed here: at 8 inputs, or at the minimum below, SetInputCount brings the
    // number back to the current count.
    SetInputCount(count_ + 1);
  } else if (code == kFnctActionRemoveInput) {
    SetInputCount(count_ - 1);
  }
}

// ---- TNodFnctNil

void TNodFnctNil::HandleStage(uint8_t stage) {
  TNodFnct::HandleStage(stage);
  if (stage == kNodStageCreate) {
    in_ = static_cast<TNodPropIOInString*>(
        CreateIOPin(*this, kIn, ClassTNodPropIOInString, 1, true, false, kTextPinIn));
    CreateIOPin(*this, kOut, ClassTNodPropIOOutVirtualDigital, 1, true, false, kTextPinOut);
  } else if (stage == kNodStageFree) {
    in_ = nullptr;
  }
}

bool TNodFnctNil::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kOut) {
    ValueFromStr(value, text_);
    return true;
  }
  return TNodFnct::GetChildValue(id, value);
}

void TNodFnctNil::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  record.CategoryText = kTextCategoryOthers;
}

void TNodFnctNil::Compute() {
  if (in_ == nullptr) return;
  const std::string& text = in_->GetValue();
  // Cut before the comparison: a text longer than 255 characters compared whole would differ from
  // the stored one at every cycle and announce a change each time.
  std::string_view cut = std::string_view(text).substr(0, kFnctNilTextMax);
  if (cut == text_) return;
  text_.assign(cut);
  ChildChanged(kOut);
}
