// The paging-centre link's codec: the checksum of the block 123/AB ("138"), the block that always keeps
// its ETX and checksum within 255 bytes, control bytes kept out of the fields, even parity on the bytes
// sent, and the centre's lines and replies.
#include <gtest/gtest.h>

#include <string>

#include "net/tap/frames.h"

namespace tap_frames_test {
namespace {

using namespace std::string_literals;

TEST(TapFrames, TheBlockOf123AndABHasTheChecksum138) {
  const std::string text = TapBlockText("123", "AB");
  EXPECT_EQ(text,
            "\x02"
            "123\r"
            "AB\r"
            "\x03"s);
  EXPECT_EQ(TapChecksum(text), "138");
  EXPECT_EQ(TapBlock(text),
            "\x02"
            "123\r"
            "AB\r"
            "\x03"
            "138\r"s);
  // Bit 7 does not count: the sum is of 7-bit values.
  EXPECT_EQ(TapChecksum("\xC1"), TapChecksum("A"));
  // Each digit is a nibble OR 0x30: 17 x 0x7F = 0x86F gives "8", "6", "?".
  EXPECT_EQ(TapChecksum(std::string(17, '\x7f')), "86?");
}

TEST(TapFrames, ALongMessageIsShortenedSoThatETXAndTheChecksumFit) {
  struct {
    size_t IdLength;
    size_t MessageLength;
  } cases[] = {{3, 10}, {3, 247 - 3}, {3, 247 - 2}, {3, 600}, {10, 300}, {300, 5}};
  for (const auto& c : cases) {
    const std::string text = TapBlockText(std::string(c.IdLength, '7'), std::string(c.MessageLength, 'm'));
    const std::string block = TapBlock(text);
    EXPECT_LE(block.size(), kTapBlockMax) << c.IdLength << "/" << c.MessageLength;
    EXPECT_EQ(text.back(), '\x03');
    EXPECT_EQ(block.back(), '\r');
    EXPECT_EQ(block.substr(block.size() - 4, 3), TapChecksum(text));
    if (c.IdLength + c.MessageLength <= 247) {
      EXPECT_EQ(text.size(), c.IdLength + c.MessageLength + 4);
    }
  }
  EXPECT_EQ(TapBlock(TapBlockText("123", std::string(600, 'm'))).size(), kTapBlockMax);
}

TEST(TapFrames, ControlBytesInTheFieldsBecomeSpaces) {
  EXPECT_EQ(TapBlockText("12\r3",
                         "a\rb\x03"
                         "c"),
            "\x02"
            "12 3\r"
            "a b c\r"
            "\x03"s);
}

TEST(TapFrames, EvenParitySetsBit7OfBytesWithAnOddBitCount) {
  struct {
    uint8_t In;
    uint8_t Mode;
    uint8_t Out;
  } cases[] = {{'A', kTapParityEven, 0x41},  {'C', kTapParityEven, 0xC3},  {'\r', kTapParityEven, 0x8D},
               {0x02, kTapParityEven, 0x82}, {0x03, kTapParityEven, 0x03}, {'C', kTapParityNone, 'C'},
               {0xC3, kTapParityEven, 0xC3}, {0xC1, kTapParityEven, 0x41}, {0xC1, kTapParityNone, 0xC1}};
  for (const auto& c : cases)
    EXPECT_EQ(TapWithParity(c.In, c.Mode), c.Out) << int(c.In) << "/" << int(c.Mode);
}

TEST(TapFrames, LinesAreCutAtCRAndBit7IsClearedWithParity) {
  TTapLineAssembler lines;
  const std::string bytes =
      "\xC9\xC4=\r"
      "110 1.8\r"
      "\x1b[p";  // "ID=" with parity bits
  lines.Push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kTapParityEven);
  std::string line;
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "ID=");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "110 1.8");
  EXPECT_FALSE(lines.Next(line));
  EXPECT_EQ(lines.Pending(), 3u);
  // Without a CR the buffer never grows beyond its capacity.
  const std::string noise(1500, 'x');
  lines.Push(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(), kTapParityNone);
  EXPECT_LE(lines.Pending(), TTapLineAssembler::kCapacity);
}

TEST(TapFrames, RepliesAreRead) {
  struct {
    std::string Line;
    TTapReply Reply;
  } cases[] = {{"ID=", TTapReply::kIdPrompt},
               {"id=", TTapReply::kIdPrompt},
               {"\x06", TTapReply::kAck},
               {"\x15", TTapReply::kNegative},
               {"\x1e", TTapReply::kNegative},
               {"\x1b[p", TTapReply::kGoAhead},
               {"\x1b\x04", TTapReply::kDisconnect},
               {"\x1bx", TTapReply::kOther},
               {"211 Page sent", TTapReply::kOther},
               {"", TTapReply::kOther}};
  for (const auto& c : cases) EXPECT_EQ(TapReadReply(c.Line), c.Reply) << c.Line;
}

TEST(TapFrames, TheLoginIsEscPG1ThePasswordAndCR) {
  EXPECT_EQ(TapLogin("000000"),
            "\x1bPG1"
            "000000\r"s);
  EXPECT_EQ(TapLogin(""), "\x1bPG1\r"s);
}

}  // namespace
}  // namespace tap_frames_test
