/*
 * Keeps the current time as whole seconds since 2000-01-01 and converts between such seconds,
 * calendar records, texts and OLE dates. UpdateClock takes one reading from the current source
 * into TheClock, and the Now and Get functions answer from that snapshot, so the time stands still
 * between updates. InitClock has to run first to fix the start time and the origin of the uptime.
 * Conversions meet in TDateRecord: SecsToDateRecord and DateRecordToSecs link it to seconds,
 * WriteDateTime turns it into text, and ParseDateRecord reads it back. The zone and summer
 * settings act through UtcToLocal and LocalToUtc, and NowLocal caches its result until the time or
 * a setting changes.
 */
#include "kernel/clock.h"

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// ---------------------------------------------------------------------------------------------------------
// Small arithmetic and digit helpers (allocation-free appends)

int64_t FloorDiv(int64_t a, int64_t b) {
  // Division in C++ truncates toward zero, so a remainder with operands of opposite sign means the
  // quotient is one too high: -1 / 1000 gives 0 and is stepped down to -1.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// For a positive b the result lies in 0..b-1 even when a is negative: FloorMod(-1, 1000) is -1 -
// (-1 * 1000) = 999.
int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

// Sums are formed in 64 bits and pass through here, so a time beyond the 32-bit range sticks at
// its limit and does not wrap to the other end.
int32_t SaturateToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// An inverted range collapses to lo, so ClampInt(5, 3, 1) gives 3.
int ClampInt(int v, int lo, int hi) {
  if (hi < lo) hi = lo;
  return v < lo ? lo : (v > hi ? hi : v);
}

// The decimal digits of v, written from out on (at most 20); answers the end of them.
char* WriteUnsigned(char* out, uint64_t v) {
  // The largest 64-bit value has 20 digits, so 24 leaves room. Digits arrive lowest first and are
  // copied out in reverse; the do loop makes sure that 0 still yields one digit.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

void AppendUnsigned(std::string& out, uint64_t v) {
  char digits[24];
  out.append(digits, WriteUnsigned(digits, v));
}

// Exactly w characters: the lowest w digits of |n| zero-padded, the first replaced by "-" for negatives.
void AppendPadded(std::string& out, int64_t n, int w) {
  // Adding 1 before negating keeps the lowest int64_t value from overflowing, because its
  // magnitude does not fit in int64_t.
  uint64_t a = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  size_t start = out.size();
  out.append(static_cast<size_t>(w), '0');
  for (int i = w - 1; i >= 0 && a != 0; --i) {
    out[start + static_cast<size_t>(i)] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  // The sign takes the place of the leading digit and does not widen the field: -5 in width 3
  // gives "-05", while -1234 in width 4 gives "-234".
  if (n < 0 && w > 0) out[start] = '-';
}

void AppendTwo(std::string& out, int n) {
  AppendPadded(out, n < 0 ? 0 : n % 100, 2);
}

// Characters from 1-based position pos, at most n of them.
std::string_view Slice(std::string_view s, size_t pos, size_t n) {
  // substr throws when its start lies past the end, so this test lets the parsers ask for any
  // position of a text that is too short and get an empty piece.
  if (pos == 0 || pos > s.size()) return {};
  return s.substr(pos - 1, n);
}

constexpr const char* kDayAbbrev[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Day of the year, counted from 1, on which each month starts; the second row is for leap years.
// DayOfYear and SecsToDateRecord both depend on this 1-based count.
constexpr int kMonthStart[2][12] = {{1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
                                    {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336}};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Seconds in 1461 days, that is one leap year followed by three common years.
constexpr int32_t kFourYears = 126230400;
// Start of each year within a four-year group. The group opens with the leap year, hence the first
// step of 366 * 86400 = 31622400 and then steps of 365 days.
constexpr int32_t kYearInGroup[4] = {0, 31622400, 63158400, 94694400};
constexpr int32_t kDay = 86400;

// Texts of the text table.
constexpr int32_t kDateFormatNames = 904000;  // "|"-separated names of formats 0..17
constexpr int32_t kHourText = 904001;         // its first letter marks the zone hours

// ---------------------------------------------------------------------------------------------------------
// Clock state

struct TClockState {
  // Seconds since 2000-01-01 UTC; 0 after a failed or out-of-range reading.
  int32_t Utc = 0;
  bool BasePending = true;  // the next reading becomes the uptime's origin
  int64_t BaseMonotonicMs = 0;
  int32_t Uptime = 0;
  // Millisecond part of the same reading that gave Utc, 0..999.
  uint16_t Ms = 0;
  // Monotonic milliseconds within a minute, 0..59999, which is why 16 bits are enough.
  uint16_t Stamp = 0;
  // The value of Utc when InitClock ran.
  int32_t Start = 0;
  uint8_t DefaultFormat = 0;
  // Whole hours, held to -13..14 by SetTimeZoneHours; the summer hour is not included.
  int8_t Zone = 0;
  bool Summer = false;
  // CacheLocal belongs to CacheUtc under the current zone and summer settings; a change of either
  // setting must clear this flag.
  bool CacheValid = false;
  int32_t CacheUtc = 0;
  int32_t CacheLocal = 0;
};

TClockState TheClock;
TSystemClockSource SystemSource;
// SetClockSource replaces null by the system source, so callers may dereference this without a
// test. The pointer is borrowed, and a source must outlive its use here.
TClockSource* Source = &SystemSource;

// The summer hour for a time given in the zone's standard time (or, for LocalToUtc, the local time).
int32_t SummerHour(int32_t s) {
  // Summer time runs from 02:00 on the last Sunday of March to 02:00 standard time on the last
  // Sunday of October. Weekdays count from 1 for Monday to 7 for Sunday.
  if (!TheClock.Summer) return 0;
  TDateRecord r = SecsToDateRecord(s);
  int dow = DayOfWeek(s);
  int day = r.Day;
  switch (r.Month) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return 3600;
    case 3:
      if (day < 25) return 0;
      // A Sunday on the 25th or later is the last one of a 31-day month, so this is the day of the
      // change and the hour decides.
      if (dow == 7) return r.Hour >= 2 ? 3600 : 0;
      // The latest Sunday was on day - dow, and summer has begun if that is 25 or more. Wednesday
      // the 29th gives 3 <= 4: the Sunday was the 26th.
      return dow <= day - 25 ? 3600 : 0;
    case 10:
      if (day <= 24) return 3600;
      if (dow == 7) return r.Hour <= 1 ? 3600 : 0;
      // The mirrored test: summer still holds while the last Sunday lies ahead. Wednesday the 29th
      // gives 3 > 4, which is false, so the hour is already gone.
      return dow > day - 25 ? 3600 : 0;
    default:
      return 0;
  }
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that the leap day falls at the very end of the year and the
  // month lengths follow one formula.
  y -= m <= 2;
  // Dividing by 400 must round down for negative years too, which keeps the year within the era at
  // 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself: era 4, day 135080 of the era, 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same year that starts in March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out before dividing by 365. The last day of an era shows why each term
  // is needed: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next calendar year.
  y += m <= 2;
}

constexpr int64_t kOleUnixDay = 25569;  // OLE date of 1970-01-01

// Applies the full Gregorian leap rule, unlike IsLeapYear. The month is tested first because it
// indexes kMonthDays.
bool IsCivilDate(int64_t year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = month == 2 && leap ? 29 : kMonthDays[month - 1];
  return day <= days;
}

// The whole part counts days and the fraction is the share of the day: 2000-01-01 12:00 gives
// 10957 + 25569 + 0.5 = 36526.5. The fields must already be valid.
double OleDate(int64_t year, int month, int day, int hour, int minute, int second, int ms) {
  double days = static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kOleUnixDay);
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
  return days + time;
}

void AppendMs3(std::string& out, int ms) {
  AppendPadded(out, ms, 3);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Clock sources

bool TSystemClockSource::ReadRealtimeMs(int64_t& ms) {
  timespec ts{};
  // On failure ms is left untouched and only the return value tells.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return true;
}

int64_t TSystemClockSource::ReadMonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TManualClockSource::TManualClockSource(int32_t utc_secs, int64_t monotonic_ms)
    : realtime_ms_((kUnixTo2000Secs + utc_secs) * 1000), monotonic_ms_(monotonic_ms) {}

bool TManualClockSource::ReadRealtimeMs(int64_t& ms) {
  if (realtime_failing_) return false;
  ms = realtime_ms_;
  return true;
}

// Moves both clocks together, as passing time does.
void TManualClockSource::AdvanceMs(int64_t ms) {
  realtime_ms_ += ms;
  monotonic_ms_ += ms;
}

// Moves the real time alone, as when a machine clock is set; the monotonic reading, and with it
// the uptime, does not jump.
void TManualClockSource::SetUtcSecs(int32_t utc_secs, int ms) {
  realtime_ms_ = (kUnixTo2000Secs + utc_secs) * 1000 + ms;
}

void SetClockSource(TClockSource* source) {
  Source = source != nullptr ? source : &SystemSource;
}

TClockSource& CurrentClockSource() {
  return *Source;
}

// ---------------------------------------------------------------------------------------------------------
// Kernel clock

void UpdateClock() {
  // Both values start at 0 and are filled only by a usable reading, so after a failure Utc and Ms
  // are 0 while the uptime still advances.
  int32_t utc = 0;
  uint16_t ms = 0;
  int64_t realtime_ms = 0;
  if (Source->ReadRealtimeMs(realtime_ms)) {
    // Outside 2000-01-01 .. 2068-01-19 the reading cannot be kernel time: it counts as a failed reading.
    int64_t secs = FloorDiv(realtime_ms, 1000) - kUnixTo2000Secs;
    if (secs >= 0 && secs <= std::numeric_limits<int32_t>::max()) {
      utc = static_cast<int32_t>(secs);
      ms = static_cast<uint16_t>(FloorMod(realtime_ms, 1000));
    }
  }
  int64_t mono = Source->ReadMonotonicMs();
  // The first reading after InitClock becomes the origin, which makes the uptime 0 at that moment.
  if (TheClock.BasePending) {
    TheClock.BaseMonotonicMs = mono;
    TheClock.BasePending = false;
  }
  TheClock.Utc = utc;
  TheClock.Ms = ms;
  TheClock.Uptime = SaturateToInt32(FloorDiv(mono - TheClock.BaseMonotonicMs, 1000));
  // Only the position within the minute is kept: a reading of 61234 ms gives 1234. Differences
  // between stamps therefore have to allow for the step from 59999 back to 0.
  TheClock.Stamp = static_cast<uint16_t>(FloorMod(mono, 60000));
}

void InitClock() {
  // The uptime restarts at 0 from this reading.
  TheClock.DefaultFormat = 2;
  TheClock.Ms = 0;
  // Must be set before UpdateClock, which takes the new origin; Start in turn needs the Utc read
  // there.
  TheClock.BasePending = true;
  UpdateClock();
  TheClock.Start = TheClock.Utc;
}

bool RefreshClock() {
  UpdateClock();
  return true;
}

int32_t NowUtc() {
  return TheClock.Utc;
}

// The conversion runs once per distinct second. Comparing CacheUtc catches a moved clock, and
// CacheValid catches a changed zone or summer setting.
int32_t NowLocal() {
  if (!TheClock.CacheValid || TheClock.CacheUtc != TheClock.Utc) {
    TheClock.CacheUtc = TheClock.Utc;
    TheClock.CacheLocal = UtcToLocal(TheClock.Utc);
    TheClock.CacheValid = true;
  }
  return TheClock.CacheLocal;
}

int32_t GetUptime() {
  return TheClock.Uptime;
}
uint16_t GetClockMs() {
  return TheClock.Ms;
}
uint16_t GetMsStamp() {
  return TheClock.Stamp;
}
int64_t ReadMonotonicMsNow() {
  // Reads the source afresh and leaves TheClock alone. The qualified call binds directly to the
  // system source's method and skips the virtual dispatch.
  return Source == &SystemSource ? SystemSource.TSystemClockSource::ReadMonotonicMs()
                                 : Source->ReadMonotonicMs();
}
int32_t GetKernelStartTime() {
  return TheClock.Start;
}
uint8_t GetDefaultDateFormat() {
  return TheClock.DefaultFormat;
}
// The zone alone in seconds; the summer hour is not part of it.
int32_t GetTimeZoneOffset() {
  return TheClock.Zone * 3600;
}

void SetTimeZoneHours(int hours) {
  // Clamping comes before the narrowing cast, so a wild value cannot wrap into a plausible zone.
  TheClock.Zone = static_cast<int8_t>(ClampInt(hours, -13, 14));
  TheClock.CacheValid = false;
}

int GetTimeZoneHours() {
  return TheClock.Zone;
}

void SetSummerTime(bool on) {
  TheClock.Summer = on;
  TheClock.CacheValid = false;
}

bool GetSummerTime() {
  return TheClock.Summer;
}

bool IsSummerTimeLocal(int32_t local_secs) {
  return SummerHour(local_secs) != 0;
}

// Nothing is set from utc_secs: a difference above the tolerance only makes the clock read its
// source again, and the answer is false in either case.
bool SetClockUtc(int32_t utc_secs, uint16_t tolerance) {
  // The machine clock is left alone; the uptime runs on the monotonic clock and stays continuous.
  int64_t diff = static_cast<int64_t>(utc_secs) - NowUtc();
  if ((diff < 0 ? -diff : diff) > tolerance) UpdateClock();
  return false;
}

bool SetClockLocal(int32_t local_secs, uint16_t tolerance) {
  return SetClockUtc(LocalToUtc(local_secs), tolerance);
}

// 0 stands for no time and stays 0.
int32_t UtcToLocal(int32_t t) {
  if (t == 0) return 0;
  // Values below one day are bare times of day and get no zone shift; they also fall on 1 January,
  // where the summer hour is 0. With zone 1 and summer time on, 12:00 UTC in July becomes 13:00
  // standard time and then 14:00.
  int32_t s = t >= kDay ? SaturateToInt32(static_cast<int64_t>(t) + TheClock.Zone * 3600) : t;
  return SaturateToInt32(static_cast<int64_t>(s) + SummerHour(s));
}

int32_t LocalToUtc(int32_t t) {
  if (t == 0) return 0;
  int32_t s = t >= kDay ? SaturateToInt32(static_cast<int64_t>(t) - TheClock.Zone * 3600) : t;
  // The summer rule is applied to the local time t, not to s. In the October hour that occurs
  // twice, 02:00 to 02:59, the time counts as standard time.
  return SaturateToInt32(static_cast<int64_t>(s) - SummerHour(t));
}

// The distance counts in both directions, so a time n seconds in the future passes as well. The
// subtraction is done in 64 bits because two 32-bit times can lie further apart than an int32_t
// holds.
bool AgeAtLeast(int32_t t, int32_t n) {
  int64_t diff = static_cast<int64_t>(t) - NowUtc();
  return (diff < 0 ? -diff : diff) >= n;
}

bool AgeAtLeastLocal(int32_t t, int32_t n) {
  int64_t diff = static_cast<int64_t>(t) - NowLocal();
  return (diff < 0 ? -diff : diff) >= n;
}

// ---------------------------------------------------------------------------------------------------------
// Calendar

int YearOffset(int year) {
  // Accepts an offset or a full year: 59 and 2059 both give 59. Other years give 0, the same as
  // 2000.
  if (year >= 0 && year <= 59) return year;
  if (year >= 2000 && year <= 2059) return year - 2000;
  return 0;
}

bool IsLeapYear(int year) {
  // Within 2000..2059 each fourth year is a leap year, 2000 included, so the century rule is not
  // needed.
  return YearOffset(year) % 4 == 0;
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthDays[month - 1];
}

int DayOfYear(const TDateRecord& r) {
  // 0 marks a record without a valid month, and DateRecordToSecs then leaves the days out.
  if (r.Month < 1 || r.Month > 12) return 0;
  return kMonthStart[IsLeapYear(r.Year) ? 1 : 0][r.Month - 1] + r.Day - 1;
}

int DayOfYearYMD(int year, int month, int day) {
  return DayOfYear(EncodeDateRecord(year, month, day, 0, 0, 0, 0));
}

int DayOfYearOfSecs(int32_t secs) {
  return DayOfYear(SecsToDateRecord(secs));
}

// Answers 1 for Monday to 7 for Sunday. Day 0, 2000-01-01, was a Saturday: (0 + 5) mod 7 + 1 = 6.
int DayOfWeek(int32_t secs) {
  // Whole days counted toward zero, as the stored times do; the weekday itself never leaves 1..7.
  return static_cast<int>(FloorMod(secs / kDay + 5, 7)) + 1;
}

// A week belongs to the year that holds its Thursday, and week 1 is the one with 4 January. For
// 2005-01-01, a Saturday, the Thursday is 2004-12-30; week 1 of 2004 began on 2003-12-29, 367 days
// earlier, and 367 / 7 + 1 gives week 53.
int WeekOfYear(int32_t t) {
  int64_t thursday = static_cast<int64_t>(t) + (4 - DayOfWeek(t)) * static_cast<int64_t>(kDay);
  int32_t th = SaturateToInt32(thursday);
  // The Thursday's year may be 2060 for the last days of 2059: its start is computed without the 2000..2059
  // limit of the other calendar operations, so those days belong to week 1 as they should.
  int off = SecsToDateRecord(th).Year;
  // 259200 seconds are three days, which leads from 1 January to 4 January.
  int64_t jan4 = static_cast<int64_t>(off / 4) * kFourYears + kYearInGroup[off % 4] + 259200;
  int32_t j4 = SaturateToInt32(jan4);
  int64_t monday1 = jan4 + (1 - DayOfWeek(j4)) * static_cast<int64_t>(kDay);
  return static_cast<int>((thursday - monday1) / 604800 + 1);
}

int32_t YearStartSecs(int year) {
  int off = YearOffset(year);
  // For 2005 the offset is 5: one group of 126230400 plus 31622400 gives 157852800. The highest
  // offset, 59, still fits in 32 bits.
  return (off / 4) * kFourYears + kYearInGroup[off % 4];
}

// Days count from 1, and a day outside the year gives 0.
int32_t YearDayToSecs(int year, int day) {
  int days = IsLeapYear(year) ? 366 : 365;
  if (day <= 0 || day > days) return 0;
  return YearStartSecs(year) + (day - 1) * kDay;
}

int32_t StartOfDay(int32_t secs) {
  return (secs / kDay) * kDay;
}

int32_t DateOf(int32_t secs) {
  TDateRecord r = SecsToDateRecord(secs);
  r.Hour = r.Minute = r.Second = 0;
  return DateRecordToSecs(r);
}

int32_t TimeOf(int32_t secs) {
  TDateRecord r = SecsToDateRecord(secs);
  // With month 0 DayOfYear answers 0, and year 0 starts at second 0, so only the time of day is
  // left in the sum.
  r.Year = r.Month = r.Day = 0;
  return DateRecordToSecs(r);
}

int32_t StartOfWeek(int32_t secs) {
  // Goes back to Monday 00:00. In the first days of 2000 this is below zero: for Saturday
  // 2000-01-01 it gives -5 * 86400 = -432000.
  return StartOfDay(secs) - (DayOfWeek(secs) - 1) * kDay;
}

int32_t StartOfMonth(int32_t secs) {
  TDateRecord r = SecsToDateRecord(secs);
  r.Day = 1;
  r.Hour = r.Minute = r.Second = 0;
  return DateRecordToSecs(r);
}

int32_t StartOfYear(int32_t secs) {
  return YearStartSecs(SecsToDateRecord(secs).Year);
}

void ClearDateRecord(TDateRecord& r) {
  r = TDateRecord{};
}

// Values out of range are moved to the nearest limit and not refused; a year outside the range
// becomes 2000.
TDateRecord EncodeDateRecord(int year, int month, int day, int hour, int minute, int second, int ms) {
  TDateRecord r;
  r.Year = static_cast<uint8_t>(YearOffset(year));
  r.Month = static_cast<uint8_t>(ClampInt(month, 1, 12));
  // Year and month must be settled first, since they decide the last day: 31 February 2001 becomes
  // the 28th.
  r.Day = static_cast<uint8_t>(ClampInt(day, 1, DaysInMonth(r.Year, r.Month)));
  r.Hour = static_cast<uint8_t>(ClampInt(hour, 0, 23));
  r.Minute = static_cast<uint8_t>(ClampInt(minute, 0, 59));
  r.Second = static_cast<uint8_t>(ClampInt(second, 0, 59));
  r.Ms = static_cast<uint16_t>(ClampInt(ms, 0, 999));
  return r;
}

int32_t EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  return DateRecordToSecs(EncodeDateRecord(year, month, day, hour, minute, second, ms));
}

TDateRecord SecsToDateRecord(int32_t t) {
  // Times before 2000 cannot be held by the record and count as its first second.
  if (t < 0) t = 0;
  int32_t group = t / kFourYears;
  int year = 4 * group;
  // Day within the four-year group, 1..1461.
  int n = (t - group * kFourYears) / kDay + 1;
  // The leap year comes first with 366 days, then common years of 365. Day 1461 goes 1095, 730,
  // 365: year 3 of the group, its last day.
  if (n > 366) {
    year++;
    n -= 366;
    while (n > 365) {
      year++;
      n -= 365;
    }
  }
  const int* starts = kMonthStart[year % 4 == 0 ? 1 : 0];
  // Searches back from December for the last month that starts on or before day n; January starts
  // on day 1, so the search ends there at the latest.
  int month = 12;
  while (month > 1 && starts[month - 1] > n) month--;
  int32_t of_day = t % kDay;
  TDateRecord r;
  r.Year = static_cast<uint8_t>(year);
  r.Month = static_cast<uint8_t>(month);
  r.Day = static_cast<uint8_t>(n - starts[month - 1] + 1);
  r.Hour = static_cast<uint8_t>(of_day / 3600);
  r.Minute = static_cast<uint8_t>(of_day / 60 % 60);
  r.Second = static_cast<uint8_t>(of_day % 60);
  r.Ms = 0;
  return r;
}

int32_t DateRecordToSecs(const TDateRecord& r) {
  int64_t s = YearStartSecs(r.Year);
  int doy = DayOfYear(r);
  // A record without a valid month contributes only the start of its year and its time of day. The
  // milliseconds are dropped.
  if (doy != 0) s += static_cast<int64_t>(doy - 1) * kDay;
  s += r.Hour * 3600 + r.Minute * 60 + r.Second;
  return SaturateToInt32(s);
}

TDateRecord NowDateRecord() {
  return SecsToDateRecord(NowLocal());
}

// ---------------------------------------------------------------------------------------------------------
// Texts

namespace {

// The longest date text any format writes, and the room a writer has for it.
constexpr size_t kDateTextMax = 63;
// TDateWriter does not check this room, so a new format has to stay within it; the longest present
// one, such as "Sat, 01 Jan 2000 00:00:00 GMT", takes 29 characters.
constexpr size_t kDateTextRoom = 80;

// Writes the characters of a date text straight into a fixed array: no text grows character by character.
class TDateWriter {
 public:
  explicit TDateWriter(char (&text)[kDateTextRoom]) : text_(text) {}
  size_t Size() const { return size_; }
  void Char(char c) { text_[size_++] = c; }
  void Text(std::string_view s) {
    for (char c : s) Char(c);
  }
  // Two digits: the lowest two of n (0 for a negative n).
  void Two(int n) {
    const int v = n < 0 ? 0 : n % 100;
    Char(static_cast<char>('0' + v / 10));
    Char(static_cast<char>('0' + v % 10));
  }
  void Unsigned(uint64_t v) {
    char digits[24];
    Text(std::string_view(digits, WriteUnsigned(digits, v)));
  }
  // Exactly w characters: the lowest w digits of |n| zero-padded, the first replaced by "-" for negatives.
  void Padded(int64_t n, int w) {
    uint64_t a = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    const size_t start = size_;
    for (int i = 0; i < w; ++i) Char('0');
    for (int i = w - 1; i >= 0 && a != 0; --i) {
      text_[start + static_cast<size_t>(i)] = static_cast<char>('0' + a % 10);
      a /= 10;
    }
    if (n < 0 && w > 0) text_[start] = '-';
  }
  // Decimal digits with a blank before every group of three counted from the right.
  void Grouped(int64_t n) {
    uint64_t a = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    if (n < 0) Char('-');
    char digits[24];
    const int count = static_cast<int>(WriteUnsigned(digits, a) - digits);
    for (int i = 0; i < count; ++i) {
      Char(digits[i]);
      const int after = count - 1 - i;  // digits still to come
      // Counting the digits still to come places the blanks from the right: 1234567 becomes "1 234
      // 567".
      if (after > 0 && after % 3 == 0) Char(' ');
    }
  }

 private:
  char* text_;
  size_t size_ = 0;
};

// Writes the text of format 0..20 into text; its length (0 for any other format), at most kDateTextMax.
size_t WriteDateTime(char (&text)[kDateTextRoom], const TDateRecord& r, int format) {
  // Format 0 stands for format 2, here as in ParseDateRecord, so both directions agree.
  if (format == 0) format = 2;
  TDateWriter out(text);
  auto date_short = [&] {  // DD/MM/YY
    out.Two(r.Day);
    out.Char('/');
    out.Two(r.Month);
    out.Char('/');
    out.Two(r.Year);
  };
  auto date_long = [&] {  // DD/MM/YYYY
    out.Two(r.Day);
    out.Char('/');
    out.Two(r.Month);
    out.Char('/');
    out.Unsigned(r.Year + 2000u);
  };
  auto hh_mm = [&] {
    out.Two(r.Hour);
    out.Char(':');
    out.Two(r.Minute);
  };
  auto hh_mm_ss = [&](char before_seconds) {
    hh_mm();
    out.Char(before_seconds);
    out.Two(r.Second);
  };
  auto iso_like = [&](bool day_first, char middle) {  // YYYY-MM-DD hh:mm:ss
    out.Unsigned(r.Year + 2000u);
    out.Char('-');
    out.Two(day_first ? r.Day : r.Month);
    out.Char('-');
    out.Two(day_first ? r.Month : r.Day);
    out.Char(middle);
    hh_mm_ss(':');
  };
  // Hours formats treat the record as a duration counted from 2000-01-01 00:00: 2 January 02:03:04
  // is 93784 seconds and gives "000026".
  auto hours = [&] { out.Padded(DateRecordToSecs(r) / 3600, 6); };
  switch (format) {
    case 1:
      date_short();
      out.Char(' ');
      hh_mm();
      break;
    case 2:
      date_long();
      out.Char(' ');
      hh_mm_ss(':');
      break;
    case 3:
      date_short();
      break;
    case 4:
      date_long();
      break;
    case 5:
      hh_mm();
      break;
    case 6:
      hh_mm_ss(':');
      break;
    case 7:
    case 8:
      if (format == 7) {
        out.Two(r.Year);
      } else {
        out.Unsigned(r.Year + 2000u);
      }
      out.Two(r.Month);
      out.Two(r.Day);
      out.Two(r.Hour);
      out.Two(r.Minute);
      out.Two(r.Second);
      break;
    case 9:
    case 10: {
      int dow = DayOfWeek(DateRecordToSecs(r));
      out.Text(kDayAbbrev[dow - 1]);
      out.Text(", ");
      out.Two(r.Day);
      out.Char(' ');
      // The test keeps the index inside the table; a record without a valid month gets no name,
      // but the blanks around it stay.
      if (r.Month >= 1 && r.Month <= 12) out.Text(kMonthAbbrev[r.Month - 1]);
      out.Char(' ');
      out.Unsigned(r.Year + 2000u);
      out.Char(' ');
      hh_mm_ss(':');
      // The suffix is only text, as is the "Z" of format 20: no conversion takes place, so the
      // record must already hold UTC.
      if (format == 10) out.Text(" GMT");
      break;
    }
    case 11:
      if (r.Month >= 1 && r.Month <= 12) out.Text(kMonthAbbrev[r.Month - 1]);
      out.Char(' ');
      out.Two(r.Day);
      out.Char(' ');
      hh_mm();
      break;
    case 12:
      // Also a duration: 93784 seconds become 0001.02:03'04", one whole day and the remaining
      // clock time.
      out.Padded(DateRecordToSecs(r) / kDay, 4);
      out.Char('.');
      hh_mm_ss('\'');
      out.Char('"');
      break;
    case 13:
      out.Grouped(DateRecordToSecs(r));
      out.Char('"');
      break;
    case 14:
      out.Two(r.Day);
      out.Two(r.Month);
      out.Two(r.Year);
      out.Two(r.Hour);
      out.Two(r.Minute);
      out.Two(r.Second);
      break;
    case 15:
      hours();
      break;
    case 16:
    case 17:
      hours();
      out.Char(':');
      out.Two(r.Minute);
      out.Char('\'');
      if (format == 17) {
        out.Two(r.Second);
        out.Char('"');
      }
      break;
    case 18:
      // Format 18 has the day before the month, so 31 December 2001 starts with "2001-31-12".
      iso_like(true, ' ');
      break;
    case 19:
      iso_like(false, ' ');
      break;
    case 20:
      iso_like(false, 'T');
      out.Char('Z');
      break;
    default:
      break;
  }
  // This limits only the reported length; it does not protect the array while the characters are
  // being written.
  return std::min(out.Size(), kDateTextMax);
}

}  // namespace

void AppendDateTime(std::string& out, const TDateRecord& r, int format) {
  char text[kDateTextRoom];
  out.append(text, WriteDateTime(text, r, format));
}

std::string FormatDateTime(const TDateRecord& r, int format) {
  char text[kDateTextRoom];
  return std::string(text, WriteDateTime(text, r, format));
}

std::string FormatSecs(int32_t secs, int format) {
  return FormatDateTime(SecsToDateRecord(secs), format);
}

// Keeps the last text of each format and rewrites it only for other seconds. The view points into
// that slot, so a later call with the same format and another time changes the characters behind
// it.
std::string_view SecsText(int32_t secs, int format) {
  if (format < 0 || format > kDateFormatCount) return {};
  struct TKept {
    int32_t Secs = 0;
    // Needed because 0 is a valid time and cannot mark an empty slot.
    bool Made = false;
    uint8_t Size = 0;
    char Text[kDateTextRoom];
  };
  static TKept kept[kDateFormatCount + 1];
  TKept& k = kept[format];
  if (!k.Made || k.Secs != secs) {
    k.Size = static_cast<uint8_t>(WriteDateTime(k.Text, SecsToDateRecord(secs), format));
    k.Secs = secs;
    k.Made = true;
  }
  return std::string_view(k.Text, k.Size);
}

std::string FormatSecsOrEmpty(int32_t secs, int format) {
  return secs == 0 ? std::string() : FormatSecs(secs, format);
}

namespace {

// Expresses a duration as the date that many seconds after 2000-01-01, held to 0 and the 32-bit
// maximum: 26 h 3 min 4 s is 2 January 2000 02:03:04, and DateRecordToSecs turns it back into
// 93784.
TDateRecord DurationRecord(int64_t hours, int64_t minutes, int64_t seconds) {
  int64_t total = hours * 3600 + minutes * 60 + seconds;
  if (total < 0) total = 0;
  if (total > std::numeric_limits<int32_t>::max()) total = std::numeric_limits<int32_t>::max();
  return SecsToDateRecord(static_cast<int32_t>(total));
}

int ToInt(int64_t v) {
  return static_cast<int>(v);
}

// Field indexes: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second; -1 ends the scanning.
constexpr int kDateOrder[6] = {2, 1, 0, 3, 4, 5};
// A plain "hh:mm" fills the first two entries. If more numbers follow, the third is the year and
// the next ones replace hour and minute and add the second.
constexpr int kFormat5Order[6] = {3, 4, 0, 3, 4, 5};
constexpr int kFormat6Order[6] = {3, 4, 5, 3, 4, 5};
// The year is not listed and the month is read by its name, so only day, hour and minute are
// scanned; -1 stops there.
constexpr int kFormat11Order[6] = {2, 3, 4, -1, -1, -1};

// Reads up to six numbers from the start of the text into the fields named by order. A scan skips blanks
// and reads digits; the character that ends a number is consumed; a scan without digits leaves its field.
void ScanNumbers(std::string_view text, const int (&order)[6], int64_t (&f)[6]) {
  size_t i = 0;
  for (int scan = 0; scan < 6 && order[scan] >= 0 && i < text.size(); ++scan) {
    while (i < text.size() && text[i] == ' ') i++;
    bool digit = false;
    int64_t v = 0;
    while (i < text.size()) {
      // The index moves past the character even when it is no digit, which is how separators are
      // consumed. In "1//2" the second scan meets only "/", leaves its field alone, and the 2 goes
      // to the third.
      char c = text[i++];
      if (c < '0' || c > '9') break;
      digit = true;
      // Further digits are consumed but no longer added once the value is large, so v cannot
      // overflow; SaturateToInt32 then cuts it to the 32-bit limit.
      if (v < 10000000000LL) v = v * 10 + (c - '0');
    }
    if (digit) f[order[scan]] = SaturateToInt32(v);
  }
}

}  // namespace

// Fields that the text does not supply stay 0, and EncodeDateRecord raises month and day to 1:
// "12:30" in format 5 becomes 2000-01-01 12:30. Values out of range are clamped, so no error is
// reported.
TDateRecord ParseDateRecord(std::string_view text, int format) {
  if (format == 0) format = 2;
  int64_t f[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
  // Arguments are 1-based positions of year (with its length), month, day, hour, minute and
  // second. A short text yields empty slices for the positions it lacks.
  auto fixed = [&](size_t yp, size_t yl, size_t mp, size_t dp, size_t hp, size_t ip, size_t sp) {
    f[0] = StrToInt(Slice(text, yp, yl));
    f[1] = StrToInt(Slice(text, mp, 2));
    f[2] = StrToInt(Slice(text, dp, 2));
    f[3] = StrToInt(Slice(text, hp, 2));
    f[4] = StrToInt(Slice(text, ip, 2));
    f[5] = StrToInt(Slice(text, sp, 2));
  };
  switch (format) {
    case 7:
      fixed(1, 2, 3, 5, 7, 9, 11);
      break;
    case 8:
      fixed(1, 4, 5, 7, 9, 11, 13);
      break;
    case 14:
      fixed(5, 2, 3, 1, 7, 9, 11);
      break;
    case 18:
      // Month at 9 and day at 6, matching the day-first order that WriteDateTime uses for format
      // 18.
      fixed(1, 4, 9, 6, 12, 15, 18);
      break;
    case 19:
    case 20:
      fixed(1, 4, 6, 9, 12, 15, 18);
      break;
    case 9:
    case 10: {
      // The weekday before the comma is ignored. The positions below count within the rest, as in
      // "04 Mar 2001 05:06:07": day 1, month 4, year 8, hour 13, minute 16, second 19.
      std::string_view rest = FieldView(text, 2, ',');
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      f[2] = StrToInt(Slice(rest, 1, 2));
      f[1] = MonthByAbbrev(Slice(rest, 4, 3));
      f[0] = StrToInt(Slice(rest, 8, 4));
      f[3] = StrToInt(Slice(rest, 13, 2));
      f[4] = StrToInt(Slice(rest, 16, 2));
      f[5] = StrToInt(Slice(rest, 19, 2));
      break;
    }
    case 15:
    case 16:
    case 17: {
      int64_t h = StrToInt(FieldView(text, 1, ':'));
      int64_t m = 0, s = 0;
      if (format >= 16) {
        std::string_view ms = FieldView(text, 2, ':');
        m = StrToInt(FieldView(ms, 1, '\''));
        if (format == 17) s = StrToInt(FieldView(ms, 2, '\''));
      }
      return DurationRecord(h, m, s);
    }
    case 12: {
      // Duration written as days "." hh ":" mm "'" ss.
      std::string_view clock = FieldView(text, 2, '.');
      int64_t days = StrToInt(FieldView(text, 1, '.'));
      int64_t h = StrToInt(FieldView(clock, 1, ':'));
      std::string_view ms = FieldView(clock, 2, ':');
      // Days are folded into hours, since DurationRecord takes no days: 1 day and 2 hours are
      // passed as 26.
      return DurationRecord(days * 24 + h, StrToInt(FieldView(ms, 1, '\'')),
                            StrToInt(FieldView(ms, 2, '\'')));
    }
    case 13: {
      // Duration in seconds with blanks between the groups of digits.
      int64_t v = 0;
      for (char c : text) {
        if (c == ' ') continue;
        // Blanks are skipped and the first other character ends the number, so the closing quote
        // that format 13 writes is not read.
        if (c < '0' || c > '9') break;
        if (v < 10000000000LL) v = v * 10 + (c - '0');
      }
      return DurationRecord(0, 0, v);
    }
    case 11:
      // Mmm DD hh:mm; the text carries no year.
      f[1] = MonthByAbbrev(Slice(text, 1, 3));
      // The length test comes first because substr throws when its start lies beyond the end of a
      // shorter text.
      ScanNumbers(text.size() > 3 ? text.substr(3) : std::string_view(), kFormat11Order, f);
      break;
    case 5:
      ScanNumbers(text, kFormat5Order, f);
      break;
    case 6:
      ScanNumbers(text, kFormat6Order, f);
      break;
    default:
      // Day, month, year, then the time, for formats 1 to 4 and for unknown ones. The blank
      // between year and hour is consumed as the end of the year.
      ScanNumbers(text, kDateOrder, f);
      break;
  }
  return EncodeDateRecord(ToInt(f[0]), ToInt(f[1]), ToInt(f[2]), ToInt(f[3]), ToInt(f[4]), ToInt(f[5]), 0);
}

int32_t ParseDateTime(std::string_view text, int format) {
  return DateRecordToSecs(ParseDateRecord(text, format));
}

std::string DayAbbrev(int day_of_week) {
  if (day_of_week < 1 || day_of_week > 7) return {};
  return kDayAbbrev[day_of_week - 1];
}

std::string MonthAbbrev(int month) {
  if (month < 1 || month > 12) return {};
  return kMonthAbbrev[month - 1];
}

int MonthByAbbrev(std::string_view text) {
  for (int m = 0; m < 12; ++m)
    if (SameText(text, kMonthAbbrev[m])) return m + 1;
  // An unknown name counts as January, so the callers always get a month in 1..12.
  return 1;
}

std::string TwoDigits(int n) {
  std::string out = "0";
  AppendUnsigned(out, static_cast<uint64_t>(n < 0 ? 0 : n));
  // The leading "0" guarantees two characters to cut: 5 gives "05", 123 gives "0123" and then
  // "23".
  return out.substr(out.size() - 2);
}

namespace {

// The periods of the codes 1..21: count and unit (0 s, 1 min, 2 h, 3 day, 4 week).
struct TPeriodRow {
  uint8_t Count;
  uint8_t Unit;
};
// The position is the code minus 1, so inserting a row would change the meaning of the later
// codes.
constexpr TPeriodRow kPeriods[kPeriodCodeMax] = {{1, 0}, {2, 0}, {5, 0},  {10, 0}, {15, 0}, {30, 0}, {1, 1},
                                                 {2, 1}, {5, 1}, {10, 1}, {15, 1}, {30, 1}, {1, 2},  {2, 2},
                                                 {4, 2}, {6, 2}, {8, 2},  {12, 2}, {1, 3},  {2, 3},  {1, 4}};
constexpr int32_t kUnitSeconds[5] = {1, 60, 3600, 86400, 604800};
// The unit texts: the page kit's "s", "min" and "h", then "jour", "jours" and "semaine".
constexpr int32_t kTextUnitSecond = 1510;
constexpr int32_t kTextUnitMinute = 1517;
constexpr int32_t kTextUnitHour = 1526;
constexpr int32_t kTextUnitDay = 981000;
constexpr int32_t kTextUnitDays = 981001;
constexpr int32_t kTextUnitWeek = 981002;

}  // namespace

// Code 9 is the row of 5 minutes and gives 5 * 60 = 300; a code outside the table gives 0.
int32_t PeriodSeconds(int code) {
  if (code < 1 || code > kPeriodCodeMax) return 0;
  const TPeriodRow& row = kPeriods[code - 1];
  return row.Count * kUnitSeconds[row.Unit];
}

std::string PeriodLabel(int code) {
  if (code < 1 || code > kPeriodCodeMax) return "---";
  const TPeriodRow& row = kPeriods[code - 1];
  static constexpr int32_t kUnitTexts[5] = {kTextUnitSecond, kTextUnitMinute, kTextUnitHour, kTextUnitDay,
                                            kTextUnitWeek};
  // Only days have a separate plural text; the single week row has count 1 and needs none.
  const int32_t unit = row.Unit == 3 && row.Count > 1 ? kTextUnitDays : kUnitTexts[row.Unit];
  return IntToStr(row.Count) + " " + GetText(unit);
}

std::string DateFormatText(int index) {
  if (index < 0 || index > 17) return {};
  return GetField(GetText(kDateFormatNames), index + 1, '|');
}

// Appends entries joined by "|", each as value, "=" and signed hours, with "#" before the current
// zone: for zone 1 its entry begins "#1=+01". Text already passed in counts toward the final limit
// of 255.
void ZoneChoiceList(std::string& text) {
  std::string hour = GetText(kHourText).substr(0, 1);
  std::string list;
  for (int z = -13; z <= 12; ++z) {
    if (z > -13) list.push_back('|');
    if (z == TheClock.Zone) list.push_back('#');
    list += IntToStr(z);
    list.push_back('=');
    if (z < 0) {
      list += IntToStrPad(z, 3);
    } else {
      list.push_back('+');
      AppendTwo(list, z);
    }
    list += hour;
  }
  text += list;
  text = CutText(text, 255);
}

std::string OffsetText(int32_t secs) {
  std::string out;
  // 64 bits let even the lowest 32-bit value be negated.
  int64_t a = secs;
  if (a < 0) {
    out.push_back('-');
    a = -a;
  }
  // Hours are not padded and leftover seconds are dropped: -19800 gives "-5:30".
  AppendUnsigned(out, static_cast<uint64_t>(a / 3600));
  out.push_back(':');
  AppendPadded(out, a % 3600 / 60, 2);
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// OLE Automation dates

TDateRecord DateTimeToRecord(double x) {
  TDateRecord r;
  // These values return the default record before the casts below, since converting a non-finite
  // or huge double to an integer is undefined.
  if (x == 0 || !std::isfinite(x) || std::fabs(x) > 3e6) return r;
  double whole = std::trunc(x);
  int64_t days = static_cast<int64_t>(whole);
  // In OLE dates the fraction is the time of day regardless of sign: -1.25 is day -1 at 06:00, so
  // its magnitude is used.
  int64_t ms = std::llround(std::fabs(x - whole) * 86400000.0);
  // Rounding can reach a full day: a fraction of 0.999999999 gives 86400000 ms, which has to
  // become 00:00 of the next day because hour 24 does not exist.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += x < 0 ? -1 : 1;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days - kOleUnixDay, year, month, day);
  // A year such as 1999 has no offset and becomes 0, while month and day are kept.
  r.Year = static_cast<uint8_t>(YearOffset(static_cast<int>(year)));
  r.Month = static_cast<uint8_t>(month);
  r.Day = static_cast<uint8_t>(day);
  r.Hour = static_cast<uint8_t>(ms / 3600000);
  r.Minute = static_cast<uint8_t>(ms / 60000 % 60);
  r.Second = static_cast<uint8_t>(ms / 1000 % 60);
  r.Ms = static_cast<uint16_t>(ms % 1000);
  return r;
}

// Unlike EncodeDateRecord this does not clamp: a record with a field out of range gives 0.0, the
// value the text functions show as empty.
double RecordToDateTime(const TDateRecord& r) {
  int64_t year = r.Year + 2000;
  if (!IsCivilDate(year, r.Month, r.Day) || r.Hour > 23 || r.Minute > 59 || r.Second > 59 || r.Ms > 999)
    return 0.0;
  return OleDate(year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Ms);
}

int32_t DateTimeToSecs(double x) {
  return DateRecordToSecs(DateTimeToRecord(x));
}

double NowDateTime() {
  TDateRecord r = SecsToDateRecord(NowLocal());
  // Same reading as the seconds, since both come from the last UpdateClock.
  r.Ms = GetClockMs();
  return RecordToDateTime(r);
}

std::string DateTimeText(double x) {
  if (x == 0) return {};
  TDateRecord r = DateTimeToRecord(x);
  std::string out = FormatDateTime(r, 2);
  out.push_back('.');
  AppendMs3(out, r.Ms);
  return out;
}

// Writes YYYYMMDDhhmmss.mmm, the form that ParseStampText reads back.
std::string DateTimeStampText(double x) {
  if (x == 0) return {};
  TDateRecord r = DateTimeToRecord(x);
  std::string out = FormatDateTime(r, 8);
  out.push_back('.');
  AppendMs3(out, r.Ms);
  return out;
}

double ParseStampText(std::string_view text) {
  if (text.size() < 14) return 0.0;
  // Exactly 14 characters mean no milliseconds; anything longer must have the dot as its 15th
  // character.
  if (text.size() != 14 && text[14] != '.') return 0.0;
  int64_t year = StrToWord(Slice(text, 1, 4));
  // The limit is 2099, not 2059, because the result is built directly as a double and never passes
  // through the year offset of a TDateRecord.
  if (year < 2000 || year > 2099) return 0.0;
  int month = StrToByte(Slice(text, 5, 2));
  int day = StrToByte(Slice(text, 7, 2));
  int hour = StrToByte(Slice(text, 9, 2));
  int minute = StrToByte(Slice(text, 11, 2));
  int second = StrToByte(Slice(text, 13, 2));
  int ms = text.size() > 14 ? StrToWord(Slice(text, 16, 3)) : 0;
  // Invalid fields are refused with 0.0, not clamped as in ParseDateRecord.
  if (!IsCivilDate(year, month, day) || hour > 23 || minute > 59 || second > 59 || ms > 999) return 0.0;
  return OleDate(year, month, day, hour, minute, second, ms);
}
