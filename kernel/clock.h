// The kernel clock, the calendar of the years 2000 to 2059, the broken-down date record and its text forms.
//
// Kernel time is a signed 32-bit count of seconds since 2000-01-01 00:00:00 (UTC or local on the same
// scale); 0 also means "no time". The kernel tick calls UpdateClock once per pass, so every reading of a
// pass sees the same time. The wall clock gives the UTC seconds and milliseconds; the uptime and the
// millisecond stamp clock come from a monotonic clock, so stepping the wall clock never moves them.
// Both clocks are read through one replaceable clock source (SetClockSource): tests install a
// TManualClockSource and set or advance it instead of sleeping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------------------
// Clock source

class TClockSource {
 public:
  virtual ~TClockSource() = default;
  // Wall-clock time in milliseconds since 1970-01-01 00:00:00 UTC; false when it cannot be read.
  virtual bool ReadRealtimeMs(int64_t& ms) = 0;
  // Milliseconds of a clock that never steps; its origin is arbitrary.
  virtual int64_t ReadMonotonicMs() = 0;
};

// The machine's clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
class TSystemClockSource final : public TClockSource {
 public:
  bool ReadRealtimeMs(int64_t& ms) override;
  int64_t ReadMonotonicMs() override;
};

// A clock that only moves when told to. AdvanceMs moves both clocks, as time passing does; the Set/Step
// operations move the wall clock alone, as an operator or a time server setting the machine clock does.
class TManualClockSource final : public TClockSource {
 public:
  // Starts at the given kernel time (UTC seconds since 2000) with the monotonic clock at 0.
  explicit TManualClockSource(int32_t utc_secs = 473768430, int64_t monotonic_ms = 0);

  bool ReadRealtimeMs(int64_t& ms) override;
  int64_t ReadMonotonicMs() override { return monotonic_ms_; }

  void AdvanceMs(int64_t ms);
  void SetRealtimeMs(int64_t unix_ms) { realtime_ms_ = unix_ms; }
  void SetUtcSecs(int32_t utc_secs, int ms = 0);  // kernel time, wall clock only
  void StepRealtimeMs(int64_t delta_ms) { realtime_ms_ += delta_ms; }
  void SetMonotonicMs(int64_t ms) { monotonic_ms_ = ms; }
  void SetRealtimeFailing(bool failing) { realtime_failing_ = failing; }
  int64_t RealtimeMs() const { return realtime_ms_; }

 private:
  int64_t realtime_ms_;
  int64_t monotonic_ms_;
  bool realtime_failing_ = false;
};

// Installs the clock source read by UpdateClock; nullptr goes back to the machine's clocks. The caller
// keeps the source alive while it is installed.
void SetClockSource(TClockSource* source);
TClockSource& CurrentClockSource();

// Seconds between 1970-01-01 and 2000-01-01.
inline constexpr int64_t kUnixTo2000Secs = 946684800;

// ---------------------------------------------------------------------------------------------------------
// Kernel clock

void UpdateClock();   // reads the clock source and refreshes the clock state
void InitClock();     // kernel reset: default format 2, start time now, uptime restarts at 0
bool RefreshClock();  // UpdateClock; true

int32_t NowUtc();
int32_t NowLocal();  // UtcToLocal(NowUtc()), converted at most once per UTC second
int32_t GetUptime();
uint16_t GetClockMs();  // 0..999
uint16_t GetMsStamp();  // 0..59999
// Milliseconds of the monotonic clock read now, not at the last tick (the scheduler times each run with
// it); the clock source's monotonic reading, without a virtual call for the machine's own clock.
int64_t ReadMonotonicMsNow();
int32_t GetKernelStartTime();
uint8_t GetDefaultDateFormat();
int32_t GetTimeZoneOffset();  // zone hours x 3600

// Zone hours (clamped to -13..14, the zones in use) and the summer-time switch; the clock node of the system
// tree owns them.
void SetTimeZoneHours(int hours);
int GetTimeZoneHours();
void SetSummerTime(bool on);
bool GetSummerTime();

// Whether the summer hour applies to a local time under the summer-time rule (always false while the switch
// is off).
bool IsSummerTimeLocal(int32_t local_secs);
bool SetClockUtc(int32_t utc_secs, uint16_t tolerance);  // never changes the machine clock; false
bool SetClockLocal(int32_t local_secs, uint16_t tolerance);
int32_t UtcToLocal(int32_t utc_secs);
int32_t LocalToUtc(int32_t local_secs);
bool AgeAtLeast(int32_t utc_secs, int32_t n);
bool AgeAtLeastLocal(int32_t local_secs, int32_t n);

// ---------------------------------------------------------------------------------------------------------
// Calendar (a year is an offset 0..59 or a full year 2000..2059; anything else reads as 2000)

struct TDateRecord {
  uint8_t Year = 0;  // offset from 2000
  uint8_t Month = 1;
  uint8_t Day = 1;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint16_t Ms = 0;
  friend bool operator==(const TDateRecord&, const TDateRecord&) = default;
};

int YearOffset(int year);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
int DayOfYear(const TDateRecord& r);
int DayOfYearYMD(int year, int month, int day);
int DayOfYearOfSecs(int32_t secs);
int DayOfWeek(int32_t secs);   // 1 Monday .. 7 Sunday
int WeekOfYear(int32_t secs);  // ISO 8601
int32_t YearStartSecs(int year);
int32_t YearDayToSecs(int year, int day);
int32_t StartOfDay(int32_t secs);
int32_t DateOf(int32_t secs);
int32_t TimeOf(int32_t secs);
int32_t StartOfWeek(int32_t secs);
int32_t StartOfMonth(int32_t secs);
int32_t StartOfYear(int32_t secs);

void ClearDateRecord(TDateRecord& r);
TDateRecord EncodeDateRecord(int year, int month, int day, int hour, int minute, int second, int ms);
int32_t EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
TDateRecord SecsToDateRecord(int32_t secs);
int32_t DateRecordToSecs(const TDateRecord& r);
TDateRecord NowDateRecord();

// ---------------------------------------------------------------------------------------------------------
// Texts

inline constexpr int kDateFormatCount = 20;  // formats 1..20; 0 is the default format

// Appends the text of format 0..20 (at most 63 characters); any other format appends nothing.
void AppendDateTime(std::string& out, const TDateRecord& r, int format);
std::string FormatDateTime(const TDateRecord& r, int format);
std::string FormatSecs(int32_t secs, int format);
// FormatSecs's text without a copy: the text of each format is kept for the last second asked, so that a
// clock shown again and again forms its text once a second. The view holds until the next call for the
// same format; empty for a format outside 0..20. For the loop's thread only (the kept texts are shared).
std::string_view SecsText(int32_t secs, int format);
std::string FormatSecsOrEmpty(int32_t secs, int format);
TDateRecord ParseDateRecord(std::string_view text, int format);
int32_t ParseDateTime(std::string_view text, int format);

std::string DayAbbrev(int day_of_week);    // "Mon".."Sun"; empty outside 1..7
std::string MonthAbbrev(int month);        // "Jan".."Dec"; empty outside 1..12
int MonthByAbbrev(std::string_view text);  // 1..12, 1 when none matches
std::string TwoDigits(int n);
std::string DateFormatText(int index);   // display name of format 0..17 in the current language
void ZoneChoiceList(std::string& text);  // appends the zone choice list
std::string OffsetText(int32_t secs);

// ---------------------------------------------------------------------------------------------------------
// Period codes: 1..21 name the periods 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 4, 6, 8, 12 h,
// 1 day, 2 days and 1 week (periodic reports, trace and exchange periods, schedule steps).

inline constexpr int kPeriodCodeMax = 21;

// Seconds of the period code; 0 for 0 and any code outside 1..21.
int32_t PeriodSeconds(int code);
// The period's count and unit in the current language ("15 min", "2 jours"); "---" for codes without period.
std::string PeriodLabel(int code);

// ---------------------------------------------------------------------------------------------------------
// OLE Automation dates (days since 1899-12-30 with the time of day as the fraction)

TDateRecord DateTimeToRecord(double x);
double RecordToDateTime(const TDateRecord& r);
int32_t DateTimeToSecs(double x);
double NowDateTime();
std::string DateTimeText(double x);
std::string DateTimeStampText(double x);
double ParseStampText(std::string_view text);
