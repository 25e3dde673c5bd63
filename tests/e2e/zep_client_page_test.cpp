// The data-center client's pages in the running program, in headless Chromium: the status with its
// statistics and manual call buttons, and the parameters with the account code and the two sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace zep_client_e2e {

constexpr const char* kPassword = "Zep-Pw1";

class ZepClientPages : public TProgramPagesFixture {
 protected:
  ZepClientPages() : TProgramPagesFixture("zep-client", kPassword) {}
};

TEST_F(ZepClientPages, StatusAndParametersShowWhatAPersonSetsAndReads) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/zep_client", {"zep_status.png", "zep_parameters.png"});
  const TCaptured look = RunPageScript("tests/e2e/look/zep_client_pages.mjs",
                                       {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(
      look.Out,
      {{"status",
        {"Etat:", "Repos", "Statistiques des échanges avec le Data-Center", "Echanges en erreur",
         "Initialiser les statistiques", "Synchronisation des structures", "Envoi de toutes les données",
         "Suspendre la connexion", "Paramètres", "Liste des flux", "Liste des reflets"}},
       {"parameters",
        {"Compte d'affaire", "Identifiant de l'affaire (ZAC)", "Périodicité des échanges",
         "Durée maximum d'une connexion (s)", "Scénario de connexion",
         "Connexions principales au Data-Center (A)", "Connexions de secours (B)", "Connexion 1",
         "Tentatives de connexion"}}});
  EXPECT_EQ(LineOf(look.Out, "ZAC"), "ZAC############") << look.Out;
}

}  // namespace zep_client_e2e
