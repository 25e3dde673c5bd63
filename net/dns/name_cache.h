// The name cache of the system: 20 host names with their IPv4 addresses, resolved one at a time by driving
// an ordinary DNS connection (protocol 12) of an IP network. The primary and secondary DNS servers are asked
// through the first running network that is not a modem network, the provider's server through the modem
// networks. A name that does not exist is held as such for 15 s; a failure for the error delay.
//
// The cache answers at once and never waits: `ResolveName` is true with the address when it is known, and
// starts a resolution otherwise; the owner calls `Pass` on every cycle. Installed, it is the system's one
// resolver of host names (ResolveNameHook): dotted addresses are read as they stand and "localhost" is
// 127.0.0.1 without asking any server; other names go to the cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/core/ip_network.h"

class TNod;
class TNodConnexion;
class TNodConnexionTCP;
class TNetSocket;
struct TSocketExchange;

struct TNameCacheSettings {
  uint32_t Dns1 = 0;        // primary server
  uint32_t Dns2 = 0;        // secondary server
  uint32_t DnsWan = 0;      // the provider's server learnt over PPP
  int32_t Delay = 3600;     // seconds a resolved name is served
  int32_t DelayError = 60;  // seconds a failure is held
};

class TNameCache {
 public:
  static constexpr int kEntries = 20;
  static constexpr int32_t kNoHoldSecs = 15;
  struct TEntry {
    std::string Name;  // empty: free
    uint32_t Address = 0;
    int32_t Expiry = 0;
    uint8_t Attempt = 0;  // 0 done, 1 primary, 2 secondary, 3 provider, 4 no server could be asked
    uint8_t Error = 0;    // result code of the last answer, 0 none
  };

  TNameCache() = default;
  ~TNameCache();
  TNameCache(const TNameCache&) = delete;
  TNameCache& operator=(const TNameCache&) = delete;

  TNameCacheSettings Settings;
  // Where networks are found: the folder whose IP networks carry the queries, and the subtree searched for
  // connected modem networks when none of those could start one.
  TNod* Networks = nullptr;
  TNod* Resources = nullptr;

  // True with the address when it is known; false while pending or failed (a resolution is started).
  bool ResolveName(std::string_view name, uint32_t& address);
  // True when there is nothing to wait for: not in the cache (address 0) or its entry done.
  bool LookupName(std::string_view name, uint32_t& address);
  // Ends a pending resolution of the name; always false.
  bool CancelLookup(std::string_view name);
  // One step of the periodic work: the entry under the cursor.
  void Pass();
  // Whether the next Pass reads the settings: a query runs or the entry under the cursor awaits one.
  bool PassUsesSettings() const;
  // Empties every entry.
  void Clear();
  // Lets go of the query connection (closing it).
  void Stop();
  // Becomes the system's resolver, or gives the place back.
  void Install();
  void Remove();

  const TEntry& Entry(int number) const { return entries_[number - 1]; }
  TNodConnexionTCP* QueryConnexion() const { return query_; }

 private:
  int Find(std::string_view name) const;
  void ProcessEntry(TEntry& entry);
  bool TryNetworks(TNod* first, bool modem_first, uint32_t server);
  bool SearchModems(TNod* node, uint32_t server);
  bool StartQuery(TNod* network, uint32_t server);
  bool StartQueryIn(TNod* node, uint32_t server);
  void Release(bool close);
  void OnConnexionEvent(TNod* node, int kind);
  void OnResult(TNodConnexion* connexion, TNetSocket* socket, TSocketExchange& exchange, uint8_t kind);
  TNameAnswer Resolve(std::string_view name, uint32_t& address);

  TEntry entries_[kEntries];
  int cursor_ = 1;
  TNodConnexionTCP* query_ = nullptr;
  bool installed_ = false;
  // The resolver in place before Install, given back by Remove.
  decltype(ResolveNameHook) saved_;
};

// The cache installed as the system's resolver; nil when none is.
TNameCache* InstalledNameCache();

// Whether a network node is a modem network (its class or an ancestor is the modem network class).
bool IsModemNetwork(const TNod* node);
