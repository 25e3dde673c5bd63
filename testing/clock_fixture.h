// Test fixture that puts the kernel clock on a manual clock source and restores the machine's clocks after.
#pragma once

#include <gtest/gtest.h>

#include "kernel/clock.h"

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockSource(&source_);
    SetTimeZoneHours(0);
    SetSummerTime(false);
    InitClock();
    UpdateClock();
  }
  void TearDown() override {
    SetTimeZoneHours(0);
    SetSummerTime(false);
    SetClockSource(nullptr);
  }
  // One kernel tick later: both clocks move on by ms and the clock state is refreshed.
  void Tick(int64_t ms = 10) {
    source_.AdvanceMs(ms);
    UpdateClock();
  }
  // Puts the stamp clock on a given value (the monotonic clock only moves forward).
  void GoToStamp(uint16_t stamp) {
    int64_t mono = source_.ReadMonotonicMs();
    int64_t step = ((stamp - mono % 60000) + 60000) % 60000;
    Tick(step);
  }

  TManualClockSource source_;
};
