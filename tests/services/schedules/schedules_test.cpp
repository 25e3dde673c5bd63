// The schedules on the manual clock: levels and their colours, the per-minute evaluation, forcing and its
// return to automatic, anticipation, the day tables and their text form, week spans, the year table and
// its day types, the summer-time change days, and a round trip through the stored tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/year_schedule.h"
#include "testing/clock.h"
#include "testing/resources.h"

namespace {

// An owner that records what its schedule tells it.
class TTestScheduleOwner : public TNodFolder, public TScheduleOwner {
 public:
  const TNodClass& Class() const override;
  bool ForcingEventsOn() const override { return OneShot; }
  void WriteForcingEvent(std::string_view text) override { Events.emplace_back(text); }
  void ShowAnticipationPins(bool shown) override { PinsShown = shown; }
  void AnticipatedLevelChanged(TNodPlanning& schedule) override { AdvModes.push_back(schedule.AdvMode()); }

  bool OneShot = true;
  bool PinsShown = false;
  std::vector<std::string> Events;
  std::vector<int> AdvModes;
};
ORVO_NOD_CLASS_DEFINE(TTestScheduleOwner, TNodFolder, NodInfoDefault(kKindNil, 0));

// Local times of the tests (no zone, no summer time unless a test says so).
int32_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  return EncodeDateTime(year, month, day, hour, minute, second);
}

class Schedules : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = static_cast<TTestScheduleOwner*>(rig_.Add(ClassTTestScheduleOwner, "Owner", &rig_.Process()));
    ASSERT_NE(owner_, nullptr);
    rig_.RunSeconds(6);  // past the 5 s before the first evaluation
  }

  template <class T>
  T* Add(const TNodClass& cls, std::string_view name = "Plan") {
    return static_cast<T*>(rig_.Add(cls, name, owner_));
  }
  // Puts the wall clock on a local time and runs one second of passes (one evaluation when the minute
  // changed).
  void RunAt(int32_t local) {
    rig_.Clock().SetUtcSecs(LocalToUtc(local));
    rig_.RunMs(1000);
  }

  TPlainLocalTime local_time_;                             // local time is UTC in the tests
  TResourceRig rig_{EncodeDateTime(2024, 1, 1, 0, 0, 0)};  // before every date of the tests
  TTestScheduleOwner* owner_ = nullptr;
};

TDayTable TableWith(std::initializer_list<std::pair<int, int>> ranges, int level) {
  TDayTable t{};
  for (auto [from, to] : ranges) FillDaySlots(t, level, from, to);
  return t;
}

}  // namespace

TEST_F(Schedules, AFreshScheduleHasTwoLevelsWithTheirColoursAndIsAutomatic) {
  auto* s = Add<TNodPlanningDay>(ClassTNodPlanningDay);
  ASSERT_EQ(s->LevelCount(), 2);
  EXPECT_EQ(s->GetLevelText(0), GetText(kTextPlanningInactive));
  EXPECT_EQ(s->GetLevelText(1), GetText(kTextPlanningActive));
  EXPECT_EQ(s->Level(0)->Color(), "#C0C0C0");
  EXPECT_EQ(s->Level(1)->Color(), "#00FF00");
  EXPECT_EQ(s->Manual(), kPlanningAutomatic);
  EXPECT_EQ(GetChildSmall(*s, kPlanningManual), -1);  // the stored byte 255
  EXPECT_EQ(s->AdvPeriod(), 1);
  EXPECT_EQ(s->OutputLevel(), 0);
  EXPECT_EQ(s->GetClassId(), 162u);
  EXPECT_EQ(s->GetName(), "Plan");
  EXPECT_EQ(s->Identifier().substr(0, 3), "Pl_");
  EXPECT_EQ(s->Identifier().size(), 11u);
  EXPECT_NE(s->Identifier(), Add<TNodPlanningDay>(ClassTNodPlanningDay, "Other")->Identifier());
}

TEST(SchedulesStart, TheFirstEvaluationComesAtFiveSecondsOfUptimeThenOnceAMinute) {
  SetTimeZoneHours(0);
  TResourceRig rig(At(2024, 5, 6, 7, 59, 50) /* UTC = local */);
  auto* s = static_cast<TNodPlanningDay*>(rig.Add(ClassTNodPlanningDay, "Plan", &rig.Process()));
  s->Day()->SetTable(TableWith({{1, 32}}, 1));  // level 1 until 08:00
  rig.RunSeconds(4.9);
  EXPECT_EQ(s->OutputLevel(), 0) << "nothing before 5 s of uptime";
  rig.RunSeconds(1);
  EXPECT_EQ(s->OutputLevel(), 1);
  // 07:59:56 now: the plan turns to 0 at 08:00, seen by the first cycle of that minute.
  rig.RunSeconds(3);
  EXPECT_EQ(s->OutputLevel(), 1);
  rig.RunSeconds(2);
  EXPECT_EQ(s->OutputLevel(), 0);
}

TEST(DayTables, SlotsTextsAndRanges) {
  // "F" and 95 zeros: slot 1 (00:00-00:15) is 15, every other 0.
  TDayTable t = PlanningDayFromText("F" + std::string(95, '0'));
  EXPECT_EQ(GetDaySlot(t, 1), 15);
  for (int s = 2; s <= 96; ++s) ASSERT_EQ(GetDaySlot(t, s), 0) << s;
  EXPECT_EQ(PlanningDayToHex(t), "F" + std::string(95, '0'));
  // Exactly 48 characters are the bytes themselves, even hexadecimal digits.
  t = PlanningDayFromText(std::string(48, '1'));
  EXPECT_EQ(t[0], '1');
  EXPECT_EQ(GetDaySlot(t, 1), 3);
  EXPECT_EQ(GetDaySlot(t, 2), 1);
  // More than 96 digits: the first 48 bytes, nothing past the table; a non-digit counts 0.
  t = PlanningDayFromText(std::string(96, 'A') + "FFFF" + std::string(100, 'F'));
  EXPECT_EQ(PlanningDayToHex(t), std::string(96, 'A'));
  EXPECT_EQ(PlanningDayToHex(PlanningDayFromText("1x3")), "103" + std::string(93, '0'));
  EXPECT_EQ(PlanningDayToHex(PlanningDayFromText("")), std::string(96, '0'));
  // Quarters of the day.
  EXPECT_EQ(QuarterOfDay(At(2024, 1, 1, 0, 0)), 1);
  EXPECT_EQ(QuarterOfDay(At(2024, 1, 1, 0, 14, 59)), 1);
  EXPECT_EQ(QuarterOfDay(At(2024, 1, 1, 23, 59, 59)), 96);
  EXPECT_FALSE(SetDaySlot(t, 0, 1));
  EXPECT_FALSE(SetDaySlot(t, 97, 1));

  struct TRange {
    int Sh, Sm, Eh, Em;
    int From, To;  // the slots filled (To < From: through midnight)
  };
  for (const TRange& r : std::vector<TRange>{{22, 0, 6, 0, 89, 24},
                                             {8, 0, 8, 0, 1, 96},
                                             {10, 0, 10, 0, 1, 96},
                                             {8, 0, 10, 0, 33, 40},
                                             {10, 0, 10, 14, 41, 41},
                                             {0, 0, 23, 59, 1, 96},
                                             {30, 70, 30, 70, 96, 96}}) {  // clamped to 23:59
    TDayTable table{};
    EXPECT_TRUE(SetDayRange(table, 5, r.Sh, r.Sm, r.Eh, r.Em));
    for (int s = 1; s <= 96; ++s) {
      const bool in = r.To >= r.From ? s >= r.From && s <= r.To : s >= r.From || s <= r.To;
      ASSERT_EQ(GetDaySlot(table, s), in ? 5 : 0)
          << r.Sh << ":" << r.Sm << "-" << r.Eh << ":" << r.Em << " slot " << s;
    }
    EXPECT_FALSE(SetDayRange(table, 5, r.Sh, r.Sm, r.Eh, r.Em)) << "painting it again changes nothing";
  }
}

TEST_F(Schedules, StoringTheSameTableAgainSignalsNothing) {
  auto* s = Add<TNodPlanningDay>(ClassTNodPlanningDay);
  int changes = 0;
  struct TCounter {
    int* Count;
    void Heard(TNod*, int kind) {
      if (kind == kNodChanged) ++*Count;
    }
  } counter{&changes};
  ASSERT_TRUE(s->Day()->Subscribe(TNodListener::Bind<&TCounter::Heard>(&counter)));
  const std::string text = "0123456789ABCDEF" + std::string(80, '0');
  EXPECT_TRUE(SetAsText(*s->Day(), text));
  EXPECT_EQ(changes, 1);
  SetAsText(*s->Day(), text);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(GetAsText(*s->Day()), text);
  s->Day()->Unsubscribe(TNodListener::Bind<&TCounter::Heard>(&counter));
}

TEST_F(Schedules, WeekSpansArePaintedDayByDayAndNeverWrap) {
  auto* w = Add<TNodPlanningWeek>(ClassTNodPlanningWeek);
  auto record = [](int weekday, int hour, int minute) {
    TDateRecord r;
    r.Day = static_cast<uint8_t>(weekday);
    r.Hour = static_cast<uint8_t>(hour);
    r.Minute = static_cast<uint8_t>(minute);
    return r;
  };
  w->ApplyEdit(1, record(5, 18, 0), false, record(1, 0, 0));  // Friday 18:00 -> Monday 00:00
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(w->Weekday(d)->GetHexText(), std::string(96, '0')) << d;
  EXPECT_FALSE(w->EditedByOperator());
  w->ApplyEdit(1, record(5, 18, 0), false, record(4, 0, 0));  // before its start
  EXPECT_EQ(w->Weekday(5)->GetHexText(), std::string(96, '0'));

  w->ApplyEdit(1, record(5, 18, 0), false, record(7, 23, 45));  // Friday 18:00 -> Sunday 23:45
  EXPECT_EQ(w->Weekday(4)->GetHexText(), std::string(96, '0'));
  EXPECT_EQ(w->Weekday(5)->GetHexText(), std::string(72, '0') + std::string(24, '1'));
  EXPECT_EQ(w->Weekday(6)->GetHexText(), std::string(96, '1'));
  EXPECT_EQ(w->Weekday(7)->GetHexText(), std::string(95, '1') + "0");
  EXPECT_TRUE(w->EditedByOperator());

  w->ApplyEdit(2, record(1, 0, 0), true, record(1, 0, 0));  // the whole week
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(w->Weekday(d)->GetHexText(), std::string(96, '2')) << d;
}

TEST_F(Schedules, TheWeekPlanOfEachDayComesFromItsOwnTable) {
  auto* w = Add<TNodPlanningWeek>(ClassTNodPlanningWeek);
  EXPECT_EQ(w->Weekday(1), w->ChildById(9));
  EXPECT_EQ(w->Weekday(7), w->ChildById(15));
  EXPECT_EQ(w->Weekday(7)->GetName(), "Sunday");
  SetAsText(*w->ChildById(15), std::string(96, '1'));  // Sunday
  SetAsText(*w->ChildById(9), std::string(96, '0'));   // Monday
  RunAt(At(2024, 5, 5, 12, 0));                        // a Sunday
  EXPECT_EQ(w->OutputLevel(), 1);
  EXPECT_EQ(w->CurrentLevel(), 1);
  RunAt(At(2024, 5, 6, 12, 1));  // the Monday after
  EXPECT_EQ(w->OutputLevel(), 0);
}

TEST_F(Schedules, ForcingHoldsUntilTheOperatorOrThePlanEndsIt) {
  auto* s = Add<TNodPlanningDay>(ClassTNodPlanningDay);
  for (int n = 2; n <= 3; ++n) ASSERT_TRUE(s->AddOrRemoveLevel("L" + std::to_string(n), true));
  s->Day()->SetTable(TableWith({{41, 96}}, 1));  // 0 until 10:00, then 1
  RunAt(At(2024, 5, 6, 9, 0));
  ASSERT_EQ(s->OutputLevel(), 0);
  owner_->Events.clear();

  // Without ReturnAuto the forced level stays whatever the plan says.
  SetChildSmall(*s, kPlanningManual, 3);
  EXPECT_EQ(s->OutputLevel(), 3) << "the forcing applies at once";
  ASSERT_EQ(owner_->Events.size(), 1u);
  EXPECT_EQ(owner_->Events[0], GetText(kTextForcingPeriod) + ": L3");
  RunAt(At(2024, 5, 6, 10, 0));
  EXPECT_EQ(s->OutputLevel(), 3);
  EXPECT_EQ(s->Manual(), 3);

  // With ReturnAuto the forcing ends at the first minute whose plan differs from the plan when it was set.
  SetChildBoolean(*s, kPlanningReturnAuto, true);
  EXPECT_EQ(s->OutputLevel(), 3) << "setting ReturnAuto keeps the forced level on the output";
  RunAt(At(2024, 5, 6, 10, 1));
  EXPECT_EQ(s->OutputLevel(), 3);
  s->Day()->SetTable(TableWith({{41, 44}}, 1));  // 1 until 11:00, then 0
  RunAt(At(2024, 5, 6, 10, 59));
  EXPECT_EQ(s->OutputLevel(), 3);
  RunAt(At(2024, 5, 6, 11, 0));
  EXPECT_EQ(s->OutputLevel(), 0);
  EXPECT_EQ(s->Manual(), kPlanningAutomatic);
  ASSERT_EQ(owner_->Events.size(), 2u);
  EXPECT_EQ(owner_->Events[1], GetText(kTextAutomaticResume) + ": " + GetText(kTextPlanningInactive));

  // -1 (the page's "Automatic") and anything above 127 mean automatic; 15..127 force the last level.
  for (auto [written, kept] : std::vector<std::pair<int, int>>{{-1, 255}, {200, 255}, {20, 14}, {2, 2}}) {
    TZODValue v;
    ValueFromLong(v, written);
    s->SetChildValue(kPlanningManual, v);
    EXPECT_EQ(s->Manual(), kept) << written;
  }
  owner_->OneShot = false;
  const size_t before = owner_->Events.size();
  SetChildSmall(*s, kPlanningManual, 1);
  EXPECT_EQ(owner_->Events.size(), before) << "no event without OneShotMA";
}

TEST_F(Schedules, AScheduleWithoutAPlanKeepsItsLevel) {
  auto* y = Add<TNodPlanningYear>(ClassTNodPlanningYear);
  SetChildSmall(*y, kPlanningManual, 1);
  ASSERT_EQ(y->OutputLevel(), 1);
  // Without any day type there is no plan: automatic again, the output stays.
  y->DeleteChild(y->DayType(1));
  y->DeleteChild(y->DayType(0));
  SetChildSmall(*y, kPlanningManual, -1);
  RunAt(At(2024, 5, 6, 12, 0));
  EXPECT_EQ(y->OutputLevel(), 1);
}

TEST_F(Schedules, AnticipationEntersEarlyAndLeavesEarly) {
  auto* s = Add<TNodPlanningDay>(ClassTNodPlanningDay);
  s->Day()->SetTable(TableWith({{33, 72}}, 1));  // level 1 from 08:00 to 18:00
  SetChildLong(*s, kPlanningAdvTimeStart, 30);
  SetChildLong(*s, kPlanningAdvTimeStop, 15);
  SetChildBoolean(*s, kPlanningAdvance, true);
  EXPECT_TRUE(owner_->PinsShown);
  struct TStep {
    int Hour, Minute;
    int AdvMode, Output;
  };
  for (const TStep& step : std::vector<TStep>{{7, 0, 0, 0},
                                              {7, 29, 0, 0},
                                              {7, 30, 1, 0},  // the start at the end of the 30-minute window
                                              {7, 45, 1, 0},
                                              {8, 0, 1, 1},
                                              {17, 44, 1, 1},
                                              {17, 45, 0, 1},  // the end 15 minutes ahead
                                              {17, 59, 0, 1},
                                              {18, 0, 0, 0},
                                              {18, 1, 0, 0}}) {
    RunAt(At(2024, 5, 6, step.Hour, step.Minute));
    EXPECT_EQ(s->AdvMode(), step.AdvMode) << step.Hour << ":" << step.Minute;
    EXPECT_EQ(s->OutputLevel(), step.Output) << step.Hour << ":" << step.Minute;
  }
  EXPECT_EQ(owner_->AdvModes, (std::vector<int>{1, 0}));
  SetChildBoolean(*s, kPlanningAdvance, false);
  EXPECT_FALSE(owner_->PinsShown);
}

TEST_F(Schedules, LevelsHaveLimitsAndRemovingTheAnticipatedOneResetsIt) {
  auto* s = Add<TNodPlanningDay>(ClassTNodPlanningDay);
  EXPECT_FALSE(s->AddOrRemoveLevel("", false)) << "two levels at least";
  for (int n = 2; n < 15; ++n)
    ASSERT_TRUE(s->AddOrRemoveLevel("L" + std::to_string(n) + "=" + std::to_string(10 * n), true));
  EXPECT_FALSE(s->AddOrRemoveLevel("16th", true));
  EXPECT_EQ(s->LevelCount(), 15);
  EXPECT_EQ(s->Level(14)->Color(), "#D5D500");
  EXPECT_EQ(s->Level(7)->Color(), "#FF8080");
  EXPECT_EQ(s->GetLevelLabel(7), "L7");
  EXPECT_EQ(s->GetLevelValue(7), "70");
  EXPECT_EQ(s->GetLevelValue(0), "");
  for (auto [kind, shown] : std::vector<std::pair<int, std::string>>{{0, "L7=70"}, {1, "L7"}, {2, "70"}}) {
    SetChildSmall(*s, kPlanningKind, static_cast<int8_t>(kind));
    EXPECT_EQ(s->GetLevelDisplayText(7), shown) << kind;
  }
  SetChildSmall(*s, kPlanningKind, 2);
  EXPECT_EQ(s->GetLevelDisplayText(0), s->GetLevelText(0)) << "no \"=\": the whole entry";
  std::string labels = GetText(kTextPlanningInactive) + "|" + GetText(kTextPlanningActive) + "|";
  for (int n = 2; n < 15; ++n) labels += "L" + std::to_string(n) + "|";
  EXPECT_EQ(s->LevelLabelList(), labels);

  SetChildBoolean(*s, kPlanningAdvance, true);
  SetChildSmall(*s, kPlanningAdvPeriod, 14);
  EXPECT_EQ(s->AdvPeriod(), 14);
  ASSERT_TRUE(s->AddOrRemoveLevel("", false));
  EXPECT_EQ(s->AdvPeriod(), 0);
  SetChildSmall(*s, kPlanningAdvPeriod, 100);
  EXPECT_EQ(s->AdvPeriod(), 13) << "clamped to the levels there are";
  s->RemoveExtraLevels();
  EXPECT_EQ(s->LevelCount(), 2);

  // A text equal but for letter case changes nothing.
  int changes = 0;
  struct TCounter {
    int* Count;
    void Heard(TNod*, int kind) {
      if (kind == kNodChanged) ++*Count;
    }
  } counter{&changes};
  s->Subscribe(TNodListener::Bind<&TCounter::Heard>(&counter));
  s->SetLevelLabel(1, UpperCase(s->GetLevelText(1)));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(s->GetLevelText(1), GetText(kTextPlanningActive));
  s->SetLevelLabel(1, "Occupied=21");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s->GetLevelText(1), "Occupied=21");
  s->SetLevelLabel(5, "none");  // no such level
  s->Unsubscribe(TNodListener::Bind<&TCounter::Heard>(&counter));
}

TEST_F(Schedules, TheYearTableAndItsDayTypes) {
  auto* y = Add<TNodPlanningYear>(ClassTNodPlanningYear);
  ASSERT_EQ(y->DayTypeCount(), 2);
  EXPECT_EQ(y->DayType(0)->Value(), GetText(kTextPlanningDayTypeBase) + "1");
  EXPECT_EQ(y->DayType(1)->Value(), GetText(kTextPlanningDayTypeBase) + "2");
  EXPECT_EQ(y->DayType(0)->Color(), "#C0C0C0");
  EXPECT_EQ(y->DayType(1)->Color(), "#00FF00");
  EXPECT_EQ(y->Data().size(), 7869u);

  // Nibbles: 2024-12-31 is day 366, the high four bits of byte 182 of the row of 2024; 1 January the low
  // four bits of byte 0.
  const size_t row2024 = (24 - 7) * 183;
  EXPECT_TRUE(y->SetDayTypeAt(24, 366, 5));
  EXPECT_EQ(y->Data()[row2024 + 182], 0x50);
  EXPECT_TRUE(y->SetDayTypeAt(24, 1, 3));
  EXPECT_EQ(y->Data()[row2024], 0x03);
  EXPECT_TRUE(y->SetDayTypeAt(24, 2, 1));
  EXPECT_EQ(y->Data()[row2024], 0x13);
  EXPECT_EQ(y->DayTypeAt(24, 366), 5);
  EXPECT_EQ(y->DayTypeAt(24, 1), 3);
  EXPECT_EQ(y->DayTypeAt(24, 2), 1);
  EXPECT_FALSE(y->SetDayTypeAt(24, 2, 1)) << "the same value changes nothing";
  // Outside 2007..2049 or 1..366: day type 0, nothing written.
  for (auto [year, day] : std::vector<std::pair<int, int>>{{6, 1}, {50, 1}, {24, 0}, {24, 367}}) {
    EXPECT_FALSE(y->SetDayTypeAt(year, day, 7)) << year << " " << day;
    EXPECT_EQ(y->DayTypeAt(year, day), 0) << year << " " << day;
  }
  EXPECT_EQ(y->DayTypeAt(7, 1), 0);
  EXPECT_TRUE(y->SetDayTypeAt(49, 365, 2));
  EXPECT_EQ(y->Data()[7869 - 1], 0x02);

  // The plan of a date is the table of its day type; an unknown day type uses TD0.
  SetAsText(*y->DayType(1)->Day(), std::string(96, '1'));
  y->SetDayTypeAt(24, DayOfYearYMD(2024, 12, 31), 1);
  RunAt(At(2024, 12, 31, 12, 0));
  EXPECT_EQ(y->OutputLevel(), 1);
  RunAt(At(2024, 12, 30, 12, 3));
  EXPECT_EQ(y->OutputLevel(), 0);
  ASSERT_TRUE(y->AddOrRemoveDayType("Holiday", true));
  EXPECT_EQ(y->DayType(2)->Color(), "#FF0000");
  SetAsText(*y->DayType(2)->Day(), std::string(96, '1'));
  y->SetDayTypeAt(24, DayOfYearYMD(2024, 12, 30), 2);
  RunAt(At(2024, 12, 30, 12, 4));
  EXPECT_EQ(y->OutputLevel(), 1);
  ASSERT_TRUE(y->AddOrRemoveDayType("", false));  // TD2 goes: its dates use TD0
  RunAt(At(2024, 12, 30, 12, 5));
  EXPECT_EQ(y->OutputLevel(), 0);
  EXPECT_FALSE(y->AddOrRemoveDayType("", false)) << "two day types at least";
  for (int n = 2; n < 15; ++n) ASSERT_TRUE(y->AddOrRemoveDayType("T", true));
  EXPECT_FALSE(y->AddOrRemoveDayType("16th", true));
  EXPECT_EQ(y->DayTypeCount(), 15);
}

TEST_F(Schedules, AYearTableOfAnotherSizeIsRefused) {
  auto* y = Add<TNodPlanningYear>(ClassTNodPlanningYear);
  y->SetDayTypeAt(20, 10, 1);
  const std::vector<uint8_t> before = y->Data();
  for (uint32_t size : {7868u, 7870u, 0u}) {
    TBuffer blob;
    blob.AppendFill(0x11, size);
    TZODValue v;
    ValueFromBlob(v, &blob);
    EXPECT_FALSE(y->SetChildValue(kPlanningYearData, v)) << size;
    EXPECT_EQ(y->Data(), before) << size;
  }
  TBuffer blob;
  blob.AppendFill(0x22, 7869);
  TZODValue v;
  ValueFromBlob(v, &blob);
  EXPECT_TRUE(y->SetChildValue(kPlanningYearData, v));
  EXPECT_EQ(y->DayTypeAt(20, 10), 2);
  EXPECT_EQ(GetAsBuffer(*y->ChildById(kPlanningYearData))->Size(), 7869u);
}

// The summer-time change days (European rule, zone +1): the plan is read in local time, so the quarter
// hours before and after the change come from the slots of the local clock.
TEST_F(Schedules, BothSummerTimeChangeDaysEvaluateRight) {
  SetTimeZoneHours(1);
  SetSummerTime(true);
  auto* w = Add<TNodPlanningWeek>(ClassTNodPlanningWeek);
  ASSERT_TRUE(w->AddOrRemoveLevel("Night", true));
  // Sunday: 1 from 01:00, 2 from 02:00 to 03:00, 0 from 03:00.
  TDayTable sunday = TableWith({{5, 8}}, 1);
  FillDaySlots(sunday, 2, 9, 12);
  w->Weekday(7)->SetTable(sunday);
  struct TStep {
    int32_t Utc;   // kernel UTC seconds
    int Local[2];  // hour and minute of the local clock
    int Level;
  };
  const int32_t spring = EncodeDateTime(2024, 3, 31, 0, 0, 0);   // the clocks go 02:00 -> 03:00 (01:00 UTC)
  const int32_t autumn = EncodeDateTime(2024, 10, 27, 0, 0, 0);  // the clocks go 03:00 -> 02:00 (01:00 UTC)
  for (const TStep& step : std::vector<TStep>{{spring + 0 * 60, {1, 0}, 1},
                                              {spring + 59 * 60, {1, 59}, 1},
                                              {spring + 60 * 60, {3, 0}, 0},
                                              {spring + 61 * 60, {3, 1}, 0},
                                              {autumn - 60, {1, 59}, 1},
                                              {autumn, {2, 0}, 2},
                                              {autumn + 59 * 60, {2, 59}, 2},
                                              {autumn + 60 * 60, {2, 0}, 2},
                                              {autumn + 119 * 60, {2, 59}, 2},
                                              {autumn + 120 * 60, {3, 0}, 0}}) {
    rig_.Clock().SetUtcSecs(step.Utc);
    rig_.RunMs(1000);
    const TDateRecord local = SecsToDateRecord(NowLocal());
    EXPECT_EQ(local.Hour, step.Local[0]) << FormatSecs(step.Utc, 2);
    EXPECT_EQ(local.Minute, step.Local[1]) << FormatSecs(step.Utc, 2);
    EXPECT_EQ(DayOfWeek(NowLocal()), 7);
    EXPECT_EQ(w->OutputLevel(), step.Level) << FormatSecs(step.Utc, 2);
  }
}

TEST_F(Schedules, TheStoredTreeKeepsLevelsTablesAndAnticipation) {
  // Under a plain folder: the stored tree names its class.
  TNod* folder = rig_.Add(ClassTNodFolder, "Plans", &rig_.Process());
  auto* w = static_cast<TNodPlanningWeek*>(rig_.Add(ClassTNodPlanningWeek, "Plan", folder));
  for (int n = 2; n <= 4; ++n) ASSERT_TRUE(w->AddOrRemoveLevel("L" + std::to_string(n), true));
  w->Level(3)->SetColor("#123456");
  SetChildSmall(*w, kPlanningAdvPeriod, 4);
  SetChildLong(*w, kPlanningAdvTimeStart, 45);
  SetChildSmall(*w, kPlanningManual, 2);
  SetAsText(*w->Weekday(3), "0123456789ABCDE" + std::string(81, '0'));
  auto* y = static_cast<TNodPlanningYear*>(rig_.Add(ClassTNodPlanningYear, "Year", folder));
  y->AddOrRemoveDayType("Holiday=3", true);
  y->SetDayTypeAt(30, 200, 2);
  SetAsText(*y->DayType(2)->Day(), std::string(96, '2'));

  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  TNod* owner = rig_.Process().FindChildByName("Plans");
  ASSERT_NE(owner, nullptr);
  auto* w2 = dynamic_cast<TNodPlanningWeek*>(owner->FindChildByName("Plan"));
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->LevelCount(), 5);
  EXPECT_EQ(w2->GetLevelText(4), "L4");
  EXPECT_EQ(w2->Level(3)->Color(), "#123456");
  EXPECT_EQ(w2->AdvPeriod(), 4) << "loaded before the levels it names";
  EXPECT_EQ(GetChildLong(*w2, kPlanningAdvTimeStart), 45);
  EXPECT_EQ(w2->Manual(), 2);
  EXPECT_EQ(w2->Weekday(3)->GetHexText(), "0123456789ABCDE" + std::string(81, '0'));
  auto* y2 = dynamic_cast<TNodPlanningYear*>(owner->FindChildByName("Year"));
  ASSERT_NE(y2, nullptr);
  EXPECT_EQ(y2->DayTypeCount(), 3);
  EXPECT_EQ(y2->DayType(2)->Value(), "Holiday=3");
  EXPECT_EQ(y2->DayTypeAt(30, 200), 2);
  EXPECT_EQ(y2->DayType(2)->Day()->GetHexText(), std::string(96, '2'));
}

TEST_F(Schedules, PostedEditorFieldsPaintRowsForceAndNameLevels) {
  auto* w = Add<TNodPlanningWeek>(ClassTNodPlanningWeek);
  ASSERT_TRUE(w->AddOrRemoveLevel("Night", true));
  struct TRow {
    int32_t Code;
    std::string Posted;
    int Weekday;
    std::string Stored;  // the day's 96 digits afterwards
  };
  const std::string zeros(96, '0');
  for (const TRow& row : std::vector<TRow>{
           {104, "1122", 1, "1122" + std::string(92, '0')},                         // Monday: slots 1..4 only
           {204, "a2x!" + std::string(92, '1'), 2, "A200" + std::string(92, '1')},  // non-digits count 0
           {304, std::string(96, '2') + std::string(60, '1'), 3, std::string(96, '2')},  // cut at 96
           {704, "", 7, zeros},                                                          // nothing posted
       }) {
    w->HandleEditorCommand(kActionField, row.Code, 0, row.Posted, 42);
    EXPECT_EQ(w->Weekday(row.Weekday)->GetHexText(), row.Stored) << row.Code;
  }
  for (int d : {4, 5, 6}) EXPECT_EQ(w->Weekday(d)->GetHexText(), zeros) << d;
  EXPECT_TRUE(w->EditedByOperator());
  EXPECT_EQ(w->EditingUser(), 42);
  w->HandleEditorCommand(kActionField, 105, 0, "FFFF", 7);  // s = 1: no such row
  EXPECT_EQ(w->EditingUser(), 42);

  // The painting level, then "All": every slot of the week.
  w->HandleEditorCommand(kActionField, kPlanningFieldPaintLevel, 0, "2", 7);
  w->HandleEditorCommand(kActionField, kPlanningFieldAll, 0, "", 7);
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(w->Weekday(d)->GetHexText(), std::string(96, '2')) << d;
  // Forcing, ReturnAuto and a level's text (leading blanks dropped).
  w->HandleEditorCommand(kActionField, kPlanningFieldManual, 0, "1", 7);
  EXPECT_EQ(w->Manual(), 1);
  EXPECT_EQ(w->OutputLevel(), 1);
  w->HandleEditorCommand(kActionField, kPlanningFieldManual, 0, "-1", 7);
  EXPECT_EQ(w->Manual(), kPlanningAutomatic);
  w->HandleEditorCommand(kActionField, kPlanningFieldReturnAuto, 0, "true", 7);
  EXPECT_TRUE(w->ReturnAuto());
  w->HandleEditorCommand(kActionField, kPlanningFieldLevelText, 2, "   Night=18", 7);
  EXPECT_EQ(w->GetLevelText(2), "Night=18");

  // A year schedule: a day type's row, and a month row of the current year cut to the month's days.
  auto* y = Add<TNodPlanningYear>(ClassTNodPlanningYear, "Year");
  y->HandleEditorCommand(kActionField, 204, 0, "11", 7);  // day type 1
  EXPECT_EQ(y->DayType(1)->Day()->GetHexText(), "11" + std::string(94, '0'));
  const TDateRecord today = SecsToDateRecord(y->LocalNow());
  y->HandleEditorCommand(kActionField, 17, 0, "FF", 7);                 // month 13: nothing
  y->HandleEditorCommand(kActionField, 6, 0, std::string(31, '1'), 7);  // row 0, month 2: February
  const int feb = DaysInMonth(today.Year, 2);
  const int first = DayOfYearYMD(today.Year, 2, 1);
  EXPECT_EQ(y->DayTypeAt(today.Year, first), 1);
  EXPECT_EQ(y->DayTypeAt(today.Year, first + feb - 1), 1);
  EXPECT_EQ(y->DayTypeAt(today.Year, first + feb), 0) << "the row stops at the end of the month";
  EXPECT_EQ(y->DayTypeAt(today.Year, first - 1), 0);
}
