// The ZOP link codec: the worked frames, segmentation at the capacity's edges, the long sequence field and
// what the receiver refuses or survives.
#include "net/zop/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/text.h"

namespace zop_frames_test {

// Runs the segmenter and the reassembler against each other in memory. Cut turns a message into
// frames, SegmentOf strips one frame back to its segment so that the sequence field can be read,
// and Receive feeds bytes to a reassembler and steps it until idle. Broken segments are framed by
// AppendFrame, which gives them a valid CRC, so that the receiver has to notice the fault in the
// segment itself. This helper builds strings from numbers, which keeps zero bytes that a literal
// would end at.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Cuts the whole message into frames.
std::vector<std::string> Cut(const std::string& message, int max_frame,
                             std::vector<bool>* headers = nullptr) {
  // The message is put in before Start, and Next then yields one frame per call until it returns
  // false. `headers`, when given, gets one entry per frame: whether that frame carries the length
  // header.
  zop::TSegmenter s;
  s.Message() = message;
  s.Start();
  std::vector<std::string> frames;
  std::string out;
  bool header = false;
  while (s.Next(max_frame, out, header)) {
    frames.push_back(out);
    if (headers != nullptr) headers->push_back(header);
  }
  return frames;
}

// The unescaped segment of a frame (CRC checked and removed).
std::string SegmentOf(const std::string& frame) {
  std::string inner = frame.substr(1, frame.size() - 2);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(zop::UnescapeAndCheck(inner));
  return inner;
}

// Feeds the bytes and steps until idle; the messages delivered.
std::vector<std::string> Receive(zop::TReassembler& r, const std::string& bytes) {
  r.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<std::string> messages;
  // Only kIdle ends the loop. A dropped frame or message is just another step, so whatever follows
  // it in the same bytes is still read.
  for (zop::TStep step; (step = r.Step()) != zop::TStep::kIdle;) {
    if (step == zop::TStep::kMessage) messages.push_back(r.Message());
  }
  return messages;
}

TEST(ZopFrames, CrcModbusCheckValue) {
  const std::string check = "123456789";
  // 0x4B37 is the well-known check value of CRC-16/MODBUS for the digits 1 to 9.
  EXPECT_EQ(zop::Crc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x4B37);
}

TEST(ZopFrames, WorkedFramesOfPingAndStatus) {
  // In the second frame, STX and sequence byte 00 come first, then F3; the data byte 02 is escaped
  // as 10 82, that is DLE and the byte with its top bit set. The CRC B4 F1 and ETX close it. An
  // empty Frame skips the byte comparison, and the other checks still run.
  struct {
    std::string Message;
    std::string Frame;
  } const cases[] = {
      {Bytes({0x80, 0x01, 0x41, 0x00, 0x00}), "02 00 80 01 41 00 00 50 2D 03"},
      {Bytes({0xF3, 0x02}), "02 00 F3 10 82 B4 F1 03"},
      // Every byte that needs an escape, data and CRC alike.
      {Bytes({0x02, 0x03, 0x10}), ""},
  };
  for (const auto& c : cases) {
    const auto frames = Cut(c.Message, 1024);
    ASSERT_EQ(frames.size(), 1u);
    if (!c.Frame.empty()) {
      EXPECT_EQ(HexOfBytes(frames[0]), c.Frame);
    }
    // Between STX and ETX no raw 0x02, 0x03 or 0x10 other than the DLE escapes.
    const std::string inner = frames[0].substr(1, frames[0].size() - 2);
    EXPECT_EQ(inner.find('\x02'), std::string::npos);
    EXPECT_EQ(inner.find('\x03'), std::string::npos);
    zop::TReassembler r;
    EXPECT_EQ(Receive(r, frames[0]), std::vector<std::string>{c.Message});
  }
}

TEST(ZopFrames, SegmentationAtTheCapacityEdges) {
  // The capacity allows for every byte being escaped: 509 segment bytes and 2 of CRC double to
  // 1022, and STX and ETX make 1024.
  EXPECT_EQ(zop::SegmentCapacity(1024), 509u);
  std::string m509(509, 'a'), m510(510, 'b');
  std::vector<bool> headers;
  auto frames = Cut(m509, 1024, &headers);
  // The capacity counts the sequence byte, so 508 bytes of the message fit in the first segment
  // and one is left over. 0x80 is sequence 0 with more to come, 0x01 the last segment with
  // sequence 1.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(headers[0]);
  std::string s0 = SegmentOf(frames[0]), s1 = SegmentOf(frames[1]);
  EXPECT_EQ(static_cast<uint8_t>(s0[0]), 0x80);
  EXPECT_EQ(s0.size(), 1u + 508u);
  EXPECT_EQ(static_cast<uint8_t>(s1[0]), 0x01);
  EXPECT_EQ(s1.size(), 1u + 1u);

  headers.clear();
  frames = Cut(m510, 1024, &headers);
  ASSERT_EQ(frames.size(), 2u);
  // One byte more than the capacity brings in the length header, in the first frame only.
  EXPECT_TRUE(headers[0]);
  EXPECT_FALSE(headers[1]);
  s0 = SegmentOf(frames[0]);
  // FF marks the header, FE 01 00 00 is 510 with the low byte first, and 80 is the sequence byte.
  // The 5 + 1 bytes leave room for 503 bytes of the message.
  EXPECT_EQ(HexOfBytes(s0.substr(0, 6)), "FF FE 01 00 00 80");
  EXPECT_EQ(s0.size(), 5u + 1u + 503u);
  // Every framed segment fits the circuit's frame, whatever the escaping.
  const auto worst = Cut(std::string(5000, '\x10'), 1024);
  for (const auto& f : worst) EXPECT_LE(f.size(), 1024u);
  zop::TReassembler r;
  std::string all;
  for (const auto& f : worst) all += f;
  EXPECT_EQ(Receive(r, all), std::vector<std::string>{std::string(5000, '\x10')});
}

TEST(ZopFrames, TheSixtyFifthSegmentCarriesTheLongSequenceField) {
  // M = 32: capacity 13, so a message of 1000 bytes takes well over 64 segments.
  const std::string message(1000, 'x');
  const auto frames = Cut(message, 32);
  // With one sequence byte a segment of 13 holds at most 12 message bytes, so the first 64 carry
  // no more than 768 of the 1000.
  ASSERT_GT(frames.size(), 65u);
  // Sequence 64 no longer fits in the six bits below the flags 0x80 (more follows) and 0x40 (long
  // field), so it goes in two further bytes, high byte first. Without more to come the first byte
  // is 40, as checked next.
  EXPECT_EQ(HexOfBytes(SegmentOf(frames[64]).substr(0, 3)), "C0 00 40");
  std::string tail;
  zop::AppendSequence(tail, 64, false);
  EXPECT_EQ(HexOfBytes(tail), "40 00 40");
  zop::TReassembler r;
  std::string all;
  for (const auto& f : frames) all += f;
  EXPECT_EQ(Receive(r, all), std::vector<std::string>{message});
}

TEST(ZopFrames, TheReceiverRefusesDamageAndRecoversWithTheNextMessage) {
  const std::string good = Cut(Bytes({0xF3, 0x02}), 1024)[0];
  std::string bad_crc = good;
  // Flips a bit in the last CRC byte, F1 to F0. Neither value needs an escape, so the frame keeps
  // its shape and only the CRC is wrong.
  bad_crc[bad_crc.size() - 2] ^= 0x01;
  // The DLE stands right before ETX, so the byte it should escape is missing.
  const std::string dle_last = Bytes({0x02, 0x00, 0xF3, 0x10, 0x03});
  const std::string one_byte = Cut(Bytes({0xF3}), 1024)[0];
  const std::string cut_length = [] {
    // FF announces four length bytes, but only one follows.
    std::string seg = Bytes({0xFF, 0x01});
    std::string f;
    zop::AppendFrame(f, reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
    return f;
  }();
  const std::string cut_long_seq = [] {
    // 0x40 announces two more sequence bytes, but only one follows.
    std::string seg = Bytes({0x40, 0x00});
    std::string f;
    zop::AppendFrame(f, reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
    return f;
  }();
  auto segment = [](std::initializer_list<int> bytes) {
    std::string seg = Bytes(bytes), f;
    zop::AppendFrame(f, reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
    return f;
  };
  struct {
    const char* Name;
    std::string Before;
  } const cases[] = {
      {"garbage before STX", "garbage\x01\x04"},
      {"a lone ETX", "\x03"},
      {"bad CRC", bad_crc},
      {"DLE last", dle_last},
      {"a one-byte message", one_byte},
      {"a length header cut short", cut_length},
      {"a long sequence field cut short", cut_long_seq},
      {"out of order: sequence 2 while 1 is expected", segment({0x80, 0x11, 0x22}) + segment({0x82, 0x33})},
      {"an empty frame", "\x02\x03"},
  };
  for (const auto& c : cases) {
    zop::TReassembler r;
    // Damage and good frame arrive in one block. A result of just the good message shows both that
    // nothing was delivered for the damage and that it did not swallow the frame behind it.
    EXPECT_EQ(Receive(r, c.Before + good), std::vector<std::string>{Bytes({0xF3, 0x02})}) << c.Name;
    // Back at 0, so the next segment is taken as the start of a message.
    EXPECT_EQ(r.Expected(), 0u) << c.Name;
  }
}

TEST(ZopFrames, FramesArriveInPiecesAndSeveralInOneBlock) {
  const std::string a = Cut(Bytes({0x80, 0x01, 0x41, 0x00, 0x00}), 1024)[0];
  const std::string b = Cut(Bytes({0xF3, 0x02}), 1024)[0];
  zop::TReassembler r;
  const std::string both = a + b;
  r.Feed(reinterpret_cast<const uint8_t*>(both.data()), both.size());
  // A step stops at each finished message, so two frames in one block need two steps.
  EXPECT_EQ(r.Step(), zop::TStep::kMessage);
  EXPECT_EQ(r.Message(), Bytes({0x80, 0x01, 0x41, 0x00, 0x00}));
  EXPECT_EQ(r.Step(), zop::TStep::kMessage);
  EXPECT_EQ(r.Message(), Bytes({0xF3, 0x02}));
  EXPECT_EQ(r.Step(), zop::TStep::kIdle);
  // Byte by byte: nothing until the ETX.
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    r.Feed(reinterpret_cast<const uint8_t*>(&b[i]), 1);
    EXPECT_EQ(r.Step(), zop::TStep::kIdle);
  }
  r.Feed(reinterpret_cast<const uint8_t*>(&b.back()), 1);
  EXPECT_EQ(r.Step(), zop::TStep::kMessage);
}

TEST(ZopFrames, EndlessInputStaysBounded) {
  zop::TReassembler r;
  // Endless segments that always say more follows: the message is dropped at kMessageMax.
  const std::string chunk(zop::SegmentCapacity(zop::kMaxFrameLimit) - 3, 'z');
  uint32_t seq = 0;
  bool dropped = false;
  for (int i = 0; i < 80 && !dropped; ++i, ++seq) {
    std::string seg;
    // The numbers run without a gap and `true` says that more follows, so size is the one reason
    // left to drop the message.
    zop::AppendSequence(seg, seq, true);
    seg += chunk;
    std::string f;
    zop::AppendFrame(f, reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
    r.Feed(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    dropped = r.Step() == zop::TStep::kDropped;
    EXPECT_LE(r.Reassembled(), zop::kMessageMax);
  }
  EXPECT_TRUE(dropped);
  // The drop also empties the collected message.
  EXPECT_EQ(r.Reassembled(), 0u);
  // Bytes without an ETX are not kept beyond kRawMax.
  const std::string junk(100000, 'j');
  for (int i = 0; i < 5; ++i) r.Feed(reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
  EXPECT_LE(r.Waiting(), zop::kRawMax);
  const std::string good = Cut(Bytes({0xF3, 0x02}), 1024)[0];
  // The same reassembler has by now dropped a message and been flooded with 500000 bytes; neither
  // may cost it the next good frame.
  EXPECT_EQ(Receive(r, good), std::vector<std::string>{Bytes({0xF3, 0x02})});
}

TEST(ZopFrames, KindAndStatusNames) {
  // Kind names are padded to 15 characters, the unknown kind included; the unknown status is a
  // bare question mark.
  EXPECT_STREQ(zop::KindName(8), "ZOP_Ping       ");
  EXPECT_STREQ(zop::KindName(0), "ZOP_?          ");
  EXPECT_STREQ(zop::StatusName(3), "ZOP_NotPermiss");
  EXPECT_STREQ(zop::StatusName(10), "?");
}

}  // namespace zop_frames_test
