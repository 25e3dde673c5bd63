// The SMS script resource in the running program: made through the resource folder's page, its parameters
// tab shows the GSM network choice, the sender filter (set without blanks) and the maximum number of sends,
// in headless Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSmsResourcePassword = "Sms-Res-Pw1";

TEST(SmsScriptResourcePage, ShowsItsParameters) {
  char tmpl[] = "/tmp/orvo-sms-e2e-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const uint16_t http = FreePort();
  TProcess program;
  ASSERT_TRUE(program.Start({ORVO_BINARY, "--data-dir", (dir / "data").string(), "--http-port",
                             std::to_string(http), "--listen", "127.0.0.1", "--admin-password",
                             kSmsResourcePassword, "--save-on-exit", "no"}));
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  auto url = [&](const std::string& path) { return "http://127.0.0.1:" + std::to_string(http) + path; };
  RunCurl({"-u", std::string("admin:") + kSmsResourcePassword, url("/orvo/RESS-36?ZODClass=309")});
  AdminPost(url("/orvo/RESS/R00001-13"), kSmsResourcePassword,
            {"orvo.RESS.R00001.RxFilter= +33 6 12", "orvo.RESS.R00001.TxMax=5"});
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = fs::path(ORVO_TEST_BINARY_DIR) / "look" / "sms_script";
  fs::create_directories(out);
  TCaptured run =
      RunCaptured({"/usr/bin/node", ORVO_TEST_SOURCE_DIR "/tests/e2e/look/script_driver_resource.mjs",
                   url("/orvo/RESS/R00001"), "admin", kSmsResourcePassword, out.string()},
                  nullptr, 60);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The program's language is French.
  for (const char* shows : {"Réseau GSM", "Réception de SMS", "Filtrage de l'expéditeur par adresse",
                            "Emission de SMS", "Nombre maximum d'envoi", "orvo.RESS.R00001.RxFilter=+33612",
                            "orvo.RESS.R00001.TxMax=5", "orvo.RESS.R00001.Net=---"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  EXPECT_EQ(program.Stop(), 0);
  fs::remove_all(dir);
}

}  // namespace
