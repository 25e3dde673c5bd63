// Millisecond stamp timers and second deadlines.
//
// A stamp timer is one 16-bit word owned by its user: the value of the millisecond stamp clock
// (GetMsStamp, 0..59999, one cycle a minute) at which it expires, or kMsTimerStopped. Delays are capped at
// 40000 ms so that a timer checked at least every 20 s never looks as if it were running again after it
// expired. A second deadline is a signed 32-bit uptime at which it expires. Both read the clock state that
// the kernel tick refreshes, and both run on the monotonic clock: a step of the wall clock moves neither.
#pragma once

#include <cstdint>

inline constexpr uint16_t kMsTimerWrap = 60000;
inline constexpr uint16_t kMsTimerMaxDelay = 40000;
inline constexpr uint16_t kMsTimerStopped = 0xFFFF;

void MsTimerArm(uint16_t& timer, uint16_t delay_ms);
uint16_t MsTimerRemaining(uint16_t& timer);  // 0..39999; 0 when stopped or expired (and then stopped)
bool MsTimerExpired(uint16_t& timer);
void MsTimerStop(uint16_t& timer);
uint16_t MsTimerElapsed(uint16_t& timer);  // ms since the stamp in the word (0xFFFF from 40000 on); re-stamps

void SecTimerArm(int32_t& deadline, int32_t seconds);
bool SecTimerExpired(int32_t deadline);
