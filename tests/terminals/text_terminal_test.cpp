// The text terminal driven from outside: a terminal module of the extension bus (kind 28) with its menu
// screen, a serial network below it on the near end of a pseudo-terminal pair speaking the terminal link,
// and a display of our own (display_decoder.py) on the far end that shows the four lines as a person sees
// them. Keys are written to the far end as the terminal sends them. The program runs on the manual clock;
// while no display bytes wait to be written, its time leaps so that the 4 s start delay and the 2 s buzzer
// codes pass quickly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/module_port.h"
#include "host/event_loop.h"
#include "kernel/serial.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "net/host/host_sockets.h"
#include "net/visual/visual.h"
#include "nodes/attrib_set.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "services/journal/journal.h"
#include "terminals/text/bus_module.h"
#include "terminals/text/menu_terminal.h"
#include "testing/deadline.h"
#include "testing/event_source.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

namespace text_terminal_test {

// The soft-key glyphs as the display shows them: slot n is the circled digit n + 1.
std::string Glyph(int slot) {
  const char32_t c = U'\u2460' + static_cast<char32_t>(slot);
  std::string out;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

class TextTerminal : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pair_.Near();
    rig_.RunSeconds(4);
    rig_.AddAttributeFolders();
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
    site_ = dynamic_cast<TNodRessHalvoBusVisual*>(
        folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(halvobus::kKindDisplayTerminal, 0x1C000001)));
    ASSERT_NE(site_, nullptr);
    screen_ = site_->Screen();
    ASSERT_NE(screen_, nullptr);
    SetChildText(*site_, kRessTitle, "Chaufferie");
  }
  void TearDown() override {
    if (com_ != nullptr) com_->Destroy();
    decoder_.Signal(SIGTERM);
    decoder_.Wait(10);
    hard_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  void LoopTick() override {
    rig_.RunMs(10);
    if (com_ == nullptr) return;
    com_->RunStage(kNodStageRun);
    if (TNod* c = com_->ChildById(kNetComCnx)) c->RunStage(kNodStageRun);
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  // The terminal: a serial network below the module on the pair's near end, its connection on the link.
  void Connect() {
    ASSERT_TRUE(decoder_.Start(
        {"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/terminals/display_decoder.py",
         pair_.Far()},
        {"PYTHONIOENCODING=utf-8"}));
    ASSERT_TRUE(decoder_.WaitFor("READY"));
    ASSERT_TRUE(pair_.OpenFar());
    com_ = static_cast<TNodNetCom*>(TNod::Create(ClassTNodNetCom, "TERM", site_));
    com_->SetChildValue(kNetComPortSettings, Str("COM1|9600|N|8|1"));
    com_->RunStage(kNodStageStart);
    com_->SetValue(Bool(true));
    com_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexion*>(com_->ChildById(kNetComCnx));
    cnx_->SetChildValue(kCnxProtocol, Long(kProtocolVisual));
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
  }
  TSocketVisual* Link() const {
    return cnx_ != nullptr ? dynamic_cast<TSocketVisual*>(cnx_->AttachedSocket()) : nullptr;
  }
  // Turns the loop until the display printed the text after the mark (or 20 s of real time passed).
  bool Shows(const std::string& text, double seconds = 20) {
    const double end = Deadline(seconds);
    for (;;) {
      decoder_.WaitFor("\x01", 0.001);
      const size_t at = decoder_.Output().find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at;
        return true;
      }
      if (Now() > end) return false;
      loop_.RunOnce(1);
      const TSerial* port = com_ != nullptr ? com_->Port() : nullptr;
      for (int t = 0; t < leap_ticks_ && (port == nullptr || port->TxPending() == 0); ++t) LoopTick();
    }
  }
  // Turns the loop (leaping) until the condition holds.
  bool RunUntilShown(const std::function<bool()>& done, double seconds = 20) {
    const double end = Deadline(seconds);
    while (!done()) {
      if (Now() > end) return false;
      loop_.RunOnce(1);
      for (int t = 0; t < leap_ticks_; ++t) LoopTick();
    }
    return true;
  }
  // Sends a key as the terminal does and waits for the display to show the text.
  bool Key(int digit, const std::string& shows) {
    mark_ = decoder_.Output().size();
    EXPECT_TRUE(pair_.WriteFar(std::string("\x1b"
                                           "F") +
                               static_cast<char>('0' + digit)));
    return Shows(shows);
  }
  void Keys(std::initializer_list<int> digits) {
    for (int d : digits) {
      mark_ = decoder_.Output().size();
      ASSERT_TRUE(pair_.WriteFar(std::string("\x1b"
                                             "F") +
                                 static_cast<char>('0' + d)));
      ASSERT_TRUE(Shows("END")) << decoder_.Output().substr(mark_);
    }
  }
  // The last state of a display row.
  std::string Row(int n) const {
    const std::string tag = "ROW" + std::to_string(n) + " ";
    const size_t at = decoder_.Output().rfind(tag);
    if (at == std::string::npos) return {};
    const size_t end = decoder_.Output().find('\n', at);
    return decoder_.Output().substr(at + tag.size(), end - at - tag.size());
  }
  std::string Since() const { return decoder_.Output().substr(mark_); }
  // Waits for the home page after the start delay.
  void Home() {
    Connect();
    ASSERT_TRUE(Shows("ROW2 >Journal")) << decoder_.Output();
  }

  TPtyPair pair_;
  TEventLoop loop_;
  TMemHard* hard_ = nullptr;
  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
  TNodRessHalvoBusVisual* site_ = nullptr;
  TNodVisualStd* screen_ = nullptr;
  TNodNetCom* com_ = nullptr;
  TNodConnexion* cnx_ = nullptr;
  TProcess decoder_;
  size_t mark_ = 0;
  int leap_ticks_ = 20;
};

TEST_F(TextTerminal, AfterTheStartDelayTheHomePageShowsTheModuleAndTheMenu) {
  Connect();
  ASSERT_TRUE(Shows("CLEAR")) << decoder_.Output();
  // The full redraw defines the eight glyphs of set A, slot 0 first, before the lines.
  const std::string first = Since();
  EXPECT_EQ(first.find("GLYPH 0 0000040E1F0E0400"), first.find("CLEAR") + 6) << first;
  EXPECT_NE(first.find("GLYPH 7 1008040810000000"), std::string::npos) << first;
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  EXPECT_EQ(Row(1), "Chaufferie          ");
  EXPECT_EQ(Row(2), ">Journal            ");
  EXPECT_EQ(Row(4), "  " + Glyph(1) + "    " + Glyph(2) + "   " + Glyph(3) + Glyph(4) + "       ");
  // Key 2 on the first item moves to the last of "1=Journal|2=Zones|3=Etats"; key 1 comes round again.
  ASSERT_TRUE(Key(2, "ROW2 >Etats"));
  ASSERT_TRUE(Key(1, "ROW2 >Journal"));
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
}

TEST_F(TextTerminal, NoiseSplitKeysAndBrokenSequencesAreReadAsTheTerminalMeansThem) {
  Home();
  // Noise before a key, a key split across two writes, an ESC before another byte, "ESC f A".
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(
      pair_.WriteFar("xy\x1b"
                     "F1"));
  ASSERT_TRUE(Shows("ROW2 >Zones"));
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(
      pair_.WriteFar("\x1b"
                     "F"));
  for (int i = 0; i < 20; ++i) loop_.RunOnce(1);
  ASSERT_TRUE(pair_.WriteFar("1"));
  ASSERT_TRUE(Shows("ROW2 >Etats"));
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(
      pair_.WriteFar("\x1bG\x1b"
                     "fA\x1b"
                     "F2"));
  ASSERT_TRUE(Shows("ROW2 >Zones"));
  EXPECT_EQ(Since().find("UNKNOWN"), std::string::npos) << Since();
}

TEST_F(TextTerminal, LabelsAreFoldedAndCutToTheDisplay) {
  // 45 characters with an accented capital and small accented letters.
  SetChildText(*site_, kRessTitle,
               "\xC9"
               "TAGE G\xE9n\xE9ral \xE0"
               "B chaufferie et ventilation ok");
  Home();
  // Line 1 is the label cut to 19 characters and a blank.
  EXPECT_EQ(Row(1), " TAGE General AB ch ");
}

TEST_F(TextTerminal, AProtectedPageAsksForTheCodeAndAWrongCodeBeepsAndGoesHome) {
  SetChildText(*screen_, kVisualCodeCons, "12");
  SetChildBoolean(*screen_, kVisualEtatCodeProtect, true);
  Home();
  ASSERT_TRUE(Key(2, "ROW2 >Etats"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  EXPECT_EQ(Row(4), "  -  0  +   " + Glyph(2) + "   " + Glyph(3) + "   ");
  // Digit 1 (key 2 counts up), appended (key 3): one star; then confirmed wrong.
  ASSERT_TRUE(Key(2, "ROW4   -  1  +"));
  ASSERT_TRUE(Key(3, "ROW2 Code:*"));
  ASSERT_TRUE(Key(4, "BUZZER 11"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  // The right code: 1, 2, confirmed, opens the state lists.
  ASSERT_TRUE(Key(2, "ROW2 >Etats"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3, 2, 3});
  ASSERT_TRUE(Shows("ROW2 Code:**"));
  ASSERT_TRUE(Key(4, "ROW1 Listes d'etats"));
}

TEST_F(TextTerminal, AnEmptyCodeNeverUnlocks) {
  // Only the consultation code is set: an empty entry equals the unset command code, and must not open.
  SetChildText(*screen_, kVisualCodeCons, "12");
  SetChildBoolean(*screen_, kVisualEtatCodeProtect, true);
  Home();
  ASSERT_TRUE(Key(2, "ROW2 >Etats"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  ASSERT_TRUE(Key(4, "BUZZER 11"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  EXPECT_EQ(Since().find("Listes d'etats"), std::string::npos) << Since();
}

TEST_F(TextTerminal, WrongCodesBackOff) {
  ASSERT_NE(ZoneFolder()->CreateZone(), nullptr);
  SetChildText(*screen_, kVisualCodeCons, "1");
  SetChildBoolean(*screen_, kVisualZoneCodeProtect, true);
  Home();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Key(1, "ROW2 >Zones"));
    ASSERT_TRUE(Key(3, "ROW2 Code:"));
    ASSERT_TRUE(Key(4, "BUZZER 11"));
    ASSERT_TRUE(Shows("ROW2 >Journal"));
  }
  // Right after three failures even the right code is refused; the clock moves only with the loop now.
  leap_ticks_ = 0;
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3});
  ASSERT_TRUE(Key(4, "BUZZER 11"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  // Once the wait is over it opens.
  for (int i = 0; i < 250; ++i) LoopTick();
  leap_ticks_ = 20;
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3});
  ASSERT_TRUE(Key(4, "service"));
  EXPECT_EQ(Since().find("BUZZER 11"), std::string::npos) << Since();
}

TEST_F(TextTerminal, ACodeKeepsAtMostFifteenDigitsShownAsStars) {
  ASSERT_NE(ZoneFolder()->CreateZone(), nullptr);
  SetChildText(*screen_, kVisualCodeCons, std::string(15, '0'));
  SetChildBoolean(*screen_, kVisualZoneCodeProtect, true);
  // A code no terminal can type is refused as a setting.
  SetChildText(*screen_, kVisualCodeComm, std::string(16, '1'));
  SetChildText(*screen_, kVisualCodeComm, "12a");
  EXPECT_EQ(GetChildText(*screen_, kVisualCodeComm), "");
  Home();
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  for (int i = 0; i < 16; ++i) Keys({3});
  ASSERT_TRUE(Shows("ROW2 Code:" + std::string(15, '*')));
  EXPECT_EQ(Row(2), "Code:" + std::string(15, '*'));
  // The sixteenth digit was not kept: the fifteen zeros are the code.
  ASSERT_TRUE(Key(4, "ROW2 En service"));
  EXPECT_EQ(Since().find("BUZZER 11"), std::string::npos) << Since();
  // Nothing of the code ever reaches the display.
  EXPECT_EQ(decoder_.Output().find("Code:0"), std::string::npos);
}

TEST_F(TextTerminal, TheBuzzerSoundsEveryTwoSecondsUntilAKey) {
  Home();
  SetChildBoolean(*site_, kVisualSiteToggleBeep, true);
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(Shows("BUZZER 20"));
  ASSERT_TRUE(Shows("BUZZER 20"));
  // The key silences it and the pin goes back to false; then the off code follows every 2 s.
  ASSERT_TRUE(Key(1, "BUZZER 00"));
  EXPECT_FALSE(GetChildBoolean(*site_, kVisualSiteToggleBeep));
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(Shows("BUZZER 00"));
  EXPECT_EQ(Since().find("BUZZER 20"), std::string::npos) << Since();
}

TEST_F(TextTerminal, TheIdleDelayLogsOutAndReturnsHome) {
  SetChildLong(*screen_, kVisualDelay, 5);
  SetChildText(*screen_, kVisualCodeCons, "1");
  SetChildBoolean(*screen_, kVisualZoneCodeProtect, true);
  TNodAttribZone* zone = ZoneFolder()->CreateZone();
  ASSERT_NE(zone, nullptr);
  Home();
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3});
  ASSERT_TRUE(Key(4, "ROW2 En service"));
  // No key for the delay: home, and logged out (the zones ask the code again).
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  // From the journal's pages (their own glyph set) the home page comes back with its glyphs and key row.
  ASSERT_TRUE(Key(4, "ROW2 >Journal"));
  ASSERT_TRUE(Key(3, "ROW2 >Evenement ancien"));
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(Shows("GLYPH 0 0000040E1F0E0400"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  EXPECT_EQ(Row(4), "  " + Glyph(1) + "    " + Glyph(2) + "   " + Glyph(3) + Glyph(4) + "       ");
}

TEST_F(TextTerminal, ZonesToggleAtTheCommandLevelOnly) {
  TNodAttribZone* zone = ZoneFolder()->CreateZone();
  ASSERT_NE(zone, nullptr);
  const bool before = GetAsBoolean(*zone);
  // A consultation code alone never reaches the command level.
  SetChildText(*screen_, kVisualCodeCons, "1");
  SetChildBoolean(*screen_, kVisualZoneCodeProtect, true);
  Home();
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3});
  ASSERT_TRUE(Key(4, before ? "ROW2 En service" : "ROW2 Hors service"));
  // Key 3 changes nothing; key 4 goes back home, so key 3 has been handled once home shows.
  mark_ = decoder_.Output().size();
  ASSERT_TRUE(
      pair_.WriteFar("\x1b"
                     "F3\x1b"
                     "F4"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
  EXPECT_EQ(GetAsBoolean(*zone), before);
  // Without codes every terminal has the command level: key 3 puts the zone out of or in service.
  SetChildText(*screen_, kVisualCodeCons, "");
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, before ? "ROW2 En service" : "ROW2 Hors service"));
  ASSERT_TRUE(Key(3, before ? "ROW2 Hors service" : "ROW2 En service"));
  EXPECT_NE(GetAsBoolean(*zone), before);
}

TEST_F(TextTerminal, ShowingTheScreenBringsEveryTerminalHome) {
  TNodAttribZone* zone = ZoneFolder()->CreateZone();
  ASSERT_NE(zone, nullptr);
  Home();
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "service"));
  mark_ = decoder_.Output().size();
  SetChildBoolean(*screen_, kScreenShow, true);
  ASSERT_TRUE(Shows("CLEAR"));
  ASSERT_TRUE(Shows("ROW2 >Journal"));
}

TEST_F(TextTerminal, TheJournalIsBrowsedFromTheOldestEvent) {
  // The process root's own journal, read from its (empty) file, takes the events.
  auto* journal = dynamic_cast<TNodJrnl*>(rig_.Process().Journal());
  ASSERT_NE(journal, nullptr);
  journal->HandleStage(kNodStageRun);
  ASSERT_TRUE(journal->IsLoaded());
  SetRunningJournal(journal);
  TTestEventSource* source = NewEventSource(&rig_.Registry(), "Chaudiere");
  for (const char* state : {"Alarme haute", "Retour normal"}) {
    TJrnlEvent e;
    e.Kind = kJrnlPulse;
    e.State.Set(state);
    // 45 characters, as a resource gives its label.
    e.Caption.Set("Chaudiere principale du batiment A, aile Nord");
    e.DateOrg = EncodeDateTime(2026, 12, 19, 8, 30, 0) + static_cast<int32_t>(e.State.View().size());
    AttribSetSingle(0, e.Groups);
    ASSERT_NE(journal->RecordEvent(source, e), 0);
  }
  Home();
  ASSERT_TRUE(Key(3, "ROW2 >Evenement ancien"));
  EXPECT_TRUE(Row(3).rfind(" Evenement recent", 0) == 0) << Row(3);
  ASSERT_TRUE(Key(3, "ROW3 Alarme haute"));
  EXPECT_TRUE(Row(1).rfind("19/12/2026 08:30:", 0) == 0) << Row(1);
  EXPECT_EQ(Row(2), "Chaudiere principale");
  // Key 1 steps to the newer event, key 2 back to the older one, key 3 shows the label view.
  ASSERT_TRUE(Key(1, "ROW3 Retour normal"));
  ASSERT_TRUE(Key(2, "ROW3 Alarme haute"));
  ASSERT_TRUE(Key(3, "ROW1 Libelle"));
  // The label view: characters 1 to 20 and 21 to 40; the last five do not show.
  EXPECT_EQ(Row(2), "Chaudiere principale");
  EXPECT_EQ(Row(3), " du batiment A, aile");
  ASSERT_TRUE(Key(2, "ROW3 Alarme haute"));
  // Another digit goes back to the start choice.
  ASSERT_TRUE(Key(5, "ROW2 >"));
  SetRunningJournal(&rig_.Journal());
}

TEST_F(TextTerminal, TheTracesShowTheirSamples) {
  SetChildBoolean(*screen_, kVisualTraceEnabled, true);
  TNodRess* boiler = rig_.AddResource("Boiler");
  auto* heat = dynamic_cast<TNodFnctTrace*>(
      boiler->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceAnalog, "F2", false));
  ASSERT_NE(heat, nullptr);
  SetChildText(*heat, kTraceTitle, "Heat|12");
  heat->RunStage(kNodStageStart);
  rig_.RunSeconds(12);  // rings take no sample in the first 10 s of uptime
  auto* ring = dynamic_cast<TTraceAnalog*>(heat->Trace());
  ASSERT_NE(ring, nullptr);
  for (int i = 0; i < 3; ++i)
    ring->Append({kTraceSampleFlag, EncodeDateTime(2025, 3, 4, 5, 6 + i, 0), 20.0 + i});
  Home();
  // Key 2 on the first item: the last one, "Traces".
  ASSERT_TRUE(Key(2, "ROW2 >Traces"));
  ASSERT_TRUE(Key(3, "ROW1 Traces"));
  EXPECT_TRUE(Row(2).rfind("Heat", 0) == 0) << Row(2);
  ASSERT_TRUE(Key(3, "ROW3 20.0000 (")) << Since();
  EXPECT_TRUE(Row(2).rfind("04/03/25 05:06", 0) == 0) << Row(2);
  // The newer sample comes with its percentage figure: its value against the one before, in percent.
  ASSERT_TRUE(Key(1, "ROW3 21.0000 (+105.00%)"));
  EXPECT_TRUE(Row(2).rfind("04/03/25 05:07", 0) == 0) << Row(2);
  ASSERT_TRUE(Key(1, "ROW3 22.0000 (+104.76%)"));
  ASSERT_TRUE(Key(2, "ROW3 21.0000 (+105.00%)"));
  // Key 3 reads the first sample again; key 4 goes home.
  ASSERT_TRUE(Key(3, "ROW3 20.0000 ("));
  ASSERT_TRUE(Key(4, "ROW2 >Journal"));
}

TEST_F(TextTerminal, AnEmptyJournalRefusesItsSearches) {
  Home();
  ASSERT_TRUE(Key(3, "ROW2 >Evenement ancien"));
  ASSERT_TRUE(Key(3, "BUZZER 11"));
  EXPECT_TRUE(Row(2).rfind(">Evenement ancien", 0) == 0) << Row(2);
  // Key 4 goes back home.
  ASSERT_TRUE(Key(4, "ROW2 >Journal"));
}

TEST_F(TextTerminal, AStateListForcesAnAnalogPoint) {
  auto* point = static_cast<TNodRess*>(rig_.AddResource("Consigne", nullptr, ClassTNodRessAnalog));
  auto* set = static_cast<TNodSet*>(rig_.Add(ClassTNodSet, "Salle", &rig_.Root()));
  set->AddMember(point);
  site_->SetList()->AddMember(set);
  // A member that is not a set is skipped.
  site_->SetList()->AddMember(point);
  Home();
  ASSERT_TRUE(Key(2, "ROW2 >Etats"));
  ASSERT_TRUE(Key(3, "ROW2 Salle"));
  ASSERT_TRUE(Key(3, "ROW1 Consigne"));
  ASSERT_TRUE(Key(3, "ROW2 Mode : Automatique"));
  // Digit 7 appended to the value, "Manu" forces it.
  Keys({2, 2, 2, 2, 2, 2, 2});
  ASSERT_TRUE(Key(3, "ROW3 Valeur:07"));
  ASSERT_TRUE(Key(4, "ROW4 Manu  Auto RAZ  ..."));
  // Leaving the value page redraws the list page whole.
  ASSERT_TRUE(Key(1, "CLEAR"));
  ASSERT_TRUE(Shows("ROW1 Consigne"));
  std::string text;
  uint8_t kind = 0;
  point->GetValueText(text, 255, kind);
  EXPECT_EQ(text, "#7");
  // Opened again the value page says it is forced, and "Auto" with the same value releases it.
  ASSERT_TRUE(Key(3, "ROW2 Mode:Force manuel"));
  EXPECT_TRUE(Row(3).rfind("Valeur:7", 0) == 0) << Row(3);
  ASSERT_TRUE(Key(2, "CLEAR"));
  ASSERT_TRUE(Shows("ROW1 Consigne"));
  point->GetValueText(text, 255, kind);
  EXPECT_EQ(text, "7");
}

TEST_F(TextTerminal, TheModulePortCarriesTheSameScreens) {
  // The module's own port runs the link on a display network that the bus found by class id.
  auto* port = dynamic_cast<TNodHalvoBUS_COM*>(site_->FindChildByName("COM1"));
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->Network(), nullptr);
  EXPECT_EQ(port->Network()->Class().Info.ClassId, kClassIdNetComVisual);
  TNodConnexion* cnx = port->Connection();
  ASSERT_NE(cnx, nullptr);
  EXPECT_EQ(cnx->CnxProtocol(), kProtocolVisual);
  EXPECT_TRUE(cnx->AutoStart());
  EXPECT_TRUE(cnx->Value());
  // Its terminal and the one on the pair share the screen, not a login: a code typed on one leaves the
  // other logged out.
  SetChildText(*screen_, kVisualCodeCons, "1");
  SetChildBoolean(*screen_, kVisualZoneCodeProtect, true);
  Home();
  ASSERT_TRUE(Key(1, "ROW2 >Zones"));
  ASSERT_TRUE(Key(3, "ROW2 Code:"));
  Keys({2, 3});
  ASSERT_TRUE(Key(4, "ROW1 "));
  auto* own = Link() != nullptr ? dynamic_cast<TVisualStdSession*>(Link()->Session()) : nullptr;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(screen_->AccessLevel(*own), kVisualLevelConsult);
  // The module port's terminal shows the same home screen, still logged out.
  auto* other = dynamic_cast<TSocketVisual*>(cnx->AttachedSocket());
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(RunUntilShown([&] { return other->CurrentScreen() == screen_; }));
  auto* theirs = dynamic_cast<TVisualStdSession*>(other->Session());
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(theirs->EnteredCode.empty());
  EXPECT_EQ(screen_->AccessLevel(*theirs), kVisualLevelNone);
}

}  // namespace text_terminal_test
