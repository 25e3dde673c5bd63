// The clock control of the running program: a pipe through which whoever started the program moves its
// clock forward, so that an end-to-end test passes a long wait of the program (a 30 s retry, a poll period)
// without waiting for it.
//
// The control reads lines from the read end of a pipe inherited from the parent (--clock-control-fd): a
// line "+<ms>" (1..kClockSkipMaxMs) moves the wall clock and the monotonic clock forward together, as time
// passing does; the uptime, the millisecond stamps and every timer see the skip. Otherwise the clock runs at
// the machine's pace, offset by the sum of the skips. Skips only go forward; any other line (a sign, no
// digits, a value out of range, a line longer than kClockLineMax) is refused and logged, and the clock
// stays as it was. The end of the pipe ends the control; the clock keeps its offset.
//
// A skip is spread over the ticks that follow, one second per tick: every second of kernel time and of
// uptime is seen by a pass, as when time passes, due timers fire in their order, and the millisecond stamp
// timers (which tolerate 20 s between two looks) never see a jump they cannot tell from a timer still
// running. A 30 s skip thus takes 30 ticks, not the 3000 runs that 30 s of ticks would make. A line
// "+<ms>/<step>" asks for longer parts of that skip per tick (step 1..kClockSkipStepMaxMs ms): an hour in
// 360 ticks at 10 s, for a wait where no second matters but the last, still within the stamp timers' reach.
// Skips are applied in the order of their lines. When a skip is complete the log says "clock skipped <ms> ms
// in all" with the sum of the skips so far.
//
//   int pipe_fds[2];  // the child inherits pipe_fds[0] as descriptor 3: orvo --clock-control-fd 3
//   write(pipe_fds[1], "+30000\n", 7);  // the program's clock is 30 s later within 30 ticks
//   write(pipe_fds[1], "+3600000/10000\n", 15);  // an hour later within 360 ticks
//
// Only a pipe is accepted, so that nothing but the parent that holds its write end can move the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/event_loop.h"

// The largest skip of one line: one hour (3600 ticks, about 36 s of the machine's time).
inline constexpr int64_t kClockSkipMaxMs = 3600000;
// The longest line accepted, its line end not counted.
inline constexpr size_t kClockLineMax = 32;
// The part of a skip applied before one tick, unless its line asks for another.
inline constexpr int64_t kClockSkipStepMs = 1000;
// The longest part a line may ask for: half the 20 s that the millisecond stamp timers tolerate.
inline constexpr int64_t kClockSkipStepMaxMs = 10000;

class TClockSource;

// One skip asked for: its length, and the part of it applied before each tick.
struct TClockSkip {
  int64_t Ms = 0;
  int64_t StepMs = kClockSkipStepMs;
  bool operator==(const TClockSkip&) const = default;
};

// Parses one line of the control (without its line end): the skip, or nothing when the line is refused.
std::optional<TClockSkip> ParseClockSkipLine(const std::string& line);

class TClockControl final : public TFdOwner {
 public:
  // Watches `fd` (the read end of a pipe; made non-blocking and closed on exec) on the loop, and installs
  // the skipped clock over the clock source in place now. Check Opened() afterwards.
  TClockControl(TEventLoop& loop, int fd);
  // Puts back the clock source it replaced and closes the descriptor.
  ~TClockControl();
  TClockControl(const TClockControl&) = delete;
  TClockControl& operator=(const TClockControl&) = delete;

  // False when `fd` is not the read end of a pipe, or cannot be watched (nothing was installed then).
  bool Opened() const { return opened_; }

  // Before each tick: moves the clock forward by the next part of the skips asked for.
  void BeforeTick();

  void FdReady(int fd, uint32_t events) override;

 private:
  class TSkippedSource;

  void TakeLine();
  void Refuse(const std::string& why);
  void CloseFd();

  TEventLoop& loop_;
  int fd_ = -1;
  bool opened_ = false;
  std::unique_ptr<TSkippedSource> source_;
  TClockSource* replaced_ = nullptr;
  std::string line_;
  bool overlong_ = false;           // the rest of a refused long line is skipped up to its end
  std::deque<TClockSkip> pending_;  // asked for, not applied yet (the first one's rest first)
  int64_t total_ms_ = 0;            // asked for since the start
};
