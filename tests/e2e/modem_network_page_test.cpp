// A GSM modem network in the running program, its port mapped by a setting to one end of a socat
// pseudo-terminal pair with the AT-modem simulator on the other: added through the hardware page and
// switched on, its driver enters the SIM's PIN and waits idle. Its pages as a person sees them in headless
// Chromium: the modem and GSM settings (the PIN only as a blank password field), the driver's and PPP's
// tabs, and the monitor with the running sub-protocol and the call test. (The call and PPP run on the
// manual clock in tests/net/dialup.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace modem_network_page_test {

constexpr const char* kPassword = "Modem-Page-Pw1";
constexpr const char* kPin = "4711";

class ModemNetworkPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    control_ = fs::temp_directory_path() / ("modem-e2e-" + std::to_string(getpid()));
    fs::create_directories(control_);
    ASSERT_TRUE(sim_.Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py",
                            pair_.Far(), control_.string(), "--pin", kPin}));
    ASSERT_TRUE(sim_.WaitFor("ready")) << sim_.Output();
    ASSERT_TRUE(program_.Start(kPassword, {"--set", "SERIAL.COM9=" + pair_.Near()})) << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    sim_.Stop(5);
    fs::remove_all(control_);
  }
  std::string Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"-s", "-u", std::string("admin:") + kPassword});
    return AsRead(RunCurl(std::move(args)).Out);
  }
  std::string Get(const std::string& path) { return Curl({program_.Url(path)}); }
  std::string Post(const std::string& path, const std::string& body) {
    return Curl({"--data-raw", body, program_.Url(path)});
  }
  // The page once it shows the text (or after `seconds`).
  std::string PageShowing(const std::string& path, const std::string& shows, int seconds = 20) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;) {
      page = Get(path);
      if (page.find(shows) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }

  TPtyPair pair_;
  TProcess sim_;
  fs::path control_;
  TTestProgram program_{"modem-e2e"};
};

TEST_F(ModemNetworkPage, InitialisesTheModemAndShowsItsPages) {
  // A GSM modem network through the hardware page's selector.
  Post("/Net", "C_00000001=523");
  std::string hard = Get("/Net");
  ASSERT_NE(hard.find("Net_1"), std::string::npos) << hard;
  // Its line, PIN and test number; then switched on.
  Post("/Net/Net_1",
       std::string("Net.Net_1.Format=COM9|9600|N|8|1&Net.Net_1.Monitor=1&%2ANet.Net_1.GSMPin=") + kPin +
           "&Net.Net_1.PhoneNumber=0123&Net.Net_1.SMSTxEnabled=1");
  Post("/Net/Net_1", "Net.Net_1=1");

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const std::vector<std::string> shots = {"modem_settings.png", "modem_ppp.png", "modem_link.png",
                                          "modem_hayes.png"};
  const fs::path out = ScreenshotFolder("look/modem", shots);
  TCaptured run = RunPageScript("tests/e2e/look/modem_pages.mjs",
                                {program_.Url(), "/Net/Net_1", "admin", kPassword, out.string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(kPin), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;

  // The PIN went to the SIM and never to a page.
  std::string page = Get("/Net/Net_1");
  EXPECT_EQ(page.find(kPin), std::string::npos) << "the PIN is shown\n" << page;
  EXPECT_NE(page.find("type=\"password\""), std::string::npos) << page;
  sim_.WaitFor("\x01", 0.2);
  EXPECT_NE(sim_.Output().find("cmd AT+CPIN=" + std::string(kPin)), std::string::npos) << sim_.Output();

  const std::string settings = LineOf(run.Out, "STEP settings");
  for (const char* shows :
       {"Modem", "Type de Modem", "Modem GSM externe", "Code PIN", "N°Centre Serveur",
        "Emission de SMS autorisée", "Statistiques", "Compteur de SMS reçus", "Qualité de réception",
        "Protocoles réseau", "Hayes", "PPP", "password:*:Net.Net_1.GSMPin="})
    EXPECT_NE(settings.find(shows), std::string::npos) << shows << "\n" << settings;
  const std::string hayes = LineOf(run.Out, "STEP hayes");
  for (const char* shows : {"SIM-GSM 1", "REV 4.2", "351234567890123"})
    EXPECT_NE(hayes.find(shows), std::string::npos) << shows << "\n" << hayes;
  const std::string ppp = LineOf(run.Out, "STEP ppp");
  for (const char* shows : {"Compression des adresses", "Authentification CHAP demandée", "ACCM",
                            "Adresses IP", "Octets PPP reçus", "Remise à zéro"})
    EXPECT_NE(ppp.find(shows), std::string::npos) << shows << "\n" << ppp;
  const std::string running = LineOf(run.Out, "STEP link");
  for (const char* shows : {"Protocoles réseau en action", "Hayes", "Lancer l'appel de test", "S_WDog"})
    EXPECT_NE(running.find(shows), std::string::npos) << shows << "\n" << running;
}

}  // namespace modem_network_page_test
