// Texts in test checks.
#pragma once

#include <string>
#include <string_view>

#include "kernel/conversions.h"

// How often `what` occurs in `text`, overlapping occurrences counted.
inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Hexadecimal octets ("68 04 07 00", blanks ignored) as bytes: frames of protocol tests written as a trace
// shows them.
inline std::string BytesOfHex(std::string_view hex) {
  std::string digits, out;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<char>(HexDigitValue(digits[i]) << 4 | HexDigitValue(digits[i + 1])));
  return out;
}

// Bytes as blank-separated hexadecimal octets, the form BytesOfHex reads.
inline std::string HexOfBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += ByteToHex(c);
  }
  return out;
}
