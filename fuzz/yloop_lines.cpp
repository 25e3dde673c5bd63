// The ring hub's answer reader on any bytes, for each mark 0..5: it either leaves the sensor buffer layout
// (code, length = payload + 4, identifier, payload) or an empty buffer.
#include <cstddef>
#include <cstdint>

#include "fieldbus/yloop/frames.h"
#include "kernel/buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int mark = 0; mark <= 5; ++mark) {
    TBuffer buffer;
    buffer.Append(data, static_cast<uint32_t>(size));
    const bool ok = yloop::TakeAnswerLine(buffer, mark);
    if (!ok && buffer.Size() != 0) __builtin_trap();
    if (ok && (buffer.Size() < 6 || buffer.Size() > 6 + yloop::kPayloadMax ||
               buffer.Data()[1] != buffer.Size() - 2))
      __builtin_trap();
  }
  return 0;
}
