// The network node's own settings and its restart, and the default connections of the LAN.
#include "net/network.h"

#include <gtest/gtest.h>

#include "kernel/version.h"
#include "loopback.h"
#include "net/connection.h"
#include "net/host/lan_ethernet.h"
#include "net/ip_network.h"
#include "nodes/class_factory.h"
#include "nodes/named.h"
#include "nodes/values.h"

using namespace loopback;

namespace {

// A network whose medium is always up and whose connections are IP connections.
class TUpNet : public TNodNetIP {
 public:
  const TNodClass& Class() const override;
  // Calls TNodNet directly, which bypasses any HandleStage of the immediate base TNodNetIP. The
  // connection class is therefore set here, and GetOrCreateConnexion then makes TCP connection
  // nodes.
  void HandleStage(uint8_t stage) override {
    TNodNet::HandleStage(stage);
    if (stage == kNodStageCreate) cnx_class_ = &ClassTNodConnexionTCP;
  }
  // Reports the requested state at once and without error, so tests see no intermediate states.
  // The counter lets a test prove that no further state change was applied.
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override {
    status = run ? kRunRun : kRunStop;
    error = 0;
    ++applied;
  }
  // Circuits are loopback objects, whatever the record asks for.
  TCv* CreateCv(const TConnectionRecord& record) override { return TCv::Create<TCvLoop>(record, this); }
  int applied = 0;
};
// TNod::Create builds the node from this descriptor, and Class() returns the same object.
extern const TNodClass ClassTUpNet = {"TUpNet", &ClassTNodNetIP, NodInfoDefault(1, 0), &NodNew<TUpNet>};
const TNodClass& TUpNet::Class() const {
  return ClassTUpNet;
}

class TNetTop : public TNodFolder {
 public:
  // The folder carries its own tree state, which lets it stand at the top of a tree without a
  // parent.
  TNodTreeState* Tree() override { return &state; }
  TNodTreeState state;
};
extern const TNodClass ClassTNetTop = {"TNetTop", &ClassTNodFolder, NodInfoDefault(0, 0), &NodNew<TNetTop>};

TZODValue Long(int32_t v) {
  TZODValue z;
  ValueFromLong(z, v);
  return z;
}

class Network : public ::testing::Test {
 protected:
  // The clock is set before any node exists, and the network is switched on before the start stage
  // runs over the tree.
  void SetUp() override {
    SetTestUptime(100);
    top = static_cast<TNetTop*>(TNod::Create(ClassTNetTop, "Top", nullptr));
    net = static_cast<TUpNet*>(TNod::Create(ClassTUpNet, "LAN", top));
    TZODValue on;
    ValueFromBool(on, true);
    net->SetValue(on);
    top->RunStage(kNodStageStart);
  }
  // The network was created under top and is not destroyed separately.
  void TearDown() override { top->Destroy(); }
  // A child that cannot be read fails the test with its id but does not stop it.
  int32_t Child(TNod* node, int32_t id) {
    TZODValue v;
    EXPECT_TRUE(node->GetChildValue(id, v)) << id;
    return ValueAsLong(v);
  }
  bool Enabled() { return net->Value(); }
  // One scheduler pass at the given uptime.
  void TickAt(int32_t seconds) {
    // Uptime is set by hand, so a test can jump over seconds without waiting.
    SetTestUptime(seconds);
    net->RunStage(kNodStageRun);
  }

  // As a fixture member it is built before SetUp and destroyed after TearDown, so it outlives the
  // nodes.
  Registered registered;
  TNetTop* top = nullptr;
  TUpNet* net = nullptr;
};

// The restart is requested at uptime 100. The network is still on at 105, off in the passes from
// 106 to 111 and on again at 112.
TEST_F(Network, RestartSwitchesAnEnabledNetworkOffFromFiveToTenSecondsThenOnAgain) {
  TickAt(100);
  ASSERT_TRUE(Enabled());
  ASSERT_EQ(Child(net, 1), kRunRun);
  // A connection's circuit is closed by the restart with 4 "Disabled".
  TTestCnx cnx;
  ASSERT_EQ(net->OpenCv(&cnx, Record(kLoopProtocol)), 0);
  ASSERT_NE(net->FirstCv(), nullptr);

  net->ScheduleRestart();
  struct {
    int32_t at;
    bool enabled;
  } const steps[] = {{101, true},  {105, true}, {106, false}, {110, false},
                     {111, false}, {112, true}, {130, true}};
  for (const auto& s : steps) {
    TickAt(s.at);
    EXPECT_EQ(Enabled(), s.enabled) << "at " << s.at;
    // The switch is applied on the pass after it changed.
    if (s.at == 110 || s.at == 111) {
      EXPECT_EQ(Child(net, 1), kRunStop) << s.at;
      EXPECT_EQ(net->FirstCv(), nullptr) << s.at;
    }
  }
  // The switch came back at 112, and the pass at 130 applied it.
  EXPECT_EQ(Child(net, 1), kRunRun);
  bool closed_disabled = false;
  // The circuit may report other events too, so the whole list is searched for the close with this
  // result.
  for (auto [kind, result] : cnx.events)
    if (kind == kSockClosed && result == kResultDisabled) closed_disabled = true;
  EXPECT_TRUE(closed_disabled);
}

TEST_F(Network, RestartOfADisabledNetworkChangesNothing) {
  TZODValue off;
  ValueFromBool(off, false);
  net->SetValue(off);
  // This pass applies the switch-off, so the count taken next already includes it.
  TickAt(100);
  int applied = net->applied;
  net->ScheduleRestart();
  // These times fall in the off period, at the moment of switching on again and after it. A
  // restart must not turn on a network that was off before.
  for (int32_t t : {106, 112, 120}) {
    TickAt(t);
    EXPECT_FALSE(Enabled()) << t;
  }
  EXPECT_EQ(net->applied, applied);
  EXPECT_EQ(net->OpenCv(nullptr, Record(kLoopProtocol)), kResultDisabled);
}

// Child 1 is held to 0..2 and child 2 to 0..24: 5 becomes 2, 30 becomes 24, and negative values
// become 0.
TEST_F(Network, StatusErrorAndTitleAreClampedOrCut) {
  struct {
    int32_t id;
    int32_t value;
    int32_t stored;
  } const cases[] = {{1, 5, 2}, {1, -3, 0}, {1, 1, 1}, {2, 30, 24}, {2, -1, 0}, {2, 12, 12}};
  for (const auto& c : cases) {
    net->SetChildValue(c.id, Long(c.value));
    EXPECT_EQ(Child(net, c.id), c.stored) << c.id << " := " << c.value;
  }
  TZODValue title;
  ValueFromStr(title, std::string(40, 't'));
  // A title of 40 characters is cut to 31, and the label follows the stored title.
  net->SetChildValue(3, title);
  EXPECT_EQ(GetChildText(*net, 3), std::string(31, 't'));
  EXPECT_EQ(net->GetLabel(), std::string(31, 't'));
  // Info, Report and the monitor export are read only.
  EXPECT_FALSE(net->SetChildValue(4, title));
  EXPECT_FALSE(net->SetChildValue(5, title));
  EXPECT_FALSE(net->SetChildValue(7, title));
}

// A named node uses up no number, so the second empty request gets Cnx_2 although Site was made in
// between. In "9 my site!" the leading digit and space and the final mark are dropped and the
// inner space becomes an underscore. The 26 letters are cut to 19.
TEST_F(Network, NewConnectionsTakeNodeNamesOrTheFirstFreeNumber) {
  struct {
    const char* asked;
    const char* made;
  } const cases[] = {{"", "Cnx_1"},
                     {"Site", "Site"},
                     {"", "Cnx_2"},
                     {"9 my site!", "my_site"},
                     {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS"}};
  for (const auto& c : cases) {
    TNodConnexion* cnx = net->GetOrCreateConnexion(c.asked);
    ASSERT_NE(cnx, nullptr) << c.asked;
    EXPECT_EQ(cnx->GetName(), c.made) << c.asked;
  }
  // Asking again finds the same node.
  EXPECT_EQ(net->GetOrCreateConnexion("Site"), net->FindChildByName("Site"));
}

TEST(DefaultConnexions, TheLanGetsItsServersAndClientsWithTheirPortsAndSwitches) {
  SetTestUptime(100);
  auto* top = static_cast<TNetTop*>(TNod::Create(ClassTNetTop, "Top", nullptr));
  auto* net = static_cast<TNodNetIP*>(TNod::Create(ClassTNodNetIP, "LAN", top));
  TSet48 create{}, enable{};
  // The sets carry no order: the connections must appear in the order of the table below, not in
  // the order of these numbers.
  for (int p : {10, 1, 8, 3, 9, 12}) SetAdd(create, p);
  // FTP, SMTP and DNS are left out here, so they are created but stay switched off.
  for (int p : {1, 8, 3}) SetAdd(enable, p);
  CreateDefaultConnexions(net, create, enable);
  struct {
    const char* name;
    uint8_t protocol;
    uint8_t kind;
    uint16_t host_port;
    uint16_t dest_port;
    bool enabled;
  } const expected[] = {
      {"FTP", 10, kCnxKindMultiServer, 21, 0, false}, {"TELNET", 1, kCnxKindMultiServer, 23, 0, true},
      {"HTTP", 8, kCnxKindMultiServer, 80, 0, true},  {"ZOP", 3, kCnxKindMultiServer, 81, 0, true},
      {"SMTP", 9, kCnxKindCustomer, 25, 25, false},   {"DNS", 12, kCnxKindCustomer, 53, 53, false}};
  // Skips the network's other children up to the first connection. The loop below then expects the
  // six connections side by side, with nothing after them.
  TNod* child = net->FirstChild();
  while (child != nullptr && dynamic_cast<TNodConnexionTCP*>(child) == nullptr) child = child->NextSibling();
  for (const auto& e : expected) {
    auto* cnx = dynamic_cast<TNodConnexionTCP*>(child);
    ASSERT_NE(cnx, nullptr) << e.name;
    EXPECT_EQ(cnx->GetName(), e.name);
    const TConnectionRecord& r = cnx->StoredRecord();
    EXPECT_EQ(r.Protocol(), e.protocol) << e.name;
    EXPECT_EQ(r.Kind(), e.kind) << e.name;
    // 21 and 22 are the child ids of the host port and the destination port, not port numbers.
    EXPECT_EQ(GetChildLong(*cnx, 21), e.host_port) << e.name;
    EXPECT_EQ(GetChildLong(*cnx, 22), e.dest_port) << e.name;
    EXPECT_EQ(cnx->Value(), e.enabled) << e.name;
    // AutoStart follows the kind and not the switch: FTP is disabled and still has it set.
    EXPECT_EQ(cnx->AutoStart(), e.kind != kCnxKindCustomer) << e.name;
    EXPECT_EQ(cnx->TentaTempo(), 4) << e.name;
    // Servers serve the whole tree: their domain is the root of the tree.
    EXPECT_EQ(cnx->GetLinkTarget(), top) << e.name;
    child = child->NextSibling();
  }
  EXPECT_EQ(child, nullptr);

  // Making one again finds the node and configures it anew (the application file loads over it later).
  SetChildLong(*net->FindChildByName("HTTP"), 21, 8080);
  TSet48 only_http{};
  SetAdd(only_http, 8);
  // Only HTTP is in the sets this time; the other connections must remain, and HTTP must not be
  // doubled, so the count stays at six.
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
  // With empty sets no HTTP connection is made, so SetHttpPort finds nothing to configure and
  // returns false.
  CreateDefaultConnexions(bare, none, none);
  EXPECT_EQ(bare->FindChildByName("HTTP"), nullptr);
  EXPECT_FALSE(SetHttpPort(bare, 18080));
  top->Destroy();
}

}  // namespace

namespace {

// Uses the real LAN class found by its id instead of TUpNet, so its own start stage and connection
// class are tested.
TEST(LanEthernet, TheFactoryGivesTheLanWithTheHostAddressAndItsDefaultConnectionsServe) {
  SetTestUptime(100);
  auto* top = static_cast<TNetTop*>(TNod::Create(ClassTNetTop, "Top", nullptr));
  TNod* lan = TNod::Create(NodClassById(513), "LAN", top);
  auto* net = dynamic_cast<TNodNetTCPEthernet*>(lan);
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(lan->GetClassId(), 513u);
  // The address checks below depend on this stage having run.
  top->RunStage(kNodStageStart);
  EXPECT_EQ(GetChildText(*lan, 8), IpToStr(HostAddress()));
  // The host address must agree in both places, as text in child 8 and as a number in the node's
  // field.
  EXPECT_EQ(net->address, HostAddress());
  EXPECT_EQ(GetChildText(*lan, 9), "0.0.0.0");
  EXPECT_EQ(GetChildText(*lan, 11), "0.0.0.0");
  for (int32_t id : {8, 9, 11}) EXPECT_NE(lan->ChildById(id), nullptr) << id;
  EXPECT_EQ(lan->ChildById(8)->GetName(), "HoteIP");
  // Its connections are IP connections: the web server connection can be made and given a port.
  TSet48 http{};
  SetAdd(http, 8);
  CreateDefaultConnexions(net, http, http);
  // The cast shows that this network makes TCP connection nodes by itself, without the override
  // that TUpNet needs.
  EXPECT_NE(dynamic_cast<TNodConnexionTCP*>(lan->FindChildByName("HTTP")), nullptr);
  top->Destroy();
}

}  // namespace
