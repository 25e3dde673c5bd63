// A COM network in the running program, its port mapped by a setting to one end of a socat pseudo-terminal
// pair: switched on through the hardware page, its page shows the port and the line settings, a speed
// choice changes the speed only, and a port whose device is missing shows "Error Media".
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/pty_pair.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kComNetworkPagePassword = "Com-Page-Pw1";

class ComNetworkPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    ASSERT_TRUE(program_.Start(kComNetworkPagePassword, {"--set", "SERIAL.COM1=" + pair_.Near()}))
        << program_.Output();
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Url(const std::string& path) const { return program_.Url(path); }
  // curl as the administrator; the answer's non-breaking blanks read as blanks.
  std::string Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", std::string("admin:") + kComNetworkPagePassword});
    return AsRead(RunCurl(std::move(args)).Out);
  }
  std::string Post(const std::string& path, const std::string& body) {
    return Curl({"--data-raw", body, Url(path)});
  }
  // The COM page once it shows the text (the network applies its switch on its next tick).
  std::string PageShowing(const std::string& shows) {
    std::string page;
    for (const double end = Deadline(20); Now() < end;) {
      page = Curl({Url("/Net/COM1")});
      if (page.find(shows) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }

  TPtyPair pair_;
  TTestProgram program_{"com-e2e"};
};

TEST_F(ComNetworkPage, TheCom1NetworkOpensItsPortAndShowsItsLineSettings) {
  Post("/Net", "Net.COM1Std=1");
  Post("/Net/COM1", "Net.COM1=1");
  std::string page = PageShowing("COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit");
  EXPECT_NE(page.find("COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit"), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"V_19200 Bauds\""), std::string::npos) << page;
  EXPECT_EQ(page.find("Error Media"), std::string::npos) << page;
  // The speed choice changes the speed only.
  Post("/Net/COM1", "Net.COM1.Format=V_19200%20Bauds");
  page = PageShowing("COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit");
  EXPECT_NE(page.find("COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit"), std::string::npos) << page;

  // What a person sees, in headless Chromium (build/look/com_network.png).
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look", {"com_network.png"});
  TCaptured run = RunPageScript(
      "tests/e2e/look/disk_page.mjs",
      {Url("/Net/COM1"), "admin", kComNetworkPagePassword, (out / "com_network.png").string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const char* shows :
       {"COM1", "Valide", "Start, Ok", "Format", "COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
}

TEST_F(ComNetworkPage, AMissingDeviceShowsErrorMedia) {
  pair_.Kill();
  Post("/Net", "Net.COM1Std=1");
  Post("/Net/COM1", "Net.COM1=1");
  std::string page = PageShowing("Error Media");
  EXPECT_NE(page.find("Error Media"), std::string::npos) << page;
}

}  // namespace
