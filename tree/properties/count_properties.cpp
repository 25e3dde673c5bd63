#include "tree/properties/count_properties.h"

#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"

namespace {

constexpr uint32_t kIconCount = 203;  // the numbers' icon

// A digit count's value: "---" for the value that means none (or automatic), else the number, in italics;
// its editor a select named with the property's path.
bool WriteDigitCount(TNod& node, bool edit, int first, int last, int none_value, bool offer_none) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return false;
  const int value = GetAsSmall(node);
  const bool none = value < first || value > last;
  if (!edit) {
    page->WriteSpanText(none ? "---" : IntToStr(value), false, true);
    return true;
  }
  page->BeginSelect(1, 0, node.GetPath(), false, "", false);
  if (offer_none) page->AddOption(IntToStr(none_value), "---", none, "");
  for (int n = first; n <= last; ++n) page->AddOption(IntToStr(n), IntToStr(n), n == value, "");
  page->EndSelect();
  return true;
}

}  // namespace

// Both report a Long in their class information although their value records are Smalls.
ORVO_NOD_CLASS_DEFINE(TNodPropIntegerCount, TNodPropSmall,
                      NodInfo(kKindLong, 93, kIconCount, kTextIntegerCount));
ORVO_NOD_CLASS_DEFINE(TNodPropDecimalCount, TNodPropSmall,
                      NodInfo(kKindLong, 94, kIconCount, kTextDecimalCount));

bool TNodPropIntegerCount::SetValue(const TZODValue& value) {
  StoreSmallClamped(*this, nullptr, value, value_, 0, 14);
  return true;
}

// Integer digits: "---" (0, no limit) then 1..14.
bool TNodPropIntegerCount::WriteValueHtml(bool edit) {
  return WriteDigitCount(*this, edit, 1, 14, 0, true);
}

void TNodPropDecimalCount::HandleStage(uint8_t stage) {
  TNodPropSmall::HandleStage(stage);
  if (stage == kNodStageCreate) {
    value_ = 1;
    maximum_ = 8;
  }
}

bool TNodPropDecimalCount::SetValue(const TZODValue& value) {
  int8_t v = ValueAsSmall(value);
  // Files older than 3.6.0.0 stored 0 for the automatic choice.
  TNodTreeState* tree = TreeState();
  if (v == 0 && tree != nullptr && tree->Loading) {
    auto* root = dynamic_cast<TNodRoot*>(tree);
    if (root != nullptr && root->LoadedFileVersion < 0x03060000u) v = 9;
  }
  if (v < 0 || v > maximum_) v = static_cast<int8_t>(maximum_ + 1);
  TZODValue number;
  ValueFromSmall(number, v);
  StoreSmall(*this, nullptr, number, value_);
  return true;
}

// Decimals: "---" (automatic, maximum + 1) unless the owner hides it, then 0..maximum.
bool TNodPropDecimalCount::WriteValueHtml(bool edit) {
  return WriteDigitCount(*this, edit, 0, Maximum(), Maximum() + 1, !HideAuto());
}
