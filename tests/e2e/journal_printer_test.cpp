// The line printer in the running program: a text-printer connection served to a socat sink that the test
// reads through a pseudo-terminal; a local point's events printed with the template; the sink going away
// (the status shows the fault, the events of the meantime come once it is back); and the three tabs as a
// person sees them in a browser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/pty_pair.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrinterPassword = "LinePrinter-Pw1";
// Generous bounds for a loaded machine.
constexpr double kWaitSeconds = 40;
// The printer looks at the journal every 5 s while idle: the test moves the program's clock past that pace.
constexpr int64_t kPrinterIdlePaceMs = 5000;
// The printer's server as the log names it.
constexpr const char* kPrinterServer = "Imprimante Texte";

class JournalPrinterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kPrinterPassword)) << program_.Output();
  }
  void TearDown() override {
    StopSink();
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPrinterPassword, fields);
  }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPrinterPassword); }
  // Posts the fields until the page at check_path shows `want` (a request refused while the machine is busy
  // is sent again); the page last read.
  std::string Configure(const std::string& path, const std::vector<std::string>& fields,
                        const std::string& check_path, const std::string& want) {
    std::string page;
    for (const double end = Deadline(kWaitSeconds); Now() < end; usleep(500000)) {
      Post(path, fields);
      if ((page = Get(check_path)).find(want) != std::string::npos) break;
    }
    return page;
  }
  // socat joins the test's pseudo-terminal to the printer's port, retrying until it listens.
  void StartSink() {
    ASSERT_TRUE(
        sink_.Start({"socat", "-u", "tcp:127.0.0.1:" + std::to_string(port_) + ",retry=300,interval=0.1",
                     peer_.Follower() + ",raw,echo=0"}));
  }
  void StopSink() {
    if (sink_.Pid() > 0) sink_.Stop();
  }
  // What the sink printed until it holds `want` or the time is up; while it does not, the program's clock
  // moves on a second at a time (the printer's pace).
  std::string ReadUntil(const std::string& want) {
    const double end = Deadline(kWaitSeconds);
    while (got_.find(want) == std::string::npos && Now() < end) {
      got_ += peer_.Read(1, 300);
      if (got_.find(want) == std::string::npos) {
        EXPECT_TRUE(program_.SkipClock(1000)) << program_.Output();
      }
    }
    return got_;
  }
  // The status text of the printer's status tab, once it holds `want` or the time is up.
  std::string StatusBecomes(const std::string& want) {
    std::string page;
    for (const double end = Deadline(kWaitSeconds); Now() < end; usleep(300000))
      if ((page = Get("/orvo/RESS/R00001-10")).find(want) != std::string::npos) break;
    return page;
  }

  TTestProgram program_{"printer"};
  uint16_t port_ = 0;
  TPtyLeader peer_;
  TProcess sink_;
  std::string got_;
};

TEST_F(JournalPrinterE2E, PrintsEventsToASocatSinkAndShowsAVanishedPort) {
  ASSERT_TRUE(peer_.Ready());
  // A Mono-Server connection of the text printer on a port of its own pick, which the log tells, started by
  // itself.
  Configure("/Net/LAN", {"BP_13="}, "/Net/LAN/Cnx_1", "Net.LAN.Cnx_1.Protocol");
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=24"});
  Post("/Net/LAN/Cnx_1",
       {"Net.LAN.Cnx_1.Kind=3", "Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  port_ = WaitServerPort(program_, kPrinterServer);
  ASSERT_NE(port_, 0) << program_.Output();
  // The printer R00001 on it, for every group; a local point R00002 whose events it prints.
  Get("/orvo/RESS-36?ZODClass=311");
  const std::string chosen = Configure("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Connexion=:Net.LAN.Cnx_1"},
                                       "/orvo/RESS/R00001-13", "<option value=\":Net.LAN.Cnx_1\" selected>");
  ASSERT_NE(chosen.find("<option value=\":Net.LAN.Cnx_1\" selected>"), std::string::npos)
      << chosen << program_.Output();
  Post("/orvo/RESS/R00001-2", {"BP_2="});
  Get("/orvo/RESS-36?ZODClass=558");
  Post("/orvo/RESS/R00002-13", {"orvo.RESS.R00002.Jrnl=3"});
  Post("/orvo/RESS/R00002-2", {"BP_2="});
  StartSink();
  // Printing starts at the newest event of the journal once there is one (older ones are not printed): the
  // point changes, the printer's idle pace passes on the program's clock, until its events come out.
  // On: forced on; off: back to automatic, where the point without input is off.
  const auto set_point = [&](bool on) {
    Post("/orvo/RESS/R00002-10",
         on ? std::vector<std::string>{"orvo.RESS.R00002.Manual=1", "orvo.RESS.R00002.Value=1"}
            : std::vector<std::string>{"orvo.RESS.R00002.Manual=0"});
  };
  bool on = false;
  for (int change = 0; change < 10 && got_.find("\r\n\n") == std::string::npos; ++change) {
    on = !on;
    set_point(on);
    ASSERT_TRUE(program_.SkipClock(kPrinterIdlePaceMs)) << program_.Output();
    for (const double next = Deadline(1); got_.find("\r\n\n") == std::string::npos && Now() < next;)
      got_ += peer_.Read(1, 300);
  }
  std::string got = got_;
  EXPECT_NE(got.find(" \tRess: \"R00002\" Etat: "), std::string::npos) << got << program_.Output();
  EXPECT_NE(StatusBecomes("ID:&nbsp;00000000").find("ID:&nbsp;00000000"), std::string::npos);

  // The sink goes away: the connection closes, Fault shows on the status tab, nothing is lost.
  StopSink();
  std::string page = StatusBecomes("##");
  EXPECT_NE(page.find("##ID:&nbsp;00000000"), std::string::npos) << page;
  set_point(!on);
  got_.clear();
  // The printer listens again, on a port of a new pick.
  port_ = WaitServerPort(program_, kPrinterServer, port_);
  ASSERT_NE(port_, 0) << program_.Output();
  StartSink();
  got = ReadUntil("\r\n\n");
  EXPECT_NE(got.find(" \tRess: \"R00002\" Etat: "), std::string::npos) << got;
  page = StatusBecomes("<nobr>ID:");
  EXPECT_EQ(page.find("##"), std::string::npos);

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/journal_printer",
      {"journal_printer_status.png", "journal_printer_parameters.png", "journal_printer_format.png"});
  TCaptured run = RunPageScript("tests/e2e/look/journal_printer.mjs",
                                {program_.Url("/orvo/RESS/R00001"), "admin", kPrinterPassword, out.string()});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP status").find("Etat: ID: 00000000"), std::string::npos) << run.Out;
  const std::string parameters = LineOf(run.Out, "STEP parameters");
  for (const char* shows :
       {"Connexion Imprimante", "Evènements imprimés", "Les groupes de cette ressource", "Si diffusion"})
    EXPECT_NE(parameters.find(shows), std::string::npos) << shows << "\n" << parameters;
  EXPECT_NE(LineOf(run.Out, "SELECTS").find("orvo.RESS.R00001.PrintKind=Tous"), std::string::npos) << run.Out;
  const std::string format = LineOf(run.Out, "STEP format");
  for (const char* shows :
       {"Format d'un évènement", "Ress: \"Ress0001\" Etat: ON", "Retour chariot", "^T", "Balise d'évènement"})
    EXPECT_NE(format.find(shows), std::string::npos) << shows << "\n" << format;
  for (const char* shot :
       {"journal_printer_status.png", "journal_printer_parameters.png", "journal_printer_format.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
