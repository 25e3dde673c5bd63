#include "nodes/properties.h"

#include <cstring>

#include "kernel/conversions.h"
#include "nodes/root.h"

// Icons of the value families (positions in the embedded files).
constexpr uint32_t kIconBool = 98;
constexpr uint32_t kIconNumber = 203;
constexpr uint32_t kIconText = 307;
constexpr uint32_t kIconBlob = 407;
constexpr uint32_t kIconProcedure = 5745;

#define PROP_CLASS(T, parent, info)                                                       \
  extern const TNodClass Class##T = {#T, &Class##parent, info, &NodNew<T>};               \
  const TNodClass& T::Class() const { return Class##T; }

PROP_CLASS(TNodPropVirtualBoolean, TNodPropVirtual, NodInfo(kKindBoolean, 184, kIconBool, 0))
PROP_CLASS(TNodPropVirtualSmall, TNodPropVirtual, NodInfo(kKindSmall, 185, kIconNumber, 0))
PROP_CLASS(TNodPropVirtualShort, TNodPropVirtual, NodInfo(kKindShort, 186, kIconNumber, 0))
PROP_CLASS(TNodPropVirtualLong, TNodPropVirtual, NodInfo(kKindLong, 187, kIconNumber, 0))
PROP_CLASS(TNodPropVirtualSingle, TNodPropVirtual, NodInfo(kKindSingle, 188, kIconNumber, 0))
PROP_CLASS(TNodPropVirtualDouble, TNodPropVirtual, NodInfo(kKindDouble, 189, kIconNumber, 0))
PROP_CLASS(TNodPropVirtualString, TNodPropVirtual, NodInfo(kKindString, 190, kIconText, 0))
PROP_CLASS(TNodPropVirtualBLOB, TNodPropVirtual, NodInfo(kKindBlob, 191, kIconBlob, 0))
PROP_CLASS(TNodPropVirtualDataGrid, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 30))
PROP_CLASS(TNodPropVirtualPath, TNodPropVirtualString, NodInfoDefault(kKindString, 26))
PROP_CLASS(TNodPropBoolean, TNodPropVirtualBoolean, NodInfo(kKindBoolean, 17, kIconBool, 0))
PROP_CLASS(TNodPropSmall, TNodPropVirtualSmall, NodInfo(kKindSmall, 18, kIconNumber, 0))
PROP_CLASS(TNodPropShort, TNodPropVirtualShort, NodInfo(kKindShort, 19, kIconNumber, 0))
PROP_CLASS(TNodPropLong, TNodPropVirtualLong, NodInfo(kKindLong, 20, kIconNumber, 0))
PROP_CLASS(TNodPropSingle, TNodPropVirtualSingle, NodInfo(kKindSingle, 21, kIconNumber, 0))
PROP_CLASS(TNodPropDouble, TNodPropVirtualDouble, NodInfo(kKindDouble, 22, kIconNumber, 0))
PROP_CLASS(TNodPropString, TNodPropVirtualString, NodInfo(kKindString, 23, kIconText, 0))
PROP_CLASS(TNodPropStr15, TNodPropVirtualString, NodInfo(kKindString, 177, kIconText, 0))
PROP_CLASS(TNodPropStr31, TNodPropVirtualString, NodInfo(kKindString, 178, kIconText, 0))
PROP_CLASS(TNodPropStr63, TNodPropVirtualString, NodInfo(kKindString, 179, kIconText, 0))
PROP_CLASS(TNodPropStr127, TNodPropVirtualString, NodInfo(kKindString, 180, kIconText, 0))
PROP_CLASS(TNodPropBLOB, TNodPropVirtualBLOB, NodInfo(kKindBlob, 24, kIconBlob, 0))
PROP_CLASS(TNodPropID, TNodPropLong, NodInfoDefault(kKindLong, 4))
PROP_CLASS(TNodPropDelay, TNodPropLong, NodInfoDefault(kKindLong, 28))
PROP_CLASS(TNodPropSet, TNodPropLong, NodInfoDefault(kKindLong, 176))
PROP_CLASS(TNodPropProcedure, TNodPropBoolean, NodInfo(kKindBoolean, 25, kIconProcedure, 0))
// No id of its own: a stored record of it that no owner declares any more reads back as a TNodPropShort.
PROP_CLASS(TNodPropZIL, TNodPropShort, NodInfo(kKindShort, 19, kIconNumber, 0))
// Both report a Long in their class information although their value records are Smalls.
PROP_CLASS(TNodPropIntegerCount, TNodPropSmall, NodInfo(kKindLong, 93, kIconNumber, kTextIntegerCount))
PROP_CLASS(TNodPropDecimalCount, TNodPropSmall, NodInfo(kKindLong, 94, kIconNumber, kTextDecimalCount))

#undef PROP_CLASS

bool (*IntegerCountHtmlHook)(TNodPropIntegerCount& node, bool edit) = nullptr;
bool (*DecimalCountHtmlHook)(TNodPropDecimalCount& node, bool edit) = nullptr;

// ---- store rules

namespace {

template <class T>
bool StoreExact(TNod& target, T& field, T value) {
  if (field == value) return false;
  field = value;
  target.Changed();
  return true;
}

template <class F>
bool StoreFloat(TNod& target, F& field, F value) {
  if (!(value < field) && !(value > field)) return false;  // equal, or both NaN
  field = value;
  target.Changed();
  return true;
}

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace

bool StoreFieldBool(TNod& target, uint8_t& field, bool value) {
  return StoreExact<uint8_t>(target, field, value ? 1 : 0);
}
bool StoreFieldInt8(TNod& target, int8_t& field, int8_t value) { return StoreExact(target, field, value); }
bool StoreFieldInt16(TNod& target, int16_t& field, int16_t value) { return StoreExact(target, field, value); }
bool StoreFieldInt32(TNod& target, int32_t& field, int32_t value) { return StoreExact(target, field, value); }
bool StoreFieldSingle(TNod& target, float& field, float value) { return StoreFloat(target, field, value); }
bool StoreFieldDouble(TNod& target, double& field, double value) { return StoreFloat(target, field, value); }

bool StoreFieldText(TNod& target, std::string& field, const std::string& value, size_t max) {
  std::string cut = Cut(value, max);
  if (cut == field) return false;
  field = std::move(cut);
  target.Changed();
  return true;
}

bool StoreFieldBuffer(TNod& target, std::unique_ptr<TBuffer>& field, const TZODValue& value) {
  TBuffer* in = ValueAsBuffer(value);
  if (in == nullptr || in->Size() == 0) {
    // No buffer (or an empty one): the field is emptied and the change announced.
    if (field) field->Clear();
    target.Changed();
    return true;
  }
  if (field && field->Equals(in)) return false;
  if (!field) field = std::make_unique<TBuffer>(0, 0);
  if (field.get() != in) {
    field->Reset();
    if (!field->Append(in->Data(), in->Size())) return false;
  }
  field->Shrink(false);
  target.Changed();
  return true;
}

// ---- stored properties

bool TNodPropBoolean::GetValue(TZODValue& value) {
  ValueFromBool(value, value_ != 0);
  return true;
}
bool TNodPropBoolean::SetValue(const TZODValue& value) {
  StoreFieldBool(*this, value_, ValueAsBool(value));
  return true;
}

bool TNodPropSmall::GetValue(TZODValue& value) {
  ValueFromSmall(value, value_);
  return true;
}
bool TNodPropSmall::SetValue(const TZODValue& value) {
  StoreFieldInt8(*this, value_, ValueAsSmall(value));
  return true;
}

bool TNodPropShort::GetValue(TZODValue& value) {
  ValueFromShort(value, value_);
  return true;
}
bool TNodPropShort::SetValue(const TZODValue& value) {
  StoreFieldInt16(*this, value_, ValueAsShort(value));
  return true;
}

bool TNodPropLong::GetValue(TZODValue& value) {
  ValueFromLong(value, value_);
  return true;
}
bool TNodPropLong::SetValue(const TZODValue& value) {
  StoreFieldInt32(*this, value_, ValueAsLong(value));
  return true;
}

bool TNodPropSingle::GetValue(TZODValue& value) {
  ValueFromSingle(value, value_);
  return true;
}
bool TNodPropSingle::SetValue(const TZODValue& value) {
  StoreFieldSingle(*this, value_, ValueAsSingle(value));
  return true;
}

bool TNodPropDouble::GetValue(TZODValue& value) {
  ValueFromDouble(value, value_);
  return true;
}
bool TNodPropDouble::SetValue(const TZODValue& value) {
  StoreFieldDouble(*this, value_, ValueAsDouble(value));
  return true;
}

bool TNodPropString::GetValue(TZODValue& value) {
  ValueFromStr(value, value_);
  return true;
}
bool TNodPropString::SetValue(const TZODValue& value) {
  StoreFieldText(*this, value_, ValueAsStr(value), MaxLength());
  return true;
}

template <size_t N>
bool TNodPropStrN<N>::GetValue(TZODValue& value) {
  ValueFromStr(value, value_);
  return true;
}
template <size_t N>
bool TNodPropStrN<N>::SetValue(const TZODValue& value) {
  StoreFieldText(*this, value_, ValueAsStr(value), N);
  return true;
}
template class TNodPropStrN<15>;
template class TNodPropStrN<31>;
template class TNodPropStrN<63>;
template class TNodPropStrN<127>;

void TNodPropBLOB::HandleStage(uint8_t stage) {
  TNodPropVirtualBLOB::HandleStage(stage);
  if (stage == kNodStageCreate && !buffer_) buffer_ = std::make_unique<TBuffer>(0, 0);
  if (stage == kNodStageFree) buffer_.reset();
}
bool TNodPropBLOB::GetValue(TZODValue& value) {
  ValueFromBlob(value, buffer_.get());
  return true;
}
bool TNodPropBLOB::SetValue(const TZODValue& value) {
  StoreFieldBuffer(*this, buffer_, value);
  return true;
}
uint32_t TNodPropBLOB::GetValueSize() { return buffer_ ? buffer_->Size() : 0; }

// ---- special classes

bool TNodPropSet::SetValue(const TZODValue& value) {
  int32_t v = ValueAsLong(value);
  if (v > maximum_) v = maximum_;
  if (v < 0) v = 0;
  StoreFieldInt32(*this, value_, v);
  return true;
}

bool TNodPropProcedure::SetValue(const TZODValue& value) {
  if (State() != kNodStateRunning || !ValueAsBool(value)) return true;
  value_ = 1;
  Changed();
  value_ = 0;
  return true;
}

bool TNodPropZIL::GetValue(TZODValue& value) {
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
    bool prefixed = text.size() >= 4 && (text[0] == '/') && (text[1] == 'Z' || text[1] == 'z') &&
                    (text[2] == 'I' || text[2] == 'i') && (text[3] == 'L' || text[3] == 'l');
    n = prefixed ? StrToInt(text.substr(4, 4)) : StrToInt(text);
    if (n < 0) n = 0;
    if (n > 9999) n = 9999;
  }
  StoreFieldInt16(*this, value_, int16_t(n));
  return true;
}

bool TNodPropIntegerCount::SetValue(const TZODValue& value) {
  int8_t v = ValueAsSmall(value);
  if (v < 0) v = 0;
  if (v > 14) v = 14;
  StoreFieldInt8(*this, value_, v);
  return true;
}

bool TNodPropIntegerCount::WriteValueHtml(bool edit) {
  return IntegerCountHtmlHook != nullptr && IntegerCountHtmlHook(*this, edit);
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
  if (v < 0 || v > maximum_) v = maximum_ + 1;
  StoreFieldInt8(*this, value_, v);
  return true;
}

bool TNodPropDecimalCount::WriteValueHtml(bool edit) {
  return DecimalCountHtmlHook != nullptr && DecimalCountHtmlHook(*this, edit);
}
