// The e-mail resource in the running program, against a small POP3 mailbox written for the test
// (tests/e2e/pop3_box.py, whose one-line replies come in two pieces): an empty box is left with QUIT, a
// refused login ends the session, messages without From or refused by the filter are skipped and stay, the
// accepted one shows its sender, subject, date and body (dot-stuffed lines restored) until Ack deletes it,
// and a box of 300 messages is walked to its last one. The resource is set up through its pages; its
// parameters tab is shown in headless Chromium, without the password.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEmailResourcePassword = "Mail-Res-Pw1";
constexpr const char* kBoxPassword = "Box-s3cret";

class EmailResource : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "box");
    ASSERT_TRUE(box_.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/pop3_box.py", "0",
                            (dir_ / "box").string(), kBoxPassword}));
    box_port_ = box_.WaitListeningPort(15);
    ASSERT_NE(box_port_, 0) << box_.Output();
    // The keep-alive period is passed on the program's clock.
    program_.AllowClockSkips();
    ftp_ = StartServing(program_, kEmailResourcePassword, "FTP", "COM.FTPDefPort");
    ASSERT_NE(ftp_, 0) << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    box_.Stop();
  }
  std::string Http(const std::string& path) const { return program_.Url(path); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(Http(path), kEmailResourcePassword, fields);
  }
  // A value of the resource as the program's own FTP server shows it.
  std::string Value(const std::string& name) {
    return RunCurl({"-u", std::string("admin:") + kEmailResourcePassword,
                    "ftp://127.0.0.1:" + std::to_string(ftp_) + "/orvo/RESS/R00001/" + name})
        .Out;
  }
  // The value once it reads so (or after the time limit).
  std::string ValueBecomes(const std::string& name, const std::string& want, double seconds = 15) {
    std::string v;
    for (const double end = Deadline(seconds); Now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      if ((v = Value(name)) == want) break;
    return v;
  }
  void Set(std::vector<std::string> fields) {
    for (auto& f : fields) f = "orvo.RESS.R00001." + f;
    Post("/orvo/RESS/R00001-13", fields);
  }
  // A customer connection to the mailbox running the script driver protocol and an e-mail resource on it.
  void MakeResource() {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=5"});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                            "Net.LAN.Cnx_1.DestPort=" + std::to_string(box_port_), "Net.LAN.Cnx_1=1"});
    RunCurl({"-u", std::string("admin:") + kEmailResourcePassword, Http("/orvo/RESS-36?ZODClass=334")});
    Set({"Connexion=:Net.LAN.Cnx_1", "Login=plant", std::string("PSW=") + kBoxPassword, "Filter=alarm"});
  }
  // A rising Manual input asks for a poll.
  void Poll() {
    Set({"Manual=0"});
    Set({"Manual=1"});
  }
  void Mail(int n, const std::string& text) {
    std::ofstream(dir_ / "box" / (std::to_string(n) + ".eml")) << text;
  }

  uint16_t ftp_ = 0, box_port_ = 0;
  TTestProgram program_{"pop3-e2e"};
  const fs::path& dir_ = program_.Dir();
  TProcess box_;
};

TEST_F(EmailResource, FetchesTheAcceptedMessageSkipsTheOthersAndDeletesItOnAck) {
  MakeResource();
  // An empty box: the count is 0 and the client quits.
  Poll();
  ASSERT_TRUE(box_.WaitFor("CMD 1 QUIT")) << box_.Output();
  EXPECT_NE(box_.Output().find("CMD 1 USER plant\nCMD 1 PASS ok\nCMD 1 STAT\nCMD 1 QUIT"), std::string::npos)
      << box_.Output();

  // No From line, a sender the filter refuses, then the one for the resource.
  Mail(1, "Subject: no sender\r\n\r\nFrom: alarm@site.test\r\n");
  Mail(2, "From: Other <other@x.test>\r\nSubject: other\r\n\r\nignored\r\n");
  Mail(3,
       "From: Plant 7 <alarm@site.test>\r\nSubject: Pump fault\r\nDate: Mon, 14 Dec 2026 19:30:00 +0000\r\n"
       "\r\nfirst line\r\n.hidden line\r\n.\r\nlast\r\n");
  Poll();
  EXPECT_EQ(ValueBecomes("RxReady", "True"), "True") << box_.Output();
  EXPECT_EQ(Value("RxAdd"), "alarm@site.test");
  EXPECT_EQ(Value("Subject"), "Pump fault");
  EXPECT_EQ(Value("RxInfo"), "first line\r\n.hidden line\r\n.\r\nlast\r\n");
  EXPECT_EQ(Value("RxDate"), "20261214193000");
  EXPECT_EQ(Value("RxCount"), "1");
  // The session stays open while the message waits, the server hearing at most one NOOP in 30 s: none in
  // the first 20 s of the program's clock (a client that kept it alive at every tick sent hundreds), one
  // once the period has passed. The session is idle while its clock moves.
  ASSERT_TRUE(program_.SkipClock(20000)) << program_.Output();
  EXPECT_FALSE(box_.WaitFor("CMD 2 NOOP", 0.5)) << box_.Output();
  EXPECT_EQ(box_.Output().find("CLOSED 2"), std::string::npos) << box_.Output();
  ASSERT_TRUE(program_.SkipClock(15000)) << program_.Output();
  EXPECT_TRUE(box_.WaitFor("CMD 2 NOOP")) << box_.Output();
  EXPECT_FALSE(box_.WaitFor("CMD 2 NOOP\nCMD 2 NOOP", 0.5)) << box_.Output();
  EXPECT_EQ(box_.Output().find("CLOSED 2"), std::string::npos) << box_.Output();
  Set({"Ack=1"});
  ASSERT_TRUE(box_.WaitFor("CMD 2 QUIT")) << box_.Output();
  const std::string session = box_.Output().substr(box_.Output().find("CMD 2 USER"));
  for (const char* shows : {"CMD 2 RETR 1\n", "CMD 2 RETR 2\n", "CMD 2 RETR 3\n", "CMD 2 DELE 3\n"})
    EXPECT_NE(session.find(shows), std::string::npos) << shows << session;
  EXPECT_EQ(session.find("DELE 1"), std::string::npos) << session;
  EXPECT_EQ(session.find("DELE 2"), std::string::npos) << session;
  EXPECT_EQ(ValueBecomes("RxReady", "False"), "False");
  ASSERT_TRUE(box_.WaitFor("CLOSED 2")) << box_.Output();
  EXPECT_TRUE(fs::exists(dir_ / "box" / "1.eml"));
  EXPECT_TRUE(fs::exists(dir_ / "box" / "2.eml"));
  EXPECT_FALSE(fs::exists(dir_ / "box" / "3.eml"));

  // A refused login: QUIT, and nothing fetched.
  std::ofstream(dir_ / "box" / "refuse-login") << "";
  Poll();
  ASSERT_TRUE(box_.WaitFor("CMD 3 QUIT")) << box_.Output();
  EXPECT_EQ(box_.Output().find("CMD 3 STAT"), std::string::npos) << box_.Output();
  fs::remove(dir_ / "box" / "refuse-login");

  // The parameters tab a person sees.
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/email", {"script_driver_parameters.png"});
  TCaptured run = RunPageScript("tests/e2e/look/script_driver_resource.mjs",
                                {Http("/orvo/RESS/R00001"), "admin", kEmailResourcePassword, out}, 60);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The program's language is French.
  for (const char* shows :
       {"Connexion Script", "Taille du buffer réception (Octet)", "Taille du buffer émission (Octet)",
        "Type de filtrage réception", "Intervalle entre réceptions (s)", "orvo.RESS.R00001.RxSize=1000",
        "orvo.RESS.R00001.TxSize=200", "orvo.RESS.R00001.Tempo=60", "orvo.RESS.R00001.Connexion=LAN.Cnx_1",
        "orvo.RESS.R00001.RxStrip=---"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  EXPECT_EQ(run.Out.find(kBoxPassword), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "script_driver_parameters.png"));
}

TEST_F(EmailResource, WalksAMailboxOfMoreThan255Messages) {
  for (int n = 1; n <= 300; ++n) Mail(n, n < 300 ? "Subject: " + std::to_string(n) + "\r\n\r\nx\r\n" : "");
  Mail(300, "From: alarm@site.test\r\nSubject: the last\r\n\r\nbody\r\n");
  MakeResource();
  Poll();
  // The walk is followed in the box's log, not by reading the values all along.
  EXPECT_TRUE(box_.WaitFor("CMD 1 RETR 300\n", 60)) << box_.Output();
  EXPECT_EQ(ValueBecomes("Subject", "the last"), "the last") << box_.Output();
  EXPECT_EQ(Value("RxReady"), "True");
  Set({"Ack=1"});
  ASSERT_TRUE(box_.WaitFor("CMD 1 QUIT")) << box_.Output();
  EXPECT_NE(box_.Output().find("CMD 1 DELE 300\n"), std::string::npos);
  EXPECT_EQ(box_.Output().find("CMD 1 RETR 301"), std::string::npos);
}

}  // namespace
