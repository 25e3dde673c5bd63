// The panel's journal, states and resource pages on the rig's clock: the page is driven step by step with
// the panel's keys and entries fed as received packets, and the packets it sends are taken apart command by
// command (what a person sees: the lines, the buttons and their ids, the texts).
#include "terminals/panel/panel_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "services/journal/journal.h"
#include "services/schedules/day_table.h"
#include "services/schedules/schedule_resources.h"
#include "services/schedules/time_range_schedule.h"
#include "services/schedules/year_schedule.h"
#include "services/setpoints/setpoint_table.h"
#include "services/setpoints/setpoints.h"
#include "terminals/panel/tessel_screens.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace panel_screens_test {

using TBytes = std::vector<uint8_t>;

size_t CommandSize(const TBytes& b, size_t at) {
  switch (b[at]) {
    case 58:
    case 63:
      return 2 + b[at + 1];
    case 59:
    case 62:
      return 4 + b[at + 3];
    case 5:
    case 31:
    case 252:
      return 2;
    case 13:
      return 5;
    case 22:
    case 23:
      return 4;
    case 26:
      return 5;
    case 52:
    case 53:
    case 54:
      return 9;
    case 61:
      return 7;
    case 251:
      return 35;
    default:
      return 1;
  }
}

int16_t I16(const TBytes& b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// A button record as drawn: its id, place and label.
struct TButton {
  int Id = 0;
  int X = 0;
  int Y = 0;
  std::string Label;
};

struct TScreen {
  std::vector<TBytes> Packets;
  std::vector<TButton> Buttons() const {
    std::vector<TButton> out;
    for (const TBytes& b : Packets)
      for (size_t at = 0; at < b.size(); at += CommandSize(b, at))
        if (b[at] == 251)
          out.push_back(
              TButton{b[at + 1], I16(b, at + 3), I16(b, at + 5),
                      std::string(b.begin() + long(at + 20), b.begin() + long(at + 20 + b[at + 19]))});
    return out;
  }
  const TButton* Button(int id) const {
    static TButton found;
    for (const TButton& b : Buttons())
      if (b.Id == id) return &(found = b);
    return nullptr;
  }
  std::vector<int> Marks() const {
    std::vector<int> out;
    for (const TBytes& b : Packets)
      for (size_t at = 0; at < b.size(); at += CommandSize(b, at))
        if (b[at] == 252) out.push_back(b[at + 1]);
    return out;
  }
  // The texts drawn (commands 58, 59, 63), in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const TBytes& b : Packets)
      for (size_t at = 0; at < b.size(); at += CommandSize(b, at)) {
        if (b[at] == 58 || b[at] == 63)
          out.emplace_back(b.begin() + long(at + 2), b.begin() + long(at + 2 + b[at + 1]));
        if (b[at] == 59) out.emplace_back(b.begin() + long(at + 4), b.begin() + long(at + 4 + b[at + 3]));
      }
    return out;
  }
  bool Shows(std::string_view text) const {
    for (const std::string& t : Texts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  // The filled rectangles: colour, x, y, width, height.
  std::vector<std::array<int, 5>> Rects() const {
    std::vector<std::array<int, 5>> out;
    int colour = 0;
    for (const TBytes& b : Packets)
      for (size_t at = 0; at < b.size(); at += CommandSize(b, at)) {
        if (b[at] == 22) colour = b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        if (b[at] == 54)
          out.push_back({colour, I16(b, at + 1), I16(b, at + 3), I16(b, at + 5), I16(b, at + 7)});
      }
    return out;
  }
  // The colour set just before the text.
  uint32_t ColourOf(std::string_view text) const {
    uint32_t colour = 0;
    for (const TBytes& b : Packets)
      for (size_t at = 0; at < b.size(); at += CommandSize(b, at)) {
        if (b[at] == 22) colour = uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        if (b[at] == 59 &&
            std::string(b.begin() + long(at + 4), b.begin() + long(at + 4 + b[at + 3])) == text)
          return colour;
      }
    return 0xFFFFFFFF;
  }
};

class TRecorder {
 public:
  void Sent(const TPanelPacket& p) {
    const auto n = static_cast<uint16_t>(p[kPanelLengthAt] | p[kPanelLengthAt + 1] << 8);
    Screen.Packets.emplace_back(p.begin() + kPanelHeaderSize, p.begin() + kPanelHeaderSize + n);
  }
  TScreen Screen;
};

class PanelScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Sent>(&sent_));
    panel_ = static_cast<TNodRessVisual2*>(rig_.Add(ClassTNodRessVisual2, "Panel"));
    lamp_ = static_cast<TNodRessDigital*>(rig_.AddResource("Lamp", nullptr, ClassTNodRessDigital));
    rig_.RunSeconds(4);
    Operator(3, true);
  }
  void TearDown() override {
    SetRunningJournal(&rig_.Journal());
    if (lamp_ != nullptr) lamp_->Destroy();
    panel_->Destroy();
  }
  // The operator on the panel: level and whether the groups hold the resources' groups.
  void Operator(uint8_t level, bool groups) {
    TPanelSession& s = panel_->Session();
    s = TPanelSession();
    s.Level = level;
    if (groups) {
      AttribSetFill(s.ViewGroups);
      AttribSetFill(s.CommandGroups);
      AttribSetFill(s.JournalGroups);
    }
  }
  // One pass of the current page with the panel's events; answers what it sent.
  const TScreen& Step(const TBytes& events = {}) {
    if (!events.empty()) {
      TBytes p{1, 1, 0, static_cast<uint8_t>(events.size()), 0};
      p.insert(p.end(), events.begin(), events.end());
      display_.Flush(p);
    }
    sent_.Screen.Packets.clear();
    TPanelNav& nav = panel_->Nav();
    panel_->Page(nav.Page)->DrawPage(display_, nav, *panel_);
    return sent_.Screen;
  }
  // Runs the page until it waits for a key (or an entry); answers everything it sent meanwhile.
  TScreen Settle(const TBytes& events = {}) {
    TScreen all = Step(events);
    for (int i = 0; i < 5 && panel_->Nav().Step != kPanelStepKeys && panel_->Nav().Step != kPanelStepEntry;
         ++i)
      for (const TBytes& p : Step().Packets) all.Packets.push_back(p);
    return all;
  }
  static TBytes Key(uint8_t key) { return TBytes{kPanelEvtKey, key}; }
  static TBytes Entry(std::string_view text) {
    TBytes e{kPanelEvtEntry, static_cast<uint8_t>(text.size())};
    e.insert(e.end(), text.begin(), text.end());
    return e;
  }
  TScreen OpenResource(TNodRess& r) {
    PanelOpenResourcePage(*panel_, r.GetPath(), kPanelPEtats, kPanelStepReturn, panel_->Nav());
    return Settle();
  }
  TNodJrnl* StartJournal() {
    auto* journal = dynamic_cast<TNodJrnl*>(rig_.Process().Journal());
    if (journal == nullptr) return nullptr;
    journal->HandleStage(kNodStageRun);
    SetRunningJournal(journal);
    return journal;
  }
  int32_t Record(TNodJrnl& journal, TNod* source, std::string_view state, uint8_t kind, int32_t date) {
    TJrnlEvent e;
    e.Kind = kind;
    e.State.Set(state);
    e.Caption.Set(source->GetLabel());
    e.DateOrg = date;
    AttribSetSingle(0, e.Groups);
    return journal.RecordEvent(source, e);
  }

  TResourceRig rig_;
  TRecorder sent_;
  TZUIDisplaySender display_{kPanelWidth, kPanelHeight};
  TNodRessVisual2* panel_ = nullptr;
  TNodRessDigital* lamp_ = nullptr;
};

TEST_F(PanelScreens, TheResourcePageTogglesADigitalPointThroughItsChoiceButtons) {
  TScreen s = OpenResource(*lamp_);
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Libellé : ") + lamp_->GetLabel()));
  EXPECT_TRUE(s.Shows("Etat : OFF"));
  struct TCase {
    int Id, Y;
    std::string Label;
  } cases[] = {{5, 110, "Automatique"}, {7, 150, "ON"}, {6, 190, "OFF"}};
  for (const TCase& c : cases) {
    const TButton* b = s.Button(c.Id);
    ASSERT_NE(b, nullptr) << c.Id;
    EXPECT_EQ(b->X, 90);
    EXPECT_EQ(b->Y, c.Y);
    EXPECT_EQ(b->Label, c.Label);
  }
  // ON forces the point and the page is drawn again with the new state.
  s = Settle(Key(7));
  EXPECT_EQ(lamp_->Manual(), 1);
  EXPECT_TRUE(lamp_->Value());
  EXPECT_TRUE(s.Shows("Etat : ON (Manuel)"));
  Settle(Key(5));
  EXPECT_EQ(lamp_->Manual(), 0);
  // Back returns to the calling page at its return step.
  Step(Key(kPanelKeyBack));
  EXPECT_EQ(panel_->Nav().Page, kPanelPEtats);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepReturn);
}

TEST_F(PanelScreens, AnOperatorWithoutCommandRightsSeesNoControlsAndForgedKeysChangeNothing) {
  struct TCase {
    const char* Name;
    uint8_t Level;
    bool CommandGroups;
  } cases[] = {{"level 1", 1, true}, {"level 2 without the resource's groups", 2, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Operator(c.Level, true);
    if (!c.CommandGroups) AttribSetClear(panel_->Session().CommandGroups);
    TScreen s = OpenResource(*lamp_);
    EXPECT_TRUE(s.Shows(Utf8ToAnsi("Libellé : ") + lamp_->GetLabel()));
    EXPECT_TRUE(s.Shows("Etat : OFF"));
    for (int id : {5, 6, 7}) EXPECT_EQ(s.Button(id), nullptr) << id;
    for (uint8_t key : {5, 6, 7}) Settle(Key(key));
    EXPECT_EQ(lamp_->Manual(), 0);
    EXPECT_FALSE(lamp_->Value());
  }
}

TEST_F(PanelScreens, AnAnalogPointIsForcedWithTheEnteredValue) {
  auto* meter = static_cast<TNodRessAnalog*>(rig_.AddResource("Temp", nullptr, ClassTNodRessAnalog));
  rig_.RunSeconds(1);
  TScreen s = OpenResource(*meter);
  ASSERT_NE(s.Button(5), nullptr);
  ASSERT_NE(s.Button(7), nullptr);
  EXPECT_EQ(s.Button(7)->Label, Utf8ToAnsi("Forcé manuel"));
  EXPECT_EQ(s.Button(7)->Y, 150);
  Step(Key(7));
  EXPECT_EQ(panel_->Nav().Step, kPanelStepEntry);
  Settle(Entry("21.5"));
  EXPECT_EQ(meter->Manual(), 1);
  EXPECT_DOUBLE_EQ(meter->Value(), 21.5);
  // An empty entry changes nothing and the page is drawn again.
  Step(Key(7));
  Settle(Entry(""));
  EXPECT_DOUBLE_EQ(meter->Value(), 21.5);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepKeys);
  meter->Destroy();
}

TEST_F(PanelScreens, AResourceDeletedWhileShownLeavesOnlyTheTitle) {
  OpenResource(*lamp_);
  lamp_->Destroy();
  lamp_ = nullptr;
  const TScreen s = Settle(Key(7));
  EXPECT_TRUE(s.Shows("Ressource"));
  EXPECT_FALSE(s.Shows("Libellé"));
  EXPECT_EQ(s.Button(7), nullptr);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepKeys);
}

TEST_F(PanelScreens, TheJournalShowsEightLinesADayWithColoursDayButtonsAndTheDetail) {
  TNodJrnl* journal = StartJournal();
  ASSERT_NE(journal, nullptr);
  const int32_t today = StartOfDay(NowLocal());
  Record(*journal, lamp_, "Hier", kJrnlPulse, today - 3600);
  // Nine events today, the oldest an apparition.
  Record(*journal, lamp_, "Alarme", kJrnlApparition, today + 60);
  for (int i = 2; i <= 9; ++i)
    Record(*journal, lamp_, "Etat " + std::to_string(i), i == 2 ? kJrnlDisappearance : kJrnlPulse,
           today + 60 * i);
  panel_->Nav() = TPanelNav{kPanelPJrnl, kPanelStepFirst, 54, 0};
  TScreen s = Settle();
  EXPECT_TRUE(s.Shows("Journal"));
  EXPECT_TRUE(s.Shows("Aujourd'hui"));
  for (int id = 10; id <= 17; ++id) EXPECT_NE(s.Button(id), nullptr) << id;
  EXPECT_EQ(s.Button(18), nullptr);
  EXPECT_NE(s.Button(4), nullptr);   // down: a ninth event
  EXPECT_EQ(s.Button(3), nullptr);   // up: first page
  EXPECT_NE(s.Button(8), nullptr);   // previous day: yesterday's event
  EXPECT_EQ(s.Button(19), nullptr);  // next day: none
  EXPECT_TRUE(s.Shows("Etat 9"));    // newest first
  EXPECT_FALSE(s.Shows("Alarme"));
  EXPECT_EQ(s.ColourOf("Etat 2"), 0x00CC66u);
  EXPECT_EQ(s.ColourOf("Etat 3"), 0xFFFF33u);
  // The ninth event is line 1 of the next page, in the apparition's colour.
  s = Settle(Key(4));
  EXPECT_EQ(s.ColourOf("Alarme"), 0xFC1215u);
  EXPECT_NE(s.Button(10), nullptr);
  EXPECT_EQ(s.Button(11), nullptr);
  EXPECT_NE(s.Button(3), nullptr);
  // The detail of line 1, then its resource.
  s = Settle(Key(10));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Evènement")));
  EXPECT_TRUE(s.Shows("Etat : Alarme"));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Libellé : ") + lamp_->GetLabel()));
  ASSERT_NE(s.Button(9), nullptr);
  Step(Key(9));
  EXPECT_EQ(panel_->Nav().Page, kPanelPEtatRess);
  EXPECT_EQ(panel_->Nav().Third, kPanelPJrnl);
  EXPECT_EQ(panel_->Nav().Parameter, kPanelStepReturn);
  // Yesterday: "Hier", its one event and a next-day button.
  panel_->Nav() = TPanelNav{kPanelPJrnl, kPanelStepFirst, 54, 0};
  Settle();
  s = Settle(Key(8));
  EXPECT_TRUE(s.Shows("Hier"));
  EXPECT_NE(s.Button(10), nullptr);
  EXPECT_EQ(s.Button(11), nullptr);
  EXPECT_NE(s.Button(19), nullptr);
  EXPECT_EQ(s.Button(8), nullptr);
}

TEST_F(PanelScreens, TheOngoingJournalHasNoDayButtonsAndBackGoesToTheSelection) {
  TNodJrnl* journal = StartJournal();
  ASSERT_NE(journal, nullptr);
  const int32_t today = StartOfDay(NowLocal());
  Record(*journal, lamp_, "Hier", kJrnlPulse, today - 3600);
  panel_->Nav() = TPanelNav{kPanelPJrnl, 19, 54, 0};
  const TScreen s = Settle();
  EXPECT_TRUE(s.Shows("En cours"));
  EXPECT_EQ(s.Button(8), nullptr);
  EXPECT_EQ(s.Button(19), nullptr);
  Step(Key(kPanelKeyBack));
  EXPECT_EQ(panel_->Nav().Page, 54);
  EXPECT_EQ(panel_->Nav().Third, kPanelPJrnl);
  EXPECT_EQ(panel_->Nav().Parameter, 19);
}

TEST_F(PanelScreens, TheStatesPageListsTheResourcesTheOperatorMaySeeAndOpensOne) {
  panel_->Nav() = TPanelNav{kPanelPEtats, kPanelStepFirst, 54, 0};
  TScreen s = Settle();
  EXPECT_TRUE(s.Shows("Etats"));
  EXPECT_TRUE(s.Shows(lamp_->GetLabel()));
  EXPECT_TRUE(s.Shows("OFF"));
  EXPECT_EQ(s.Button(4), nullptr);
  // Each line opens the resource page of its resource; one of them is the lamp's.
  bool lamp_shown = false;
  for (uint8_t key = 8; key <= 15 && !lamp_shown && s.Button(key) != nullptr; ++key) {
    panel_->Nav() = TPanelNav{kPanelPEtats, kPanelStepFirst, 54, 0};
    Settle();
    Step(Key(key));
    EXPECT_EQ(panel_->Nav().Page, kPanelPEtatRess);
    lamp_shown = Settle().Shows(Utf8ToAnsi("Libellé : ") + lamp_->GetLabel());
  }
  EXPECT_TRUE(lamp_shown);
  // An operator without groups sees an empty list.
  Operator(3, false);
  panel_->Nav() = TPanelNav{kPanelPEtats, kPanelStepFirst, 54, 0};
  s = Settle();
  EXPECT_EQ(s.Button(8), nullptr);
}

TEST_F(PanelScreens, SetPointsAreChangedOnTheResourcePageInTheOperatorsName) {
  auto* digital =
      static_cast<TNodRessSetPointDigital*>(rig_.AddResource("Mode", nullptr, ClassTNodRessSetPointDigital));
  auto* analog =
      static_cast<TNodRessSetPointAnalog*>(rig_.AddResource("Temp", nullptr, ClassTNodRessSetPointAnalog));
  auto* table = static_cast<TNodRessSetPoint*>(rig_.AddResource("Table", nullptr, ClassTNodRessSetPoint));
  rig_.RunSeconds(1);
  // The logical set-point: OFF (6) above ON (7).
  TScreen s = OpenResource(*digital);
  ASSERT_NE(s.Button(6), nullptr);
  ASSERT_NE(s.Button(7), nullptr);
  EXPECT_EQ(s.Button(6)->Y, 110);
  EXPECT_EQ(s.Button(7)->Y, 150);
  Settle(Key(7));
  EXPECT_TRUE(digital->Value());
  EXPECT_EQ(digital->UserIdentity(), panel_->GetLabel());
  // The analog set-point asks its value.
  s = OpenResource(*analog);
  ASSERT_NE(s.Button(7), nullptr);
  EXPECT_EQ(s.Button(7)->Label, "Consigne");
  Step(Key(7));
  ASSERT_EQ(panel_->Nav().Step, kPanelStepEntry);
  Settle(Entry("18"));
  EXPECT_DOUBLE_EQ(analog->Value(), 18);
  EXPECT_EQ(analog->UserIdentity(), panel_->GetLabel());
  // The table: one button per entry, two a row.
  s = OpenResource(*table);
  ASSERT_NE(s.Button(9), nullptr);
  EXPECT_EQ(s.Button(8)->X, 10);
  EXPECT_EQ(s.Button(9)->X, 160);
  EXPECT_EQ(s.Button(9)->Y, 97);
  EXPECT_EQ(s.Button(10), nullptr);
  Settle(Key(9));
  EXPECT_EQ(table->ManualVal(), 2);
  // Without the right, forged keys change nothing.
  Operator(1, true);
  s = OpenResource(*digital);
  EXPECT_EQ(s.Button(6), nullptr);
  Settle(Key(6));
  EXPECT_TRUE(digital->Value());
  for (TNod* n : {static_cast<TNod*>(digital), static_cast<TNod*>(analog), static_cast<TNod*>(table)})
    n->Destroy();
}

TEST_F(PanelScreens, AScheduleIsForcedAndItsWeekEditedThroughItsScreens) {
  auto* r = static_cast<TNodRessPlanningH*>(rig_.AddResource("Heating", nullptr, ClassTNodRessPlanningH));
  rig_.RunSeconds(1);
  TNodPlanning* schedule = r->Schedule();
  ASSERT_NE(schedule, nullptr);
  while (schedule->LevelCount() < 3) ASSERT_TRUE(schedule->AddOrRemoveLevel("Eco", true));
  // Main screen: Auto/Manual and Planning.
  TScreen s = OpenResource(*r);
  for (int id : {8, 9, 10}) EXPECT_NE(s.Button(id), nullptr) << id;
  // Forcing: the level list, a level, the confirmation; back from it returns to the list.
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Forçage manuel") + " (1/2)"));
  ASSERT_NE(s.Button(10), nullptr);
  s = Settle(Key(10));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Forçage manuel") + " (2/2)"));
  s = Settle(Key(kPanelKeyBack));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Forçage manuel") + " (1/2)"));
  Settle(Key(10));
  s = Settle(Key(8));
  EXPECT_EQ(schedule->Manual(), 2);
  EXPECT_TRUE(schedule->ReturnAuto());
  // Automatic again.
  Settle(Key(8));
  EXPECT_EQ(schedule->Manual(), kPlanningAutomatic);
  // The week, Monday, level 1, 08:00 to 10:14 shown, confirmed: the plan holds level 1 from 08:00 to 10:15.
  s = Settle(Key(10));
  for (int id = 9; id <= 13; ++id) EXPECT_NE(s.Button(id), nullptr) << id;
  EXPECT_EQ(s.Button(14), nullptr);
  Settle(Key(9));
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Edition (2/2)"));
  // Each start-hour step keeps the end after the start: 08:00 - 08:14, then the end hour up twice.
  for (int i = 0; i < 8; ++i) Settle(Key(10));
  Settle(Key(12));
  s = Settle(Key(12));
  EXPECT_EQ(s.Texts()[3], "08");
  EXPECT_EQ(s.Texts()[4], "00");
  EXPECT_EQ(s.Texts()[5], "10");
  EXPECT_EQ(s.Texts()[6], "14");
  // A typed start minute 52 rounds up to the next quarter of the hour (0), the hour unchanged.
  Step(Key(20));
  ASSERT_EQ(panel_->Nav().Step, kPanelStepEntry);
  Settle(Entry("52"));
  const int32_t monday = EncodeDateTime(2000, 1, 3, 0, 0, 0);
  s = Settle(Key(9));
  EXPECT_EQ(schedule->LevelAt(monday + 8 * 3600), 1);
  EXPECT_EQ(schedule->LevelAt(monday + 10 * 3600 + 14 * 60), 1);
  EXPECT_EQ(schedule->LevelAt(monday + 10 * 3600 + 15 * 60), 0);
  EXPECT_EQ(schedule->LevelAt(monday + 7 * 3600 + 59 * 60), 0);
  EXPECT_TRUE(schedule->EditedByOperator());
  // Level 1 operators see the plan but no forcing buttons, and their keys force nothing.
  Operator(1, true);
  s = OpenResource(*r);
  EXPECT_EQ(s.Button(8), nullptr);
  EXPECT_NE(s.Button(10), nullptr);
  Settle(Key(9));
  EXPECT_EQ(schedule->Manual(), kPlanningAutomatic);
  r->Destroy();
}

TEST_F(PanelScreens, AYearScheduleGivesADayTypeToChosenDaysAndEditsADayTypeOnThePanel) {
  auto* r = static_cast<TNodRessPlanningA*>(rig_.AddResource("Year", nullptr, ClassTNodRessPlanningA));
  rig_.RunSeconds(1);
  TNodPlanningYear* year = r->YearSchedule();
  ASSERT_NE(year, nullptr);
  while (year->DayTypeCount() < 3) ASSERT_TRUE(year->AddOrRemoveDayType("Vacances", true));
  OpenResource(*r);
  // The month calendar of the present month: the day types, the arrows and five week rows.
  const int32_t now = year->LocalNow();
  const TDateRecord today = SecsToDateRecord(now);
  TScreen s = Settle(Key(10));
  ASSERT_NE(s.Button(8), nullptr);
  EXPECT_EQ(s.Button(8)->Label, "Jours-Types");
  EXPECT_TRUE(s.Shows(MonthName(today.Month) + " " + std::to_string(2000 + today.Year)));
  for (int id : {8, 9, 10, 11, 15}) EXPECT_NE(s.Button(id), nullptr) << id;
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows(MonthName(today.Month % 12 + 1)));
  Settle(Key(10));
  // Week row 2 in copy mode: the second day type goes to Monday and Wednesday of that week.
  const int32_t month = EncodeDateTime(2000 + today.Year, today.Month, 1, 0, 0, 0);
  const int32_t week = month + 7 * 86400 - (DayOfWeek(month) - 1) * 86400;
  s = Settle(Key(12));
  EXPECT_TRUE(s.Shows(FormatDateTime(SecsToDateRecord(week), 3) + " - " +
                      FormatDateTime(SecsToDateRecord(week + 6 * 86400), 3) + ": Edition (1/2)"));
  EXPECT_EQ(s.Button(12), nullptr) << "no previous day type before the first";
  ASSERT_NE(s.Button(11), nullptr);
  Settle(Key(11));
  s = Settle(Key(10));
  EXPECT_TRUE(s.Shows("Jour-Type: " + GetAsText(*year->DayType(1))));
  for (int id = 10; id <= 16; ++id) EXPECT_NE(s.Button(id), nullptr) << id;
  Settle(Key(10));
  Settle(Key(12));
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows(MonthName(today.Month))) << "back on the calendar";
  auto type_of = [&](int day) {
    const TDateRecord d = SecsToDateRecord(week + day * 86400);
    return year->DayTypeAt(d.Year, DayOfYear(d));
  };
  EXPECT_EQ(type_of(0), 1);
  EXPECT_EQ(type_of(1), 0);
  EXPECT_EQ(type_of(2), 1);
  // The second day type's plan (the day type shown stays): the list of day types, its bar, a level, 08:00 -
  // 08:14, confirmed.
  s = Settle(Key(8));
  EXPECT_TRUE(s.Shows("Liste des jours-types"));
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Edition (1/2)"));
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Edition (2/2)"));
  for (int i = 0; i < 8; ++i) Settle(Key(10));
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Liste des jours-types"));
  // The bar shows the quarter 08:00 - 08:15 (slot 33) alone in its level at its own place: x 50 + 32 x 2 +
  // 8 x 3.
  int at_eight = 0;
  for (const auto& rect : s.Rects())
    if (rect[2] == 160 && rect[1] == 138) {
      ++at_eight;
      EXPECT_EQ(rect[3], 2);
    }
  EXPECT_EQ(at_eight, 1);
  const TDayTable& plan = year->DayType(1)->Day()->Table();
  EXPECT_EQ(GetDaySlot(plan, 32), 0);
  EXPECT_EQ(GetDaySlot(plan, 33), 1);
  EXPECT_EQ(GetDaySlot(plan, 34), 0);
  // The calendar's bounds: no previous month before January 2007, no next one after December 2049.
  OpenResource(*r);
  s = Settle(Key(10));
  while (s.Button(10) != nullptr) s = Settle(Key(10));
  EXPECT_TRUE(s.Shows(MonthName(1) + " 2007"));
  while (s.Button(9) != nullptr) s = Settle(Key(9));
  EXPECT_TRUE(s.Shows(MonthName(12) + " 2049"));
  // A level-1 operator browses the calendar but chooses no week.
  Operator(1, true);
  OpenResource(*r);
  s = Settle(Key(10));
  EXPECT_EQ(s.Button(11), nullptr);
  s = Settle(Key(11));
  EXPECT_TRUE(s.Packets.empty()) << "the key changes nothing";
  EXPECT_EQ(type_of(0), 1);
  r->Destroy();
}

TEST_F(PanelScreens, ATimeRangeOfOneDayIsEditedOnThePanel) {
  auto* r = static_cast<TNodRessPlanningPA*>(rig_.AddResource("Ranges", nullptr, ClassTNodRessPlanningPA));
  rig_.RunSeconds(1);
  auto* schedule = dynamic_cast<TNodPlanningPlages*>(r->Schedule());
  ASSERT_NE(schedule, nullptr);
  TScreen s = OpenResource(*r);
  EXPECT_EQ(s.Button(8), nullptr);  // never forced: no Auto/Manual pair
  ASSERT_NE(s.Button(10), nullptr);
  s = Settle(Key(10));
  EXPECT_TRUE(s.Shows(Utf8ToAnsi("Liste des périodes")));
  s = Settle(Key(8));
  ASSERT_NE(s.Button(9), nullptr);   // Monday
  ASSERT_NE(s.Button(15), nullptr);  // Sunday
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Plage 1 : --:-- - --:--"));
  Settle(Key(9));
  // 08:00 to 12:00 typed, then validated.
  struct TEntry {
    uint8_t Key;
    const char* Text;
  } entries[] = {{18, "8"}, {20, "0"}, {19, "12"}, {21, "0"}};
  for (const TEntry& e : entries) {
    Step(Key(e.Key));
    ASSERT_EQ(panel_->Nav().Step, kPanelStepEntry);
    Settle(Entry(e.Text));
  }
  s = Settle(Key(9));
  EXPECT_TRUE(s.Shows("Plage 1 : 08:00 - 12:00"));
  auto* monday = dynamic_cast<TNodPlanningDayPlg*>(schedule->Level(0)->ChildById(kPlanningPeriodMonday));
  ASSERT_NE(monday, nullptr);
  EXPECT_EQ(monday->Start(0), 8 * 3600);
  EXPECT_EQ(monday->End(0), 12 * 3600);
  EXPECT_TRUE(schedule->EditedByOperator());
  // Without the right, the week is shown but a day is not opened.
  Operator(1, true);
  OpenResource(*r);
  Settle(Key(10));
  EXPECT_TRUE(Settle(Key(8)).Shows("08:00-12:00"));
  EXPECT_FALSE(Settle(Key(9)).Shows("Plage"));
  r->Destroy();
}

class TesselScreens : public PanelScreens {
 protected:
  TNod* Tessel() { return TesselFolderOf(*panel_); }
  TNodTessel6Ress* NewScreen(TNod* folder, std::string_view name) {
    return static_cast<TNodTessel6Ress*>(rig_.Add(ClassTNodTessel6Ress, name, folder));
  }
  TNodTesselFolder* NewFolder(TNod* folder, std::string_view name) {
    return static_cast<TNodTesselFolder*>(rig_.Add(ClassTNodTesselFolder, name, folder));
  }
  static void Link(TNodTessel6Ress& screen, int slot, TNodRess& r) {
    static_cast<TNodAlias*>(screen.ChildById(kTesselLinkFirst + slot - 1))->SetPath(r.GetPath());
  }
  TScreen Show(TNodTessel6Ress& screen) {
    static_cast<TNodVisual2_TesselDisp*>(panel_->Page(kPanelPTesselDisp))->ShowScreen(screen, true);
    panel_->Nav() = TPanelNav{kPanelPTesselDisp, kPanelStepFirst, kPanelPTesselList, kPanelStepRefresh};
    return Settle();
  }
};

TEST_F(TesselScreens, SlotsAreDrawnAtTheirPlacesAndAnEmptyLinkLeavesAGap) {
  auto* sp =
      static_cast<TNodRessSetPointDigital*>(rig_.AddResource("SP", nullptr, ClassTNodRessSetPointDigital));
  TNodTessel6Ress* screen = NewScreen(Tessel(), "Hall");
  Link(*screen, 1, *lamp_);
  Link(*screen, 3, *sp);
  Link(*screen, 4, *lamp_);
  SetChildSmall(*screen, kTesselKindFirst + 3, 1);
  SetChildText(*screen, kTesselTextFirst + 3, "Lampe");
  rig_.RunSeconds(1);
  const TScreen s = Show(*screen);
  EXPECT_TRUE(s.Shows("Hall"));
  struct TCase {
    int Id, X, Y;
  } cases[] = {{8, 25, 55}, {10, 225, 55}, {11, 25, 145}};
  for (const TCase& c : cases) {
    const TButton* b = s.Button(c.Id);
    ASSERT_NE(b, nullptr) << c.Id;
    EXPECT_EQ(b->X, c.X);
    EXPECT_EQ(b->Y, c.Y);
  }
  for (int id : {9, 12, 13}) EXPECT_EQ(s.Button(id), nullptr) << id;
  EXPECT_EQ(s.Button(11)->Label, "Lampe");
  EXPECT_TRUE(s.Marks().empty());
  EXPECT_NE(s.Button(kPanelKeyBack), nullptr);
  sp->Destroy();
}

TEST_F(TesselScreens, ADigitalSetPointTogglesAndRecordsItsAuthorOnlyWithCommandRights) {
  auto* sp =
      static_cast<TNodRessSetPointDigital*>(rig_.AddResource("SP", nullptr, ClassTNodRessSetPointDigital));
  TNodTessel6Ress* screen = NewScreen(Tessel(), "Hall");
  Link(*screen, 2, *sp);
  rig_.RunSeconds(1);
  // Level 1: the button is marked and pressing it only draws the values again.
  Operator(1, true);
  TScreen s = Show(*screen);
  EXPECT_EQ(s.Marks(), std::vector<int>{9});
  Settle(Key(9));
  EXPECT_FALSE(sp->Value());
  // Level 2 with the groups, nobody logged in: the author is the panel and the screen.
  Operator(2, true);
  Show(*screen);
  s = Settle(Key(9));
  EXPECT_TRUE(sp->Value());
  EXPECT_EQ(sp->UserIdentity(), panel_->GetLabel() + "(Hall)");
  EXPECT_TRUE(s.Marks().empty());
  sp->Destroy();
}

TEST_F(TesselScreens, AnAnalogSetPointTakesANewValueButNotTheOneItHolds) {
  auto* sp =
      static_cast<TNodRessSetPointAnalog*>(rig_.AddResource("Temp", nullptr, ClassTNodRessSetPointAnalog));
  SetChildText(*sp, kRessTitle, "Consigne");
  TNodTessel6Ress* screen = NewScreen(Tessel(), "Hall");
  Link(*screen, 1, *sp);
  rig_.RunSeconds(1);
  Show(*screen);
  Step(Key(8));
  EXPECT_EQ(panel_->Nav().Step, kPanelStepEntry);
  std::string held;
  uint8_t kind = 0;
  sp->GetValueText(held, 15, kind);
  Settle(Entry(held));
  EXPECT_EQ(sp->UserIdentity(), "");
  Step(Key(8));
  Settle(Entry("19.5"));
  EXPECT_DOUBLE_EQ(sp->Value(), 19.5);
  EXPECT_EQ(sp->UserIdentity(), panel_->GetLabel() + "(Hall)");
  EXPECT_EQ(panel_->Nav().Step, kPanelStepKeys);
  sp->Destroy();
}

TEST_F(TesselScreens, DeletingTheScreenShownGoesBackToTheCallingPage) {
  TNodTessel6Ress* screen = NewScreen(Tessel(), "Hall");
  Show(*screen);
  screen->Destroy();
  Settle(Key(8));
  EXPECT_EQ(panel_->Nav().Page, kPanelPTesselList);
}

TEST_F(TesselScreens, TheListEntersTenLevelsAtMost) {
  SetChildBoolean(*panel_, kPanelTesselMenu, true);
  SetChildBoolean(*panel_, kPanelTesselDvlList, false);
  TNod* folder = Tessel();
  for (int level = 1; level <= 10; ++level) folder = NewFolder(folder, "F" + std::to_string(level));
  panel_->Nav() = TPanelNav{kPanelPTesselList, kPanelStepFirst, kPanelPMenu, 0};
  Settle();
  auto* list = static_cast<TNodVisual2_TesselList*>(panel_->Page(kPanelPTesselList));
  for (int level = 2; level <= 10; ++level) {
    const TScreen s = Settle(Key(8));
    EXPECT_EQ(list->Level(), level);
    EXPECT_TRUE(s.Shows("F" + std::to_string(level - 1)));
  }
  // The folder below level 10 is listed but not entered: the list is drawn again at level 10.
  const TScreen s = Settle(Key(8));
  EXPECT_EQ(list->Level(), 10);
  EXPECT_EQ(list->Folder()->GetName(), "F9");
  EXPECT_TRUE(s.Shows("F10"));
  // Back climbs one level.
  Settle(Key(kPanelKeyBack));
  EXPECT_EQ(list->Level(), 9);
  EXPECT_EQ(list->Folder()->GetName(), "F8");
}

TEST_F(TesselScreens, ButtonsLayoutShowsFourAPageWhenAFolderHoldsMoreThanSix) {
  for (int n = 1; n <= 7; ++n) NewScreen(Tessel(), "S" + std::to_string(n));
  panel_->Nav() = TPanelNav{kPanelPTesselList, kPanelStepFirst, kPanelPMenu, 0};
  TScreen s = Settle();
  for (int id = 8; id <= 11; ++id) EXPECT_NE(s.Button(id), nullptr) << id;
  EXPECT_EQ(s.Button(12), nullptr);
  ASSERT_NE(s.Button(4), nullptr);
  EXPECT_EQ(s.Button(9)->X, 125);
  EXPECT_EQ(s.Button(10)->Y, 145);
  s = Settle(Key(4));
  EXPECT_TRUE(s.Shows("S5"));
  EXPECT_FALSE(s.Shows("S4"));
  // A screen of the list opens on the display page with the back button.
  s = Settle(Key(8));
  EXPECT_EQ(panel_->Nav().Page, kPanelPTesselDisp);
  EXPECT_TRUE(s.Shows("S5"));
  EXPECT_NE(s.Button(kPanelKeyBack), nullptr);
}

// The navigation record's page, step, third field and parameter.
std::vector<int> NavOf(const TPanelNav& nav) {
  return {nav.Page, nav.Step, nav.Third, nav.Parameter};
}

class TesselHome : public TesselScreens {
 protected:
  void SetUp() override {
    TesselScreens::SetUp();
    sp_ =
        static_cast<TNodRessSetPointDigital*>(rig_.AddResource("SP", nullptr, ClassTNodRessSetPointDigital));
    floor_ = NewFolder(Tessel(), "Floor");
    hall_ = NewScreen(floor_, "Hall");
    Link(*hall_, 2, *sp_);
    SetChildBoolean(*panel_, kPanelTesselMode, true);
    SetChildBoolean(*panel_, kPanelPTesselList, true);
    SetChildText(*panel_, kPanelTesselPath, TesselPathOf(*panel_, *hall_));
    rig_.RunSeconds(1);
    Operator(0, false);
  }
  void TearDown() override {
    sp_->Destroy();
    TesselScreens::TearDown();
  }
  // The panel identified with the current package: the home's step 1 follows with the start flag set.
  void Identified() {
    TBytes ident(kPanelIdentSize, 0);
    ident[0] = kPanelEvtIdent;
    ident[1] = 1;
    for (int i = 0; i < 4; ++i) {
      ident[2 + i] = static_cast<uint8_t>(9000 >> (8 * i));
      ident[6 + i] = static_cast<uint8_t>(kPanelPackageFormat >> (8 * i));
    }
    ident[46] = 1;
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepIdent, 0, 0};
    Step(ident);
    ASSERT_EQ(panel_->Nav().Step, kPanelStepDraw);
  }
  TNodRessSetPointDigital* sp_ = nullptr;
  TNodTesselFolder* floor_ = nullptr;
  TNodTessel6Ress* hall_ = nullptr;
};

TEST_F(TesselHome, TheHomeIsTheNamedScreenOnlyInTesselModeWithTheListPageAndTheScreenThere) {
  EXPECT_EQ(TesselPathOf(*panel_, *hall_), "Floor.Hall");
  struct TCase {
    bool Mode, ListPage;
    const char* Path;
    bool Tessel;
  } cases[] = {
      {true, true, "Floor.Hall", true},
      {true, false, "Floor.Hall", false},
      {false, true, "Floor.Hall", false},
      {true, true, "Floor.Gone", false},
      {true, true, "", false},
      {true, true, "..Lamp", false},
      {true, true, ":PROCESS", false},
      {true, true, "Floor", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    SetChildBoolean(*panel_, kPanelTesselMode, c.Mode);
    SetChildBoolean(*panel_, kPanelPTesselList, c.ListPage);
    SetChildText(*panel_, kPanelTesselPath, c.Path);
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
    const TScreen s = Step();
    EXPECT_TRUE(panel_->AtHome());
    if (c.Tessel) {
      EXPECT_EQ(NavOf(panel_->Nav()),
                (std::vector<int>{kPanelPTesselDisp, kTesselStepStart, kPanelPTesselList, 0}));
    } else {
      // The standard home: the touch button over the whole surface.
      EXPECT_EQ(panel_->Nav().Page, kPanelPHome);
      EXPECT_NE(s.Button(1), nullptr);
    }
  }
}

TEST_F(TesselHome, TheSessionHasTheTerminalsLevelReadOnlyByDefault) {
  EXPECT_EQ(panel_->TesselLevel(), 1);
  Identified();
  Step();  // the Tessel home: the display page waits for the start delay
  EXPECT_EQ(panel_->Session().Level, 1);
  EXPECT_EQ(panel_->Session().User, nullptr);
  // The start flag holds the screen back for one second.
  EXPECT_TRUE(Settle().Packets.empty());
  EXPECT_EQ(panel_->Nav().Step, kTesselStepStart);
  rig_.RunSeconds(1);
  TScreen s = Settle();
  EXPECT_TRUE(s.Shows("Hall"));
  ASSERT_NE(s.Button(9), nullptr);
  EXPECT_EQ(s.Marks(), std::vector<int>{9});
  EXPECT_EQ(s.Button(kPanelKeyBack), nullptr);  // not entered from the list
  Settle(Key(9));
  EXPECT_FALSE(sp_->Value());
  // A kiosk given level 2: the set-point toggles in the panel's and the screen's name; without the start
  // flag the screen follows at once.
  SetChildShort(*panel_, kPanelTesselLevel, 2);
  panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
  Step();
  s = Settle();
  EXPECT_TRUE(s.Marks().empty());
  Settle(Key(9));
  EXPECT_TRUE(sp_->Value());
  EXPECT_EQ(sp_->UserIdentity(), panel_->GetLabel() + "(Hall)");
  // The level is bounded to the users' levels.
  for (const auto& [set, held] : {std::pair{0, 1}, {9, 4}, {3, 3}}) {
    SetChildShort(*panel_, kPanelTesselLevel, static_cast<int16_t>(set));
    EXPECT_EQ(panel_->TesselLevel(), held) << set;
  }
}

TEST_F(TesselHome, ForwardLeadsToTheLoginAndAnEmptyEntryBackToTheScreenInItsSession) {
  panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
  Step();
  Settle();
  Step(Key(kPanelKeyForward));
  EXPECT_EQ(NavOf(panel_->Nav()),
            (std::vector<int>{kPanelPLogin, kPanelStepFirst, kPanelPTesselDisp, kPanelStepRefresh}));
  Settle();
  Settle(Entry("999"));  // no user has it: the entry opens again, the session stays
  EXPECT_EQ(panel_->Nav().Page, kPanelPLogin);
  EXPECT_EQ(panel_->Session().Level, 1);
  Settle();
  Step(Entry(""));
  EXPECT_EQ(NavOf(panel_->Nav()), (std::vector<int>{kPanelPTesselDisp, kPanelStepRefresh, 0, 0}));
  const TScreen s = Settle();
  EXPECT_EQ(s.Marks(), std::vector<int>{9});
}

}  // namespace panel_screens_test
