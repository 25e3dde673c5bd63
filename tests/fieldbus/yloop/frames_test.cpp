// The ring hub's text lines: requests with their destination and payload, answers turned into the sensor
// buffer layout, and every malformed answer refused as no answer.
#include "fieldbus/yloop/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"

namespace yloop_frames_test {

std::string Answer(const std::string& line, int mark) {
  TBuffer b;
  b.AppendStr(line);
  const bool ok = yloop::TakeAnswerLine(b, mark);
  EXPECT_EQ(ok, b.Size() > 0) << line;
  return std::string(b.View());
}

TEST(YLoopLines, RequestsCarryMarkDestinationCodeAndPayload) {
  EXPECT_EQ(yloop::RequestLine(2, 0x00030001, 2, std::string("\x01\x02", 2)), "CPT! 2 00001-00003 2 0102\r");
  EXPECT_EQ(yloop::RequestLine(0, -1, 0, ""), "CPT! 0 65535-65535 0 \r");
  EXPECT_EQ(yloop::RequestLine(1, 0x12345678, 13, std::string("\x07\xE4\xff", 3)),
            "CPT! 1 22136-04660 D 07E4FF\r");
  // Firmware lines go as text.
  EXPECT_EQ(yloop::RequestLine(3, 1, 5, ":10000000AB"), "CPT! 3 00001-00000 5 :10000000AB\r");
}

TEST(YLoopLines, AnswersBecomeTheSensorBufferLayout) {
  EXPECT_EQ(Answer("CPT= 2 00001-00003 F 00\r", 2), std::string("\x0F\x05\x01\x00\x03\x00\x00", 7));
  // Letter case of the head and the digits, control bytes, a decimal identifier, an empty payload.
  EXPECT_EQ(Answer("\ncpt= 1 0000100003 4 aBcd\r", 1), std::string("\x04\x06\x01\x00\x03\x00\xAB\xCD", 8));
  EXPECT_EQ(Answer("CPT= 0 00002-00007 0\r", 0), std::string("\x00\x04\x02\x00\x07\x00", 6));
  // 251 payload bytes fit, 252 do not.
  EXPECT_EQ(Answer("CPT= 1 1-0 4 " + std::string(502, 'A') + "\r", 1).size(), 257u);
  EXPECT_EQ(Answer("CPT= 1 1-0 4 " + std::string(504, 'A') + "\r", 1), "");
}

TEST(YLoopLines, MalformedAnswersAreNoAnswer) {
  for (const char* line : {"CPT= 3 00001-00003 F 00\r",    // another mark
                           "CPT! 2 00001-00003 F 00\r",    // a request
                           "OK\r",                         // not a hub line
                           "CPT= 2 00001-00003 F 0\r",     // odd hex
                           "CPT= 2 00001-00003 F 0G\r",    // not hex
                           "CPT= 2 00001-00003 100 00\r",  // code above a byte
                           "CPT= 2\r", "CPT= x 1-0 F 00\r", "\r"}) {
    EXPECT_EQ(Answer(line, 2), "") << line;
  }
  EXPECT_EQ(Answer(std::string(700, 'A') + "\r", 2), "");
}

}  // namespace yloop_frames_test
