#include "nodes/placeholder.h"

#include <cstring>

TNod* NodCreatePlaceholder(const TNodClass& cls) {
  return new TNodPlaceholder(cls);
}

// The class of all placeholders; each placeholder descriptor of the factory names it as its parent. Written
// out: a placeholder's Class() answers the class it stands for, not this descriptor.
extern const TNodClass ClassTNodPlaceholder = {"TNodPlaceholder", &ClassTNodMajor, NodInfoDefault(0, 0),
                                               nullptr};

TNodPlaceholder::~TNodPlaceholder() {
  delete blob_;
}

TNodInfo TNodPlaceholder::GetInfo() const {
  TNodInfo info = cls_.Info;
  info.ValueKind = value_.Kind;
  return info;
}

bool TNodPlaceholder::GetValue(TZODValue& value) {
  if (value_.Kind == kKindNil) return false;
  ValueClear(value);
  value.Kind = value_.Kind;
  value.Value = value_.Value;
  if (value_.Kind == kKindBlob) value.Value.Blob = blob_;
  return true;
}

bool TNodPlaceholder::SetValue(const TZODValue& value) {
  bool same = value.Kind == value_.Kind;
  if (same) {
    switch (value.Kind) {
      case kKindBlob: {
        TBuffer* in = value.Value.Blob;
        uint32_t in_size = in != nullptr ? in->Size() : 0;
        uint32_t own_size = blob_ != nullptr ? blob_->Size() : 0;
        same = in_size == own_size && (in_size == 0 || std::memcmp(in->Data(), blob_->Data(), in_size) == 0);
        break;
      }
      case kKindString:
        same = value.Str() == value_.Str();
        break;
      default:
        // Numbers: only the bytes of the kind's width carry the value.
        same = std::memcmp(value.Value.Raw, value_.Value.Raw,
                           value.Kind == kKindBoolean ? 1 : ValueSize(value)) == 0;
        break;
    }
  }
  if (same) return true;
  value_.Kind = value.Kind;
  value_.Value = value.Value;
  if (value.Kind == kKindBlob) {
    TBuffer* in = value.Value.Blob;
    if (blob_ == nullptr) blob_ = new TBuffer(0, 0);
    blob_->Reset();
    if (in != nullptr && in->Size() != 0) blob_->Append(in->Data(), in->Size());
    value_.Value.Blob = blob_;
  }
  Changed();
  return true;
}
