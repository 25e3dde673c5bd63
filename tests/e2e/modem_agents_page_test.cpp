// The agents that call over modems in the running program: the DTMF pager, SMS and tele-supervision agents
// are made on the agents list, the pager's settings are posted as a person types them (and stored filtered),
// and the pages are shown in headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace modem_agents_e2e {

constexpr const char* kPassword = "Modem-Agent-Pw1";

class ModemAgentPages : public TProgramPagesFixture {
 protected:
  ModemAgentPages() : TProgramPagesFixture("modem-agents", kPassword) {}
};

TEST_F(ModemAgentPages, TheAgentsShowTheirSettings) {
  for (int class_id : {123, 117, 116, 114, 124})
    Post("/orvo/Telegestion-2?ZIRClass=" + std::to_string(class_id));
  const std::string list = Get("/orvo/Telegestion");
  for (const char* shows : {"DTMF Pager", "GSM-SMS", "T003", "Vers ordinateur", "Vers Ferudo"})
    EXPECT_NE(list.find(shows), std::string::npos) << shows << list;
  Post("/orvo/Telegestion/T001",
       {"orvo.Telegestion.T001.PhoneNumber=01 23-45p", "orvo.Telegestion.T001.Identity=12AB#x9",
        "orvo.Telegestion.T001.Format=1"});
  Post("/orvo/Telegestion/T003", {"orvo.Telegestion.T003.Protocol=5"});
  const std::string pager = Get("/orvo/Telegestion/T001");
  EXPECT_NE(pager.find("value=\"012345\""), std::string::npos) << pager;
  EXPECT_NE(pager.find("value=\"12AB#9\""), std::string::npos) << pager;
  // The PC agent: its backups keep dial characters only; a protocol it does not speak is not kept.
  Post("/orvo/Telegestion/T004",
       {"orvo.Telegestion.T004.PhoneNumber=0140", "orvo.Telegestion.T004.PhoneNumberAlt1=01 41;ATH",
        "orvo.Telegestion.T004.PhoneNumberAlt3=0143", "orvo.Telegestion.T004.Protocol=29"});
  Post("/orvo/Telegestion/T005", {"orvo.Telegestion.T005.Protocol=5"});
  const std::string pc = Get("/orvo/Telegestion/T004");
  EXPECT_NE(pc.find("value=\"0141AT\""), std::string::npos) << pc;
  EXPECT_NE(pc.find("value=\"0143\""), std::string::npos) << pc;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/modem_agents", {"pager_parameters.png", "sms_format.png", "telesupervision_parameters.png",
                            "pc_parameters.png", "ferudo_parameters.png"});
  const TCaptured look = RunPageScript("tests/e2e/look/modem_agents_pages.mjs",
                                       {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(
      look.Out,
      {{"pager_parameters", {"Numéro de téléphone", "Identité", "Mode"}},
       {"sms_format", {"Format des SMS", "<<", "Ress:"}},
       {"telesupervision_parameters", {"Protocole", "Lien d'appel de tous les sites", "Relevé"}},
       {"pc_parameters",
        {"Media Type -> Vers ordinateur", "Numéro de téléphone", "1er numéro de secours",
         "2ème numéro de secours", "3ème numéro de secours", "Protocole"}},
       {"ferudo_parameters", {"Media Type -> Vers Ferudo", "3ème numéro de secours", "Protocole"}}});
  // The protocol chosen shows in its list; the one refused left the Ferudo agent without one.
  const std::string protocols = LineOf(look.Out, "PROTOCOL");
  EXPECT_NE(protocols.find("DORIX+|"), std::string::npos) << look.Out;
  EXPECT_NE(protocols.find("DORIX+|..."), std::string::npos) << look.Out;
  EXPECT_NE(LineOf(look.Out, "MODE").find("Attente fixe (S8), Format=Identité*Code*Etat"), std::string::npos)
      << look.Out;
}

}  // namespace modem_agents_e2e
