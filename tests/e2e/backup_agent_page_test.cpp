// The backup transmission agent in the running program: made on the agents list, its settings posted as a
// person types them (stored clamped, a bad address refused, the password kept out of the page), and its
// connection and discriminant-group tabs shown in headless Chromium.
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

namespace backup_agent_e2e {

constexpr const char* kPassword = "Backup-Pw1";

class BackupAgentPages : public TProgramPagesFixture {
 protected:
  BackupAgentPages() : TProgramPagesFixture("backup-agent", kPassword) {}
};

TEST_F(BackupAgentPages, TheConnectionTabShowsTheSettingsAndKeepsThePasswordOut) {
  Post("/orvo/Telegestion-2?ZIRClass=115");
  const std::string list = Get("/orvo/Telegestion");
  EXPECT_NE(list.find("Secours LAN"), std::string::npos) << list;
  Post("/orvo/Telegestion/T001-3",
       {"orvo.Telegestion.T001.PhoneNumber=0457", "orvo.Telegestion.T001.User=backup",
        "orvo.Telegestion.T001.PSW=Rescue-Secret-9", "orvo.Telegestion.T001.DestIP=10.1.2.300",
        "orvo.Telegestion.T001.DestPort=70000", "orvo.Telegestion.T001.LineOffDelay=5",
        "orvo.Telegestion.T001.ROnlyOnChange=1"});
  Post("/orvo/Telegestion/T001-3", {"orvo.Telegestion.T001.DelayDiscr=40000"});
  const std::string tab = Get("/orvo/Telegestion/T001-3");
  EXPECT_NE(tab.find("value=\"0457\""), std::string::npos) << tab;
  EXPECT_NE(tab.find("value=\"10\""), std::string::npos) << tab;     // LineOffDelay 5 stores 10
  EXPECT_NE(tab.find("value=\"65535\""), std::string::npos) << tab;  // the port clamped
  EXPECT_NE(tab.find("value=\"32767\""), std::string::npos) << tab;  // DelayDiscr clamped
  EXPECT_EQ(tab.find("10.1.2.300"), std::string::npos) << tab;       // refused
  EXPECT_EQ(tab.find("Rescue-Secret-9"), std::string::npos) << tab;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/backup_agent", {"backup_connection.png", "backup_groups.png"});
  const TCaptured look = RunPageScript("tests/e2e/look/backup_agent_pages.mjs",
                                       {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(look.Out,
                  {{"backup_connection",
                    {"Connexion", "Surveillance", "Silence considéré comme une perte de connexion",
                     "Agent primaire", "Secours RTC", "Téléphone", "Mot de passe", "Adresse de destination",
                     "Port de destination", "Connexion RTC uniquement sur discrimination",
                     "Durée maximale de la communication déclenchée par discrimination"}},
                   {"backup_groups", {"Groupes discriminants"}}});
  EXPECT_EQ(LineOf(look.Out, "PASSWORD").find("Rescue"), std::string::npos) << look.Out;
  EXPECT_EQ(LineOf(look.Out, "CHECKED"), "0") << look.Out;  // no discriminant group at first
}

}  // namespace backup_agent_e2e
