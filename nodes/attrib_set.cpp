/*
 * Converts 1000-bit attribute sets to and from bytes and ranges text, and does the set arithmetic
 * on them. Single attributes go through AttribSetHas and AttribSetInclude, which refuse numbers
 * outside 0..999, while union, intersection and the emptiness test work on whole words.
 * WriteRanges serves both text writers, and the text readers share one loop that hands each piece
 * to ReadPiece. Reading empties the set first, so it replaces the content rather than adding to
 * it.
 */
#include "nodes/attrib_set.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/zod.h"

std::array<uint8_t, 128> TAttribSet::ToBytes() const {
  std::array<uint8_t, 128> out{};
  // Shifts rather than a memory copy fix the byte order on any host: attribute 9 is bit 9 of word
  // 0 and so ends up as 0x02 in byte 1.
  for (size_t w = 0; w < Words.size(); ++w)
    for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<uint8_t>(Words[w] >> (8 * b));
  return out;
}

TAttribSet TAttribSet::FromBytes(const uint8_t* bytes) {
  TAttribSet set;
  for (size_t w = 0; w < set.Words.size(); ++w) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[w * 4 + b]) << (8 * b);
    set.Words[w] = v;
  }
  return set;
}

void AttribSetClear(TAttribSet& set) {
  set.Words.fill(0);
}

void AttribSetFill(TAttribSet& set) {
  set.Words.fill(0xFFFFFFFFu);
}

// An n outside 0..999 leaves the set empty, because the set is cleared before AttribSetInclude
// refuses the number.
void AttribSetSingle(int n, TAttribSet& set) {
  AttribSetClear(set);
  AttribSetInclude(set, n, true);
}

bool AttribSetHas(const TAttribSet& set, int16_t n) {
  if (n < 0 || n >= kAttribMax) return false;
  return (set.Words[n / 32] >> (n % 32)) & 1u;
}

bool AttribSetInclude(TAttribSet& set, int n, bool on) {
  if (n < 0 || n >= kAttribMax) return false;
  uint32_t bit = 1u << (n % 32);
  if (on)
    set.Words[n / 32] |= bit;
  else
    set.Words[n / 32] &= ~bit;
  return true;
}

// Storage bits 1000..1023 are compared as well, so a set made by AttribSetFill differs from one
// that got 0..999 one at a time.
bool AttribSetEqual(const TAttribSet& a, const TAttribSet& b) {
  return a.Words == b.Words;
}

// out may be a or b itself, since each word is read before it is overwritten and no other word
// depends on it.
void AttribSetIntersection(const TAttribSet& a, const TAttribSet& b, TAttribSet& out) {
  for (size_t w = 0; w < out.Words.size(); ++w) out.Words[w] = a.Words[w] & b.Words[w];
}

void AttribSetAddAll(TAttribSet& target, const TAttribSet& source) {
  for (size_t w = 0; w < target.Words.size(); ++w) target.Words[w] |= source.Words[w];
}

bool AttribSetIsEmpty(const TAttribSet& set) {
  for (uint32_t w : set.Words)
    if (w) return false;
  return true;
}

bool AttribSetIntersects(const TAttribSet& a, const TAttribSet& b) {
  for (size_t w = 0; w < a.Words.size(); ++w)
    if (a.Words[w] & b.Words[w]) return true;
  return false;
}

bool AttribSetHasFirst(const TAttribSet& set, uint16_t count) {
  if (count == 0) return false;
  int c = count > kAttribMax ? kAttribMax : count;
  for (int n = 0; n < c; ++n)
    if (!AttribSetHas(set, static_cast<int16_t>(n))) return false;
  return true;
}

// The test runs on the 64-bit value, before narrowing: 65541 would otherwise wrap to the valid
// number 5, but gives kAttribNone.
uint16_t AttribIdOrNone(int64_t n) {
  return (n >= 0 && n < kAttribMax) ? static_cast<uint16_t>(n) : kAttribNone;
}

namespace {

// Appends the decimal form of a non-negative number below 10000.
void AppendNumber(std::string& out, int n) {
  char digits[8];
  // Digits come out lowest first and are pushed back in reverse; the do loop runs at least once so
  // that 0 gives "0".
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(digits[--len]);
}

// Extends a run of consecutive members and writes it when a gap ends it. end stays -1 for a run of
// one, so {0,1,2,5} with ';' gives "0-2;5;".
void WriteRanges(std::string& out, const TAttribSet& set, int count, char separator) {
  int c = (count < 1 || count > kAttribMax) ? kAttribMax : count;
  int start = -1, end = -1;
  auto flush = [&] {
    if (start < 0) return;
    AppendNumber(out, start);
    if (end >= 0) {
      out.push_back('-');
      AppendNumber(out, end);
    }
    out.push_back(separator);
    start = end = -1;
  };
  // n reaches 1000 when c is 1000 and counts as a gap, which flushes a run ending at 999; with a
  // smaller c the flush after the loop writes a run still open at c.
  for (int n = 0; n <= c; ++n) {
    if (n < kAttribMax && AttribSetHas(set, static_cast<int16_t>(n))) {
      if (start < 0) {
        start = n;
        end = -1;
      } else {
        end = n;
      }
    } else {
      flush();
    }
  }
  flush();
}

// Integer of a piece field: optional sign and leading digits; anything else reads as 0. The fields
// handed here are shorter than 10 characters (first field) or bounded by the piece (second field), and the
// value saturates so no overflow can happen.
int64_t FieldInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v < 100000000000LL) v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// "7" adds 7, "3-" adds 3, "7-3" adds 7 and "990-2000" adds 990..999. A piece starting with '-'
// has an empty first field and is dropped.
void ReadPiece(std::string_view piece, TAttribSet& set) {
  if (piece.empty()) return;
  size_t dash = piece.find('-');
  std::string_view f1 = piece.substr(0, dash);
  std::string_view f2 = dash == std::string_view::npos ? std::string_view() : piece.substr(dash + 1);
  // Only the second field runs up to the next '-'.
  size_t dash2 = f2.find('-');
  if (dash2 != std::string_view::npos) f2 = f2.substr(0, dash2);
  if (f1.empty() || f1.size() >= 10) return;
  int64_t a = FieldInt(f1);
  if (a < 0 || a >= kAttribMax) return;
  int64_t b = a;
  if (!f2.empty()) {
    b = FieldInt(f2);
    if (b < a) b = a;
    if (b >= kAttribMax) b = kAttribMax - 1;
  }
  for (int64_t n = a; n <= b; ++n) AttribSetInclude(set, static_cast<int>(n), true);
}

}  // namespace

bool AttribSetToText(TBuffer* buffer, const TAttribSet& set, int count, char separator) {
  if (!buffer) return false;
  buffer->SetGrowStep(256);
  std::string text;
  text.reserve(64);
  WriteRanges(text, set, count, separator);
  return text.empty() || buffer->AppendStr(text);
}

std::string AttribSetToString(const TAttribSet& set, int count, char separator) {
  std::string text;
  WriteRanges(text, set, count, separator);
  return text;
}

bool AttribSetFromText(std::string_view text, TAttribSet& set, char separator) {
  AttribSetClear(set);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find(separator, pos);
    if (next == std::string_view::npos) next = text.size();
    std::string_view piece = text.substr(pos, next - pos);
    if (piece.size() > 255) piece = piece.substr(0, 255);
    ReadPiece(piece, set);
    pos = next + 1;
  }
  return true;
}

bool AttribSetFromText(const TBuffer* buffer, TAttribSet& set, char separator) {
  if (!buffer) {
    AttribSetClear(set);
    return false;
  }
  return AttribSetFromText(buffer->View(), set, separator);
}

void AttribSetFromHex(std::string_view s, TAttribSet& set) {
  AttribSetClear(set);
  if (s.size() > 255) s = s.substr(0, 255);
  if (s.size() <= 128) {
    uint8_t bytes[128] = {};
    for (size_t i = 0; i < s.size(); ++i) bytes[i] = static_cast<uint8_t>(s[i]);
    set = TAttribSet::FromBytes(bytes);
    return;
  }
  // Each word is read highest digit first, so "00000005" as the first eight characters sets
  // attributes 0 and 2. A character that is no hex digit ends only its own word, which keeps the
  // digits read before it.
  for (int w = 0; w < 32; ++w) {
    size_t from = static_cast<size_t>(8 * w);
    uint32_t v = 0;
    for (size_t i = from; i < from + 8 && i < s.size(); ++i) {
      int d = DecodeHexDigit(s[i], kHexAnyCase);
      if (d < 0) break;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    set.Words[w] = v;
  }
}
