// Attribute sets: 1000-bit sets of attribute numbers (groups, classes or equipments) kept as 32
// little-endian 32-bit words. Attribute n (0..999) is bit n mod 32 of word n div 32. Bits 1000..1023 exist
// in storage (AttribSetFill sets them) but no operation on attribute numbers touches them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

struct TAttribSet {
  std::array<uint32_t, 32> Words{};

  // The 128 stored bytes, word by word in little-endian order.
  std::array<uint8_t, 128> ToBytes() const;
  static TAttribSet FromBytes(const uint8_t* bytes);  // reads 128 bytes
};

constexpr int kAttribMax = 1000;          // attribute numbers are 0..kAttribMax-1
constexpr uint16_t kAttribNone = 0xFFFF;  // "no attribute" in a 16-bit attribute field

void AttribSetClear(TAttribSet& set);
void AttribSetFill(TAttribSet& set);
void AttribSetSingle(int n, TAttribSet& set);
bool AttribSetHas(const TAttribSet& set, int16_t n);
bool AttribSetInclude(TAttribSet& set, int n, bool on);
bool AttribSetEqual(const TAttribSet& a, const TAttribSet& b);
void AttribSetIntersection(const TAttribSet& a, const TAttribSet& b, TAttribSet& out);
void AttribSetAddAll(TAttribSet& target, const TAttribSet& source);
bool AttribSetIsEmpty(const TAttribSet& set);
bool AttribSetIntersects(const TAttribSet& a, const TAttribSet& b);
// True when attributes 0..count-1 are all in the set; a count of 0 answers false.
bool AttribSetHasFirst(const TAttribSet& set, uint16_t count);
uint16_t AttribIdOrNone(int64_t n);

// Ranges text: "0-2;5;9-10;" with the separator after every range. Numbers 0..count are looked at; a
// count outside 1..1000 means 1000. Appends to the buffer; false without a buffer.
bool AttribSetToText(TBuffer* buffer, const TAttribSet& set, int count, char separator);
// Reads a ranges text from the start of the buffer into the set (emptied first). Malformed pieces are
// skipped one by one. False without a buffer.
bool AttribSetFromText(const TBuffer* buffer, TAttribSet& set, char separator);
bool AttribSetFromText(std::string_view text, TAttribSet& set, char separator);
std::string AttribSetToString(const TAttribSet& set, int count, char separator);
// Older stored form: a short string (at most 255 characters) holding either the 128 raw bytes (length up
// to 128, missing bytes read as 0) or 32 words as 8-digit hexadecimal texts.
void AttribSetFromHex(std::string_view short_string, TAttribSet& set);
