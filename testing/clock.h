// Clocks for tests, benchmarks and fuzz targets: a manual clock installed as the kernel's clock source for
// the life of an object, and the shared test clock through which communication tests set the uptime.
#pragma once

#include <cstdint>

#include "kernel/clock.h"

// A manual clock source installed as the kernel's clock while the object lives; the machine's clocks come
// back when it goes. Its time moves only when told to; the operations of the source are at hand on it.
class TManualClock {
 public:
  TManualClock();
  explicit TManualClock(int32_t utc_secs);
  ~TManualClock();
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  TManualClockSource& Source() { return source_; }

  // A kernel reset on this clock: the uptime restarts at 0 from the current reading.
  void Init();
  // One kernel tick later: both clocks move on by ms and the clock state is refreshed.
  void Tick(int64_t ms = 10);
  // Puts the stamp clock on a given value (the monotonic clock only moves forward).
  void GoToStamp(uint16_t stamp);

  // The source's own operations (read by the kernel at its next UpdateClock).
  void AdvanceMs(int64_t ms) { source_.AdvanceMs(ms); }
  void SetUtcSecs(int32_t utc_secs, int ms = 0) { source_.SetUtcSecs(utc_secs, ms); }
  void SetRealtimeMs(int64_t unix_ms) { source_.SetRealtimeMs(unix_ms); }
  void StepRealtimeMs(int64_t delta_ms) { source_.StepRealtimeMs(delta_ms); }
  void SetMonotonicMs(int64_t ms) { source_.SetMonotonicMs(ms); }
  void SetRealtimeFailing(bool failing) { source_.SetRealtimeFailing(failing); }
  int64_t ReadMonotonicMs() { return source_.ReadMonotonicMs(); }
  int64_t RealtimeMs() const { return source_.RealtimeMs(); }

 private:
  TManualClockSource source_;
};

// The test clock, installed as the kernel's clock source. A test that installed a clock of its own (and went
// back to the machine's clocks) leaves it uninstalled: it is installed again on its next use, with the
// uptime still counting from its monotonic 0, so that SetTestUptime moves the uptime whatever ran before.
TManualClockSource& TestClock();
// Whether the source is the shared test clock (asking does not install it).
bool IsTestClock(const TClockSource& source);

// Sets the kernel uptime through the test clock.
void SetTestUptime(int32_t seconds);

// Local time of the zone (hours from UTC) and summer-time switch while it lives; the zone and summer time
// before come back.
class TLocalZone {
 public:
  TLocalZone(int hours, bool summer) : zone_(GetTimeZoneHours()), summer_(GetSummerTime()) {
    SetTimeZoneHours(hours);
    SetSummerTime(summer);
  }
  ~TLocalZone() {
    SetTimeZoneHours(zone_);
    SetSummerTime(summer_);
  }
  TLocalZone(const TLocalZone&) = delete;
  TLocalZone& operator=(const TLocalZone&) = delete;

 private:
  int zone_;
  bool summer_;
};

// Local time equal to UTC (zone 0, no summer time) while it lives.
class TPlainLocalTime : public TLocalZone {
 public:
  TPlainLocalTime() : TLocalZone(0, false) {}
};
