/*
 * Checks the calendar, date texts and clock of the kernel, whose times are 32-bit seconds counted
 * from 2000-01-01. The calendar tests compare with gmtime_r and timegm through the helpers Gm and
 * Secs, so expected values do not come from the code under test. The text tests format, parse and
 * format again, and feed in damaged texts. The KernelClock tests drive a source by hand: they
 * change source_, then call UpdateClock or Tick, since the kernel's time moves only when the
 * source is read.
 */
#include "kernel/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/clock_fixture.h"

namespace {

// A Monday whose day and month differ, so a format that swaps the two gives another text.
constexpr int32_t kMonday = 473768430;  // 2015-01-05 10:20:30

// The machine's own calendar, as an independent reference.
struct tm Gm(int32_t secs) {
  // Widened before the addition: for times near INT32_MAX the sum no longer fits 32 bits.
  time_t t = static_cast<time_t>(secs) + kUnixTo2000Secs;
  struct tm out {};
  gmtime_r(&t, &out);
  return out;
}

// Takes the month and day from 1 and the full year. timegm carries a day past the month's end into
// the next month instead of failing, which LastSunday allows for.
int32_t Secs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<int32_t>(timegm(&t) - kUnixTo2000Secs);
}

// The last Sunday of a month, from the machine's calendar.
int LastSunday(int year, int month) {
  // Searches the last seven days of a 31-day month, the only kind passed in here (March and
  // October). The month is compared as well, because a day that does not exist would come back as
  // one of the next month.
  for (int d = 31; d >= 25; --d) {
    struct tm t = Gm(Secs(year, month, d));
    if (t.tm_mon == month - 1 && t.tm_wday == 0) return d;
  }
  return 0;
}

// The limits a record must keep whatever text it was read from: Year is an offset from 2000 and
// ends at 68, as the 32-bit seconds do, and the day must exist in its month.
bool ValidRecord(const TDateRecord& r) {
  return r.Year <= 68 && r.Month >= 1 && r.Month <= 12 && r.Day >= 1 &&
         r.Day <= DaysInMonth(r.Year, r.Month) && r.Hour <= 23 && r.Minute <= 59 && r.Second <= 59 &&
         r.Ms <= 999;
}

}  // namespace

// Every day of 2000..2059 (and the largest time) against the machine's calendar.
TEST(Calendar, AgreesWithTheMachineCalendarEveryDay) {
  // 21,915 days are 60 years of 365 days plus the 15 leap days of 2000 to 2056.
  for (int32_t day = 0; day < 21915; ++day) {
    // The time of day moves on by 7,919 seconds each day, so the days are not all tried at
    // midnight: day 1 is taken at 02:11:59, and day 11 wraps round to 709 seconds.
    int32_t s = day * 86400 + (day * 7919) % 86400;
    struct tm ref = Gm(s);
    TDateRecord r = SecsToDateRecord(s);
    ASSERT_EQ(r.Year + 2000, ref.tm_year + 1900) << s;
    ASSERT_EQ(r.Month, ref.tm_mon + 1) << s;
    ASSERT_EQ(r.Day, ref.tm_mday) << s;
    ASSERT_EQ(r.Hour * 3600 + r.Minute * 60 + r.Second, ref.tm_hour * 3600 + ref.tm_min * 60 + ref.tm_sec);
    ASSERT_EQ(DateRecordToSecs(r), s);
    // tm_yday counts from 0 and DayOfYear from 1.
    ASSERT_EQ(DayOfYear(r), ref.tm_yday + 1);
    // The machine numbers Sunday 0; here weeks run from Monday, 1, to Sunday, 7.
    ASSERT_EQ(DayOfWeek(s), ref.tm_wday == 0 ? 7 : ref.tm_wday);
    char iso_week[4];
    strftime(iso_week, sizeof iso_week, "%V", &ref);
    // 2000-01-01 and 02 belong to a week of 1999, before the calendar starts.
    if (day >= 2) {
      ASSERT_EQ(WeekOfYear(s), std::stoi(iso_week)) << s;
    }
    ASSERT_EQ(StartOfDay(s), day * 86400);
    ASSERT_EQ(DateOf(s), day * 86400);
    ASSERT_EQ(TimeOf(s), s - day * 86400);
    // The result may lie before the calendar's start: 2000-01-01 is a Saturday, 6, so its week
    // starts at -5 * 86400, a negative time.
    ASSERT_EQ(StartOfWeek(s),
              Secs(ref.tm_year + 1900, ref.tm_mon + 1, ref.tm_mday) - (DayOfWeek(s) - 1) * 86400);
    ASSERT_EQ(StartOfMonth(s), Secs(ref.tm_year + 1900, ref.tm_mon + 1, 1));
    ASSERT_EQ(StartOfYear(s), Secs(ref.tm_year + 1900, 1, 1));
    ASSERT_EQ(YearStartSecs(ref.tm_year + 1900), Secs(ref.tm_year + 1900, 1, 1));
  }
  // The largest 32-bit time falls in 2068, past the years of the loop, and must still convert
  // without overflow.
  TDateRecord last = SecsToDateRecord(INT32_MAX);
  EXPECT_EQ(last, (TDateRecord{68, 1, 19, 3, 14, 7, 0}));
}

TEST(Calendar, PartFactsAndOutOfRangeInput) {
  EXPECT_EQ(DayOfWeek(0), 6);
  EXPECT_EQ(EncodeDateTime(2015, 1, 5, 10, 20, 30, 0), kMonday);
  EXPECT_EQ(DayOfWeek(kMonday), 1);
  // A year outside the calendar counts as 2000, a leap year, so February of 1999 and of 2060 has
  // 29 days. A year such as 16 is taken as 2016, and a month that does not exist has 0 days.
  struct {
    int Year, Month, Days;
  } months[] = {{2016, 2, 29}, {2015, 2, 28}, {1999, 2, 29}, {16, 2, 29},  {2059, 12, 31},
                {2060, 2, 29}, {2015, 0, 0},  {2015, 13, 0}, {2015, 4, 30}};
  for (auto& m : months) EXPECT_EQ(DaysInMonth(m.Year, m.Month), m.Days) << m.Year << "-" << m.Month;
  EXPECT_EQ(YearOffset(59), 59);
  // Offsets run from 0 to 59, and a year outside them falls back to 0 rather than to the nearest
  // end.
  EXPECT_EQ(YearOffset(60), 0);
  EXPECT_EQ(YearOffset(2059), 59);
  EXPECT_EQ(YearOffset(-1), 0);
  // The first of January 2016 is a Friday and still belongs to week 53 of 2015, while 2015 starts
  // on a Thursday and so in week 1.
  EXPECT_EQ(WeekOfYear(Secs(2016, 1, 1)), 53);
  EXPECT_EQ(WeekOfYear(Secs(2015, 1, 1)), 1);
  EXPECT_EQ(WeekOfYear(Secs(2015, 12, 28)), 53);

  // Each part is brought to its nearest valid value, the day only after year and month are known:
  // February 31 becomes 28 in 2015.
  EXPECT_EQ(EncodeDateRecord(2015, 2, 31, 25, 70, 70, 2000), (TDateRecord{15, 2, 28, 23, 59, 59, 999}));
  EXPECT_EQ(EncodeDateRecord(-5, -5, -5, -5, -5, -5, -5), TDateRecord{});
  EXPECT_EQ(SecsToDateRecord(-100), TDateRecord{});
  // A record filled by hand may hold month 13. It has no day of the year, and as seconds it gives
  // the start of its year.
  TDateRecord bad{15, 13, 1, 0, 0, 0, 0};
  EXPECT_EQ(DayOfYear(bad), 0);
  EXPECT_EQ(DateRecordToSecs(bad), YearStartSecs(15));
  EXPECT_EQ(DayOfYearYMD(2016, 12, 31), 366);
  EXPECT_EQ(YearDayToSecs(2016, 366), Secs(2016, 12, 31));
  // Day 366 of a year with 365 days gives 0, as does day 0; neither runs over into a neighbouring
  // year.
  EXPECT_EQ(YearDayToSecs(2015, 366), 0);
  EXPECT_EQ(YearDayToSecs(2015, 0), 0);
  EXPECT_EQ(DayOfWeek(-86400 * 3), 3);  // stays within 1..7
  TDateRecord cleared{5, 6, 7, 8, 9, 10, 11};
  ClearDateRecord(cleared);
  EXPECT_EQ(cleared, TDateRecord{});
}

TEST(DateText, EveryFormat) {
  TDateRecord monday = SecsToDateRecord(kMonday);
  // 93,784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds. Format 12 shows the day apart,
  // while 15 to 17 count it into the hours: 24 + 2 = 26.
  TDateRecord duration = SecsToDateRecord(93784);
  struct {
    int Format;
    const TDateRecord& R;
    const char* Text;
  } cases[] = {
      {0, monday, "05/01/2015 10:20:30"},
      {1, monday, "05/01/15 10:20"},
      {2, monday, "05/01/2015 10:20:30"},
      {3, monday, "05/01/15"},
      {4, monday, "05/01/2015"},
      {5, monday, "10:20"},
      {6, monday, "10:20:30"},
      {7, monday, "150105102030"},
      {8, monday, "20150105102030"},
      {9, monday, "Mon, 05 Jan 2015 10:20:30"},
      {10, monday, "Mon, 05 Jan 2015 10:20:30 GMT"},
      {11, monday, "Jan 05 10:20"},
      {12, duration, "0001.02:03'04\""},
      {13, duration, "93 784\""},
      {14, monday, "050115102030"},
      {15, duration, "000026"},
      {16, duration, "000026:03'"},
      {17, duration, "000026:03'04\""},
      {18, monday, "2015-05-01 10:20:30"},
      {19, monday, "2015-01-05 10:20:30"},
      {20, monday, "2015-01-05T10:20:30Z"},
      {21, monday, ""},
      {-1, monday, ""},
      {255, monday, ""},
  };
  for (auto& c : cases) EXPECT_EQ(FormatDateTime(c.R, c.Format), c.Text) << "format " << c.Format;
  EXPECT_EQ(FormatSecs(1234567, 13), "1 234 567\"");
  EXPECT_EQ(FormatSecs(999, 13), "999\"");
  // Time 0 means no time here and gives an empty text, where FormatSecs would write the first
  // second of 2000.
  EXPECT_EQ(FormatSecsOrEmpty(0, 2), "");
  EXPECT_EQ(FormatSecsOrEmpty(kMonday, 5), "10:20");
  std::string appended = "Date: ";
  AppendDateTime(appended, monday, 10);
  EXPECT_EQ(appended, "Date: Mon, 05 Jan 2015 10:20:30 GMT");
}

// The kept text of a format is formed again as soon as the second asked changes (forward, back, to another
// day), and the formats keep theirs apart: every answer is FormatSecs's text.
TEST(DateText, KeptTextFollowsTheSecondAsked) {
  // Repeats come first, so that a kept text is used, then a step forward, back and to a later day,
  // and 0 twice, which must not pass for a text that was never formed.
  const int32_t asked[] = {kMonday, kMonday, kMonday + 1, kMonday + 1, kMonday, kMonday + 86400 * 40 + 59,
                           0,       0,       kMonday};
  for (int32_t secs : asked)
    for (int format = 0; format <= kDateFormatCount; ++format)
      EXPECT_EQ(SecsText(secs, format), FormatSecs(secs, format)) << "format " << format << " of " << secs;
  // A view stays what it said while other formats are asked.
  const std::string_view long_date = SecsText(kMonday + 1, 2);
  // Asks format 10 for a later second: with one text shared by the formats, the view long_date
  // would now show other characters.
  EXPECT_EQ(SecsText(kMonday + 2, 10), "Mon, 05 Jan 2015 10:20:32 GMT");
  EXPECT_EQ(long_date, "05/01/2015 10:20:31");
  for (int format : {-1, kDateFormatCount + 1, 255}) EXPECT_EQ(SecsText(kMonday, format), "") << format;
}

TEST(DateText, SmallHelpers) {
  EXPECT_EQ(TwoDigits(5), "05");
  // Only the last two digits are kept.
  EXPECT_EQ(TwoDigits(123), "23");
  EXPECT_EQ(TwoDigits(0), "00");
  // 18,420 seconds are 5 hours and 7 minutes; the sign stands in front, and minutes have two
  // digits but hours are not padded.
  EXPECT_EQ(OffsetText(-18420), "-5:07");
  EXPECT_EQ(OffsetText(3600), "1:00");
  EXPECT_EQ(OffsetText(0), "0:00");
  EXPECT_EQ(DayAbbrev(1), "Mon");
  EXPECT_EQ(DayAbbrev(7), "Sun");
  EXPECT_EQ(DayAbbrev(8), "");
  EXPECT_EQ(MonthAbbrev(12), "Dec");
  EXPECT_EQ(MonthByAbbrev("dEc"), 12);
  // The whole text must match, and an unknown name gives January, so a caller cannot tell a bad
  // month from a real one.
  EXPECT_EQ(MonthByAbbrev("Dece"), 1);
  EXPECT_EQ(MonthByAbbrev(""), 1);
}

TEST(DateText, ParsesThePartExamples) {
  EXPECT_EQ(ParseDateTime("Mon, 05 Jan 2015 10:20:30 GMT", 10), kMonday);
  EXPECT_EQ(ParseDateTime("Mon, 05 Jan 2015 10:20:30", 9), kMonday);
  EXPECT_EQ(ParseDateTime("2015-01-05T10:20:30Z", 20), kMonday);
  EXPECT_EQ(ParseDateTime("26:03'04\"", 17), 93784);
  EXPECT_EQ(ParseDateTime("26:03'", 16), 93780);
  EXPECT_EQ(ParseDateTime("26", 15), 93600);
  EXPECT_EQ(ParseDateTime("05/01/2015 10:20:30", 2), kMonday);
  // Any of these separators will do, and the parts need no leading zeros.
  EXPECT_EQ(ParseDateTime("5 1 2015 10 20 30", 2), kMonday);
  EXPECT_EQ(ParseDateTime("5 1 15 10 20 30", 0), kMonday);  // two-digit years mean 20xx
  EXPECT_EQ(ParseDateTime("", 2), 0);
  // A text with no date falls on 2000-01-01, so the result is just the seconds of the day.
  EXPECT_EQ(ParseDateTime("10:20", 5), 10 * 3600 + 20 * 60);
  EXPECT_EQ(ParseDateTime("10:20:2015", 5), Secs(2015, 1, 1, 10, 20));  // the third number is the year
  EXPECT_EQ(ParseDateTime("10:20:30", 6), 10 * 3600 + 20 * 60 + 30);
  // This format holds no year, and 2000 is taken.
  EXPECT_EQ(ParseDateTime("Jan 05 10:20", 11), Secs(2000, 1, 5, 10, 20));
  EXPECT_EQ(ParseDateTime("0001.02:03'04\"", 12), 93784);
  EXPECT_EQ(ParseDateTime("1 234 567\"", 13), 1234567);
}

// Text -> record -> text gives the same text in every format, over dates that cross months, years, leap
// days and both summer-time changes of several years; the formats that carry the whole time read it back.
TEST(DateText, RoundTripsInEveryFormat) {
  std::vector<int32_t> times = {
      Secs(2000, 1, 1, 0, 0, 1),     Secs(2000, 2, 28, 23, 59, 59), Secs(2000, 2, 29, 0, 0, 0),
      Secs(2000, 2, 29, 23, 59, 59), Secs(2000, 3, 1, 0, 0, 0),     Secs(2000, 12, 31, 23, 59, 59),
      Secs(2001, 1, 1, 0, 0, 0),     Secs(2015, 1, 5, 10, 20, 30),  Secs(2015, 12, 31, 23, 59, 59),
      Secs(2016, 2, 29, 12, 0, 0),   Secs(2023, 2, 28, 23, 59, 59), Secs(2024, 2, 29, 6, 7, 8),
      Secs(2024, 4, 30, 23, 59, 59), Secs(2024, 5, 1, 0, 0, 0),     Secs(2059, 12, 31, 23, 59, 59),
  };
  for (int year : {2019, 2026, 2027, 2038}) {
    for (int month : {3, 10}) {
      int d = LastSunday(year, month);
      // These hours surround the summer-time changes. The texts carry no zone, so formatting and
      // parsing must treat them like other hours.
      for (int h : {0, 1, 2, 3}) {
        times.push_back(Secs(year, month, d, h, 0, 0));
        times.push_back(Secs(year, month, d, h, 59, 59));
      }
    }
  }
  for (int32_t t : times) {
    // kDateFormatCount is itself a valid format number, hence "<=" here; the first invalid one is
    // kDateFormatCount + 1.
    for (int format = 0; format <= kDateFormatCount; ++format) {
      std::string text = FormatSecs(t, format);
      ASSERT_FALSE(text.empty());
      // Some formats drop parts of the time, so the record need not equal the original; only the
      // text formed from it must be the same.
      TDateRecord back = ParseDateRecord(text, format);
      EXPECT_EQ(FormatDateTime(back, format), text) << "format " << format << " of " << t;
    }
    for (int format : {0, 2, 7, 8, 9, 10, 13, 14, 17, 18, 19, 20})
      EXPECT_EQ(ParseDateTime(FormatSecs(t, format), format), t) << "format " << format << " of " << t;
    // Format 4 writes the date only, so what comes back is midnight of that day.
    EXPECT_EQ(ParseDateTime(FormatSecs(t, 4), 4), DateOf(t));
  }
  // Durations shorter than 10000 days read back whole from the day format.
  for (int32_t d : {0, 59, 3600, 93784, 863999999}) EXPECT_EQ(ParseDateTime(FormatSecs(d, 12), 12), d) << d;
}

// Unreadable texts and out-of-range fields never fail: they read as the lowest or highest valid values.
TEST(DateText, BadInputFallsBackToValidDates) {
  // Parts are judged one by one, and a missing one takes its lowest value. "-5/-5/-5" splits into
  // nothing, 5, nothing, 5, nothing, 5: day 1, month 5, year 0, hour 5, minute 0, second 5. Counts
  // too large for 32 bits stop at INT32_MAX.
  struct {
    const char* Text;
    int Format;
    TDateRecord Expected;
  } cases[] = {
      {"abc", 2, TDateRecord{}},
      {"99/99/9999 99:99:99", 2, TDateRecord{0, 12, 31, 23, 59, 59, 0}},
      {"31/02/2015", 4, TDateRecord{15, 2, 28, 0, 0, 0, 0}},
      {"-5/-5/-5", 4, TDateRecord{0, 5, 1, 5, 0, 5, 0}},  // a lone "-" is read as a separator
      {"Xyz, 45 Foo 1999 77:77:77 GMT", 10, TDateRecord{0, 1, 31, 23, 59, 59, 0}},
      {"no comma at all", 10, TDateRecord{}},
      {"2015-13-45T25:61:61Z", 20, TDateRecord{15, 12, 31, 23, 59, 59, 0}},
      {"20", 8, TDateRecord{20, 1, 1, 0, 0, 0, 0}},
      {"2015", 19, TDateRecord{15, 1, 1, 0, 0, 0, 0}},
      {"-26:03'04\"", 17, TDateRecord{}},
      {"99999999999999:99'99\"", 17, SecsToDateRecord(INT32_MAX)},
      {"9999999999999999\"", 13, SecsToDateRecord(INT32_MAX)},
      {"Foo 05 10:20", 11, TDateRecord{0, 1, 5, 10, 20, 0, 0}},
  };
  for (auto& c : cases)
    EXPECT_EQ(ParseDateRecord(c.Text, c.Format), c.Expected) << c.Text << " in format " << c.Format;

  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(42);
  const std::string alphabet = "0123456789 /:-,.'\"TZJanFebGMT+e\xe9";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    size_t n = rng() % 40;
    for (size_t k = 0; k < n; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
    // Gives -1 to 21, one number beyond the valid formats on either side.
    int format = static_cast<int>(rng() % 23) - 1;
    TDateRecord r = ParseDateRecord(text, format);
    ASSERT_TRUE(ValidRecord(r)) << text << " in format " << format;
  }
}

TEST(OleDate, BridgesAndStampTexts) {
  TDateRecord r = SecsToDateRecord(kMonday);
  r.Ms = 250;
  double x = RecordToDateTime(r);
  // The whole part counts days, and the fraction is the time of day: 10:20:30.250 is 37,230.25
  // seconds, and divided by 86,400 that is 0.4309056713.
  EXPECT_NEAR(x, 42009.4309056713, 1e-9);
  EXPECT_EQ(DateTimeToRecord(x), r);
  EXPECT_EQ(DateTimeToSecs(x), kMonday);
  EXPECT_EQ(DateTimeText(x), "05/01/2015 10:20:30.250");
  EXPECT_EQ(DateTimeStampText(x), "20150105102030.250");
  // 0 stands for no date and gives an empty text and an empty record.
  EXPECT_EQ(DateTimeText(0), "");
  EXPECT_EQ(DateTimeToRecord(0), TDateRecord{});
  EXPECT_EQ(ParseStampText("20150105102030.250"), x);
  EXPECT_EQ(ParseStampText("20150105102030"), RecordToDateTime(SecsToDateRecord(kMonday)));
  // Stamps are not adjusted like the texts above: a wrong length, separator, year, month, day or
  // hour makes the whole stamp read as 0.
  for (const char* bad : {"2015010510203", "20150105102030X250", "19990105102030", "21000105102030",
                          "20151305102030", "20150230102030", "20150105252030", "", "abcdefghijklmn"})
    EXPECT_EQ(ParseStampText(bad), 0.0) << bad;
  // Stamps reach to the end of 2099, further than 32-bit seconds, which end in 2068.
  EXPECT_GT(ParseStampText("20990105102030"), 0.0);
}

using KernelClock = ManualClockTest;

TEST_F(KernelClock, OneReadingPerTick) {
  source_.SetUtcSecs(kMonday, 250);
  UpdateClock();
  EXPECT_EQ(NowUtc(), kMonday);
  EXPECT_EQ(GetClockMs(), 250);
  uint16_t stamp = GetMsStamp();
  source_.AdvanceMs(5000);  // time passes, but nothing reads it until the next tick
  EXPECT_EQ(NowUtc(), kMonday);
  EXPECT_EQ(GetMsStamp(), stamp);
  EXPECT_TRUE(RefreshClock());
  EXPECT_EQ(NowUtc(), kMonday + 5);
  // The stamp counts milliseconds and starts again at 60,000: from 57,000, five seconds more give
  // 2,000.
  EXPECT_EQ(GetMsStamp(), (stamp + 5000) % 60000);
  EXPECT_EQ(GetDefaultDateFormat(), 2);
}

TEST_F(KernelClock, UptimeRestartsAtInitAndSurvivesWallSteps) {
  // Uptime counts whole seconds, so 12,345 milliseconds show as 12.
  Tick(12345);
  EXPECT_EQ(GetUptime(), 12);
  source_.SetUtcSecs(kMonday);
  InitClock();
  EXPECT_EQ(GetKernelStartTime(), kMonday);
  EXPECT_EQ(GetUptime(), 0);
  Tick(1500);
  EXPECT_EQ(GetUptime(), 1);
  // The wall clock goes back a day while uptime stays at 1: the two are measured apart, so a
  // corrected date does not disturb elapsed times.
  source_.StepRealtimeMs(-86400000);
  UpdateClock();
  EXPECT_EQ(NowUtc(), kMonday + 1 - 86400);
  EXPECT_EQ(GetUptime(), 1);
  EXPECT_FALSE(SetClockUtc(kMonday, 10));
  EXPECT_EQ(GetUptime(), 1);
  // The half second left from the 1,500 milliseconds is not lost: 500 more make 2,000 and uptime
  // 2.
  Tick(500);
  EXPECT_EQ(GetUptime(), 2);
}

TEST_F(KernelClock, FailedOrImpossibleReadingsGiveZero) {
  source_.SetRealtimeFailing(true);
  Tick(2000);
  EXPECT_EQ(NowUtc(), 0);
  EXPECT_EQ(NowLocal(), 0);
  // Uptime goes on although the date cannot be read.
  EXPECT_EQ(GetUptime(), 2);
  source_.SetRealtimeFailing(false);
  source_.SetRealtimeMs(0);  // 1970
  UpdateClock();
  EXPECT_EQ(NowUtc(), 0);
  // The first second that no longer fits 32 bits, computed in 64 bits so that the sum itself does
  // not overflow.
  source_.SetRealtimeMs((kUnixTo2000Secs + int64_t{INT32_MAX} + 1) * 1000);  // beyond 2068
  UpdateClock();
  EXPECT_EQ(NowUtc(), 0);
  source_.SetUtcSecs(kMonday);
  UpdateClock();
  EXPECT_EQ(NowUtc(), kMonday);
}

TEST_F(KernelClock, LocalTimeExamples) {
  SetTimeZoneHours(1);
  SetSummerTime(true);
  // In zone +1 both changes come at 01:00 UTC. In spring local time jumps from 01:59:59 to
  // 03:00:00; in autumn it falls from 02:59:59 back to 02:00:00.
  struct {
    int32_t Utc, Local;
  } cases[] = {
      {Secs(2026, 3, 29, 0, 59, 59), Secs(2026, 3, 29, 1, 59, 59)},
      {Secs(2026, 3, 29, 1, 0, 0), Secs(2026, 3, 29, 3, 0, 0)},
      {Secs(2026, 10, 25, 0, 59, 59), Secs(2026, 10, 25, 2, 59, 59)},
      {Secs(2026, 10, 25, 1, 0, 0), Secs(2026, 10, 25, 2, 0, 0)},
      {3600, 3600},  // within the first day: never shifted
      {0, 0},
  };
  for (auto& c : cases) EXPECT_EQ(UtcToLocal(c.Utc), c.Local) << c.Utc;
  EXPECT_EQ(LocalToUtc(0), 0);
  EXPECT_EQ(GetTimeZoneOffset(), 3600);

  SetSummerTime(false);
  // The July day and the October time near the change show that the summer rule has no effect once
  // switched off.
  for (int32_t t : {Secs(2026, 1, 10), Secs(2026, 7, 10), Secs(2026, 10, 25, 1, 30)}) {
    EXPECT_EQ(UtcToLocal(t), t + 3600);
    EXPECT_EQ(LocalToUtc(t + 3600), t);
  }
  // Hours outside -13 to 14 are brought to the nearest end, not refused.
  SetTimeZoneHours(99);
  EXPECT_EQ(GetTimeZoneHours(), 14);
  SetTimeZoneHours(-99);
  EXPECT_EQ(GetTimeZoneHours(), -13);
}

// Over many years and zones the summer hour starts and ends exactly at 02:00 standard time of the last
// Sundays of March and October, and local time converts back except in the repeated hour of October.
TEST_F(KernelClock, SummerRuleAcrossYearsAndZones) {
  SetSummerTime(true);
  for (int zone : {1, 0, -5, 9}) {
    SetTimeZoneHours(zone);
    for (int year = 2001; year <= 2058; year += 3) {
      // 02:00 standard time less the zone gives UTC: 07:00 for zone -5, and 17:00 of the day
      // before for zone 9.
      int32_t spring = Secs(year, 3, LastSunday(year, 3), 2) - zone * 3600;
      int32_t autumn = Secs(year, 10, LastSunday(year, 10), 2) - zone * 3600;
      ASSERT_EQ(UtcToLocal(spring - 1), spring - 1 + zone * 3600) << year << " zone " << zone;
      ASSERT_EQ(UtcToLocal(spring), spring + zone * 3600 + 3600) << year << " zone " << zone;
      ASSERT_EQ(UtcToLocal(autumn - 1), autumn - 1 + zone * 3600 + 3600) << year << " zone " << zone;
      ASSERT_EQ(UtcToLocal(autumn), autumn + zone * 3600) << year << " zone " << zone;
      // A step of one hour and seven seconds drifts through the hour, so samples do not keep to
      // the same minute and second.
      for (int32_t t = Secs(year, 1, 1); t < Secs(year + 1, 1, 1); t += 3607) {
        int32_t local = UtcToLocal(t);
        bool summer = t >= spring && t < autumn;
        ASSERT_EQ(local - t, zone * 3600 + (summer ? 3600 : 0)) << t;
        // Local times from 02:00 to 02:59:59 occur twice that night. LocalToUtc answers with the
        // second pass, so times of the first would come back an hour later.
        if (t >= autumn - 3600 && t < autumn) continue;  // the first pass of the repeated hour
        ASSERT_EQ(LocalToUtc(local), t) << t << " zone " << zone;
      }
    }
  }
}

TEST_F(KernelClock, NowLocalFollowsTheClockAndTheZone) {
  source_.SetUtcSecs(kMonday);
  UpdateClock();
  EXPECT_EQ(NowLocal(), kMonday);
  SetTimeZoneHours(2);
  EXPECT_EQ(NowLocal(), kMonday + 7200);  // a zone change shows at once
  Tick(1000);
  EXPECT_EQ(NowLocal(), kMonday + 7201);
  EXPECT_EQ(NowDateRecord(), SecsToDateRecord(kMonday + 7201));
  // The clock stands at kMonday + 1, so the age is 11 and the limit itself counts as reached. The
  // distance is taken without sign: kMonday + 12 lies 11 seconds ahead and passes, kMonday + 10
  // only 9 and does not.
  EXPECT_TRUE(AgeAtLeast(kMonday - 10, 11));
  EXPECT_FALSE(AgeAtLeast(kMonday + 10, 10));
  EXPECT_TRUE(AgeAtLeast(kMonday + 12, 11));
  EXPECT_TRUE(AgeAtLeastLocal(kMonday, 7201));
  EXPECT_FALSE(SetClockLocal(kMonday, 0));
  source_.SetUtcSecs(kMonday, 250);
  UpdateClock();
  // NowDateTime is local and keeps milliseconds, so the expected record takes the two zone hours
  // and the 250 of the source.
  TDateRecord now = SecsToDateRecord(kMonday + 7200);
  now.Ms = 250;
  EXPECT_EQ(NowDateTime(), RecordToDateTime(now));
}

// Local date texts read back to the same UTC time across both summer-time changes of several years (but
// for the repeated hour of October, which a local text cannot tell apart).
TEST_F(KernelClock, LocalTextsReadBackAcrossSummerChanges) {
  SetTimeZoneHours(1);
  SetSummerTime(true);
  for (int year : {2016, 2026, 2031, 2047}) {
    for (int month : {3, 10}) {
      const int32_t change = Secs(year, month, LastSunday(year, month), 1);  // 01:00 UTC
      // Covers two hours on either side of the change in steps of 599 seconds, just off ten
      // minutes, so the seconds vary too.
      for (int32_t t = change - 7200; t <= change + 7200; t += 599) {
        if (month == 10 && t >= change - 3600 && t < change) continue;
        // Formats with the full date and time to the second. Those that end in "GMT" or "Z" carry
        // local time here as well: the mark is not applied when reading, and LocalToUtc does the
        // whole conversion.
        for (int format : {2, 8, 10, 19, 20}) {
          std::string text = FormatSecs(UtcToLocal(t), format);
          ASSERT_EQ(LocalToUtc(ParseDateTime(text, format)), t) << text << " format " << format;
        }
      }
    }
  }
}
