// The meter links' sites in the real program, in headless Chromium: a Euridis bus meter whose address does
// not fit its kind, a tele-information client site with two variables, an IEC 60870-5-102 meter without
// its "Cos Phi" pin and a Euridis bus concentrator of 36 entries (two pages of variables), placed in the
// application file before the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/iec102/site.h"
#include "fieldbus/meters/euridis/site.h"
#include "fieldbus/meters/tic_client/site.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace meter_links_e2e_test {

constexpr const char* kPassword = "Links-Pw-1";

TZODValue Text(const char* s) {
  TZODValue v;
  ValueFromStr(v, s);
  return v;
}

void PlaceSites(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* euridis = static_cast<TNodRessIESiteEuridisBUS*>(
        registry->FindOrCreateChild(&ClassTNodRessIESiteEuridisBUS, "R00011", true));
    ASSERT_NE(euridis, nullptr);
    SetChildLong(*euridis, kEuridisEKind, 2);
    euridis->SetChildValue(kEuridisAddress, Text("123456789012"));
    auto* tic = static_cast<TNodRessIESiteEuridisTeleInfo*>(
        registry->FindOrCreateChild(&ClassTNodRessIESiteEuridisTeleInfo, "R00012", true));
    ASSERT_NE(tic, nullptr);
    SetChildLong(*tic, kTicClientEKind, 1);
    for (int i : {3, 15}) tic->SetEntryVariable(i, false);
    auto* iec = static_cast<TNodRessIESiteIEC102*>(
        registry->FindOrCreateChild(&ClassTNodRessIESiteIEC102, "R00013", true));
    ASSERT_NE(iec, nullptr);
    SetChildDouble(*iec, kIec102Code, 4711);
    iec->SetValuePin(19, true);
    auto* paged = static_cast<TNodRessIESiteEuridisBUS*>(
        registry->FindOrCreateChild(&ClassTNodRessIESiteEuridisBUS, "R00014", true));
    ASSERT_NE(paged, nullptr);
    SetChildLong(*paged, kEuridisEKind, 5);
  });
}

TEST(MeterLinksE2E, SitePagesAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("meter-links-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceSites(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {
      "euridis_parameters.png", "euridis_variables.png", "tic_parameters.png",   "tic_variables.png",
      "iec102_status.png",      "iec102_parameters.png", "iec102_variables.png", "iec102_diagram.png",
      "euridis_paged.png",      "euridis_paged_2.png"};
  const fs::path out = ScreenshotFolder("look/meter_links", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/meter_links_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"euridis_parameters",
       {"Type du compteur", "Concentrateur Elec", "Incohérence possible!", "Fréquence de lecture",
        "Connexion EURIDIS"},
       {}},
      {"euridis_variables", {"Liste des variables : Concentrateur Elec", "CHECKED 0"}, {}},
      {"tic_parameters", {"Compteur Bleu Electronique Monophasé (CBEMM)", "Connexion"}, {}},
      {"tic_variables",
       {"Liste des variables : Compteur Bleu Electronique Monophasé (CBEMM)", "BASE.Index option Base",
        "PTEC.Periode Tarifaire", "CHECKED 2"},
       {}},
      {"iec102_status", {"Mode", "Numéro de série", "Date de la version du protocole"}, {}},
      {"iec102_parameters",
       {"Adresse du compteur", "Adresse du point de mesure (ASDU)", "Code d'accès",
        "Connexion IEC 60870-5-102", "Tempo cycle de lecture (s)", "CODE []"},
       {"4711"}},
      {"iec102_variables",
       {"Energie active totale consommée", "Cos Phi L3", "Alarme non critique", "CHECKED 27"},
       {}},
      // The diagram tab opens itself bigger in a window of its own.
      {"iec102_bigger", {"/R00013-9", "frSCH"}, {}},
      // 36 entries in four columns: eight rows on the first page, the last row on the second.
      {"euridis_paged", {"Concentrateur MAEC Ther/Eau v3", "BOXES 32", "Page", "/ 2"}, {}},
      {"euridis_second", {"BOXES 4", "/ 2"}, {}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace meter_links_e2e_test
