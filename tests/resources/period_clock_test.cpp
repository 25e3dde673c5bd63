// The period boundary clock: choices and their texts, boundaries on local time and on UTC, shifted by the
// offset, through an injected clock and through the kernel's clock with its zone and summer-time rule.
#include "resources/period_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "testing/clock.h"
#include "testing/process_state.h"

namespace period_clock_test {

// A clock at a set UTC time with a fixed local shift.
class TFixedPeriodClock final : public TPeriodClock {
 public:
  int32_t NowUtc() const override { return Now; }
  int32_t LocalShift(int32_t) const override { return Shift; }
  int32_t Now = 0;
  int32_t Shift = 0;
};

// The UTC times within [from, from + span) at which PeriodBoundaryDue answers true, stepping a second.
std::vector<int32_t> DueTimes(int choice, TPeriodState& state, TFixedPeriodClock& clock, int32_t from,
                              int32_t span) {
  std::vector<int32_t> due;
  for (int32_t t = from; t < from + span; ++t) {
    clock.Now = t;
    if (PeriodBoundaryDue(choice, state, clock)) due.push_back(t);
  }
  return due;
}

TEST(PeriodClock, ChoicesAndTexts) {
  EXPECT_EQ(PeriodSeconds(22), 0);
  EXPECT_EQ(ClampPeriodChoice(-3), 0);
  EXPECT_EQ(ClampPeriodChoice(40), 21);
  struct Case {
    int Choice;
    const char* French;
    const char* English;
  };
  const Case cases[] = {{1, "1 Seconde", "1 Second"},
                        {4, "10 Secondes", "10 Seconds"},
                        {7, "1 Minute", "1 Minute"},
                        {12, "30 Minutes", "30 Minutes"},
                        {13, "1 Heure", "1 Hour"},
                        {18, "12 Heures", "12 Hours"},
                        {19, "1 Jour", "1 Day"},
                        {20, "2 Jours", "2 Days"},
                        {21, "1 Semaine", "1 Week"},
                        {0, "---", "---"},
                        {22, "---", "---"}};
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodText(c.Choice, 0), Utf8ToAnsi(c.French)) << c.Choice;
    EXPECT_EQ(PeriodText(c.Choice, 1), Utf8ToAnsi(c.English)) << c.Choice;
    EXPECT_EQ(PeriodText(c.Choice, 2), Utf8ToAnsi(c.French)) << c.Choice;  // German falls back to French
  }
}

TEST(PeriodClock, QuarterHoursOnLocalTimeShiftedByTheOffset) {
  // Zone one hour ahead of UTC; an hour from 10:00 local (09:00 UTC).
  TFixedPeriodClock clock;
  clock.Shift = 3600;
  const int32_t nine_utc = EncodeDateTime(2026, 12, 19, 9, 0, 0);
  struct Case {
    int32_t Offset;
    bool GMT;
    int32_t Shift;
    std::vector<int> Minutes;  // minutes past 09:00 UTC where a boundary falls
  };
  const Case cases[] = {
      {0, false, 3600, {0, 15, 30, 45}},   {300, false, 3600, {5, 20, 35, 50}},
      {300, true, 3600, {5, 20, 35, 50}},  {-60, false, 3600, {14, 29, 44, 59}},
      {300, false, 1800, {5, 20, 35, 50}},  // a half-hour zone still meets the quarters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + (c.GMT ? " GMT" : " local"));
    clock.Shift = c.Shift;
    TPeriodState state;
    state.Offset = c.Offset;
    state.GMT = c.GMT;
    clock.Now = nine_utc - 1;
    PeriodBoundaryDue(11, state, clock);  // primed: the boundary just passed
    std::vector<int32_t> expected;
    for (int m : c.Minutes) expected.push_back(nine_utc + m * 60);
    EXPECT_EQ(DueTimes(11, state, clock, nine_utc, 3600), expected);
    EXPECT_EQ(state.Next - state.Last, 900);
  }
}

TEST(PeriodClock, DaysFallOnLocalMidnightOrOnUtcMidnight) {
  TFixedPeriodClock clock;
  clock.Shift = 3600;
  const int32_t day_utc = EncodeDateTime(2026, 12, 19, 0, 0, 0);
  for (const bool gmt : {false, true}) {
    TPeriodState state;
    state.GMT = gmt;
    clock.Now = day_utc - 7200;
    PeriodBoundaryDue(19, state, clock);
    const std::vector<int32_t> due = DueTimes(19, state, clock, day_utc - 7200, 2 * 86400);
    const int32_t first = gmt ? day_utc : day_utc - 3600;  // 00:00 UTC, or 00:00 local = 23:00 UTC
    EXPECT_EQ(due, (std::vector<int32_t>{first, first + 86400})) << gmt;
  }
}

TEST(PeriodClock, OnceAPeriodAndResetByAChangeOfChoice) {
  TFixedPeriodClock clock;
  clock.Now = EncodeDateTime(2026, 12, 19, 9, 7, 0);
  TPeriodState state;
  EXPECT_TRUE(PeriodBoundaryDue(11, state, clock));  // the first call reports the boundary just passed
  EXPECT_EQ(state.Last, EncodeDateTime(2026, 12, 19, 9, 0, 0));
  EXPECT_EQ(state.Next, EncodeDateTime(2026, 12, 19, 9, 15, 0));
  clock.Now += 60;
  EXPECT_FALSE(PeriodBoundaryDue(11, state, clock));
  EXPECT_TRUE(PeriodBoundaryDue(10, state, clock));  // new choice: the state starts again
  EXPECT_EQ(state.Choice, 10);
  EXPECT_FALSE(PeriodBoundaryDue(10, state, clock));
  EXPECT_FALSE(PeriodBoundaryDue(0, state, clock));
  EXPECT_FALSE(PeriodBoundaryDue(22, state, clock));
}

TEST(PeriodClock, TheKernelClockFollowsTheSummerRule) {
  // Zone +1 with the summer rule: local midnight is 23:00 UTC in winter and 22:00 UTC in summer.
  TKeptProcessState kept;
  TManualClock manual(EncodeDateTime(2026, 7, 1, 21, 0, 0));
  TLocalZone zone(1, true);
  struct Case {
    int32_t Start;     // UTC
    int32_t Boundary;  // the UTC time of the next local midnight
  };
  const Case cases[] = {
      {EncodeDateTime(2026, 7, 1, 21, 0, 0), EncodeDateTime(2026, 7, 1, 22, 0, 0)},
      {EncodeDateTime(2026, 12, 1, 22, 0, 0), EncodeDateTime(2026, 12, 1, 23, 0, 0)},
  };
  for (const Case& c : cases) {
    manual.SetUtcSecs(c.Start);
    manual.Tick();
    TPeriodState state;
    PeriodBoundaryDue(19, state);
    int32_t due = 0;
    for (int32_t t = c.Start; t < c.Start + 7200 && due == 0; t += 60) {
      manual.SetUtcSecs(t);
      manual.Tick();
      if (PeriodBoundaryDue(19, state)) due = t;
    }
    EXPECT_EQ(due, c.Boundary) << c.Start;
  }
}

}  // namespace period_clock_test
