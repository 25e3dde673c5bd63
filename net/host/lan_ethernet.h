// The LAN network of the PC: the IP network over the host's sockets (hardware node child 7 "LAN"). It shows
// the host's address, mask and gateway as three read-only properties.
#pragma once

#include "net/host/host_sockets.h"

// Child ids of the LAN network (beside those of every network node).
enum : int32_t {
  kLanHostIp = 8,
  kLanMaskIp = 9,
  kLanBridgeIp = 11,
};

class TNodNetTCPEthernet : public TNodNetIPWindows {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  // On the first tab: the address, mask and gateway, read-only.
  void WriteConfigPage() override;
};

// The host's first IPv4 address: its name looked up in the host table; 0 when that fails.
uint32_t HostAddress();

ORVO_NOD_CLASS(TNodNetTCPEthernet);
