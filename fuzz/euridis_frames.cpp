// The Euridis answer reassembly on any bytes received in pieces; every answer cut is read for a value.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fieldbus/meters/euridis/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  euridis::TReassembly r;
  std::array<uint8_t, euridis::kBufferMax> answer{};
  size_t got = 0, dropped = 0;
  // The bytes arrive in pieces of the first byte's size.
  const size_t piece = size > 0 ? (data[0] % 16) + 1 : 1;
  for (size_t at = 0; at < size; at += piece) {
    r.Append(std::span<const uint8_t>(data + at, std::min(piece, size - at)));
    if (r.Size() > euridis::kBufferMax) __builtin_trap();
    if (r.Cut(answer, got, dropped) && got > 0) {
      uint32_t v = 0;
      euridis::ValueAt(std::span<const uint8_t>(answer.data(), got), answer[0], answer[got - 1] % 8, v);
    }
  }
  return 0;
}
