// The schedule resources and the editor on their pages, served by the HTTP server over a resource tree on
// the manual clock: the editor's names and scripts, the posted rows, forcing and level commands with their
// limits, the year grid, two editors on one page, the outputs and journal options of the resources, the
// month texts of the formulas, and the daily kind's planned commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "functions/formula/function_hooks.h"
#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/commands/planned_commands.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/planned_day_commands.h"
#include "services/schedules/schedule_resources.h"
#include "services/schedules/time_range_schedule.h"
#include "services/schedules/year_schedule.h"
#include "services/users/user.h"
#include "testing/clock.h"
#include "testing/exchange_client.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace schedule_resources_test {

// The user the test's requests are made by (nullptr: none), bound with the level of the request.
TNod* RequestUser = nullptr;
// Runs in place of the client's plain level binding: the level still comes from the request, and
// the user from the global, so a test chooses who makes a request by setting RequestUser just
// before it.
void BindLevelAndUser(THTMLBuffer& page, int32_t id) {
  webtest::BindLevel(page, id);
  page.User = RequestUser;
}

// Local times of the tests (no zone, no summer time).
int32_t At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(year, month, day, hour, minute, 0);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScheduleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    // The client is made before the hook is installed, so BindLevelAndUser is the binding in force
    // once the tests send requests.
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    WebSessionHooks.BindSession.Install(&BindLevelAndUser);
    rig_.RunSeconds(4);
  }
  // RequestUser is a global that outlives the fixture and may point into this rig's tree, so it is
  // cleared for the next test. The client refers to the same tree and is released while the rig
  // still exists.
  void TearDown() override {
    RequestUser = nullptr;
    client_.reset();
  }

  template <class T>
  T* Add(const TNodClass& cls, const char* name) {
    // The cast gives nullptr when the class does not produce a T, which is why tests check the
    // result before using it. Every call also moves the clock on by 6 seconds, so adding two
    // resources costs 12.
    auto* r = dynamic_cast<T*>(rig_.AddResource(name, nullptr, cls));
    rig_.RunSeconds(6);  // past the schedule's first evaluation
    return r;
  }
  // A page address is the node's path, a dash and the page code; the same address serves reading
  // and posting.
  std::string Url(TNod* node, int32_t code) { return GetUrlPath(node) + "-" + std::to_string(code); }
  // Level 3 is the default because most requests here come from someone who may write; the guest
  // cases pass 1.
  std::string Get(TNod* node, int32_t code, int level = 3) {
    return client_->Get(Url(node, code), level).Body;
  }
  // The answer is dropped: tests judge a post by what it did to the schedule, or by reading the
  // page again.
  void Post(TNod* node, int32_t code, const std::string& body, int level = 3) {
    client_->Post(Url(node, code), body, level);
  }
  // Jumps straight to a local time instead of running up to it, then runs 1.5 seconds so that a
  // whole second begins and the resource evaluates at the new time.
  void RunAt(int32_t local) {
    rig_.Clock().SetUtcSecs(LocalToUtc(local));
    rig_.RunSeconds(1.5);
  }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The local-time rule is in place before the rig starts, and the client goes before the
  // tree it points into.
  TPlainLocalTime local_time_;                             // local time is UTC in the tests
  TResourceRig rig_{EncodeDateTime(2024, 2, 5, 0, 0, 0)};  // a Monday
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(ScheduleResources, TheEditorNamesItsRowsCellsLegendAndScripts) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetClassId(), 341u);
  ASSERT_NE(dynamic_cast<TNodPlanningWeek*>(r->Schedule()), nullptr);
  const std::string page = Get(r, kPlanningPageOverview);
  // A field name is "C_", a four-digit code and the four-digit base of the editor. A row's code is
  // day * 100 + 4, so 0104 with base 0000 is Monday and 0704 is Sunday; the part after the colon
  // in an id is the slot, 1 to 96.
  for (const char* shows : {"name=\"C_01040000\" value=\"" /* Monday's hidden input */,
                            "class=\"WHD\"",
                            "class=\"WHR0000\" id=\"01040000:1\"",
                            "id=\"07040000:96\"",
                            "class=\"CHM0000\"",
                            "id=\"CCH0000\" name=\"C_99990000\"",
                            "id=\"CD0000\"",
                            "function WIToC_0000(TheItem)",
                            "if (TheItem=='1') return '#00FF00';",
                            "return '#FFFFFF';}",
                            "function WPInit0000()",
                            "WDA('01040000:0',''",
                            "function WPSA0000()",
                            "WPDA('C_07040000','0000');",
                            "WPInit0000();",
                            "onpointerdown=\"WPS(1,'C_99980000')\"",
                            "onclick=\"WPC(this,'C_99980000')\"",
                            "onpointerover=\"WPA(this,0,'0000')\"",
                            "onclick=\"WPM(this,'1','0000')\"",
                            "name=\"C_99950000\"",
                            "name=\"C_99940000\" value=\"false\"",
                            "name=\"BP_12\""})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  EXPECT_NE(page.find("src=\"" + LibFileUrlOfKind(559032, 6)), std::string::npos) << "planning.js is loaded";
  // One cell for each quarter of an hour: 24 * 4 = 96 slots on 7 days, 672 cells.
  EXPECT_EQ(Count(page, "class=\"WHR0000\""), 7u * 96u);
  // A guest sees the plan without painting.
  const std::string guest = Get(r, kPlanningPageOverview, 1);
  EXPECT_NE(guest.find("id=\"01040000:1\""), std::string::npos);
  EXPECT_EQ(guest.find("onpointerdown"), std::string::npos);
  EXPECT_EQ(guest.find("WPM(this"), std::string::npos);
}

TEST_F(ScheduleResources, PostedRowsPaintTheWeekForWritersOnly) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  auto* week = static_cast<TNodPlanningWeek*>(r->Schedule());
  struct TCase {
    const char* What;
    int Level;
    std::string Body;
    int Day;
    std::string Stored;
  };
  // A day is stored as 96 hexadecimal digits, one level for each quarter of an hour.
  const std::string ones(96, '1');
  // The cases share one resource, so their order counts: the guest's post for Monday must leave
  // zeros before the writer's post fills the same day. In the non-hex case "1x2!" is stored as
  // "1020", and the 92 letters 'a' come back in upper case.
  for (const TCase& k : std::vector<TCase>{
           {"a guest's post", 1, "C_01040000=" + ones, 1, std::string(96, '0')},
           {"Monday", 3, "C_01040000=" + ones, 1, ones},
           {"over-long: cut at 96", 3, "C_02040000=" + std::string(96, '2') + std::string(40, '1'), 2,
            std::string(96, '2')},
           {"non-hex digits read 0", 3, "C_03040000=1x2!" + std::string(92, 'a'), 3,
            "1020" + std::string(92, 'A')},
           {"short: only its slots", 3, "C_04040000=33", 4, "33" + std::string(94, '0')},
       }) {
    Post(r, kPlanningPageOverview, k.Body, k.Level);
    EXPECT_EQ(week->Weekday(k.Day)->GetHexText(), k.Stored) << k.What;
  }
  // Forcing, and -1 back to automatic.
  Post(r, kPlanningPageOverview, "C_99950000=1");
  EXPECT_EQ(week->Manual(), 1);
  Post(r, kPlanningPageOverview, "C_99950000=-1");
  EXPECT_EQ(week->Manual(), kPlanningAutomatic);
  // "All" with the painting level.
  Post(r, kPlanningPageOverview, "C_99990000=1&C_99970000=");
  // The body names level 1 in field 9999 and then applies it with 9997. All seven rows are
  // overwritten, Tuesday's 2s and Thursday's partial row included.
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(week->Weekday(d)->GetHexText(), ones) << d;
}

TEST_F(ScheduleResources, LevelCommandsKeepTheirLimits) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  auto* ranges = Add<TNodRessPlanningPA>(ClassTNodRessPlanningPA, "Ranges");
  struct TCase {
    TNodRessPlanning* Resource;
    int Min, Max;
  };
  // The week schedule keeps between 2 and 15 levels, the time-range schedule between 1 and 5.
  for (const TCase& k : {TCase{r, 2, 15}, TCase{ranges, 1, 5}}) {
    TNodPlanning* s = k.Resource->Schedule();
    // Twenty posts are more than either range needs (15 - 2 = 13), so the surplus ones reach the
    // limit and must change nothing, wherever the count started.
    for (int i = 0; i < 20; ++i) Post(k.Resource, kPlanningPageLevels, "BP_25=");
    EXPECT_EQ(s->LevelCount(), k.Max);
    std::string page = Get(k.Resource, kPlanningPageLevels);
    // A command that cannot be used loses its field name on the page, so a missing name shows it
    // is disabled, while the opposite command keeps its own.
    EXPECT_EQ(page.find("name=\"BP_25\""), std::string::npos) << "add disabled at " << k.Max;
    EXPECT_NE(page.find("name=\"BP_26\""), std::string::npos);
    Post(k.Resource, kPlanningPageLevels, "BP_25=", 1);
    for (int i = 0; i < 20; ++i) Post(k.Resource, kPlanningPageLevels, "BP_26=");
    EXPECT_EQ(s->LevelCount(), k.Min);
    page = Get(k.Resource, kPlanningPageLevels);
    EXPECT_EQ(page.find("name=\"BP_26\""), std::string::npos) << "remove disabled at " << k.Min;
    EXPECT_NE(page.find("name=\"BP_25\""), std::string::npos);
  }
}

TEST_F(ScheduleResources, TheYearGridShowsTheMonthsAndTakesAPostedMonth) {
  auto* r = Add<TNodRessPlanningA>(ClassTNodRessPlanningA, "Year");
  TNodPlanningYear* year = r->YearSchedule();
  ASSERT_NE(year, nullptr);
  const std::string page = Get(r, kPlanningPageYear);
  // A month row has the code month + 4, so February is 0006 and January 0005. 2024 is a leap year,
  // hence 29 cells.
  EXPECT_EQ(Count(page, "id=\"00060000:"), 29u) << "February 2024";
  EXPECT_EQ(Count(page, "id=\"00050000:"), 31u);
  EXPECT_NE(page.find("class=\"WHA0000\""), std::string::npos);
  EXPECT_NE(page.find("class=\"CHT0000\""), std::string::npos);
  EXPECT_NE(page.find("id=\"0000:32\" name=\"C_99900000\""), std::string::npos);
  // February 2024: the weekend list of its row (Saturday the 3rd, Sunday the 4th...).
  EXPECT_NE(page.find("WDA('00060000:0','0336"), std::string::npos);
  // A posted February row: days 32..60 of the year, never into March.
  Post(r, kPlanningPageYear, "C_00060000=" + std::string(31, '1'));
  // DayTypeAt takes a two-digit year and the day of the year. January has 31 days, so February
  // 2024 covers days 32 to 60; the row posted 31 digits, and the last two must not reach days 61
  // and 62.
  EXPECT_EQ(year->DayTypeAt(24, 31), 0);
  EXPECT_EQ(year->DayTypeAt(24, 32), 1);
  EXPECT_EQ(year->DayTypeAt(24, 60), 1);
  EXPECT_EQ(year->DayTypeAt(24, 61), 0);
  // The weekend marks.
  Post(r, kPlanningPageYear, "C_99900000=true&C_99890000=false");
  // Field 9990 holds the Saturday mark and 9989 the Sunday mark; sending true to one and false to
  // the other shows they are not mixed up.
  EXPECT_TRUE(year->ShowSaturdays());
  EXPECT_FALSE(year->ShowSundays());
  // Day types: added and removed within 2..15 on the day-type list.
  for (int i = 0; i < 20; ++i) Post(r, kPlanningPageDayTypeList, "BP_27=");
  // As with levels, 20 posts exceed the 13 steps between 2 and 15, so both ends of the range are
  // run into.
  EXPECT_EQ(year->DayTypeCount(), 15);
  for (int i = 0; i < 20; ++i) Post(r, kPlanningPageDayTypeList, "BP_28=");
  EXPECT_EQ(year->DayTypeCount(), 2);
}

TEST_F(ScheduleResources, TwoEditorsOnOnePageKeepApartByTheirBase) {
  auto* a = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "A");
  auto* b = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "B");
  // The page is built by hand, without the HTTP server, so the level and the write permission that
  // a request would bring are set here.
  THTMLBuffer page;
  page.UserLevel = 3;
  page.WritePermission = true;
  {
    // The scope makes this buffer the current page while the actors answer; the inner block ends
    // it before the text is read.
    TCurrentPageScope scope(&page);
    for (auto [r, number] : {std::pair{a, 7}, std::pair{b, 8}}) {
      TActorCall call;
      call.Kind = kActCallContent;
      call.Permission[0] = 1;
      // The actor number becomes the last four digits of the editor's names: 7 turns Monday's
      // field into C_01040007, and 8 gives C_01040008.
      call.ActorNumber = static_cast<int16_t>(number);
      r->Schedule()->AnswerActorCall(call);
    }
  }
  std::string all(page.View());
  // Scripts are collected in sections of their own rather than in the page text, so they are added
  // before searching for functions such as WPInit0007.
  for (int script = 0; script < kScriptSectionCount; ++script) all += ScriptSection(script).View();
  for (const char* shows :
       {"name=\"C_01040007\"", "name=\"C_01040008\"", "class=\"WHR0007\"", "id=\"01040008:5\"",
        "function WIToC_0007", "function WPSA0008", "WPInit0007();", "name=\"C_99980007\""})
    EXPECT_NE(all.find(shows), std::string::npos) << shows;
  // A field posted to the actor of base 7 changes only its schedule.
  {
    THTMLBuffer post;
    post.UserLevel = 3;
    post.WritePermission = true;
    TCurrentPageScope scope(&post);
    TActorCall call;
    call.Kind = kActCallSetParam;
    call.Permission[0] = 1;
    call.ActorNumber = 7;
    // The actor receives the code without its base: 104 is row 4 of day 1, the same field as
    // C_01040007 on the page. Later 204 names Tuesday.
    call.Code = 104;
    call.Value = std::string(96, '1');
    a->Schedule()->AnswerActorCall(call);
    call.Permission[0] = 0;  // without write permission nothing changes
    call.Code = 204;
    b->Schedule()->AnswerActorCall(call);
  }
  // Only A's Monday has changed. B keeps zeros on Monday, because the field went to A, and on
  // Tuesday, because that call carried no write permission.
  EXPECT_EQ(static_cast<TNodPlanningWeek*>(a->Schedule())->Weekday(1)->GetHexText(), std::string(96, '1'));
  EXPECT_EQ(static_cast<TNodPlanningWeek*>(b->Schedule())->Weekday(1)->GetHexText(), std::string(96, '0'));
  EXPECT_EQ(static_cast<TNodPlanningWeek*>(b->Schedule())->Weekday(2)->GetHexText(), std::string(96, '0'));
}

TEST_F(ScheduleResources, TheOutputsFollowTheScheduleAtTheNextEvaluation) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  TNodPlanning* s = r->Schedule();
  s->SetLevelLabel(1, "Confort=19");
  struct TCase {
    const char* Entry;
    const char* Caption;
    const char* Value;
  };
  // An entry is split at the equals sign into a caption and a value; either part may be empty, and
  // without the sign the whole text is the caption.
  for (const TCase& k :
       {TCase{"Confort=19", "Confort", "19"}, TCase{"Confort", "Confort", ""}, TCase{"=5", "", "5"}}) {
    EXPECT_EQ(TNodRessPlanning::EntryCaption(k.Entry), k.Caption) << k.Entry;
    EXPECT_EQ(TNodRessPlanning::EntryValue(k.Entry), k.Value) << k.Entry;
  }
  // Tuesday 08:00-12:00 at level 1, then the clock on Tuesday 09:00: the pin, its texts and the witness.
  Post(r, kPlanningPageOverview,
       "C_02040000=" + std::string(32, '0') + std::string(16, '1') + std::string(48, '0'));
  // The row just posted has 32 slots of level 0, then 16 of level 1 and 48 of level 0. At 15
  // minutes a slot, level 1 lasts from 8:00 to 12:00, and at 7:59 the output must still be 0.
  RunAt(At(2024, 2, 6, 7, 59));
  EXPECT_EQ(GetAsLong(*r->ChildById(kPlanRessIndex)), 0);
  EXPECT_FALSE(r->Witness());
  RunAt(At(2024, 2, 6, 9, 0));
  EXPECT_EQ(GetAsLong(*r->ChildById(kPlanRessIndex)), 1);
  EXPECT_EQ(GetAsText(*r->ChildById(kPlanRessCaption)), "Confort");
  EXPECT_EQ(GetAsText(*r->ChildById(kPlanRessValue)), "19");
  EXPECT_TRUE(r->Witness());
  EXPECT_EQ(r->GetStateChar(), 'P');
  // The state text is in the single-byte code page while this source is UTF-8, so expected texts
  // with accents are converted before they are compared.
  EXPECT_EQ(r->GetStateText(), Utf8ToAnsi("Période: Confort=19"));
  EXPECT_EQ(r->GetShortStatus(), "Confort      : 1");
  RunAt(At(2024, 2, 6, 12, 1));
  // 12:01 lies in slot 49, the first one after the period, so the end time itself is no longer
  // part of it.
  EXPECT_EQ(GetAsLong(*r->ChildById(kPlanRessIndex)), 0);
  // Forced, with the return to automatic.
  SetChildLong(*s, kPlanningManual, 1);
  // No time is run between forcing and reading: the state text already names the forced level and
  // the pending return before another evaluation takes place.
  SetChildBoolean(*s, kPlanningReturnAuto, true);
  EXPECT_EQ(r->GetStateText(), Utf8ToAnsi("Période: Confort=19 (Manuel, retour auto)"));
  bool manual = false;
  // The return value tells that the resource has a manual state, and the argument receives it.
  // `manual` starts out false, so the true checked below must come from the call.
  EXPECT_TRUE(r->GetManualState(manual));
  EXPECT_TRUE(manual);
}

TEST_F(ScheduleResources, TheSmallScreenBlockForcesTheScheduleForWritersOnly) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  auto* ranges = Add<TNodRessPlanningPA>(ClassTNodRessPlanningPA, "Ranges");
  EXPECT_NE(r->KindOptions() & kSmallScreenCommands, 0);
  EXPECT_EQ(ranges->KindOptions() & kSmallScreenCommands, 0) << "a time-range schedule is never forced";
  // Forcing at level 1 before drawing makes "Actif" the selected option for a writer and the plain
  // text shown to a reader.
  SetChildLong(*r->Schedule(), kPlanningManual, 1);
  struct TCase {
    bool Writes;
    std::vector<std::string> Shows;
    std::vector<std::string> Hides;
  };
  // A writer gets a choice list that includes the automatic entry with value -1. A reader gets the
  // current state as text, with no list and no word about the automatic mode.
  for (const TCase& k : std::vector<TCase>{
           {true,
            {"<b>" + Utf8ToAnsi("Période&nbsp;en&nbsp;cours") + "</b>: ", "name=\"C_99950000\"",
             "<option value=\"-1\">Automatique</option>", "<option value=\"1\"", "selected>Actif</option>",
             Utf8ToAnsi("Retour&nbsp;en&nbsp;automatique&nbsp;à&nbsp;la&nbsp;prochaine&nbsp;période") + ": "},
            {}},
           {false, {">Actif</span>"}, {"<select", "Automatique"}},
       }) {
    THTMLBuffer page;
    page.UserLevel = k.Writes ? 3 : 1;
    page.WritePermission = k.Writes;
    r->WriteSmallScreenFields(page);
    const std::string text(page.View());
    for (const std::string& shows : k.Shows) EXPECT_NE(text.find(shows), std::string::npos) << shows << text;
    for (const std::string& hides : k.Hides) EXPECT_EQ(text.find(hides), std::string::npos) << hides << text;
  }
}

TEST_F(ScheduleResources, LinkedAnticipationInputsAreClampedIntoTheSchedule) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  TNod* source = rig_.Add(ClassTNodFolder, "Source", &rig_.Root());
  // The source is an output pin in a folder outside the resource, so the value reaches the
  // schedule through the link and not through a direct write.
  auto* out = GetOrCreateIOPin(*source, 1, ClassTNodPropIOOutAnalog, 1, true, false, "Out");
  SetAsDouble(*out, 30);
  // Unlinked, the input changes nothing.
  SetAsLong(*r->ChildById(kPlanRessAdvTimeStart), 45);
  // The 45 written to the unlinked input stays there: the schedule's own start time is still 0.
  EXPECT_EQ(GetChildLong(*r->Schedule(), kPlanningAdvTimeStart), 0);
  SetAsText(*static_cast<TNodPropIOIn*>(r->ChildById(kPlanRessAdvTimeStart))->Link(), out->GetPath());
  // The accepted range is 0 to 1440, the minutes in a day: 2000 is held at 1440, -5 at 0, and 90
  // passes unchanged. The clock does not run in this loop, so a change at the source arrives at
  // once.
  for (auto [input, stored] : std::vector<std::pair<double, int32_t>>{{2000, 1440}, {-5, 0}, {90, 90}}) {
    SetAsDouble(*out, input);
    EXPECT_EQ(GetChildLong(*r->Schedule(), kPlanningAdvTimeStart), stored) << input;
  }
}

TEST_F(ScheduleResources, JournalOptionsNameTheEditorAndThePeriods) {
  auto* r = Add<TNodRessPlanningH>(ClassTNodRessPlanningH, "Heating");
  SetChildLong(*r, kRessJrnl, kJrnlAppearance);
  // Edits, period changes and forcing have separate switches; all three are on, because the test
  // expects a record from each.
  for (int32_t id : {kPlanRessOneShotMode, kPlanRessOneShotMA, kPlanRessOneShotUserChg})
    SetChildBoolean(*r, id, true);
  auto* alice = static_cast<TNodUser*>(rig_.Add(ClassTNodUser, "Alice", &rig_.Root()));
  alice->SetBuiltInIdentity("Alice");
  // The events already recorded are counted here, after the setup, so that the checks below see
  // only what the edits and the forcing add.
  const size_t before = rig_.Events().size();
  // Edited through the page by Alice, then by a request without a user.
  RequestUser = alice;
  Post(r, kPlanningPageOverview, "C_01040000=" + std::string(96, '1'));
  // The short run gives the first edit time to be recorded under Alice before the user is taken
  // away and the second edit follows.
  rig_.RunSeconds(0.2);
  RequestUser = nullptr;
  Post(r, kPlanningPageOverview, "C_01040000=" + std::string(96, '2'));
  rig_.RunSeconds(0.2);
  // Forced and back.
  SetChildLong(*r->Schedule(), kPlanningManual, 1);
  // Changing the forcing field alone is followed by a full second, so that an evaluation can
  // notice the new period and record it.
  rig_.RunSeconds(1);
  std::vector<std::string> texts;
  for (size_t i = before; i < rig_.Events().size(); ++i) texts.push_back(rig_.Events()[i].State.Str());
  const std::vector<std::string> expected = {"Modification par: Alice", "Modification par une source externe",
                                             "Changement de période: Actif", "Période de forçage: Actif"};
  // Each expected text may stand anywhere among the new records; their order and additional
  // records are not checked.
  for (const std::string& e : expected)
    EXPECT_NE(std::find(texts.begin(), texts.end(), Utf8ToAnsi(e)), texts.end()) << e;
  for (size_t i = before; i < rig_.Events().size(); ++i) EXPECT_EQ(rig_.Events()[i].Kind, kJrnlPulse);
}

TEST_F(ScheduleResources, MonthTextsOfTheYearlyResource) {
  auto* r = Add<TNodRessPlanningA>(ClassTNodRessPlanningA, "Year");
  TNodPlanningYear* year = r->YearSchedule();
  // February 3rd is day 31 + 3 = 34 of 2013; this one marked day is what the month text below has
  // to show.
  year->SetDayTypeAt(13, DayOfYearYMD(2013, 2, 3), 1);
  struct TGet {
    const char* Key;
    std::string Text;
  };
  // The key is a two-digit month followed by a two-digit year. 0213 gives one digit for each of
  // the 28 days, with the mark third. A 13th month, the year 06, a letter or a key of three
  // characters gives an empty text.
  for (const TGet& k : {TGet{"0213", "001" + std::string(25, '0')}, TGet{"1350", ""}, TGet{"0206", ""},
                        TGet{"2a13", ""}, TGet{"213", ""}})
    EXPECT_EQ(MonthPlanHooks.Get(*r, k.Key), k.Text) << k.Key;
  struct TSet {
    const char* Key;
    const char* Text;
    bool Done;
  };
  // A text is taken only if it is not empty and its digits are hexadecimal and at most E. The F in
  // "12F" is refused although the digits before it are valid.
  for (const TSet& k : {TSet{"0313", "f", false}, TSet{"0313", "12F", false}, TSet{"0313", "", false},
                        TSet{"0313", "1x", false}, TSet{"1313", "1", false}, TSet{"0313", "21e", true}})
    EXPECT_EQ(MonthPlanHooks.Set(*r, k.Key, k.Text), k.Done) << k.Key << " " << k.Text;
  // The stored digits come back in upper case, and the days beyond the text keep 0: 3 + 28 makes
  // the 31 days of March.
  EXPECT_EQ(MonthPlanHooks.Get(*r, "0313"), "21E" + std::string(28, '0')) << "only the text's days";
  EXPECT_EQ(MonthPlanHooks.Get(*rig_.AddResource("Other"), "0213"), "") << "not a yearly resource";
}

TEST_F(ScheduleResources, TheDailyKindTakesPlannedDayTablesAtItsPoll) {
  TTestExchangeClient exchange;
  auto* r = Add<TNodRessPlanningQ>(ClassTNodRessPlanningQ, "Day");
  // Choosing the class creates the planned-command node under the resource, so it has to come
  // before the lookup below.
  SetChildLong(*r, kRessPTClass, static_cast<int32_t>(kPTClassPlanningQ));
  auto* c = dynamic_cast<TNodPTC_PlanningQ*>(r->ChildById(kRessPT));
  ASSERT_NE(c, nullptr);
  auto* day = static_cast<TNodPlanningDay*>(r->Schedule());
  // Eleven seconds take the resource past its first poll, after which the quality has its normal
  // value of 1.
  rig_.RunSeconds(11);
  EXPECT_EQ(c->Quality(), 1);
  // A command with only field 6 = 2: an all-zero table forced at level 2.
  SetChildLong(*day, kPlanningManual, kPlanningAutomatic);
  // The command below asks for level 2, so the schedule must have that level first.
  ASSERT_TRUE(day->AddOrRemoveLevel("Eco", true));
  // The whole day is set to level 1 beforehand; otherwise the all-zero table could not be told
  // from a day that was left unchanged.
  day->Day()->Fill(1, 1, 96);
  // In these texts each \x18 stands for an absent field, a tab ends a field that is present and \r
  // ends the command. The literal is in two parts because "\x182" would be read as one longer
  // hexadecimal escape.
  ASSERT_EQ(c->ApplyCommand(0, 1,
                            "\x18\x18\x18\x18\x18"
                            "2\t\r"),
            kPTCPlanned);
  EXPECT_EQ(c->CommandLevel(1), 2);
  // A command with time 0 is due at once but is carried out by the poll, so the schedule is
  // checked only after a wait longer than the poll interval.
  rig_.RunSeconds(10.5);
  EXPECT_EQ(day->Day()->GetHexText(), std::string(96, '0'));
  EXPECT_EQ(day->Manual(), 2);
  // A 96-digit table without a level keeps the forcing.
  const std::string table = std::string(48, '1') + std::string(48, '0');
  ASSERT_EQ(c->ApplyCommand(0, 2, "\x18\x18\x18\x18" + table + "\t\r"), kPTCPlanned);
  // The second command is again found as entry 1, since the first one was carried out and removed.
  // A missing level field is kept as kPTCNoLevel rather than as level 0, which would be a real
  // level.
  EXPECT_EQ(c->CommandLevel(1), kPTCNoLevel);
  rig_.RunSeconds(10.5);
  EXPECT_EQ(day->Day()->GetHexText(), table);
  // The table was replaced while the forcing stayed at 2: without a level, a command leaves the
  // manual state alone.
  EXPECT_EQ(day->Manual(), 2);
  EXPECT_EQ(c->Quality(), 8) << "forced";
  // Neither field: refused.
  EXPECT_EQ(c->ApplyCommand(0, 3, "\x18\x18\x18\x18\x18\r"), kPTCRefused);
  // The grid of planned commands shows the planned table with the resource's levels.
  ASSERT_EQ(c->ApplyCommand(NowUtc() + 3600, 4, "\x18\x18\x18\x18" + table + "\t1\t\r"), kPTCPlanned);
  // The command just planned is an hour ahead, so it is still waiting when its page is drawn.
  SetAsBoolean(*c, true);
  EXPECT_TRUE(c->IsActive());
  const std::string page = Get(r, 17);
  // The base of an entry's editor is 900 plus its number, which keeps the names of several planned
  // tables apart on one page.
  EXPECT_NE(page.find("class=\"WHR0902\""), std::string::npos) << "the editor of entry 2, base 902";
  EXPECT_NE(page.find("Actif&nbsp;(Manuel)"), std::string::npos);
  // The grid draws each planned table through a schedule created for the purpose; it must not
  // remain as a child of the resource once the page is done.
  EXPECT_EQ(r->ChildById(kPlanRessDayCmd), nullptr) << "the temporary schedule is gone";
}

TEST_F(ScheduleResources, ThePlannedTableSurvivesSaveAndLoad) {
  auto* r = Add<TNodRessPlanningQ>(ClassTNodRessPlanningQ, "Day");
  SetChildLong(*r, kRessPTClass, static_cast<int32_t>(kPTClassPlanningQ));
  auto* c = dynamic_cast<TNodPTC_PlanningQ*>(r->ChildById(kRessPT));
  ASSERT_NE(c, nullptr);
  // Ten minutes ahead, the command is still pending when the tree is saved and is not carried out
  // during the second run after loading.
  const int32_t when = NowUtc() + 600;
  ASSERT_EQ(c->ApplyCommand(when, 9, "\x18\x18\x18\x18" + std::string(96, '3') + "\t4\t\r"), kPTCPlanned);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(1);
  // Loading replaces the tree, so `r` and `c` must not be used after it; the command node is
  // looked up again by its path.
  auto* loaded =
      dynamic_cast<TNodPTC_PlanningQ*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Day.PT"));
  ASSERT_NE(loaded, nullptr);
  const int entry = loaded->FindCommandByTime(when);
  // FindCommandByTime gives 0 when nothing is planned at that time, and entries count from 1, so
  // this is checked before the entry is read.
  ASSERT_NE(entry, 0);
  EXPECT_EQ(loaded->EntryNumber(entry), 9);
  EXPECT_EQ(loaded->CommandValueText(entry), std::string(96, '3'));
  EXPECT_EQ(loaded->CommandLevel(entry), 4);
}

}  // namespace schedule_resources_test
