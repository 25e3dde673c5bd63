// The PPP link node against a scripted peer on the manual clock: LCP, authentication, IPCP with the DNS
// option, the IP phase over the own stack, the hold, idle and keep-alive timers, and how it ends.
#include "net/ppp/ppp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/core/network.h"
#include "net/core/tele.h"
#include "net/tcpip/stack.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/files.h"
#include "testing/ip_links.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace ppp_link_test {

using Bytes = std::vector<uint8_t>;
using loopback::ClassTUpNet;
using loopback::TUpNet;

// A modem network for the link: its line is a byte string, its interface is attached to a stack of its own.
class TPppTestNet : public TUpNet, public TSubProtocolHost, public TPppHost, public TIpInterface {
 public:
  const TNodClass& Class() const override;
  bool IsIncomingCall() const override { return Incoming; }
  void SetIncomingCall(bool incoming) override { Incoming = incoming; }
  uint8_t GetInterfaceIndex() const override { return Slot; }
  TIpLayer* PppIpLayer() override { return Layer; }
  void PppLinkUp(uint32_t own, uint32_t dns) override {
    Own = own;
    Dns = dns;
    ++LinkUps;
  }
  bool PppHasCircuit() const override { return Circuit; }
  int PppModemMode() const override { return ModemMode; }
  uint32_t InterfaceAddress() const override { return Own; }
  uint32_t InterfaceMask() const override { return 0xFFFFFF00; }
  bool InterfaceUp() const override { return LinkUps > 0; }
  void Write(const uint8_t* data, uint16_t n) { Line.insert(Line.end(), data, data + n); }
  uint16_t Room() { return RoomLeft; }

  Bytes Line;
  uint16_t RoomLeft = 8000;
  bool Incoming = false;
  bool Circuit = false;
  int ModemMode = 0;
  TIpLayer* Layer = nullptr;
  uint8_t Slot = 0;
  uint32_t Own = 0;
  uint32_t Dns = 0;
  int LinkUps = 0;
};

ORVO_NOD_CLASS_DEFINE(TPppTestNet, TUpNet, NodInfoDefault(1, 0));

struct Packet {
  uint16_t Protocol = 0;
  uint8_t Code = 0;
  uint8_t Id = 0;
  Bytes Data;  // after the 4 header bytes (control packets) or the whole information field (IP)
};

namespace {

constexpr uint32_t kOwn = 0xC0A8020A;   // 192.168.2.10
constexpr uint32_t kPeer = 0xC0A8020B;  // 192.168.2.11

Bytes Opt(uint8_t type, const Bytes& value = {}) {
  Bytes o = {type, static_cast<uint8_t>(value.size() + 2)};
  o.insert(o.end(), value.begin(), value.end());
  return o;
}
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class PppLink : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(1000);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    net_ = static_cast<TPppTestNet*>(TNod::Create(ClassTPppTestNet, "Modem", top_));
    net_->SetChildValue(kNetMonitor, Bool(true));
    ppp_ = static_cast<TNodProtocolPPP*>(TNod::Create(ClassTNodProtocolPPP, "PPP", net_));
    top_->RunStage(kNodStageStart);
    net_->Layer = &layer_;
    net_->Slot = layer_.AttachInterface(net_);
  }
  void TearDown() override {
    layer_.DetachInterface(net_);
    top_->Destroy();
  }
  // Each start happens at a later uptime, seen by the test as 1000: the manual clock only moves forward.
  void Begin() {
    base_ = GetUptime() + 10;
    SetTestUptime(base_);
    ppp_->Begin(true, TSubProtocolRoom::Bind<&TPppTestNet::Room>(net_),
                TSubProtocolWrite::Bind<&TPppTestNet::Write>(net_));
  }
  void At(int32_t seconds) {
    SetTestUptime(base_ + seconds - 1000);
    ppp_->Tick();
  }
  // What the link wrote since the last call, decoded.
  std::vector<Packet> Sent() {
    std::vector<Packet> out;
    for (uint8_t b : net_->Line) {
      if (decoder_.Push(b) != TPppRxEvent::kFrame) continue;
      TPppPacket p;
      if (!ParsePppFrame(decoder_.Frame(), decoder_.Length(), p)) continue;
      Packet k;
      k.Protocol = p.Protocol;
      TPppControl c;
      if (p.Protocol != kPppIp && ParsePppControl(p.Data, p.Length, c)) {
        k.Code = c.Code;
        k.Id = c.Id;
        k.Data.assign(c.Data, c.Data + c.DataLength);
      } else {
        k.Data.assign(p.Data, p.Data + p.Length);
      }
      out.push_back(k);
    }
    net_->Line.clear();
    return out;
  }
  Packet SentOne() {
    std::vector<Packet> all = Sent();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Packet{} : all.back();
  }
  void SendRaw(uint16_t protocol, const Bytes& info) {
    Bytes frame = {0xFF, 0x03, static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
    frame.insert(frame.end(), info.begin(), info.end());
    Bytes wire(kPppStuffedRoom);
    wire.resize(PppStuff(frame.data(), frame.size(), 0xFFFFFFFF, false, wire.data()));
    ppp_->ReceiveBytes(wire.data(), wire.size());
  }
  void Send(uint16_t protocol, uint8_t code, uint8_t id, const Bytes& data) {
    Bytes info = {code, id, static_cast<uint8_t>((data.size() + 4) >> 8),
                  static_cast<uint8_t>(data.size() + 4)};
    info.insert(info.end(), data.begin(), data.end());
    SendRaw(protocol, info);
  }
  std::string Ring() {
    TZODValue v;
    net_->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  // A UDP socket of the stack to the peer with one datagram queued (the probe keeps what comes back).
  TTCPIPSocket* QueueUdp(uint32_t local, uint16_t port, std::string_view text) {
    TTCPIPSocket* socket = nullptr;
    layer_.OpenSocket(net_->Slot, TIpEndpoint{local, port, kPeer, 7}, socket, probe_.Callback(), false,
                      kSocketUdp);
    if (socket != nullptr)
      socket->TxBuffer()->Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    layer_.Pass();
    return socket;
  }
  // LCP agreed: the own request acknowledged and the peer's plain request taken.
  void OpenLcp() {
    Begin();
    At(1000);
    const Packet own = SentOne();
    Send(kPppLcp, kPppConfigureRequest, 1, Cat({Opt(7), Opt(8), Opt(2, U32(0x000A0000))}));
    Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
    Sent();
    At(1001);  // LCP done
    At(1001);  // nothing to authenticate
  }
  // IPCP agreed without DNS, the peer at kPeer: the link is in its IP phase.
  void OpenIp() {
    OpenLcp();
    ASSERT_EQ(ppp_->Phase(), kPppPhaseIpcp);
    At(1001);
    const Packet req = SentOne();
    Send(kPppIpcp, kPppConfigureReject, req.Id, Opt(129, U32(0)));
    At(1002);
    const Packet again = SentOne();
    Send(kPppIpcp, kPppConfigureAck, again.Id, again.Data);
    Send(kPppIpcp, kPppConfigureRequest, 1, Opt(3, U32(kPeer)));
    At(1002);
    Sent();
    ASSERT_EQ(ppp_->Phase(), kPppPhaseIp);
  }

  TIpLayer layer_;
  TFolderTop* top_ = nullptr;
  TPppTestNet* net_ = nullptr;
  TNodProtocolPPP* ppp_ = nullptr;
  TPppDecoder decoder_;
  ::TSocketProbe probe_;
  int32_t base_ = 1000;
};

TEST_F(PppLink, NegotiatesLcpAndIpcpWithThePrimaryDnsAndCarriesDatagrams) {
  Begin();
  EXPECT_EQ(ppp_->ResultCode, kResultWait);
  EXPECT_EQ(ppp_->GetStatusText(), "LCP");
  // The first request leaves with every control character escaped and the full header.
  At(1000);
  for (size_t i = 1; i + 1 < net_->Line.size(); ++i) EXPECT_GE(net_->Line[i], 0x20) << i;
  const Packet own = SentOne();
  EXPECT_EQ(own.Protocol, kPppLcp);
  EXPECT_EQ(own.Code, kPppConfigureRequest);
  EXPECT_EQ(own.Data, Cat({Opt(7), Opt(8), Opt(2, U32(0x000A0000))}));
  // A peer map lacking the own bits is answered with the own map; the next request is acknowledged whole.
  Send(kPppLcp, kPppConfigureRequest, 40, Cat({Opt(2, U32(0)), Opt(7), Opt(8)}));
  Packet answer = SentOne();
  EXPECT_EQ(answer.Code, kPppConfigureNak);
  EXPECT_EQ(answer.Id, 40);
  EXPECT_EQ(answer.Data, Opt(2, U32(0x000A0000)));
  const Bytes good = Cat({Opt(2, U32(0x000A0000)), Opt(7), Opt(8)});
  Send(kPppLcp, kPppConfigureRequest, 41, good);
  answer = SentOne();
  EXPECT_EQ(answer.Code, kPppConfigureAck);
  EXPECT_EQ(answer.Data, good);
  Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
  At(1001);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseAuth);
  At(1001);  // nobody asked for authentication and no login: on to IPCP
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIpcp);
  At(1001);
  Packet ipcp = SentOne();
  EXPECT_EQ(ipcp.Protocol, kPppIpcp);
  EXPECT_EQ(ipcp.Data, Cat({Opt(3, U32(kOwn)), Opt(129, U32(0))}));
  // The peer names the DNS server and another own address.
  Send(kPppIpcp, kPppConfigureNak, ipcp.Id, Cat({Opt(3, U32(0x0A000005)), Opt(129, U32(0x0A000035))}));
  At(1001);
  ipcp = SentOne();
  EXPECT_EQ(ipcp.Data, Cat({Opt(3, U32(0x0A000005)), Opt(129, U32(0x0A000035))}));
  Send(kPppIpcp, kPppConfigureAck, ipcp.Id, ipcp.Data);
  // The peer asks for address 0 first: it is told DestIP.
  Send(kPppIpcp, kPppConfigureRequest, 7, Opt(3, U32(0)));
  answer = SentOne();
  EXPECT_EQ(answer.Code, kPppConfigureNak);
  EXPECT_EQ(answer.Data, Opt(3, U32(kPeer)));
  Send(kPppIpcp, kPppConfigureRequest, 8, Opt(3, U32(kPeer)));
  EXPECT_EQ(SentOne().Code, kPppConfigureAck);
  At(1002);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  EXPECT_EQ(ppp_->GetStatusText(), "Connexion IP");
  EXPECT_EQ(net_->LinkUps, 1);
  EXPECT_EQ(net_->Own, 0x0A000005u);
  EXPECT_EQ(net_->Dns, 0x0A000035u);
  EXPECT_EQ(ppp_->PeerAddress(), kPeer);
  // A UDP datagram of the stack leaves compressed (ACFC and PFC agreed) and one from the peer arrives.
  ASSERT_NE(QueueUdp(0x0A000005, 5000, "ping"), nullptr);
  At(1003);
  bool compressed = false;
  for (size_t i = 0; i + 1 < net_->Line.size(); ++i)
    compressed |= net_->Line[i] == 0x7E && net_->Line[i + 1] == 0x21;
  EXPECT_TRUE(compressed);
  const Packet datagram = SentOne();
  EXPECT_EQ(datagram.Protocol, kPppIp);
  EXPECT_EQ(std::string(datagram.Data.end() - 4, datagram.Data.end()), "ping");
  SendRaw(kPppIp, UdpFrame(kPeer, 7, 0x0A000005, 5000, {'p', 'o', 'n', 'g'}));
  layer_.Pass();
  EXPECT_EQ(probe_.Received, "pong");
  EXPECT_GT(ppp_->IpBytesReceived(), 0);
  EXPECT_EQ(ppp_->IpBytesSent(), static_cast<int32_t>(datagram.Data.size() + 4));
  EXPECT_NE(Ring().find("PPP/IPCP OptionACK"), std::string::npos);
}

TEST_F(PppLink, PeerRequestsAreAnsweredByOptionAsTheTableSays) {
  Begin();
  At(1000);
  Sent();
  struct {
    const char* Name;
    Bytes Options;
    uint8_t Code;
    Bytes Listed;
  } const cases[] = {
      {"magic and unknown rejected together", Cat({Opt(5, U32(0x1234)), Opt(1, {0x05, 0xDC}), Opt(42, {1})}),
       kPppConfigureReject, Cat({Opt(5, U32(0x1234)), Opt(42, {1})})},
      {"small MRU", Cat({Opt(1, {0x02, 0x00}), Opt(7)}), kPppConfigureNak, Opt(1, {0x05, 0xDC})},
      {"PAP accepted", Cat({Opt(3, {0xC0, 0x23})}), kPppConfigureAck, Cat({Opt(3, {0xC0, 0x23})})},
      {"unknown authentication", Cat({Opt(3, {0xC0, 0x27})}), kPppConfigureReject, Opt(3, {0xC0, 0x27})},
  };
  uint8_t id = 50;
  for (const auto& c : cases) {
    Send(kPppLcp, kPppConfigureRequest, ++id, c.Options);
    const Packet answer = SentOne();
    EXPECT_EQ(answer.Code, c.Code) << c.Name;
    EXPECT_EQ(answer.Id, id) << c.Name;
    EXPECT_EQ(answer.Data, c.Listed) << c.Name;
  }
  // CHAP with another algorithm is asked for MD5 when this side wants CHAP.
  SetChildBoolean(*ppp_, kPppCHAPWantAuth, true);
  Send(kPppLcp, kPppConfigureRequest, 60, Opt(3, {0xC2, 0x23, 0x80}));
  const Packet nak = SentOne();
  EXPECT_EQ(nak.Code, kPppConfigureNak);
  EXPECT_EQ(nak.Data, Opt(3, {0xC2, 0x23, 0x05}));
  // A request whose option runs past its end is not answered.
  Send(kPppLcp, kPppConfigureRequest, 61, {7, 9});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PppLink, AnAckOfTheOwnRequestEndsLcpAndNakedOptionsAreNoLongerAsked) {
  Begin();
  At(1000);
  Packet own = SentOne();
  Send(kPppLcp, kPppConfigureReject, own.Id, Cat({Opt(7), Opt(8)}));
  At(1000);
  own = SentOne();
  EXPECT_EQ(own.Data, Opt(2, U32(0x000A0000)));
  Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
  At(1001);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseAuth);
}

// RFC 1661's rows for a peer request (RCR) by the state LCP is in: only on an opened link does this side
// send its own request again (before its answer) and drop what was agreed above LCP.
TEST_F(PppLink, APeerRequestOnAnOpenedLinkIsFollowedByTheOwnRequestAgain) {
  const Bytes good = Cat({Opt(7), Opt(8), Opt(2, U32(0x000A0000)), Opt(3, {0xC0, 0x23})});
  const Bytes small_mru = Opt(1, {0x02, 0x00});
  struct {
    const char* Name;
    std::function<void()> Reach;
    Bytes Request;
    std::vector<uint8_t> Codes;  // what the link sends, in order
    uint8_t Phase;               // once the peer has acknowledged the link's request
  } const cases[] = {
      {"Opened (IP phase) + RCR+: scr, sca",
       [&] { OpenIp(); },
       good,
       {kPppConfigureRequest, kPppConfigureAck},
       kPppPhaseAuth},
      // The Ack of the own request ends LCP by itself; the peer's corrected request comes in phase 3.
      {"Opened (IP phase) + RCR-: scr, scn",
       [&] { OpenIp(); },
       small_mru,
       {kPppConfigureRequest, kPppConfigureNak},
       kPppPhaseAuth},
      {"Opened (before the step) + RCR+: scr, sca",
       [&] {
         Begin();
         At(1000);
         const Packet own = SentOne();
         Send(kPppLcp, kPppConfigureRequest, 1, good);
         Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
         Sent();
       },
       good,
       {kPppConfigureRequest, kPppConfigureAck},
       kPppPhaseAuth},
      {"Ack-Rcvd + RCR+: sca only",
       [&] {
         Begin();
         At(1000);
         const Packet own = SentOne();
         Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
         At(1001);
       },
       good,
       {kPppConfigureAck},
       kPppPhaseAuth},
      {"Ack-Sent + RCR-, then the own Ack: the next RCR+ is taken without a new request",
       [&] {
         Begin();
         At(1000);
         const Packet own = SentOne();
         Send(kPppLcp, kPppConfigureRequest, 1, good);
         Send(kPppLcp, kPppConfigureRequest, 2, small_mru);
         Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
         Sent();
       },
       good,
       {kPppConfigureAck},
       kPppPhaseAuth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Reach();
    Send(kPppLcp, kPppConfigureRequest, 77, c.Request);
    const std::vector<Packet> sent = Sent();
    std::vector<uint8_t> codes;
    for (const Packet& p : sent) codes.push_back(p.Code);
    EXPECT_EQ(codes, c.Codes);
    EXPECT_EQ(sent.back().Id, 77);
    if (sent.front().Code == kPppConfigureRequest) {
      EXPECT_EQ(ppp_->Phase(), kPppPhaseLcp);
      EXPECT_EQ(sent.front().Data, Cat({Opt(7), Opt(8), Opt(2, U32(0x000A0000))}));
      Send(kPppLcp, kPppConfigureAck, sent.front().Id, sent.front().Data);
    }
    At(1002);
    EXPECT_EQ(ppp_->Phase(), c.Phase);
    Sent();
  }
}

// After a renegotiation the link goes through authentication and IPCP again and carries datagrams.
TEST_F(PppLink, ARenegotiatedLinkAuthenticatesAndAgreesItsAddressesAgain) {
  OpenIp();
  ppp_->SetCredentials("user", "secret");
  const int ups = net_->LinkUps;
  Send(kPppLcp, kPppConfigureRequest, 90, Opt(3, {0xC0, 0x23}));
  const std::vector<Packet> again = Sent();
  ASSERT_EQ(again.size(), 2u);
  Send(kPppLcp, kPppConfigureAck, again[0].Id, again[0].Data);
  At(1002);
  ASSERT_EQ(ppp_->Phase(), kPppPhaseAuth);
  At(1002);
  const Packet pap = SentOne();
  ASSERT_EQ(pap.Protocol, kPppPap);
  Send(kPppPap, 2, pap.Id, {0});
  At(1002);
  ASSERT_EQ(ppp_->Phase(), kPppPhaseIpcp);
  At(1002);
  const Packet ipcp = SentOne();
  ASSERT_EQ(ipcp.Protocol, kPppIpcp);
  Send(kPppIpcp, kPppConfigureAck, ipcp.Id, ipcp.Data);
  Send(kPppIpcp, kPppConfigureRequest, 3, Opt(3, U32(kPeer)));
  At(1003);
  Sent();
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  EXPECT_EQ(net_->LinkUps, ups + 1);
}

TEST_F(PppLink, NoLcpAgreementAfterTenRequestsEndsWithNoConnexion) {
  SetChildShort(*ppp_, kPppTimeHoldOut, 0);
  net_->ModemMode = -1;  // no modem driver: no hold timer
  Begin();
  int requests = 0;
  for (int32_t t = 1000; t < 1000 + 8 * 12 && ppp_->Phase() == kPppPhaseLcp; ++t) {
    At(t);
    for (const Packet& p : Sent()) requests += p.Code == kPppConfigureRequest;
  }
  EXPECT_EQ(requests, 10);
  EXPECT_EQ(ppp_->ResultCode, kResultNoConnexion);
  At(1200);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseEnd);
}

TEST_F(PppLink, TerminateRejectsAndUnknownProtocolsAsTheyCome) {
  struct {
    const char* Name;
    uint16_t Protocol;
    uint8_t Code;
    uint8_t Result;
    uint8_t Phase;
  } const cases[] = {
      {"terminate", kPppLcp, kPppTerminateRequest, kResultEnd, kPppPhaseEnd},
      {"protocol reject", kPppLcp, kPppProtocolReject, kResultErrorUnknown, kPppPhaseFailed},
      {"code reject", kPppLcp, kPppCodeReject, kResultErrorUnknown, kPppPhaseFailed},
      {"IPCP terminate", kPppIpcp, kPppTerminateRequest, kResultEnd, kPppPhaseFailed},
  };
  for (const auto& c : cases) {
    OpenIp();
    Send(c.Protocol, c.Code, 77, {0x80, 0x21});
    EXPECT_EQ(ppp_->ResultCode, c.Result) << c.Name;
    EXPECT_EQ(ppp_->Phase(), c.Phase) << c.Name;
    const std::vector<Packet> answers = Sent();
    if (c.Code == kPppTerminateRequest) {
      ASSERT_EQ(answers.size(), 1u) << c.Name;
      EXPECT_EQ(answers[0].Code, kPppTerminateAck);
      EXPECT_EQ(answers[0].Id, 77);
    }
  }
  // A protocol the link does not speak gets a Protocol-Reject naming it, and is counted.
  OpenIp();
  SendRaw(kPppCcp, {1, 1, 0, 4});
  const Packet reject = SentOne();
  EXPECT_EQ(reject.Protocol, kPppLcp);
  EXPECT_EQ(reject.Code, kPppProtocolReject);
  EXPECT_EQ(reject.Data, Bytes({0x80, 0xFD}));
  EXPECT_EQ(ppp_->RejectedProtocols(), 1u);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  EXPECT_NE(Ring().find("PPP/CCP  [01010004]"), std::string::npos);
  // An unknown LCP code gets a Code-Reject; an Echo-Request its reply with the magic number copied.
  Send(kPppLcp, 11, 5, {});
  EXPECT_EQ(SentOne().Code, kPppCodeReject);
  Send(kPppLcp, kPppEchoRequest, 6, U32(0xCAFEBABE));
  const Packet echo = SentOne();
  EXPECT_EQ(echo.Code, kPppEchoReply);
  EXPECT_EQ(echo.Id, 6);
  ASSERT_EQ(echo.Data.size(), 8u);
  EXPECT_EQ(Bytes(echo.Data.begin(), echo.Data.begin() + 4), U32(0xCAFEBABE));
}

TEST_F(PppLink, DamagedAndAbortedFramesAreDroppedCountedAndTraced) {
  OpenIp();
  Bytes wire = {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x09, 0x01, 0x00,
                0x08, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x7E};
  ppp_->ReceiveBytes(wire.data(), wire.size());
  Bytes aborted = {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x09, 0x7D, 0x7E};
  ppp_->ReceiveBytes(aborted.data(), aborted.size());
  Bytes tiny = {0x7E, 0x01, 0x02, 0x7E};
  ppp_->ReceiveBytes(tiny.data(), tiny.size());
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ppp_->RxCounters().BadFcs, 1u);
  EXPECT_EQ(ppp_->RxCounters().Aborts, 1u);
  EXPECT_EQ(ppp_->RxCounters().Short, 1u);
  const std::string ring = Ring();
  EXPECT_NE(ring.find("FCS! FF03C021"), std::string::npos);
  EXPECT_NE(ring.find("Esc! FF03C02109"), std::string::npos);
  EXPECT_NE(ring.find("L<=4 0102"), std::string::npos);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
}

TEST_F(PppLink, HoldTimesHoldTheLinkAfterTheLastAnsweredExchange) {
  struct {
    const char* Name;
    bool Incoming;
    int32_t Hold;
  } const cases[] = {{"call placed", false, 45}, {"call answered", true, 120}};
  for (const auto& c : cases) {
    net_->Incoming = c.Incoming;
    net_->Circuit = true;
    OpenIp();
    // The IP phase starts with 120 s; an exchange re-arms the hold time from the answer.
    TTCPIPSocket* socket = QueueUdp(kOwn, 5000, "x");
    ASSERT_NE(socket, nullptr);
    At(1010);
    ASSERT_EQ(SentOne().Protocol, kPppIp) << c.Name;
    SendRaw(kPppIp, UdpFrame(kPeer, 7, kOwn, 5000, {'y'}));
    At(1010 + c.Hold - 1);
    EXPECT_EQ(ppp_->Phase(), kPppPhaseIp) << c.Name;
    At(1010 + c.Hold);
    EXPECT_EQ(ppp_->ResultCode, kResultEnd) << c.Name;
    socket->Release();
    layer_.Pass();
  }
  // A datagram still waiting when the hold time ends makes it a time-out.
  net_->Incoming = false;
  OpenIp();
  net_->RoomLeft = 100;  // the line takes nothing
  ASSERT_NE(QueueUdp(kOwn, 5001, "x"), nullptr);
  At(1003);
  EXPECT_TRUE(Sent().empty());  // no datagram with 2999 bytes of room or less
  At(1002 + 120);
  EXPECT_EQ(ppp_->ResultCode, kResultTimeOut);
}

TEST_F(PppLink, IdleFiveSecondsWithoutCircuitEndsTheLink) {
  OpenIp();
  At(1003);  // the idle timer starts
  At(1007);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  At(1008);
  EXPECT_EQ(ppp_->ResultCode, kResultEnd);
  // With a circuit the link stays.
  net_->Circuit = true;
  OpenIp();
  At(1050);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
}

TEST_F(PppLink, PermanentGprsKeepsTheLinkAliveWithEchoesAndDropsItWithoutReply) {
  net_->ModemMode = 2;
  OpenIp();
  // After a sent datagram the keep-alive comes 60 s later.
  ASSERT_NE(QueueUdp(kOwn, 5000, "x"), nullptr);
  At(1003);
  Sent();
  At(1062);
  EXPECT_TRUE(Sent().empty());
  At(1063);
  Packet echo = SentOne();
  EXPECT_EQ(echo.Code, kPppEchoRequest);
  EXPECT_EQ(echo.Data, Bytes({0, 0, 0, 0, 0xA5, 0xA5}));
  // Answered: the next one is an hour later.
  Send(kPppLcp, kPppEchoReply, echo.Id, {0, 0, 0, 0, 0xA5, 0xA5});
  At(1080);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  At(1063 + 3600);
  echo = SentOne();
  EXPECT_EQ(echo.Code, kPppEchoRequest);
  // Unanswered for 8 s: the medium is lost.
  At(1063 + 3600 + 7);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseIp);
  At(1063 + 3600 + 8);
  EXPECT_EQ(ppp_->ResultCode, kResultErrorMedia);
}

TEST_F(PppLink, HoldTimeSettingsAreHeldToTheirRules) {
  struct {
    int32_t Id;
    int16_t Set;
    int16_t Held;
  } const cases[] = {
      {kPppTimeHoldIn, 5, 10},  {kPppTimeHoldIn, 0, 32767},  {kPppTimeHoldIn, 10, 10},
      {kPppTimeHoldOut, 1, 10}, {kPppTimeHoldOut, 0, 32767}, {kPppTimeHoldOut, 300, 300},
      {kPppTimeNoRx, 30, 60},   {kPppTimeNoRx, 0, 0},        {kPppTimeNoRx, 90, 90},
  };
  for (const auto& c : cases) {
    SetChildShort(*ppp_, c.Id, c.Set);
    EXPECT_EQ(GetChildShort(*ppp_, c.Id), c.Held) << c.Id << " " << c.Set;
  }
}

TEST_F(PppLink, AnEchoedOwnDatagramEndsTheLink) {
  OpenIp();
  SendRaw(kPppIp, UdpFrame(kOwn, 5000, kPeer, 7, {'e'}));
  EXPECT_EQ(ppp_->ResultCode, kResultEnd);
  EXPECT_EQ(ppp_->Phase(), kPppPhaseFailed);
  EXPECT_NE(Ring().find("Echo modem detected"), std::string::npos);
}

TEST_F(PppLink, IpcpRequestsWithCompressionAreRejectedWithOnlyThatOption) {
  OpenLcp();
  At(1001);
  Sent();
  Send(kPppIpcp, kPppConfigureRequest, 3, Cat({Opt(3, U32(kPeer)), Opt(2, {0x00, 0x2D, 0x0F, 0x01})}));
  const Packet answer = SentOne();
  EXPECT_EQ(answer.Code, kPppConfigureReject);
  EXPECT_EQ(answer.Data, Opt(2, {0x00, 0x2D, 0x0F, 0x01}));
  // No IPCP agreement by the fifth send: a parameter error.
  for (int32_t t = 1002; t < 1100 && ppp_->Phase() == kPppPhaseIpcp; ++t) At(t);
  EXPECT_EQ(ppp_->ResultCode, kResultErrorParam);
}

TEST_F(PppLink, PapIdentifiesThisSideAndARefusalEndsTheLinkWithoutTracingThePassword) {
  for (const uint8_t verdict : {uint8_t{2}, uint8_t{3}}) {
    Sent();
    ppp_->SetCredentials("orvo", "s3cret-pass");
    Begin();
    At(1000);
    const Packet own = SentOne();
    Send(kPppLcp, kPppConfigureRequest, 1, Opt(3, {0xC0, 0x23}));
    EXPECT_EQ(SentOne().Code, kPppConfigureAck);
    Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
    At(1001);
    At(1001);
    const Packet pap = SentOne();
    EXPECT_EQ(pap.Protocol, kPppPap);
    EXPECT_EQ(pap.Code, 1);
    EXPECT_EQ(
        pap.Data,
        Cat({{4}, {'o', 'r', 'v', 'o'}, {11}, {'s', '3', 'c', 'r', 'e', 't', '-', 'p', 'a', 's', 's'}}));
    Send(kPppPap, verdict, pap.Id, {0});
    At(1002);
    if (verdict == 2) {
      EXPECT_EQ(ppp_->Phase(), kPppPhaseIpcp);
    } else {
      EXPECT_EQ(ppp_->ResultCode, kResultRefused);
    }
  }
  // Nor from a damaged frame of a PAP request.
  Bytes damaged = {0x7E, 0xFF, 0x03, 0xC0, 0x23, 0x01, 0x01, 0x00, 0x0A,
                   0x01, 'x',  0x03, 'p',  'w',  'd',  0x00, 0x00, 0x7E};
  ppp_->ReceiveBytes(damaged.data(), damaged.size());
  EXPECT_NE(Ring().find("FCS! [PAP]"), std::string::npos);
  EXPECT_EQ(Ring().find("707764"), std::string::npos);
  EXPECT_EQ(Ring().find("s3cret"), std::string::npos);
  EXPECT_NE(Ring().find("PSW:\"********\""), std::string::npos);
}

TEST_F(PppLink, ChapAnswersTheChallengeWithTheMd5OfIdentifierSecretAndValue) {
  ppp_->SetCredentials("orvo", "chap-secret");
  Begin();
  At(1000);
  const Packet own = SentOne();
  Send(kPppLcp, kPppConfigureRequest, 1, Opt(3, {0xC2, 0x23, 0x05}));
  EXPECT_EQ(SentOne().Code, kPppConfigureAck);
  Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
  At(1001);
  const Bytes challenge = {0x10, 0x20, 0x30, 0x40, 0x50};
  Send(kPppChap, 1, 9, Cat({{5}, challenge, {'p', 'e', 'e', 'r'}}));
  const Packet response = SentOne();
  EXPECT_EQ(response.Code, 2);
  EXPECT_EQ(response.Id, 9);
  const std::string expected = MD5OfStr(std::string("\x09") + "chap-secret" + "\x10\x20\x30\x40\x50");
  ASSERT_EQ(response.Data.size(), 1u + 16u + 4u);
  EXPECT_EQ(response.Data[0], 16);
  EXPECT_EQ(std::string(response.Data.begin() + 1, response.Data.begin() + 17), expected);
  EXPECT_EQ(std::string(response.Data.begin() + 17, response.Data.end()), "orvo");
  Send(kPppChap, 4, 9, {});
  EXPECT_EQ(ppp_->ResultCode, kResultRefused);
  EXPECT_EQ(Ring().find("chap-secret"), std::string::npos);
}

TEST_F(PppLink, AnIpcpRequestRightBehindTheAuthenticatorsVerdictIsAnswered) {
  struct {
    const char* Name;
    uint16_t Protocol;
  } const cases[] = {{"CHAP Success", kPppChap}, {"PAP Ack", kPppPap}};
  for (const auto& c : cases) {
    Sent();
    ppp_->SetCredentials("orvo", "secret");
    Begin();
    At(1000);
    const Packet own = SentOne();
    Send(kPppLcp, kPppConfigureRequest, 1,
         Opt(3, c.Protocol == kPppChap ? Bytes{0xC2, 0x23, 0x05} : Bytes{0xC0, 0x23}));
    Send(kPppLcp, kPppConfigureAck, own.Id, own.Data);
    Sent();
    At(1001);
    At(1001);
    uint8_t id = 9;
    if (c.Protocol == kPppChap)
      Send(kPppChap, 1, id, Cat({{1}, {0x42}, {'s'}}));
    else
      id = SentOne().Id;  // the PAP request
    Sent();
    // The verdict and the peer's IPCP request come in one read, before the link's next cycle.
    Send(c.Protocol, c.Protocol == kPppChap ? 3 : 2, id, {});
    Send(kPppIpcp, kPppConfigureRequest, 21, Opt(3, U32(kPeer)));
    const Packet answer = SentOne();
    EXPECT_EQ(answer.Protocol, kPppIpcp) << c.Name;
    EXPECT_EQ(answer.Code, kPppConfigureAck) << c.Name;
    EXPECT_EQ(answer.Id, 21) << c.Name;
    EXPECT_EQ(ppp_->Phase(), kPppPhaseIpcp) << c.Name;
  }
}

TEST_F(PppLink, WithoutAnIpLayerNothingStarts) {
  net_->Layer = nullptr;
  Begin();
  At(1000);
  EXPECT_EQ(ppp_->ResultCode, kResultEnd);
  EXPECT_TRUE(net_->Line.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Against the Python peer over a pseudo-terminal pair, in a network namespace of its own: the peer bridges
// the link to a TUN device, so that Linux's socat talks TCP to the own stack through PPP.

constexpr uint32_t kLinuxEnd = 0x0A4E0001;  // 10.78.0.1, the peer's address (its TUN device)
constexpr uint32_t kLinkEnd = 0x0A4E0002;   // 10.78.0.2, given to the link
constexpr uint32_t kPeerDns = 0x0A4E0035;   // 10.78.0.53
constexpr char kChildVariable[] = "ORVO_PPP_NAMESPACE";

// The longest each step may take, generous for a loaded machine (a quiet one runs all four rounds in a
// few seconds). A peer outlives its round. The parent gives the child more than all the steps together, so
// that a step that runs out fails with its own message rather than the child being killed.
constexpr double kPeerStartSeconds = 30;
constexpr double kLinkSeconds = 40;
constexpr double kListenSeconds = 30;
constexpr double kTransferSeconds = 120;
constexpr int kPeerSeconds =
    static_cast<int>(kPeerStartSeconds + kLinkSeconds + kListenSeconds + kTransferSeconds) + 30;
constexpr double kChildSeconds =
    4 * (kPeerStartSeconds + kLinkSeconds) + kListenSeconds + kTransferSeconds + 120;

bool Sh(const std::string& command) {
  return RunCaptured({"/bin/sh", "-c", command}).Status == 0;
}

// One line of the child's progress, with the seconds since `since`: a child killed by the parent's time
// limit still shows how far it came.
void Progress(const std::string& round, const char* step, double since) {
  std::printf("[ppp live] %s: %s after %.1f s\n", round.c_str(), step, Now() - since);
}

std::string MissingForLive() {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no usable /dev/net/tun on this machine";
  for (const char* tool : {"unshare", "ip", "socat", "/usr/bin/python3"}) {
    if (!Sh(std::string("command -v ") + tool + " >/dev/null"))
      return std::string("the tool ") + tool + " is missing";
  }
  const TCaptured probe = RunCaptured({"unshare", "-n", "ip", "link", "set", "lo", "up"});
  if (probe.Status != 0) return "network namespaces are refused here: " + probe.Err;
  return "";
}

// The near end of the line: what the link writes waits in a queue that the pump empties without blocking,
// so that the line never stalls both ways at once; the room told to the link is what the queue leaves.
class LiveLine {
 public:
  explicit LiveLine(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~LiveLine() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Write(const uint8_t* data, uint16_t n) { out_.insert(out_.end(), data, data + n); }
  uint16_t Room() { return static_cast<uint16_t>(out_.size() >= 8000 ? 0 : 8000 - out_.size()); }
  // Moves bytes both ways; returns the number moved.
  size_t Pump(TNodProtocolPPP& ppp) {
    size_t moved = 0;
    while (!out_.empty()) {
      const ssize_t n = write(fd_, out_.data(), out_.size());
      if (n <= 0) break;
      out_.erase(out_.begin(), out_.begin() + n);
      moved += static_cast<size_t>(n);
    }
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      ppp.ReceiveBytes(buffer, static_cast<size_t>(n));
      moved += static_cast<size_t>(n);
    }
    return moved;
  }

 private:
  int fd_ = -1;
  Bytes out_;
};

class PppLive {
 public:
  PppLive() {
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    Net = static_cast<TPppTestNet*>(TNod::Create(ClassTPppTestNet, "Modem", top_));
    Ppp = static_cast<TNodProtocolPPP*>(TNod::Create(ClassTNodProtocolPPP, "PPP", Net));
    top_->RunStage(kNodStageStart);
    Net->Layer = &Layer;
    Net->Slot = Layer.AttachInterface(Net);
    Net->Circuit = true;
  }
  ~PppLive() {
    Layer.DetachInterface(Net);
    top_->Destroy();
  }
  void Pump() {
    RefreshClock();
    size_t moved = 0;
    for (int i = 0; i < 64; ++i) {
      Layer.Pass();
      Ppp->Tick();
      const size_t n = Line->Pump(*Ppp);
      moved += n;
      if (n == 0) break;
    }
    if (moved == 0) usleep(500);
  }
  bool PumpUntil(const std::function<bool()>& done, double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
      if (done()) return true;
      Pump();
    }
    return done();
  }

  TIpLayer Layer;
  TPppTestNet* Net = nullptr;
  TNodProtocolPPP* Ppp = nullptr;
  std::unique_ptr<LiveLine> Line;

 private:
  TFolderTop* top_ = nullptr;
};

void LiveInNamespace() {
  ASSERT_TRUE(Sh("ip link set lo up"));
  const std::string dir = testing::TempDir() + "orvo-ppp-" + std::to_string(getpid());
  ASSERT_TRUE(Sh("mkdir -p " + dir + " && head -c 1048576 /dev/urandom > " + dir + "/in"));
  const std::string in = FileBytes(dir + "/in");
  const std::string peer = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/ppp/ppp_peer.py";
  // The last round answers a call: the peer asks for PAP and, once LCP is up, sends a new LCP request, which
  // this side must follow with its own request again before the peer opens its side.
  struct {
    const char* Auth;
    const char* Secret;
    bool Up;
    bool Answered;
  } const cases[] = {{"chap", "chap-secret", true, false},
                     {"pap", "wrong", false, false},
                     {"pap", "pap-secret", true, false},
                     {"pap", "pap-secret", true, true}};
  int round = 0;
  for (const auto& c : cases) {
    const std::string name = std::string(c.Auth) + " with " + c.Secret + (c.Answered ? ", answered" : "");
    SCOPED_TRACE(name);
    ++round;
    const double begin = Now();
    TPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    PppLive live;
    live.Net->Incoming = c.Answered;
    live.Line = std::make_unique<LiveLine>(pty.Near());
    ASSERT_TRUE(live.Line->Ok());
    const std::string log = dir + "/peer" + std::to_string(round) + ".log";
    const std::string tun = "orvoppp" + std::to_string(round);
    ASSERT_TRUE(Sh("(/usr/bin/python3 " + peer + " --tty " + pty.Far() + " --auth " + c.Auth +
                   " --user orvo --secret " + (c.Up ? c.Secret : "pap-secret") + " --tun " + tun +
                   (std::string(c.Auth) == "chap" ? " --ipcp-at-once" : "") +
                   (c.Answered ? " --renegotiate" : "") + " --seconds " + std::to_string(kPeerSeconds) +
                   " > " + log + " 2>&1 &)"));
    // The link's first request goes out once the peer listens: a request lost before would cost 8 s. The
    // line is not read meanwhile, so the peer's first request waits on it for the link's start, as a modem
    // network leaves the first frame of a call on the line for PPP.
    const double ready_by = Now() + kPeerStartSeconds;
    while (FileBytes(log).find("READY") == std::string::npos && Now() < ready_by) usleep(10000);
    ASSERT_NE(FileBytes(log).find("READY"), std::string::npos) << FileBytes(log);
    Progress(name, "peer ready", begin);
    live.Ppp->SetCredentials("orvo", c.Secret);
    live.Ppp->Begin(true, TSubProtocolRoom::Bind<&LiveLine::Room>(live.Line.get()),
                    TSubProtocolWrite::Bind<&LiveLine::Write>(live.Line.get()));
    const bool up = live.PumpUntil(
        [&] {
          return (live.Ppp->Phase() == kPppPhaseIp && FileBytes(log).find("TUN UP") != std::string::npos) ||
                 live.Ppp->Phase() <= kPppPhaseEnd;
        },
        kLinkSeconds);
    Progress(name, up ? "negotiation over" : "negotiation still going", begin);
    if (!c.Up) {
      EXPECT_EQ(live.Ppp->ResultCode, kResultRefused) << FileBytes(log);
      EXPECT_NE(FileBytes(log).find("AUTH REFUSED"), std::string::npos) << FileBytes(log);
      continue;
    }
    ASSERT_TRUE(up && live.Ppp->Phase() == kPppPhaseIp) << FileBytes(log);
    EXPECT_NE(FileBytes(log).find("AUTH OK"), std::string::npos);
    if (c.Answered) {
      EXPECT_NE(FileBytes(log).find("LCP AGAIN"), std::string::npos) << FileBytes(log);
    }
    // The IPCP request that follows CHAP Success at once is answered, not dropped and asked again.
    if (std::string(c.Auth) == "chap") {
      EXPECT_NE(FileBytes(log).find("FIRST IPCP REQUEST ANSWERED"), std::string::npos) << FileBytes(log);
    }
    EXPECT_EQ(live.Net->Own, kLinkEnd);
    EXPECT_EQ(live.Net->Dns, kPeerDns);
    if (round > 1) continue;
    // The stack opens a TCP connection to Linux's socat over the link and sends 1 MB. The connection is
    // opened once socat listens: a SYN that comes before is answered by a reset, which ends it.
    TProcess socat;
    ASSERT_TRUE(
        socat.Start({"socat", "-d", "-d", "-u", "TCP-LISTEN:0,bind=10.78.0.1", "CREATE:" + dir + "/up"}));
    const uint16_t port = socat.WaitListeningPort(kListenSeconds);
    ASSERT_NE(port, 0) << socat.Output();
    Progress(name, "socat listening", begin);
    ::TSocketProbe probe;
    TTCPIPSocket* active = nullptr;
    ASSERT_EQ(live.Layer.OpenSocket(live.Net->Slot, TIpEndpoint{kLinkEnd, 0, kLinuxEnd, port}, active,
                                    probe.Callback(), false, kSocketTcp),
              0);
    size_t written = 0;
    // Until socat has every byte, or the connection ended before this side closed it (refused, reset).
    live.PumpUntil(
        [&] {
          const bool ended = probe.Notices[kSocketReleased] > 0;
          if (ended && written < in.size()) return true;
          if (!ended && written < in.size() && active->Live() && active->TxBuffer()->Size() < 16384) {
            const size_t k = std::min<size_t>(8192, in.size() - written);
            active->TxBuffer()->Append(in.data() + written, static_cast<uint32_t>(k));
            written += k;
            if (written == in.size()) active->Close();
          }
          return FileBytes(dir + "/up").size() >= in.size();
        },
        kTransferSeconds);
    Progress(name, "transfer over", begin);
    EXPECT_EQ(written, in.size()) << "the connection ended early; socat says: " << socat.Output();
    EXPECT_TRUE(FileBytes(dir + "/up") == in) << FileBytes(dir + "/up").size() << " bytes arrived";
    EXPECT_EQ(live.Ppp->RxCounters().BadFcs, 0u);
    EXPECT_EQ(live.Ppp->Phase(), kPppPhaseIp);
    EXPECT_GT(live.Ppp->IpBytesSent(), 1048576);
  }
  // Each peer ends when its line goes away with its pair.
  Sh("rm -rf " + dir);
}

TEST(PppLiveTest, ThePythonPeerNegotiatesAndSocatReceivesAMegabyteOverTheLink) {
  if (getenv(kChildVariable) != nullptr) {
    // The child's output is a pipe: line by line, what it printed reaches the parent even if it is killed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LiveInNamespace();
    return;
  }
  const std::string missing = MissingForLive();
  if (!missing.empty()) GTEST_SKIP() << missing;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  setenv(kChildVariable, "1", 1);
  const TCaptured child =
      RunCaptured({"unshare", "-n", self,
                   "--gtest_filter=PppLiveTest.ThePythonPeerNegotiatesAndSocatReceivesAMegabyteOverTheLink"},
                  nullptr, kChildSeconds);
  unsetenv(kChildVariable);
  if (child.Status == 0 && child.Out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << child.Out;
  EXPECT_EQ(child.Status, 0) << child.Out << child.Err;
}

}  // namespace

}  // namespace ppp_link_test
