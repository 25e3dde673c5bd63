// The ZOP frame decoder on any bytes, fed in two pieces: frames cut, unescaped, checked and put back
// together into messages; every delivered message is cut again and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/zop/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zop::TReassembler r;
  const size_t half = size / 2;
  r.Feed(data, half);
  for (zop::TStep s; (s = r.Step()) != zop::TStep::kIdle;) (void)s;
  r.Feed(data + half, size - half);
  for (zop::TStep s; (s = r.Step()) != zop::TStep::kIdle;) {
    if (s != zop::TStep::kMessage) continue;
    const std::string message = r.Message();
    if (message.size() < 2) abort();
    zop::TSegmenter seg;
    seg.Message() = message;
    seg.Start();
    zop::TReassembler back;
    std::string frame;
    bool header = false;
    while (seg.Next(64, frame, header))
      back.Feed(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    std::string got;
    for (zop::TStep t; (t = back.Step()) != zop::TStep::kIdle;)
      if (t == zop::TStep::kMessage) got = back.Message();
    if (got != message) abort();
  }
  return 0;
}
