// Sets the kernel uptime for communication tests through a manual clock source.
#pragma once

#include "kernel/clock.h"

// The test clock, installed as the kernel's clock source. A test that installed a clock of its own (and went
// back to the machine's clocks) leaves it uninstalled: it is installed again on its next use, with the
// uptime still counting from its monotonic 0, so that SetTestUptime moves the uptime whatever ran before.
inline TManualClockSource& TestClock() {
  static TManualClockSource source;
  if (&CurrentClockSource() != &source) {
    SetClockSource(&source);
    const int64_t now_ms = source.ReadMonotonicMs();
    source.SetMonotonicMs(0);
    InitClock();  // the uptime counts from monotonic 0
    source.SetMonotonicMs(now_ms);
    UpdateClock();
  }
  return source;
}

inline void SetTestUptime(int32_t seconds) {
  TestClock().SetMonotonicMs(int64_t{seconds} * 1000);
  UpdateClock();
}
