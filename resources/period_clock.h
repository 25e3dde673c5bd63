// The period boundary clock of the record stores, dashboards and the data-center client: period choices
// 1..21 (the kernel's period codes: PeriodSeconds in kernel/clock.h), their texts, and the state that says
// when the next boundary has passed.
//
//   TPeriodState state;
//   state.Offset = 300;                       // boundaries 5 minutes after the quarter
//   PeriodBoundaryDue(11, state);             // prime once at start: reports the boundary just passed
//   ...
//   if (PeriodBoundaryDue(11, state)) TakeReading();   // once per quarter hour, at :05, :20, :35, :50
//
// Boundaries are whole multiples of the period on the local clock (zone and summer-time rule of the
// kernel), or on UTC when the state's GMT is set, shifted by the offset. Every period engine reads the time
// through one TPeriodClock, the kernel's by default, so that a test or a caller can put it anywhere.
#pragma once

#include <cstdint>
#include <string>

// Where the period engines read the time.
class TPeriodClock {
 public:
  // The UTC time now (seconds since 2000).
  virtual int32_t NowUtc() const = 0;
  // Local time minus UTC at that UTC time: the zone and the summer hour when it applies.
  virtual int32_t LocalShift(int32_t utc) const = 0;

 protected:
  ~TPeriodClock() = default;
};
// The kernel clock: NowUtc() and UtcToLocal of kernel/clock.h.
const TPeriodClock& KernelPeriodClock();

// One clock's state, kept by its user.
struct TPeriodState {
  uint8_t Choice = 0;  // the choice the state was computed for
  bool GMT = false;    // boundaries on UTC, else on local time
  int32_t Offset = 0;  // seconds the boundaries are shifted by
  int32_t Last = 0;    // last boundary passed (on the shifted clock)
  int32_t Next = 0;    // the boundary after it
};

// The value clamped to 0..21.
int ClampPeriodChoice(int value);
// The count, a blank and the unit text in the language (French when that language has none), at most 63
// characters ("10 Secondes", "1 Semaine"); "---" for 0 and above 21.
std::string PeriodText(int choice, int language);
// True once when a new boundary has passed since the last one the state saw. A change of choice resets
// the state, so the next call reports the boundary just passed; choice 0 is never due.
bool PeriodBoundaryDue(int choice, TPeriodState& state, const TPeriodClock& clock = KernelPeriodClock());
