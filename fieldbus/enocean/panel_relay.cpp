// The radio telegrams a graphic panel receives reach the radio network site linked to the panel's
// connection: the panel link hands the 14 bytes of each frame here, they are read as an ESP2 frame and a
// complete telegram goes to the site as those of the EnOcean link do.
#include <span>

#include "fieldbus/enocean/frames.h"
#include "fieldbus/enocean/session.h"
#include "fieldbus/enocean/site.h"
#include "net/zgp/zgp.h"

namespace {

void RelayPanelTelegram(TNetSocket& session, std::span<const uint8_t> frame) {
  TEnOceanBuffer buffer;
  TEnOceanTelegram t;
  for (uint8_t byte : frame) {
    uint8_t result = ParseEsp2Byte(byte, buffer, false, t);
    if (result == kEnOceanFrameBad) return;
    if (result != kEnOceanFrameDone) continue;
    auto* site = dynamic_cast<TEnOceanNetwork*>(session.FindLinkedNode(ClassTNodRessIE_OSENet));
    TEnOceanAnswerer* device = nullptr;
    if (site != nullptr) site->ReceiveTelegram(t, device);
    return;
  }
}

struct TPanelRelayHook {
  TPanelRelayHook() { ZgpHooks.RadioTelegram.Install(&RelayPanelTelegram); }
} PanelRelayHook;

}  // namespace
