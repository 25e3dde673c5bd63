// Feeds arbitrary bytes to the Modbus frame cutter in every framing and role, as one stream, exactly as the
// receive path does: frames are cut while any are whole, each frame is read as a request and as an answer,
// and an answer to it is built and wrapped. Nothing may crash, a frame never exceeds its cap, every cut
// consumes bytes, and what stays waiting is never more than one frame's worth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fieldbus/modbus/frames.h"

namespace {

bool ShortReply(std::span<const uint8_t> b) {
  return b.size() == 3 && b[0] == 27;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace modbus;
  for (TFraming framing : {kFramingRtu, kFramingAscii, kFramingTcp}) {
    for (TRole role : {kRoleMaster, kRoleSlave}) {
      std::span<const uint8_t> rest(data, size);
      TAdu adu;
      std::string wire;
      while (!rest.empty()) {
        const TCut cut = CutFrame(framing, role, rest, adu, ShortReply);
        if (cut.Result == kCutNeedMore) break;
        if (cut.Consumed == 0 || cut.Consumed > rest.size() || adu.Size > kAduMax) std::abort();
        if (cut.Result == kCutFrame) {
          TPdu pdu, answer;
          const char* marker = "";
          if (ParseRequest(adu, pdu) == 0) {
            BuildAnswer(pdu, adu);
            WrapFrame(framing, adu, wire);
          }
          ParseAnswer(adu, pdu, answer, marker);
          BuildRequest(answer, adu);
          WrapFrame(framing, adu, wire);
          if (wire.size() > kAsciiMax) std::abort();
        }
        rest = rest.subspan(cut.Consumed);
      }
      if (rest.size() > kAsciiMax + kMbapHeader) std::abort();
    }
  }
  return 0;
}
