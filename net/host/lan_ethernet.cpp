#include "net/host/lan_ethernet.h"

#include <unistd.h>

#include "kernel/net_text.h"
#include "net/ip_network.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodNetTCPEthernet, TNodNetIPWindows, NodInfo(1, 513, kNodDefaultIcon, 911010));

namespace {

constexpr uint8_t kPropFlags = 0xB7;
constexpr int32_t kPropHostIp = 8;
constexpr int32_t kPropMaskIp = 9;
constexpr int32_t kPropBridgeIp = 11;

}  // namespace

uint32_t HostAddress() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return 0;
  uint32_t address = 0;
  // The host table only: the loop never waits for a name server.
  return ResolveFromHostsFile(name, address) == kNameResolved ? address : 0;
}

void TNodNetTCPEthernet::HandleStage(uint8_t stage) {
  TNodNetIPWindows::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kPropHostIp, ClassTNodPropVirtualString, kPropFlags, 911011);
    DeclareProperty(kPropMaskIp, ClassTNodPropVirtualString, kPropFlags, 911012);
    DeclareProperty(kPropBridgeIp, ClassTNodPropVirtualString, kPropFlags, 911013);
  } else if (stage == kNodStageStart) {
    TZODValue v;
    GetChildValue(kPropHostIp, v);  // fills the network's address
  }
}

bool TNodNetTCPEthernet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPropHostIp:
      Address = HostAddress();
      ValueFromStr(value, IpToStr(Address));
      return true;
    case kPropMaskIp:
      ValueFromStr(value, IpToStr(Mask));
      return true;
    case kPropBridgeIp:
      ValueFromStr(value, IpToStr(Gateway));
      return true;
    default:
      return TNodNetIPWindows::GetChildValue(id, value);
  }
}
