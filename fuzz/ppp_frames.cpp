// Feeds arbitrary bytes to the PPP decoder as a serial byte stream. Every frame it yields is read as a
// packet (protocol field, control packet, options) and traced; nothing may crash or read outside the frame,
// no frame is longer than the decoder keeps, and each good frame comes back unchanged when stuffed again
// under the map given by the first input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/ppp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPppDecoder decoder;
  const uint32_t accm = size > 0 ? 0x01010101u * data[0] : 0;
  std::vector<uint8_t> stuffed(kPppStuffedRoom);
  for (size_t i = 0; i < size; ++i) {
    const TPppRxEvent event = decoder.Push(data[i]);
    if (decoder.Length() > kPppFrameKept) std::abort();
    if (event != TPppRxEvent::kFrame) continue;
    const std::vector<uint8_t> frame(decoder.Frame(), decoder.Frame() + decoder.Length());
    TPppPacket packet;
    if (ParsePppFrame(frame.data(), frame.size(), packet)) {
      (void)PppTraceText(packet.Protocol, packet.Data, packet.Length);
      TPppControl control;
      if (ParsePppControl(packet.Data, packet.Length, control)) {
        TPppOptions options(control.Data, control.DataLength);
        while (options.Next()) {
          if (options.Option() + options.Size() > control.Data + control.DataLength) std::abort();
        }
      }
    }
    const size_t n = PppStuff(frame.data(), frame.size(), accm, false, stuffed.data());
    if (n > kPppStuffedRoom) std::abort();
    TPppDecoder again;
    bool seen = false;
    for (size_t k = 0; k < n; ++k) {
      if (again.Push(stuffed[k]) != TPppRxEvent::kFrame) continue;
      seen = again.Length() == frame.size() && std::memcmp(again.Frame(), frame.data(), frame.size()) == 0;
    }
    if (!seen) std::abort();
  }
  return 0;
}
