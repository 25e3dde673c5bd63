// The codec of the tele-information client: the catalogue of the six meter kinds a decoding module serves
// (group, field, value kind and description of each entry), the cutting of the module's answers out of the
// received bytes, and the reading of a value answer into a number or a text.
//
// Wire form: the request is one byte, the group number; the module answers with one status byte (1 value
// not ready, 2 value not available, bit 7 set: not configured) or with a value: a byte 0, the value text, CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ticclient {

constexpr int kKindLast = 5;
constexpr size_t kAnswerMax = 1024;
constexpr uint8_t kStatusValue = 0;
constexpr uint8_t kStatusNotReady = 1;
constexpr uint8_t kStatusNotAvailable = 2;
constexpr uint8_t kStatusNotConfigured = 0x80;
enum : uint8_t { kEntryText = 0, kEntryNumber = 1 };

struct TEntry {
  uint8_t Group;
  uint8_t Field;  // 0: the whole value
  uint8_t Kind;
  const char* Description;
};

// Entries of a kind 0..5 (clamped), and the entry of an index (nullptr out of the table).
int EntryCount(int kind);
const TEntry* Entry(int kind, int index);
// Text id of the kind's name.
uint32_t KindName(int kind);
// The meter code the module is configured with: the kind, with 4 read as 1 and 5 as 2.
uint8_t ModuleMeterCode(int kind);

// The answer accumulation buffer of the messagerie.
class TAnswerBuffer {
 public:
  // Appends the bytes and says whether the buffer now starts with a whole answer (Answer() gives it); a
  // buffer of a value without its CR past kAnswerMax bytes and one starting with any other byte are emptied.
  bool Append(std::span<const uint8_t> bytes);
  std::string_view Answer() const { return {buffer_.data(), answer_size_}; }
  void Clear() {
    buffer_.clear();
    answer_size_ = 0;
  }
  size_t Size() const { return buffer_.size(); }

 private:
  std::string buffer_;
  size_t answer_size_ = 0;
};

// A value answer read for an entry of field number f: the f-th ":" field (f > 0) with control characters
// blanked and leading blanks removed, or the whole answer (f = 0); "FF" reads 255. True with a number when
// the text's number characters (digits, sign, point) are not empty; otherwise false with the text (control
// characters blanked, leading blanks removed).
bool ReadValue(std::string_view answer, uint8_t field, double& number, std::string& text);

}  // namespace ticclient
