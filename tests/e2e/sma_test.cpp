// The data logger site in the real program: an HTTP client connection to our logger (tests/fieldbus/sma/
// logger.py, on a port it chose), the site on it, the description file put on the flash disk by FTP (Python's
// ftplib, tests/e2e/ftp_peer.py: the site reads what FTP put there); then the pages in
// headless Chromium: the password typed on the site's parameters tab (shown blank afterwards, its digest on
// no page), the device list built by the header button, and the box's parameters with the values, limits
// and options the logger gave.
//
// The site asks the logger at most once every 30 s: while the page script waits for the answers, the test
// moves the program's clock over that wait after each request the logger answered (the logger keeps its own
// clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace sma_e2e_test {

constexpr const char* kPassword = "Sma-Pages-Pw1";
constexpr const char* kDescription =
    "; test logger\n[DEVICE]\nID|SENS0500\nName|Box\n[CHANNEL]\nCh1|Analog\nCh2|Digital\n"
    "[PARAMETER]\nP1|Analog|RW\nP2|Text|RW\n";
// The site's shortest period between two requests.
constexpr int64_t kRequestPeriodMs = 30000;
// md5("0000"): what the logger asks for, never shown.
constexpr const char* kDigest = "4a7d1ed414474e4033ac29ccb8653d9b";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SmaE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.AllowClockSkips();
    const uint16_t ftp = StartServing(program_, kPassword, "FTP", "COM.FTPDefPort");
    ASSERT_NE(ftp, 0) << program_.Output();
    const fs::path description = program_.Dir() / "SMA.ZPF";
    { std::ofstream(description, std::ios::binary) << kDescription; }
    TCaptured put =
        RunCaptured({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/e2e/ftp_peer.py", std::to_string(ftp),
                     "admin", kPassword, "put " + description.string() + " /Net/FlashDisk/SMA.ZPF"},
                    nullptr, 120);
    ASSERT_EQ(put.Status, 0) << put.Out << put.Err;
    ASSERT_NE(put.Out.find("PUT /Net/FlashDisk/SMA.ZPF -> 226 "), std::string::npos) << put.Out;
    ASSERT_TRUE(
        logger_.Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/fieldbus/sma/logger.py", "0000"}));
    ASSERT_TRUE(logger_.WaitFor("ready ", 15)) << logger_.Output();
    ASSERT_TRUE(logger_.WaitFor("\n", 5)) << logger_.Output();
    port_ = StrToInt(logger_.Output().substr(logger_.Output().find("ready ") + 6));
  }
  void TearDown() override {
    if (logger_.Pid() > 0) logger_.Stop(5);
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  // Called while the page script runs: once the logger has answered a request and a second went by without
  // another (the program has read the answer: nothing is in flight), the program's clock passes the wait
  // before its next request. Were the answer still on its way, the skip would stay far below the site's
  // 120 s answer wait.
  void PassRequestPeriods() {
    logger_.WaitFor("\x01", 0.05);
    size_t requests = 0;
    const std::string& said = logger_.Output();
    for (size_t at = said.find("\nREQ "); at != std::string::npos; at = said.find("\nREQ ", at + 1))
      ++requests;
    if (requests != requests_seen_) {
      requests_seen_ = requests;
      request_seen_at_ = Now();
    } else if (requests_seen_ > requests_passed_ && Now() - request_seen_at_ >= 1) {
      requests_passed_ = requests_seen_;
      EXPECT_TRUE(program_.SkipClock(kRequestPeriodMs)) << program_.Output();
    }
  }

  TTestProgram program_{"sma-e2e"};
  TProcess logger_;
  int32_t port_ = 0;
  size_t requests_seen_ = 0;
  size_t requests_passed_ = 0;  // the requests after which the clock passed the wait
  double request_seen_at_ = 0;
};

TEST_F(SmaE2E, SitePasswordDeviceListAndParameters) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  // The HTTP client connection to the logger, and the site on it.
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=28"});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                          "Net.LAN.Cnx_1.DestPort=" + std::to_string(port_), "Net.LAN.Cnx_1=1"});
  Get("/orvo/RESS-36?ZODClass=677");
  Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Connexion=:Net.LAN.Cnx_1"});
  ASSERT_TRUE(Has(Get("/orvo/RESS/R00001-13"), "Cnx_1")) << Get("/orvo/RESS/R00001-13");

  const std::vector<std::string> shots = {"sma_site_parameters.png", "sma_site_devices.png",
                                          "sma_device.png"};
  const fs::path shot_dir = ScreenshotFolder("look/sma", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/sma_pages.mjs", {program_.Url(""), "admin", kPassword, shot_dir}, 300,
                    [&] { PassRequestPeriods(); });
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The password field is blank again once validated, and the logger got the digest of what was typed.
  EXPECT_EQ(LineOf(run.Out, "PASSWORD"), "") << run.Out;
  EXPECT_TRUE(logger_.WaitFor(std::string("\"passwd\":\"") + kDigest + "\"", 1)) << logger_.Output();
  const std::vector<TPageStep> expects = {
      {"site_parameters", {"Cnx_1", "Effacer le mot de passe"}},
      {"site_devices", {"Box"}},
      {"device", {"Appareil SMA", "Valeur maximum", "Valeur lue", "PAR001 P1 0 50 10", "PAR002 P2 B"}},
  };
  ExpectPageSteps(run.Out, expects);
  // No step shows the digest.
  for (const TPageStep& e : expects)
    EXPECT_FALSE(Has(LineOf(run.Out, std::string("STEP ") + e.Step), kDigest)) << e.Step;
  // The options of P2 are a drop-down showing the value read.
  EXPECT_TRUE(Has(LineOf(run.Out, "STEP device"), "SELECTS B")) << LineOf(run.Out, "STEP device");
  for (const char* path : {"/orvo/RESS/R00001-13", "/orvo/RESS/R00001", "/orvo/RESS/R00001/SMA001-11"})
    EXPECT_FALSE(Has(Get(path), kDigest)) << path;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(shot_dir / shot)) << shot;
}

}  // namespace sma_e2e_test
