#include "functions/formula/array_variable.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
// A row the store does not reach (it ends, or a cell's payload runs past its end, before the row).
constexpr uint32_t kNoRow = UINT32_MAX;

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
    ForgetRows();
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
  ForgetRows();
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

bool TNodVarTableau::RowStart(int32_t y, uint32_t& offset) const {
  if (store_ == nullptr || y < 1 || y > y_count_) return false;
  if (rows_.size() != static_cast<size_t>(y_count_)) {
    // One walk of the store: each row starts where the cells before it end.
    rows_.assign(static_cast<size_t>(y_count_), kNoRow);
    const uint32_t size = store_->Size();
    const uint8_t* data = store_->Data();
    uint32_t at = 0;
    for (int32_t row = 0; row < y_count_; ++row) {
      rows_[static_cast<size_t>(row)] = at;
      for (int32_t x = 0; x < x_count_ && at != kNoRow; ++x)
        at = at + kCellHeader > size ? kNoRow : at + kCellHeader + Read16(data + at);
      if (at == kNoRow) break;
    }
  }
  offset = rows_[static_cast<size_t>(y - 1)];
  return offset != kNoRow;
}

bool TNodVarTableau::FindCell(int32_t x, int32_t y, uint32_t& offset) const {
  if (store_ == nullptr || x < 1 || x > x_count_ || y < 1 || y > y_count_) return false;
  uint32_t at = 0;
  if (!RowStart(y, at)) return false;
  const uint32_t size = store_->Size();
  const uint8_t* data = store_->Data();
  for (int32_t i = 1; i < x; ++i) {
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

namespace {

// A cell as the store keeps it: flags, payload length and payload.
struct TCellBytes {
  uint16_t Flags = TNodVarTableau::kCellEmpty;
  uint16_t Length = 0;
  uint8_t Payload[kEvalTextMax + 1];
};

// The stored form of a value: none empties the cell; digital, analog and text values keep their type ("=..."
// a formula). False for a value no cell holds.
bool EncodeCell(const TEvalArg& value, TCellBytes& cell) {
  switch (value.Tag) {
    case kEaNone:
      return true;
    case kEaDigital:
      cell.Flags = TNodVarTableau::kCellBoolean;
      cell.Payload[0] = value.Digital ? 1 : 0;
      cell.Length = 1;
      return true;
    case kEaAnalog: {
      cell.Flags = TNodVarTableau::kCellNumber;
      uint64_t bits = 0;
      std::memcpy(&bits, &value.Analog, sizeof bits);
      for (int i = 0; i < 8; ++i) cell.Payload[i] = static_cast<uint8_t>(bits >> (8 * i));
      cell.Length = 8;
      return true;
    }
    case kEaText:
    case kEaQuotedText: {
      std::string_view text = value.TextView();
      cell.Flags = TNodVarTableau::kCellText;
      if (!text.empty() && text[0] == '=') {
        text.remove_prefix(1);
        cell.Flags |= TNodVarTableau::kCellFormula;
      }
      cell.Payload[0] = static_cast<uint8_t>(text.size());
      std::memcpy(cell.Payload + 1, text.data(), text.size());
      cell.Length = static_cast<uint16_t>(text.size() + 1);
      return true;
    }
    default:
      return false;
  }
}

void PutCell(uint8_t* at, const TCellBytes& cell) {
  Write16(at, cell.Length);
  Write16(at + 2, cell.Flags);
  if (cell.Length > 0) std::memcpy(at + kCellHeader, cell.Payload, cell.Length);
}

}  // namespace

bool TNodVarTableau::WriteCell(int32_t x, int32_t y, const TEvalArg& value) {
  TCellBytes cell;
  if (!EncodeCell(value, cell)) return false;
  uint32_t at = 0;
  if (!FindCell(x, y, at)) return false;
  const uint16_t old_length = Read16(store_->Data() + at);
  const uint32_t start = at + kCellHeader;
  if (cell.Length > old_length) {
    if (uint64_t{store_->Size()} + (cell.Length - old_length) > kTableauStoreMax) return false;
    store_->Seek(start);
    if (!store_->InsertChars(0, cell.Length - old_length)) return false;
  } else if (cell.Length < old_length) {
    store_->DeleteRange(start, start + (old_length - cell.Length), false);
  }
  PutCell(store_->Data() + at, cell);
  // The rows after the cell's moved with the change of its length.
  for (size_t row = static_cast<size_t>(y); row < rows_.size(); ++row)
    if (rows_[row] != kNoRow) rows_[row] += static_cast<uint32_t>(cell.Length) - old_length;
  return true;
}

// The rows of the rectangle only, from the first one's start (the rows' offsets): cell by cell, each write
// would move the rest of the store again. When every cell of the rectangle keeps its length the cells are
// written where they are; else the rows of the rectangle are made again apart and put in place of the old
// ones, what follows them moved once.
// The new size is known before anything changes, so that a fill past the cap leaves the table as it was.
// Cells past a damaged one (its payload reaching past the end of the store) stay as they are, as they would
// for a write of each cell.
bool TNodVarTableau::FillCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TEvalArg& value) {
  if (x1 < 1 || y1 < 1 || x2 < x1 || y2 < y1) return false;
  TCellBytes cell;
  const int32_t last_x = std::min(x2, x_count_);
  const int32_t last_y = std::min(y2, y_count_);
  if (!EncodeCell(value, cell) || store_ == nullptr || x1 > last_x || y1 > last_y) return true;
  uint32_t first = 0;
  if (!RowStart(y1, first)) return true;  // the store ends before the rectangle
  const uint8_t* old = store_->Data();
  const uint32_t old_size = store_->Size();
  // Walks the cells of rows y1..last_y in number order; `visit` gets each one's offset, length, place and
  // whether it starts a row. The offset where the walk stopped.
  auto walk = [&](auto visit) {
    uint32_t at = first;
    for (int32_t y = y1; y <= last_y; ++y) {
      for (int32_t x = 1; x <= x_count_; ++x) {
        if (at + kCellHeader > old_size) return at;
        const uint32_t length = Read16(old + at);
        if (at + kCellHeader + length > old_size) return at;
        visit(at, length, x >= x1 && x <= last_x, x == 1);
        at += kCellHeader + length;
      }
    }
    return at;
  };
  int64_t growth = 0;
  bool same_lengths = true;
  const uint32_t end = walk([&](uint32_t, uint32_t length, bool inside, bool) {
    if (!inside) return;
    growth += static_cast<int64_t>(cell.Length) - length;
    same_lengths = same_lengths && cell.Length == length;
  });
  if (same_lengths) {
    uint8_t* data = store_->Data();
    walk([&](uint32_t at, uint32_t, bool inside, bool) {
      if (inside) PutCell(data + at, cell);
    });
    return true;
  }
  if (int64_t{old_size} + growth > kTableauStoreMax) return false;
  // The rows of the rectangle made again apart, the cells outside it copied in runs (each at once when a
  // cell inside ends it), then put in place of the old ones: only what follows them moves.
  std::vector<uint8_t> rows(static_cast<size_t>(end - first + growth));
  uint8_t* const begin = rows.data();
  uint8_t* out = begin;
  uint32_t run = first, run_end = first;
  int32_t row = y1 - 1;
  walk([&](uint32_t at, uint32_t length, bool inside, bool row_start) {
    if (row_start)
      rows_[static_cast<size_t>(row++)] = first + static_cast<uint32_t>(out - begin) + (at - run);
    if (!inside) {
      run_end = at + kCellHeader + length;
      return;
    }
    std::memcpy(out, old + run, run_end - run);
    out += run_end - run;
    PutCell(out, cell);
    out += kCellHeader + cell.Length;
    run = run_end = at + kCellHeader + length;
  });
  std::memcpy(out, old + run, end - run);
  if (growth > 0) {
    store_->Seek(end);
    if (!store_->InsertChars(0, growth)) return false;
  } else {
    store_->DeleteRange(static_cast<uint32_t>(end + growth), end, false);
  }
  if (!rows.empty()) std::memcpy(store_->Data() + first, rows.data(), rows.size());
  for (size_t r = static_cast<size_t>(last_y); r < rows_.size(); ++r)
    if (rows_[r] != kNoRow) rows_[r] = static_cast<uint32_t>(int64_t{rows_[r]} + growth);
  return true;
}
