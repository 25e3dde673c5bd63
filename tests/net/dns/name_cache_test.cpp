// The name cache on a live LAN against dnsmasq: names resolved through the LAN's DNS connection and served
// from the cache, a name that does not exist held for 15 s, the choice of servers, a failure with nothing to
// ask, and the cache as the resolver of address properties.
#include "net/dns/name_cache.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/dns_server.h"
#include "testing/live_client.h"
#include "testing/process.h"
#include "testing/values.h"

namespace name_cache_test {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class NameCache : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>("Top");
    ASSERT_TRUE(lan_->Opened());
    lan_->Top->RunStage(kNodStageStart);
    port_ = StartTestNameServer(dnsmasq_);
    ASSERT_NE(port_, 0) << dnsmasq_.Output();
    cnx_ = AddLiveCustomer(*lan_, "DNS", kProtocolDns, port_, true);
    cache_.Networks = lan_->Top;
    cache_.Settings.Dns1 = kLoopback;
  }
  void TearDown() override {
    cache_.Stop();
    lan_.reset();
  }
  // Runs the network and the cache until the name is known (or its entry is done); real time for the exchange
  // with dnsmasq (the cache's own waits run on the manual clock), generous for a loaded machine.
  bool Settle(const std::string& name, int ms = 30000) {
    uint32_t a = 0;
    return lan_->RunUntil(
        [&] {
          cache_.Pass();
          return cache_.LookupName(name, a) && cache_.QueryConnexion() == nullptr;
        },
        ms);
  }

  uint16_t port_ = 0;
  TProcess dnsmasq_;
  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
  TNameCache cache_;
};

TEST_F(NameCache, ResolvesThroughTheDnsConnectionAndServesTheNameFromTheCache) {
  uint32_t a = 1;
  EXPECT_FALSE(cache_.ResolveName("x.test", a));
  EXPECT_EQ(a, 0u);
  EXPECT_FALSE(cache_.LookupName("x.test", a));  // pending
  ASSERT_TRUE(Settle("x.test"));
  ASSERT_TRUE(cache_.ResolveName("x.test", a));
  EXPECT_EQ(a, 0x0A010203u);
  EXPECT_EQ(GetChildText(*cnx_, kCnxDestIP), "127.0.0.1");
  // Letter case does not make another entry; the answer is served for DNSDelay, then asked again.
  EXPECT_TRUE(cache_.ResolveName("X.Test", a));
  int used = 0;
  for (int i = 1; i <= TNameCache::kEntries; ++i) used += !cache_.Entry(i).Name.empty();
  EXPECT_EQ(used, 1);
  SetTestUptime(100 + 3599);
  EXPECT_TRUE(cache_.ResolveName("x.test", a));
  SetTestUptime(100 + 3601);
  EXPECT_FALSE(cache_.ResolveName("x.test", a));
  ASSERT_TRUE(Settle("x.test"));
  EXPECT_TRUE(cache_.ResolveName("x.test", a));
}

TEST_F(NameCache, HoldsANameThatDoesNotExistForFifteenSeconds) {
  uint32_t a = 0;
  cache_.ResolveName("nx.test", a);
  ASSERT_TRUE(Settle("nx.test"));
  EXPECT_TRUE(cache_.LookupName("nx.test", a));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(cache_.Entry(1).Error, kResultNo);
  // Held: no new query for 15 s.
  SetTestUptime(GetUptime() + 14);
  EXPECT_FALSE(cache_.ResolveName("nx.test", a));
  for (int i = 0; i < 2 * TNameCache::kEntries; ++i) cache_.Pass();
  EXPECT_EQ(cache_.QueryConnexion(), nullptr);
  EXPECT_TRUE(cache_.LookupName("nx.test", a));
  SetTestUptime(GetUptime() + 1);
  EXPECT_FALSE(cache_.ResolveName("nx.test", a));
  EXPECT_FALSE(cache_.LookupName("nx.test", a));  // asked again
  ASSERT_TRUE(Settle("nx.test"));
}

TEST_F(NameCache, AsksTheSecondaryServerWhenThereIsNoPrimaryAndFailsWithNothingToAsk) {
  cache_.Settings.Dns1 = 0;
  cache_.Settings.Dns2 = kLoopback;
  uint32_t a = 0;
  cache_.ResolveName("x.test", a);
  cache_.Pass();
  ASSERT_NE(cache_.QueryConnexion(), nullptr);
  EXPECT_EQ(cache_.Entry(1).Attempt, 2);
  ASSERT_TRUE(Settle("x.test"));
  EXPECT_TRUE(cache_.ResolveName("x.test", a));
  // No server at all and no modem network: a media error held for the error delay.
  cache_.Settings.Dns2 = 0;
  cache_.Settings.DelayError = 30;
  cache_.ResolveName("y.test", a);
  for (int i = 0; i < TNameCache::kEntries; ++i) cache_.Pass();
  EXPECT_EQ(cache_.Entry(2).Error, kResultErrorMedia);
  EXPECT_GT(cache_.Entry(2).Attempt, 3);
  EXPECT_FALSE(cache_.LookupName("y.test", a));
  EXPECT_EQ(cache_.QueryConnexion(), nullptr);
  // With the network switched off nothing is asked either.
  cache_.Settings.Dns1 = kLoopback;
  lan_->Net->SetValue(Bool(false));
  cache_.ResolveName("z.test", a);
  for (int i = 0; i < TNameCache::kEntries; ++i) cache_.Pass();
  EXPECT_EQ(cache_.QueryConnexion(), nullptr);
}

// A pass wants the servers and delays only when it uses them: on the entry of a name awaiting an answer and
// while a query runs. The passes of a cache with nothing to resolve want none.
TEST_F(NameCache, OnlyAPassWithANameToResolveWantsTheSettings) {
  // The passes of one turn of the cursor that want the settings.
  const auto wanting = [&] {
    int n = 0;
    for (int i = 0; i < TNameCache::kEntries; ++i) {
      n += cache_.PassUsesSettings() ? 1 : 0;
      cache_.Pass();
    }
    return n;
  };
  EXPECT_EQ(wanting(), 0);
  uint32_t a = 0;
  cache_.ResolveName("x.test", a);
  EXPECT_TRUE(cache_.PassUsesSettings());  // the cursor is on its entry
  cache_.Pass();
  ASSERT_NE(cache_.QueryConnexion(), nullptr);
  EXPECT_EQ(wanting(), TNameCache::kEntries);  // the query runs
  ASSERT_TRUE(Settle("x.test"));
  EXPECT_EQ(wanting(), 0);
  ASSERT_TRUE(cache_.ResolveName("x.test", a));
}

TEST_F(NameCache, IsTheResolverOfAddressPropertiesOnceInstalled) {
  cache_.Install();
  TNodPropAddIPDNS* prop =
      static_cast<TNodPropAddIPDNS*>(TNod::Create(ClassTNodPropAddIPDNS, "Dest", lan_->Top));
  prop->SetValue(Str("x.test"));
  uint32_t a = 0;
  EXPECT_FALSE(prop->GetAddress(a));
  EXPECT_FALSE(prop->LookupFailed());
  ASSERT_TRUE(Settle("x.test"));
  EXPECT_TRUE(prop->GetAddress(a));
  EXPECT_EQ(a, 0x0A010203u);
  prop->SetValue(Str("nx.test"));
  prop->GetAddress(a);
  ASSERT_TRUE(Settle("nx.test"));
  EXPECT_FALSE(prop->GetAddress(a));
  EXPECT_TRUE(prop->LookupFailed());
  // A dotted address is read as it stands; the hosts file is no longer asked.
  EXPECT_EQ(ResolveNameHook("10.0.0.9", a), kNameResolved);
  EXPECT_EQ(a, 0x0A000009u);
  cache_.Remove();
  EXPECT_EQ(ResolveNameHook("localhost", a), kNameResolved);
}

TEST_F(NameCache, ResolvesLocalhostAndDottedAddressesWithoutAServer) {
  // No server at all: what never needs one still resolves, at once, without taking an entry.
  cache_.Settings = TNameCacheSettings{};
  cache_.Install();
  for (const char* name : {"localhost", "LocalHost", "localhost.", "127.0.0.1"}) {
    uint32_t a = 0;
    EXPECT_TRUE(cache_.ResolveName(name, a)) << name;
    EXPECT_EQ(a, 0x7F000001u) << name;
    a = 0;
    EXPECT_TRUE(cache_.LookupName(name, a)) << name;
    EXPECT_EQ(a, 0x7F000001u) << name;
    a = 0;
    EXPECT_EQ(ResolveNameHook(name, a), kNameResolved) << name;
    EXPECT_EQ(a, 0x7F000001u) << name;
  }
  TNodPropAddIPDNS* prop =
      static_cast<TNodPropAddIPDNS*>(TNod::Create(ClassTNodPropAddIPDNS, "Dest", lan_->Top));
  prop->SetValue(Str("localhost"));
  uint32_t a = 0;
  EXPECT_TRUE(prop->GetAddress(a));
  EXPECT_EQ(a, 0x7F000001u);
  // A name that only looks local still goes to the cache.
  EXPECT_FALSE(cache_.ResolveName("localhost.test", a));
  for (int i = 1; i <= TNameCache::kEntries; ++i) {
    const std::string& name = cache_.Entry(i).Name;
    EXPECT_TRUE(name.empty() || name == "localhost.test") << name;
  }
  EXPECT_EQ(cache_.QueryConnexion(), nullptr);
  cache_.Remove();
}

}  // namespace

}  // namespace name_cache_test
