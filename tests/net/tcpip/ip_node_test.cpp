// The IP layer node: its properties and their bounds, the provider's password that only the save reads
// back, the NAT rules as text, the DNS servers taken from the host, and the one global layer.
#include "net/tcpip/ip_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/net_text.h"
#include "net/core/ip_network.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace ip_node_test {

std::vector<std::string> HostServers;
// False makes the hook report failure although it has still filled the list, so a test can check
// that the result counts and not the content.
bool HostServersReadable = true;

bool FakeHostServers(std::vector<std::string>& servers) {
  servers = HostServers;
  return HostServersReadable;
}

class IpLayerNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Init();
    HostServers = {"0.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3"};
    HostServersReadable = true;
    HostDnsServersHook.Install(&FakeHostServers);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    node_ = static_cast<TNodTCPIP*>(TNod::Create(ClassTNodTCPIP, "TCPIP", top_));
    top_->RunStage(kNodStageStart);
  }
  void TearDown() override {
    // One test destroys the tree itself and sets the pointer to null, so that the tree is not
    // destroyed twice.
    if (top_ != nullptr) top_->Destroy();
    HostDnsServersHook.Remove();
  }
  TZODValue Get(int32_t id) {
    TZODValue v;
    // A failed read marks the test as failed but does not stop it. The caller then gets the value
    // as it was left.
    EXPECT_TRUE(node_->GetChildValue(id, v)) << id;
    return v;
  }
  std::string Text(int32_t id) { return ValueAsStr(Get(id)); }

  TManualClock clock_;
  TFolderTop* top_ = nullptr;
  TNodTCPIP* node_ = nullptr;
};

// The global node and layer pointers follow the node's life: they are set once it has started and
// null again after the tree is destroyed.
TEST_F(IpLayerNodeTest, IsTheOneIpLayerWhileItRuns) {
  EXPECT_EQ(IpLayerNode(), node_);
  EXPECT_EQ(IpLayer(), &node_->Layer());
  EXPECT_EQ(node_->GetLabel(), "TCP/IP Mixte");
  // rfind from position 0 that returns 0 is a test for a prefix. Whatever follows in the text is
  // left open.
  EXPECT_EQ(node_->GetInfoText().rfind("TCP/IP Mixte\tIPLifeTime=60\tMaxTrame=1500", 0), 0u)
      << node_->GetInfoText();
  top_->Destroy();
  top_ = nullptr;
  EXPECT_EQ(IpLayerNode(), nullptr);
  EXPECT_EQ(IpLayer(), nullptr);
}

// A value out of bounds is not refused but moved to the nearest bound: a DNSDelay of 10 is stored
// as 60, and an IPTrameSize of 2000 as 1500.
TEST_F(IpLayerNodeTest, PropertiesHaveTheirNamesDefaultsAndBounds) {
  const struct {
    int32_t Id;
    const char* Name;
    int32_t Default;
    int32_t Set;
    int32_t Stored;
  } cases[] = {
      {kTcpIpDnsDelay, "DNSDelay", 3600, 10, 60},
      {kTcpIpDnsDelay, "DNSDelay", 3600, 2000000000, 1893455999},
      {kTcpIpDnsDelayError, "DNSDelayError", 60, 5, 10},
      {kTcpIpRxBuffer, "TCPRxBuffer", 8192, 100, 512},
      {kTcpIpRxBuffer, "TCPRxBuffer", 8192, 20000, 16384},
      {kTcpIpTxBuffer, "TCPTxBuffer", 8192, 40000, 32768},
      {kTcpIpFrameSize, "IPTrameSize", 1500, 2000, 1500},
      {kTcpIpFrameSize, "IPTrameSize", 1500, 99, 100},
      {kTcpIpFrameSize, "IPTrameSize", 1500, 576, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + std::string(" := ") + std::to_string(c.Set));
    ASSERT_NE(node_->ChildById(c.Id), nullptr);
    EXPECT_EQ(node_->ChildById(c.Id)->GetName(), c.Name);
    // Writing the default first starts each row from a known value, whatever the row before it
    // left in the same property.
    node_->SetChildValue(c.Id, Long(c.Default));
    EXPECT_EQ(ValueAsLong(Get(c.Id)), c.Default);
    node_->SetChildValue(c.Id, Long(c.Set));
    EXPECT_EQ(ValueAsLong(Get(c.Id)), c.Stored);
  }
  // The layer works with the stored values.
  EXPECT_EQ(node_->Layer().Mtu, 576);
  EXPECT_EQ(node_->Layer().RxBufferSize, 16384u);
  EXPECT_EQ(node_->Layer().TxBufferSize, 32768u);
  for (int32_t id : {kTcpIpIspPhone, kTcpIpIspLogon, kTcpIpIspPassword, kTcpIpNat, kTcpIpNatEnabled,
                     kTcpIpDns1, kTcpIpDns2})
    EXPECT_NE(node_->ChildById(id), nullptr) << id;
  EXPECT_EQ(node_->ChildById(kTcpIpIspPassword)->GetName(), "ISPPSW");
}

TEST_F(IpLayerNodeTest, ProviderTextsAreCutToTheirLengths) {
  const std::string long_text(100, '7');
  const struct {
    int32_t Id;
    size_t Max;
  } cases[] = {{kTcpIpIspPhone, 47}, {kTcpIpIspLogon, 63}, {kTcpIpIspPassword, 15}};
  for (const auto& c : cases) {
    node_->SetChildValue(c.Id, Str(long_text));
    // The password reads as empty unless the top folder is saving, so the flag is needed for its
    // row. The other two texts go through the same path.
    top_->Saving = true;
    EXPECT_EQ(Text(c.Id), long_text.substr(0, c.Max)) << c.Id;
    top_->Saving = false;
  }
}

TEST_F(IpLayerNodeTest, ThePasswordIsReadBackOnlyBySavingTheConfiguration) {
  // The layer's own code gets the password through IspPassword() at any time. Only reading it as a
  // property depends on the saving flag.
  node_->SetChildValue(kTcpIpIspPassword, Str("s3cret-pw"));
  EXPECT_EQ(node_->IspPassword(), "s3cret-pw");
  // A page, the console or a formula reading the property gets nothing.
  EXPECT_EQ(Text(kTcpIpIspPassword), "");
  EXPECT_EQ(GetAsText(*node_->ChildById(kTcpIpIspPassword)), "");
  top_->Saving = true;
  EXPECT_EQ(Text(kTcpIpIspPassword), "s3cret-pw");
  top_->Saving = false;
}

TEST_F(IpLayerNodeTest, NatRulesAreWrittenAndReadAsTextWithTheEnabledFlagRecomputed) {
  const std::string text = "0|1.2.3.4|5|True|0|\r";  // a first line with port 0 ends the list
  node_->SetChildValue(kTcpIpNat, Str(text));
  EXPECT_EQ(Text(kTcpIpNat), "");
  // The enabled flag in the text is ignored. The first rule is complete, so its False becomes
  // True. The second has no target address, so its True becomes False, and its last field is
  // brought from 7 down to 2.
  node_->SetChildValue(kTcpIpNat, Str("8080|192.168.0.5|80|False|1|\r9000|0.0.0.0|22|True|7|\r"));
  EXPECT_EQ(Text(kTcpIpNat), "8080|192.168.0.5|80|True|1|\r9000|0.0.0.0|22|False|2|\r");
  EXPECT_EQ(node_->Layer().NatRules[0].TargetAddress, 0xC0A80005u);
  EXPECT_FALSE(node_->Layer().NatRules[1].Enabled);
  node_->SetChildValue(kTcpIpNatEnabled, Bool(true));
  EXPECT_TRUE(node_->Layer().NatEnabled);
}

TEST_F(IpLayerNodeTest, DnsServersComeFromTheHostsFirstTwoNonZeroEntries) {
  EXPECT_EQ(IpToStr(node_->GetAddressProperty(kTcpIpDns1)), "10.0.0.1");
  EXPECT_EQ(IpToStr(node_->GetAddressProperty(kTcpIpDns2)), "10.0.0.2");
  // With a single server the second property becomes 0.0.0.0. An empty list, or one whose read
  // failed, clears both, so no server of an earlier row may survive.
  const struct {
    std::vector<std::string> Host;
    bool Readable;
    const char* Dns1;
    const char* Dns2;
  } cases[] = {
      {{"192.168.1.1"}, true, "192.168.1.1", "0.0.0.0"},
      {{}, true, "0.0.0.0", "0.0.0.0"},
      {{"10.0.0.1", "10.0.0.2"}, false, "0.0.0.0", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    HostServers = c.Host;
    HostServersReadable = c.Readable;
    node_->LoadSystemDnsServers();
    EXPECT_EQ(IpToStr(node_->GetAddressProperty(kTcpIpDns1)), c.Dns1);
    EXPECT_EQ(IpToStr(node_->GetAddressProperty(kTcpIpDns2)), c.Dns2);
  }
  // An address set by hand replaces the one taken from the host, and reads back in dotted form.
  node_->SetAddressProperty(kTcpIpDns2, StrToIp("9.9.9.9"));
  EXPECT_EQ(GetAsText(*node_->ChildById(kTcpIpDns2)), "9.9.9.9");
  EXPECT_EQ(node_->GetAddressProperty(kTcpIpNat), 0u);  // only the two address properties
}

}  // namespace ip_node_test
