// Test fixture that puts the kernel clock on a manual clock source and restores the machine's clocks after.
#pragma once

#include <gtest/gtest.h>

#include "testing/clock.h"

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZoneHours(0);
    SetSummerTime(false);
    source_.Init();
  }
  void TearDown() override {
    SetTimeZoneHours(0);
    SetSummerTime(false);
  }
  // One kernel tick later: both clocks move on by ms and the clock state is refreshed.
  void Tick(int64_t ms = 10) { source_.Tick(ms); }
  // Puts the stamp clock on a given value (the monotonic clock only moves forward).
  void GoToStamp(uint16_t stamp) { source_.GoToStamp(stamp); }

  TManualClock source_;
};
