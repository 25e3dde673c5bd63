// The tele-information client's answer cutter on any bytes received in pieces; every answer cut is read as
// a value of each field number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fieldbus/meters/tic_client/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ticclient::TAnswerBuffer buffer;
  const size_t piece = size > 0 ? (data[0] % 32) + 1 : 1;
  for (size_t at = 0; at < size; at += piece) {
    if (!buffer.Append(std::span<const uint8_t>(data + at, std::min(piece, size - at)))) {
      if (buffer.Size() > ticclient::kAnswerMax + 32) __builtin_trap();
      continue;
    }
    const std::string answer(buffer.Answer());
    buffer.Clear();
    for (uint8_t field = 0; field < 4; ++field) {
      double number = 0;
      std::string text;
      if (!ticclient::ReadValue(answer, field, number, text) && text.size() > answer.size()) __builtin_trap();
    }
  }
  return 0;
}
