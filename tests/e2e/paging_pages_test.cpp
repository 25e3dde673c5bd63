// The pages of the pager agents in the running program, seen in a browser: an ESPA agent made on the agents
// list (its parameters with a number of transmissions of 12 written and 9 kept, its message format tab),
// a TAP agent with its password set (a blank password field: the password never reaches a page), and a
// LAN connection of the TAP protocol with its parity choice and its "Acquire all" button.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace paging_pages_e2e {

constexpr const char* kPassword = "Paging-Pw-1";
constexpr const char* kSecret = "s3cr3tPG";

class PagingPages : public TProgramPagesFixture {
 protected:
  PagingPages() : TProgramPagesFixture("paging-pages", kPassword) {}
};

TEST_F(PagingPages, TheAgentsAndTheConnectionShowTheirSettings) {
  if (HasFatalFailure()) return;
  Post("/orvo/Telegestion-2?ZIRClass=122");
  Post("/orvo/Telegestion/T001", {"orvo.Telegestion.T001.SendCount=12", "orvo.Telegestion.T001.InfoBeep=10",
                                  "orvo.Telegestion.T001.Priority=2"});
  Post("/orvo/Telegestion-2?ZIRClass=119");
  Post("/orvo/Telegestion/T002",
       {std::string("orvo.Telegestion.T002.PSW=") + kSecret, "orvo.Telegestion.T002.PhoneNumber=0123"});
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=25"});
  EXPECT_EQ(Get("/orvo/Telegestion/T002").find(kSecret), std::string::npos);

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/paging", {"espa_parameters.png", "espa_format.png", "tap_parameters.png", "tap_connection.png"});
  const TCaptured look =
      RunPageScript("tests/e2e/look/paging_pages.mjs", {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  EXPECT_EQ(look.Out.find(kSecret), std::string::npos) << look.Out;
  const std::string espa = LineOf(look.Out, "STEP espa_parameters");
  for (const char* shows : {"Media Type -> ESPA 4.4.4", "Nb. de bips", "10 Bips", "Type d'appel",
                            "Nb. de transmissions", "Priorité", "Important", "Connexion", "Format"})
    EXPECT_NE(espa.find(shows), std::string::npos) << shows << "\n" << espa;
  EXPECT_EQ(LineOf(look.Out, "VALUE SendCount"), "9") << look.Out;  // 12 written, 9 kept
  EXPECT_EQ(LineOf(look.Out, "VALUE InfoBeep"), "10") << look.Out;
  EXPECT_EQ(LineOf(look.Out, "VALUE Priority"), "2") << look.Out;
  const std::string format = LineOf(look.Out, "STEP espa_format");
  for (const char* shows : {"Format du message", "Exemple de résultat", "Ress:"})
    EXPECT_NE(format.find(shows), std::string::npos) << shows << "\n" << format;
  const std::string tap_page = LineOf(look.Out, "STEP tap_parameters");
  EXPECT_EQ(LineOf(look.Out, "VALUE PhoneNumber"), "0123") << look.Out;
  for (const char* shows : {"Media Type -> TAP", "Temps d'attente sans échanges", "Numéro de téléphone",
                            "Parité 8 bits", "Mot de passe"})
    EXPECT_NE(tap_page.find(shows), std::string::npos) << shows << "\n" << tap_page;
  EXPECT_EQ(LineOf(look.Out, "PASSWORD").find("type=password value=empty"), 0u) << look.Out;
  const std::string cnx = LineOf(look.Out, "STEP tap_connection");
  for (const char* shows : {"TAP", "Parité", "Aucune", "Paire", "Toujours à 0"})
    EXPECT_NE(cnx.find(shows), std::string::npos) << shows << "\n" << cnx;
  EXPECT_NE(LineOf(look.Out, "BUTTONS").find("submit:Acquitter"), std::string::npos) << look.Out;
}

}  // namespace paging_pages_e2e
