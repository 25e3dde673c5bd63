// Agenda periods on the manual clock: set-point numbering, occurrence starts by recurrence type, the walk of
// occurrences and its bounds, reset, the events period's reuse of its oldest set-point, and periods that
// survive save and load with gaps in their numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/agenda/periods.h"
#include "testing/clock.h"
#include "testing/resources.h"

namespace periods_test {

// Takes the whole date, unlike a helper bound to one day, because the recurrence cases cross
// months and years.
int32_t At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(year, month, day, hour, minute, 0);
}

class Periods : public ::testing::Test {
 protected:
  void SetUp() override { rig_.RunSeconds(1); }
  // Puts the period directly under the root, without an agenda, so its own rules are tested alone.
  // The result is null if the class is not a period.
  TNodPeriod* AddPeriod(const char* name, const TNodClass& cls = ClassTNodPeriod) {
    return dynamic_cast<TNodPeriod*>(rig_.Add(cls, name, &rig_.Root()));
  }
  // Offset and duration are in seconds, the offset counted from the period's DateStart. Returns
  // null when the period is full, so callers that may hit the maximum must check.
  TNodSetPoint* AddSetPoint(TNodPeriod& p, int32_t offset, int32_t duration, int index) {
    TNodSetPoint* sp = p.AddSetPoint();
    if (sp == nullptr) return nullptr;
    sp->StartOffset = offset;
    sp->Duration = duration;
    sp->Index = static_cast<int8_t>(index);
    p.AddToList(sp);
    return sp;
  }
  // Writes all five fields of the rule, so a test can call it repeatedly on one period without
  // values left from the call before. A count of 0 sets no limit. It returns void because
  // ASSERT_NE needs that, and a failure there leaves this helper but not the calling test.
  void Recurs(TNodPeriod& p, uint8_t type, uint8_t every, uint8_t count, uint8_t day = 0, uint8_t month = 0) {
    p.HasRecurence = true;
    TNodRecurrence* r = p.MakeRule();
    ASSERT_NE(r, nullptr);
    r->Type = type;
    r->NbOnType = every;
    r->NbOccur = count;
    r->DayNum = day;
    r->MonthNum = month;
  }
  // Asks for occurrence 1, 2, 3 and so on until NextOccurrence refuses, keeping the starts and
  // dropping the ends. The bound of 1000 makes a walk that never stops fail on its size instead of
  // hanging the test.
  std::vector<int32_t> Starts(TNodPeriod& p, TNodSetPoint& sp) {
    std::vector<int32_t> starts;
    int32_t s = 0;
    int32_t e = 0;
    for (int n = 1; n < 1000 && p.NextOccurrence(sp, n, NowLocal(), s, e); ++n) starts.push_back(s);
    return starts;
  }

  // Declared before rig_ so that it is built first and destroyed last.
  TPlainLocalTime local_time_;
  TResourceRig rig_{At(2024, 3, 6, 12, 0)};  // a Wednesday
};

TEST_F(Periods, TheNextNumberIsTheLowestFree) {
  TNodPeriod* p = AddPeriod("Period1");
  EXPECT_EQ(p->NextSetPointNumber(), 1) << "empty";
  TNodSetPoint* a = AddSetPoint(*p, 0, 60, 1);
  TNodSetPoint* b = AddSetPoint(*p, 60, 60, 1);
  TNodSetPoint* c = AddSetPoint(*p, 120, 60, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), "SetPoint3");
  p->RemoveSetPoint(b);
  // The gap is filled before a new number is used: with 1 and 3 taken, the answer is 2 and not 4.
  EXPECT_EQ(p->NextSetPointNumber(), 2) << "SetPoint1 and SetPoint3";
  p->RemoveSetPoint(a);
  p->RemoveSetPoint(c);
  AddSetPoint(*p, 0, 60, 1);
  AddSetPoint(*p, 0, 60, 1);
  p->RemoveSetPoint(static_cast<TNodSetPoint*>(p->FindChildByName("SetPoint1")));
  EXPECT_EQ(p->NextSetPointNumber(), 1) << "SetPoint2 only";
  // A full period has no number and no new set-point.
  SetChildShort(*p, kPerNbMaxSp, 3);
  // SetPoint2 is still there, so these two take the free numbers 1 and 3 and bring the period to
  // its maximum of 3.
  AddSetPoint(*p, 0, 1, 1);
  AddSetPoint(*p, 0, 1, 1);
  EXPECT_EQ(p->NextSetPointNumber(), 0);
  EXPECT_EQ(p->AddSetPoint(), nullptr);
  // The refused AddSetPoint leaves the count as it was.
  EXPECT_EQ(p->CountIndex, 3);
}

TEST_F(Periods, OccurrenceStartsFollowTheRecurrenceType) {
  TNodPeriod* p = AddPeriod("Period1");
  p->DateStart = At(2024, 3, 6, 9, 30);  // Wednesday
  // Recurs has not been called yet, so the period has no rule: 09:30 plus 3600 seconds is 10:30.
  EXPECT_EQ(p->OccurrenceStart(3600), At(2024, 3, 6, 10, 30)) << "no rule: DateStart + offset";
  // Each case uses an offset of 3600. Without recurrence it is added to DateStart with its time of
  // day; for the other types it is added to midnight of the day the rule picks, hence 01:00.
  // WEEKLY may go back before DateStart, as from Wednesday 6 to Monday 4 March, while MONTHLY and
  // YEARLY move on to the next month or year when this one's day is already past.
  struct Case {
    uint8_t Type;
    int32_t DateStart;
    uint8_t Day;
    uint8_t Month;
    int32_t Expected;
    const char* What;
  } cases[] = {
      {kRecNone, At(2024, 3, 6, 9, 30), 0, 0, At(2024, 3, 6, 10, 30), "NONE: DateStart + offset"},
      {kRecDaily, At(2024, 3, 6, 9, 30), 0, 0, At(2024, 3, 6, 1, 0), "DAILY: that day's midnight"},
      {kRecWeekly, At(2024, 3, 6, 9, 30), 0, 0, At(2024, 3, 4, 1, 0), "WEEKLY: that week's Monday"},
      {kRecWeekly, At(2024, 3, 4, 9, 30), 0, 0, At(2024, 3, 4, 1, 0), "WEEKLY on a Monday"},
      {kRecMonthly, At(2024, 3, 15, 9, 0), 10, 0, At(2024, 4, 10, 1, 0), "MONTHLY 10 from the 15th"},
      {kRecMonthly, At(2024, 3, 5, 9, 0), 10, 0, At(2024, 3, 10, 1, 0), "MONTHLY 10 from the 5th"},
      {kRecMonthly, At(2024, 2, 5, 9, 0), 31, 0, At(2024, 2, 29, 1, 0), "DayNum 31 in February"},
      {kRecYearly, At(2024, 3, 5, 9, 0), 14, 7, At(2024, 7, 14, 1, 0), "YEARLY 14 July"},
      {kRecYearly, At(2024, 8, 5, 9, 0), 14, 7, At(2025, 7, 14, 1, 0), "YEARLY, next year"},
  };
  for (const Case& c : cases) {
    p->DateStart = c.DateStart;
    Recurs(*p, c.Type, 1, 0, c.Day, c.Month);
    EXPECT_EQ(p->OccurrenceStart(3600), c.Expected)
        << c.What << ": " << FormatSecs(p->OccurrenceStart(3600), 2);
  }
}

TEST_F(Periods, OccurrencesStopAtTheirCountTheHorizonAndTheEnd) {
  TNodPeriod* p = AddPeriod("Period1");
  p->DateStart = At(2024, 3, 6, 0, 0);
  p->DateEnd = kAgendaOpenEnd;
  // Runs from 08:00 to 09:00. The rig starts at 12:00, so today's occurrence is already over and
  // is still listed by the walks below.
  TNodSetPoint* sp = AddSetPoint(*p, 8 * 3600, 3600, 2);
  Recurs(*p, kRecDaily, 1, 3);
  EXPECT_EQ(Starts(*p, *sp),
            (std::vector<int32_t>{At(2024, 3, 6, 8, 0), At(2024, 3, 7, 8, 0), At(2024, 3, 8, 8, 0)}));
  Recurs(*p, kRecDaily, 1, 0);
  // 08:00 on 6 to 13 March makes 8 starts; the last is still within seven days of the present
  // noon.
  EXPECT_EQ(Starts(*p, *sp).size(), 8u) << "today and the next 7 days only";
  Recurs(*p, kRecDaily, 2, 0);
  // The starts are 6, 8, 10 and 12 March.
  EXPECT_EQ(Starts(*p, *sp).size(), 4u) << "every second day";
  p->DateEnd = At(2024, 3, 8, 8, 0);
  Recurs(*p, kRecDaily, 1, 0);
  // DateEnd is exactly the start of the third occurrence, which is therefore left out; 6 and 7
  // March remain.
  EXPECT_EQ(Starts(*p, *sp).size(), 2u) << "not at or after DateEnd";
  // An interval of 0 without a count: one occurrence, not an endless loop.
  p->DateEnd = kAgendaOpenEnd;
  Recurs(*p, kRecWeekly, 0, 0);
  EXPECT_EQ(Starts(*p, *sp), (std::vector<int32_t>{At(2024, 3, 4, 8, 0)}));
  // A recurring period whose DateEnd is 0 has none; NONE has none either.
  p->DateEnd = 0;
  Recurs(*p, kRecDaily, 1, 0);
  EXPECT_TRUE(Starts(*p, *sp).empty());
  p->DateEnd = kAgendaOpenEnd;
  Recurs(*p, kRecNone, 1, 0);
  EXPECT_TRUE(Starts(*p, *sp).empty());
  // The end of an endless set-point is the open end; a long Duration saturates there.
  Recurs(*p, kRecDaily, 1, 1);
  int32_t s = 0;
  int32_t e = 0;
  sp->Duration = kAgendaOpenEnd;
  ASSERT_TRUE(p->NextOccurrence(*sp, 1, NowLocal(), s, e));
  EXPECT_EQ(e, kAgendaOpenEnd);
  sp->Duration = 2000000000;
  ASSERT_TRUE(p->NextOccurrence(*sp, 1, NowLocal(), s, e));
  EXPECT_EQ(e, kAgendaOpenEnd);
  // A sum that would pass the open end stops at it, so a long duration cannot give an end beyond
  // that limit.
  EXPECT_EQ(AddSaturated(kAgendaOpenEnd - 5, 2000000000), kAgendaOpenEnd);
}

TEST_F(Periods, ResetRemovesTheSetPointsAndRestartsThePeriod) {
  TNodPeriod* p = AddPeriod("Period1");
  p->DateStart = At(2024, 1, 1, 0, 0);
  p->DateEnd = At(2024, 6, 1, 0, 0);
  // Writing true to this child asks for a reset. With no set-points in the period, the dates must
  // stay as they were.
  SetAsBoolean(*p->ChildById(kPerReset), true);
  EXPECT_EQ(p->DateStart, At(2024, 1, 1, 0, 0)) << "an empty period changes nothing";
  AddSetPoint(*p, 0, 60, 1);
  AddSetPoint(*p, 600, 60, 2);
  p->ResetPeriod();
  EXPECT_TRUE(p->SetPoints().empty());
  EXPECT_EQ(p->CountIndex, 0);
  // Exact equality holds because the clock has not run since the reset.
  EXPECT_EQ(p->DateStart, NowUtc());
  EXPECT_EQ(p->DateEnd, kAgendaOpenEnd);
  EXPECT_EQ(p->UpdateDate, NowUtc());
}

TEST_F(Periods, TheEventsPeriodReusesItsOldestSetPoint) {
  // An events period logs what happens as it happens: starting an event ends the running set-point
  // and leaves the new one open-ended. At the maximum it takes over its oldest set-point, where a
  // plain period refuses a new one.
  auto* e = AddPeriod("PeriodEvt", ClassTNodPeriodEvt);
  EXPECT_EQ(e->MaxSetPoints(), 100);
  EXPECT_EQ(e->Priority, 1);
  EXPECT_EQ(e->Type, kPeriodPlain);
  // Starting the period 1000 seconds ago puts the three events at offsets of about 1000, 1010 and
  // 1020.
  e->DateStart = NowUtc() - 1000;
  SetChildShort(*e, kPerNbMaxSp, 3);
  for (int i = 1; i <= 3; ++i) {
    e->StartEventSetPoint("L" + std::to_string(i), "", -1, i, i * 1.5);
    rig_.RunSeconds(10);
  }
  ASSERT_EQ(e->SetPoints().size(), 3u);
  // Reuse breaks the link between a set-point's place in the list and its age, so the checks go
  // through the order by start.
  std::vector<TNodSetPoint*> sorted = e->SortedSetPoints();
  EXPECT_EQ(sorted[0]->Duration, sorted[1]->StartOffset - sorted[0]->StartOffset) << "ended by the next";
  EXPECT_EQ(sorted[2]->Duration, kAgendaOpenEnd) << "the running one";
  const int32_t oldest = sorted[0]->StartOffset;
  e->StartEventSetPoint("L4", "", -1, 4, 6);
  ASSERT_EQ(e->SetPoints().size(), 3u) << "at its maximum the oldest is reused";
  sorted = e->SortedSetPoints();
  // The set-point at about 1000 was taken over for L4, so the one at about 1010 is now the oldest.
  EXPECT_GT(sorted[0]->StartOffset, oldest);
  EXPECT_EQ(sorted[2]->Label, "L4");
  EXPECT_EQ(sorted[2]->StartOffset, NowUtc() - e->DateStart);
  EXPECT_EQ(sorted[1]->Duration, sorted[2]->StartOffset - sorted[1]->StartOffset)
      << "the running one ends now";
  // AddSetPoint at the maximum: the oldest only once it has ended.
  EXPECT_NE(e->AddSetPoint(), nullptr);
}

TEST_F(Periods, PeriodsSurviveSaveAndLoadWithGapsInTheirNumbers) {
  TNodPeriod* p = AddPeriod("Period2");
  p->Label = "Vacances, \"été\"";
  p->DateStart = At(2024, 3, 1, 0, 0);
  p->DateEnd = kAgendaOpenEnd;
  AddSetPoint(*p, 0, 3600, 1)->Label = "Eco";
  TNodSetPoint* middle = AddSetPoint(*p, 3600, 3600, 2);
  AddSetPoint(*p, 7200, kAgendaOpenEnd, 3)->Color = 0x00FF00;
  // Leaves SetPoint1 and SetPoint3, the gap in the numbering that loading has to keep.
  p->RemoveSetPoint(middle);
  Recurs(*p, kRecWeekly, 2, 5);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  // Periods are built-in children of their agenda: the owner makes them before its stored tree is loaded.
  ASSERT_TRUE(
      rig_.Reload(stream, [](TResourceRig& r) { TNod::Create(ClassTNodPeriod, "Period2", &r.Root()); }));
  rig_.RunSeconds(1);
  auto* loaded = dynamic_cast<TNodPeriod*>(rig_.Root().FindChildByName("Period2"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Label, "Vacances, \"été\"");
  ASSERT_EQ(loaded->SetPoints().size(), 2u);
  // CountIndex is the number of set-points, not the highest number in use, which is 3 here.
  EXPECT_EQ(loaded->CountIndex, 2);
  EXPECT_EQ(loaded->SetPoints()[0]->Label, "Eco");
  // The second in the list keeps its name; loading does not renumber to close the gap.
  EXPECT_EQ(loaded->SetPoints()[1]->GetName(), "SetPoint3");
  EXPECT_EQ(loaded->SetPoints()[1]->Color, 0x00FF00);
  EXPECT_EQ(loaded->SetPoints()[1]->Duration, kAgendaOpenEnd);
  EXPECT_EQ(loaded->FindChildByName("SetPoint2"), nullptr) << "the unused ones are dropped";
  ASSERT_NE(loaded->Rule(), nullptr);
  EXPECT_EQ(loaded->Rule()->Type, kRecWeekly);
  EXPECT_EQ(loaded->Rule()->NbOccur, 5);
  // A set-point's colour from a text: digits store the number, anything else a colour text.
  SetChildText(*loaded->SetPoints()[0], kSpColor, "#0000FF");
  // The last pair of digits in the colour text is the low byte of the number, so "#0000FF" gives
  // 255, the same value as the plain digits "255" below.
  EXPECT_EQ(loaded->SetPoints()[0]->Color, 0xFF);
  SetChildText(*loaded->SetPoints()[0], kSpColor, "255");
  EXPECT_EQ(loaded->SetPoints()[0]->Color, 255);
  SetChildText(*loaded->SetPoints()[0], kSpColor, "---");
  // A text that is neither digits nor a colour stores -1 and does not keep the earlier 255.
  EXPECT_EQ(loaded->SetPoints()[0]->Color, -1);
}

}  // namespace periods_test
