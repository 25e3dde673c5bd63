// An analog set-point on its page in headless Chromium (build/look/setpoint.png): a value typed by the
// administrator shows with its decimals and unit, and the status names the administrator as its author.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetPointPagePassword = "SetPt-Page-Pw1";

TEST(SetPointPage, AValueTypedOnThePageShowsWithItsAuthor) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("setpoint-e2e");
  ASSERT_TRUE(program.Start(kSetPointPagePassword)) << program.Output();
  const std::string pass = kSetPointPagePassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), pass, fields);
  };
  // A new analog set-point (class 328) with one decimal, the unit °C and the template "^2 ^4 (^1)".
  get("/orvo/RESS-36?ZODClass=328");
  post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Decimal=1",
                                "orvo.RESS.R00001.Unit=\xB0"
                                "C"});
  post("/orvo/RESS/R00001-38", {"orvo.RESS.R00001.KeyStrEtat=^2 ^4 (^1)"});
  ASSERT_NE(get("/orvo/RESS/R00001-38").find("(^1)"), std::string::npos) << get("/orvo/RESS/R00001-38");

  const fs::path out = ScreenshotFolder("look", {"setpoint.png"});
  TCaptured run = RunPageScript("tests/e2e/look/setpoint_page.mjs",
                                {program.Url(), "admin", pass, out.string(), "orvo/RESS/R00001"}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // What a person reads: the value rounded to its decimal, the status with the unit and the author.
  EXPECT_NE(LineOf(run.Out, "STEP value").find("21,3"), std::string::npos) << run.Out;
  const std::string shown = LineOf(run.Out, "STEP page");
  for (const char* shows : {"Etat: 21,3 °C (Admin)", "Consigne", "Format Etat"})
    EXPECT_NE(shown.find(shows), std::string::npos) << shows << "\n" << shown;
  EXPECT_TRUE(fs::exists(out / "setpoint.png"));

  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
