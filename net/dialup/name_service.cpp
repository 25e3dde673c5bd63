// The system's name service: the name cache, driven by the IP layer node. Started with the node it becomes
// the resolver of every host name (the hosts file is no longer read); each cycle steps one entry, taking
// the node's DNS settings (servers, delays, the server the provider named over PPP) first when it has a
// name to resolve; stopped with the node it lets go of its query and gives the previous resolver back.
#include "net/dns/name_cache.h"
#include "net/tcpip/ip_node.h"
#include "resources/registry.h"

namespace {

TNameCache TheNameCache;

void TakeSettings(TNodTCPIP& node) {
  TNameCacheSettings& s = TheNameCache.Settings;
  s.Dns1 = node.GetAddressProperty(kTcpIpDns1);
  s.Dns2 = node.GetAddressProperty(kTcpIpDns2);
  s.DnsWan = node.DnsWanAddress;
  s.Delay = node.DnsDelay();
  s.DelayError = node.DnsDelayError();
}

void StartNames(TNodTCPIP& node) {
  TakeSettings(node);
  TheNameCache.Networks = node.Parent();
  TheNameCache.Resources = ResourceRegistry();
  TheNameCache.Clear();
  TheNameCache.Install();
}

void PassNames(TNodTCPIP& node) {
  // Most passes have no name to resolve: the settings are taken only for a pass that uses them.
  if (TheNameCache.PassUsesSettings()) TakeSettings(node);
  TheNameCache.Pass();
}

void StopNames(TNodTCPIP& node) {
  (void)node;
  TheNameCache.Stop();
  TheNameCache.Remove();
  TheNameCache.Networks = nullptr;
  TheNameCache.Resources = nullptr;
}

// Installed once into the IP layer node's hooks.
struct TNameServiceHooks {
  TNameServiceHooks() {
    IpNameServiceHooks.Start.Install(&StartNames);
    IpNameServiceHooks.Pass.Install(&PassNames);
    IpNameServiceHooks.Stop.Install(&StopNames);
  }
} NameServiceHooks;

}  // namespace
