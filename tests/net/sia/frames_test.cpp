// The alarm-receiver link's text side: the CRC, the messages as a receiver reads them (supervision and
// event, account and prefix fields, cleaned texts, the time stamp), the enciphered form, the cutting of the
// receiver's answers out of the received bytes and the reading of each kind of answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "net/sia/frames.h"

namespace sia_frames_test {

// 2024-03-05 07:08:09 UTC.
int32_t Utc() {
  return DateRecordToSecs(EncodeDateRecord(2024, 3, 5, 7, 8, 9, 0));
}

// An answer as a receiver frames it.
std::string Answer(const std::string& body) {
  return SiaFrame(body);
}

TEST(SiaFrames, CrcIsArcStartedAtZero) {
  EXPECT_EQ(SiaCrc16("123456789"), 0xBB3D);  // the check value of CRC-16/ARC
  EXPECT_EQ(SiaCrc16(""), 0);
}

TEST(SiaFrames, SupervisionMessageWithEmptyPrefix) {
  TSiaMessage m;
  m.Sequence = 7;
  m.Account = "1234";
  m.Utc = Utc();
  const std::string body = SiaBody(m);
  EXPECT_EQ(body, "\"NULL\"0007L0#00001234[]_07:08:09,03-05-2024");
  const std::string frame = SiaFrame(body);
  ASSERT_EQ(frame.size(), body.size() + 10);
  EXPECT_EQ(frame.front(), '\n');
  EXPECT_EQ(frame.back(), '\r');
  char head[16];
  std::snprintf(head, sizeof head, "%04X0%03X", SiaCrc16(body), static_cast<unsigned>(body.size()));
  EXPECT_EQ(frame.substr(1, 8), head);
  EXPECT_EQ(frame.substr(9, body.size()), body);
}

TEST(SiaFrames, EventMessageFields) {
  TSiaMessage m;
  m.Event = true;
  m.Sequence = 1;
  m.Account = "1234";
  m.Code = "BR";
  m.Reference = 17;
  m.Label = "Pompe l'\xE9t\xE9";  // an apostrophe and two e acute (the program's code page)
  m.State =
      "D\xE9"
      "faut [1]";
  m.Utc = Utc();
  EXPECT_EQ(SiaBody(m),
            "\"SIA-DCS\"0001L0#00001234[00001234|NBR0011^Pompe l ete:Defaut  1 ^]_07:08:09,03-05-2024");
}

TEST(SiaFrames, PrefixAndAccountFields) {
  const struct {
    const char* Prefix;
    const char* Account;
    const char* Expected;
  } cases[] = {
      {"", "1234", "L0#00001234["},
      {"12", "1234", "L000012#00001234["},
      {"ABCDEFGH", "123456789", "LABCDEF#12345678["},
      {"1 2", "", "L000102#00000000["},
  };
  for (const auto& c : cases) {
    TSiaMessage m;
    m.Prefix = c.Prefix;
    m.Account = c.Account;
    EXPECT_NE(SiaBody(m).find(c.Expected), std::string::npos) << c.Prefix << " " << c.Account;
  }
}

TEST(SiaFrames, EncipheredMessageReadsBack) {
  TSiaKey key;
  ASSERT_TRUE(SiaKeyFromHex("000102030405060708090A0B0C0D0E0F", key));
  TSiaMessage m;
  m.Event = true;
  m.Account = "1234";
  m.Code = "BA";
  m.Reference = 1;
  m.Label = "Door";
  m.Utc = Utc();
  const std::string pad = std::string("|[]") + std::string(13, 'x');
  const std::string body = SiaBody(m, key, pad);
  ASSERT_EQ(body.rfind("\"*SIA-DCS\"0001L0#00001234[", 0), 0u) << body;
  const std::string hex = body.substr(body.find('[') + 1);
  ASSERT_EQ(hex.size() % 32, 0u);
  const std::string plain = SiaDecipher(hex, key);
  const size_t bar = plain.find('|');
  ASSERT_NE(bar, std::string::npos);
  // The pad holds none of "|", "[" and "]", and the whole is a number of blocks.
  EXPECT_EQ(plain.substr(0, bar).find_first_of("|[]"), std::string::npos);
  EXPECT_EQ(plain.substr(bar + 1), "00001234|NBA0001^Door:^]_07:08:09,03-05-2024");
  EXPECT_EQ(plain.size() % 16, 0u);
  // A text that fills whole blocks gets a whole block of pad.
  EXPECT_EQ(SiaDecipher(SiaEncipher(std::string(15, 'a'), key, std::string(16, 'p')), key).size(), 32u);
  // Bad keys: nothing is enciphered and the body is sent in clear without the mark.
  for (const char* bad : {"", "00", "zz0102030405060708090A0B0C0D0E0F"}) {
    TSiaKey k;
    EXPECT_FALSE(SiaKeyFromHex(bad, k)) << bad;
    EXPECT_EQ(SiaBody(m, k, pad).find('*'), std::string::npos);
  }
}

TEST(SiaFrames, AnswersAreRead) {
  const struct {
    std::string Line;
    uint16_t Sequence;
    TSiaAnswer Expected;
  } cases[] = {
      {Answer("\"ACK\"0005L0#00001234[]"), 5, TSiaAnswer::kAck},
      {Answer("\"ack\"0005L0#00001234[]"), 5, TSiaAnswer::kAck},
      {Answer("\"ACK\"0004L0#00001234[]"), 5, TSiaAnswer::kNak},  // another sequence number
      {Answer("\"ACK\"0005R0L0#00001234[]"), 5, TSiaAnswer::kAck},
      {Answer("\"NAK\"0000R0L0A0[]_07:08:09,03-05-2024"), 5, TSiaAnswer::kNak},
      {Answer("\"DUH\"0005L0#00001234[]"), 5, TSiaAnswer::kDuh},
      {Answer("\"\"0005L0#00001234[]"), 5, TSiaAnswer::kEmpty},
      {Answer("\"HELLO\"0005L0#00001234[]"), 5, TSiaAnswer::kUnknown},
      {Answer("\"*ACK\"0005L0#00001234[]"), 5, TSiaAnswer::kUnknown},  // not enciphered: no mark expected
      {"\n12340012\"ACK\"0005L0#\r", 5, TSiaAnswer::kLengthError},
      {"\nZZZZ000E\"ACK\"0005L0#12\r", 5, TSiaAnswer::kCrcError},
      {"\n0000000E\"ACK\"0005L0#12\r", 5, TSiaAnswer::kCrcError},
      {"X00000014\"ACK\"0005L0#12\r", 5, TSiaAnswer::kIgnored},    // no LF first
      {"\n0000001 4\"ACK\"0005L0#12\r", 5, TSiaAnswer::kIgnored},  // no quote at byte 9
      {"\n\r", 5, TSiaAnswer::kIgnored},
  };
  for (const auto& c : cases) EXPECT_EQ(SiaReadAnswer(c.Line, c.Sequence), c.Expected) << c.Line;
  EXPECT_EQ(SiaReadAnswer(Answer("\"*ACK\"0005L0#00001234[00AB]"), 5, true), TSiaAnswer::kAck);
  EXPECT_EQ(SiaAnswerErrorText(TSiaAnswer::kLengthError), "Length Error");
  EXPECT_EQ(SiaAnswerErrorText(TSiaAnswer::kCrcError), "Checksum Error");
}

TEST(SiaFrames, LinesAreReassembled) {
  TSiaLineAssembler lines;
  std::string line;
  auto push = [&](const std::string& bytes) {
    return lines.Push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), line);
  };
  // Bytes before the LF go; a line ends at its CR; split over two chunks.
  EXPECT_FALSE(push("noise\nABC"));
  EXPECT_TRUE(push("DEF\rtail"));
  EXPECT_EQ(line, "\nABCDEF\r");
  // One line per chunk: the second waits in the buffer for the next chunk.
  EXPECT_TRUE(push("\nONE\r\nTWO\r"));
  EXPECT_EQ(line, "\nONE\r");
  EXPECT_TRUE(push(""));
  EXPECT_EQ(line, "\nTWO\r");
  // More than 100 bytes without a CR are dropped; the next line comes through.
  EXPECT_FALSE(push("\n" + std::string(150, 'x')));
  EXPECT_LE(lines.Pending(), TSiaLineAssembler::kMaxLine);
  EXPECT_FALSE(push(std::string(50, 'y')));
  EXPECT_TRUE(push("\nOK\r"));
  EXPECT_EQ(line, "\nOK\r");
  // A CR right after the LF (offset 0 only counts from 1) is part of the line.
  lines.Clear();
  EXPECT_TRUE(push("\r\n\r"));
  EXPECT_EQ(line, "\n\r");
}

TEST(SiaFrames, CatalogueTimeStampOfYearEnd) {
  EXPECT_EQ(SiaTimeStamp(DateRecordToSecs(EncodeDateRecord(2031, 12, 31, 23, 59, 59, 0))),
            "_23:59:59,12-31-2031");
}

}  // namespace sia_frames_test
