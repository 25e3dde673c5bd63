// An alarm reaches a person by mail, in the running program: a script resource posts an apparition with a
// 4-byte joint file when the variable "Go" is set; the user Bob receives the events of its group through an
// e-mail agent made by the agents list's drop zone and linked on Bob's page; the mail goes over an SMTP
// connection to "python3 -m aiosmtpd -n" on loopback, and the python email parser reads it back: no defects,
// the 8-bit text decoded back, the site's Identity in the subject. Then the
// mail server goes down: the agent's tab shows the action waiting before its retry, then the action gives up
// with 15 "End Tenta" on Bob's link; once the server is back the same event is sent. The program's clock is
// moved over the wait before the retry and over the inhibition after the failure (no exchange is in flight
// then). The pages a person uses are shown in headless Chromium, where a class dropped on the list's drop
// zone makes a second agent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "testing/tcp_client.h"
#include "testing/text.h"
#include "tree/process/process_root.h"
#include "tree/system/system_node.h"

namespace fs = std::filesystem;

namespace alarm_mail_e2e {

constexpr const char* kAlarmMailPassword = "Alarm-Mail-Pw1";
// The site's Identity: the subject names the site by it.
constexpr const char* kIdentity = "Usine-Nord";
// The agent's wait before a retry and its inhibition after a failed action, in seconds.
constexpr int kRetryWaitSeconds = 10;
constexpr int kInhibitionSeconds = 10;

// The script of the resource R00001: while ":orvo.Go" is set, one apparition with the picture ":orvo.Snap"
// joined to it. Its text "Défaut pompe" (Windows-1252, as the program keeps its texts) has an 8-bit byte.
constexpr const char* kScript =
    "var Analog Id\r"
    "if :orvo.Go then\r"
    "MyId = EventNew(\"D\xE9"
    "faut pompe\";1;\"A\")\r"
    "EventAddJointFile(MyId;\"cam.bin\";\":orvo.Snap\")\r"
    ":orvo.Go = 0\r"
    "end";

// The site's address, the user Bob of group 0, the picture and the flag, and the script resource.
void PlaceTree(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* process = tree.Process();
    TNod* system = process->Root()->ChildById(kRootSystem);
    ASSERT_NE(system, nullptr);
    SetAsText(*system->ChildById(kSysMail), "alarm@plant.test");
    SetAsText(*system->ChildById(kSysIdentity), kIdentity);
    auto* users = dynamic_cast<TNodFolderUser*>(system->ChildById(kSysUser));
    ASSERT_NE(users, nullptr);
    TNodUser* bob = users->CreateUser("Bob", kUserKindUser, false);
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(bob->Rename("Bob"));
    SetAsText(*bob->ChildById(kUserMail), "bob@site.test");
    TAttribSet groups{};
    AttribSetInclude(groups, 0, true);
    static_cast<TNodPropAttribSet*>(bob->ChildById(kUserGroupDiff))->SetSet(groups);
    SetAsLong(*bob->ChildById(kUserDiffType), kDiffByPriority);
    auto* snap = static_cast<TNodVarBLOB*>(process->FindOrCreateChild(&ClassTNodVarBLOB, "Snap", true));
    TBuffer picture(8, 8);
    picture.AppendStr(std::string("\x01\x02\x03\x04", 4));
    ASSERT_TRUE(snap->AppendBuffer(&picture));
    process->FindOrCreateChild(&ClassTNodVarBoolean, "Go", true);
    TNod* registry = process->ChildById(kProcessRESS);
    auto* resource =
        static_cast<TNodRessScript*>(registry->FindOrCreateChild(&ClassTNodRessScript, "R00001", true));
    ASSERT_NE(resource, nullptr);
    static_cast<TNodPropAttribSet*>(resource->ChildById(kRessGroup))->SetSet(groups);
    SetAsText(*resource->Task()->ChildById(kScriptSource), kScript);
  });
}

class AlarmMail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.StartAndClose(kAlarmMailPassword)) << program_.Output();
    PlaceTree(program_.DataDir());
    if (HasFatalFailure()) return;
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kAlarmMailPassword)) << program_.Output();
    // The script resource's task first runs some seconds after the start: they pass on the program's clock
    // (nothing is in flight yet).
    ASSERT_TRUE(program_.SkipClock((TNodRessScript::kTaskStartUptime + 1) * 1000)) << program_.Output();
  }
  void TearDown() override {
    sink_.reset();
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  }
  std::string Get(const std::string& path) {
    return AsRead(AdminGet(program_.Url(path), kAlarmMailPassword));
  }
  std::string Post(const std::string& path, const std::vector<std::string>& fields = {}) {
    return AsRead(AdminPost(program_.Url(path), kAlarmMailPassword, fields));
  }
  // The page once it holds the text (or after the time limit).
  std::string PageShows(const std::string& path, const std::string& text, double seconds) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(200)))
      if ((page = Get(path)).find(text) != std::string::npos) break;
    return page;
  }
  // The mail server on a free port, or back up on the same port (its "-d" says when it listens).
  void StartSink() {
    const auto args = [](uint16_t port) {
      return std::vector<std::string>{
          "/usr/bin/python3", "-u", "-m", "aiosmtpd", "-n", "-d", "-l", "127.0.0.1:" + std::to_string(port)};
    };
    constexpr const char* kListens = "Server is listening on";
    sink_ = std::make_unique<TProcess>();
    if (smtp_port_ == 0) {
      smtp_port_ = StartOnFreePort(*sink_, args, kListens, SOCK_STREAM, 15);
      ASSERT_NE(smtp_port_, 0) << sink_->Output();
      return;
    }
    ASSERT_TRUE(sink_->Start(args(smtp_port_)));
    ASSERT_TRUE(sink_->WaitFor(kListens, 15)) << sink_->Output();
  }
  // The messages the sink printed, read back by the python email parser.
  std::string Parsed(const std::string& printed) {
    const fs::path file = program_.Dir() / "printed.txt";
    std::ofstream(file, std::ios::binary) << printed;
    TCaptured run = RunCaptured(
        {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/e2e/mail_parts.py", file.string()}, nullptr, 30);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out;
  }
  // The wait before the retry and the second attempt's own waits pass on the program's clock, a second at a
  // time until Bob's link says that the action gave up (the mail server is down: nothing is in flight).
  // Bob's page and the agent's tab are kept as they are then: once the inhibition is over (in real time
  // while the browser looks at other pages) the event is tried again, and the link shows that try.
  void SkipUntilTheActionGaveUp() {
    for (int s = 0; s < 120 && (ended_ = Get("/System/User/Bob-1")).find("End Tenta") == std::string::npos;
         ++s)
      ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    ended_tab_ = Get("/orvo/Telegestion/T001-2");
  }
  // The first attempt to reach the mail server (which is down) passes on the program's clock, a second at a
  // time until the agent's tab shows the wait before the retry (nothing is in flight).
  void SkipUntilTheActionWaitsForItsRetry() {
    for (int s = 0;
         s < 60 && Get("/orvo/Telegestion/T001-2").find("Attente avant nouvel essai") == std::string::npos;
         ++s)
      ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
  }
  TCaptured Look(const fs::path& out) {
    // Once the browser watches the agent's tab, the clock moves on until the action waits before its retry.
    // The script takes agent_retry.png once it has read the tab that shows the wait: then the clock moves on
    // until the action gave up. A loaded machine runs the pages slowly: the script then looks at seven pages
    // in two contexts.
    bool attempted = false;
    bool skipped = false;
    fs::remove(out / "watching");
    return RunPageScript("tests/e2e/look/alarm_agents.mjs",
                         {program_.Url(), "admin", kAlarmMailPassword, out.string()}, 300, [&] {
                           if (!attempted && fs::exists(out / "watching")) {
                             attempted = true;
                             SkipUntilTheActionWaitsForItsRetry();
                           }
                           if (!skipped && fs::exists(out / "agent_retry.png")) {
                             skipped = true;
                             SkipUntilTheActionGaveUp();
                           }
                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         });
  }
  // The program's own time on a page it answered, as the journal writes its dates ("dd/mm/yyyy hh:mm:ss").
  static std::string SiteTimeOf(const std::string& page) {
    constexpr std::string_view kKey = "gWSiteTime=\"";
    const size_t at = page.find(kKey);
    const size_t end = at == std::string::npos ? at : page.find('"', at + kKey.size());
    if (end == std::string::npos) return {};
    std::string time = page.substr(at + kKey.size(), end - at - kKey.size());
    std::erase(time, '\\');
    return time;
  }
  // Sets "Go": the script posts an alarm, stamped with the second the program's clock shows when the script
  // runs; on a loaded machine that was once the second of a request made 1.1 s after the first alarm's. The
  // journal takes an event identical to one it holds from the same second as that same event, so a second
  // alarm waits until the program's clock has left the second of the first one (`after`, as the journal wrote
  // it).
  void RaiseAlarm(const std::string& after = {}) {
    if (!after.empty()) {
      std::string now;
      for (const double end = Deadline(60); Now() < end && (now = SiteTimeOf(Get("/orvo"))) == after;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(now.size(), after.size())
          << "the program's time: '" << now << "', the first alarm's: " << after;
    }
    Get("/orvo?Go=1");
  }
  // What a failure report needs of a page: Bob's diffusion link state, the agent's running actions.
  static std::string LinkStateOf(const std::string& page) {
    const size_t at = page.rfind("T001");
    return at == std::string::npos ? "no link to T001" : page.substr(at, 400);
  }
  static std::string ActionsOf(const std::string& page) {
    const size_t at = page.find("Actions en cours");
    return at == std::string::npos ? "no running actions" : page.substr(at, 2000);
  }

  TTestProgram program_{"alarm-mail"};
  std::unique_ptr<TProcess> sink_;
  uint16_t smtp_port_ = 0;
  std::string ended_;      // Bob's page once the action gave up
  std::string ended_tab_;  // the agent's running actions then
};

TEST_F(AlarmMail, AResourceAlarmReachesTheUserByMailAndAFailedSendingIsRetriedThenResent) {
  if (HasFatalFailure()) return;
  StartSink();
  // The SMTP connection, the e-mail agent dropped on the agents list, its settings, Bob's link.
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=9"});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                          "Net.LAN.Cnx_1.DestPort=" + std::to_string(smtp_port_), "Net.LAN.Cnx_1=1"});
  const std::string refused = Get("/orvo/Telegestion-2?ZIRClass=113");  // a GET makes nothing
  EXPECT_NE(refused.find("Commande refus"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("T001"), std::string::npos);
  Post("/orvo/Telegestion-2?ZIRClass=113");
  Post("/orvo/Telegestion/T001", {"orvo.Telegestion.T001.Cnx=:Net.LAN.Cnx_1",
                                  "orvo.Telegestion.T001.DelayTenta=" + std::to_string(kRetryWaitSeconds),
                                  "orvo.Telegestion.T001.MaxTenta=2",
                                  "orvo.Telegestion.T001.DelayDisabled=" + std::to_string(kInhibitionSeconds),
                                  // The sent action stays listed until the browser has seen the failed one.
                                  "orvo.Telegestion.T001.DelayOk=900", "orvo.Telegestion.T001=1"});
  Post("/System/User/Bob-1", {"System.User.Bob.DIFF01.Agent=:orvo.Telegestion.T001"});
  ASSERT_NE(Get("/orvo/Telegestion/T001").find("Cnx_1"), std::string::npos) << Get("/orvo/Telegestion/T001");

  // The alarm, and its mail.
  RaiseAlarm();
  ASSERT_TRUE(sink_->WaitFor("END MESSAGE", 30)) << sink_->Output() << program_.Output();
  // The mail's session is the only one the server saw: switching the connection on opened none.
  EXPECT_EQ(Occurrences(sink_->Output(), "INFO:mail.log:Peer: "), 1) << sink_->Output();
  const std::string first = Parsed(sink_->Output());
  EXPECT_NE(first.find("HEADER Date: "), std::string::npos) << first;
  EXPECT_NE(first.find(" +0000\n"), std::string::npos) << first;
  EXPECT_NE(first.find("HEADER To: bob@site.test\n"), std::string::npos) << first;
  EXPECT_NE(first.find("HEADER From: alarm@plant.test\n"), std::string::npos) << first;
  EXPECT_NE(first.find("HEADER Content-Type: multipart/mixed;Boundary=\"wMailID"), std::string::npos)
      << first;
  EXPECT_NE(first.find("BOUNDARY wMailID"), std::string::npos) << first;
  // The text decodes back to what the journal holds, the mail breaks no MIME rule, and no line of it has an
  // 8-bit byte (the server took it as 7-bit data).
  EXPECT_NE(first.find("\tR00001\tDéfaut pompe\tApparition"), std::string::npos) << first;
  EXPECT_EQ(first.find("DEFECT"), std::string::npos) << first;
  EXPECT_NE(first.find("BYTE8 0\n"), std::string::npos) << first;
  EXPECT_NE(first.find("HEADER Subject: Notification de   \"Usine-Nord\"\n"), std::string::npos) << first;
  EXPECT_NE(first.find("PART application/octet-stream attachment cam.bin 4 01020304\n"), std::string::npos)
      << first;
  EXPECT_NE(sink_->Output().find("AQIDBA=="), std::string::npos);
  const size_t text_at = first.find("TEXT ");
  ASSERT_NE(text_at, std::string::npos) << first;
  const std::string first_line = first.substr(text_at, 15);
  const std::string first_stamp = first.substr(text_at + 16, 19);  // "TEXT <id>\t<date>\t"

  // The mail server goes down once the first action is confirmed (stopping it while the session still waits
  // for its last answer would fail the first event instead), and the next alarm waits before its retry, then
  // gives up.
  const std::string confirmed = PageShows("/System/User/Bob-1", "Ok (", 30);
  ASSERT_NE(confirmed.find("Ok ("), std::string::npos) << LinkStateOf(confirmed) << program_.Output();
  sink_->Stop();
  sink_.reset();
  ASSERT_FALSE(WaitListening(smtp_port_, 0.2));
  RaiseAlarm(first_stamp);
  // The journal holds the second alarm before anything waits for its transmission.
  const std::string journal = PageShows("/orvo/JRNL", "nement #2\"", 60);
  ASSERT_NE(journal.find("nement #2\""), std::string::npos) << program_.Output();
  const bool browser = BrowserToolsPresent();
  const fs::path out = ScreenshotFolder(
      "look/alarms", {"agent_retry.png", "agent_ended.png", "agent_parameters.png", "agent_format.png",
                      "user_diffusion.png", "agents_list.png", "frameset.png"});
  // The browser watches the agent's tab until the action waits before its retry, then until it gave up,
  // and looks at the other pages meanwhile.
  TCaptured look;
  if (browser) look = Look(out);
  if (!browser) SkipUntilTheActionWaitsForItsRetry();
  const std::string waiting = browser
                                  ? LineOf(look.Out, "STEP agent_retry")
                                  : PageShows("/orvo/Telegestion/T001-2", "Attente avant nouvel essai", 40);
  if (!browser) SkipUntilTheActionGaveUp();
  EXPECT_NE(waiting.find("Attente avant nouvel essai"), std::string::npos)
      << "status " << look.Status << "\n"
      << waiting << look.Err << "\n"
      << ActionsOf(Get("/orvo/Telegestion/T001-2"));
  EXPECT_NE(ended_.find("End Tenta"), std::string::npos) << LinkStateOf(ended_) << "\n"
                                                         << ActionsOf(ended_tab_) << program_.Output();
  EXPECT_NE(ended_tab_.find("Erreur de notification"), std::string::npos) << ended_tab_;
  // The failed action holds Bob for the agent's inhibition: the action's row and Bob's link say until when.
  const std::string held = "Retenu jusqu&#39;au " + SiteTimeOf(ended_).substr(0, 6);
  EXPECT_NE(ended_tab_.find(held), std::string::npos) << held << "\n" << ActionsOf(ended_tab_);
  EXPECT_NE(ended_.find(held), std::string::npos) << held << "\n" << LinkStateOf(ended_);
  EXPECT_NE(Get("/orvo/Telegestion/T001").find("S&#39;applique aux actions cr"), std::string::npos);

  // Back up: the same event goes once the inhibition and the wait before its retry are over. The clock moves
  // over them a second at a time until the mail comes (a second more, in the middle of the short exchange,
  // does no harm).
  StartSink();
  for (int s = 0; s <= kInhibitionSeconds + kRetryWaitSeconds && !sink_->WaitFor("END MESSAGE", 0.2); ++s)
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
  ASSERT_TRUE(sink_->WaitFor("END MESSAGE", 40)) << sink_->Output() << program_.Output();
  const std::string second = Parsed(sink_->Output());
  EXPECT_NE(second.find("\tR00001\tDéfaut pompe\tApparition"), std::string::npos) << second;
  EXPECT_NE(second.substr(second.find("TEXT "), 15), first_line);  // the second alarm, not the first again
  EXPECT_NE(PageShows("/System/User/Bob-1", "Ok (", 10).find("Ok ("), std::string::npos);

  if (!browser) GTEST_SKIP() << kBrowserToolsMissing;
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  const std::string retry_tab = LineOf(look.Out, "STEP agent_retry");
  for (const char* shows : {"Actions en cours", "Attente avant nouvel essai", "Bob", "0000000002"})
    EXPECT_NE(retry_tab.find(shows), std::string::npos) << shows << "\n" << retry_tab;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  for (const char* shows : {"Erreur de notification", "Réception confirmée"})
    EXPECT_NE(LineOf(look.Out, "STEP agent_ended").find(shows), std::string::npos) << shows << "\n"
                                                                                   << look.Out;
  for (const char* shows : {"Limites", "Temps entre chaque essai (s)", "Nombre de tentatives", "Connexion",
                            "Liens de contrôle des actions"})
    EXPECT_NE(LineOf(look.Out, "STEP agent_parameters").find(shows), std::string::npos) << shows;
  EXPECT_NE(LineOf(look.Out, "STEP agent_format").find("Balises disponibles"), std::string::npos);
  EXPECT_NE(LineOf(look.Out, "STEP user_diffusion").find("T001"), std::string::npos) << look.Out;
  EXPECT_NE(LineOf(look.Out, "SELECTS").find("System.User.Bob.DIFF01.Agent=:orvo.Telegestion.T001"),
            std::string::npos)
      << LineOf(look.Out, "SELECTS");
  const std::string list = LineOf(look.Out, "STEP agents_list");
  EXPECT_NE(list.find("T002"), std::string::npos) << list;  // the dropped class made a second agent
  // The menu entry opens the list, and beside it the classes to drag and the agents.
  EXPECT_NE(LineOf(look.Out, "STEP frameset-main").find("Liste des agents de télégestion"), std::string::npos)
      << look.Out;
  for (const char* shows :
       {"Ajouter un agent", "Notification par e-mail", "Agent de télégestion", "T001", "T002"})
    EXPECT_NE(LineOf(look.Out, "STEP frameset-menu").find(shows), std::string::npos) << shows << "\n"
                                                                                     << look.Out;
  for (const char* shot : {"agent_retry.png", "agent_ended.png", "agent_parameters.png", "agent_format.png",
                           "user_diffusion.png", "agents_list.png", "frameset.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace alarm_mail_e2e
