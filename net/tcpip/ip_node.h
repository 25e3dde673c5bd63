// The node of the own IPv4 stack (the hardware node's child "TCPIP"): it owns the stack's IP layer, keeps
// its settings as properties (DNS servers and delays, the provider's log-in, NAT port forwarding, buffer
// sizes and MTU), drives the layer once per pass of its cycle and shows it all on its page (parameters,
// attached IP networks, NAT rules, live NAT sessions, DNS).
//
// The node is the one IP layer of the program while it runs (`IpLayerNode`, `IpLayer`); links reach the
// stack through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/hook.h"
#include "net/tcpip/stack.h"
#include "nodes/named.h"

// Child ids of the IP layer node.
enum : int32_t {
  kTcpIpDnsDelay = 1,
  kTcpIpDnsDelayError = 2,
  kTcpIpDns1 = 3,
  kTcpIpDns2 = 4,
  kTcpIpIspPhone = 5,
  kTcpIpIspLogon = 6,
  kTcpIpIspPassword = 7,
  kTcpIpNat = 8,
  kTcpIpNatEnabled = 9,
  kTcpIpRxBuffer = 10,
  kTcpIpTxBuffer = 11,
  kTcpIpFrameSize = 12,
};

// Page codes of its tabs, and the posted codes of the DNS tab's two buttons.
enum : int32_t {
  kTcpIpPageParameters = 0,
  kTcpIpPageNetworks = 1,
  kTcpIpPageNat = 2,
  kTcpIpPageNatRun = 3,
  kTcpIpPageDns = 4,
};
enum : int { kTcpIpActionDnsDefaults = 25, kTcpIpActionDnsClear = 26 };
// Columns of the NAT rules grid: a cell is named MakeControlName(rule 1..10, column).
enum : int32_t {
  kNatColPublicPort = 2,
  kNatColTargetAddress = 3,
  kNatColTargetPort = 4,
  kNatColProtocol = 5,
};

// The host's DNS servers, in the order the host lists them (dotted texts); false when they cannot be read.
// The platform layer installs it; empty, no server is known.
extern THook<bool(std::vector<std::string>& servers), false> HostDnsServersHook;

class TNodTCPIP;

// The name service the IP layer node drives (the name cache): started with the node, stepped once per
// cycle, stopped with it. Installed once by its owner; empty, host names resolve as the framework does.
struct TIpNameServiceHooks {
  THook<void(TNodTCPIP& node)> Start;
  THook<void(TNodTCPIP& node)> Pass;
  THook<void(TNodTCPIP& node)> Stop;
};
extern TIpNameServiceHooks IpNameServiceHooks;

class TNodTCPIP : public TNodFolder {
 public:
  static constexpr int32_t kDnsDelayMin = 60;
  static constexpr int32_t kDnsDelayErrorMin = 10;
  static constexpr int32_t kDnsDelayMax = 1893455999;

  ~TNodTCPIP() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void WritePage() override;

  TIpLayer& Layer() { return layer_; }
  const TIpLayer& Layer() const { return layer_; }

  // The IPv4 value of the DNS1 (3) or DNS2 (4) property; 0 when absent.
  uint32_t GetAddressProperty(int32_t id) const;
  // Writes the address's dotted text into DNS1 (3) or DNS2 (4).
  void SetAddressProperty(int32_t id, uint32_t address);
  // DNS1 and DNS2 from the host's list: the first two entries that give a non-zero address.
  void LoadSystemDnsServers();
  // The layer's short information text (the node's label first).
  std::string GetInfoText() const;

  int32_t DnsDelay() const { return dns_delay_; }
  int32_t DnsDelayError() const { return dns_delay_error_; }
  const std::string& IspPhone() const { return isp_phone_; }
  const std::string& IspLogon() const { return isp_logon_; }
  // The provider's password, for the links that log in with it; never shown or traced.
  const std::string& IspPassword() const { return isp_password_; }
  // The DNS server learnt from the provider (0: none).
  uint32_t DnsWanAddress = 0;

 private:
  bool ApplyPostedActions(int32_t& code);
  void WriteParametersTab();
  void WriteNetworksTab();
  void WriteNatTab();
  void WriteNatRunTab();
  void WriteDnsTab();

  TIpLayer layer_;
  int32_t dns_delay_ = 3600;
  int32_t dns_delay_error_ = 60;
  std::string isp_phone_;
  std::string isp_logon_;
  std::string isp_password_;
};

ORVO_NOD_CLASS(TNodTCPIP);

// The IP layer node of the running tree and its layer (nil while none runs).
TNodTCPIP* IpLayerNode();
TIpLayer* IpLayer();
