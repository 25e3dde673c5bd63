/*
 * Writes bytes as hexadecimal pairs with single blanks between them: 0x0A, 0xFF gives "0A FF".
 */
#include "fieldbus/meters/hex_trace.h"

#include "kernel/conversions.h"

std::string HexPairs(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}
