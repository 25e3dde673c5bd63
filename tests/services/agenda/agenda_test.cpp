// The set-point agenda on the manual clock: the timeline painted from its periods by priority, forcing with
// and without the return at the next change, anticipation of a set-point, the status templates, the limits
// of Index, the instruction export and the agenda surviving save and load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/agenda/agenda.h"
#include "testing/clock.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace agenda_test {

// Fixes the date at 6 March 2024 and the seconds at 0, so a test needs just an hour and a minute
// of the one day the rig runs through.
int32_t At(int hour, int minute) {
  return EncodeDateTime(2024, 3, 6, hour, minute, 0);
}

class Agenda : public ::testing::Test {
 protected:
  // Input i gets the value 16 + i, so inputs 1, 2 and 3 hold 17, 18 and 19. The expected values,
  // status texts and export rows in the tests rest on these numbers.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.RunSeconds(4);
    agenda_ = dynamic_cast<TNodRessSetPointsPlannedList*>(
        rig_.AddResource("Heating", nullptr, ClassTNodRessSetPointsPlannedList));
    // The cast gives null if the resource is of another class. A fatal failure in SetUp makes
    // gtest skip the test body, so the tests use agenda_ unchecked.
    ASSERT_NE(agenda_, nullptr);
    agenda_->ApplyFormField(page_, 13, "BP_25", "");  // a third input
    // The input ids are consecutive from kAgendaFirstInput while set-point numbers start at 1,
    // hence the - 1.
    for (int i = 1; i <= 3; ++i) SetAsDouble(*agenda_->ChildById(kAgendaFirstInput + i - 1), 16 + i);
    rig_.RunSeconds(1);
  }
  // A period of the priority holding one set-point from hour:00 for the hours.
  TNodPeriod* Period(int priority, int number, int hour, int hours) {
    TNodPeriod* p = agenda_->AddPeriod(agenda_->NewPeriod());
    // StartOffset counts from DateStart. With DateStart at midnight, an offset of whole hours is
    // also the hour of the day.
    p->DateStart = At(0, 0);
    p->DateEnd = kAgendaOpenEnd;
    p->Priority = static_cast<uint8_t>(priority);
    TNodSetPoint* sp = p->AddSetPoint();
    // Offset and duration are in seconds: hour 8 for 2 hours gives 28800 and 7200, a set-point
    // from 08:00 to 10:00.
    sp->StartOffset = hour * 3600;
    sp->Duration = hours * 3600;
    sp->Index = static_cast<int8_t>(number);
    // The helper makes no ComputeInstructions call itself. Tests that read the timeline straight
    // after adding a period call it first.
    p->AddToList(sp);
    return p;
  }
  // Writes each instruction as "HH:MM=number" followed by a space, so expected strings end in a
  // space too. Leaving out the seconds hides that the first instruction starts a few seconds after
  // 06:00.
  std::string Timeline() {
    std::string out;
    for (const TInstruction& i : agenda_->Timeline())
      out += FormatSecs(i.Time, 5) + "=" + std::to_string(i.Number) + " ";
    return out;
  }
  // Moves in steps of a minute until the target is reached, so it may overshoot by up to 59
  // seconds. The 6 seconds after that give the agenda's cycle time to apply a due instruction. If
  // the target is already past, those 6 seconds are all that runs.
  void RunUntil(int hour, int minute) {
    while (NowLocal() < At(hour, minute)) rig_.RunSeconds(60);
    rig_.RunSeconds(6);
  }

  // Members are built in declaration order and destroyed in reverse, so this one must stay above
  // rig_ to be in force for the rig's whole life.
  TPlainLocalTime local_time_;
  TResourceRig rig_{At(6, 0)};
  THTMLBuffer page_;
  TNodRessSetPointsPlannedList* agenda_ = nullptr;
};

TEST_F(Agenda, TheDefaultSetPointHoldsAlone) {
  SetChildSmall(*agenda_, kAgendaDefault, 2);
  EXPECT_EQ(Timeline(), "06:00=2 ");
  rig_.RunSeconds(1);
  EXPECT_EQ(agenda_->Index(), 2);
  // Input 2 was set to 16 + 2 in SetUp.
  EXPECT_EQ(agenda_->Value(), 18);
  EXPECT_EQ(agenda_->Caption(), "Consigne 2");
}

TEST_F(Agenda, PeriodsArePaintedByPriorityAndWhatTheyCoverResumes) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  Period(5, 3, 8, 2);
  agenda_->ComputeInstructions(false);
  EXPECT_EQ(Timeline(), "06:00=1 08:00=3 10:00=1 ");
  // Covers 09:00 to 11:00 at priority 7 against 5. It cuts the first period's set-point short at
  // 09:00, and since that one would have ended at 10:00, the timeline falls back to the default at
  // 11:00, not to input 3.
  Period(7, 2, 9, 2);
  agenda_->ComputeInstructions(false);
  EXPECT_EQ(Timeline(), "06:00=1 08:00=3 09:00=2 11:00=1 ");
  // The timeline applies on the clock.
  RunUntil(8, 0);
  EXPECT_EQ(agenda_->Index(), 3);
  RunUntil(9, 0);
  EXPECT_EQ(agenda_->Index(), 2);
  RunUntil(11, 0);
  EXPECT_EQ(agenda_->Index(), 1);
}

TEST_F(Agenda, ForcingHoldsUntilReleasedOrUntilTheNextChange) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  Period(5, 2, 8, 2);
  agenda_->ComputeInstructions(false);
  rig_.RunSeconds(6);
  SetChildSmall(*agenda_, kAgendaFV, 3);
  // Read without running the clock: writing FV changes Index at once.
  EXPECT_EQ(agenda_->Index(), 3);
  RunUntil(8, 30);
  EXPECT_EQ(agenda_->Index(), 3) << "without FVPerm the forcing holds through planned changes";
  // Status texts are in the ANSI code page, so the UTF-8 literal has to be converted before the
  // search.
  EXPECT_NE(agenda_->GetStatusText().find(Utf8ToAnsi("(Forcé manuel)")), std::string::npos)
      << agenda_->GetStatusText();
  SetChildSmall(*agenda_, kAgendaFV, 0);
  EXPECT_EQ(agenda_->Index(), 2) << "released: the due instruction at once";
  // With FVPerm the forcing ends at the next due instruction (or when the timeline is next recomputed: the
  // cycle recomputes it first, its horizon having passed while the forcing held).
  rig_.RunSeconds(1);
  SetChildBoolean(*agenda_, kAgendaFVPerm, true);
  SetChildSmall(*agenda_, kAgendaFV, 3);
  EXPECT_EQ(agenda_->Index(), 3);
  // These cycles show that an FVPerm forcing is not dropped while no planned change has come due.
  rig_.RunSeconds(10);
  EXPECT_EQ(agenda_->FV(), 3) << Timeline();
  RunUntil(9, 50);
  EXPECT_EQ(agenda_->Index(), 3);
  RunUntil(10, 0);
  // At 10:00 the set-point of 08:00 for 2 hours ends. That change clears FV and FVPerm together,
  // and Index returns to the default.
  EXPECT_EQ(agenda_->FV(), 0);
  EXPECT_FALSE(agenda_->FVPerm());
  EXPECT_EQ(agenda_->Index(), 1);
}

TEST_F(Agenda, AnticipationAnnouncesTheModeAheadOfTime) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  Period(5, 2, 8, 2);
  SetChildBoolean(*agenda_, kAgendaHasAnticipation, true);
  SetChildSmall(*agenda_, kAgendaAnticipationMode, 2);
  // The lead times are in minutes: 08:00 less 30 gives 07:30, and 10:00 less 15 gives 09:45. Index
  // itself keeps to the planned times.
  SetAsLong(*agenda_->ChildById(kAgendaAdvTimeStart), 30);
  SetAsLong(*agenda_->ChildById(kAgendaAdvTimeStop), 15);
  agenda_->ComputeInstructions(true);
  RunUntil(7, 20);
  EXPECT_EQ(agenda_->AdvIndex(), 1);
  RunUntil(7, 30);
  EXPECT_EQ(agenda_->AdvIndex(), 2) << "30 minutes ahead";
  EXPECT_EQ(agenda_->Index(), 1);
  RunUntil(9, 40);
  EXPECT_EQ(agenda_->AdvIndex(), 2);
  RunUntil(9, 45);
  EXPECT_EQ(agenda_->AdvIndex(), 1) << "15 minutes before the stop";
  EXPECT_EQ(agenda_->AnticipationIndex(), 1);
  EXPECT_EQ(agenda_->AnticipationValue(), 2);
  // Minutes are kept within 0..1440.
  SetAsLong(*agenda_->ChildById(kAgendaAdvTimeStart), 5000);
  EXPECT_EQ(GetAsLong(*agenda_->ChildById(kAgendaAdvTimeStart)), 1440);
}

TEST_F(Agenda, StatusTemplatesAndIndexLimits) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  // ^1 stands for the current set-point and ^3 for the next planned one, each shown as caption and
  // value. With the default alone there is no next change, hence the "not computed" text.
  SetChildText(*agenda_, kAgendaKind, "^1 / ^3");
  EXPECT_EQ(agenda_->GetStatusText(), Utf8ToAnsi("Consigne 1 = 17 / *Non Calculé*"));
  Period(5, 2, 8, 2);
  agenda_->ComputeInstructions(false);
  EXPECT_EQ(agenda_->GetStatusText(), "Consigne 1 = 17 / Consigne 2 = 18");
  SetChildLong(*agenda_, kAgendaIndex, -1);
  EXPECT_EQ(agenda_->Index(), 0);
  SetChildLong(*agenda_, kAgendaIndex, 20);
  EXPECT_EQ(agenda_->Index(), 16);
  // Number 16 is within the limits but has no input behind it, as the agenda has three. The 10
  // counts ANSI bytes; in UTF-8 the accented letter would take two.
  EXPECT_EQ(agenda_->GetStatusText().substr(0, 10), Utf8ToAnsi("*Indéfini*"));
}

TEST_F(Agenda, TheInstructionExportListsTheTimeline) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  Period(5, 3, 8, 2);
  webtest::TWebClient client(&rig_.Root());
  WebSessionHooks.BindSession.Install(&webtest::BindLevel);
  webtest::TAnswer a = client.Get(GetUrlPath(agenda_) + "-41", 3);
  // The first instruction starts at the time of the computation.
  EXPECT_EQ(a.Body.substr(0, 17), "06/03/2024 06:00:") << a.Body;
  // The seconds of the first row depend on when the timeline was computed. The 17 characters
  // before them are compared above and the comparison resumes at 19, skipping the two digits.
  EXPECT_EQ(a.Body.substr(19),
            "\t17\tConsigne 1\r06/03/2024 08:00:00\t19\tConsigne 3\r06/03/2024 10:00:00\t17\tConsigne 1\r");
  EXPECT_NE(a.Head.find("Instructions_Heating"), std::string::npos) << a.Head;
}

TEST_F(Agenda, PagesShowForcingInputsDefaultsAndAnticipation) {
  webtest::TWebClient client(&rig_.Root());
  WebSessionHooks.BindSession.Install(&webtest::BindLevel);
  auto get = [&](int code, int level) {
    std::string page = client.Get(GetUrlPath(agenda_) + "-" + std::to_string(code), level).Body;
    // Turns each non-breaking space entity, 6 characters long, into a plain space so that the
    // searches can use ordinary text.
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  };
  std::string page = get(10, 3);
  for (const char* shows :
       {"Automatique", "Consigne 3 = 19", "Retour en automatique", "Exporter les instructions"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  // The forcing selector posts FV.
  client.Post(GetUrlPath(agenda_) + "-10", agenda_->ChildById(kAgendaFV)->GetPath() + "=2", 3);
  EXPECT_EQ(agenda_->FV(), 2);
  EXPECT_EQ(agenda_->Index(), 2);
  page = get(13, 3);
  for (const char* shows : {">In3<", "Valeurs par ", "Visible dans l", "Activer l"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  EXPECT_EQ(page.find("Mode "), std::string::npos) << "anticipation rows only when it is on";
  SetChildBoolean(*agenda_, kAgendaHasAnticipation, true);
  EXPECT_NE(get(13, 3).find("Mode "), std::string::npos);
  // Inputs are added and removed at once within 2..16; a guest sees neither tab.
  client.Post(GetUrlPath(agenda_) + "-13", "BP_26=", 3);
  // BP_26 removes an input: 3 become 2, and the second post is refused at the lower limit.
  EXPECT_EQ(agenda_->CountVal(), 2);
  client.Post(GetUrlPath(agenda_) + "-13", "BP_26=", 3);
  EXPECT_EQ(agenda_->CountVal(), 2);
  EXPECT_EQ(get(10, 1).find("Format Etat"), std::string::npos);
}

TEST_F(Agenda, ASetPointSevenDaysAheadWaitsUntilItComesCloser) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  // Hour 176 is 08:00 on 13 March, seven days and two hours after the rig's start, too far ahead
  // to be planned.
  TNodPeriod* p = Period(5, 2, 8 + 7 * 24, 1);
  agenda_->ComputeInstructions(false);
  EXPECT_EQ(Timeline(), "06:00=1 ");
  p->SetPoints().front()->StartOffset = 8 * 3600 + 6 * 86400;
  agenda_->ComputeInstructions(false);
  // One day nearer, the set-point is planned: the default, input 2, then the default again.
  EXPECT_EQ(agenda_->Timeline().size(), 3u);
}

TEST_F(Agenda, TheAgendaSurvivesSaveAndLoad) {
  SetChildSmall(*agenda_, kAgendaDefault, 1);
  // The comma and the quotes check that the stored form keeps such characters intact.
  Period(5, 3, 8, 2)->Label = "Matin, \"froid\"";
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  auto* loaded = dynamic_cast<TNodRessSetPointsPlannedList*>(
      FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Heating"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountVal(), 3);
  ASSERT_EQ(loaded->Periods().size(), 2u);
  EXPECT_EQ(loaded->Periods()[1]->Label, "Matin, \"froid\"");
  ASSERT_NE(loaded->EventsPeriod(), nullptr);
  EXPECT_EQ(loaded->DefaultPeriod()->SetPoints().size(), 1u) << "the default set-point recorded";
  // Built by hand because the Timeline() helper reads agenda_, not the object found after the
  // reload. No ComputeInstructions call is made here, so the timeline must come from loading and
  // the cycles after it.
  std::string timeline;
  for (const TInstruction& i : loaded->Timeline())
    timeline += FormatSecs(i.Time, 5) + "=" + std::to_string(i.Number) + " ";
  EXPECT_EQ(timeline, "06:00=1 08:00=3 10:00=1 ");
}

}  // namespace agenda_test
