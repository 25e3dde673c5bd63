// The extension bus link on any bytes, in each of its three modes: the receive state machine, the answers and
// requests it sends, and the hexadecimal text of every frame it completes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fieldbus/halvobus/frames.h"

namespace {

class TFuzzBusOwner : public halvobus::THalvoBusLinkOwner {
 public:
  void OnFrame(std::span<const uint8_t> body, halvobus::TBusBytes& answer) override {
    (void)halvobus::BusHex(body, 253);
    (void)halvobus::FrameZid(body);
    // Echo the body back as a reply: the send side runs on every received frame.
    answer.Append(body);
  }
  void OnRequestFrame(halvobus::TBusBytes& request) override { request.Clear(); }
  bool PutWire(std::span<const uint8_t> wire) override { return wire.size() <= halvobus::kWireMax; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint8_t mode : {halvobus::kModeSlave, halvobus::kModeMasterOff, halvobus::kModeMasterOn}) {
    TFuzzBusOwner owner;
    halvobus::THalvoBusLink link(&owner);
    link.Mode = mode;
    link.OwnZid = 0x01020304;
    for (size_t i = 0; i < size; ++i) (void)link.Receive(data[i], 0);
  }
  return 0;
}
