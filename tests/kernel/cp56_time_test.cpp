/*
 * Checks the CP56 time conversions in both directions. Encoding turns a count of seconds from the
 * start of 2000 into seven octets, and decoding takes only the last five, from the minute to the
 * year, so seconds are lost on the way back. The summer time switch is shared state that encoding
 * reads.
 */
#include "kernel/cp56_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "kernel/clock.h"

namespace cp56_time_test {

int32_t Decode(std::array<uint8_t, 5> octets) {
  return DecodeCP56DateTime(std::span<const uint8_t, 5>(octets));
}

class CP56Time : public ::testing::Test {
 protected:
  // Summer time outlives a test, and left on it would add SU to the hour octet that other tests
  // compare.
  void TearDown() override { SetSummerTime(false); }
};

TEST_F(CP56Time, DecodesTheDateAndTimeOctets) {
  // Flag bits are masked off: 0x70 keeps its low six bits, 0x30, minute 48, and 0xEF its low five,
  // day 15.
  const struct {
    const char* Why;
    std::array<uint8_t, 5> Octets;
    int32_t Want;
  } rows[] = {
      {"minute 48, hour 10, day 15, month 6, year 24",
       {0x30, 0x0A, 0x0F, 0x06, 0x18},
       EncodeDateTime(2024, 6, 15, 10, 48, 0)},
      {"IV set: no time whatever the rest", {0xB0, 0x0A, 0x0F, 0x06, 0x18}, 0},
      {"year 70 reads as 2000", {0x30, 0x0A, 0x0F, 0x06, 70}, EncodeDateTime(2000, 6, 15, 10, 48, 0)},
      {"day 31 of February clamps to its last day",
       {0x00, 0x00, 0x1F, 0x02, 0x18},
       EncodeDateTime(2024, 2, 29, 0, 0, 0)},
      {"SU, day of week and reserved bits are ignored",
       {0x70, 0x8A, 0xEF, 0xF6, 0x98},
       EncodeDateTime(2024, 6, 15, 10, 48, 0)},
      {"month 0 and minute 63 clamp", {0x3F, 0x17, 0x01, 0x00, 0x01}, EncodeDateTime(2001, 1, 1, 23, 59, 0)},
  };
  for (const auto& r : rows) EXPECT_EQ(Decode(r.Octets), r.Want) << r.Why;
}

TEST_F(CP56Time, EncodesSecondsAsMillisecondsAndTheDayOfWeekWithTheDay) {
  const TCP56Time tag = EncodeCP56Time2a(EncodeDateTime(2024, 6, 15, 10, 48, 27));
  // 27 s is 27000 ms, 0x6978, low octet first; 0xCF is Saturday, 6 * 32, plus day 15.
  EXPECT_EQ(tag, (TCP56Time{0x78, 0x69, 48, 10, 0xCF, 6, 24}));
  // 2000-01-01 was a Saturday.
  EXPECT_EQ(EncodeCP56Time2a(0)[4], 1 + 32 * 6);
}

TEST_F(CP56Time, SummerTimeSetsSUOnlyWhileItApplies) {
  const int32_t june = EncodeDateTime(2024, 6, 15, 10, 48, 27);
  const int32_t january = EncodeDateTime(2024, 1, 15, 10, 48, 27);
  EXPECT_EQ(EncodeCP56Time2a(june)[3], 10);
  SetSummerTime(true);
  EXPECT_EQ(EncodeCP56Time2a(june)[3], 10 | kCP56Summer);
  EXPECT_EQ(EncodeCP56Time2a(january)[3], 10);
}

TEST_F(CP56Time, EncodedDatesDecodeBackToTheMinute) {
  // The step leaves 37 s over whole minutes, so the seconds vary; the bound keeps years within
  // 2000 to 2059.
  for (int32_t secs = 0; secs < 1893455999; secs += 7777777) {
    const TCP56Time tag = EncodeCP56Time2a(secs);
    EXPECT_EQ(Decode({tag[2], tag[3], tag[4], tag[5], tag[6]}), secs - secs % 60) << secs;
  }
}

}  // namespace cp56_time_test
