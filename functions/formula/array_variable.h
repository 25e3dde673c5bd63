// The array variable: a two-dimensional table of cells (empty, Boolean, number or text; a text may be a
// formula computed when the cell is read). Its whole content is its value, one Blob: format, XCount and
// YCount (4 bytes each, little-endian), then the cells one after the other in number order, each a 4-byte
// header (payload length, flags: type in bits 0-1, formula in bit 2) and its payload.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "functions/formula/eval_arg.h"
#include "nodes/variables.h"

class TBuffer;

enum : int32_t { kTableauSize = 1, kTableauXCount = 2, kTableauYCount = 3 };
constexpr int32_t kTableauMaxX = 1000;
constexpr int32_t kTableauMaxY = 10000;
constexpr uint32_t kTableauFormat = 16777216;
// The largest cell store (bytes): the size of the flash disk, which could not hold a larger table. A write
// or fill that would pass it is refused and changes nothing. (The empty cells of the largest dimensions
// take 40 MB.)
constexpr uint32_t kTableauStoreMax = 64u << 20;
// The error code of a cell formula that does not compile.
constexpr uint8_t kTableauFormulaError = 4;
constexpr uint32_t kIconTableau = kIconBlob;  // the Blob variable icon
constexpr uint32_t kTextTableau = 953120;     // "Variable Tableau"

class TNodVarTableau : public TNodVar {
 public:
  enum : uint16_t { kCellEmpty = 0, kCellBoolean = 1, kCellNumber = 2, kCellText = 3, kCellFormula = 4 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // Format, counts and cells in the shared scratch buffer.
  bool GetValue(TZODValue& value) override;
  // Takes format and counts from the first 12 bytes and the rest as the cells, unchanged.
  bool SetValue(const TZODValue& value) override;

  // Empties the array, then makes x * y empty cells when x is 1..1000 and y 1..10000.
  bool Dimension(int32_t x, int32_t y);
  bool Redimension() { return Dimension(x_count_, y_count_); }
  int32_t StoreSize() const;
  bool CellIsSet(int32_t x, int32_t y) const;
  // The cell's value: a formula cell gives "=" and its text with the flag, else its computed value (an error
  // code 4 when it does not compile). The empty value for an empty cell; false for no cell.
  bool ReadCell(int32_t x, int32_t y, bool formula, TEvalArg& value);
  // None empties the cell; digital, analog and text values store their type ("=..." a formula). False when
  // the store would pass kTableauStoreMax.
  bool WriteCell(int32_t x, int32_t y, const TEvalArg& value);
  // Writes every cell of the rectangle (cells outside the array are passed over) in one pass over the
  // store; false for a reversed or non-positive rectangle, or when the store would pass kTableauStoreMax.
  bool FillCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TEvalArg& value);

  int32_t XCount() const { return x_count_; }
  int32_t YCount() const { return y_count_; }
  uint32_t Format() const { return format_; }
  const TBuffer* Store() const { return store_.get(); }

 private:
  // Offset of the cell's header in the store; false when the cell does not exist.
  bool FindCell(int32_t x, int32_t y, uint32_t& offset) const;
  // Offset of the first cell of row y (1..YCount); false when the store ends before it.
  bool RowStart(int32_t y, uint32_t& offset) const;
  // Forgets the rows' offsets: the next RowStart finds them again in one walk of the store.
  void ForgetRows() { rows_.clear(); }
  void Empty();

  uint32_t format_ = 0;
  int32_t x_count_ = 0;
  int32_t y_count_ = 0;
  std::unique_ptr<TBuffer> store_;
  // The offset of each row's first cell (kNoRow past a damaged cell), kept with every change of the
  // store, so that a cell is found from its row's start instead of from the first cell; empty while unknown.
  mutable std::vector<uint32_t> rows_;
};

ORVO_NOD_CLASS(TNodVarTableau);
