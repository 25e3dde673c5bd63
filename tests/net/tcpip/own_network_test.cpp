// Circuits over the own stack: two IP networks of the one IP layer joined back to back in the process
// (what one sends, the other receives), a Multi-Server that gives each accepted peer an agent circuit and
// keeps listening, a Customer whose close waits for its data, and the networks' slots.
#include "net/tcpip/own_network.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/tcpip/ip_node.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/ip_links.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/values.h"

using namespace loopback;

namespace own_network_test {

constexpr uint32_t kA = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kB = 0x0A000002;  // 10.0.0.2
constexpr uint32_t kMask = 0xFFFFFF00;

class OwnNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Init();
    HostDnsServersHook.Remove();
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    ip_ = static_cast<TNodTCPIP*>(TNod::Create(ClassTNodTCPIP, "TCPIP", top_));
    a_ = Net("PPPA", kA);
    b_ = Net("PPPB", kB);
    top_->RunStage(kNodStageStart);
    Tick();
  }
  void TearDown() override { top_->Destroy(); }
  TNodNetIPZel* Net(const char* name, uint32_t address) {
    auto* net = static_cast<TNodNetIPZel*>(TNod::Create(ClassTNodNetIPZel, name, top_));
    net->Address = address;
    net->Mask = kMask;
    net->SetLinkUp();
    net->SetValue(Bool(true));
    return net;
  }
  // One pass: the layer, both networks, then every frame across.
  void Tick() {
    clock_.Tick(10);
    ip_->RunStage(kNodStageRun);
    a_->RunStage(kNodStageRun);
    b_->RunStage(kNodStageRun);
    CrossSlots(ip_->Layer(), a_->InterfaceSlot, b_->InterfaceSlot);
  }
  template <class F>
  bool RunUntil(F&& done, int ticks = 2000) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }
  // A probe socket of network A connecting to B's port.
  TTCPIPSocket* Connect(TSocketProbe& probe, uint16_t port) {
    TIpEndpoint e{kA, 0, kB, port};
    TTCPIPSocket* s = nullptr;
    EXPECT_EQ(ip_->Layer().OpenSocket(a_->InterfaceSlot, e, s, probe.Callback(), false, kSocketTcp),
              kResultOk);
    return s;
  }
  static int Count(TNodNet* net) {
    int n = 0;
    for (TCv* cv = net->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next())) ++n;
    return n;
  }

  // A socket owner that outlives the tree: the layer tells the owners of the sockets it frees with it.
  TSocketProbe& Probe() { return probes_.emplace_back(); }

  Registered registered_;
  // The connections and the probes outlive the circuits and the sockets: the tree is freed in TearDown.
  TTestCnx cnx_, cnx2_;
  std::deque<TSocketProbe> probes_;
  TManualClock clock_;
  TFolderTop* top_ = nullptr;
  TNodTCPIP* ip_ = nullptr;
  TNodNetIPZel* a_ = nullptr;
  TNodNetIPZel* b_ = nullptr;
};

TEST_F(OwnNetwork, EachNetworkIsAnInterfaceOfTheLayerAndShowsItsInformation) {
  EXPECT_EQ(a_->InterfaceSlot, 1);
  EXPECT_EQ(b_->InterfaceSlot, 2);
  EXPECT_EQ(ip_->Layer().GetInterface(1), static_cast<TIpInterface*>(a_));
  EXPECT_EQ(ip_->Layer().RouteTo(kB), 1);  // A's network holds 10.0.0.2 too: the first slot wins
  EXPECT_EQ(a_->GetInfoText().rfind("TCP/IP Mixte\t", 0), 0u) << a_->GetInfoText();
  a_->RunStage(kNodStageStop);
  EXPECT_EQ(ip_->Layer().GetInterface(1), nullptr);
  EXPECT_EQ(a_->InterfaceSlot, 0);
}

TEST_F(OwnNetwork, AMultiServerGivesEachPeerItsAgentAndKeepsListening) {
  TConnectionRecord server = Record(kLoopProtocol, kCnxKindMultiServer);
  server.SetHostPort(7);
  ASSERT_EQ(b_->OpenCv(&cnx_, server), kResultWait);
  auto* listener = dynamic_cast<TCvTCPZel*>(b_->FirstCv());
  ASSERT_NE(listener, nullptr);
  ASSERT_NE(listener->Socket(), nullptr);
  EXPECT_EQ(listener->Socket()->State(), kTcpListen);

  TSocketProbe& first = Probe();
  TSocketProbe& second = Probe();
  Connect(first, 7);
  ASSERT_TRUE(RunUntil([&] { return first.Socket != nullptr && first.Socket->State() == kTcpEstablished; }));
  first.Socket->TxBuffer()->AppendStr("one");
  ASSERT_TRUE(RunUntil([&] { return first.Received == "one"; })) << first.Received;
  // A second peer while the first agent still runs gets an agent of its own.
  Connect(second, 7);
  ASSERT_TRUE(
      RunUntil([&] { return second.Socket != nullptr && second.Socket->State() == kTcpEstablished; }));
  second.Socket->TxBuffer()->AppendStr("two");
  first.Socket->TxBuffer()->AppendStr("again");
  ASSERT_TRUE(RunUntil([&] { return second.Received == "two" && first.Received == "oneagain"; }))
      << first.Received << "|" << second.Received;

  ASSERT_EQ(listener->Agents().size(), 2u);
  for (TCv* agent : listener->Agents()) {
    auto* zel = dynamic_cast<TCvTCPZelAgent*>(agent);
    ASSERT_NE(zel, nullptr);
    EXPECT_EQ(zel->State(), kRunRun);
    EXPECT_EQ(zel->IncomingFlag, 1);
    EXPECT_EQ(zel->Endpoints().Port, 7);
    EXPECT_EQ(zel->Endpoints().PeerAddress, kA);
  }
  ASSERT_NE(listener->Socket(), nullptr);
  EXPECT_EQ(listener->Socket()->State(), kTcpListen);
  EXPECT_EQ(listener->Endpoints().PeerPort, 0);
  EXPECT_NE(listener->GetStatusLine().find("LISTEN:7"), std::string::npos) << listener->GetStatusLine();

  // A peer that closes ends its agent: the messagerie is closed with "End" and the circuit goes.
  first.Socket->Close();
  ASSERT_TRUE(RunUntil([&] { return listener->Agents().size() == 1; })) << listener->Agents().size();
  EXPECT_EQ(second.Received, "two");
}

TEST_F(OwnNetwork, ACustomersCloseWaitsForItsDataThenTheFinFollowsIt) {
  TSocketProbe& peer = Probe();
  TTCPIPSocket* listening = nullptr;
  TIpEndpoint e{kB, 9, 0, 0};
  ASSERT_EQ(ip_->Layer().OpenSocket(b_->InterfaceSlot, e, listening, peer.Callback(), true, kSocketTcp),
            kResultOk);
  TConnectionRecord customer = Record(kLoopProtocol, kCnxKindCustomer);
  customer.SetAddress(kB);
  customer.SetDestPort(9);
  ASSERT_EQ(a_->OpenCv(&cnx_, customer), kResultWait);
  auto* cv = dynamic_cast<TCvTCPZel*>(a_->FirstCv());
  ASSERT_NE(cv, nullptr);
  ASSERT_TRUE(RunUntil([&] { return cv->State() == kRunRun; }));
  EXPECT_EQ(cv->Endpoints().PeerAddress, kB);
  EXPECT_EQ(cv->Endpoints().PeerPort, 9);
  EXPECT_EQ(cv->GetMaxFrame(), 1460);  // the MTU less the IP and TCP headers

  // More than the socket's buffer holds: the circuit keeps the rest.
  std::string data(30000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  TBuffer out(64, 64);
  out.AppendStr(data);
  ASSERT_EQ(cv->Send(out, nullptr), kResultOk);
  cv->CloseMessageries(kResultEnd);
  ASSERT_GT(cv->TxPending(), 0u);
  // A close request waits while data remain; the network's circuit run keeps the circuit meanwhile.
  cv->Close(kResultOk);
  a_->RunStage(kNodStageRun);
  ASSERT_EQ(a_->FirstCv(), cv);
  ASSERT_NE(cv->Socket(), nullptr);
  EXPECT_EQ(cv->Socket()->State(), kTcpEstablished);
  ASSERT_TRUE(RunUntil([&] { return Count(a_) == 0; }));
  ASSERT_TRUE(RunUntil([&] { return peer.Socket != nullptr && peer.Socket->State() == kTcpCloseWait; }));
  EXPECT_EQ(peer.Received.size(), data.size());
  EXPECT_TRUE(peer.Received == data);
}

TEST_F(OwnNetwork, OpeningFailsWithoutASlotOrOnABusyPort) {
  // A network past the 32 slots of the layer has none: its connections cannot open.
  std::vector<std::unique_ptr<TTestInterface>> fillers;
  while (true) {
    fillers.push_back(std::make_unique<TTestInterface>(0x0B000001, kMask));
    if (ip_->Layer().AttachInterface(fillers.back().get()) == 0) break;
  }
  TNodNetIPZel* late = Net("PPPC", 0x0C000001);
  late->RunStage(kNodStageStart);
  late->RunStage(kNodStageRun);
  EXPECT_EQ(late->InterfaceSlot, 0);
  TConnectionRecord customer = Record(kLoopProtocol, kCnxKindCustomer);
  customer.SetAddress(kB);
  customer.SetDestPort(9);
  EXPECT_EQ(late->OpenCv(&cnx_, customer), kResultErrorParam);
  for (auto& f : fillers) ip_->Layer().DetachInterface(f.get());

  // Two servers on the same port of one network: the second is busy.
  TConnectionRecord server = Record(kLoopProtocol, kCnxKindMultiServer);
  server.SetHostPort(7);
  EXPECT_EQ(b_->OpenCv(&cnx_, server), kResultWait);
  TConnectionRecord other = Record(kMultiProtocol, kCnxKindMultiServer);
  other.SetHostPort(7);
  EXPECT_EQ(b_->OpenCv(&cnx2_, other), kResultBusy);
}

TEST_F(OwnNetwork, WithoutTheIpLayerTheNetworkDoesNotRun) {
  ip_->RunStage(kNodStageStop);
  uint8_t status = 9, error = 0;
  a_->ApplyRunState(true, status, error);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(error, kResultErrorMemory);
  a_->ApplyRunState(false, status, error);
  EXPECT_EQ(status, 0);
}

}  // namespace own_network_test
