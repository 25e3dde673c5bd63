// Check values appended to and tested at the end of a buffer->
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "testing/values.h"

namespace {

TEST(BufferChecks, Crc16) {
  auto buffer = BufferOf("123456789");
  EXPECT_EQ(buffer->CRC16(false), 0x4B37);
  EXPECT_EQ(buffer->CRC16(true), 0xBB3D);
  ASSERT_TRUE(buffer->AppendCRC16(false));
  EXPECT_EQ(Content(*buffer).substr(9), "\x37\x4B");
  EXPECT_FALSE(buffer->CheckCRC16(true));  // the other start value
  EXPECT_EQ(buffer->Size(), 11u);
  EXPECT_TRUE(buffer->CheckCRC16(false));
  EXPECT_EQ(Content(*buffer), "123456789");

  TBuffer empty;
  EXPECT_EQ(empty.CRC16(false), 0);
  EXPECT_FALSE(empty.AppendCRC16(false));
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_FALSE(empty.CheckCRC16(false));
  auto zero_start = BufferOf("frame");
  zero_start->AppendCRC16(true);
  auto damaged = BufferOf(Content(*zero_start));
  damaged->Data()[1] ^= 0x10;
  EXPECT_FALSE(damaged->CheckCRC16(true));
  EXPECT_TRUE(zero_start->CheckCRC16(true));
}

TEST(BufferChecks, Crc32) {
  auto buffer = BufferOf("123456789");
  EXPECT_EQ(buffer->CRC32(), 0x340BC6D9u);
  ASSERT_TRUE(buffer->AppendCRC32());
  EXPECT_EQ(Content(*buffer).substr(9), "\xD9\xC6\x0B\x34");
  EXPECT_TRUE(buffer->CheckCRC32());
  EXPECT_EQ(Content(*buffer), "123456789");
  EXPECT_FALSE(buffer->CheckCRC32());  // no longer carries a CRC
  EXPECT_EQ(Content(*buffer), "123456789");

  TBuffer empty;
  EXPECT_EQ(empty.CRC32(), 0u);
  EXPECT_TRUE(empty.CheckCRC32());
  EXPECT_EQ(empty.Size(), 0u);
  // Fewer than four bytes never pass (nothing to strip).
  for (const char* text : {"a", "ab", "abc"}) {
    auto short_buffer = BufferOf(text);
    EXPECT_FALSE(short_buffer->CheckCRC32()) << text;
    EXPECT_EQ(Content(*short_buffer), text);
  }
}

TEST(BufferChecks, EightBitChecks) {
  auto one_two = BufferOf("\x01\x02");
  EXPECT_EQ(one_two->LRC(), 0xFD);
  EXPECT_EQ(BufferOf("\x80\x80")->LRC(), 0);
  one_two->AppendLRC();
  EXPECT_TRUE(one_two->CheckLRC());
  EXPECT_EQ(Content(*one_two), "\x01\x02");  // stripped
  auto bad_lrc = BufferOf("\x01\x02\x03");
  EXPECT_FALSE(bad_lrc->CheckLRC());
  EXPECT_EQ(bad_lrc->Size(), 3u);

  auto x = BufferOf("\x0F\xF0");
  EXPECT_EQ(x->Xor8(), 0xFF);
  x->AppendXor8();
  EXPECT_TRUE(x->CheckXor8());
  EXPECT_EQ(x->Size(), 3u);  // kept
  EXPECT_EQ(x->Position(), 3u);

  auto s = BufferOf("\x80\x81\x7F");
  EXPECT_EQ(s->Sum8(), 0x80);
  auto with_sum = BufferOf("\x80\x81\x7F\x80");
  EXPECT_TRUE(with_sum->CheckSum8());
  EXPECT_EQ(with_sum->Size(), 4u);

  auto hex = BufferOf("\x10\x2A");
  ASSERT_TRUE(hex->AppendHexSum8());
  EXPECT_EQ(Content(*hex),
            "\x10\x2A"
            "3A");
  EXPECT_TRUE(hex->CheckHexSum8());
  EXPECT_EQ(hex->Size(), 4u);
  EXPECT_FALSE(BufferOf("\x10\x2A"
                        "3a")
                   ->CheckHexSum8());  // lower-case digits count 0
  EXPECT_FALSE(BufferOf("3A")->CheckHexSum8());
  TBuffer empty;
  EXPECT_FALSE(empty.AppendLRC());
  EXPECT_FALSE(empty.CheckXor8());
  EXPECT_FALSE(empty.CheckSum8());
}

TEST(BufferChecks, LineCheckCharacter) {
  EXPECT_EQ(BufferOf("@")->CheckChar6(), 64);  // sum a multiple of 64
  EXPECT_EQ(BufferOf("AB")->CheckChar6(), '}');
  EXPECT_EQ(TBuffer().CheckChar6(), 0);

  struct Case {
    std::string Line;
    bool Valid;
    std::string Left;
  };
  const Case cases[] = {
      {"AB}\r", true, "AB"},
      {"AB \r", true, "AB"},        // a blank in place of the check character, ended by CR
      {"AB \x03", false, "AB"},     // ... but not by ETX
      {"AB}\x03tail", true, "AB"},  // the end byte and what follows are gone
      {"A\x01"
       "B}\r",
       true, "AB"},            // control bytes are dropped
      {"   \r", false, "  "},  // only blanks
      {"}\r", false, ""},      // fewer than 2 kept bytes
      {"ABC\r", false, "AB"},
  };
  for (const auto& c : cases) {
    auto buffer = BufferOf(c.Line);
    EXPECT_EQ(buffer->CheckLineCheckChar(), c.Valid) << c.Line;
    EXPECT_EQ(Content(*buffer), c.Left) << c.Line;
  }
  auto no_end = BufferOf("AB}");
  EXPECT_FALSE(no_end->CheckLineCheckChar());
  EXPECT_EQ(Content(*no_end), "AB}");

  // A line made by AppendFrameEnd passes and leaves the content with its tab.
  for (const bool line_feed : {false, true}) {
    auto frame = BufferOf("STATUS 12");
    ASSERT_TRUE(frame->AppendFrameEnd(line_feed, 13));
    EXPECT_EQ(frame->View().back(), line_feed ? '\n' : '\r');
    EXPECT_TRUE(frame->CheckLineCheckChar());
    EXPECT_EQ(Content(*frame), "STATUS 12\t");
  }
}

}  // namespace
