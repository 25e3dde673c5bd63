/*
 * Defines the property nodes of the tree: the class descriptors that tie each type to its parent,
 * value kind and class id, and the value access of the types that store their value. Reads wrap
 * the stored field in a TZODValue; writes hand the incoming value, the field and the node itself
 * to a Store helper for the kind. Blobs go through StoreBlobValue, which compares, copies and
 * announces. Three classes bend the pattern: TNodPropSet limits its number, TNodPropProcedure acts
 * as a momentary trigger, and TNodPropZIL keeps a short but reads as text.
 */
#include "nodes/properties.h"

#include <cstring>

#include "kernel/conversions.h"
#include "nodes/root.h"
#include "nodes/values.h"

constexpr uint32_t kIconProcedure = 5745;

// The second NodInfo argument is the class id by which stored records are matched to nodes and
// missing nodes are created, so changing one breaks the reading of existing streams. Apart from
// TNodPropZIL, which shares 19 with TNodPropShort, no id in this table appears twice.
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualBoolean, TNodPropVirtual, NodInfo(kKindBoolean, 184, kIconBool, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualSmall, TNodPropVirtual, NodInfo(kKindSmall, 185, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualShort, TNodPropVirtual, NodInfo(kKindShort, 186, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualLong, TNodPropVirtual, NodInfo(kKindLong, 187, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualSingle, TNodPropVirtual, NodInfo(kKindSingle, 188, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualDouble, TNodPropVirtual, NodInfo(kKindDouble, 189, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualString, TNodPropVirtual, NodInfo(kKindString, 190, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualBLOB, TNodPropVirtual, NodInfo(kKindBlob, 191, kIconBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualDataGrid, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 30));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualPath, TNodPropVirtualString, NodInfoDefault(kKindString, 26));
ORVO_NOD_CLASS_DEFINE(TNodPropBoolean, TNodPropVirtualBoolean, NodInfo(kKindBoolean, 17, kIconBool, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropSmall, TNodPropVirtualSmall, NodInfo(kKindSmall, 18, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropShort, TNodPropVirtualShort, NodInfo(kKindShort, 19, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropLong, TNodPropVirtualLong, NodInfo(kKindLong, 20, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropSingle, TNodPropVirtualSingle, NodInfo(kKindSingle, 21, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropDouble, TNodPropVirtualDouble, NodInfo(kKindDouble, 22, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropString, TNodPropVirtualString, NodInfo(kKindString, 23, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropStr15, TNodPropVirtualString, NodInfo(kKindString, 177, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropStr31, TNodPropVirtualString, NodInfo(kKindString, 178, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropStr63, TNodPropVirtualString, NodInfo(kKindString, 179, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropStr127, TNodPropVirtualString, NodInfo(kKindString, 180, kIconText, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropBLOB, TNodPropVirtualBLOB, NodInfo(kKindBlob, 24, kIconBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropID, TNodPropLong, NodInfoDefault(kKindLong, 4));
ORVO_NOD_CLASS_DEFINE(TNodPropDelay, TNodPropLong, NodInfoDefault(kKindLong, 28));
ORVO_NOD_CLASS_DEFINE(TNodPropSet, TNodPropLong, NodInfoDefault(kKindLong, 176));
ORVO_NOD_CLASS_DEFINE(TNodPropProcedure, TNodPropBoolean, NodInfo(kKindBoolean, 25, kIconProcedure, 0));
// No id of its own: a stored record of it that no owner declares any more reads back as a TNodPropShort.
ORVO_NOD_CLASS_DEFINE(TNodPropZIL, TNodPropShort, NodInfo(kKindShort, 19, kIconNumber, 0));

// ---- blob store

bool StoreBlobValue(TNod& node, std::unique_ptr<TBuffer>& field, const TZODValue& value) {
  TBuffer* in = ValueAsBuffer(value);
  if (in == nullptr || in->Size() == 0) {
    // No buffer (or an empty one): the field is emptied and the change announced.
    if (field) field->Clear();
    // This path compares nothing, so an empty input calls Changed() even when the field was
    // already empty or absent.
    return node.Changed();
  }
  // The pointer test covers a node that is handed its own buffer. Without this return, the Reset
  // below would wipe the source before it is copied. Equal content also ends here, with false and
  // no Changed().
  if (field && (field.get() == in || field->Equals(in))) return false;
  if (field) {
    field->Reset();
  } else {
    // The first content: storage of its size made at once, with the minimum capacity and grow step of an
    // empty buffer (TBuffer(0, 0)) that took it.
    field = std::make_unique<TBuffer>(in->Size(), 0);
    field->SetMinCapacity(0);
  }
  if (!field->Append(in->Data(), in->Size())) return false;
  // Shrinking comes after the append, when the final size is known; Changed() comes last, so
  // whoever reads the node from there finds the complete new content.
  field->Shrink(false);
  return node.Changed();
}

// ---- stored properties

bool TNodPropBoolean::GetValue(TZODValue& value) {
  ValueFromBool(value, value_);
  return true;
}
bool TNodPropBoolean::SetValue(const TZODValue& value) {
  StoreBoolean(*this, nullptr, value, value_);
  // The answer is true whether or not the stored value differed; the other stored properties below
  // do the same.
  return true;
}

bool TNodPropSmall::GetValue(TZODValue& value) {
  ValueFromSmall(value, value_);
  return true;
}
bool TNodPropSmall::SetValue(const TZODValue& value) {
  StoreSmall(*this, nullptr, value, value_);
  return true;
}

bool TNodPropShort::GetValue(TZODValue& value) {
  ValueFromShort(value, value_);
  return true;
}
bool TNodPropShort::SetValue(const TZODValue& value) {
  StoreShort(*this, nullptr, value, value_);
  return true;
}

bool TNodPropLong::GetValue(TZODValue& value) {
  ValueFromLong(value, value_);
  return true;
}
bool TNodPropLong::SetValue(const TZODValue& value) {
  StoreLong(*this, nullptr, value, value_);
  return true;
}

bool TNodPropSingle::GetValue(TZODValue& value) {
  ValueFromSingle(value, value_);
  return true;
}
bool TNodPropSingle::SetValue(const TZODValue& value) {
  StoreSingle(*this, nullptr, value, value_);
  return true;
}

bool TNodPropDouble::GetValue(TZODValue& value) {
  ValueFromDouble(value, value_);
  return true;
}
bool TNodPropDouble::SetValue(const TZODValue& value) {
  StoreDouble(*this, nullptr, value, value_);
  return true;
}

bool TNodPropString::GetValue(TZODValue& value) {
  ValueFromStr(value, value_);
  return true;
}
bool TNodPropString::SetValue(const TZODValue& value) {
  StoreString(*this, nullptr, value, value_, MaxLength());
  return true;
}

template <size_t N>
bool TNodPropStrN<N>::GetValue(TZODValue& value) {
  ValueFromStr(value, value_);
  return true;
}
template <size_t N>
bool TNodPropStrN<N>::SetValue(const TZODValue& value) {
  StoreTruncated(*this, nullptr, value, value_, N);
  return true;
}
// The member definitions are in this source file, so other files can link only against the lengths
// instantiated here. A further length needs its own line.
template class TNodPropStrN<15>;
template class TNodPropStrN<31>;
template class TNodPropStrN<63>;
template class TNodPropStrN<127>;

void TNodPropBLOB::HandleStage(uint8_t stage) {
  TNodPropVirtualBLOB::HandleStage(stage);
  // A value set before the create stage has already made a buffer through StoreBlobValue; the test
  // keeps that content instead of replacing it with an empty buffer.
  if (stage == kNodStageCreate && !buffer_) buffer_ = std::make_unique<TBuffer>(0, 0);
  if (stage == kNodStageFree) buffer_.reset();
}
bool TNodPropBLOB::GetValue(TZODValue& value) {
  // The node keeps ownership of the buffer. The pointer is null before the create stage, unless a
  // value was set, and after the free stage.
  ValueFromBlob(value, buffer_.get());
  return true;
}
bool TNodPropBLOB::SetValue(const TZODValue& value) {
  StoreBlobValue(*this, buffer_, value);
  return true;
}
uint32_t TNodPropBLOB::GetValueSize() {
  return buffer_ ? buffer_->Size() : 0;
}

// ---- special classes

bool TNodPropSet::SetValue(const TZODValue& value) {
  // Clamped to 0..maximum (a maximum below 0 gives 0).
  StoreLongClamped(*this, nullptr, value, value_, 0, maximum_ > 0 ? maximum_ : 0);
  return true;
}

bool TNodPropProcedure::SetValue(const TZODValue& value) {
  // Writes of false, and any write while the node is not running, are accepted but ignored, so a
  // true value loaded before the start triggers nothing.
  if (State() != kNodStateRunning || !ValueAsBool(value)) return true;
  value_ = 1;
  Changed();
  // The value is 1 only during Changed(), so code called from there reads true. The return to 0 is
  // not announced, and the next true write triggers again.
  value_ = 0;
  return true;
}

bool TNodPropZIL::GetValue(TZODValue& value) {
  // Zero means no number and reads as empty text; 42 reads as "/ZIL0042".
  if (value_ == 0) {
    ValueFromStr(value, "");
    return true;
  }
  char url[16];
  std::snprintf(url, sizeof url, "/ZIL%04d", int(value_));
  ValueFromStr(value, url);
  return true;
}

bool TNodPropZIL::SetValue(const TZODValue& value) {
  std::string text = ValueAsStr(value);
  int32_t n = 0;
  if (!text.empty()) {
    // The length test comes first so that the four index reads and substr(4, 4) stay in range.
    // Either letter case is accepted.
    bool prefixed = text.size() >= 4 && (text[0] == '/') && (text[1] == 'Z' || text[1] == 'z') &&
                    (text[2] == 'I' || text[2] == 'i') && (text[3] == 'L' || text[3] == 'l');
    // After the prefix at most four characters count, so "/ZIL12345" gives 1234, while plain
    // "12345" is converted whole and then limited to 9999.
    n = prefixed ? StrToInt(text.substr(4, 4)) : StrToInt(text);
    if (n < 0) n = 0;
    if (n > 9999) n = 9999;
  }
  TZODValue number;
  // The limits 0 to 9999 make the narrowing to int16_t lossless and keep the number within the
  // four digits that GetValue prints.
  ValueFromShort(number, static_cast<int16_t>(n));
  StoreShort(*this, nullptr, number, value_);
  return true;
}
