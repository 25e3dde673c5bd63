/*
 * Derives period boundaries from the clock and words period choices for pages. PeriodBoundaryDue
 * computes the latest boundary anew on each call and compares it with the caller's TPeriodState,
 * so no timer runs and the caller must keep that state between calls. The unit table serves only
 * the texts.
 */
#include "resources/period_clock.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

class TKernelPeriodClock final : public TPeriodClock {
 public:
  int32_t NowUtc() const override { return ::NowUtc(); }
  int32_t LocalShift(int32_t utc) const override { return UtcToLocal(utc) - utc; }
};

// The unit texts "Seconde", "Secondes", "Minute", "Minutes", "Heure", "Heures", "Jour", "Jours", "Semaine".
constexpr int32_t kTextPeriodSecond = 973520;
constexpr int32_t kTextPeriodSeconds = 973521;
constexpr int32_t kTextPeriodMinute = 973522;
constexpr int32_t kTextPeriodMinutes = 973523;
constexpr int32_t kTextPeriodHour = 973524;
constexpr int32_t kTextPeriodHours = 973525;
constexpr int32_t kTextPeriodDay = 973526;
constexpr int32_t kTextPeriodDays = 973527;
constexpr int32_t kTextPeriodWeek = 973528;

struct TPeriodUnit {
  int32_t Seconds;
  int32_t One;   // text of a count of 1
  int32_t Many;  // text of a larger count
};
// Ordered from the largest unit down, because PeriodText takes the first one that divides the
// period: 7200 seconds become 2 hours, not 120 minutes.
constexpr TPeriodUnit kPeriodUnits[] = {
    {604800, kTextPeriodWeek, kTextPeriodWeek}, {86400, kTextPeriodDay, kTextPeriodDays},
    {3600, kTextPeriodHour, kTextPeriodHours},  {60, kTextPeriodMinute, kTextPeriodMinutes},
    {1, kTextPeriodSecond, kTextPeriodSeconds},
};

// Rounds toward minus infinity where plain division truncates toward zero: FloorDiv(-1, 900) is
// -1, not 0. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

const TPeriodClock& KernelPeriodClock() {
  static const TKernelPeriodClock clock;
  return clock;
}

int ClampPeriodChoice(int value) {
  return std::clamp(value, 0, kPeriodCodeMax);
}

std::string PeriodText(int choice, int language) {
  const int32_t seconds = PeriodSeconds(choice);
  if (seconds == 0) return "---";
  for (const TPeriodUnit& unit : kPeriodUnits) {
    if (seconds % unit.Seconds != 0) continue;
    const int32_t count = seconds / unit.Seconds;
    return CutText(IntToStr(count) + " " + GetTextLang(count == 1 ? unit.One : unit.Many, language, true),
                   63);
  }
  return "---";
}

bool PeriodBoundaryDue(int choice, TPeriodState& state, const TPeriodClock& clock) {
  if (state.Choice != choice) {
    state.Choice = static_cast<uint8_t>(ClampPeriodChoice(choice));
    state.Last = 0;
    state.Next = 0;
  }
  const int64_t period = PeriodSeconds(choice);
  if (period == 0) return false;
  const int32_t now = clock.NowUtc();
  const int64_t shift = state.GMT ? 0 : clock.LocalShift(now);
  const int64_t t = static_cast<int64_t>(now) - state.Offset;
  // Moved to local time, rounded down and moved back: with period 900, shift 3600 and t 1000,
  // FloorDiv(4600, 900) is 5, so the boundary is 4500 - 3600 = 900.
  const int64_t boundary = FloorDiv(t + shift, period) * period - shift;
  // Several boundaries missed between two calls are reported as one. After the clock is set back
  // nothing is due until a boundary later than Last is reached.
  if (state.Last >= boundary) return false;
  state.Last = static_cast<int32_t>(boundary);
  state.Next = static_cast<int32_t>(boundary + period);
  return true;
}
