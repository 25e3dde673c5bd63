// The line printer on a text-printer connection whose circuit is a byte string (a loopback network that is
// always up): printing from the newest event after a start, the template, PrintAll, PrintAck, NewPage,
// PrintHold, the print kinds, a printer that stops taking data (Fault after 30 s, nothing skipped), a
// connection that goes away, and the pages.
#include <gtest/gtest.h>

#include <string>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/journal/journal_printer.h"
#include "services/journal/journal_printer_texts.h"
#include "services/journal/journal_ram.h"
#include "testing/alarms.h"
#include "testing/loopback.h"
#include "testing/web_client.h"
#include "tree/attributes/attributes.h"
#include "tree/process/process_root.h"

namespace journal_printer_test {

using loopback::TCvLoop;

class JournalPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = static_cast<loopback::TUpNet*>(TNod::Create(loopback::ClassTUpNet, "PNet", &rig_.Root()));
    cnx_ = net_->GetOrCreateConnexion("Printer");
    SetAsLong(*cnx_->ChildById(kCnxProtocol), kProtocolTextPrinter);
    SetAsBoolean(*cnx_->ChildById(kCnxAutoStart), true);
    SetAsBoolean(*cnx_, true);
    SetAsBoolean(*net_, true);
    net_->RunStage(kNodStageStart);
    TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
    printer_ =
        static_cast<TNodRessPrintJrnl*>(registry->FindOrCreateChild(&ClassTNodRessPrintJrnl, "LP", true));
    TAttribSet groups{};
    AttribSetInclude(groups, 0, true);
    static_cast<TNodPropAttribSet*>(printer_->ChildById(kRessGroup))->SetSet(groups);
    SetAsText(*printer_->ChildById(TNodRessPrintJrnl::kConnexion), cnx_->GetPath());
    SetAsBoolean(*printer_, true);
    rig_.RunSeconds(10);
  }
  TCvLoop* Cv() { return static_cast<TCvLoop*>(net_->FirstCv()); }
  // Everything the printer received so far, taken off the wire.
  std::string Printed() {
    TCvLoop* cv = Cv();
    if (cv == nullptr) return std::string();
    std::string out = cv->Wire;
    cv->Wire.clear();
    return out;
  }
  void Pulse(int32_t id) {
    SetAsBoolean(*printer_->ChildById(id), true);
    SetAsBoolean(*printer_->ChildById(id), false);
  }
  int32_t PostKind(const std::string& state, uint8_t kind) {
    TJrnlEvent event;
    event.Kind = kind;
    event.State.Set(state);
    event.Caption.Set("Pump");
    AttribSetInclude(event.Groups, 0, true);
    event.DateOrg = NowLocal();
    return rig_.Journal().RecordEvent(&rig_.Source(), event);
  }
  int32_t Post(const std::string& state) { return PostKind(state, kJrnlApparition); }

  TAlarmRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexion* cnx_ = nullptr;
  TNodRessPrintJrnl* printer_ = nullptr;
};

TEST_F(JournalPrinter, PrintsNewEventsWithTheTemplateFromTheNewestOnAndPrintAllRewinds) {
  ASSERT_EQ(cnx_->Status(), kCnxOpen);
  ASSERT_NE(Cv(), nullptr);
  EXPECT_FALSE(printer_->Fault());
  EXPECT_EQ(printer_->GetStateText(), "---");
  // The default template, in the program's language.
  EXPECT_EQ(printer_->Template(), "^2  \"^8\"^R^L ^TRess: \"^4\" Etat: ^5^R^L^L");
  Post("old one");
  Post("old two");
  rig_.RunSeconds(12);
  EXPECT_EQ(Printed(), "");  // older than the start of printing
  const int32_t id = Post("fault");
  rig_.RunSeconds(6);
  const std::string out = Printed();
  EXPECT_NE(out.find("\"\r\n \tRess: \"Pump\" Etat: fault\r\n\n"), std::string::npos)
      << ::testing::PrintToString(out);
  EXPECT_EQ(printer_->LastPrinted(), id);
  EXPECT_EQ(printer_->GetStateText(),
            "ID: " + std::string(10 - std::to_string(id).size(), '0') + std::to_string(id));
  // PrintAll: from the oldest event again.
  Pulse(TNodRessPrintJrnl::kPrintAll);
  rig_.RunSeconds(12);
  const std::string again = Printed();
  EXPECT_LT(again.find("old one"), again.find("old two")) << again;
  EXPECT_LT(again.find("old two"), again.find("Etat: fault")) << again;
}

TEST_F(JournalPrinter, PrintAckDropsTheBacklogAndNewPageGoesFirst) {
  Post("first");
  rig_.RunSeconds(6);  // printing starts at this event
  Printed();
  // The printer stops taking data: the next events wait.
  Cv()->Blocked = true;
  Post(std::string(60, 'x'));  // fills the printer's output past its ready mark
  rig_.RunSeconds(6);
  Post("backlog 1");
  Post("backlog 2");
  rig_.RunSeconds(3);
  Pulse(TNodRessPrintJrnl::kNewPage);
  Pulse(TNodRessPrintJrnl::kPrintAck);
  Cv()->Blocked = false;
  rig_.RunSeconds(12);
  std::string out = Printed();
  ASSERT_NE(out.find(std::string(60, 'x')), std::string::npos) << out;
  EXPECT_NE(out.find('\f'), std::string::npos) << out;
  EXPECT_EQ(out.find("backlog"), std::string::npos) << out;  // skipped by the acknowledgement
  Post("after ack");
  rig_.RunSeconds(6);
  out = Printed();
  EXPECT_NE(out.find("after ack"), std::string::npos) << out;
  EXPECT_EQ(out.find("backlog"), std::string::npos) << out;

  // NewPage while busy: the form feed goes before the next event.
  Cv()->Blocked = true;
  Post(std::string(60, 'y'));
  rig_.RunSeconds(6);
  Post("next");
  Pulse(TNodRessPrintJrnl::kNewPage);
  Cv()->Blocked = false;
  rig_.RunSeconds(12);
  out = Printed();
  const size_t ff = out.find('\f');
  ASSERT_NE(ff, std::string::npos) << out;
  EXPECT_LT(ff, out.find("next")) << out;
}

TEST_F(JournalPrinter, PrintKindsAndHold) {
  Post("start");
  rig_.RunSeconds(6);
  Printed();
  struct {
    int8_t PrintKind;
    uint8_t Kind;
    bool Printed;
  } const cases[] = {{3, kJrnlApparition, false},    {3, kJrnlSystem, true},        {1, kJrnlPulse, true},
                     {1, kJrnlDisappearance, false}, {2, kJrnlDisappearance, true}, {2, kJrnlSystem, false},
                     {0, kJrnlSystem, true}};
  int n = 0;
  for (const auto& c : cases) {
    SetAsLong(*printer_->ChildById(TNodRessPrintJrnl::kPrintKind), c.PrintKind);
    const std::string state = "case " + std::to_string(++n);
    const int32_t id = PostKind(state, c.Kind);
    rig_.RunSeconds(8);
    const std::string out = Printed();
    EXPECT_EQ(out.find(state) != std::string::npos, c.Printed) << state << ": " << out;
    EXPECT_EQ(printer_->Cursor(), id) << state;  // examined either way
  }
  SetAsLong(*printer_->ChildById(TNodRessPrintJrnl::kPrintKind), 9);
  EXPECT_EQ(printer_->PrintKind(), 3);
  SetAsLong(*printer_->ChildById(TNodRessPrintJrnl::kPrintKind), 0);
  // PrintHold pauses without losing the place.
  SetAsBoolean(*printer_->ChildById(TNodRessPrintJrnl::kPrintHold), true);
  Post("held");
  rig_.RunSeconds(12);
  EXPECT_EQ(Printed(), "");
  SetAsBoolean(*printer_->ChildById(TNodRessPrintJrnl::kPrintHold), false);
  rig_.RunSeconds(6);
  EXPECT_NE(Printed().find("held"), std::string::npos);
}

TEST_F(JournalPrinter, APrinterThatTakesNothingFor30sFaultsAndNothingIsSkipped) {
  Post("start");
  rig_.RunSeconds(6);
  Printed();
  Cv()->Blocked = true;
  Post(std::string(60, 'z'));
  rig_.RunSeconds(6);
  for (int i = 1; i <= 5; ++i) Post("waiting " + std::to_string(i));
  rig_.RunSeconds(20);
  EXPECT_FALSE(printer_->Fault());
  rig_.RunSeconds(10);
  EXPECT_TRUE(printer_->Fault());
  EXPECT_EQ(printer_->GetStatusText().substr(0, 2), "##");
  // The printer's output stays bounded: one event, nothing more was handed over.
  Cv()->Blocked = false;
  rig_.RunSeconds(15);
  EXPECT_FALSE(printer_->Fault());
  const std::string out = Printed();
  size_t at = 0;
  for (int i = 1; i <= 5; ++i) {
    const size_t found = out.find("waiting " + std::to_string(i), at);
    ASSERT_NE(found, std::string::npos) << i << ": " << out;
    at = found;
  }
}

TEST_F(JournalPrinter, AConnectionThatGoesAwayOrRunsAnotherProtocolFaultsAtOnce) {
  Post("start");
  rig_.RunSeconds(6);
  Printed();
  // The connection closes: Fault at the next cycle, and the event of the meantime is printed afterwards.
  cnx_->CloseWithReason(kResultNoConnexion);
  SetAsBoolean(*cnx_, false);
  rig_.RunSeconds(6);
  EXPECT_TRUE(printer_->Fault());
  Post("while away");
  rig_.RunSeconds(6);
  SetAsBoolean(*cnx_, true);
  rig_.RunSeconds(12);
  EXPECT_FALSE(printer_->Fault());
  EXPECT_NE(Printed().find("while away"), std::string::npos);
  // No connection at all.
  SetAsText(*printer_->ChildById(TNodRessPrintJrnl::kConnexion), "");
  rig_.RunSeconds(6);
  EXPECT_TRUE(printer_->Fault());
}

TEST_F(JournalPrinter, PagesShowTheStatusParametersAndFormatAndPrintTheExample) {
  Post("start");
  rig_.RunSeconds(6);
  webtest::TWebClient web(&rig_.Root());
  const std::string url = GetUrlPath(printer_);
  std::string page = web.Get(url + "-10", 3).Body;
  EXPECT_NE(page.find(GetText(kTextPrinterStatus)), std::string::npos) << page;
  page = web.Get(url + "-13", 3).Body;
  EXPECT_NE(page.find("Connexion&nbsp;Imprimante"), std::string::npos) << page;
  EXPECT_NE(page.find("/PNet/Printer\""), std::string::npos) << page;  // the link to the chosen one
  EXPECT_NE(page.find("Les&nbsp;groupes&nbsp;de&nbsp;cette&nbsp;ressource"), std::string::npos) << page;
  EXPECT_NE(page.find("<option value=\"3\">Syst\xE8me</option>"), std::string::npos) << page;
  page = web.Get(url + "-38", 3).Body;
  EXPECT_NE(page.find("Ress:&nbsp;&quot;Ress0001&quot;&nbsp;Etat:&nbsp;ON"), std::string::npos) << page;
  EXPECT_NE(page.find("^R"), std::string::npos);
  EXPECT_NE(page.find("Retour&nbsp;chariot"), std::string::npos) << page;
  Printed();
  web.Post(url + "-38", "BP_40=1", 3);
  rig_.RunSeconds(6);
  EXPECT_NE(Printed().find("Ress: \"Ress0001\" Etat: ON\r\n\n"), std::string::npos);
  // Below the installer level neither tab is offered nor the example printed.
  page = web.Get(url + "-38", 1).Body;
  EXPECT_EQ(page.find("Ress0001"), std::string::npos);
}

}  // namespace journal_printer_test
