// The pages of a protocol site and of an import/export point in headless Chromium, in the real program:
// what a person reads on the state, statistics, parameters, status format and diagram tabs, and that a
// manual value typed on the state tab reaches the point's Output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kImportExportPagesPassword = "IE-Pages-Pw1";

}  // namespace

TEST(ImportExportPagesE2E, SiteAndPointTabsInTheBrowser) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("ie-e2e");
  ASSERT_TRUE(program.Start(kImportExportPagesPassword)) << program.Output();
  const fs::path out = ScreenshotFolder(
      "look/import_export", {"ie_state.png", "ie_parameters.png", "ie_diagram.png", "ie_site.png"});
  TCaptured run = RunPageScript("tests/e2e/look/import_export_pages.mjs",
                                {program.Url(), "admin", kImportExportPagesPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  struct Expect {
    const char* Step;
    std::vector<const char*> Shows;
  };
  const Expect expects[] = {
      {"created", {"R00002", "Import/Export réel"}},
      // The import side forced to 12,5: the Output shows through the template "^3 ^7" with the unit.
      {"state",
       {"Etat : 12,5 kW", "Export", "Import", "Automatique/Manuel", "Valeur", "Seuil maximum",
        "Seuil minimum", "Hystérésis des seuils"}},
      {"statistics",
       {"Statistiques d'export", "Nombre d'exports", "Statistiques d'import", "Nombre d'imports",
        "Nombre d'erreurs"}},
      {"parameters", {"Mode opératoire", "Type", "Valeur d'exploitation", "Unité", "Nombre de décimales"}},
      {"format",
       {"Format d'état", "HyperTexte d'état", "Balises disponibles", "^1 Valeur de synthèse",
        "^7 Valeur de l'unité"}},
      {"diagram",
       {"Préparation de la procédure d'export", "Traitement de la demande d'export", "Limite haute"}},
      {"site", {"Etat :", "Non connecté"}},
  };
  for (const Expect& e : expects) {
    const std::string line = LineOf(run.Out, std::string("STEP ") + e.Step);
    for (const char* shows : e.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << e.Step << ": " << shows << "\n" << line;
  }
  for (const char* shot : {"ie_state.png", "ie_parameters.png", "ie_diagram.png", "ie_site.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}
