// TExportIOJrnl: the change ring of a publication. One block of records allocated once (100,000 by
// default, about 14 MB) holds the changes not yet acknowledged by the peer; records are written in place
// and nothing is allocated per change.
//
// Indexes: Write (next record to write), Read (oldest record not acknowledged), LastSent (last record put
// into a message). The ring is empty when Read equals Write; a write that reaches Read pushes Read on (the
// oldest record is lost).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TNod;

struct TExportRecord {
  uint8_t Used = 0;    // 1 holds a change; 0 free (or dropped with its item)
  uint8_t Forced = 0;  // the F letter of the line's code
  uint8_t Type = 0;    // value type 1..7
  int32_t Time = 0;    // seconds since 2000 (UTC); 0 none
  TNod* Node = nullptr;
  // The value: Boolean and integers in Long, doubles in Double, texts (127) in Text.
  int32_t Long = 0;
  double Double = 0;
  uint8_t TextLength = 0;
  std::array<char, 127> Text{};

  std::string_view TextView() const { return std::string_view(Text.data(), TextLength); }
  void SetText(std::string_view text);
};

class TExportIOJrnl {
 public:
  static constexpr uint32_t kDefaultSize = 100000;
  explicit TExportIOJrnl(uint32_t size = kDefaultSize);

  uint32_t Size() const { return static_cast<uint32_t>(records_.size()); }
  uint32_t Next(uint32_t index) const { return index + 1 >= Size() ? 0 : index + 1; }
  uint32_t Prev(uint32_t index) const { return index == 0 ? Size() - 1 : index - 1; }
  bool Empty() const { return Read == Write; }
  uint32_t Waiting() const { return Write >= Read ? Write - Read : Write + Size() - Read; }
  TExportRecord& At(uint32_t index) { return records_[index]; }
  const TExportRecord& At(uint32_t index) const { return records_[index]; }

  // The record at Write, cleared; Write advances. When it reaches Read, Read advances too and `lost` is
  // set (the ring was full).
  TExportRecord& Append(bool& lost);
  // Every record freed, the indexes 0.
  void Clear();
  // Frees every record of the node (its item was removed): used 0, node none.
  void DropNode(const TNod* node);

  uint32_t Write = 0;
  uint32_t Read = 0;
  uint32_t LastSent = 0;

 private:
  std::vector<TExportRecord> records_;
};
