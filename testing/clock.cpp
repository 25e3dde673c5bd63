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

namespace {
TManualClockSource& TestClockObject() {
  static TManualClockSource source;
  return source;
}
}  // namespace

bool IsTestClock(const TClockSource& source) {
  return &source == &TestClockObject();
}

TManualClockSource& TestClock() {
  TManualClockSource& source = TestClockObject();
  // Installed, the uptime counts from its monotonic 0 unless a kernel reset since (a tree built on it)
  // moved the origin: the clock is then set up again as on its first use.
  bool fresh = &CurrentClockSource() == &source;
  if (fresh) {
    UpdateClock();
    fresh = GetUptime() == source.ReadMonotonicMs() / 1000;
  }
  if (!fresh) {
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
