#include "functions/formula/array_variable.h"

#include <algorithm>
#include <cstring>

#include "functions/formula/evaluator.h"
#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodVarTableau, TNodVar, NodInfo(kKindBlob, 41, kIconTableau, kTextTableau));

namespace {

constexpr uint32_t kStoreGrowStep = 4096;
constexpr uint32_t kCellHeader = 4;
constexpr uint32_t kValueHeader = 12;

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Append32(TBuffer& b, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  b.Append(bytes, 4);
}

}  // namespace

void TNodVarTableau::HandleStage(uint8_t stage) {
  TNodVar::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kTableauSize, ClassTNodPropVirtualLong, kNodDeclaredCarriedValueNotSaved, 0);
    DeclareProperty(kTableauXCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kTableauYCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
  } else if (stage == kNodStageFree) {
    store_.reset();
  }
}

std::string TNodVarTableau::GetChildName(int32_t id) const {
  switch (id) {
    case kTableauSize:
      return "Size";
    case kTableauXCount:
      return "XCount";
    case kTableauYCount:
      return "YCount";
    default:
      return TNodVar::GetChildName(id);
  }
}

bool TNodVarTableau::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTableauSize:
      if (store_ != nullptr) store_->Shrink(false);
      ValueFromLong(value, StoreSize());
      return true;
    case kTableauXCount:
      ValueFromLong(value, x_count_);
      return true;
    case kTableauYCount:
      ValueFromLong(value, y_count_);
      return true;
    default:
      return TNodVar::GetChildValue(id, value);
  }
}

bool TNodVarTableau::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kTableauXCount) return StoreLongClamped(*this, ChildById(id), value, x_count_, 0, kTableauMaxX);
  if (id == kTableauYCount) return StoreLongClamped(*this, ChildById(id), value, y_count_, 0, kTableauMaxY);
  return TNodVar::SetChildValue(id, value);
}

void TNodVarTableau::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this &&
      (node->Id() == kTableauXCount || node->Id() == kTableauYCount)) {
    Redimension();
    return;
  }
  TNodVar::NodeChanged(node);
}

bool TNodVarTableau::GetValue(TZODValue& value) {
  ResetScratchBuffer();
  TBuffer* scratch = ScratchBuffer();
  Append32(*scratch, format_);
  Append32(*scratch, static_cast<uint32_t>(x_count_));
  Append32(*scratch, static_cast<uint32_t>(y_count_));
  if (store_ != nullptr && store_->Size() > 0) scratch->Append(store_->Data(), store_->Size());
  ValueFromBlob(value, scratch);
  return true;
}

bool TNodVarTableau::SetValue(const TZODValue& value) {
  TBuffer* buffer = ValueAsBuffer(value);
  if (buffer == nullptr || buffer->Size() <= kValueHeader - 1) return true;
  Empty();
  const uint8_t* data = buffer->Data();
  format_ = Read32(data);
  // Counts from a file are kept within the limits the properties allow.
  x_count_ = std::clamp(static_cast<int32_t>(Read32(data + 4)), 0, kTableauMaxX);
  y_count_ = std::clamp(static_cast<int32_t>(Read32(data + 8)), 0, kTableauMaxY);
  if (buffer->Size() > kValueHeader) {
    store_ = std::make_unique<TBuffer>(0, kStoreGrowStep);
    store_->Append(data + kValueHeader, buffer->Size() - kValueHeader);
  }
  return true;
}

void TNodVarTableau::Empty() {
  format_ = 0;
  x_count_ = 0;
  y_count_ = 0;
  store_.reset();
}

bool TNodVarTableau::Dimension(int32_t x, int32_t y) {
  Empty();
  if (x < 1 || x > kTableauMaxX || y < 1 || y > kTableauMaxY) return false;
  auto store = std::make_unique<TBuffer>(0, kStoreGrowStep);
  if (!store->InsertChars(0, static_cast<int64_t>(x) * y * kCellHeader)) return false;
  store_ = std::move(store);
  x_count_ = x;
  y_count_ = y;
  format_ = kTableauFormat;
  return true;
}

int32_t TNodVarTableau::StoreSize() const {
  return store_ != nullptr ? static_cast<int32_t>(store_->Size()) : 0;
}

bool TNodVarTableau::FindCell(int32_t x, int32_t y, uint32_t& offset) const {
  if (store_ == nullptr || x < 1 || x > x_count_ || y < 1 || y > y_count_) return false;
  const int64_t number = static_cast<int64_t>(y - 1) * x_count_ + x - 1;
  const uint32_t size = store_->Size();
  const uint8_t* data = store_->Data();
  uint32_t at = 0;
  for (int64_t i = 0; i < number; ++i) {
    if (at + kCellHeader > size) return false;
    at += kCellHeader + Read16(data + at);
  }
  if (at + kCellHeader > size) return false;
  offset = at;
  return true;
}

bool TNodVarTableau::CellIsSet(int32_t x, int32_t y) const {
  uint32_t at = 0;
  if (!FindCell(x, y, at)) return false;
  return (Read16(store_->Data() + at + 2) & 3) != kCellEmpty;
}

bool TNodVarTableau::ReadCell(int32_t x, int32_t y, bool formula, TEvalArg& value) {
  value = TEvalArg();
  uint32_t at = 0;
  if (!FindCell(x, y, at)) return false;
  const uint8_t* data = store_->Data();
  const uint16_t length = Read16(data + at);
  const uint16_t flags = Read16(data + at + 2);
  const uint8_t* payload = data + at + kCellHeader;
  // A payload reaching past the end of the store reads as an empty cell.
  if (at + kCellHeader + length > store_->Size()) return true;
  switch (flags & 3) {
    case kCellBoolean:
      if (length >= 1) value = TEvalArg::Of(payload[0] != 0);
      break;
    case kCellNumber:
      if (length >= 8) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | payload[i];
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        value = TEvalArg::Of(d);
      }
      break;
    case kCellText: {
      if (length < 1) break;
      const size_t n = std::min<size_t>(payload[0], length - 1u);
      std::string_view text(reinterpret_cast<const char*>(payload + 1), n);
      if (!(flags & kCellFormula)) {
        value = TEvalArg::OfText(text);
      } else if (formula) {
        value = TEvalArg::OfText("=" + std::string(text));
      } else {
        TEval eval(text, this, CategorySet({kFnctCatFormula}));
        value = eval.CompileFailed() ? TEvalArg::Error(kTableauFormulaError) : eval.Evaluate();
      }
      break;
    }
    default:
      break;
  }
  return true;
}

bool TNodVarTableau::WriteCell(int32_t x, int32_t y, const TEvalArg& value) {
  uint16_t flags = kCellEmpty;
  uint8_t payload[kEvalTextMax + 1];
  uint16_t length = 0;
  switch (value.Tag) {
    case kEaNone:
      break;
    case kEaDigital:
      flags = kCellBoolean;
      payload[0] = value.Digital ? 1 : 0;
      length = 1;
      break;
    case kEaAnalog: {
      flags = kCellNumber;
      uint64_t bits = 0;
      std::memcpy(&bits, &value.Analog, sizeof bits);
      for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(bits >> (8 * i));
      length = 8;
      break;
    }
    case kEaText:
    case kEaQuotedText: {
      std::string_view text = value.TextView();
      flags = kCellText;
      if (!text.empty() && text[0] == '=') {
        text.remove_prefix(1);
        flags |= kCellFormula;
      }
      payload[0] = static_cast<uint8_t>(text.size());
      std::memcpy(payload + 1, text.data(), text.size());
      length = static_cast<uint16_t>(text.size() + 1);
      break;
    }
    default:
      return false;
  }
  uint32_t at = 0;
  if (!FindCell(x, y, at)) return false;
  uint8_t* header = store_->Data() + at;
  const uint16_t old_length = Read16(header);
  const uint32_t start = at + kCellHeader;
  if (length > old_length) {
    store_->Seek(start);
    if (!store_->InsertChars(0, length - old_length)) return false;
  } else if (length < old_length) {
    store_->DeleteRange(start, start + (old_length - length), false);
  }
  header = store_->Data() + at;
  Write16(header, length);
  Write16(header + 2, flags);
  if (length > 0) std::memcpy(header + kCellHeader, payload, length);
  return true;
}

bool TNodVarTableau::FillCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TEvalArg& value) {
  if (x1 < 1 || y1 < 1 || x2 < x1 || y2 < y1) return false;
  for (int32_t x = x1; x <= std::min(x2, x_count_); ++x) {
    for (int32_t y = y1; y <= std::min(y2, y_count_); ++y) WriteCell(x, y, value);
  }
  return true;
}
