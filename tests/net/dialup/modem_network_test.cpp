// The modem network on the near end of a pseudo-terminal pair, on the manual clock: its properties and
// kinds, dialling on demand for each kind of connection record (with a driver of the test's own), and the
// whole link against the AT-modem simulator: the driver's init, a call placed for an IP connection, the
// auto-configuration recognising PPP, and PPP up to the IP phase with the provider's DNS server, the
// connection then opening its TCP circuit.
#include "net/dialup/modem_network.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/monitor.h"
#include "net/core/trace_ring.h"
#include "net/dialup/modem_connection.h"
#include "net/dns/name_cache.h"
#include "net/modem/autoconf.h"
#include "net/modem/hayes.h"
#include "net/pages/modem_pages.h"
#include "net/tcpip/ip_node.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/process_state.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace dialup_test {

// A modem driver of the test: it takes or refuses numbers and reports idle or connected as told.
class TFakeDriver : public TNodSubProtocol, public TModemDriver {
 public:
  const TNodClass& Class() const override;
  TNodSubProtocol& SubProtocol() override { return *this; }
  bool IsModemIdle() const override { return Idle; }
  bool Dial(const std::string& number) override {
    Dialled.push_back(number);
    if (Take) Idle = false;
    return Take;
  }
  bool IsConnected() const override { return Connected; }
  bool IsInCall() const override { return Connected; }
  std::string GetStatusLetters() const override { return "V."; }
  uint8_t Signal() const override { return SignalLevel; }
  uint8_t GPRSEnabled() const override { return Gprs; }
  std::string GprsNumber() const override { return "*99#"; }
  std::string GprsLogOn() const override { return "gprs-user"; }
  std::string GprsPassword() const override { return "gprs-secret"; }
  bool CanQueueSms() const override { return false; }
  int32_t QueueSms(const TSmsRecord& record) override {
    (void)record;
    return 0;
  }
  void CancelSms(int32_t& ticket) override { ticket = 0; }
  uint8_t GetSmsResult(int32_t& ticket) override {
    ticket = 0;
    return kResultFull;
  }

  bool Idle = true;
  bool Take = true;
  bool Connected = false;
  uint8_t SignalLevel = 50;
  uint8_t Gprs = 0;
  std::vector<std::string> Dialled;
};

ORVO_NOD_CLASS_DEFINE(TFakeDriver, TNodSubProtocol, NodInfoDefault(kKindBoolean, 0));

namespace {

using loopback::kLoopProtocol;

TConnectionRecord Record(uint8_t kind, uint8_t transport, const std::string& phone, uint16_t port = 7) {
  TConnectionRecord r;
  r.SetProtocol(kLoopProtocol);
  r.SetKind(kind);
  r.SetTransport(transport);
  r.SetPhoneNumber(phone);
  r.SetDestPort(port);
  return r;
}

class ModemNetwork : public ::testing::Test {
 protected:
  TKeptProcessState kept_;  // the trace switches and the ring factory the fixture sets
  void SetUp() override {
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetNetMonitor(true);
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    ASSERT_TRUE(pair_.Ready());
    hard_->Settings["SERIAL.COM9"] = pair_.Near();
    ip_ = static_cast<TNodTCPIP*>(rig_.Add(ClassTNodTCPIP, "TCPIP", &rig_.Root()));
  }
  void TearDown() override {
    sim_.Stop(5);
    if (net_ != nullptr) net_->Destroy();
    if (ip_ != nullptr) ip_->Destroy();
    hard_->Destroy();
    if (!control_.empty()) std::filesystem::remove_all(control_);
  }
  // A modem network of the class on COM9, monitored and switched on.
  TNodNetU* Make(const TNodClass& cls = ClassTNodNetU) {
    net_ = static_cast<TNodNetU*>(rig_.Add(cls, "Modem", &rig_.Root()));
    net_->SetChildValue(kNetMonitor, Bool(true));
    net_->SetChildValue(kModemNetFormat, Str("COM9|9600|N|8|1"));
    net_->SetValue(Bool(true));
    Tick();
    return net_;
  }
  // The test's driver in place of the AT driver.
  TFakeDriver* Fake() {
    auto* hayes = dynamic_cast<TNodProtocolHayes*>(net_->ChildById(kModemNetHayes));
    net_->ReleaseModemSlot(hayes);
    auto* fake = static_cast<TFakeDriver*>(rig_.Add(ClassTFakeDriver, "Fake", net_));
    EXPECT_TRUE(net_->ClaimModemSlot(fake));
    return fake;
  }
  // One 10 ms turn: the scheduler, then the cycles of the IP layer node, the network and its connections.
  void Tick(int64_t ms = 10) {
    rig_.RunMs(ms);
    ip_->RunStage(kNodStageRun);
    if (net_ == nullptr) return;
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }
  // Turns until done: 10 ms a turn while the line is busy, 100 ms while it is quiet. A quiet turn first waits
  // up to quiet_ms_ of real time for the line while an answer of the simulator may be on its way (from a
  // write to the line until bytes come back) or while a peer that speaks of its own accord holds the line
  // (peer_speaks_); otherwise the clock moves on at once.
  template <class F>
  bool RunUntil(F done, int seconds = 120) {
    TAnswerWatch answer;
    const auto waiting = [&] { return net_->Port() != nullptr && net_->Port()->TxPending() > 0; };
    for (int64_t quiet = 0; quiet < seconds * 10;) {
      const bool waited = waiting();
      Tick();
      if (done()) return true;
      TSerial* port = net_->Port();
      const bool awaited = answer.Awaited(port != nullptr ? port->TransmittedCount() : 0,
                                          port != nullptr ? port->ReceivedCount() : 0, waited || waiting()) ||
                           peer_speaks_;
      auto* device = dynamic_cast<TSerialDevice*>(port);
      pollfd p{device != nullptr ? device->Fd() : -1, POLLIN, 0};
      if (poll(&p, 1, awaited ? quiet_ms_ : 0) <= 0) {
        rig_.RunMs(90);
        ++quiet;
      }
    }
    return false;
  }

  // All the simulator (and the PPP peer after it) reported so far.
  std::string Said() {
    sim_.WaitFor("\x01", 0.2);
    return sim_.Output();
  }

  // Real milliseconds a quiet turn (100 ms of the manual clock) waits for the line: a peer that keeps real
  // time and speaks of its own accord (the PPP peer resends after 3 s) is given more of it, every turn.
  int quiet_ms_ = 5;
  bool peer_speaks_ = false;
  TResourceRig rig_;
  TMemHard* hard_ = nullptr;
  TPtyPair pair_;
  TProcess sim_;
  std::filesystem::path control_;
  TNodTCPIP* ip_ = nullptr;
  TNodNetU* net_ = nullptr;
  loopback::Registered protocols_;
};

TEST_F(ModemNetwork, HoldsItsSlotsSettingsAndKinds) {
  Make();
  EXPECT_EQ(net_->NetError(), kResultOk);
  EXPECT_NE(net_->Port(), nullptr);
  EXPECT_EQ(net_->HayesSlot(), net_->ChildById(kModemNetHayes));
  EXPECT_EQ(net_->AutoConfSlot(), net_->ChildById(kModemNetAutoConf));
  EXPECT_EQ(net_->PppSlot(), net_->ChildById(kModemNetPpp));
  EXPECT_EQ(net_->ChildById(kModemNetPpp)->GetName(), "PPP");
  EXPECT_NE(net_->DialConnexion(), nullptr);
  EXPECT_EQ(net_->DialConnexion()->GetName(), "CnxAT");
  EXPECT_EQ(&net_->ConnexionClass(), &ClassTNodConnexionTCPNetU);
  EXPECT_EQ(GetChildText(*net_, kModemNetFormat).rfind("COM9|9600", 0), 0u);

  // The internal kinds only on the embedded variant.
  SetChildSmall(*net_, kModemNetKind, kModemPstnInternal);
  EXPECT_EQ(net_->ModemKind(), kModemPstnExternal);
  SetChildSmall(*net_, kModemNetKind, kModemTetraMotorola);
  EXPECT_EQ(net_->ModemKind(), kModemTetraMotorola);
  EXPECT_EQ(net_->GetMediaKind(), 2);
  SetChildSmall(*net_, kModemNetKind, kModemGsmExternal);
  EXPECT_EQ(net_->GetMediaKind(), 6);  // GSM with PPP

  // Texts are cut; the PIN is kept but never read back outside a save; a blank PIN keeps it.
  SetChildText(*net_, kModemNetPhoneNumber, std::string(60, '1'));
  EXPECT_EQ(GetChildText(*net_, kModemNetPhoneNumber).size(), 47u);
  SetChildText(*net_, kModemNetGsmPin, "123456");
  EXPECT_EQ(net_->GsmPin(), "1234");
  EXPECT_EQ(GetChildText(*net_, kModemNetGsmPin), "");
  SetChildText(*net_, kModemNetGsmPin, "");
  EXPECT_EQ(net_->GsmPin(), "1234");

  TNod* embedded = rig_.Add(ClassTNodNetModemEmbedded, "Embedded", &rig_.Root());
  EXPECT_EQ(GetChildSmall(*embedded, kModemNetKind), kModemPstnInternal);
  EXPECT_EQ(GetChildText(*embedded, kModemNetFormat).rfind("COM2|115200", 0), 0u);
  SetChildSmall(*embedded, kModemNetKind, kModemGsmInternal);
  EXPECT_EQ(GetChildSmall(*embedded, kModemNetKind), kModemGsmInternal);
  embedded->Destroy();
  TNod* gsm = rig_.Add(ClassTNodNetModemGSM, "Gsm", &rig_.Root());
  EXPECT_EQ(GetChildSmall(*gsm, kModemNetKind), kModemGsmExternal);
  gsm->Destroy();
}

TEST_F(ModemNetwork, APortThatCannotOpenIsAnErrorMedia) {
  net_ = static_cast<TNodNetU*>(rig_.Add(ClassTNodNetU, "Modem", &rig_.Root()));
  net_->SetValue(Bool(true));  // Format "-|9600|N|8|1": no port
  Tick();
  EXPECT_EQ(net_->NetError(), kResultErrorMedia);
  EXPECT_EQ(net_->OpenCv(net_->DialConnexion(), Record(kCnxKindCustomer, kDialDirect, "0123")),
            kResultErrorMedia);
}

TEST_F(ModemNetwork, DialsOnDemandForEachKindOfRecord) {
  Make();
  TFakeDriver* fake = Fake();
  TNodConnexion* dial = net_->DialConnexion();

  // Dial only: the call is placed, no circuit; a failed call lands in the dial connection's Error.
  EXPECT_EQ(net_->OpenCv(dial, Record(kCnxKindCustomer, kDialOnly, "0123")), kResultOk);
  EXPECT_EQ(fake->Dialled, std::vector<std::string>{"0123"});
  EXPECT_EQ(net_->DialMode(), kDialOnly);
  EXPECT_EQ(net_->FirstCv(), nullptr);
  net_->CloseLink(kResultBusy);
  EXPECT_EQ(dial->Error(), kResultBusy);
  EXPECT_EQ(net_->NetError(), kResultBusy);
  net_->ClearLinkError();

  // An IP Customer without an address brings the call up and gets no circuit.
  fake->Idle = true;
  fake->Dialled.clear();
  EXPECT_EQ(net_->OpenCv(dial, Record(kCnxKindCustomer, kDialIp, "0456")), kResultNo);
  EXPECT_EQ(fake->Dialled, std::vector<std::string>{"0456"});
  EXPECT_EQ(net_->FirstCv(), nullptr);
  net_->CloseLink(kResultEnd);
  net_->ClearLinkError();

  // With a call that came in, a Customer opens its circuit without dialling.
  fake->Idle = true;
  fake->Dialled.clear();
  net_->SetIncomingCall(true);
  EXPECT_EQ(net_->OpenCv(dial, Record(kCnxKindCustomer, kDialDirect, "0789", 7)), kResultOk);
  EXPECT_TRUE(fake->Dialled.empty());
  ASSERT_NE(net_->FirstCv(), nullptr);
  auto* direct = dynamic_cast<TCvComDirect*>(net_->FirstCv());
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->IncomingFlag, 1);
  EXPECT_EQ(net_->ExchangeCircuit(), direct);
  // Frames wait until the exchange starts.
  TBuffer frame(16, 16);
  frame.AppendStr("hello");
  EXPECT_EQ(direct->Send(frame, nullptr), kResultWait);
  EXPECT_TRUE(direct->StartData());
  EXPECT_EQ(direct->Send(frame, nullptr), kResultOk);
  EXPECT_EQ(net_->LineTxPending(), 5u);

  // The direct-circuit request makes exactly the next circuit a direct one, whatever the record asks.
  net_->CloseAll(kResultAbort);
  net_->RequestDirectCircuit();
  net_->OpenCv(dial, Record(kCnxKindCustomer, kDialIp, "0789", 8));
  EXPECT_NE(dynamic_cast<TCvComDirect*>(net_->FirstCv()), nullptr);
  net_->CloseAll(kResultAbort);
  net_->OpenCv(dial, Record(kCnxKindCustomer, kDialIp, "0789", 9));
  EXPECT_NE(dynamic_cast<TCvTCPZel*>(net_->FirstCv()), nullptr);
}

TEST_F(ModemNetwork, GprsTakesTheDriversNumberAndLoginAndWaitsForSignal) {
  Make();
  SetChildSmall(*net_, kModemNetKind, kModemGsmExternal);
  TFakeDriver* fake = Fake();
  fake->Gprs = 2;
  fake->SignalLevel = 20;
  TConnectionRecord r = Record(kCnxKindCustomer, kDialIp, "");
  r.SetAddress(0x0A000001);
  EXPECT_EQ(net_->OpenCv(net_->DialConnexion(), r), kResultNo);
  EXPECT_TRUE(fake->Dialled.empty());
  fake->SignalLevel = 60;
  net_->OpenCv(net_->DialConnexion(), r);
  EXPECT_EQ(fake->Dialled, std::vector<std::string>{"*99#"});
}

TEST_F(ModemNetwork, CallAndResetPropertiesDriveTheLine) {
  Make();
  TFakeDriver* fake = Fake();
  SetChildText(*net_, kModemNetPhoneNumber, "0321");
  SetChildBoolean(*net_, kModemNetCall, true);
  EXPECT_EQ(fake->Dialled, std::vector<std::string>{"0321"});
  SetChildBoolean(*net_, kModemNetEnabledDial, false);
  EXPECT_FALSE(net_->Dial("0322"));
  SetChildBoolean(*net_, kModemNetReset, true);
  EXPECT_EQ(net_->NetError(), kResultEnd);
  EXPECT_EQ(net_->LinkStep(), kLinkInit);
}

TEST_F(ModemNetwork, LinkStepsFollowTheSubProtocolsResults) {
  Make();
  TFakeDriver* fake = Fake();
  SetAsBoolean(*fake, true);
  auto* autoconf = net_->AutoConfSlot();
  SetAsBoolean(*autoconf, false);  // without auto-configuration the call goes to PPP at once
  ASSERT_TRUE(RunUntil([&] { return net_->LinkStep() == kLinkHayes; }, 2));
  EXPECT_EQ(net_->RunningSubProtocol(), fake);
  fake->ResultCode = kResultOk;  // connected
  fake->Connected = true;
  ASSERT_TRUE(RunUntil([&] { return net_->LinkStep() == kLinkPpp; }, 2));
  EXPECT_EQ(net_->NetStatus(), kRunRun);
  // PPP fails: traced, and the link starts again from Init.
  net_->PppSlot()->ResultCode = kResultNoConnexion;
  ASSERT_TRUE(RunUntil([&] { return net_->LinkStep() != kLinkPpp; }, 2));
  // A driver failure closes the link with its code; a refused PIN also switches the network off.
  ASSERT_TRUE(RunUntil([&] { return net_->LinkStep() == kLinkHayes; }, 2));
  fake->ResultCode = kResultPinError;
  ASSERT_TRUE(RunUntil([&] { return !GetAsBoolean(*net_); }, 2));
  EXPECT_EQ(net_->NetError(), kResultPinError);
}

TEST_F(ModemNetwork, PppSectionsShowItsSettingsAndResetItsCounters) {
  Make();
  TNodProtocolPPP* ppp = net_->PppSlot();
  SetChildLong(*ppp, kPppCumulRxByte, 1234567);
  auto render = [&](int32_t code, auto write) {
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.PageCode = code;
    b.WritePermission = true;
    write();
    std::string out = Content(b);
    out = AsRead(std::move(out));
    return out;
  };
  // The PPP tab: its settings (the hold times while a modem driver dials), addresses and counters.
  const std::string tab = render(kModemPagePpp, [&] { net_->WriteConfigPage(); });
  for (uint32_t text : {120755u, 120863u, 121035u, 121200u, 121347u, 120974u, 121498u, 121683u, 120017u,
                        120095u, 120564u, 30105u})
    EXPECT_NE(tab.find(GetText(text)), std::string::npos) << GetText(text) << "\n" << tab;
  EXPECT_EQ(tab.find(GetText(121866)), std::string::npos);
  EXPECT_NE(tab.find("1 234 567"), std::string::npos) << tab;
  // Its reset button's post clears both counters.
  render(kModemPagePpp, [&] { EXPECT_TRUE(net_->HandlePostField(0, 25)); });
  EXPECT_EQ(GetChildLong(*ppp, kPppCumulRxByte), 0);
  // The status lines: the addresses set and agreed, the byte counts.
  const std::string status = render(kSubProtocolStatusPage, [&] { ppp->WriteStatusPage(); });
  EXPECT_NE(status.find("192.168.2.10 / 0.0.0.0"), std::string::npos) << status;
  EXPECT_NE(status.find(GetText(122160)), std::string::npos) << status;
}

TEST_F(ModemNetwork, TheIpLayerNodeMakesTheNameCacheTheResolver) {
  ASSERT_NE(InstalledNameCache(), nullptr);
  uint32_t address = 0;
  EXPECT_EQ(ResolveNameHook("10.1.2.3", address), kNameResolved);
  EXPECT_EQ(address, 0x0A010203u);
  // This machine's name needs no server; other names are not looked up in the hosts file.
  EXPECT_EQ(ResolveNameHook("localhost", address), kNameResolved);
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_NE(ResolveNameHook("ip6-localhost", address), kNameResolved);
  ip_->RunStage(kNodStageStop);
  EXPECT_EQ(InstalledNameCache(), nullptr);
}

TEST_F(ModemNetwork, AConnectionToANameThatCannotResolveEndsWithNoConnexion) {
  Make();
  Fake();
  auto* cnx = static_cast<TNodConnexionTCPNetU*>(net_->GetOrCreateConnexion("Cnx"));
  cnx->SetChildValue(kCnxProtocol, Long(kLoopProtocol));
  cnx->SetChildValue(kCnxKind, Long(kCnxKindCustomer));
  SetChildText(*cnx, kCnxDestIP, "nowhere.invalid");
  SetChildLong(*cnx, kCnxDestPort, 7);
  cnx->SetValue(Bool(true));
  cnx->SetStatus(kCnxOpening);
  EXPECT_EQ(cnx->OpenStep(), 1);  // waiting for the name
  ASSERT_TRUE(RunUntil([&] { return cnx->Error() == kResultNoConnexion; }, 70)) << int(cnx->Error());
  EXPECT_EQ(cnx->Status(), kCnxClosed);
  EXPECT_EQ(net_->FirstCv(), nullptr);
}

// The whole link against the simulator: the call for an IP connection, the auto-configuration that
// recognises PPP, PPP up with an address and the provider's DNS server, then the connection's circuit.
TEST_F(ModemNetwork, AnIpConnectionDialsAndPppBringsTheLinkUp) {
  // CHAP answers with the provider's log-in and secret of the IP layer; the secret never reaches a trace.
  constexpr const char* kSecret = "Chap-S3cret";
  control_ = std::filesystem::temp_directory_path() / ("dialup-sim-" + std::to_string(getpid()));
  std::filesystem::create_directories(control_);
  ASSERT_TRUE(sim_.Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py",
                          pair_.Far(), control_.string(), "--ppp-peer", "--", "--dns", "10.78.0.53",
                          "--seconds", "120", "--auth", "chap", "--user", "box-7", "--secret", kSecret}));
  ASSERT_TRUE(sim_.WaitFor("ready"));
  Make(ClassTNodNetModemGSM);
  auto* hayes = dynamic_cast<TNodProtocolHayes*>(net_->HayesSlot());
  ASSERT_NE(hayes, nullptr);
  // The network restarts once 5 s after it started; then the driver reaches idle.
  ASSERT_TRUE(RunUntil([&] { return !net_->RestartPending() && hayes->IsModemIdle(); })) << sim_.Output();

  auto* cnx = static_cast<TNodConnexionTCPNetU*>(net_->GetOrCreateConnexion("Cnx"));
  ASSERT_NE(cnx, nullptr);
  quiet_ms_ = 25;
  peer_speaks_ = true;
  cnx->SetChildValue(kCnxProtocol, Long(kLoopProtocol));
  cnx->SetChildValue(kCnxKind, Long(kCnxKindCustomer));
  SetChildText(*cnx, kCnxDestIP, "10.78.0.1");
  cnx->SetChildValue(kCnxDestPort, Long(7));
  // The record has no number: the provider's number of the IP layer is dialled, with its log-in.
  SetChildText(*ip_, kTcpIpIspPhone, "0123");
  SetChildText(*ip_, kTcpIpIspLogon, "box-7");
  SetChildText(*ip_, kTcpIpIspPassword, kSecret);
  cnx->SetValue(Bool(true));
  cnx->SetStatus(kCnxOpening);

  ASSERT_TRUE(RunUntil([&] { return net_->LinkUp(); })) << Said();
  EXPECT_NE(Said().find("cmd ATD0123"), std::string::npos);
  EXPECT_EQ(net_->PppSlot()->Phase(), kPppPhaseIp);
  EXPECT_EQ(IpToStr(net_->Address), "10.78.0.2");
  EXPECT_EQ(GetChildText(*net_, kModemNetHoteIP), "10.78.0.2");
  EXPECT_EQ(IpToStr(ip_->DnsWanAddress), "10.78.0.53");
  EXPECT_EQ(net_->DialMode(), kDialIp);
  EXPECT_NE(Said().find("AUTH OK"), std::string::npos);
  TZODValue ring;
  net_->GetChildValue(kNetMonitorExport, ring);
  const std::string traces = ring.Value.Blob != nullptr ? Content(*ring.Value.Blob) : std::string();
  EXPECT_NE(traces.find("Init R"), std::string::npos) << traces;
  EXPECT_EQ(traces.find(kSecret), std::string::npos) << traces;
  // The connection opens its circuit of the own stack once the link carries IP.
  ASSERT_TRUE(RunUntil([&] { return net_->FirstCv() != nullptr; }, 30))
      << Said() << " step " << int(cnx->OpenStep()) << " status " << int(cnx->Status()) << " error "
      << int(cnx->Error());
  EXPECT_NE(dynamic_cast<TCvTCPZel*>(net_->FirstCv()), nullptr);
  EXPECT_NE(net_->GetInfoText().find("ComTx/Rx:"), std::string::npos);
}

}  // namespace
}  // namespace dialup_test
