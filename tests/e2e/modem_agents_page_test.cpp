// The agents that call over modems in the running program: the DTMF pager, SMS and tele-supervision agents
// are made on the agents list, the pager's settings are posted as a person types them (and stored filtered),
// and the pages are shown in headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace modem_agents_e2e {

constexpr const char* kPassword = "Modem-Agents-Pw1";

class ModemAgentPages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Curl(const std::string& path, std::vector<std::string> fields, bool post) {
    std::vector<std::string> args = {"-s", "-u", std::string("admin:") + kPassword};
    if (post && fields.empty()) args.insert(args.end(), {"--data", ""});
    for (auto& f : fields) args.insert(args.end(), {"--data-urlencode", f});
    args.push_back(program_.Url(path));
    std::string page = RunCurl(args).Out;
    for (size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
    return page;
  }

  TTestProgram program_{"modem-agents"};
};

TEST_F(ModemAgentPages, TheAgentsShowTheirSettings) {
  for (int class_id : {123, 117, 116})
    Curl("/orvo/Telegestion-2?ZIRClass=" + std::to_string(class_id), {}, true);
  const std::string list = Curl("/orvo/Telegestion", {}, false);
  for (const char* shows : {"DTMF Pager", "GSM-SMS", "T003"})
    EXPECT_NE(list.find(shows), std::string::npos) << shows << list;
  Curl("/orvo/Telegestion/T001",
       {"orvo.Telegestion.T001.PhoneNumber=01 23-45p", "orvo.Telegestion.T001.Identity=12AB#x9",
        "orvo.Telegestion.T001.Format=1"},
       true);
  Curl("/orvo/Telegestion/T003", {"orvo.Telegestion.T003.Protocol=5"}, true);
  const std::string pager = Curl("/orvo/Telegestion/T001", {}, false);
  EXPECT_NE(pager.find("value=\"012345\""), std::string::npos) << pager;
  EXPECT_NE(pager.find("value=\"12AB#9\""), std::string::npos) << pager;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/modem_agents", {"pager_parameters.png", "sms_format.png", "telesupervision_parameters.png"});
  const TCaptured look = RunPageScript("tests/e2e/look/modem_agents_pages.mjs",
                                       {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  for (const char* shows : {"Numéro de téléphone", "Identité", "Mode"})
    EXPECT_NE(LineOf(look.Out, "STEP pager_parameters").find(shows), std::string::npos) << shows << look.Out;
  EXPECT_NE(LineOf(look.Out, "MODE").find("Attente fixe (S8), Format=Identité*Code*Etat"), std::string::npos)
      << look.Out;
  for (const char* shows : {"Format des SMS", "<<", "Ress:"})
    EXPECT_NE(LineOf(look.Out, "STEP sms_format").find(shows), std::string::npos) << shows << look.Out;
  for (const char* shows : {"Protocole", "Lien d'appel de tous les sites", "Relevé"})
    EXPECT_NE(LineOf(look.Out, "STEP telesupervision_parameters").find(shows), std::string::npos)
        << shows << look.Out;
}

}  // namespace modem_agents_e2e
