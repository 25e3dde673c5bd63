// The SMS script resource in the running program: made through the resource folder's page, its parameters
// tab shows the GSM network choice, the sender filter (set without blanks) and the maximum number of sends,
// in headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSmsResourcePassword = "Sms-Res-Pw1";

TEST(SmsScriptResourcePage, ShowsItsParameters) {
  TTestProgram program("sms-e2e");
  ASSERT_TRUE(program.Start(kSmsResourcePassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  auto url = [&](const std::string& path) { return program.Url(path); };
  RunCurl({"-u", std::string("admin:") + kSmsResourcePassword, url("/orvo/RESS-36?ZODClass=309")});
  AdminPost(url("/orvo/RESS/R00001-13"), kSmsResourcePassword,
            {"orvo.RESS.R00001.RxFilter= +33 6 12", "orvo.RESS.R00001.TxMax=5"});
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/sms_script", {"script_driver_parameters.png"});
  TCaptured run = RunPageScript("tests/e2e/look/script_driver_resource.mjs",
                                {url("/orvo/RESS/R00001"), "admin", kSmsResourcePassword, out}, 60);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The program's language is French.
  for (const char* shows : {"Réseau GSM", "Réception de SMS", "Filtrage de l'expéditeur par adresse",
                            "Emission de SMS", "Nombre maximum d'envoi", "orvo.RESS.R00001.RxFilter=+33612",
                            "orvo.RESS.R00001.TxMax=5", "orvo.RESS.R00001.Net=---"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  EXPECT_TRUE(fs::exists(out / "script_driver_parameters.png"));
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
