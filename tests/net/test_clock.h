// Sets the kernel uptime for communication tests through a manual clock source.
#pragma once

#include "kernel/clock.h"

inline TManualClockSource& TestClock() {
  static TManualClockSource source;
  static bool installed = [] {
    SetClockSource(&source);
    source.SetMonotonicMs(0);
    InitClock();  // the uptime counts from monotonic 0
    return true;
  }();
  (void)installed;
  return source;
}

inline void SetTestUptime(int32_t seconds) {
  TestClock().SetMonotonicMs(int64_t{seconds} * 1000);
  UpdateClock();
}
