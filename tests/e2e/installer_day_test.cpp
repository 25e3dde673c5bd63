// An installer's first pages in headless Chromium with a browser that asks for English (the system's language
// is French): the System page's language select and a save of another field, then a point added from the
// resources' menu panel and deleted from the list (tests/e2e/look/installer_day.mjs). Then the first alarm by
// e-mail from a new data folder, set up in the browser as the README's first steps tell it
// (tests/e2e/look/first_alarm_mail.mjs), to "python3 -m aiosmtpd" on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return Occurrences(text, part) > 0;
}

constexpr char kInstallerPassword[] = "e2e-Install-pw3";

TEST(InstallerDayE2E, TheSystemPageKeepsTheLanguageAndTheListFollowsAnAddAndADelete) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("installer-day");
  ASSERT_TRUE(program.Start(kInstallerPassword)) << program.Output();
  const std::vector<std::string> shots = {"system.png", "system_saved.png", "added.png", "deleted.png"};
  const fs::path out = ScreenshotFolder("look/installer_day", shots);
  TCaptured run = RunPageScript("tests/e2e/look/installer_day.mjs", {program.Url(), kInstallerPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Contains(run.Out, "DONE")) << run.Out << run.Err;
  EXPECT_FALSE(Contains(run.Out, "FAIL")) << run.Out;
  // The select shows the system's language, before and after the page is saved for its label, and the
  // pages stay French.
  EXPECT_EQ(LineOf(run.Out, "LANGUAGE shown"), "Francais") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "LANGUAGE saved"), "Francais") << run.Out;
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP menu"), "Paramétrage")) << run.Out;
  // The point added from the panel is listed in the main frame and the panel's tree; the panel shows its
  // menu, not the posted form data.
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP added-list"), "R00001 0,0 Variable analogique")) << run.Out;
  const std::string panel = LineOf(run.Out, "STEP added-panel");
  EXPECT_TRUE(Contains(panel, "HalvoBUS R00001 Ajouter une ressource")) << panel;
  EXPECT_FALSE(Contains(panel, "BP_13") || Contains(panel, "C_0001")) << panel;
  // Deleted from the list: gone from the page the delete answers and from the panel's tree.
  EXPECT_TRUE(Contains(run.Out, "DIALOG Voulez-vous supprimer \"R00001\" ?")) << run.Out;
  const std::string list = LineOf(run.Out, "STEP deleted-list");
  EXPECT_TRUE(Contains(list, "HalvoBUS")) << list;
  EXPECT_FALSE(Contains(list, "R00001")) << list;
  EXPECT_FALSE(Contains(LineOf(run.Out, "STEP deleted-panel"), "R00001")) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

// The mails the sink printed, read back by the python email parser (tests/e2e/mail_parts.py).
std::string ParsedMails(const fs::path& folder, const std::string& printed) {
  const fs::path file = folder / "printed.txt";
  std::ofstream(file, std::ios::binary) << printed;
  TCaptured run = RunCaptured(
      {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/e2e/mail_parts.py", file.string()}, nullptr, 30);
  EXPECT_EQ(run.Status, 0) << run.Err;
  return run.Out;
}

// From a new data folder, everything done in the browser: the site's identity and sender, the LAN's SMTP
// connection, an e-mail agent, Admin's address and diffusion, a point with an alarm threshold. The first
// alarm's mail arrives, breaks no MIME rule and names the site by its identity. With the sender emptied the
// agent's page warns, the next alarm's sending fails and Admin is held for the agent's inhibition (the
// diffusion tab says until when); with the sender fixed, the next alarm's mail arrives within that
// inhibition (15 s).
TEST(InstallerDayE2E, TheFirstAlarmMailSetUpInTheBrowserArrivesAndAFixedSenderIsMailedAgain) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TProcess sink;
  const uint16_t smtp_port = StartOnFreePort(
      sink,
      [](uint16_t port) {
        return std::vector<std::string>{"/usr/bin/python3",
                                        "-u",
                                        "-m",
                                        "aiosmtpd",
                                        "-n",
                                        "-d",
                                        "-l",
                                        "127.0.0.1:" + std::to_string(port)};
      },
      "Server is listening on", SOCK_STREAM, 15);
  ASSERT_NE(smtp_port, 0) << sink.Output();
  TTestProgram program("first-alarm-mail");
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kInstallerPassword)) << program.Output();
  const std::vector<std::string> shots = {
      "system.png",  "smtp.png",     "agents.png",          "agent.png", "diffusion.png",
      "witness.png", "raised-1.png", "agent-no-sender.png", "held.png",  "raised-3.png"};
  const fs::path out = ScreenshotFolder("look/first_alarm_mail", shots);
  // The script waits for go-1 once the first mail arrived.
  int part = 1;
  double third_raised = 0, third_mailed = 0;
  // The mails the sink printed so far (what it wrote meanwhile read first).
  const auto mails = [&] {
    sink.WaitFor("\x01", 0.005);
    return Occurrences(sink.Output(), "END MESSAGE");
  };
  // Once the third alarm is raised, the rest of Admin's hold passes on the program's clock, a second every
  // 0.2 s of real time until the mail comes (a second more in the middle of the short exchange does no harm).
  double next_skip = 0;
  const auto pass_the_hold = [&] {
    if (Now() < next_skip) return;
    EXPECT_TRUE(program.SkipClock(1000)) << program.Output();
    next_skip = Now() + 0.2;
  };
  TCaptured run =
      RunPageScript("tests/e2e/look/first_alarm_mail.mjs",
                    {program.Url(), kInstallerPassword, std::to_string(smtp_port), out}, 300, [&] {
                      if (part == 1 && mails() >= 1) {
                        std::ofstream(out / "go-1");
                        part = 2;
                      } else if (part == 2 && fs::exists(out / "alarm-3")) {
                        third_raised = Now();
                        part = 3;
                      } else if (part == 3 && mails() >= 2) {
                        third_mailed = Now();
                        part = 4;
                      } else if (part == 3) {
                        pass_the_hold();
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    });
  // The third alarm's mail, when the script ended before it came.
  for (const double end = Deadline(30); part == 3 && Now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    if (mails() >= 2) {
      third_mailed = Now();
      part = 4;
    } else {
      pass_the_hold();
    }
  }
  const std::string journal = AdminGet(program.Url("/orvo/Telegestion/T001-1"), kInstallerPassword);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Contains(run.Out, "DONE")) << run.Out << run.Err;
  EXPECT_FALSE(Contains(run.Out, "FAIL")) << run.Out;
  ASSERT_EQ(part, 4) << journal << program.Output() << "part " << part << "\n" << sink.Output() << run.Out;
  // A session a mail, nothing else: the sending without a sender opened no session, nor did the connection's
  // switch-on. The first and the third alarm are mailed; the second, held while the sender was missing, is
  // mailed too when its retry falls before the program stops (nothing is lost).
  const std::string parsed = ParsedMails(out, sink.Output());
  const int messages = Occurrences(parsed, "HEADER Subject: Notification de   \"Usine-Nord\"\n");
  EXPECT_TRUE(messages == 2 || messages == 3) << parsed;
  EXPECT_EQ(Occurrences(parsed, "HEADER From: alarm@plant.test\n"), messages) << parsed;
  EXPECT_EQ(Occurrences(parsed, "HEADER To: admin@site.test\n"), messages) << parsed;
  EXPECT_EQ(Occurrences(parsed, "DEFECT"), 0) << parsed;
  EXPECT_EQ(Occurrences(parsed, "R00001\t80,0 Alarme Seuil Max."), messages) << parsed;
  EXPECT_EQ(Occurrences(sink.Output(), "INFO:mail.log:Peer: "), messages) << sink.Output();
  // Held after the refusal, then mailed once the inhibition is over: within its 15 s of the third alarm.
  EXPECT_LT(third_mailed - third_raised, Scaled(15) + Scaled(10)) << sink.Output();
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP raised-1"), "Valeur 80,0 Alarme Seuil Max.")) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP agent-no-sender"),
                       "Expéditeur MAIL FROM:\"???\" L'« Adresse e-mail » de la page Système est vide"))
      << run.Out;
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP held"), "T001 End Tenta")) << run.Out;
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP held"), "Retenu jusqu'au ")) << run.Out;
}

}  // namespace
