// The report, its summary tables and pins: the table names and rows of the five kinds as a table of dates
// (year ends, ISO weeks, leap days), the pins' row values, the tables' stored data and text rendering, then
// the period engine in the resource rig on the manual clock: a day of hourly rows with Hour 8 and its
// closing event with the joined CSV, the maximum of tables, the week and year starts, a change of Hour, and
// the two summer-time days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "energy/reports/report.h"
#include "energy/reports/report_texts.h"
#include "energy/reports/summary_tables.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/resources.h"

namespace report_test {

int32_t Local(int y, int mo, int d, int h, int mi = 0) {
  return EncodeDateTime(y, mo, d, h, mi, 0);
}

TEST(BilanSlotTest, NamesAndRowsOfTheFiveKinds) {
  struct Case {
    int Kind;
    int32_t Shifted;
    const char* Name;
    int Row;
  };
  const Case cases[] = {
      {kSummaryDay, Local(2024, 1, 15, 0), "D20240115~txt", 0},
      {kSummaryDay, Local(2024, 1, 15, 23, 59), "D20240115~txt", 23},
      {kSummaryDay, Local(2024, 2, 29, 5), "D20240229~txt", 5},
      // 31 December 2024 is a Tuesday of ISO week 1 of 2025; 1 January 2021 a Friday of week 53 of 2020.
      {kSummaryWeek, Local(2024, 12, 31, 9), "W202501~txt", 2},
      {kSummaryWeek, Local(2021, 1, 1, 9), "W202053~txt", 5},
      {kSummaryWeek, Local(2024, 1, 15, 9), "W202403~txt", 1},
      {kSummaryWeek, Local(2024, 1, 21, 9), "W202403~txt", 7},
      {kSummaryMonth, Local(2024, 2, 29, 9), "M202402~txt", 29},
      {kSummaryMonth, Local(2024, 1, 31, 23), "M202401~txt", 31},
      {kSummaryYearDay, Local(2024, 12, 31, 9), "YD2024~txt", 366},
      {kSummaryYearDay, Local(2023, 12, 31, 9), "YD2023~txt", 365},
      {kSummaryYearDay, Local(2024, 1, 1, 0), "YD2024~txt", 1},
      {kSummaryYearMonth, Local(2024, 12, 1, 9), "YM2024~txt", 12},
  };
  for (const Case& c : cases) {
    const TBilanSlot slot = BilanSlot(c.Kind, c.Shifted);
    EXPECT_EQ(slot.Name, c.Name) << c.Kind << " " << FormatSecs(c.Shifted, 2);
    EXPECT_EQ(slot.Row, c.Row) << c.Kind << " " << FormatSecs(c.Shifted, 2);
  }
}

TEST(BilanSlotTest, ColourTexts) {
  for (const char* good : {"#000000", "#E1e1E1", "---"}) EXPECT_TRUE(IsBilanColourText(good)) << good;
  for (const char* bad : {"", "red", "#12345", "#1234567", "#12345G", "000000", "#12\"45;", "--"})
    EXPECT_FALSE(IsBilanColourText(bad)) << bad;
}

// A journal that keeps the files joined to its events.
class TJoiningJournal : public TRecordingJournal {
 public:
  struct TJoint {
    int32_t Id;
    std::string Name;
    std::string Data;
  };
  std::vector<TJoint> Joints;
  bool AttachFile(int32_t id, std::string_view name, const TBuffer& data) override {
    Joints.push_back({id, std::string(name), std::string(data.View())});
    return true;
  }
};

class ReportRig : public ::testing::Test {
 protected:
  explicit ReportRig(int32_t local_start = Local(2024, 1, 15, 8, 0)) : rig_(local_start) {}
  void SetUp() override {
    SetRunningJournal(&journal_);
    report_ = static_cast<TNodRessBilan*>(rig_.AddResource("Boiler", nullptr, ClassTNodRessBilan));
    ASSERT_NE(report_, nullptr);
  }
  void TearDown() override { SetRunningJournal(&rig_.Journal()); }

  TNodPropIOInBilanTrack* AddPin(int column, int32_t class_id) {
    SetChildLong(*report_, kBilanTC01 + column - 1, class_id);
    return report_->Pin(column);
  }
  // The program's clock put on the local time (zone and summer time of the test), then a few cycles.
  void StepTo(int32_t local) {
    rig_.Clock().SetUtcSecs(LocalToUtc(local));
    rig_.RunMs(200);
  }
  void Set(TNod* pin, double v) { SetAsDouble(*pin, v); }
  TNodBilan* Table(int kind, const std::string& name) {
    TNod* folder = report_->Folder(kind);
    return folder == nullptr ? nullptr
                             : static_cast<TNodBilan*>(
                                   folder->FindChildByNameOfClass(name, *SummaryKindInfo(kind).TableClass));
  }
  int TableCount(int kind) {
    int n = 0;
    for (TNod* c = report_->Folder(kind)->FirstChild(); c != nullptr; c = c->NextSibling())
      n += c->IsOfClass(*SummaryKindInfo(kind).TableClass) ? 1 : 0;
    return n;
  }
  static std::string Text(TNodBilan& table, bool csv) {
    TBuffer out;
    table.WriteText(out, csv);
    return std::string(out.View());
  }

  TLocalZone zone_{0, false};
  TResourceRig rig_;
  TJoiningJournal journal_;
  TNodRessBilan* report_ = nullptr;
};

TEST_F(ReportRig, ADayOfHourlyRowsClosesAtTheStartHourWithItsJoinedCsv) {
  SetChildSmall(*report_, kBilanEventDay, kBilanEventDiffused);
  SetChildSmall(*report_, kBilanJoinDay + 0, kBilanJoinCsv);
  TNod* pin = AddPin(1, kBilanPinAbsolute);
  ASSERT_NE(pin, nullptr);
  SetChildText(*pin, kBilanPinUnit, "kWh");
  SetChildSmall(*pin, kBilanPinDigit, 3);
  SetChildSmall(*pin, kBilanPinDecimal, 2);
  Set(pin, 0.25);
  rig_.RunSeconds(6);
  for (int h = 1; h <= 24; ++h) {
    Set(pin, h + 0.25);
    StepTo(Local(2024, 1, 15, 8) + h * 3600 + 30);
  }
  TNodBilan* day = Table(kSummaryDay, "D20240115~txt");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->GetDisplayName(), "D20240115.txt");
  EXPECT_EQ(day->Rows(), 23);
  EXPECT_EQ(day->Date(), Local(2024, 1, 15, 8));
  for (int row = 0; row <= 23; ++row) EXPECT_DOUBLE_EQ(day->Value(row, 0), row + 0.25) << row;
  TNodBilan* next = Table(kSummaryDay, "D20240116~txt");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Rows(), 0);
  EXPECT_DOUBLE_EQ(next->Value(0, 0), 24.25);
  EXPECT_EQ(report_->CurrentTableName(kSummaryDay), "D20240116~txt");

  // The text rendering: a header line, then rows 0..23 labelled from 08:00; TXT and CSV hold the same cells.
  const std::string txt = Text(*day, false);
  const std::string csv = Text(*day, true);
  EXPECT_EQ(txt.find('\n'), std::string::npos);
  EXPECT_EQ(txt.substr(0, txt.find('\r')), "\t" + GetText(kTextBilanColumn) + " 01");
  EXPECT_NE(txt.find("\r15/01/24 08:00\t000,25 kWh\r15/01/24 09:00\t001,25 kWh\r"), std::string::npos) << txt;
  EXPECT_NE(txt.find("\r16/01/24 07:00\t023,25 kWh\r"), std::string::npos) << txt;
  std::string as_csv = txt;
  for (char& c : as_csv)
    if (c == '\t') c = ';';
  EXPECT_EQ(csv, as_csv);
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\r'), 25);

  // One closing event, with diffusion, for the table of the 15th, its CSV joined.
  ASSERT_EQ(journal_.Events.size(), 1u);
  EXPECT_EQ(journal_.Events[0].Kind, kJrnlPulse);
  EXPECT_EQ(std::string(journal_.Events[0].State.View()),
            GetText(kTextBilanClosingDay) + " : 15/01/24 08:00");
  ASSERT_EQ(journal_.Joints.size(), 1u);
  EXPECT_EQ(journal_.Joints[0].Id, 1);
  EXPECT_EQ(journal_.Joints[0].Name, "Boiler_D20240115.csv");
  EXPECT_EQ(journal_.Joints[0].Data, csv);
}

TEST_F(ReportRig, EventSettingsOutsideOneAndTwoPostNothing) {
  for (int8_t event : {0, 3, 4, 5}) {
    SetChildSmall(*report_, kBilanEventDay, event);
    EXPECT_EQ(GetChildSmall(*report_, kBilanEventDay), event);
  }
  SetChildSmall(*report_, kBilanJoinDay, kBilanJoinTxt);
  AddPin(2, kBilanPinAbsolute);
  rig_.RunSeconds(6);
  for (int d = 0; d < 3; ++d) StepTo(Local(2024, 1, 15 + d, 8, 1));
  EXPECT_TRUE(journal_.Events.empty());
  EXPECT_TRUE(journal_.Joints.empty());
}

TEST_F(ReportRig, TheMaximumFreesTheOldestTableOnePerCreation) {
  SetChildLong(*report_, kBilanDayMax, 2);
  rig_.RunSeconds(6);
  for (int d = 0; d < 3; ++d) StepTo(Local(2024, 1, 15 + d, 8, 1));
  EXPECT_EQ(TableCount(kSummaryDay), 2);
  EXPECT_EQ(Table(kSummaryDay, "D20240115~txt"), nullptr);
  EXPECT_NE(Table(kSummaryDay, "D20240116~txt"), nullptr);
  EXPECT_NE(Table(kSummaryDay, "D20240117~txt"), nullptr);
  // Out of range maxima are brought to 1..800.
  SetChildLong(*report_, kBilanDayMax, 0);
  EXPECT_EQ(GetChildLong(*report_, kBilanDayMax), 1);
  SetChildLong(*report_, kBilanDayMax, 5000);
  EXPECT_EQ(GetChildLong(*report_, kBilanDayMax), 800);
}

TEST_F(ReportRig, AChangeOfHourDeletesTheCurrentTables) {
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryMonth, true);
  rig_.RunSeconds(6);
  StepTo(Local(2024, 1, 15, 20));
  ASSERT_NE(Table(kSummaryDay, "D20240115~txt"), nullptr);
  ASSERT_NE(Table(kSummaryMonth, "M202401~txt"), nullptr);
  SetChildSmall(*report_, kBilanHour, 6);
  EXPECT_EQ(Table(kSummaryDay, "D20240115~txt"), nullptr);
  EXPECT_EQ(Table(kSummaryMonth, "M202401~txt"), nullptr);
  EXPECT_EQ(report_->CurrentTableName(kSummaryDay), "");
  // The next row makes them again under the new boundaries; the re-creation posts no closing event.
  SetChildSmall(*report_, kBilanEventDay, kBilanEventPlain);
  StepTo(Local(2024, 1, 15, 21));
  TNodBilan* day = Table(kSummaryDay, "D20240115~txt");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->Date(), Local(2024, 1, 15, 6));
  EXPECT_EQ(day->Rows(), 15);
  EXPECT_TRUE(journal_.Events.empty());
  // Hours outside 0..23 are brought back.
  SetChildSmall(*report_, kBilanHour, 40);
  EXPECT_EQ(GetChildSmall(*report_, kBilanHour), 23);
}

TEST_F(ReportRig, WeekStartsOnItsDayAndYearMonthInItsMonth) {
  SetChildSmall(*report_, kBilanDayOfWeek, 3);  // Wednesday
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryYearMonth, true);
  SetChildSmall(*report_, kBilanMonth, 4);
  TNod* pin = AddPin(1, kBilanPinAbsolute);
  rig_.RunSeconds(6);
  // Wednesday 17 January 2024 at 08:00 opens a week whose rows 1..7 are Wednesday .. Tuesday.
  for (int d = 2; d <= 9; ++d) {
    Set(pin, d);
    StepTo(Local(2024, 1, 15 + d, 9));
  }
  TNodBilan* week = Table(kSummaryWeek, "W202403~txt");
  ASSERT_NE(week, nullptr);
  EXPECT_EQ(week->Date(), Local(2024, 1, 17, 8));
  EXPECT_EQ(week->Rows(), 7);
  EXPECT_DOUBLE_EQ(week->Value(1, 0), 2);  // Wednesday 17th
  EXPECT_DOUBLE_EQ(week->Value(7, 0), 8);  // Tuesday 23rd
  EXPECT_EQ(week->RowTime(7), Local(2024, 1, 23, 8));
  ASSERT_NE(Table(kSummaryWeek, "W202404~txt"), nullptr);
  // January 2024 belongs to the year that started in April 2023.
  TNodBilan* ym = Table(kSummaryYearMonth, "YM2023~txt");
  ASSERT_NE(ym, nullptr);
  EXPECT_EQ(ym->Date(), Local(2023, 4, 1, 8));
  EXPECT_EQ(ym->Rows(), 10);
  EXPECT_EQ(ym->RowTime(10), Local(2024, 1, 1, 8));
}

TEST_F(ReportRig, YearMonthOfAprilGetsItsTwelfthRowInMarch) {
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryYearMonth, true);
  SetChildSmall(*report_, kBilanMonth, 4);
  rig_.RunSeconds(6);
  StepTo(Local(2024, 4, 1, 9));
  StepTo(Local(2025, 3, 1, 9));
  TNodBilan* ym = Table(kSummaryYearMonth, "YM2024~txt");
  ASSERT_NE(ym, nullptr);
  EXPECT_EQ(ym->Date(), Local(2024, 4, 1, 8));
  EXPECT_EQ(ym->Rows(), 12);
  // A shifted month shorter than the day (31 May is month 2 of the year) still names the year's table.
  StepTo(Local(2025, 5, 31, 9));
  TNodBilan* next = Table(kSummaryYearMonth, "YM2025~txt");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Rows(), 2);
}

TEST_F(ReportRig, WeekOneAtTheYearsEndTakesTheNextYear) {
  rig_.RunSeconds(6);
  StepTo(Local(2024, 12, 30, 9));
  StepTo(Local(2024, 12, 31, 9));
  TNodBilan* week = Table(kSummaryWeek, "W202501~txt");
  ASSERT_NE(week, nullptr);
  EXPECT_EQ(week->Rows(), 2);
  EXPECT_EQ(week->Date(), Local(2024, 12, 30, 8));
}

// The pins' row values.
TEST_F(ReportRig, PinRowValuesByClass) {
  TNod* absolute = AddPin(1, kBilanPinAbsolute);
  auto* relative = static_cast<TNodPropIOInBilanRelative*>(AddPin(2, kBilanPinRelative));
  auto* cum = static_cast<TNodPropIOInBilanRelCum*>(AddPin(3, kBilanPinRelCum));
  auto* mean = static_cast<TNodPropIOInBilanIntegral*>(AddPin(4, kBilanPinIntegral));
  ASSERT_NE(mean, nullptr);
  EXPECT_EQ(relative->GetName(), "TR02");
  EXPECT_EQ(relative->Id(), kBilanTR01 + 1);
  rig_.RunSeconds(6);  // row 0 of the 15th at 08:00 (at its boundary)
  TNodBilan* day = Table(kSummaryDay, "D20240115~txt");
  ASSERT_NE(day, nullptr);
  // Input 10 from 08:00:30 on, sampled each minute, 20 from 08:30:30.
  for (TNod* pin :
       {absolute, static_cast<TNod*>(relative), static_cast<TNod*>(cum), static_cast<TNod*>(mean)})
    Set(pin, 10);
  for (int m = 1; m <= 60; ++m) {
    if (m == 31)
      for (TNod* pin :
           {absolute, static_cast<TNod*>(relative), static_cast<TNod*>(cum), static_cast<TNod*>(mean)})
        Set(pin, 20);
    StepTo(Local(2024, 1, 15, 8) + m * 60 + 1);
  }
  EXPECT_DOUBLE_EQ(day->Value(1, 0), 20);
  EXPECT_DOUBLE_EQ(day->Value(1, 1), 20);  // the first row after creation took 0, its reference then 0
  EXPECT_DOUBLE_EQ(relative->LastValue(kSummaryDay), 20);
  EXPECT_DOUBLE_EQ(day->Value(1, 2), 20);  // the table started at its boundary with an input of 0
  EXPECT_DOUBLE_EQ(day->Value(1, 3), 15);  // 30 samples of 10, 30 of 20 (09:00 in the row)
  EXPECT_EQ(mean->SampleCount(kSummaryDay), 0);
  EXPECT_EQ(mean->SampleCount(kSummaryYearDay), 0);  // a kind that is off samples nothing
  // An hour later at 25: the change since the previous row, since the table's start.
  for (TNod* pin :
       {absolute, static_cast<TNod*>(relative), static_cast<TNod*>(cum), static_cast<TNod*>(mean)})
    Set(pin, 25);
  StepTo(Local(2024, 1, 15, 10));
  EXPECT_DOUBLE_EQ(day->Value(2, 1), 5);
  EXPECT_DOUBLE_EQ(day->Value(2, 2), 25);
  EXPECT_DOUBLE_EQ(cum->FirstValue(kSummaryDay), 0);
}

TEST_F(ReportRig, PinLimitsAndTheirOrder) {
  TNod* pin = AddPin(5, kBilanPinAbsolute);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Id(), kBilanTR01 + 4);
  auto* track = static_cast<TNodPropIOInBilanTrack*>(pin);
  Set(pin, -40);
  EXPECT_DOUBLE_EQ(track->GetLimitedValue(), -40);  // 0 and 0: no limits
  SetChildDouble(*pin, kBilanPinMinLimit, 10);
  EXPECT_DOUBLE_EQ(GetChildDouble(*pin, kBilanPinMaxLimit), 11);
  Set(pin, 50);
  EXPECT_DOUBLE_EQ(track->GetLimitedValue(), 11);
  SetChildDouble(*pin, kBilanPinMinLevel, 95);
  EXPECT_DOUBLE_EQ(GetChildDouble(*pin, kBilanPinMaxLevel), 96);
  // The column class back to 0 frees the pin; a class outside 86..89 makes none.
  SetChildLong(*report_, kBilanTC01 + 4, 0);
  EXPECT_EQ(report_->Pin(5), nullptr);
  SetChildLong(*report_, kBilanTC01 + 4, 90);
  EXPECT_EQ(report_->Pin(5), nullptr);
  EXPECT_EQ(GetChildLong(*report_, kBilanTC01 + 4), 90);
  SetChildLong(*report_, kBilanTC01 + 4, kBilanPinRelative);
  ASSERT_NE(report_->Pin(5), nullptr);
  EXPECT_TRUE(report_->Pin(5)->IsOfClass(ClassTNodPropIOInBilanRelative));
}

TEST_F(ReportRig, TableDataRowsAndTextRules) {
  TNod* pin = AddPin(3, kBilanPinAbsolute);
  SetChildSmall(*pin, kBilanPinDigit, 3);
  SetChildSmall(*pin, kBilanPinDecimal, 1);
  SetChildText(*pin, kBilanPinUnit, "kWh");
  SetChildText(*pin, kBilanPinLibelle, "Boiler <1>");
  rig_.RunSeconds(6);
  TNodBilan* day = Table(kSummaryDay, "D20240115~txt");
  ASSERT_NE(day, nullptr);
  double values[kBilanColumns] = {};
  values[2] = 5.2;
  ASSERT_TRUE(day->WriteRow(4, values));
  EXPECT_FALSE(day->WriteRow(24, values));
  EXPECT_EQ(day->Rows(), 4);
  // A Data blob of the exact size replaces the rows; 3839 or 3841 bytes are ignored.
  TZODValue v;
  ASSERT_TRUE(day->GetChildValue(kBilanData, v));
  TBuffer good;
  good.Append(ValueAsBuffer(v)->Data(), ValueAsBuffer(v)->Size());
  EXPECT_EQ(good.Size(), 3840u);
  for (uint32_t size : {3839u, 3841u, 0u}) {
    TBuffer bad;
    for (uint32_t i = 0; i < size; ++i) bad.Append(reinterpret_cast<const uint8_t*>("\x7F"), 1);
    TZODValue b;
    ValueFromBlob(b, &bad);
    day->SetChildValue(kBilanData, b);
    EXPECT_DOUBLE_EQ(day->Value(4, 2), 5.2) << size;
  }
  TBuffer zeros;
  for (int i = 0; i < 3840; ++i) zeros.Append(reinterpret_cast<const uint8_t*>("\0"), 1);
  TZODValue z;
  ValueFromBlob(z, &zeros);
  day->SetChildValue(kBilanData, z);
  EXPECT_DOUBLE_EQ(day->Value(4, 2), 0);
  ValueFromBlob(z, &good);
  day->SetChildValue(kBilanData, z);
  EXPECT_DOUBLE_EQ(day->Value(4, 2), 5.2);
  // Rows 500 is kept as 366.
  SetChildShort(*day, kBilanRows, 500);
  EXPECT_EQ(day->Rows(), 366);
  SetChildShort(*day, kBilanRows, 4);
  const std::string text = Text(*day, false);
  EXPECT_EQ(text.substr(0, text.find('\r')), "\tBoiler <1>");
  EXPECT_NE(text.find("\r15/01/24 12:00\t005,2 kWh\r"), std::string::npos) << text;
  // Without column titles no header line; without row titles no time cell.
  SetChildBoolean(*report_, kBilanColName, false);
  SetChildBoolean(*report_, kBilanRowName, false);
  EXPECT_EQ(Text(*day, true).substr(0, 11), "000,0 kWh\r0");
}

TEST_F(ReportRig, RowLabelsOfTheKinds) {
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryYearMonth, true);
  SetChildSmall(*report_, kBilanMonth, 11);
  rig_.RunSeconds(6);
  StepTo(Local(2024, 11, 1, 9));
  TNodBilan* ym = Table(kSummaryYearMonth, "YM2024~txt");
  ASSERT_NE(ym, nullptr);
  EXPECT_EQ(ym->RowTime(3), Local(2025, 1, 1, 8));  // a November start: row 3 is January of the next year
  TNodBilan* week = report_->NewestTable(kSummaryWeek);
  ASSERT_NE(week, nullptr);
  // A week table whose Rows is 0 renders no data line.
  SetChildShort(*week, kBilanRows, 0);
  EXPECT_EQ(Text(*week, false), "\t\r");  // the header's empty cell above the time column
}

TEST_F(ReportRig, ColoursMustBeHexTriplets) {
  for (const char* bad : {"red", "#12345", "#E1E1E1\" onmouseover=\"x", "expression(1)"}) {
    SetChildText(*report_, kBilanTextColor, bad);
    EXPECT_EQ(report_->TextColor(), "#000000") << bad;
  }
  SetChildText(*report_, kBilanBackColor, "---");
  EXPECT_EQ(report_->BackColor(), "---");
  SetChildText(*report_, kBilanColorLevelMax, "#00ff00");
  EXPECT_EQ(report_->ColorLevelMax(), "#00ff00");
  EXPECT_EQ(BilanColourPart("#00ff00", -1, true), "background-color:#00FF00;");
  EXPECT_EQ(BilanColourPart("---", -1, true), "");
  EXPECT_EQ(BilanColourPart("bad", 0x112233, false), "color:#112233;");
}

TEST_F(ReportRig, SwitchingAKindOffFreesItsFolder) {
  rig_.RunSeconds(6);
  ASSERT_NE(Table(kSummaryWeek, "W202403~txt"), nullptr);
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryWeek, false);
  EXPECT_EQ(report_->Folder(kSummaryWeek), nullptr);
  SetChildBoolean(*report_, kBilanEnableDay + kSummaryWeek, true);
  ASSERT_NE(report_->Folder(kSummaryWeek), nullptr);
  EXPECT_EQ(report_->Folder(kSummaryWeek)->GetLabel(), GetText(kTextBilanFolderDay + 1));
  EXPECT_EQ(report_->CurrentTableName(kSummaryWeek), "");
}

// The summer-time days in a zone of UTC+1 (Hour 0: a day table is the calendar day).
class ReportSummerRig : public ReportRig {
 protected:
  ReportSummerRig() : ReportRig(0) {}
  void SetUp() override {
    ReportRig::SetUp();
    SetChildSmall(*report_, kBilanHour, 0);
  }
  TLocalZone summer_{1, true};
};

TEST_F(ReportSummerRig, TheSpringDaySkipsItsLostHourRow) {
  rig_.Clock().SetUtcSecs(LocalToUtc(Local(2024, 3, 30, 23, 30)));
  TNod* pin = AddPin(1, kBilanPinAbsolute);
  rig_.RunSeconds(6);
  // Every 10 minutes of UTC over the day; the input tells the local hour.
  const int32_t from = LocalToUtc(Local(2024, 3, 31, 0, 5));
  for (int32_t utc = from; utc < from + 23 * 3600; utc += 600) {
    rig_.Clock().SetUtcSecs(utc);
    Set(pin, SecsToDateRecord(UtcToLocal(utc)).Hour + 100);
    rig_.RunMs(200);
  }
  TNodBilan* day = Table(kSummaryDay, "D20240331~txt");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->Rows(), 23);
  EXPECT_DOUBLE_EQ(day->Value(2, 0), 0);  // 02:00 .. 02:59 does not exist
  for (int row : {0, 1, 3, 23}) EXPECT_DOUBLE_EQ(day->Value(row, 0), row + 100) << row;
}

TEST_F(ReportSummerRig, TheAutumnDayFoldsItsRepeatedHourIntoTheNextRow) {
  rig_.Clock().SetUtcSecs(LocalToUtc(Local(2024, 10, 26, 23, 30)));
  TNod* pin = AddPin(1, kBilanPinIntegral);
  rig_.RunSeconds(6);
  // A minute at a time from 00:00:30 local (summer time) for 25 hours of UTC; the input is 1 until 02:00,
  // 10 during the first 02:xx, 50 during the repeated one, 30 from 03:00 on.
  const int32_t from = LocalToUtc(Local(2024, 10, 27, 0, 0)) + 30;
  int repeated = 0;
  for (int32_t utc = from; utc < from + 25 * 3600; utc += 60) {
    const int hour = SecsToDateRecord(UtcToLocal(utc)).Hour;
    const bool second_two = hour == 2 && utc >= from + 3 * 3600;
    repeated += second_two ? 1 : 0;
    Set(pin, hour < 2 ? 1 : hour == 2 ? (second_two ? 50 : 10) : 30);
    rig_.Clock().SetUtcSecs(utc);
    rig_.RunMs(110);
  }
  EXPECT_EQ(repeated, 60);
  TNodBilan* day = Table(kSummaryDay, "D20241027~txt");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->Rows(), 23);
  EXPECT_NEAR(day->Value(2, 0), 1, 0.2);  // the sample of 02:00 belongs to the row written then
  // No row of its own for the repeated hour: row 3 (written at 03:00) holds both 02:xx hours.
  EXPECT_NEAR(day->Value(3, 0), 30, 0.5);
  EXPECT_DOUBLE_EQ(day->Value(4, 0), 30);
}

}  // namespace report_test

namespace report_test {

// What persists: the tables' three properties (not their rendering), the pins with their class and
// settings, the current table names and the last-row times.
TEST_F(ReportRig, TablesAndPinsComeBackAfterARestart) {
  TNod* pin = AddPin(2, kBilanPinRelative);
  SetChildText(*pin, kBilanPinLibelle, "Gas");
  Set(pin, 7.5);
  rig_.RunSeconds(6);
  StepTo(Local(2024, 1, 15, 9, 1));
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  report_ = dynamic_cast<TNodRessBilan*>(rig_.Registry().FindChildByName("Boiler"));
  ASSERT_NE(report_, nullptr);
  TNodPropIOInBilanTrack* again = report_->Pin(2);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsOfClass(ClassTNodPropIOInBilanRelative));
  EXPECT_EQ(again->Libelle(), "Gas");
  EXPECT_DOUBLE_EQ(static_cast<TNodPropIOInBilanRelative*>(again)->LastValue(kSummaryDay), 7.5);
  EXPECT_EQ(report_->Pin(1), nullptr);
  EXPECT_EQ(report_->CurrentTableName(kSummaryDay), "D20240115~txt");
  EXPECT_EQ(DateRecordToSecs(report_->LastRow(kSummaryDay)), Local(2024, 1, 15, 9, 1));
  TNodBilan* day = Table(kSummaryDay, "D20240115~txt");
  ASSERT_NE(day, nullptr);
  EXPECT_TRUE(day->IsOfClass(ClassTNodBilanDay));
  EXPECT_EQ(day->Rows(), 1);
  EXPECT_EQ(day->Date(), Local(2024, 1, 15, 8));
  EXPECT_DOUBLE_EQ(day->Value(0, 1), 7.5);
  EXPECT_EQ(day->Flags() & kNodValuePersistent, 0);
}

}  // namespace report_test

namespace report_test {

// Join 1: the closed table joined as a complete page holding its grid.
TEST_F(ReportRig, TheHtmlJointFileIsACompletePageOfTheGrid) {
  SetChildSmall(*report_, kBilanEventDay, kBilanEventPlain);
  SetChildSmall(*report_, kBilanJoinDay, kBilanJoinHtml);
  SetAsText(*report_->ChildById(kRessTitle), "Chaufferie <Nord>");
  TNod* pin = AddPin(1, kBilanPinAbsolute);
  SetChildText(*pin, kBilanPinLibelle, "<b>Gas</b>");
  Set(pin, 3);
  rig_.RunSeconds(6);
  StepTo(Local(2024, 1, 16, 8, 1));
  ASSERT_EQ(journal_.Joints.size(), 1u);
  EXPECT_EQ(journal_.Joints[0].Name, "Chaufferie <Nord>_D20240115.htm");
  const std::string& html = journal_.Joints[0].Data;
  EXPECT_NE(html.find("<html"), std::string::npos) << html;
  EXPECT_NE(html.find("</html>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;Gas&lt;/b&gt;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>Gas"), std::string::npos);
  EXPECT_NE(html.find("15/01/24&nbsp;08:00"), std::string::npos) << html;
}

}  // namespace report_test
