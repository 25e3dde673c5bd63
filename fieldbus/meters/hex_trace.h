// The trace form of the bytes a meter link sends and receives: upper-case hexadecimal pairs separated by
// blanks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string HexPairs(std::span<const uint8_t> bytes);
inline std::string HexPairs(std::string_view bytes) {
  return HexPairs(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
