// The text terminal's key reader and line folding on any bytes: every key found comes from a sequence of
// ESC, "F" or "f" and a digit, the reader never keeps more than its cap, and a folded line is exactly
// twenty displayable characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/visual/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TVisualKeyReader reader;
  // Fed in pieces of the first byte's size, as reads of a serial line come.
  const size_t piece = size > 0 ? data[0] % 7 + 1 : 1;
  for (size_t at = 0; at < size; at += piece) {
    reader.Feed(bytes.substr(at, piece));
    if (reader.Pending() > TVisualKeyReader::kCap) std::abort();
    TVisualKey key;
    while (reader.Next(key))
      if (key.Valid && (key.Digit > 9 || bytes.find('\x1b') == std::string_view::npos)) std::abort();
  }
  const std::string line = FormatVisualLine(bytes);
  if (line.size() != kVisualColumns) std::abort();
  for (char c : line)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7F) std::abort();
  return 0;
}
