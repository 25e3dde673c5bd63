// The panel link on a loopback circuit with the manual clock: the test is the panel, writing datagrams
// into the circuit and reading the frames the session sends. Sequence and acknowledgement numbers, the
// repeats and the close after ten sends, uploads and their status, events, bad input and a full ring.
#include "net/zgp/zgp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace zgp_session_test {

using TBytes = std::vector<uint8_t>;

// Plays the panel against one session, with time moved only by the test. A typical round queues a
// packet, lets Tick advance the clock by 20 ms, checks the frames that Sent cuts out of the
// circuit's wire, and answers through Panel with a datagram built here. The answer has to carry
// the number of the frame just sent, since the session holds the next packet back until then. The
// length goes in low byte first, so 1296 becomes 0x10, 0x05.
std::string Datagram(uint8_t seq, uint8_t ack, const TBytes& data) {
  std::string s = {0, static_cast<char>(seq), static_cast<char>(ack), static_cast<char>(data.size() & 0xFF),
                   static_cast<char>(data.size() >> 8)};
  s.append(data.begin(), data.end());
  return s;
}

struct TFrame {
  uint8_t Sequence;
  uint8_t Ack;
  TBytes Data;
};

// Global because the hook is a plain function, which cannot carry a test's state; a test that
// reads it clears it first.
std::vector<TBytes> RadioFrames;
void RecordRadio(TNetSocket&, std::span<const uint8_t> frame) {
  // Copied, since a span does not own the bytes it shows.
  RadioFrames.emplace_back(frame.begin(), frame.end());
}

class ZgpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // TraceEnabled is shared by the whole program, so its value is kept here and put back in
    // TearDown.
    trace_ = TraceEnabled;
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "PANEL", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolZgpIp));
    cnx_->SetValue(Bool(true));
    // The session is attached within this call, as the check below runs without a clock step; the
    // protocol and the connection's value therefore have to be set before it.
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  void TearDown() override { TraceEnabled = trace_; }

  TSocketZGP* Session() { return dynamic_cast<TSocketZGP*>(cnx_->AttachedSocket()); }
  TZUIDisplaySender& Display() { return *Session()->Display(); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  void Panel(const std::string& datagram) { Cv()->Deliver(datagram); }
  // A page queues one packet of `n` marks.
  void Queue(int n = 1) {
    PanelBeginPacket(0, Display());
    for (int i = 0; i < n; ++i) PanelMark(Display());
    PanelSend(Display());
  }
  // The frames sent since the last call.
  std::vector<TFrame> Sent() {
    std::vector<TFrame> out;
    // The circuit goes with the session, and the test of the silent panel still calls Sent after
    // the close.
    if (Cv() == nullptr) return out;
    const std::string& w = Cv()->Wire;
    // The wire holds frames back to back. The length in bytes 3 and 4 gives the step to the next
    // one: after a frame with 2 data bytes at 0, the next starts at 7.
    for (size_t at = 0; at + 5 <= w.size();) {
      size_t n = static_cast<uint8_t>(w[at + 3]) | static_cast<uint8_t>(w[at + 4]) << 8;
      TFrame f{static_cast<uint8_t>(w[at + 1]), static_cast<uint8_t>(w[at + 2]),
               TBytes(w.begin() + static_cast<long>(at + 5), w.begin() + static_cast<long>(at + 5 + n))};
      out.push_back(std::move(f));
      at += 5 + n;
    }
    Cv()->Wire.clear();
    return out;
  }
  // One network tick.
  std::vector<TFrame> Tick() {
    rig_.RunMs(20);
    return Sent();
  }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  bool trace_ = false;
};

TEST_F(ZgpLink, DataPacketsAreNumberedFromOneAndEachWaitsForItsAcknowledgement) {
  EXPECT_TRUE(Tick().empty());  // nothing queued, nothing owed
  Queue();
  Queue();
  auto sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Sequence, 1);
  EXPECT_EQ(sent[0].Ack, 0);
  EXPECT_TRUE(Tick().empty());  // the second waits for the acknowledgement
  // The panel's acknowledgement alone (its own number unchanged at 0: not parsed, acknowledgement kept).
  Panel(Datagram(0, 1, {}));
  sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Sequence, 2);
  // A panel packet with data: its number rides in the next data packet; with the ring empty it goes alone.
  Queue();
  // One datagram does two things: its acknowledgement 2 releases the queued packet, and its own
  // number 1, sent with data, is owed back and rides along as Ack 1.
  Panel(Datagram(1, 2, {9, 1}));
  sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Sequence, 3);
  EXPECT_EQ(sent[0].Ack, 1);
  Panel(Datagram(2, 3, {253, 4}));
  sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Sequence, 4);
  EXPECT_EQ(sent[0].Ack, 2);
  EXPECT_TRUE(sent[0].Data.empty());  // acknowledgement only
  EXPECT_TRUE(Tick().empty());        // nothing is awaited for it
}

TEST_F(ZgpLink, TheOwnNumberWrapsFrom255ToZero) {
  // 257 rounds pass the wrap and go one further: round 255 sends 255, round 256 sends 0 and round
  // 257 sends 1.
  for (int i = 1; i <= 257; ++i) {
    Queue();
    auto sent = Tick();
    ASSERT_EQ(sent.size(), 1u) << i;
    EXPECT_EQ(sent[0].Sequence, i % 256) << i;
    Panel(Datagram(0, sent[0].Sequence, {}));
  }
}

TEST_F(ZgpLink, ASilentPanelGetsTenSendsThenTheSessionClosesWith15) {
  // A page is repeated every 5 s. An upload header gets 10 s before its first repeat and 5 s from
  // then on, so its tenth send comes at 50 s instead of 45 s.
  struct Case {
    const char* Name;
    bool UploadHeader;
    std::vector<int> Seconds;  // uptime of each send, from the first
  } cases[] = {
      {"a page", false, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45}},
      {"an upload header", true, {0, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
  };
  for (const Case& c : cases) {
    // The first case ends with a closed session, so the next one opens the connection again and
    // starts with a fresh count of sends.
    if (Session() == nullptr) {
      cnx_->SetStatus(kCnxOpening);
      ASSERT_NE(Session(), nullptr) << c.Name;
    }
    if (c.UploadHeader) {
      TBuffer file;
      file.AppendStr("VISUAL3.Q9APP20261219120000");
      file.AppendFill(0, 12);  // payload length 0
      PanelUploadFile(&file, Display());
    } else {
      Queue();
    }
    std::vector<int64_t> at;
    // The limit of 70 s lies beyond the last send of both cases; normally the loop ends when the
    // session closes.
    for (int ms = 0; ms < 70000 && Session() != nullptr; ms += 100) {
      rig_.RunMs(100);
      // Sent empties the wire, so it is called once, in the initialiser; as part of the loop
      // condition it would lose frames.
      for (size_t i = 0, n = Sent().size(); i < n; ++i) at.push_back(rig_.UptimeMs());
    }
    ASSERT_FALSE(at.empty()) << c.Name;
    std::vector<int> seconds;
    // Rounds to the nearest second, because sends are noticed in steps of 100 ms: 5100 ms after
    // the first gives 5600 / 1000 = 5.
    for (int64_t t : at) seconds.push_back(static_cast<int>((t - at[0] + 500) / 1000));
    EXPECT_EQ(seconds, c.Seconds) << c.Name;
    EXPECT_EQ(Session(), nullptr) << c.Name;
    EXPECT_EQ(cnx_->Error(), kResultEndTenta) << c.Name;
  }
}

TEST_F(ZgpLink, AnUploadGoesInChunksAndItsStatusTurnsDoneWithTheLastAcknowledgement) {
  TBytes package(2560);
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<uint8_t>(i);
  PanelSendChunks(kPanelCmdUploadPackage, package, Display());
  EXPECT_EQ(PanelUploadStatus(Display()), kPanelUploadQueued);
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 2; ++i) {
    auto sent = Tick();
    ASSERT_EQ(sent.size(), 1u);
    const TBytes& d = sent[0].Data;
    // One code byte, a 4-byte offset, a 2-byte chunk length and 1280 bytes of data: 1 + 4 + 2 +
    // 1280 = 1287.
    ASSERT_EQ(d.size(), 1287u);
    EXPECT_EQ(d[0], kPanelCmdUploadPackage);
    offsets.push_back(d[1] | d[2] << 8 | d[3] << 16 | d[4] << 24);
    // Still queued after the second chunk has gone out, because sending is not enough: its
    // acknowledgement is outstanding.
    EXPECT_EQ(PanelUploadStatus(Display()), kPanelUploadQueued);
    Panel(Datagram(0, sent[0].Sequence, {}));
  }
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 1280}));
  Tick();
  EXPECT_EQ(PanelUploadStatus(Display()), kPanelUploadDone);
}

TEST_F(ZgpLink, AnUploadLargerThanTheRingIsFedInAsTheRingDrains) {
  // 805 full chunks and one of 3 bytes, 806 in all, so six do not fit in the ring at first.
  TBytes big(static_cast<size_t>(kZgpRingSlots + 5) * kPanelChunkSize + 3);
  // Each byte holds its chunk's number modulo 256, so the first data byte, d[7], tells which chunk
  // arrived: chunk 300 is marked 44.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i / kPanelChunkSize);
  PanelSendChunks(kPanelCmdUploadPackage, big, Display());
  EXPECT_EQ(Session()->Queued(), kZgpRingSlots);
  // While part of the upload waits outside the ring the status reads none, not queued as for the
  // small upload above.
  EXPECT_EQ(PanelUploadStatus(Display()), kPanelUploadNone);
  uint32_t expected = 0;
  for (int guard = 0; guard < 2000 && expected < big.size(); ++guard) {
    auto sent = Tick();
    ASSERT_EQ(sent.size(), 1u);
    const TBytes& d = sent[0].Data;
    uint32_t offset = d[1] | d[2] << 8 | d[3] << 16 | d[4] << 24;
    ASSERT_EQ(offset, expected);
    ASSERT_EQ(d[7], static_cast<uint8_t>(offset / kPanelChunkSize));
    // Advancing by the length in the packet lets the last chunk add just 3 and end the loop
    // exactly at the total size.
    expected += d[5] | d[6] << 8;
    Panel(Datagram(0, sent[0].Sequence, {}));
  }
  EXPECT_EQ(expected, big.size());
  // Chunks that find the ring full wait for room; pages in the same position are dropped, as the
  // next test shows.
  EXPECT_EQ(Session()->Dropped(), 0u);
  Tick();
  EXPECT_EQ(PanelUploadStatus(Display()), kPanelUploadDone);
}

TEST_F(ZgpLink, PacketsBeyond800WaitingAreDropped) {
  // No clock step runs in between, so nothing leaves the ring: of 803 packets the last three are
  // refused.
  for (int i = 0; i < kZgpRingSlots + 3; ++i) Queue();
  EXPECT_EQ(Session()->Queued(), kZgpRingSlots);
  EXPECT_EQ(Session()->Dropped(), 3u);
  // What is queued is sent intact, in order.
  auto sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Sequence, 1);
}

TEST_F(ZgpLink, EventsOfThePanelAreTakenOnceAndAFirstFrameNumberedZeroIsNotParsed) {
  // The last received number starts at 0, so a first frame numbered 0 looks like a repetition and
  // its events are skipped.
  Panel(Datagram(0, 0, {9, 2}));
  uint8_t status = 0, key = 0;
  EXPECT_FALSE(PanelTakeStatus(status, Display()));
  EXPECT_FALSE(Session()->AckOwed());
  // Status 3 and key 12 are taken; the unknown code 200 ends the reading, so key 13 is never seen.
  Panel(Datagram(1, 0, {9, 3, 253, 12, 200, 253, 13}));
  EXPECT_TRUE(Session()->AckOwed());
  ASSERT_TRUE(PanelTakeStatus(status, Display()));
  EXPECT_EQ(status, 3);
  ASSERT_TRUE(PanelTakeKey(key, Display()));
  EXPECT_EQ(key, 12);
  // The same frame again (a repetition) only updates the acknowledgement.
  Panel(Datagram(1, 0, {253, 14}));
  EXPECT_FALSE(PanelTakeKey(key, Display()));
  // A frame without data takes no acknowledgement of its own.
  auto sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Ack, 1);
  Panel(Datagram(2, sent[0].Sequence, {}));
  // Were an empty frame acknowledged too, the two ends could go on answering each other's
  // acknowledgements.
  EXPECT_FALSE(Session()->AckOwed());
  EXPECT_EQ(Session()->LastReceived(), 2);
  EXPECT_TRUE(Tick().empty());
}

TEST_F(ZgpLink, BadDatagramsAreDroppedWhole) {
  // The second case announces 2 data bytes and holds 1. The third really carries its 0x0511 = 1297
  // bytes, so only the limit can refuse it. Strings with zero bytes are given an explicit length,
  // as they would otherwise end at the first zero.
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"shorter than a header", std::string("\0\x05\0\x02", 4)},
      {"a length beyond the datagram", Datagram(5, 9, {9, 1}).substr(0, 6)},
      {"a length above 1296", std::string("\0\x05\x09\x11\x05", 5) + std::string(1297, '\x09')},
  };
  for (const Case& c : cases) {
    Panel(c.Bytes);
    EXPECT_EQ(Session()->LastReceived(), 0) << c.Name;
    EXPECT_EQ(Session()->LastAck(), 0) << c.Name;
    EXPECT_FALSE(Session()->AckOwed()) << c.Name;
    uint8_t status;
    EXPECT_FALSE(PanelTakeStatus(status, Display())) << c.Name;
  }
}

TEST_F(ZgpLink, ARadioFrameOfThePanelGoesToTheRelay) {
  RadioFrames.clear();
  TScopedHook relay(ZgpHooks.RadioTelegram, &RecordRadio);
  TBytes data = {81, 0xA5, 0x5A, 0x0B, 0x07, 0x08, 0x28, 0x02, 0x80, 0x01, 0x80, 0xF1, 0xA2, 0x00, 0xD8};
  Panel(Datagram(1, 0, data));
  ASSERT_EQ(RadioFrames.size(), 1u);
  // The relay gets the data without its leading code 81, from 0xA5 on.
  EXPECT_TRUE(std::equal(RadioFrames[0].begin(), RadioFrames[0].end(), data.begin() + 1));
  Panel(Datagram(2, 0, {9, 1}));
  EXPECT_EQ(RadioFrames.size(), 1u);
}

}  // namespace zgp_session_test
