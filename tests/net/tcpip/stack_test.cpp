// The own IPv4 stack driven in the process: two stacks joined by a wire, and a scripted peer that writes
// raw frames into a stack and reads what it sends back. Time moves on the manual clock.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/tcpip/stack.h"
#include "testing/clock.h"
#include "testing/ip_links.h"

namespace own_stack_test {

constexpr uint32_t kA = 0x0A000001;     // 10.0.0.1
constexpr uint32_t kB = 0x0A000002;     // 10.0.0.2
constexpr uint32_t kPeer = 0x0A000009;  // 10.0.0.9, the scripted peer
// With this mask the three addresses above lie in one network, so each stack reaches the others
// through its single interface.
constexpr uint32_t kMask = 0xFFFFFF00;

// Makes repeatable test data: the same length and seed give the same bytes, and another seed gives
// others, so lost, doubled or swapped parts show in a comparison. The arithmetic is unsigned and
// wraps by design.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after a short period.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TFrame Bytes(const std::string& s) {
  return TFrame(s.begin(), s.end());
}

// A connection between the two stacks: the listener's and the client's sockets with their owners.
struct Connection {
  // The sockets report to these two probes through callbacks, so a Connection must stay at its
  // address while its sockets live.
  TSocketProbe Server;
  TSocketProbe Client;
  TTCPIPSocket* Listener = nullptr;
  TTCPIPSocket* Socket = nullptr;
};

class OwnStack : public ::testing::Test {
 protected:
  // The clock is started before the interfaces are attached. Each layer has only one interface,
  // and the slot it returns is what the tests pass on with each frame and socket.
  OwnStack() : net_a_(kA, kMask), net_b_(kB, kMask) {
    clock_.Init();
    slot_a_ = a_.AttachInterface(&net_a_);
    slot_b_ = b_.AttachInterface(&net_b_);
  }
  // The clock counts milliseconds. The widening to 64 bits comes before the multiplication.
  void Advance(int seconds) { clock_.Tick(int64_t{seconds} * 1000); }
  // A socket owner, and a connection's owners, that live as long as the stacks.
  TSocketProbe& Probe() { return probes_.emplace_back(); }
  // Adding to the end of a deque does not move its elements, so references handed out earlier stay
  // valid. A vector could move them when it grows.
  Connection& NewConnection() { return connections_.emplace_back(); }

  TManualClock clock_;
  // Made before the stacks, so freed after them: a stack freed with sockets still open tells their owners.
  std::deque<TSocketProbe> probes_;
  std::deque<Connection> connections_;
  TIpLayer a_;
  TIpLayer b_;
  TTestInterface net_a_;
  TTestInterface net_b_;
  uint8_t slot_a_ = 0;
  uint8_t slot_b_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Codec

TEST(OwnStackCodec, ChecksumOfAnOddLengthCountsTheLastByteHigh) {
  // The odd last byte counts as the word 0xF200. 0x0001 + 0xF200 = 0xF201, and its complement is
  // 0x0DFE.
  const uint8_t bytes[] = {0x00, 0x01, 0xF2};
  EXPECT_EQ(InternetChecksum(bytes, 3, 0), 0x0DFE);
}

TEST(OwnStackCodec, BadHeadersAreRefusedWithTheirReason) {
  // 20 header bytes and 12 data bytes make a frame of 32. Each bad frame below is a copy of it
  // with a single thing changed.
  const TFrame good = IpFrame(kPeer, kA, kIpCodeUdp, TFrame(12, 7));
  struct Case {
    const char* What;
    TFrame Frame;
    TIpRefusal Why;
  };
  TFrame bad_sum = good;
  // Bytes 10 and 11 hold the header checksum, so the rest of the header stays correct.
  bad_sum[10] ^= 0x55;
  TFrame version6 = good;
  // The high four bits are the version, now 6. The low four still give a header of 5 words.
  version6[0] = 0x65;
  TFrame cut = good;
  cut.resize(25);  // total length says 40
  TFrame ihl_beyond = good;
  // The header length is now 15 words, or 60 bytes, more than the 32 received. This is reported as
  // too short, not as a wrong total length.
  ihl_beyond[0] = 0x4F;
  const Case cases[] = {
      {"short", TFrame(good.begin(), good.begin() + 19), TIpRefusal::kShort},
      {"version", version6, TIpRefusal::kVersion},
      {"checksum", bad_sum, TIpRefusal::kChecksum},
      {"total beyond received", cut, TIpRefusal::kLength},
      {"header beyond received", ihl_beyond, TIpRefusal::kShort},
  };
  for (const Case& c : cases) {
    TIpHeader h;
    // Reset for each case, so that a reason left from the case before cannot pass as this one's.
    TIpRefusal why = TIpRefusal::kNone;
    EXPECT_FALSE(ParseIpHeader(c.Frame.data(), c.Frame.size(), h, &why)) << c.What;
    EXPECT_EQ(why, c.Why) << c.What;
  }
  TIpHeader h;
  ASSERT_TRUE(ParseIpHeader(good.data(), good.size(), h));
  EXPECT_EQ(IpHeaderTraceText(h),
            "IPv4  P=0  Service=r/d/e  Id=00001 LenTotal=00032  Frag=a/d/00000 Data=00012 LTime=064  "
            "Src=10.0.0.9  Dest=10.0.0.1");
}

TEST(OwnStackCodec, RangesJoinWhenTheyTouchAndA33rdSeparateRangeFails) {
  // Ranges run from the first byte up to, but not including, the last number. So 0..8 and 8..16
  // touch and become one, while 0..8 and 16..24 stay apart.
  TFragmentRanges r;
  EXPECT_TRUE(r.Add(0, 8));
  EXPECT_TRUE(r.Add(16, 24));
  EXPECT_EQ(r.Count(), 2);
  EXPECT_TRUE(r.Add(8, 16));  // touches both: one range
  EXPECT_EQ(r.Count(), 1);
  EXPECT_TRUE(r.Complete());
  TFragmentRanges many;
  // Ranges of 8 bytes with gaps of 8 between them, from 100..108 to 596..604. None touches
  // another, so they fill all 32 places and a further separate range finds none.
  for (uint32_t i = 0; i < 32; ++i) ASSERT_TRUE(many.Add(100 + i * 16, 100 + i * 16 + 8));
  EXPECT_FALSE(many.Add(2000, 2008));
  EXPECT_TRUE(many.Add(108, 116));  // joining held ranges still works
}

TEST(OwnStackCodec, SegmentTraceText) {
  TTcpSegment s;
  s.Source = kA;
  s.SourcePort = 1024;
  s.Destination = kB;
  s.DestinationPort = 80;
  s.Sequence = 7;
  s.Acknowledgement = 9;
  s.Window = 10000;
  // With both flags set the text ends in SYN alone, and the acknowledgement appears as its number.
  s.Flags = kTcpSyn | kTcpAck;
  EXPECT_EQ(TcpSegmentTraceText(s),
            "TCP  Src=10.0.0.1:1024  Dest=10.0.0.2:80  Wind=10000  Seq=0000000007  ACK=0000000009  SYN");
  EXPECT_EQ(TcpStateName(4), "ETABLISHED  ");
}

// ---------------------------------------------------------------------------------------------------------
// Datagrams

TEST_F(OwnStack, AThreeThousandBytePayloadLeavesInPiecesOfTheMtu) {
  struct Case {
    int Mtu;
    std::vector<uint32_t> Sizes;
  };
  // With an MTU of 1500, 1480 bytes follow the 20 of the header: 1480 + 1480 + 40 = 3000. With 100
  // there are 37 pieces of 80, which make 2960, and a last one of 40.
  const Case cases[] = {{1500, {1480, 1480, 40}}, {100, std::vector<uint32_t>(37, 80)}};
  for (const Case& c : cases) {
    a_.Mtu = c.Mtu;
    // The datagram puts itself into the layer's send queue, so the test keeps no pointer to it.
    // Once its pieces have been taken, the next pass removes it, as the empty queue below shows.
    new TIPDatagramTx(a_, slot_a_, TBuffer::CreateFromBytes(Pattern(3000, 1).data(), 3000), kIpCodeUdp, 0,
                      nullptr, kB, kA);
    std::vector<TFrame> frames = TakeFrames(a_, slot_a_);
    std::vector<uint32_t> sizes;
    uint32_t offset = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      TIpHeader h;
      ASSERT_TRUE(ParseIpHeader(frames[i].data(), frames[i].size(), h));
      EXPECT_EQ(h.FragmentOffset, offset);
      // Every piece but the last says that more follow. The receiver learns the total length from
      // the one that does not.
      EXPECT_EQ(h.MoreFragments, i + 1 < frames.size());
      EXPECT_LE(frames[i].size(), static_cast<size_t>(c.Mtu));
      offset += h.DataLength;
      sizes.push_back(h.DataLength);
    }
    // The last, shorter piece is checked here and taken off, so that the 37 equal ones can be
    // compared with the table.
    if (c.Mtu == 100) {
      EXPECT_EQ(sizes.size(), 38u);
      EXPECT_EQ(sizes.back(), 40u);
      sizes.pop_back();
    }
    EXPECT_EQ(sizes, c.Sizes) << c.Mtu;
    a_.Pass();
    EXPECT_EQ(a_.TxHead(), nullptr);
  }
}

TEST_F(OwnStack, FragmentsInAnyOrderAreDeliveredOnceWhenTheLastGapCloses) {
  TSocketProbe& probe = Probe();
  TTCPIPSocket* socket = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 5000, 0, 0}, socket, probe.Callback(), true, kSocketUdp),
            0);
  const std::string text = Pattern(3000, 2);
  // The UDP header adds 8 bytes, so 3008 bytes are split into 1480, 1480 and 48.
  const std::vector<TFrame> pieces = Fragment(UdpFrame(kPeer, 7000, kA, 5000, Bytes(text)), 1500);
  ASSERT_EQ(pieces.size(), 3u);
  // The last piece comes first: it gives the total length but leaves everything before it open.
  a_.ReceiveDatagram(pieces[2].data(), pieces[2].size(), slot_a_);
  a_.ReceiveDatagram(pieces[0].data(), pieces[0].size(), slot_a_);
  EXPECT_EQ(probe.Notices[kSocketDataIn], 0);
  a_.ReceiveDatagram(pieces[1].data(), pieces[1].size(), slot_a_);
  EXPECT_EQ(probe.Notices[kSocketDataIn], 1);
  EXPECT_TRUE(probe.Received == text);
  // A piece arriving again later starts a new reassembly that times out, unseen by the socket.
  a_.Pass();
  a_.ReceiveDatagram(pieces[1].data(), pieces[1].size(), slot_a_);
  Advance(65);
  a_.Pass();
  a_.Pass();
  EXPECT_EQ(a_.RxHead(), nullptr);
  EXPECT_EQ(probe.Notices[kSocketDataIn], 1);
  // The leftover piece is counted as one failed reassembly. The datagram delivered before is not.
  EXPECT_EQ(a_.Drops.Reassembly, 1u);
}

TEST_F(OwnStack, AFragmentStormKeepsTheReassemblyTableBounded) {
  for (int i = 0; i < 5000; ++i) {
    // Each piece has its own identification, an offset of 8 to 400 and the flag for more. As no
    // datagram ever gets its start or its end, none can complete and each wants a reassembly of
    // its own.
    const TFrame piece = IpFrame(kPeer, kA, kIpCodeUdp, TFrame(64, 1), static_cast<uint16_t>(i),
                                 8 * static_cast<uint32_t>(i % 50) + 8, true);
    a_.ReceiveDatagram(piece.data(), piece.size(), slot_a_);
  }
  int held = 0;
  for (TObjQueue* q = a_.RxHead(); q != nullptr; q = q->Next()) ++held;
  EXPECT_LE(held, TIpLayer::kMaxReassemblies);  // without a pass in between
  EXPECT_GT(a_.Drops.Reassembly, 4000u);
}

TEST_F(OwnStack, ALinkThatTakesNothingLetsTheOldestDatagramsGo) {
  TTcpSegment syn;
  syn.Source = kPeer;
  syn.Destination = kA;
  syn.DestinationPort = 81;
  syn.Flags = kTcpSyn;
  for (int i = 0; i < 3000; ++i) {
    // Nobody listens on port 81, so each SYN produces a reset that stays queued because the test
    // takes no frames. The source port tells later which SYN a reset belongs to.
    syn.SourcePort = static_cast<uint16_t>(1000 + i);
    const TFrame f = TcpFrame(syn);
    a_.ReceiveDatagram(f.data(), f.size(), slot_a_);
  }
  EXPECT_EQ(a_.TxCount(), TIpLayer::kMaxTxDatagrams);
  // Each datagram pushed out by a newer one is counted, so kept and dropped together make 3000.
  EXPECT_EQ(a_.Drops.Unsent, 3000u - TIpLayer::kMaxTxDatagrams);
  std::vector<TFrame> resets = TakeFrames(a_, slot_a_);
  ASSERT_EQ(resets.size(), static_cast<size_t>(TIpLayer::kMaxTxDatagrams));
  // Offset 22 is the destination port: 20 bytes of IP header and 2 of source port come before it.
  // The last SYN came from port 3999.
  EXPECT_EQ(GetU16BE(resets.back().data() + 22), 1000 + 2999);  // the newest are kept
}

TEST_F(OwnStack, BadFramesAreDroppedAndCounted) {
  TFrame echo = {8, 0, 0, 0, 0, 1, 0, 1, 'h', 'i'};
  // The checksum is computed while its own field is still zero, then written into bytes 2 and 3.
  PutU16BE(echo.data() + 2, InternetChecksum(echo.data(), echo.size(), 0));
  TFrame good = IpFrame(kPeer, kA, kIpCodeIcmp, echo);
  TFrame bad_sum = good;
  bad_sum[11] ^= 1;
  TFrame cut = good;
  cut.resize(good.size() - 3);
  // The ICMP checksum is left at zero, which is wrong for these bytes, while the IP header around
  // it is correct.
  TFrame bad_icmp = IpFrame(kPeer, kA, kIpCodeIcmp, TFrame{8, 0, 0, 0, 1, 2});
  EXPECT_EQ(a_.ReceiveDatagram(bad_sum.data(), bad_sum.size(), slot_a_), 0u);
  EXPECT_EQ(a_.ReceiveDatagram(cut.data(), cut.size(), slot_a_), 0u);
  // 12 bytes cannot hold an IP header, so this frame is counted as short and not as one of wrong
  // length.
  EXPECT_EQ(a_.ReceiveDatagram(good.data(), 12, slot_a_), 0u);
  a_.ReceiveDatagram(bad_icmp.data(), bad_icmp.size(), slot_a_);
  EXPECT_TRUE(TakeFrames(a_, slot_a_).empty());
  // One from the IP header and one from the ICMP message, since both kinds share this counter.
  EXPECT_EQ(a_.Drops.BadChecksum, 2u);
  EXPECT_EQ(a_.Drops.BadLength, 1u);
  EXPECT_EQ(a_.Drops.Short, 1u);
  // Only the frame with the bad ICMP message passed the checks of the IP header, so it alone
  // counts as received.
  EXPECT_EQ(a_.DatagramsReceived, 1);
}

TEST_F(OwnStack, EchoRequestsAreAnsweredAlsoForOtherAddressesWithNat) {
  TFrame echo = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'p', 'i', 'n', 'g'};
  PutU16BE(echo.data() + 2, InternetChecksum(echo.data(), echo.size(), 0));
  const uint32_t elsewhere = 0x08080808;
  for (bool nat : {false, true}) {
    a_.NatEnabled = nat;
    for (uint32_t to : {kA, elsewhere}) {
      const TFrame request = IpFrame(kPeer, to, kIpCodeIcmp, echo);
      a_.ReceiveDatagram(request.data(), request.size(), slot_a_);
      std::vector<TFrame> replies = TakeFrames(a_, slot_a_);
      // With NAT off the stack answers only for its own address. With NAT on it also answers for
      // 8.8.8.8.
      const bool answered = to == kA || nat;
      ASSERT_EQ(replies.size(), answered ? 1u : 0u) << nat << " " << to;
      if (!answered) continue;
      TIpHeader h;
      ASSERT_TRUE(ParseIpHeader(replies[0].data(), replies[0].size(), h));
      // The reply carries the address that was asked, even when it is not the stack's own, or the
      // peer could not match it to its request.
      EXPECT_EQ(h.Source, to);
      EXPECT_EQ(h.Destination, kPeer);
      const uint8_t* icmp = replies[0].data() + 20;
      EXPECT_EQ(icmp[0], 0);
      // Summed over a message that includes its own correct checksum, the result is zero.
      EXPECT_EQ(InternetChecksum(icmp, h.DataLength, 0), 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(icmp) + 8, 4), "ping");
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// UDP

TEST_F(OwnStack, UdpPassiveSocketLearnsItsPeerAndAnswersIt) {
  TSocketProbe& probe = Probe();
  TTCPIPSocket* socket = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 161, 0, 0}, socket, probe.Callback(), true, kSocketUdp),
            0);
  // The passive socket starts in state 1 and goes to state 4 with the first datagram. There is no
  // handshake in between.
  EXPECT_EQ(socket->State(), 1);
  // A broadcast reaches the socket by its port and leaves its peer open.
  const TFrame broadcast = UdpFrame(0x0A000077, 4001, kBroadcastIp, 161, Bytes("all"));
  a_.ReceiveDatagram(broadcast.data(), broadcast.size(), slot_a_);
  EXPECT_EQ(probe.Notices[kSocketPeerAsks], 1);
  EXPECT_EQ(socket->State(), 4);
  EXPECT_EQ(socket->Endpoints().PeerAddress, 0u);
  TFrame query = UdpFrame(kPeer, 4000, kA, 161, Bytes("get"));
  // Offset 26 is the UDP checksum, after 20 bytes of IP header and 6 of UDP header. In UDP over
  // IPv4 a zero there means that the sender computed none.
  PutU16BE(query.data() + 26, 0);  // no checksum: accepted unchecked
  a_.ReceiveDatagram(query.data(), query.size(), slot_a_);
  EXPECT_EQ(probe.Received, "allget");
  // The first datagram sent directly to the socket fixes its peer, so the answer written below
  // goes to port 4000 of that host without any address being given.
  EXPECT_EQ(socket->Endpoints().PeerAddress, kPeer);
  socket->TxBuffer()->AppendStr("answer");
  a_.Pass();
  std::vector<TFrame> out = TakeFrames(a_, slot_a_);
  ASSERT_EQ(out.size(), 1u);
  TIpHeader h;
  TUdpDatagram d;
  ASSERT_TRUE(ParseIpHeader(out[0].data(), out[0].size(), h));
  ASSERT_TRUE(ParseUdp(out[0].data() + 20, h.DataLength, h, d));
  EXPECT_EQ(d.Destination, kPeer);
  EXPECT_EQ(d.DestinationPort, 4000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[0].data()) + 28, d.DataLength), "answer");
}

TEST_F(OwnStack, UdpToAClosedPortIsDroppedWithoutAnswer) {
  const TFrame frame = UdpFrame(kPeer, 4000, kA, 9999, Bytes("x"));
  // The sender's address is returned although no socket wants the data, because the datagram
  // itself was valid. A refused frame returns 0.
  EXPECT_EQ(a_.ReceiveDatagram(frame.data(), frame.size(), slot_a_), kPeer);
  a_.Pass();
  EXPECT_TRUE(TakeFrames(a_, slot_a_).empty());
}

TEST_F(OwnStack, AUdpWriteLeavesAsOneDatagramInFragmentsThatThePeerPutsTogether) {
  TSocketProbe& sender = Probe();
  TSocketProbe& receiver = Probe();
  TTCPIPSocket* socket = nullptr;
  TTCPIPSocket* listener = nullptr;
  ASSERT_EQ(
      b_.OpenSocket(slot_b_, TIpEndpoint{kB, 161, 0, 0}, listener, receiver.Callback(), true, kSocketUdp), 0);
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 0, kB, 161}, socket, sender.Callback(), false, kSocketUdp),
            0);
  // The socket was opened with port 0, so the layer chose one. Its range begins at 10000.
  EXPECT_EQ(socket->Endpoints().Port, 10000);
  struct Case {
    size_t Length;
    std::vector<std::string> Pieces;  // data length @ offset in 8-byte units, "+" with more fragments
  };
  // A message of 1,570 bytes (an SNMP answer), one of 3,000 and one that fits a frame.
  const Case cases[] = {
      {1570, {"1480@0+", "98@185"}}, {3000, {"1480@0+", "1480@185+", "48@370"}}, {1472, {"1480@0"}}};
  for (const Case& c : cases) {
    const std::string text = Pattern(c.Length, static_cast<int>(c.Length));
    receiver.Received.clear();
    receiver.Notices[kSocketDataIn] = 0;
    socket->TxBuffer()->AppendStr(text);
    a_.Pass();
    const std::vector<TFrame> frames = TakeFrames(a_, slot_a_);
    std::vector<std::string> pieces;
    std::set<uint16_t> identifications;
    for (const TFrame& f : frames) {
      TIpHeader h;
      ASSERT_TRUE(ParseIpHeader(f.data(), f.size(), h));
      EXPECT_FALSE(h.DontFragment);
      // On the wire the low 13 bits count units of 8 bytes, while the parsed header gives the
      // offset in bytes.
      EXPECT_EQ(GetU16BE(f.data() + 6) & 0x1FFF, h.FragmentOffset / 8);
      pieces.push_back(std::to_string(h.DataLength) + "@" + std::to_string(h.FragmentOffset / 8) +
                       (h.MoreFragments ? "+" : ""));
      identifications.insert(h.Identification);
    }
    EXPECT_EQ(pieces, c.Pieces) << c.Length;
    // The pieces of one datagram share a single identification, by which the peer puts them
    // together.
    EXPECT_EQ(identifications.size(), 1u) << c.Length;
    // Nothing more leaves on the next pass: the whole write went in that one datagram.
    a_.Pass();
    EXPECT_TRUE(TakeFrames(a_, slot_a_).empty()) << c.Length;
    for (const TFrame& f : frames) b_.ReceiveDatagram(f.data(), f.size(), slot_b_);
    // One write must arrive as one notice, not as one for each fragment.
    EXPECT_EQ(receiver.Notices[kSocketDataIn], 1) << c.Length;
    EXPECT_TRUE(receiver.Received == text) << c.Length << ": " << receiver.Received.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------------------------------------
// Sockets

TEST_F(OwnStack, SocketTableRules) {
  TSocketProbe& one = Probe();
  TSocketProbe& two = Probe();
  TSocketProbe& three = Probe();
  TTCPIPSocket* s = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, s, one.Callback(), true, kSocketTcp), 0);
  // A second listener on the same address and port is refused as busy. The one after it has no
  // port to listen on, which is a wrong parameter.
  EXPECT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, s, two.Callback(), true, kSocketTcp),
            kResultBusy);
  EXPECT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 0, 0, 0}, s, two.Callback(), true, kSocketTcp),
            kResultErrorParam);
  one.Socket->Close();
  EXPECT_EQ(one.Notices[kSocketReleased], 1);
  // The closed listener no longer blocks port 80, so a new one can open there at once, without any
  // pass in between.
  EXPECT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, s, two.Callback(), true, kSocketTcp), 0);
  // Ports go round robin up to 65434; a released socket keeps its port until it is freed.
  a_.SetNextPort(65434);
  TTCPIPSocket* c1 = nullptr;
  TTCPIPSocket* c2 = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 0, kB, 80}, c1, three.Callback(), false, kSocketTcp), 0);
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 0, kB, 81}, c2, three.Callback(), false, kSocketTcp), 0);
  EXPECT_EQ(c1->Endpoints().Port, 65434);
  // After 65434 the search starts again at 10000.
  EXPECT_EQ(c2->Endpoints().Port, 10000);
  c2->Abort();
  a_.SetNextPort(10000);
  // The aborted socket still holds 10000, so the search goes on to 10001. Once 121 s and a pass
  // have freed that socket, 10000 is given out again.
  EXPECT_EQ(a_.AllocatePort(kA, kSocketTcp), 10001);
  Advance(121);
  a_.Pass();
  a_.SetNextPort(10000);
  EXPECT_EQ(a_.AllocatePort(kA, kSocketTcp), 10000);
}

TEST_F(OwnStack, InterfaceTableAndRoutes) {
  TIpLayer layer;
  std::vector<std::unique_ptr<TTestInterface>> nets;
  for (int i = 0; i < 33; ++i) nets.push_back(std::make_unique<TTestInterface>(0, 0));
  // Slots are numbered from 1 to 32, so that 0 can mean "no slot", which is what the 33rd
  // interface gets.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(layer.AttachInterface(nets[i].get()), i + 1);
  EXPECT_EQ(layer.AttachInterface(nets[32].get()), 0);
  TTestInterface stranger(0, 0);
  // Detaching an interface that was never attached must leave the others in place; the routes
  // below still find slot 2.
  layer.DetachInterface(&stranger);
  nets[1]->SetAddress(0x0A010203);  // slot 2: 10.1.2.3, class mask
  EXPECT_EQ(layer.RouteTo(0x0AFFFF01), 2);
  EXPECT_EQ(layer.RouteTo(0x0B000001), 0);
  nets[0]->SetAddress(0xC0A80001);
  nets[0]->SetAddress(0);
  EXPECT_EQ(layer.RouteTo(0x0A000001), 2);  // slot 1 has no address and is skipped
}

TEST_F(OwnStack, OnlyTheLaterOfTwoFlushRequestsIsCarriedOut) {
  TSocketProbe& probe = Probe();
  TTCPIPSocket* s = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, s, probe.Callback(), true, kSocketTcp), 0);
  a_.RequestFlush(slot_a_, true);
  // This replaces the request before it. The socket therefore survives, and the interface is taken
  // down just once.
  a_.RequestFlush(slot_a_, false);
  a_.Pass();
  EXPECT_EQ(a_.SocketCount(), 1);
  EXPECT_EQ(net_a_.Downs(), 1);
  // 33 lies beyond the 32 slots, yet the flush reaches the socket on slot 1. With true the sockets
  // are destroyed and their owners told.
  a_.RequestFlush(33, true);
  a_.Pass();
  EXPECT_EQ(a_.SocketCount(), 0);
  EXPECT_EQ(probe.Notices[kSocketDestroyed], 1);
}

// ---------------------------------------------------------------------------------------------------------
// TCP between two stacks

void Connect(TIpLayer& a, uint8_t slot_a, TIpLayer& b, uint8_t slot_b, TIpWire& wire, Connection& c,
             uint16_t port = 80) {
  // The listener opens before the client, because a SYN that finds no socket on its port is
  // answered with a reset.
  ASSERT_EQ(
      b.OpenSocket(slot_b, TIpEndpoint{kB, port, 0, 0}, c.Listener, c.Server.Callback(), true, kSocketTcp),
      0);
  ASSERT_EQ(
      a.OpenSocket(slot_a, TIpEndpoint{kA, 0, kB, port}, c.Socket, c.Client.Callback(), false, kSocketTcp),
      0);
  // Both ends must be established within 20 rounds. The client alone is not enough, since its last
  // ACK may still be on its way to the listener.
  const bool up = wire.RunUntil(
      [&] { return c.Socket->State() == kTcpEstablished && c.Listener->State() == kTcpEstablished; }, 20);
  ASSERT_TRUE(up) << int(c.Socket->State()) << " " << int(c.Listener->State()) << " " << wire.Moved;
}

// Writes the text into the socket as room allows while the wire runs, until the far side holds it all.
bool Transfer(TIpWire& wire, TTCPIPSocket* from, const std::string& text, const std::string& arrived,
              int rounds) {
  size_t written = 0;
  return wire.RunUntil(
      [&] {
        // Keeps at most 16384 bytes waiting. The difference cannot go below zero as long as this
        // function alone fills the buffer.
        const uint32_t room = 16384 - from->TxBuffer()->Size();
        const size_t n = std::min<size_t>(room, text.size() - written);
        from->TxBuffer()->Append(text.data() + written, static_cast<uint32_t>(n));
        written += n;
        // Only the length is compared here, so the caller must still check the content. The string
        // is a reference to what the far probe collects, and grows while the wire runs.
        return arrived.size() >= text.size();
      },
      rounds);
}

TEST_F(OwnStack, TwoStacksExchangeDataBothWaysAndCloseInOrder) {
  TIpWire wire(a_, slot_a_, b_, slot_b_);
  Connection& c = NewConnection();
  Connect(a_, slot_a_, b_, slot_b_, wire, c);
  EXPECT_EQ(c.Server.Notices[kSocketPeerAsks], 1);
  // Far more than the buffers and windows hold, so the transfer depends on acknowledgements that
  // keep making room.
  const std::string up = Pattern(200000, 4);
  const std::string down = Pattern(150000, 5);
  ASSERT_TRUE(Transfer(wire, c.Socket, up, c.Server.Received, 20000));
  ASSERT_TRUE(Transfer(wire, c.Listener, down, c.Client.Received, 20000));
  EXPECT_TRUE(c.Server.Received == up);
  EXPECT_TRUE(c.Client.Received == down);
  EXPECT_EQ(c.Socket->BytesSent(), up.size() + 1);  // the SYN counts as acknowledged
  c.Socket->Close();
  // The side that closes first ends in time-wait, and the other side is released as soon as the
  // closing is complete.
  ASSERT_TRUE(wire.RunUntil([&] { return !c.Listener->Live() && c.Socket->State() == kTcpTimeWait; }, 50))
      << c.Socket->WriteTrace() << "\n"
      << c.Listener->WriteTrace();
  EXPECT_EQ(c.Server.Notices[kSocketReleased], 1);
  EXPECT_EQ(c.Client.Notices[kSocketDestroyed], 0);
  // The time-wait over, the client's socket is freed (its owner told so): c.Socket points nowhere now.
  Advance(241);
  wire.Round();
  EXPECT_EQ(c.Client.Notices[kSocketDestroyed], 1);
  EXPECT_EQ(c.Client.Socket, nullptr);
  // Still 1: being freed after the time-wait does not bring a second release notice.
  EXPECT_EQ(c.Client.Notices[kSocketReleased], 1);
}

TEST_F(OwnStack, LostFramesAreResentAndTheDataArrivesIntact) {
  TIpWire wire(a_, slot_a_, b_, slot_b_);
  Connection& c = NewConnection();
  Connect(a_, slot_a_, b_, slot_b_, wire, c);
  int n = 0;
  // Loses every seventh frame in either direction, so acknowledgements vanish as well as data.
  wire.Hook = [&](TFrame&, bool) { return ++n % 7 != 0; };
  const std::string text = Pattern(60000, 6);
  size_t written = 0;
  bool done = false;
  for (int i = 0; i < 400 && !done; ++i) {
    for (int r = 0; r < 50; ++r) {
      const size_t k = std::min<size_t>(4096, text.size() - written);
      // The append may be refused, so the position moves on only when the bytes were taken.
      // Otherwise a part of the text would be skipped.
      if (c.Socket->TxBuffer()->Size() < 8192 &&
          c.Socket->TxBuffer()->Append(text.data() + written, static_cast<uint32_t>(k)))
        written += k;
      wire.Round();
    }
    done = c.Server.Received.size() >= text.size();
    // A lost frame is sent again only after its timeout, so the clock has to move between the
    // bursts of 50 rounds.
    Advance(20);
  }
  EXPECT_TRUE(c.Server.Received == text) << c.Server.Received.size() << " " << written << "\n"
                                         << c.Socket->WriteTrace() << "\n"
                                         << c.Listener->WriteTrace();
  // The losses must not make the sender give up the connection.
  EXPECT_TRUE(c.Socket->Live());
}

TEST_F(OwnStack, AZeroWindowStopsTheSenderUntilTheReaderMakesRoom) {
  TIpWire wire(a_, slot_a_, b_, slot_b_);
  Connection& c = NewConnection();
  Connect(a_, slot_a_, b_, slot_b_, wire, c);
  c.Server.ReadAll = false;  // the server's owner does not read
  const std::string text = Pattern(30000, 7);
  c.Socket->TxBuffer()->Append(text.data(), static_cast<uint32_t>(text.size()));
  for (int i = 0; i < 200; ++i) wire.Round();
  TBuffer* held = c.Listener->RxBuffer();
  // The receiver takes a whole segment as long as it holds less than 10000 bytes, so it can go
  // past that mark, but by less than one frame.
  EXPECT_GE(held->Size(), 10000u);
  EXPECT_LT(held->Size(), 10000u + 1500u);
  EXPECT_EQ(static_cast<TTCPSocket*>(c.Socket)->SendWindow(), 0u);
  EXPECT_TRUE(c.Socket->Live());
  // The reader takes the bytes; the window opens again and the rest follows.
  std::string got(held->View());
  held->Clear();
  c.Server.ReadAll = true;
  c.Server.Received = got;
  static_cast<TTCPSocket*>(c.Listener)->Run();  // the low-window notice lets the owner read
  ASSERT_TRUE(wire.RunUntil(
      [&] {
        // Takes what arrived without being read by the probe, so that it joins the text and keeps
        // the window open.
        if (held->Size() > 0) {
          c.Server.Received.append(held->View());
          held->Clear();
        }
        return c.Server.Received.size() >= text.size();
      },
      2000))
      << c.Server.Received.size() << "\n"
      << c.Socket->WriteTrace() << "\n"
      << c.Listener->WriteTrace();
  EXPECT_TRUE(c.Server.Received == text);
}

TEST_F(OwnStack, AnUnansweredSynIsResentAtThirtyNinetyAndTwoHundredTenSeconds) {
  TSocketProbe& probe = Probe();
  TTCPIPSocket* s = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 0, kPeer, 80}, s, probe.Callback(), false, kSocketTcp), 0);
  std::vector<int> sent_at;
  // One step per second, with a pass in each, so the step number is the time a SYN was sent.
  for (int t = 0; t <= 340; ++t) {
    a_.Pass();
    for (const TFrame& f : TakeFrames(a_, slot_a_)) {
      (void)f;
      sent_at.push_back(t);
    }
    Advance(1);
  }
  // The wait doubles each time: 30, then 60 and 120 s more. No fifth SYN leaves, and the socket is
  // released before the 340 s are over.
  EXPECT_EQ(sent_at, (std::vector<int>{0, 30, 90, 210}));
  EXPECT_EQ(probe.Notices[kSocketReleased], 1);
  EXPECT_FALSE(s->Live());
}

// A scripted peer against one stack socket.
class OwnStackPeer : public OwnStack {
 protected:
  TTcpSegment FromPeer(uint32_t seq, uint32_t ack, uint8_t flags, uint16_t port = 80) {
    TTcpSegment s;
    s.Source = kPeer;
    s.SourcePort = 3000;
    s.Destination = kA;
    s.DestinationPort = port;
    s.Sequence = seq;
    s.Acknowledgement = ack;
    s.Flags = flags;
    s.Window = 8000;
    return s;
  }
  // Delivers one segment, lets the stack run a pass and returns all it sent. Sequence numbers are
  // the caller's concern, as this peer keeps no state.
  std::vector<TTcpSegment> Send(const TTcpSegment& s, const std::string& data = {}) {
    const TFrame f = TcpFrame(s, Bytes(data));
    a_.ReceiveDatagram(f.data(), f.size(), slot_a_);
    return Answers();
  }
  std::vector<TTcpSegment> Answers() {
    // The pass comes first, because data waiting in the socket's buffer become segments only
    // there.
    a_.Pass();
    std::vector<TTcpSegment> out;
    for (const TFrame& f : TakeFrames(a_, slot_a_)) {
      TIpHeader h;
      TTcpSegment s;
      // Skips the 20 bytes of an IP header without options. A frame that is not TCP is left out of
      // the answers.
      if (ParseIpHeader(f.data(), f.size(), h) && ParseTcpSegment(f.data() + 20, h.DataLength, h, s))
        out.push_back(s);
    }
    return out;
  }
  // Opens a listener on port 80 and completes the handshake; the stack's next sequence number comes back.
  uint32_t Accept() {
    EXPECT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, socket_, probe_.Callback(), true, kSocketTcp),
              0);
    std::vector<TTcpSegment> synack = Send(FromPeer(1000, 0, kTcpSyn));
    EXPECT_EQ(synack.size(), 1u);
    if (synack.empty()) return 0;
    EXPECT_EQ(synack[0].Flags, kTcpSyn | kTcpAck);
    // A SYN takes one sequence number, so 1000 is acknowledged as 1001. For the same reason the
    // stack's own next number is its sequence plus one.
    EXPECT_EQ(synack[0].Acknowledgement, 1001u);
    Send(FromPeer(1001, synack[0].Sequence + 1, kTcpAck));
    EXPECT_EQ(socket_->State(), kTcpEstablished);
    return synack[0].Sequence + 1;
  }
  // The base class is built before this member, so the deque that Probe() adds to already exists.
  TSocketProbe& probe_ = Probe();
  TTCPIPSocket* socket_ = nullptr;
};

TEST_F(OwnStackPeer, ClosedPortsAnswerWithReset) {
  std::vector<TTcpSegment> r = Send(FromPeer(500, 0, kTcpSyn, 81));
  ASSERT_EQ(r.size(), 1u);
  // A SYN carries no acknowledgement to take a sequence number from, so the reset acknowledges it
  // instead: 500 + 1 = 501.
  EXPECT_EQ(r[0].Flags, kTcpRst | kTcpAck);
  EXPECT_EQ(r[0].Acknowledgement, 501u);
  r = Send(FromPeer(500, 777, kTcpAck, 81));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Flags, kTcpRst);
  // When the segment has an ACK, the reset takes that number, 777, as its own sequence.
  EXPECT_EQ(r[0].Sequence, 777u);
  // A reset is never answered with a reset, or two hosts could go on sending them to each other.
  EXPECT_TRUE(Send(FromPeer(500, 777, kTcpRst, 81)).empty());
}

TEST_F(OwnStackPeer, OverlapsTakeOnlyNewBytesAndGapsOnlyGetAnAck) {
  const uint32_t ours = Accept();
  Send(FromPeer(1001, ours, kTcpAck | kTcpPsh), "hello");
  // "hello" fills 1001 to 1005. This segment starts at 1003, so its first three bytes are already
  // held and only " world" is added, up to 1011.
  Send(FromPeer(1003, ours, kTcpAck | kTcpPsh), "llo world");
  EXPECT_EQ(probe_.Received, "hello world");
  std::vector<TTcpSegment> r = Send(FromPeer(1100, ours, kTcpAck | kTcpPsh), "later");
  EXPECT_EQ(probe_.Received, "hello world");
  ASSERT_FALSE(r.empty());
  // The bytes from 1012 to 1099 are missing, so "later" is not delivered, and the answer repeats
  // the number still awaited.
  EXPECT_EQ(r.back().Acknowledgement, 1012u);
}

TEST_F(OwnStackPeer, TheReceiveBufferTakesASegmentBelowTenThousandAndDropsTheNext) {
  const uint32_t ours = Accept();
  probe_.ReadAll = false;
  uint32_t seq = 1001;
  for (int i = 0; i < 9; ++i, seq += 1110) Send(FromPeer(seq, ours, kTcpAck), Pattern(1110, i));
  // 9 x 1110 = 9990, just below the limit of 10000, so the next 100 bytes are still taken whole
  // and bring the buffer to 10090.
  EXPECT_EQ(socket_->RxBuffer()->Size(), 9990u);
  Send(FromPeer(seq, ours, kTcpAck), Pattern(100, 20));
  EXPECT_EQ(socket_->RxBuffer()->Size(), 10090u);
  std::vector<TTcpSegment> r = Send(FromPeer(seq + 100, ours, kTcpAck), Pattern(100, 21));
  EXPECT_EQ(socket_->RxBuffer()->Size(), 10090u);
  ASSERT_FALSE(r.empty());
  // The acknowledgement stops before the dropped segment, so the peer will send it again, and the
  // window of 0 tells it to wait.
  EXPECT_EQ(r.back().Acknowledgement, seq + 100);
  EXPECT_EQ(r.back().Window, 0);
}

TEST_F(OwnStackPeer, AFinAfterTenBytesIsAcknowledgedElevenOn) {
  const uint32_t ours = Accept();
  std::vector<TTcpSegment> r = Send(FromPeer(1001, ours, kTcpAck | kTcpFin), "0123456789");
  // Further passes collect a FIN that does not leave together with the first acknowledgement.
  for (int i = 0; i < 3; ++i)
    for (const TTcpSegment& s : Answers()) r.push_back(s);
  bool seen = false;
  // The ten bytes fill 1001 to 1010 and the FIN takes 1011, so 1012 is awaited next. The stack
  // sends its own FIN in answer.
  for (const TTcpSegment& s : r) seen = seen || (s.Has(kTcpFin) && s.Acknowledgement == 1012u);
  EXPECT_TRUE(seen);
  EXPECT_EQ(probe_.Received, "0123456789");
  EXPECT_EQ(probe_.Notices[kSocketReleased], 1);
}

TEST_F(OwnStackPeer, TheFinLeavesWithTheLastDataThatFits) {
  const uint32_t ours = Accept();
  socket_->TxBuffer()->AppendStr(Pattern(3000, 9));
  // Closing right after the write must not cut off the 3000 bytes still waiting.
  socket_->Close();
  std::vector<TTcpSegment> all;
  uint32_t acked = ours;
  for (int i = 0; i < 10; ++i) {
    for (const TTcpSegment& s : Answers()) {
      all.push_back(s);
      // The scripted peer acknowledges up to the end of the latest segment. A FIN counts as one
      // more number, without which it would never be acknowledged.
      acked = s.Sequence + s.DataLength + (s.Has(kTcpFin) ? 1 : 0);
    }
    for (const TTcpSegment& s : Send(FromPeer(1001, acked, kTcpAck))) {
      all.push_back(s);
      acked = s.Sequence + s.DataLength + (s.Has(kTcpFin) ? 1 : 0);
    }
  }
  ASSERT_GE(all.size(), 3u);
  uint32_t data = 0;
  for (const TTcpSegment& s : all) data += s.DataLength;
  EXPECT_EQ(data, 3000u);
  const TTcpSegment* fin = nullptr;
  for (const TTcpSegment& s : all)
    if (s.Has(kTcpFin)) fin = &s;
  ASSERT_NE(fin, nullptr);
  EXPECT_GT(fin->DataLength, 0u);
  // The stack's FIN is acknowledged but the peer has sent none, so the socket waits for it here.
  EXPECT_EQ(socket_->State(), kTcpFinWait2);
}

TEST_F(OwnStackPeer, RoundTripSamplesLowerTheTimeoutAndResendsDoubleIt) {
  const uint32_t ours = Accept();
  auto* tcp = static_cast<TTCPSocket*>(socket_);
  tcp->TxBuffer()->AppendStr("abc");
  Answers();  // queued
  std::vector<TTcpSegment> r = Answers();
  ASSERT_EQ(r.size(), 1u);
  Advance(2);
  Send(FromPeer(1001, ours + 3, kTcpAck));
  // The answer came after 2 s, and this one sample brings the timeout down to 5.
  EXPECT_EQ(tcp->Rto(), 5);
  tcp->TxBuffer()->AppendStr("def");
  Answers();
  Answers();
  Advance(10);
  EXPECT_EQ(Answers().size(), 1u);  // resent after 2 x 5 s
  // The resend has doubled the timeout from 5 to 10.
  EXPECT_EQ(tcp->Rto(), 10);
  for (int i = 0; i < 3; ++i) {
    // A resend is due after twice the timeout, so each round waits long enough for one more
    // doubling.
    Advance(2 * tcp->Rto());
    Answers();
  }
  // Three more doublings of 10 would make 80, so this shows the upper limit of 60.
  EXPECT_LE(tcp->Rto(), 60);
}

TEST_F(OwnStackPeer, ASynFloodKeepsTheSocketTableBounded) {
  // An owner that keeps listening, as a Multi-Server does: each peer asking gets a fresh listener.
  struct Server {
    TIpLayer* Layer;
    uint8_t Slot;
    int Opened = 0;
    void OnEvent(TTCPIPSocket*, uint8_t kind) {
      // Other notices, such as the end of a socket, must not open listeners, or the table would
      // grow from its own clean-up.
      if (kind != kSocketPeerAsks) return;
      TTCPIPSocket* next = nullptr;
      if (Layer->OpenSocket(Slot, TIpEndpoint{kA, 80, 0, 0}, next,
                            TSocketCallback::Bind<&Server::OnEvent>(this), true, kSocketTcp) == 0)
        ++Opened;
    }
  } server{&a_, slot_a_};
  TTCPIPSocket* first = nullptr;
  ASSERT_EQ(a_.OpenSocket(slot_a_, TIpEndpoint{kA, 80, 0, 0}, first,
                          TSocketCallback::Bind<&Server::OnEvent>(&server), true, kSocketTcp),
            0);
  for (int i = 0; i < 3000; ++i) {
    TTcpSegment syn = FromPeer(static_cast<uint32_t>(i) * 1000, 0, kTcpSyn);
    // A different port for each SYN makes it a new peer, and none of them ever completes its
    // handshake.
    syn.SourcePort = static_cast<uint16_t>(20000 + i);
    const TFrame f = TcpFrame(syn);
    a_.ReceiveDatagram(f.data(), f.size(), slot_a_);
    // A pass only after every 50th SYN, so the limit has to hold while sockets are being opened
    // and not only through the clean-up in a pass.
    if (i % 50 == 0) Answers();
  }
  Answers();
  EXPECT_LE(a_.SocketCount(), TIpLayer::kMaxLiveSockets + TIpLayer::kMaxDeadSockets + 1);
  // A real peer still gets through.
  TTcpSegment syn = FromPeer(1, 0, kTcpSyn);
  // A port outside the flood's 20000 to 22999, so that the answer can be told from those still
  // going to the flood's peers.
  syn.SourcePort = 9;
  std::vector<TTcpSegment> r = Send(syn);
  bool answered = false;
  for (const TTcpSegment& s : r)
    answered = answered || (s.DestinationPort == 9 && s.Flags == (kTcpSyn | kTcpAck));
  EXPECT_TRUE(answered);
}

// ---------------------------------------------------------------------------------------------------------
// NAT

TEST(OwnStackNat, RulesForwardToTheTargetAndAnswersGoBack) {
  TManualClock clock;
  clock.Init();
  TIpLayer layer;
  TTestInterface wan(0x01020301, 0xFFFFFF00);  // 1.2.3.1
  TTestInterface lan(0xC0A80001, 0xFFFFFF00);  // 192.168.0.1
  const uint8_t wan_slot = layer.AttachInterface(&wan);
  const uint8_t lan_slot = layer.AttachInterface(&lan);
  layer.NatEnabled = true;
  // The False in the text is not kept: a rule with ports and target is complete, and reads back as
  // True.
  layer.SetNatRulesText("8080|192.168.0.5|80|False|1|\r");
  EXPECT_EQ(layer.NatRulesText(), "8080|192.168.0.5|80|True|1|\r");
  TTcpSegment syn;
  syn.Source = 0x01020304;
  syn.SourcePort = 5000;
  syn.Destination = 0x01020301;
  syn.DestinationPort = 8080;
  syn.Sequence = 10;
  syn.Flags = kTcpSyn;
  syn.Window = 30000;
  const TFrame in = TcpFrame(syn);
  layer.ReceiveDatagram(in.data(), in.size(), wan_slot);
  std::vector<TFrame> out = TakeFrames(layer, lan_slot);
  ASSERT_EQ(out.size(), 1u);
  TIpHeader h;
  TTcpSegment s;
  ASSERT_TRUE(ParseIpHeader(out[0].data(), out[0].size(), h));
  ASSERT_TRUE(ParseTcpSegment(out[0].data() + 20, h.DataLength, h, s));
  EXPECT_EQ(s.Source, 0xC0A80001u);
  // To the target the segment seems to come from the LAN interface. Its port 65435 is the first
  // above the range that sockets are given, so the two do not collide.
  EXPECT_EQ(s.SourcePort, 65435);
  EXPECT_EQ(s.Destination, 0xC0A80005u);
  EXPECT_EQ(s.DestinationPort, 80);
  // The forwarded segment offers a window of 4500 instead of the client's 30000.
  EXPECT_EQ(s.Window, 4500);
  TTcpSegment back;
  back.Source = 0xC0A80005;
  back.SourcePort = 80;
  back.Destination = 0xC0A80001;
  back.DestinationPort = 65435;
  back.Flags = kTcpSyn | kTcpAck;
  const TFrame answer = TcpFrame(back);
  layer.ReceiveDatagram(answer.data(), answer.size(), lan_slot);
  out = TakeFrames(layer, wan_slot);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(ParseIpHeader(out[0].data(), out[0].size(), h));
  ASSERT_TRUE(ParseTcpSegment(out[0].data() + 20, h.DataLength, h, s));
  EXPECT_EQ(s.Destination, 0x01020304u);
  EXPECT_EQ(s.DestinationPort, 5000);
  EXPECT_EQ(s.Source, 0x01020301u);
  EXPECT_EQ(s.SourcePort, 8080);
  // UDP to the same port is not the rule's.
  const TFrame udp = UdpFrame(0x01020304, 5000, 0x01020301, 8080, Bytes("u"));
  layer.ReceiveDatagram(udp.data(), udp.size(), wan_slot);
  EXPECT_TRUE(TakeFrames(layer, lan_slot).empty());
  // With every session live a new flow is dropped.
  for (int i = 1; i <= 100; ++i) {
    syn.SourcePort = static_cast<uint16_t>(6000 + i);
    const TFrame f = TcpFrame(syn);
    layer.ReceiveDatagram(f.data(), f.size(), wan_slot);
  }
  // The session from port 5000 is still live, so of the 100 new flows 99 find a place and the last
  // is dropped: the table holds 100.
  EXPECT_EQ(TakeFrames(layer, lan_slot).size(), 99u);
}

TEST(OwnStackNat, RuleTextIsCompacted) {
  TIpLayer layer;
  // Rules in places 3 and 5 move up to the first two places in the same order. Their flags are
  // worked out anew: the first is complete and becomes True, the second has no target and becomes
  // False.
  layer.NatRules[3] = TNatRule{21, 0x0A000001, 2121, false, 0};
  layer.NatRules[5] = TNatRule{22, 0, 22, true, 2};
  layer.CompactNatRules();
  EXPECT_EQ(layer.NatRulesText(), "21|10.0.0.1|2121|True|0|\r22|0.0.0.0|22|False|2|\r");
}

}  // namespace own_stack_test
