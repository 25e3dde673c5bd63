// The panel link codec: headers, the wire bytes of a packet, the trace text and the ring's bounds.
#include "net/zgp/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace zgp_frames_test {

// Exercises the frame helpers and the packet ring directly, with no session or socket. The tests
// share nothing: each builds its own bytes, and a packet's length sits in bytes 3 and 4, low byte
// first. So 0x10, 0x05 reads as 0x0510 = 1296, and the parser takes that header although only one
// data byte follows it.
TEST(ZgpFrames, AHeaderNeedsFiveBytes) {
  const std::vector<uint8_t> frame = {0, 7, 6, 0x10, 0x05, 1};
  TZgpHeader h;
  EXPECT_FALSE(ParseZgpHeader(std::span(frame).first(4), h));
  ASSERT_TRUE(ParseZgpHeader(frame, h));
  EXPECT_EQ(h.Sequence, 7);
  EXPECT_EQ(h.Ack, 6);
  EXPECT_EQ(h.Length, 1296);
  EXPECT_EQ(ZgpAckFrame(3, 9), (std::array<uint8_t, 5>{0, 3, 9, 0, 0}));
}

TEST(ZgpFrames, WireBytesAndTheUploadHeaderChunk) {
  TPanelPacket p{};
  p[3] = 46;
  p[5] = kPanelCmdUploadFile;
  // 46 data bytes and the 5 header bytes make 51.
  EXPECT_EQ(ZgpWireBytes(p).size(), 51u);
  EXPECT_TRUE(ZgpIsUploadHeader(p));
  p[5] = kPanelCmdUploadPackage;
  EXPECT_FALSE(ZgpIsUploadHeader(p));
  p[3] = 0xFF;  // a length above the packet's room is capped
  p[4] = 0xFF;
  EXPECT_EQ(ZgpWireBytes(p).size(), kPanelPacketSize);
}

TEST(ZgpFrames, TheTraceTextShowsTheFirstBytesCutAtALine) {
  const std::vector<uint8_t> frame = {0, 1, 0xAB};
  EXPECT_EQ(ZgpTraceText(frame), "00|01|AB");
  const std::vector<uint8_t> big(400, 0x11);
  const std::string text = ZgpTraceText(big);
  EXPECT_LE(text.size(), kZgpTraceBytes);
  // In full, 400 bytes would need 400 * 3 - 1 = 1199 characters.
  EXPECT_GT(text.size(), 250u);
  EXPECT_EQ(text.substr(0, 6), "11|11|");
}

TEST(ZgpFrames, TheRingKeepsOrderAndRefusesThe801st) {
  TZgpRing ring;
  TPanelPacket p{};
  for (int i = 0; i < kZgpRingSlots; ++i) {
    p[5] = static_cast<uint8_t>(i);
    ASSERT_TRUE(ring.Push(p)) << i;
  }
  EXPECT_FALSE(ring.Push(p));
  EXPECT_EQ(ring.Room(), 0);
  // The five pushes refill slots already freed, so positions must wrap round; the marks run on
  // from 800, compared modulo 256.
  for (int i = 0; i < kZgpRingSlots + 5; ++i) {
    ASSERT_FALSE(ring.Empty()) << i;
    EXPECT_EQ(ring.Front()[5], static_cast<uint8_t>(i));
    ring.Pop();
    p[5] = static_cast<uint8_t>(kZgpRingSlots + i);
    if (i < 5) {
      ASSERT_TRUE(ring.Push(p));
    }
  }
  EXPECT_TRUE(ring.Empty());
}

}  // namespace zgp_frames_test
