#include "testing/clock.h"

TManualClock::TManualClock() {
  SetClockSource(&source_);
}

TManualClock::TManualClock(int32_t utc_secs) : source_(utc_secs) {
  SetClockSource(&source_);
}

TManualClock::~TManualClock() {
  SetClockSource(nullptr);
}

void TManualClock::Init() {
  InitClock();
  UpdateClock();
}

void TManualClock::Tick(int64_t ms) {
  source_.AdvanceMs(ms);
  UpdateClock();
}

void TManualClock::GoToStamp(uint16_t stamp) {
  int64_t mono = source_.ReadMonotonicMs();
  int64_t step = ((stamp - mono % 60000) + 60000) % 60000;
  Tick(step);
}

TManualClockSource& TestClock() {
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

void SetTestUptime(int32_t seconds) {
  TestClock().SetMonotonicMs(int64_t{seconds} * 1000);
  UpdateClock();
}
