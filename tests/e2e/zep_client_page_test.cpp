// The data-center client's pages in the running program, in headless Chromium: the status with its
// statistics and manual call buttons, and the parameters with the account code and the two sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/patterns.h"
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
  // A digital set-point published as a commandable point, and a text set-point without a companion.
  Post("/orvo/RESS-36?ZODClass=327");
  Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.PTClass=720", "orvo.RESS.R00001=1"});
  Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.PT=1"});
  Post("/orvo/RESS-36?ZODClass=329");
  const fs::path out = ScreenshotFolder(
      "look/zep_client", {"zep_status.png", "zep_parameters.png", "zep_senders.png", "zep_editor.png",
                          "zep_add.png", "zep_filter_companion.png", "zep_filter_none.png"});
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
         "Tentatives de connexion"}},
       {"senders",
        {"ID", "Ressource", "Communication", "Commandable", "Nombre de commandes planifiées", "R00001"}},
       {"editor",
        {"Ressources avec reflets", "Ajouter des reflets", "Type de ressource", "Type de reflet", "R00001",
         "Supprimer le reflet de la ressource"}},
       {"add", {"Type de reflet", "R00002"}},
       // Found by its companion's class only, whatever the case typed.
       {"filter_companion",
        {"R00001", "La recherche s'effectue sur les colonnes: Ressource, Type de ressource, Type de reflet"}},
       {"filter_none", {"La recherche s'effectue sur les colonnes: Ressource, Type de ressource"}},
       {"filter_cleared", {"R00002"}}});
  EXPECT_EQ(LineOf(look.Out, "STEP filter_none").find("R00002"), std::string::npos) << look.Out;
  EXPECT_EQ(LineOf(look.Out, "ZAC"), "ZAC############") << look.Out;
  const std::string editor = LineOf(look.Out, "STEP editor");
  EXPECT_EQ(editor.find("R00002"), std::string::npos) << "only resources with a companion: " << editor;
  // The removal is a POST of the resource's serial number: the set-point then has no companion.
  const std::string page = Get("/orvo/RESS/RZEPCust-1043");
  const std::vector<std::string> serial = FirstMatch(page, "name=\"NodId\" value=\"([0-9]+)\"");
  ASSERT_FALSE(serial.empty()) << page;
  Post("/orvo/RESS/RZEPCust-1043", {"NodId=" + serial[1]});
  EXPECT_EQ(Get("/orvo/RESS/RZEPCust-1043").find("R00001"), std::string::npos);
  EXPECT_NE(Get("/orvo/RESS/RZEPCust-1044").find("R00001"), std::string::npos);
}

}  // namespace zep_client_e2e
