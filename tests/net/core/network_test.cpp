// The network node's own settings and its restart, and the default connections of the LAN.
#include "net/core/network.h"

#include <gtest/gtest.h>

#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/host/lan_ethernet.h"
#include "nodes/class_factory.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/values.h"

using namespace loopback;

namespace {

class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    net_ = static_cast<TUpNet*>(TNod::Create(ClassTUpNet, "LAN", top_));
    TZODValue on;
    ValueFromBool(on, true);
    net_->SetValue(on);
    top_->RunStage(kNodStageStart);
  }
  void TearDown() override { top_->Destroy(); }
  int32_t Child(TNod* node, int32_t id) {
    TZODValue v;
    EXPECT_TRUE(node->GetChildValue(id, v)) << id;
    return ValueAsLong(v);
  }
  bool Enabled() { return net_->Value(); }
  // One scheduler pass at the given uptime.
  void TickAt(int32_t seconds) {
    SetTestUptime(seconds);
    net_->RunStage(kNodStageRun);
  }

  Registered registered_;
  TFolderTop* top_ = nullptr;
  TUpNet* net_ = nullptr;
};

TEST_F(Network, RestartSwitchesAnEnabledNetworkOffFromFiveToTenSecondsThenOnAgain) {
  TickAt(100);
  ASSERT_TRUE(Enabled());
  ASSERT_EQ(Child(net_, 1), kRunRun);
  // A connection's circuit is closed by the restart with 4 "Disabled".
  TTestCnx cnx;
  ASSERT_EQ(net_->OpenCv(&cnx, Record(kLoopProtocol)), 0);
  ASSERT_NE(net_->FirstCv(), nullptr);

  net_->ScheduleRestart();
  struct {
    int32_t At;
    bool Enabled;
  } const steps[] = {{101, true},  {105, true}, {106, false}, {110, false},
                     {111, false}, {112, true}, {130, true}};
  for (const auto& s : steps) {
    TickAt(s.At);
    EXPECT_EQ(Enabled(), s.Enabled) << "at " << s.At;
    // The switch is applied on the pass after it changed.
    if (s.At == 110 || s.At == 111) {
      EXPECT_EQ(Child(net_, 1), kRunStop) << s.At;
      EXPECT_EQ(net_->FirstCv(), nullptr) << s.At;
    }
  }
  EXPECT_EQ(Child(net_, 1), kRunRun);
  bool closed_disabled = false;
  for (auto [kind, result] : cnx.Events)
    if (kind == kSockClosed && result == kResultDisabled) closed_disabled = true;
  EXPECT_TRUE(closed_disabled);
}

// A configuration saved while the restart holds the network off stores it on, as the restart leaves it; the
// node itself and its page still read off meanwhile.
TEST_F(Network, ASaveDuringTheRestartStoresTheNetworkOn) {
  TickAt(100);
  net_->ScheduleRestart();
  TickAt(106);
  ASSERT_FALSE(Enabled());
  TZODValue read;
  ASSERT_TRUE(net_->GetValueIfStored(read));
  EXPECT_FALSE(ValueAsBool(read));
  top_->Saving = true;
  ASSERT_TRUE(net_->GetValueIfStored(read));
  EXPECT_TRUE(ValueAsBool(read));
  top_->Saving = false;
  TickAt(112);
  ASSERT_TRUE(Enabled());
  // Once the restart is over a switched-off network is stored off.
  TZODValue off;
  ValueFromBool(off, false);
  net_->SetValue(off);
  top_->Saving = true;
  ASSERT_TRUE(net_->GetValueIfStored(read));
  EXPECT_FALSE(ValueAsBool(read));
  top_->Saving = false;
}

TEST_F(Network, RestartOfADisabledNetworkChangesNothing) {
  TZODValue off;
  ValueFromBool(off, false);
  net_->SetValue(off);
  TickAt(100);
  int applied = net_->Applied;
  net_->ScheduleRestart();
  for (int32_t t : {106, 112, 120}) {
    TickAt(t);
    EXPECT_FALSE(Enabled()) << t;
  }
  EXPECT_EQ(net_->Applied, applied);
  EXPECT_EQ(net_->OpenCv(nullptr, Record(kLoopProtocol)), kResultDisabled);
}

// An operator who switches the network off while a restart waits keeps it off: the restart neither switches
// it on at its end nor makes a save store it on.
TEST_F(Network, ANetworkSwitchedOffByHandDuringTheRestartWaitStaysOff) {
  TickAt(100);
  net_->ScheduleRestart();
  TickAt(102);
  TZODValue off;
  ValueFromBool(off, false);
  net_->SetValue(off);
  top_->Saving = true;
  TZODValue read;
  ASSERT_TRUE(net_->GetValueIfStored(read));
  EXPECT_FALSE(ValueAsBool(read));
  top_->Saving = false;
  for (int32_t t : {106, 112, 120}) {
    TickAt(t);
    EXPECT_FALSE(Enabled()) << t;
  }
  EXPECT_FALSE(net_->RestartPending());
}

TEST_F(Network, StatusErrorAndTitleAreClampedOrCut) {
  struct {
    int32_t Id;
    int32_t Value;
    int32_t Stored;
  } const cases[] = {{1, 5, 2}, {1, -3, 0}, {1, 1, 1}, {2, 30, 24}, {2, -1, 0}, {2, 12, 12}};
  for (const auto& c : cases) {
    net_->SetChildValue(c.Id, Long(c.Value));
    EXPECT_EQ(Child(net_, c.Id), c.Stored) << c.Id << " := " << c.Value;
  }
  TZODValue title;
  ValueFromStr(title, std::string(40, 't'));
  net_->SetChildValue(3, title);
  EXPECT_EQ(GetChildText(*net_, 3), std::string(31, 't'));
  EXPECT_EQ(net_->GetLabel(), std::string(31, 't'));
  // Info, Report and the monitor export are read only.
  EXPECT_FALSE(net_->SetChildValue(4, title));
  EXPECT_FALSE(net_->SetChildValue(5, title));
  EXPECT_FALSE(net_->SetChildValue(7, title));
}

TEST_F(Network, NewConnectionsTakeNodeNamesOrTheFirstFreeNumber) {
  struct {
    const char* Asked;
    const char* Made;
  } const cases[] = {{"", "Cnx_1"},
                     {"Site", "Site"},
                     {"", "Cnx_2"},
                     {"9 my site!", "my_site"},
                     {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS"}};
  for (const auto& c : cases) {
    TNodConnexion* cnx = net_->GetOrCreateConnexion(c.Asked);
    ASSERT_NE(cnx, nullptr) << c.Asked;
    EXPECT_EQ(cnx->GetName(), c.Made) << c.Asked;
  }
  // Asking again finds the same node.
  EXPECT_EQ(net_->GetOrCreateConnexion("Site"), net_->FindChildByName("Site"));
}

TEST(DefaultConnexions, TheLanGetsItsServersAndClientsWithTheirPortsAndSwitches) {
  SetTestUptime(100);
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
  auto* net = static_cast<TNodNetIP*>(TNod::Create(ClassTNodNetIP, "LAN", top));
  TSet48 create{}, enable{};
  for (int p : {10, 1, 8, 3, 9, 12}) SetAdd(create, p);
  for (int p : {1, 8, 3}) SetAdd(enable, p);
  CreateDefaultConnexions(net, create, enable);
  struct {
    const char* Name;
    uint8_t Protocol;
    uint8_t Kind;
    uint16_t HostPort;
    uint16_t DestPort;
    bool Enabled;
  } const expected[] = {
      {"FTP", 10, kCnxKindMultiServer, 21, 0, false}, {"TELNET", 1, kCnxKindMultiServer, 23, 0, true},
      {"HTTP", 8, kCnxKindMultiServer, 80, 0, true},  {"ZOP", 3, kCnxKindMultiServer, 81, 0, true},
      {"SMTP", 9, kCnxKindCustomer, 25, 25, false},   {"DNS", 12, kCnxKindCustomer, 53, 53, false}};
  TNod* child = net->FirstChild();
  while (child != nullptr && dynamic_cast<TNodConnexionTCP*>(child) == nullptr) child = child->NextSibling();
  for (const auto& e : expected) {
    auto* cnx = dynamic_cast<TNodConnexionTCP*>(child);
    ASSERT_NE(cnx, nullptr) << e.Name;
    EXPECT_EQ(cnx->GetName(), e.Name);
    const TConnectionRecord& r = cnx->StoredRecord();
    EXPECT_EQ(r.Protocol(), e.Protocol) << e.Name;
    EXPECT_EQ(r.Kind(), e.Kind) << e.Name;
    EXPECT_EQ(GetChildLong(*cnx, 21), e.HostPort) << e.Name;
    EXPECT_EQ(GetChildLong(*cnx, 22), e.DestPort) << e.Name;
    EXPECT_EQ(cnx->Value(), e.Enabled) << e.Name;
    EXPECT_EQ(cnx->AutoStart(), e.Kind != kCnxKindCustomer) << e.Name;
    EXPECT_EQ(cnx->TentaTempo(), 4) << e.Name;
    // Servers serve the whole tree: their domain is the root of the tree.
    EXPECT_EQ(cnx->GetLinkTarget(), top) << e.Name;
    child = child->NextSibling();
  }
  EXPECT_EQ(child, nullptr);

  // Making one again finds the node and configures it anew (the application file loads over it later).
  SetChildLong(*net->FindChildByName("HTTP"), 21, 8080);
  TSet48 only_http{};
  SetAdd(only_http, 8);
  CreateDefaultConnexions(net, only_http, only_http);
  int count = 0;
  for (TNod* c = net->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodConnexionTCP*>(c) != nullptr) ++count;
  EXPECT_EQ(count, 6);
  EXPECT_EQ(GetChildLong(*net->FindChildByName("HTTP"), 21), 80);

  // The web server's port: 0 leaves the stored one, any other is taken and the server opens.
  EXPECT_FALSE(SetHttpPort(net, 0));
  auto* http = static_cast<TNodConnexionTCP*>(net->FindChildByName("HTTP"));
  EXPECT_TRUE(SetHttpPort(net, 18080));
  EXPECT_EQ(GetChildLong(*http, 21), 18080);
  EXPECT_TRUE(http->Value());
  EXPECT_TRUE(http->AutoStart());
  TSet48 none{};
  auto* bare = static_cast<TNodNetIP*>(TNod::Create(ClassTNodNetIP, "Bare", top));
  CreateDefaultConnexions(bare, none, none);
  EXPECT_EQ(bare->FindChildByName("HTTP"), nullptr);
  EXPECT_FALSE(SetHttpPort(bare, 18080));
  top->Destroy();
}

}  // namespace

namespace {

TEST(LanEthernet, TheFactoryGivesTheLanWithTheHostAddressAndItsDefaultConnectionsServe) {
  SetTestUptime(100);
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
  TNod* lan = TNod::Create(NodClassById(513), "LAN", top);
  auto* net = dynamic_cast<TNodNetTCPEthernet*>(lan);
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(lan->GetClassId(), 513u);
  top->RunStage(kNodStageStart);
  EXPECT_EQ(GetChildText(*lan, 8), IpToStr(HostAddress()));
  EXPECT_EQ(net->Address, HostAddress());
  EXPECT_EQ(GetChildText(*lan, 9), "0.0.0.0");
  EXPECT_EQ(GetChildText(*lan, 11), "0.0.0.0");
  for (int32_t id : {8, 9, 11}) EXPECT_NE(lan->ChildById(id), nullptr) << id;
  EXPECT_EQ(lan->ChildById(8)->GetName(), "HoteIP");
  // Its connections are IP connections: the web server connection can be made and given a port.
  TSet48 http{};
  SetAdd(http, kProtocolHttp);
  CreateDefaultConnexions(net, http, http);
  EXPECT_NE(dynamic_cast<TNodConnexionTCP*>(lan->FindChildByName("HTTP")), nullptr);
  top->Destroy();
}

}  // namespace
