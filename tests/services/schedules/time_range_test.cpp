// The time-range schedule on the manual clock: the range texts (the end of the day, trimming, rising
// order, overlap with another level), which times read, the level active at a time, anticipation, and the
// week table of its editor with its posted cells and the overlap error shown once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/schedules/time_range_schedule.h"
#include "testing/clock.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace time_range_test {

// The variables of the one web session of the tests.
TSessionVariables Session;
// Ignores the page it is given and returns the one static set, so the successive requests of a
// test share their session variables. Installed through SessionPageHooks by the editor test.
TSessionVariables* SessionOf(const THTMLBuffer&) {
  return &Session;
}

// A page as a person reads it: "&nbsp;" as blanks.
std::string Shown(std::string page) {
  page = AsRead(std::move(page));
  return page;
}

// Gives the local time in seconds that RunAt and ActiveLevelAt take. Callers that leave out the
// seconds get the start of the minute.
int32_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  return EncodeDateTime(year, month, day, hour, minute, second);
}

// Fixture with one resource and the schedule it carries, running on the rig's clock. Tests write
// range texts into the day lists, move the clock with RunAt and read the outcome from s_ (levels)
// or r_ (state texts).
class TimeRanges : public ::testing::Test {
 protected:
  // The root runs for 4 seconds before the resource is added, and the schedule for another 6
  // before a test looks at it. Both static_casts are unchecked, so the first test asserts that a
  // schedule is there at all.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.RunSeconds(4);
    r_ = static_cast<TNodRessPlanningPA*>(rig_.AddResource("Ranges", nullptr, ClassTNodRessPlanningPA));
    s_ = static_cast<TNodPlanningPlages*>(r_->Schedule());
    rig_.RunSeconds(6);
  }
  // The session variables and the hook are global and outlive the fixture, so they are undone
  // here. Otherwise the next test would start with the variables of this one.
  void TearDown() override {
    Session.clear();
    SessionPageHooks.Variables.Remove();
  }
  // Levels count from 0 and weekdays from 1 for Monday: weekday 2 gives kPlanningPeriodMonday + 1,
  // the Tuesday list. The level must exist, because its pointer is followed without a check.
  TNodPlanningDayPlg* List(int level, int weekday) {
    return static_cast<TNodPlanningDayPlg*>(s_->Level(level)->ChildById(kPlanningPeriodMonday + weekday - 1));
  }
  // Jumps the clock to a local time and runs 1.5 seconds so that the schedule can evaluate there.
  // Two calls within the same minute would not give two evaluations.
  void RunAt(int32_t local) {
    rig_.Clock().SetUtcSecs(LocalToUtc(local));
    rig_.RunSeconds(1.5);
  }

  // Declared ahead of rig_, so it is constructed before the rig and destroyed after it.
  TPlainLocalTime local_time_;                             // local time is UTC in the tests
  TResourceRig rig_{EncodeDateTime(2024, 2, 5, 0, 0, 0)};  // a Monday
  TNodRessPlanningPA* r_ = nullptr;
  TNodPlanningPlages* s_ = nullptr;
};

// Pins the starting state the other tests build on: one level, four ranges a day, and neither a
// manual nor a kind child.
TEST_F(TimeRanges, AFreshScheduleHasOneLevelAndNoForcing) {
  ASSERT_NE(s_, nullptr);
  EXPECT_EQ(r_->GetClassId(), 358u);
  EXPECT_EQ(s_->GetClassId(), 166u);
  EXPECT_EQ(s_->LevelCount(), 1);
  EXPECT_EQ(s_->Level(0)->Value(), Utf8ToAnsi("Période1"));
  EXPECT_EQ(s_->ChildById(kPlanningManual), nullptr);
  EXPECT_EQ(s_->ChildById(kPlanningKind), nullptr);
  EXPECT_EQ(GetChildLong(*s_, kPlanningPlgCount), 4);
  EXPECT_EQ(GetChildLong(*s_, kPlanningPeriodCount), 1);
  EXPECT_EQ(List(0, 1)->GetClassId(), 167u);
  // Entry 0 is the state with no level active; the levels follow from entry 1, one above their
  // index in Level().
  EXPECT_EQ(s_->GetLevelEntry(0), "OFF");
  EXPECT_EQ(r_->GetStateText(), Utf8ToAnsi("Période: OFF"));
  // Preset to true only to have a defined value. The test looks at the returned false, not at what
  // is left in the variable.
  bool manual = true;
  EXPECT_FALSE(r_->GetManualState(manual));
}

// Writes raw texts into Monday's list and compares what the list keeps. Faulty input is not
// refused: the part that cannot be used is stored as 00:00;00:00, and the result has Count ranges
// whatever the text held.
TEST_F(TimeRanges, RangeTextsAreCheckedAndNormalised) {
  struct TCase {
    int Count;
    const char* Text;
    const char* Stored;
  };
  for (const TCase& k : std::vector<TCase>{
           {2, "08:00;12:00|14:00;24:00", "08:00;12:00|14:00;23:59"},
           {2, "08:00;12:00|14:00;24", "08:00;12:00|14:00;23:59"},
           {2, "08:00;12:00|10:00;14:00", "08:00;09:59|10:00;14:00"},  // trimmed before the later start
           {2, "14:00;18:00|08:00;12:00", "14:00;18:00|00:00;00:00"},  // not rising: dropped
           {2, "08:00;07:00|10:00;12:00", "00:00;00:00|00:00;00:00"},  // not rising inside: the reading stops
           {2, "08:00", "08:00;08:01|00:00;00:00"},                    // no end: one minute
           {2, " 8:30 ; 9:15", "08:30;09:15|00:00;00:00"},
           {4, "08:00;12:00|00:00;00:00|14:00;16:00", "08:00;12:00|00:00;00:00|00:00;00:00|00:00;00:00"},
           {4, "", "00:00;00:00|00:00;00:00|00:00;00:00|00:00;00:00"},
           {1, "25:00;26:00", "00:00;00:00"},
           {1, "0830;0900", "00:00;00:00"},
           {1, "99:99;99:99", "00:00;00:00"},
           {1, "23:75;23:80", "00:00;00:00"},
       }) {
    // The count comes first because the text is normalised to it: the empty text with a count of 4
    // is stored as four empty ranges. An empty range inside the text also ends the reading, which
    // is why 14:00;16:00 is lost in the row that has one in the middle.
    SetChildLong(*s_, kPlanningPlgCount, k.Count);
    SetAsText(*List(0, 1), k.Text);
    EXPECT_EQ(List(0, 1)->Value(), k.Stored) << k.Text;
  }
}

// The check for a single time is stricter than the reading of a range text: 24:00 fails here,
// though as the end of a range it is stored as 23:59. The hour may have one digit and blanks may
// surround the time, but the minutes need two digits and the colon must be there.
TEST_F(TimeRanges, WhichTimesRead) {
  for (auto [text, valid] : std::vector<std::pair<const char*, bool>>{{"23:59", true},
                                                                      {"00:00", true},
                                                                      {"8:30", true},
                                                                      {" 08:30 ", true},
                                                                      {"24:00", false},
                                                                      {"25:00", false},
                                                                      {"23:75", false},
                                                                      {"99:99", false},
                                                                      {"--:--", false},
                                                                      {"0830", false},
                                                                      {"08:3", false},
                                                                      {"", false}})
    EXPECT_EQ(IsValidRangeTime(text), valid) << text;
}

// Two levels share Monday without a gap between 08:00 and the end of the day. Level 1 starts at
// 12:00 and 14:00 belongs to level 0 again, so touching ends do not count as an overlap.
TEST_F(TimeRanges, TheLevelWhoseRangeHoldsTheTimeIsTheOutput) {
  // Asserted, not just expected, because List(1, 1) below follows the pointer of the second level.
  ASSERT_TRUE(s_->AddOrRemoveLevel("Eco", true));
  SetChildLong(*s_, kPlanningPlgCount, 2);
  SetAsText(*List(0, 1), "08:00;12:00|14:00;24:00");
  SetAsText(*List(1, 1), "12:00;14:00");
  // Level is the output number: 0 for no level, 1 for Level(0) and 2 for Level(1).
  struct TCase {
    int32_t When;
    int Level;
  };
  // (Each time in another minute: the schedule evaluates once a minute.)
  for (const TCase& k : std::vector<TCase>{{At(2024, 2, 5, 7, 59), 0},
                                           {At(2024, 2, 5, 8, 1), 1},
                                           {At(2024, 2, 5, 12, 2), 2},
                                           {At(2024, 2, 5, 14, 3), 1},
                                           {At(2024, 2, 5, 23, 58), 1},
                                           {At(2024, 2, 6, 9, 4), 0}}) {
    // The last row is a Tuesday. Its lists were never filled, so 09:04 gives 0 although the same
    // time on Monday lies in the first range.
    RunAt(k.When);
    EXPECT_EQ(s_->OutputLevel(), k.Level) << FormatSecs(k.When, 2);
    // Activity mirrors the output on the levels themselves: the level that is the output is active
    // and the other is not.
    EXPECT_EQ(s_->Level(0)->Activity(), k.Level == 1);
    EXPECT_EQ(s_->Level(1)->Activity(), k.Level == 2);
  }
  // The end is exclusive: at 23:59:30 the range that ends at 23:59 is over.
  EXPECT_EQ(s_->ActiveLevelAt(At(2024, 2, 5, 23, 59, 30), false), 0);
  EXPECT_EQ(s_->GetLevelEntry(2), "Eco");
  // The output is still the one of the last RunAt, Tuesday 09:04, hence OFF and 0.
  EXPECT_EQ(r_->GetShortStatus(), "OFF          : 0");
}

// The list written last gives way. 11:00-13:00 shares the hour from 11:00 to 12:00 with the first
// level, so that range alone is emptied. It keeps its place, and 14:00;15:00 behind it survives,
// unlike behind an empty range in a written text.
TEST_F(TimeRanges, AnOverlappingRangeIsEmptiedAndNamesTheOtherLevel) {
  ASSERT_TRUE(s_->AddOrRemoveLevel("Eco", true));
  SetChildLong(*s_, kPlanningPlgCount, 2);
  SetAsText(*List(0, 1), "08:00;12:00");
  SetAsText(*List(1, 1), "11:00;13:00|14:00;15:00");
  EXPECT_EQ(List(1, 1)->Value(), "00:00;00:00|14:00;15:00");
  EXPECT_EQ(s_->OverlapError(), Utf8ToAnsi("Période1"));
  // Another weekday does not overlap.
  SetAsText(*List(1, 2), "11:00;13:00");
  EXPECT_EQ(List(1, 2)->Value(), "11:00;13:00|00:00;00:00");
}

// Follows a lead of 30 minutes on a range from 08:00 to 10:00. During the lead AdvMode is already
// 1 while OutputLevel stays 0; the output changes when the range itself begins.
TEST_F(TimeRanges, AnticipationEntersTheLevelBeforeItsRange) {
  SetChildLong(*s_, kPlanningPlgCount, 1);
  SetAsText(*List(0, 1), "08:00;10:00");
  SetChildBoolean(*s_, kPlanningAdvance, true);
  SetChildSmall(*s_, kPlanningAdvPeriod, 0);
  SetChildLong(*s_, kPlanningAdvTimeStart, 30);
  // 07:29 is 31 minutes before the start, one minute too early; 07:30 below is the first minute of
  // the lead.
  RunAt(At(2024, 2, 5, 7, 29));
  EXPECT_EQ(s_->AdvMode(), 0);
  RunAt(At(2024, 2, 5, 7, 30));
  EXPECT_EQ(s_->AdvMode(), 1);
  EXPECT_EQ(s_->OutputLevel(), 0);
  RunAt(At(2024, 2, 5, 8, 1));
  // The mode stays on inside the range and goes back to 0 once the range is over, as at 10:02.
  EXPECT_EQ(s_->AdvMode(), 1);
  EXPECT_EQ(s_->OutputLevel(), 1);
  RunAt(At(2024, 2, 5, 10, 2));
  EXPECT_EQ(s_->AdvMode(), 0);
  // The state text still speaks of the anticipation here, although AdvMode is back at 0.
  EXPECT_NE(r_->GetStateText().find(Utf8ToAnsi("Période anticipée")), std::string::npos);
}

// Drives the week table over HTTP: a first page, a post with one overlapping day, the error in its
// answer and not in the next page, then posts that must leave the lists alone.
TEST_F(TimeRanges, TheEditorTakesTheWeekAndShowsAnOverlapOnce) {
  // Installed before the first request so that the pages keep their variables in Session.
  SessionPageHooks.Variables.Install(&SessionOf);
  ASSERT_TRUE(s_->AddOrRemoveLevel("Eco", true));
  SetChildLong(*s_, kPlanningPlgCount, 1);
  SetAsText(*List(0, 1), "08:00;12:00");
  webtest::TWebClient client(&rig_.Root());
  const std::string url = GetUrlPath(r_) + "-10";
  std::string page = client.Get(url, 3).Body;
  // Cells run day by day, start then end. With one range a day, 00 and 01 are Monday's and 02 and
  // 03 Tuesday's, up to 13 for Sunday's end; C_99800000 is the choice of the level.
  for (const char* shows :
       {"name=\"C_99800000\"", "name=\"C_01000000\" value=\"08:00\"", "name=\"C_01010000\" value=\"12:00\"",
        "name=\"C_01020000\" value=\"--:--\"", "name=\"C_01130000\" value=\"--:--\""})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  EXPECT_EQ(page.find("C_01140000"), std::string::npos) << "one range a day: 14 cells";
  // The level shown is chosen; its week is posted: "0830" reads 08:30, "--:--" an empty range.
  auto week = [](const std::vector<std::string>& cells) {
    std::string body;
    // Adding 100 keeps the cell number at two digits behind a 1: cell 0 becomes C_01000000 and
    // cell 13 becomes C_01130000.
    for (size_t j = 0; j < cells.size(); ++j) body += "&C_0" + std::to_string(100 + j) + "0000=" + cells[j];
    return body;
  };
  std::vector<std::string> cells(14, "--:--");
  // Monday 08:30-09:30 falls inside the first level's 08:00-12:00, so this day is emptied while
  // Tuesday is taken from the same post.
  cells[0] = "0830";
  cells[1] = "09:30";
  cells[2] = "11:00";  // Tuesday
  cells[3] = "13:00";
  // P1 picks the level with index 1, Eco, and the week behind it goes to that level.
  page = Shown(client.Post(url, "C_99800000=P1" + week(cells), 3).Body);
  EXPECT_EQ(List(1, 1)->Value(), "00:00;00:00") << "overlaps level 1's 08:00-12:00";
  EXPECT_EQ(List(1, 2)->Value(), "11:00;13:00");
  EXPECT_EQ(List(0, 1)->Value(), "08:00;12:00") << "the other level is untouched";
  EXPECT_NE(page.find(Utf8ToAnsi("Erreur ! Chevauchement avec la période: Période1")), std::string::npos);
  EXPECT_NE(page.find("<option value=\"P1\" selected>Eco"), std::string::npos);
  page = client.Get(url, 3).Body;
  EXPECT_EQ(page.find("Chevauchement"), std::string::npos) << "shown once";
  // A week with a cell missing is left out from there on; a guest's post changes nothing.
  cells[2] = "15:00";
  cells[3] = "16:00";
  // Three cells hold Monday and the start of Tuesday. Without its end Tuesday cannot be read, so
  // it keeps 11:00;13:00 and not the new 15:00.
  std::vector<std::string> short_week(cells.begin(), cells.begin() + 3);
  client.Post(url, "C_99800000=P1" + week(short_week), 3);
  EXPECT_EQ(List(1, 2)->Value(), "11:00;13:00");
  client.Post(url, "C_99800000=P1" + week(cells), 1);
  EXPECT_EQ(List(1, 2)->Value(), "11:00;13:00");
  // The very body that had no effect at level 1 works at level 3, which shows that the level, not
  // the text, held it back.
  client.Post(url, "C_99800000=P1" + week(cells), 3);
  EXPECT_EQ(List(1, 2)->Value(), "15:00;16:00");
}

}  // namespace time_range_test
