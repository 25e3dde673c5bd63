#include "net/core/connection.h"

#include <gtest/gtest.h>

#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "nodes/class_factory.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "resources/resource.h"
#include "testing/loopback.h"
#include "testing/process_state.h"
#include "testing/tree.h"
#include "testing/values.h"

using namespace loopback;

namespace {

// A loopback circuit whose medium never finishes connecting.
class TCvSlow : public TCvLoop {
 public:
  using TCvLoop::TCvLoop;
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override {
    if (FirstMessagerie() == nullptr && CreateMessagerieFor(record, this) == nullptr)
      return kResultErrorParam;
    uint8_t r = FirstMessagerie()->OpenSocket(cnx, record);
    if (r == kResultOk) SetState(kRunStart);
    return r == kResultOk ? uint8_t{kResultWait} : r;
  }
};

// The always-up network keeping its trace lines; its circuits are loopback circuits, or circuits whose medium
// never finishes connecting when `Slow` is set.
class TTestNodNet : public TUpNet {
 public:
  const TNodClass& Class() const override;
  bool AddToRing(uint8_t, std::string_view line) override {
    RingLines.push_back(std::string(line));
    return true;
  }
  std::vector<std::string> RingLines;
  TCv* CreateCv(const TConnectionRecord& record) override {
    if (Slow) return TCv::Create<TCvSlow>(record, this);
    return TCv::Create<TCvLoop>(record, this);
  }
  bool Slow = false;
};

ORVO_NOD_CLASS_DEFINE(TTestNodNet, TUpNet, NodInfoDefault(1, 0));

// The loopback protocol declares one property of its own on its connections ("Report": a text no other
// child of a connection carries).
class TMessagerieLoopProps : public TMessagerieLoop {
 public:
  using TMessagerieLoop::TMessagerieLoop;
  static constexpr const char* kClassName = "TMessagerieLoopProps";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("LoopProps", 46, &SocketClassOf<TSocketLoop>, out);
  }
  static void InitConnexion(TNodConnexion* cnx) { cnx->DeclareProperty(30, ClassTNodPropLong, 0xB7, 911001); }
};

class Connexion : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(100);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    net_ = static_cast<TTestNodNet*>(TNod::Create(ClassTTestNodNet, "LAN", top_));
    net_->SetValue(Bool(true));
    TZODValue on = Bool(true);
    net_->SetChildValue(6, on);  // monitor on
    cnx_ = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Site", net_));
    top_->RunStage(kNodStageStart);
  }
  void TearDown() override { top_->Destroy(); }
  void Tick() {
    net_->RunStage(kNodStageRun);
    cnx_->RunStage(kNodStageRun);
  }
  int32_t Prop(TNod* node, int32_t id) {
    TZODValue v;
    EXPECT_TRUE(node->ChildById(id) != nullptr && node->ChildById(id)->GetValue(v)) << id;
    return ValueAsLong(v);
  }
  void Set(TNod* node, int32_t id, const TZODValue& v) {
    ASSERT_NE(node->ChildById(id), nullptr) << id;
    node->ChildById(id)->SetValue(v);
  }
  // Enabled loopback client, opened by hand.
  void OpenLoop() {
    Set(cnx_, 13, Long(kLoopProtocol));
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
  }
  TCvLoop* Cv() { return static_cast<TCvLoop*>(net_->FirstCv()); }

  Registered registered_;
  TFolderTop* top_ = nullptr;
  TTestNodNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
};

TEST_F(Connexion, NewConnectionIsACustomerOfProtocol2WithoutAutoStart) {
  EXPECT_FALSE(cnx_->AutoStart());
  EXPECT_EQ(cnx_->TentaTempo(), 2);
  EXPECT_EQ(cnx_->StoredRecord().Kind(), kCnxKindCustomer);
  EXPECT_EQ(cnx_->StoredRecord().Protocol(), 2);
  EXPECT_EQ(cnx_->Status(), kCnxClosed);
  EXPECT_EQ(cnx_->Error(), kResultOk);
  struct Row {
    int32_t Id;
    const char* Name;
  };
  const Row rows[] = {{1, "Status"},    {2, "Error"},         {3, "Title"},      {4, "Monitor"},
                      {5, "AutoStart"}, {6, "TentaTempo"},    {7, "TentaTimer"}, {8, "WaitDelay"},
                      {9, "SYSAcces"},  {10, "ParityEven"},   {11, "Kind"},      {12, "WDServer"},
                      {13, "Protocol"}, {14, "ProtocolMode"}, {15, "Identity"},  {16, "Login"},
                      {17, "PSW"},      {18, "LogOn"},        {19, "Domain"},    {21, "HotePort"},
                      {22, "DestPort"}, {24, "UDP"}};
  for (const Row& r : rows) {
    TNod* p = cnx_->ChildById(r.Id);
    ASSERT_NE(p, nullptr) << r.Name;
    EXPECT_EQ(p->GetName(), r.Name);
  }
  EXPECT_TRUE(cnx_->ChildById(19)->IsOfClass(ClassTNodAlias));
  // Below a network node the connection opens there: no Net link.
  EXPECT_EQ(cnx_->ChildById(20), nullptr);
  TZODValue title;
  ASSERT_TRUE(cnx_->ChildById(3)->GetValue(title));
  EXPECT_EQ(ValueAsStr(title), "Site");
  EXPECT_EQ(cnx_->GetLabel(), "LAN.Site");
  EXPECT_EQ(cnx_->GetClassId(), 107u);
}

TEST_F(Connexion, SessionRunsTracesAndItsCloseReasonBecomesStatusAndError) {
  OpenLoop();
  EXPECT_EQ(cnx_->Status(), kCnxOpen);
  EXPECT_EQ(cnx_->Error(), kResultOk);
  ASSERT_NE(cnx_->AttachedSocket(), nullptr);
  TCvLoop* cv = Cv();
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->Record().Transport(), kTransportIP);
  cv->Deliver("hello");
  EXPECT_EQ(cv->Wire, "hello");
  struct Ring : TTraceRing {
    std::vector<std::string>* Lines;
    void Add(uint8_t, std::string_view t) override { Lines->push_back(std::string(t)); }
  };
  static std::vector<std::string> lines;
  lines.clear();
  TScopedHook ring_factory(MakeTraceRing, [](TNod*) -> std::unique_ptr<TTraceRing> {
    auto r = std::make_unique<Ring>();
    r->Lines = &lines;
    return r;
  });
  Set(cnx_, 4, Bool(true));  // the connection's own ring
  cv->Deliver("again");
  EXPECT_EQ(lines, (std::vector<std::string>{"again", "again"}));
  cv->Deliver("FAIL");
  EXPECT_EQ(cnx_->AttachedSocket(), nullptr);
  EXPECT_EQ(cnx_->Status(), kCnxClosed);
  EXPECT_EQ(cnx_->Error(), kResultRefused);
  EXPECT_EQ(Prop(cnx_, 1), kCnxClosed);
  EXPECT_EQ(Prop(cnx_, 2), kResultRefused);
  // The empty messagerie and then the empty circuit go on the next network ticks.
  Tick();
  Tick();
  EXPECT_EQ(net_->FirstCv(), nullptr);
}

TEST_F(Connexion, OpeningFailuresBecomeTheError) {
  struct Case {
    const char* Name;
    bool Enabled;
    bool NetEnabled;
    int Protocol;
    int32_t DestPort;
    uint8_t Want;
  };
  const Case cases[] = {
      {"disabled connection", false, true, kLoopProtocol, 0, kResultDisabled},
      {"disabled network", true, false, kLoopProtocol, 0, kResultDisabled},
      {"protocol without class", true, true, 27, 0, kResultErrorParam},
      {"port that a record cannot carry", true, true, kLoopProtocol, 70000, kResultErrorParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    net_->SetValue(Bool(c.NetEnabled));
    net_->RunStage(kNodStageRun);  // the network applies its new state
    Set(cnx_, 13, Long(c.Protocol));
    Set(cnx_, 22, Long(c.DestPort));
    cnx_->SetValue(Bool(c.Enabled));
    cnx_->Open();
    EXPECT_EQ(cnx_->Error(), c.Want);
    EXPECT_EQ(cnx_->Status(), kCnxClosed);
    EXPECT_EQ(cnx_->AttachedSocket(), nullptr);
  }
  // Without a network node above: Error Param.
  auto* lone = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Lone", top_));
  lone->RunStage(kNodStageStart);
  lone->SetValue(Bool(true));
  lone->Open();
  EXPECT_EQ(lone->Error(), kResultErrorParam);
}

TEST_F(Connexion, AutoStartWaitsTentaTempoThenRetries) {
  auto* c = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Auto", net_));
  Set(c, 13, Long(27));  // nothing to open: every attempt fails
  Set(c, 6, Long(10));
  c->SetValue(Bool(true));
  c->SetAutoStart(true);
  c->RunStage(kNodStageStart);  // at uptime 100: the first attempt comes TentaTempo later, not at once
  auto tick = [&] {
    net_->RunStage(kNodStageRun);
    c->RunStage(kNodStageRun);
  };
  SetTestUptime(105);
  tick();
  EXPECT_EQ(c->Error(), kResultOk);
  EXPECT_EQ(Prop(c, 7), 5);
  SetTestUptime(110);
  tick();
  EXPECT_EQ(c->Error(), kResultErrorParam);
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(Prop(c, 7), 10);
  // Mended: the next attempt opens.
  Set(c, 13, Long(kLoopProtocol));
  SetTestUptime(119);
  tick();
  EXPECT_EQ(c->Status(), kCnxClosed);
  SetTestUptime(120);
  tick();
  EXPECT_EQ(c->Status(), kCnxOpen);
  EXPECT_EQ(Prop(c, 7), 0);
  // Closed by the peer: the next attempt follows TentaTempo later.
  ASSERT_NE(Cv(), nullptr);
  Cv()->Deliver("BYE");
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(c->Error(), kResultEnd);
  EXPECT_EQ(Prop(c, 7), 10);
}

TEST_F(Connexion, ACustomerStillOpeningAfter120sTimesOutButAServerWaits) {
  net_->Slow = true;
  for (uint8_t kind : {kCnxKindCustomer, kCnxKindMonoServer}) {
    SCOPED_TRACE(int(kind));
    SetTestUptime(1000);
    Set(cnx_, 11, Long(kind));
    Set(cnx_, 13, Long(kLoopProtocol));
    cnx_->SetValue(Bool(true));
    cnx_->SetAutoStart(true);
    cnx_->ResetRetry();
    Tick();
    ASSERT_EQ(cnx_->Status(), kCnxOpening);
    EXPECT_EQ(cnx_->Error(), kResultWait);
    SetTestUptime(1120);
    Tick();
    EXPECT_EQ(cnx_->Status(), kCnxOpening);
    SetTestUptime(1121);
    Tick();
    if (kind == kCnxKindCustomer) {
      EXPECT_EQ(cnx_->Status(), kCnxClosed);
      EXPECT_EQ(cnx_->Error(), kResultTimeOut);
      EXPECT_EQ(Prop(cnx_, 7), 2);
    } else {
      SetTestUptime(5000);
      Tick();
      EXPECT_EQ(cnx_->Status(), kCnxOpening);
    }
    cnx_->SetValue(Bool(false));
    Tick();
    Tick();
  }
}

TEST_F(Connexion, SettingsAreClampedOrCut) {
  struct Case {
    int32_t Id;
    TZODValue Value;
    int32_t Want;
  };
  const Case cases[] = {
      {6, Long(0), 1},       {6, Long(100000), 86400}, {8, Long(-5), 0},
      {8, Long(4000), 3600}, {11, Long(9), 4},         {12, Long(40000000), 31536000},
      {13, Long(200), 0},    {13, Long(-1), 0},        {14, Long(3), 2},
  };
  for (const Case& c : cases) {
    Set(cnx_, c.Id, c.Value);
    EXPECT_EQ(Prop(cnx_, c.Id), c.Want) << c.Id;
  }
  Set(cnx_, 3, Str(std::string(40, 't')));
  Set(cnx_, 15, Str(std::string(80, 'i')));
  Set(cnx_, 17, Str(std::string(20, 'p')));
  Set(cnx_, 18, Str(std::string(200, 'l')));
  TZODValue v;
  cnx_->ChildById(3)->GetValue(v);
  EXPECT_EQ(ValueAsStr(v).size(), 31u);
  EXPECT_EQ(cnx_->StoredRecord().Identity().size(), 63u);
  EXPECT_EQ(cnx_->StoredRecord().PSW().size(), 15u);
  EXPECT_EQ(cnx_->StoredRecord().LogOn().size(), 127u);
  // Status and Error are only requested on a running node, and never while a configuration loads.
  top_->Loading = true;
  Set(cnx_, 2, Long(30));
  Set(cnx_, 1, Long(2));
  EXPECT_EQ(cnx_->Error(), kResultOk);
  EXPECT_EQ(cnx_->Status(), kCnxClosed);
  top_->Loading = false;
  Set(cnx_, 2, Long(30));
  EXPECT_EQ(cnx_->Error(), 24);
}

TEST_F(Connexion, ChangingTheProtocolRebuildsItsProperties) {
  TProtocolRegistration props{MessagerieClassOf<TMessagerieLoopProps>()};
  Set(cnx_, 13, Long(46));
  EXPECT_NE(cnx_->ChildById(30), nullptr);
  Set(cnx_, 30, Long(7));
  Set(cnx_, 13, Long(46));  // unchanged: nothing happens
  EXPECT_EQ(Prop(cnx_, 30), 7);
  Set(cnx_, 13, Long(kLoopProtocol));
  EXPECT_EQ(cnx_->ChildById(30), nullptr);
  Set(cnx_, 13, Long(46));
  EXPECT_EQ(Prop(cnx_, 30), 0);
}

TEST_F(Connexion, LaterSessionsAreReportedButNotAttached) {
  struct Owner {
    std::vector<std::pair<TNetSocket*, uint8_t>> Seen;
    void Event(TNodConnexion*, TNetSocket* s, TSocketExchange& ex, uint8_t kind) {
      Seen.emplace_back(s, kind);
      ex.Part[0] = 9;
    }
  } owner;
  cnx_->SetOwnerCallback(TCnxOwnerCallback::Bind<&Owner::Event>(&owner));
  Set(cnx_, 13, Long(kMultiProtocol));
  cnx_->SetValue(Bool(true));
  cnx_->SetStatus(kCnxOpening);
  TNetSocket* first = cnx_->AttachedSocket();
  ASSERT_NE(first, nullptr);
  TConnectionRecord r;
  ASSERT_TRUE(cnx_->GetRecord(r));
  ASSERT_EQ(Cv()->FirstMessagerie()->OpenSocket(cnx_, r), kResultOk);  // an accepted peer
  EXPECT_EQ(cnx_->AttachedSocket(), first);
  ASSERT_FALSE(owner.Seen.empty());
  TNetSocket* second = owner.Seen.back().first;
  EXPECT_NE(second, first);
  EXPECT_EQ(owner.Seen.back().second, kSockAttached);
  EXPECT_EQ(second->Exchange().Part[0], 9);
  second->Close(kResultEnd);
  EXPECT_EQ(cnx_->Status(), kCnxOpen);  // the attached session still runs
  EXPECT_TRUE(cnx_->ReleaseClaim(cnx_->OwnerCallback().Method().CodeAddress()));
  EXPECT_FALSE(cnx_->ReleaseClaim(nullptr));
  // Without owner callback, the first byte of the protocol part is cleared after each event.
  first->Exchange().Part[0] = 5;
  first->NotifyConnexion(kSockProtocolEvent);
  EXPECT_EQ(first->Exchange().Part[0], 0);
}

TEST_F(Connexion, DisablingClosesTheSessionAndAConnectionMayGoBeforeItsSessions) {
  OpenLoop();
  ASSERT_EQ(cnx_->Status(), kCnxOpen);
  cnx_->SetValue(Bool(false));
  EXPECT_EQ(cnx_->Status(), kCnxClosed);
  EXPECT_EQ(cnx_->AttachedSocket(), nullptr);
  EXPECT_TRUE(cnx_->IsAvailable());
  cnx_->SetValue(Bool(true));
  EXPECT_EQ(cnx_->Error(), kResultOk);
  cnx_->SetStatus(kCnxOpening);
  TNetSocket* s = cnx_->AttachedSocket();
  ASSERT_NE(s, nullptr);
  // A connection that goes away closes its attached session; a later session runs on without it.
  auto* other = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Other", net_));
  other->RunStage(kNodStageStart);
  Set(other, 13, Long(kMultiProtocol));
  other->SetValue(Bool(true));
  other->SetStatus(kCnxOpening);
  ASSERT_NE(other->AttachedSocket(), nullptr);
  TMessagerie* m = other->AttachedSocket()->GetMessagerie();
  TConnectionRecord r;
  ASSERT_TRUE(other->GetRecord(r));
  ASSERT_EQ(m->OpenSocket(other, r), kResultOk);
  TNetSocket* orphan =
      m->FirstSocket()->Next() != nullptr ? static_cast<TNetSocket*>(m->FirstSocket()->Next()) : nullptr;
  ASSERT_NE(orphan, nullptr);
  other->Destroy();
  ASSERT_EQ(m->SocketCount(), 1);
  EXPECT_EQ(m->FirstSocket(), orphan);
  EXPECT_EQ(orphan->GetConnexion(), nullptr);
  orphan->Close(kResultEnd);
}

TEST_F(Connexion, ConnectionsChooseTheirNetworkAndProtocolFromLists) {
  int saved = CurrentLanguage();
  SetLanguage(kLangEnglish);
  EXPECT_EQ(KindChoiceText(2), "1=Customer|#2=Multi-Server|3=Mono-Server|");
  auto roles = RoleChoiceList();
  ASSERT_EQ(roles.size(), 3u);
  EXPECT_EQ(roles[2].second, "Slave");
  SetLanguage(saved);
  auto all = ProtocolChoiceList(TSet48{});
  for (const auto& p : all) EXPECT_NE(p.second, "...");
  ASSERT_FALSE(all.empty());
  TSet48 only{};
  SetAdd(only, kMultiProtocol);
  auto some = ProtocolChoiceList(only);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].second, "Multi");
  // A list that offers no protocol shows it first.
  SetAdd(only, kProtocolNone);
  some = ProtocolChoiceList(only);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0], std::make_pair(0, std::string("...")));

  auto* second = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Second", net_));
  Set(second, 13, Long(kMultiProtocol));
  auto list = ConnexionChoiceList({top_}, TSet48{}, ClassTNodConnexion, nullptr, false, nullptr);
  EXPECT_EQ(list.size(), 2u);
  list = ConnexionChoiceList({top_}, only, ClassTNodConnexion, nullptr, false, nullptr);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], second);
  TSet48 servers{};
  SetAdd(servers, kCnxKindMultiServer);
  EXPECT_TRUE(ConnexionChoiceList({top_}, TSet48{}, ClassTNodConnexion, &servers, false, nullptr).empty());
  // A network without connection class offers none; the test network makes them under Cnx_ names.
  TNodConnexion* made = net_->GetOrCreateConnexion("");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName(), "Cnx_1");
  EXPECT_EQ(net_->GetOrCreateConnexion("")->GetName(), "Cnx_2");
}

// Pages find connections, networks and resources among nodes by a test of the class descriptors instead of a
// cast: every class the build makes answers the test as its type does.
TEST(ConnexionClassTest, AgreesWithTheTypeOfEveryBuiltClass) {
  TKeptProcessState kept;  // what the nodes of the built classes set for the process (local time, monitor)
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, ":", nullptr));
  int connexions = 0, nets = 0, resources = 0;
  for (uint32_t id = 1; id <= kNodMaxClassId; ++id) {
    const TNodClass& cls = NodClassById(id);
    if (!NodClassIdListed(id) || cls.Creator == nullptr) continue;
    TNod* node = TNod::Create(cls, "N" + std::to_string(id), top);
    if (node == nullptr) continue;
    const bool connexion = dynamic_cast<TNodConnexion*>(node) != nullptr;
    const bool net = dynamic_cast<TNodNet*>(node) != nullptr;
    const bool resource = dynamic_cast<TNodRess*>(node) != nullptr;
    EXPECT_EQ(AsConnexion(node) != nullptr, connexion) << cls.Name;
    EXPECT_EQ(node->IsOfClass(ClassTNodNet), net) << cls.Name;
    EXPECT_EQ(node->IsOfClass(ClassTNodRess), resource) << cls.Name;
    connexions += connexion;
    nets += net;
    resources += resource;
  }
  // The build makes classes of each kind.
  EXPECT_GT(connexions, 0);
  EXPECT_GT(nets, 0);
  EXPECT_GT(resources, 0);
  top->Destroy();
}

}  // namespace

namespace {

TEST_F(Connexion, SessionsWorkOnTheDomainNodeAndTraceItsLabel) {
  TNod* data = TNod::Create(ClassTNodFolder, "Data", top_);
  cnx_->Configure(false, 3, ":Data", "", "opt|x", kLoopProtocol, kCnxKindCustomer);
  EXPECT_EQ(cnx_->TentaTempo(), 3);
  EXPECT_EQ(cnx_->StoredRecord().LogOn(), "opt|x");
  EXPECT_EQ(cnx_->GetLinkTarget(), data);
  cnx_->SetValue(Bool(true));
  cnx_->SetStatus(kCnxOpening);
  ASSERT_NE(cnx_->AttachedSocket(), nullptr);
  EXPECT_EQ(cnx_->AttachedSocket()->GetLinkNode(), data);
  net_->RingLines.clear();
  Cv()->Deliver("abc");
  ASSERT_FALSE(net_->RingLines.empty());
  EXPECT_EQ(net_->RingLines.front(), data->GetLabel() + ":abc");
  // The sessions find nodes by paths from the domain node.
  TNod* pump = TNod::Create(ClassTNodFolder, "Pump", data);
  EXPECT_EQ(cnx_->AttachedSocket()->FindLinkedPath(".Pump"), pump);
  EXPECT_EQ(cnx_->AttachedSocket()->FindLinkedPath(".Nothing"), nullptr);
  // The domain is the alias child 19 "Domain"; a network path given to a connection below a network is
  // ignored, since it has no Net link.
  TZODValue domain;
  ASSERT_TRUE(cnx_->ChildById(kCnxDomain)->GetValue(domain));
  EXPECT_EQ(ValueAsStr(domain), data->GetPath());
  cnx_->Configure(false, 3, ":Data", ":Data", "", kLoopProtocol, kCnxKindCustomer);
  EXPECT_EQ(cnx_->FindNet(), net_);
  // A connection outside any network names its network by the Net link (child 20): a link to a node that
  // is not a network gives Error Param, a link to the network opens there.
  auto* loose = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Loose", data));
  ASSERT_NE(loose->ChildById(kCnxNet), nullptr);
  EXPECT_EQ(loose->ChildById(kCnxNet)->GetName(), "Net");
  loose->Configure(false, 3, ":Data", ":Data", "", kLoopProtocol, kCnxKindCustomer);
  loose->SetValue(Bool(true));
  loose->Open();
  EXPECT_EQ(loose->Error(), kResultErrorParam);
  EXPECT_EQ(loose->FindNet(), nullptr);
  loose->Configure(false, 3, ":Data", ":LAN", "", kLoopProtocol, kCnxKindCustomer);
  EXPECT_EQ(loose->FindNet(), net_);
  // (the first connection's session leaves the loopback circuit first)
  cnx_->CloseWithReason(kResultEnd);
  Tick();
  Tick();
  loose->Open();
  EXPECT_EQ(loose->Error(), kResultOk);
  EXPECT_EQ(loose->Status(), kCnxOpen);
  // Without a Net link it has no network at all.
  loose->CloseWithReason(kResultEnd);
  loose->Configure(false, 3, ":Data", "", "", kLoopProtocol, kCnxKindCustomer);
  loose->Open();
  EXPECT_EQ(loose->Error(), kResultErrorParam);
  // A domain whose node goes away leaves the connection without a link target.
  TNod* other = TNod::Create(ClassTNodFolder, "Other", top_);
  cnx_->Configure(false, 3, ":Other", "", "", kLoopProtocol, kCnxKindCustomer);
  EXPECT_EQ(cnx_->GetLinkTarget(), other);
  top_->DeleteChild(other);
  EXPECT_EQ(cnx_->GetLinkTarget(), nullptr);
  // With the class id table: the stored ids give the built classes.
  EXPECT_EQ(&NodClassById(107), &ClassTNodConnexionTCP);
  EXPECT_EQ(&NodClassById(104), &ClassTNodConnexionCOM);
  EXPECT_EQ(&NodClassById(102), &ClassTNodPropVirtualNetStatus);
  EXPECT_EQ(&NodClassById(111), &ClassTNodPropNetProtocol);
}

}  // namespace

namespace {

// The whole road with the real root: the scheduler pass opens the connection by itself, the session carries
// bytes, the peer's close reaches Status and Error, and the settings survive a save and a load.
TEST(ConnexionTree, SchedulerOpensAndSettingsSurviveSaveAndLoad) {
  Registered registered;
  TraceEnabled = true;
  SetTestUptime(0);
  auto* root = CreateNodRoot(nullptr, 0, TNodEventCallback());
  auto* net = static_cast<TTestNodNet*>(TNod::Create(ClassTTestNodNet, "LAN", root));
  net->SetValue(Bool(true));
  auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Site", net));
  auto set = [](TNod* n, int32_t id, const TZODValue& v) { n->ChildById(id)->SetValue(v); };
  set(cnx, 13, Long(kLoopProtocol));
  set(cnx, 6, Long(3));
  set(cnx, 5, Bool(true));
  set(cnx, 11, Long(kCnxKindMonoServer));
  set(cnx, 12, Long(600));
  set(cnx, 15, Str("station-7"));
  set(cnx, 21, Long(8081));
  cnx->SetValue(Bool(true));
  root->RunCycle();  // the first pass starts the tree
  SetTestUptime(2);
  root->RunCycle();
  EXPECT_EQ(cnx->Status(), kCnxClosed);
  SetTestUptime(3);
  root->RunCycle();
  ASSERT_EQ(cnx->Status(), kCnxOpen) << int(cnx->Error());
  auto* cv = static_cast<TCvLoop*>(net->FirstCv());
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->Record().HostPort(), 8081);
  EXPECT_EQ(cv->Record().Identity(), "station-7");
  cv->Deliver("ping");
  EXPECT_EQ(cv->Wire, "ping");
  cv->Deliver("FAIL");
  EXPECT_EQ(cnx->Status(), kCnxClosed);
  EXPECT_EQ(cnx->Error(), kResultRefused);

  TZOD stream(4096, 4096);
  ASSERT_TRUE(SaveToStream(root, &stream, true));
  root->Destroy();

  auto* root2 = CreateNodRoot(nullptr, 0, TNodEventCallback());
  auto* net2 = static_cast<TTestNodNet*>(TNod::Create(ClassTTestNodNet, "LAN", root2));
  (void)net2;
  stream.Seek(0);
  ASSERT_TRUE(LoadTree(root2, &stream));
  auto* back = dynamic_cast<TNodConnexionTCP*>(FindByPath(root2, ":LAN.Site"));
  ASSERT_NE(back, nullptr);
  TZODValue v;
  EXPECT_TRUE(back->Value());
  EXPECT_EQ(back->StoredRecord().Protocol(), kLoopProtocol);
  EXPECT_EQ(back->StoredRecord().Kind(), kCnxKindMonoServer);
  EXPECT_EQ(back->StoredRecord().WDServer(), 600);
  EXPECT_EQ(back->StoredRecord().Identity(), "station-7");
  EXPECT_EQ(back->TentaTempo(), 3);
  EXPECT_TRUE(back->AutoStart());
  back->ChildById(21)->GetValue(v);
  EXPECT_EQ(ValueAsLong(v), 8081);
  // Status and Error are not taken from the file while it loads.
  EXPECT_EQ(back->Status(), kCnxClosed);
  EXPECT_EQ(back->Error(), kResultOk);
  root2->Destroy();
}

}  // namespace

namespace {

// A connection of a protocol with properties of its own, loaded as a configuration loads (the root says it
// loads): taking the stored protocol frees and declares children of the connection whose child list is being
// read. The loaded properties keep their values, none is doubled, and the second pass frees nothing.
TEST(ConnexionTree, AProtocolsPropertiesSurviveAConfigurationLoad) {
  Registered registered;
  TProtocolRegistration props{MessagerieClassOf<TMessagerieLoopProps>()};
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "configuration" : "tree");
    auto* root = CreateNodRoot(nullptr, 0, TNodEventCallback());
    auto* net = TNod::Create(ClassTTestNodNet, "LAN", root);
    auto* cnx = TNod::Create(ClassTNodConnexionTCP, "Site", net);
    cnx->ChildById(13)->SetValue(Long(46));
    cnx->ChildById(30)->SetValue(Long(7));
    cnx->ChildById(6)->SetValue(Long(5));
    TZOD stream(4096, 4096);
    ASSERT_TRUE(SaveToStream(root, &stream, true));
    root->Destroy();

    auto* root2 = CreateNodRoot(nullptr, 0, TNodEventCallback());
    TNod::Create(ClassTTestNodNet, "LAN", root2);
    root2->Loading = loading;
    stream.Seek(0);
    ASSERT_TRUE(LoadTree(root2, &stream));
    root2->Loading = false;
    auto* back = dynamic_cast<TNodConnexionTCP*>(FindByPath(root2, ":LAN.Site"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->StoredRecord().Protocol(), 46);
    TZODValue v;
    ASSERT_NE(back->ChildById(30), nullptr);
    ASSERT_TRUE(back->ChildById(30)->GetValue(v));
    EXPECT_EQ(ValueAsLong(v), 7);
    EXPECT_EQ(back->TentaTempo(), 5);
    int thirties = 0;
    for (TNod* c = back->FirstChild(); c != nullptr; c = c->NextSibling()) thirties += c->Id() == 30;
    EXPECT_EQ(thirties, 1);
    root2->Destroy();
  }
}

}  // namespace

namespace {

// The code that owns a connection hears its sessions through an alias: bound, the alias installs its
// callback as the connection's owner callback; changes of the connection keep it; letting the connection go
// (another path, the alias freed) clears it, but never a callback of another routine.
TEST_F(Connexion, AnAliasOfTheOwnerCarriesItsCallbackWhileItNamesTheConnection) {
  struct Owner {
    std::vector<uint8_t> Kinds;
    void Event(TNodConnexion*, TNetSocket*, TSocketExchange&, uint8_t kind) { Kinds.push_back(kind); }
    void Other(TNodConnexion*, TNetSocket*, TSocketExchange&, uint8_t) {}
  } owner;
  const auto callback = TCnxOwnerCallback::Bind<&Owner::Event>(&owner);
  TNod* site = TNod::Create(ClassTNodFolder, "Station", top_);
  auto* alias = static_cast<TNodAliasConnexion*>(TNod::Create(ClassTNodAliasConnexion, "Link", site));
  EXPECT_EQ(alias->GetClassId(), 48u);
  alias->SetCallback(callback);
  EXPECT_FALSE(cnx_->OwnerCallback());  // nothing named yet
  alias->SetPath(":LAN.Site");
  ASSERT_EQ(alias->Target(), cnx_);
  EXPECT_TRUE(cnx_->OwnerCallback() == callback);
  OpenLoop();
  ASSERT_FALSE(owner.Kinds.empty());
  EXPECT_EQ(owner.Kinds.front(), kSockAttached);
  // A change of the connection (its title, its status) keeps the owner.
  Set(cnx_, kNetTitle, Str("Renamed"));
  cnx_->CloseWithReason(kResultEnd);
  EXPECT_TRUE(cnx_->OwnerCallback() == callback);
  EXPECT_EQ(owner.Kinds.back(), kSockClosed);
  // Another path lets the connection go and clears its callback.
  alias->SetPath(":Station");
  EXPECT_FALSE(cnx_->OwnerCallback());
  // Bound again, then the alias is freed: cleared again.
  alias->SetPath(":LAN.Site");
  EXPECT_TRUE(cnx_->OwnerCallback() == callback);
  site->DeleteChild(alias);
  EXPECT_FALSE(cnx_->OwnerCallback());
  // A callback of another routine stays when an alias lets the connection go.
  auto* second = static_cast<TNodAliasConnexion*>(TNod::Create(ClassTNodAliasConnexion, "Link2", site));
  second->SetCallback(callback);
  second->SetPath(":LAN.Site");
  const auto other = TCnxOwnerCallback::Bind<&Owner::Other>(&owner);
  cnx_->SetOwnerCallback(other);
  second->SetPath("");
  EXPECT_TRUE(cnx_->OwnerCallback() == other);
  // An alias without callback installs nothing.
  cnx_->SetOwnerCallback(TCnxOwnerCallback());
  auto* plain = static_cast<TNodAliasConnexion*>(TNod::Create(ClassTNodAliasConnexion, "Link3", site));
  plain->SetPath(":LAN.Site");
  EXPECT_FALSE(cnx_->OwnerCallback());
}

// The Domain and Net links are saved alias children: after a save and a load the sessions work on the same
// node and a connection outside the networks opens on the network it names.
TEST(ConnexionTree, DomainAndNetLinksSurviveSaveAndLoad) {
  Registered registered;
  auto* root = CreateNodRoot(nullptr, 0, TNodEventCallback());
  TNod::Create(ClassTTestNodNet, "LAN", root);
  TNod* data = TNod::Create(ClassTNodFolder, "Data", root);
  TNod::Create(ClassTNodFolder, "Plant", data);
  auto* site =
      static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Site", FindByPath(root, ":LAN")));
  site->Configure(false, 2, ":Data", "", "", kLoopProtocol, kCnxKindCustomer);
  TNod* far = TNod::Create(ClassTNodFolder, "Far", root);
  auto* loose = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Loose", far));
  loose->Configure(false, 2, ":Data.Plant", ":LAN", "", kLoopProtocol, kCnxKindCustomer);
  TZOD stream(8192, 8192);
  ASSERT_TRUE(SaveToStream(root, &stream, true));
  root->Destroy();

  auto* root2 = CreateNodRoot(nullptr, 0, TNodEventCallback());
  auto* lan2 = TNod::Create(ClassTTestNodNet, "LAN", root2);
  stream.Seek(0);
  ASSERT_TRUE(LoadTree(root2, &stream));
  auto* site2 = dynamic_cast<TNodConnexionTCP*>(FindByPath(root2, ":LAN.Site"));
  auto* loose2 = dynamic_cast<TNodConnexionTCP*>(FindByPath(root2, ":Far.Loose"));
  ASSERT_NE(site2, nullptr);
  ASSERT_NE(loose2, nullptr);
  EXPECT_EQ(site2->GetLinkTarget(), FindByPath(root2, ":Data"));
  EXPECT_EQ(site2->ChildById(kCnxNet), nullptr);
  EXPECT_EQ(loose2->GetLinkTarget(), FindByPath(root2, ":Data.Plant"));
  EXPECT_EQ(loose2->FindNet(), lan2);
  root2->Destroy();
}

}  // namespace
