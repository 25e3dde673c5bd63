// The bus link codec: escaping and CRC both ways, the limits of a frame, the receive state machine in the
// three link modes and the statistics it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fieldbus/halvobus/frames.h"

namespace halvobus_frames_test {

using namespace halvobus;

using Bytes = std::vector<uint8_t>;

// A link owner that records the frames it is given and what the link puts on the wire.
class TRecorder : public THalvoBusLinkOwner {
 public:
  void OnFrame(std::span<const uint8_t> body, TBusBytes& answer) override {
    Frames.emplace_back(body.begin(), body.end());
    if (!Answer.empty()) answer.Append(Answer);
  }
  void OnRequestFrame(TBusBytes& request) override {
    ++Requests;
    if (!Request.empty()) request.Append(Request);
  }
  bool PutWire(std::span<const uint8_t> wire) override {
    Wire.emplace_back(wire.begin(), wire.end());
    return true;
  }

  std::vector<Bytes> Frames;
  std::vector<Bytes> Wire;
  Bytes Answer;
  Bytes Request;
  int Requests = 0;
};

Bytes Wire(const Bytes& body) {
  std::array<uint8_t, kWireMax> w;
  const size_t n = EncodeWire(body, w);
  return Bytes(w.begin(), w.begin() + static_cast<long>(n));
}

Bytes Body(uint8_t command, uint32_t zid, const Bytes& payload) {
  TBusBytes b;
  BuildBusFrame(b, command, zid, payload);
  return Bytes(b.View().begin(), b.View().end());
}

// Feeds bytes until the link ends the poll; answers how many were taken.
size_t Feed(THalvoBusLink& link, const Bytes& bytes, int32_t now = 100) {
  size_t i = 0;
  while (i < bytes.size())
    if (!link.Receive(bytes[i++], now)) break;
  return i;
}

TEST(HalvoBusFrames, EscapedBodyAndCrcComeBackEqual) {
  // Every byte that needs escaping, in the body; the CRC of this body holds one too.
  for (const Bytes& payload : {Bytes{0x02, 0x03, 0x10, 0x82, 0x90}, Bytes{0x10}, Bytes{}}) {
    const Bytes body = Body(kCmdPoll, 0x02031000, payload);
    const Bytes wire = Wire(body);
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.front(), kStx);
    EXPECT_EQ(wire.back(), kEtx);
    for (size_t i = 1; i + 1 < wire.size(); ++i) {
      EXPECT_NE(wire[i], kStx);
      EXPECT_NE(wire[i], kEtx);
    }
    TRecorder r;
    THalvoBusLink link(&r);
    Feed(link, wire);
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], body);
    EXPECT_EQ(link.LinkStats.RxFrames, 1u);
  }
}

TEST(HalvoBusFrames, CrcIsModbusLowByteFirst) {
  // CRC-16/MODBUS of "123456789" is 0x4B37.
  const Bytes text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(BusCrc(text), 0x4B37);
  const Bytes body = {0x21, 0x00};
  const Bytes wire = Wire(body);
  const uint16_t crc = BusCrc(body);
  ASSERT_EQ(wire.size(), 6u);
  EXPECT_EQ(wire[3], crc & 0xFF);
  EXPECT_EQ(wire[4], crc >> 8);
}

TEST(HalvoBusFrames, AFrameOverTheEscapedLimitIsNotSentAndIsCounted) {
  // 198 body bytes + 2 CRC = 200, with 60 bytes to escape: 260 > 253.
  Bytes payload(192, 0x55);
  for (int i = 0; i < 60; ++i) payload[i] = 0x10;
  const Bytes body = Body(kCmdPoll, 0x01020304, payload);
  ASSERT_EQ(body.size(), 198u);
  EXPECT_TRUE(Wire(body).empty());
  TRecorder r;
  THalvoBusLink link(&r);
  link.Pending.Append(body);
  link.Transmit();
  EXPECT_TRUE(r.Wire.empty());
  EXPECT_TRUE(link.Pending.Empty());
  EXPECT_EQ(link.LinkStats.TxFrames, 0u);
  EXPECT_EQ(link.LinkStats.Length, 1u);
  // Without escapes the same size goes out.
  link.Pending.Append(Body(kCmdPoll, 0x01020304, Bytes(192, 0x55)));
  link.Transmit();
  ASSERT_EQ(r.Wire.size(), 1u);
  EXPECT_EQ(link.LinkStats.TxFrames, 1u);
}

TEST(HalvoBusFrames, LengthLimits) {
  struct TCase {
    const char* Name;
    Bytes Body;
    bool Received;
    uint32_t LengthErrors;
  };
  // A body with L = 252 whose CRC is correct: the receiver keeps 255 bytes at most and drops it.
  Bytes l252 = {kReply | kCmdPoll, 252, 1, 2, 3, 4};
  l252.resize(254, 0x11);
  const std::vector<TCase> cases = {
      {"L=251 with identifier", Body(kReply | kCmdPoll, 0x01020304, Bytes(247, 0x11)), true, 0},
      {"L=252", l252, false, 1},
      {"L=3 with identifier", Bytes{kReply | kCmdPoll, 3, 1, 2, 3}, false, 1},
      {"no identifier, L=0", Bytes{kNoZid | kCmdIdentify, 0}, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecorder r;
    THalvoBusLink link(&r);
    // The raw bytes escaped by hand (EncodeWire refuses an over-long body).
    Bytes wire = {kStx};
    Bytes all = c.Body;
    const uint16_t crc = BusCrc(c.Body);
    all.push_back(static_cast<uint8_t>(crc));
    all.push_back(static_cast<uint8_t>(crc >> 8));
    for (uint8_t b : all) {
      if (b == kStx || b == kEtx || b == kDle) {
        wire.push_back(kDle);
        wire.push_back(b | 0x80);
      } else {
        wire.push_back(b);
      }
    }
    wire.push_back(kEtx);
    Feed(link, wire);
    EXPECT_EQ(r.Frames.size(), c.Received ? 1u : 0u);
    if (c.Received) {
      EXPECT_EQ(r.Frames[0], c.Body);
    }
    EXPECT_EQ(link.LinkStats.Length, c.LengthErrors);
    // The link is ready for the next frame.
    Feed(link, Wire(Body(kReply | kCmdStatus, 7, {1})));
    EXPECT_EQ(r.Frames.size(), c.Received ? 2u : 1u);
  }
}

TEST(HalvoBusFrames, BrokenFramesAreDroppedAndTheNextOneIsReceived) {
  const Bytes good = Wire(Body(kReply | kCmdStatus, 0x0A0B0C0D, {1}));
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 2] ^= 0x01;
  const Bytes cut_by_stx = Bytes(good.begin(), good.begin() + 5);
  const Bytes cut_by_etx = [&] {
    Bytes b(good.begin(), good.begin() + 5);
    b.push_back(kEtx);
    return b;
  }();
  const Bytes dle_last = {kStx, kReply | kCmdStatus, 5, kDle, kEtx};
  const Bytes bit7 = {kStx, 0xC3, kEtx};
  struct TCase {
    const char* Name;
    Bytes Noise;
    uint32_t Crc, Framing;
  };
  for (const TCase& c : {TCase{"bad CRC", bad_crc, 1, 0}, TCase{"STX mid-frame", cut_by_stx, 0, 1},
                         TCase{"ETX mid-frame", cut_by_etx, 0, 0}, TCase{"DLE last", dle_last, 0, 1},
                         TCase{"command with bit 7", bit7, 0, 1}}) {
    SCOPED_TRACE(c.Name);
    TRecorder r;
    THalvoBusLink link(&r);
    link.Mode = kModeMasterOn;
    Bytes stream = c.Noise;
    stream.insert(stream.end(), good.begin(), good.end());
    Feed(link, stream);
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Frames[0], Body(kReply | kCmdStatus, 0x0A0B0C0D, {1}));
    EXPECT_EQ(link.LinkStats.Crc, c.Crc);
    EXPECT_EQ(link.ModuleStats.Crc, c.Crc);
    EXPECT_EQ(link.RxErrors, c.Crc);
    EXPECT_EQ(link.LinkStats.Framing, c.Framing);
  }
}

TEST(HalvoBusFrames, SlaveTakesOnlyItsOwnRequests) {
  TRecorder r;
  r.Answer = Body(kReply | kCmdStatus, 0x11223344, {1});
  THalvoBusLink link(&r);
  link.Mode = kModeSlave;
  link.OwnZid = 0x11223344;
  Bytes stream = Wire(Body(kCmdPoll, 0x11223345, {1, 2, 3}));
  const Bytes own = Wire(Body(kCmdPoll, 0x11223344, {9}));
  stream.insert(stream.end(), own.begin(), own.end());
  Feed(link, stream);
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_EQ(r.Frames[0], Body(kCmdPoll, 0x11223344, {9}));
  // The answer goes out in the same poll; a slave asks for no request of its own.
  ASSERT_EQ(r.Wire.size(), 1u);
  EXPECT_EQ(r.Wire[0], Wire(r.Answer));
  EXPECT_EQ(r.Requests, 0);
  // A reply heard by a slave ends the processing of the bytes for this poll.
  const Bytes reply = Wire(Body(kReply | kCmdStatus, 0x11223344, {1}));
  EXPECT_EQ(Feed(link, reply), 2u);
}

TEST(HalvoBusFrames, MasterHoldsWhenAnotherMasterTalksUntilReset) {
  TRecorder r;
  THalvoBusLink link(&r);
  link.Mode = kModeMasterOn;
  Feed(link, Wire(Body(kCmdPoll, 0x01020304, {})));
  EXPECT_TRUE(link.Hold);
  EXPECT_TRUE(r.Frames.empty());
  Feed(link, Wire(Body(kReply | kCmdStatus, 0x01020304, {1})));
  EXPECT_TRUE(r.Frames.empty());
  link.ResetLink(200);
  EXPECT_FALSE(link.Hold);
  EXPECT_EQ(link.Mode, kModeMasterOff);
  Feed(link, Wire(Body(kReply | kCmdStatus, 0x01020304, {1})), 201);
  EXPECT_EQ(r.Frames.size(), 1u);
  EXPECT_EQ(link.LastReceiveTime, 201);
}

TEST(HalvoBusFrames, MasterSendsItsNextRequestInThePollOfTheAnswer) {
  TRecorder r;
  r.Request = Body(kCmdPoll, 0x05060708, {});
  THalvoBusLink link(&r);
  link.Mode = kModeMasterOn;
  Feed(link, Wire(Body(kReply | kCmdPoll, 0x01020304, {1, 2})));
  ASSERT_EQ(r.Frames.size(), 1u);
  ASSERT_EQ(r.Wire.size(), 1u);
  EXPECT_EQ(r.Wire[0], Wire(r.Request));
  EXPECT_EQ(link.LinkStats.TxFrames, 1u);
}

TEST(HalvoBusFrames, CountersStopAtFourBillion) {
  THalvoBusStats s;
  s.Crc = THalvoBusStats::kMax - 1;
  THalvoBusStats::Count(s.Crc);
  THalvoBusStats::Count(s.Crc);
  EXPECT_EQ(s.Crc, THalvoBusStats::kMax);
}

TEST(HalvoBusFrames, ZidHelpers) {
  EXPECT_EQ(ZidToBytes(0x01020304), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  const uint8_t b[] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(BytesToZid(b), 0xDEADBEEFu);
  EXPECT_EQ(ZidText(0x00020001), "00001-00002");
  EXPECT_EQ(BusHex(Bytes{0x41, 0x0F, 0x00}, 5), "41 0F");
}

}  // namespace halvobus_frames_test
