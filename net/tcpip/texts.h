// Text ids of the own IP stack's node, its page and its IP networks (assets/texts/net/tcpip.txt).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextTcpIpClass = 989000,
  kTextTcpIpParameters = 989001,
  kTextTcpIpNetworks = 989002,
  kTextTcpIpNat = 989003,
  kTextTcpIpNatRun = 989004,
  kTextTcpIpDns = 989005,
  kTextTcpIpInternet = 989006,
  kTextTcpIpProviderPhone = 989007,
  kTextTcpIpLogIdentity = 989008,
  kTextTcpIpLogPassword = 989009,
  kTextTcpIpNetworkList = 989010,
  kTextTcpIpNetworkColumns = 989011,  // the captions of the network list, comma-separated
  kTextTcpIpNatColumns = 989012,      // the captions of the NAT rules
  kTextTcpIpNatProtocols = 989013,    // "TCP & UDP|TCP|UDP"
  kTextTcpIpNatRunColumns = 989014,   // the captions of the live NAT sessions
  kTextTcpIpDnsServer = 989015,
  kTextTcpIpDnsDelay = 989016,
  kTextTcpIpDnsDelayError = 989017,
  kTextTcpIpDns1 = 989018,
  kTextTcpIpDns2 = 989019,
  kTextTcpIpDnsWan = 989020,
  kTextTcpIpDnsCount = 989021,
  kTextTcpIpDnsColumns = 989022,  // the captions of the DNS resolutions
  kTextTcpIpDnsDefaults = 989024,
};
