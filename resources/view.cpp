#include "resources/view.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "resources/function_block.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodView, TNodMajor, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodViewRess, TNodView, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodViewFnct, TNodView, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));

namespace {

uint16_t CellNumber(std::string_view field) {
  return static_cast<uint16_t>(std::clamp(StrToInt(field), 0, 65535));
}

}  // namespace

void TNodView::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNod* parent = Parent();
  if (parent != nullptr && parent->IsOfClass(ClassTNodRess)) {
    kind_ = kViewResource;
    viewed_ = parent;
  } else if (parent != nullptr && parent->IsOfClass(ClassTNodFnct)) {
    kind_ = kViewBlock;
    viewed_ = parent;
  } else {
    kind_ = kViewOther;
    viewed_ = this;
  }
}

std::string TNodView::GetLabel() const {
  const TNod* parent = Parent();
  return parent != nullptr ? CutText(parent->GetLabel(), 63) : TNodMajor::GetLabel();
}

bool TNodView::GetValue(TZODValue& value) {
  ValueFromStr(value, UIntToStr(x_) + "|" + UIntToStr(y_));
  return true;
}

bool TNodView::SetValue(const TZODValue& value) {
  std::string text = ValueAsStr(value);
  uint16_t x = CellNumber(GetField(text, 1, '|'));
  uint16_t y = CellNumber(GetField(text, 2, '|'));
  if (x != x_ || y != y_) {
    x_ = x;
    y_ = y;
    Changed();
  }
  return true;
}

void TNodView::GetKindRecord(TKindRecord& record) {
  record = TKindRecord();
}

void TNodViewRess::GetKindRecord(TKindRecord& record) {
  record = TKindRecord();
  if (Kind() != kViewResource) return;
  auto* resource = static_cast<TNodRess*>(Viewed());
  resource->FillKindRecordBase(record);
  resource->AdjustPictureSize(record);
}

void TNodViewFnct::GetKindRecord(TKindRecord& record) {
  record = TKindRecord();
  if (Kind() != kViewBlock) return;
  auto* block = static_cast<TNodFnct*>(Viewed());
  block->FillKindRecordBase(record);
  block->GetKindRecord(record);
}
