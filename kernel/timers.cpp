/*
 * Arms and reads two kinds of timer kept in the caller's own variables: millisecond stamps that
 * wrap every minute, and uptime deadlines in seconds that do not wrap.
 */
#include "kernel/timers.h"

#include "kernel/clock.h"

void MsTimerArm(uint16_t& timer, uint16_t delay_ms) {
  uint32_t v =
      static_cast<uint32_t>(GetMsStamp()) + (delay_ms > kMsTimerMaxDelay ? kMsTimerMaxDelay : delay_ms);
  // Armed at 50000 for 20000 ms, the sum 70000 becomes stamp 10000.
  if (v > kMsTimerWrap) v -= kMsTimerWrap;
  timer = static_cast<uint16_t>(v);  // exactly 60000 stands for 0 of the next minute
}

uint16_t MsTimerRemaining(uint16_t& timer) {
  if (timer == kMsTimerStopped) return 0;
  uint32_t now = GetMsStamp();
  uint32_t r = timer > now ? timer - now : kMsTimerWrap - (now - timer);
  // A stamp just passed looks almost a full cycle away: timer 10000 at 10005 gives 59995. Such
  // values mean expired, and the word is marked stopped so that later reads keep answering 0.
  if (r >= kMsTimerMaxDelay) {
    timer = kMsTimerStopped;
    return 0;
  }
  return static_cast<uint16_t>(r);
}

bool MsTimerExpired(uint16_t& timer) {
  return MsTimerRemaining(timer) == 0;
}

void MsTimerStop(uint16_t& timer) {
  timer = kMsTimerStopped;
}

uint16_t MsTimerElapsed(uint16_t& timer) {
  uint32_t a = timer > kMsTimerWrap ? kMsTimerWrap : timer;
  uint32_t now = GetMsStamp();
  timer = static_cast<uint16_t>(now);
  uint32_t r = now >= a ? now - a : kMsTimerWrap - (a - now);
  return r < kMsTimerMaxDelay ? static_cast<uint16_t>(r) : kMsTimerStopped;
}

void SecTimerArm(int32_t& deadline, int32_t seconds) {
  int64_t d = static_cast<int64_t>(GetUptime()) + seconds;
  // A deadline beyond the 32-bit range stays at its end instead of wrapping into the past.
  if (d > INT32_MAX) d = INT32_MAX;
  if (d < INT32_MIN) d = INT32_MIN;
  deadline = static_cast<int32_t>(d);
}

bool SecTimerExpired(int32_t deadline) {
  return GetUptime() >= deadline;
}
