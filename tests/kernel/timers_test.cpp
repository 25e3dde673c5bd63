#include "kernel/timers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/clock.h"
#include "testing/clock_fixture.h"

using TimersTest = ManualClockTest;

TEST_F(TimersTest, StampTimerCasesAroundTheWrap) {
  uint16_t t = 0;
  GoToStamp(59990);
  MsTimerArm(t, 100);
  EXPECT_EQ(t, 90);
  GoToStamp(59995);
  EXPECT_EQ(MsTimerRemaining(t), 95);
  GoToStamp(95);
  EXPECT_TRUE(MsTimerExpired(t));
  EXPECT_EQ(t, kMsTimerStopped);   // the check that finds it expired stops it
  EXPECT_TRUE(MsTimerExpired(t));  // and it stays expired

  // A sum of exactly 60000 is kept as 60000 and behaves as 0 of the next minute.
  GoToStamp(59000);
  MsTimerArm(t, 1000);
  EXPECT_EQ(t, 60000);
  EXPECT_EQ(MsTimerRemaining(t), 1000);
  GoToStamp(59990);
  EXPECT_EQ(MsTimerRemaining(t), 10);
  GoToStamp(0);
  EXPECT_TRUE(MsTimerExpired(t));
}

TEST_F(TimersTest, ZeroAndOverlongDelays) {
  uint16_t t = 0;
  GoToStamp(1234);
  MsTimerArm(t, 0);
  EXPECT_TRUE(MsTimerExpired(t));

  // 65000 ms counts as 40000; checked before the clock moved that reads as expired and stops the timer.
  MsTimerArm(t, 65000);
  EXPECT_EQ(t, 41234);
  EXPECT_TRUE(MsTimerExpired(t));
  MsTimerArm(t, 40000);
  Tick();
  EXPECT_EQ(MsTimerRemaining(t), 39990);

  MsTimerStop(t);
  EXPECT_EQ(t, kMsTimerStopped);
  EXPECT_EQ(MsTimerRemaining(t), 0);
}

// Every delay, armed at stamps on both sides of the wrap, expires at the first tick at or after its delay
// and not one tick earlier.
TEST_F(TimersTest, SweepAcrossTheWrap) {
  const uint16_t delays[] = {1, 10, 15, 100, 999, 5000, 20000, 39990, 39999};
  for (int i = 0; i < 12; ++i) {
    const uint16_t start = static_cast<uint16_t>((58000 + i * 370) % 60000);
    for (uint16_t delay : delays) {
      GoToStamp(start);
      uint16_t t = 0;
      MsTimerArm(t, delay);
      int64_t elapsed = 0;
      while (true) {
        uint16_t remaining = MsTimerRemaining(t);
        if (elapsed >= delay) {
          ASSERT_EQ(remaining, 0) << "start " << start << " delay " << delay << " elapsed " << elapsed;
          break;
        }
        ASSERT_EQ(remaining, delay - elapsed) << "start " << start << " delay " << delay;
        Tick();
        elapsed += 10;
      }
    }
  }
}

TEST_F(TimersTest, ElapsedRestampsTheWord) {
  uint16_t t = kMsTimerStopped;
  GoToStamp(12345);
  EXPECT_EQ(MsTimerElapsed(t), 12345);  // a stopped word counts as 0 of the current minute
  EXPECT_EQ(t, 12345);
  GoToStamp(45000);
  EXPECT_EQ(MsTimerElapsed(t), 32655);
  t = 0;
  EXPECT_EQ(MsTimerElapsed(t), kMsTimerStopped);  // 45000 ms: too long to tell
  EXPECT_EQ(t, 45000);
  GoToStamp(500);  // across the wrap
  EXPECT_EQ(MsTimerElapsed(t), 15500);
}

TEST_F(TimersTest, SecondDeadlines) {
  int32_t d = 0;
  SecTimerArm(d, -1);
  EXPECT_TRUE(SecTimerExpired(d));
  SecTimerArm(d, 0);
  EXPECT_TRUE(SecTimerExpired(d));
  SecTimerArm(d, 3);
  Tick(2990);
  EXPECT_FALSE(SecTimerExpired(d));
  Tick(10);
  EXPECT_TRUE(SecTimerExpired(d));

  // Near the end of the 32-bit uptime range a deadline neither wraps nor fires early.
  source_.SetMonotonicMs(source_.ReadMonotonicMs() + (int64_t{INT32_MAX} - 10) * 1000);
  UpdateClock();
  EXPECT_EQ(GetUptime(), INT32_MAX - 7);
  SecTimerArm(d, 5);
  EXPECT_FALSE(SecTimerExpired(d));
  SecTimerArm(d, 100);
  EXPECT_EQ(d, INT32_MAX);
  EXPECT_FALSE(SecTimerExpired(d));
}

// Setting the wall clock back or forth moves the kernel time but neither fires nor freezes a timer.
TEST_F(TimersTest, WallClockStepsDoNotMoveTimers) {
  uint16_t ms = 0;
  int32_t deadline = 0;
  MsTimerArm(ms, 1000);
  SecTimerArm(deadline, 5);
  int32_t uptime = GetUptime();
  for (int64_t step : {int64_t{-3600000}, int64_t{86400000} * 2, int64_t{-1000}, int64_t{59999}}) {
    int32_t before = NowUtc();
    source_.StepRealtimeMs(step);
    UpdateClock();
    EXPECT_EQ(NowUtc() - before, step / 1000 + (step % 1000 != 0 ? (step < 0 ? -1 : 0) : 0))
        << "the kernel time follows the wall clock";
    EXPECT_EQ(GetUptime(), uptime);
    EXPECT_FALSE(MsTimerExpired(ms));
    EXPECT_FALSE(SecTimerExpired(deadline));
  }
  EXPECT_EQ(MsTimerRemaining(ms), 1000);
  Tick(990);
  EXPECT_EQ(MsTimerRemaining(ms), 10);
  source_.StepRealtimeMs(-7200000);
  Tick(10);
  EXPECT_TRUE(MsTimerExpired(ms));
  Tick(3990);
  EXPECT_FALSE(SecTimerExpired(deadline));
  source_.StepRealtimeMs(-5000);  // a step back exactly as long as the rest of the wait
  Tick(10);
  EXPECT_TRUE(SecTimerExpired(deadline));
  EXPECT_EQ(GetUptime(), uptime + 5);
}
