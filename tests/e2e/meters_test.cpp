// The electricity meters in the real program, in headless Chromium: a PME-PMI meter (type, option and
// connection on its parameters tab, its catalogue variables, its tariff periods and the popup of tariff
// presets), a single-phase standard tele-information meter whose "Tout sélectionner" leaves out the
// three-phase values, and two imported measures placed in the application file before the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/meters/measures.h"
#include "fieldbus/meters/site.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace meters_e2e_test {

constexpr const char* kPassword = "Meters-Pw-1";

// R00001 a PME-PMI meter with three variables and the periods of preset 1; R00002 a Linky single-phase
// standard meter (made by the system, as a gateway module would); E00001 and P00001 two measures.
void PlaceMeters(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* pme = static_cast<TNodRessIECptPmePmi*>(
        registry->FindOrCreateChild(&ClassTNodRessIECptPmePmi, "R00001", true));
    ASSERT_NE(pme, nullptr);
    pme->SetChildValue(kMeterOptTarif, [] {
      TZODValue v;
      ValueFromLong(v, 11);
      return v;
    }());
    for (int i : {2, 10, 33}) pme->SetCatalogueVariable(i, false);
    pme->ApplyPreset(1);
    auto* tic = static_cast<TNodRessIEEuridisXXX*>(
        registry->FindOrCreateChild(&ClassTNodRessIECptEuridisTIC, "R00002", true));
    ASSERT_NE(tic, nullptr);
    SetChildLong(*tic, kMeterEKind, 16);
    auto* energy =
        static_cast<TNodRessImportMC*>(registry->FindOrCreateChild(&ClassTNodRessImportMCEA, "E00001", true));
    ASSERT_NE(energy, nullptr);
    SetChildLong(*energy, kMeasureWeight, 1);
    SetChildDouble(*energy, kMeasureThreshold, 10);
    SetChildLong(*energy, kMeasureHyperStatus, 1);
    energy->SetImportedValue(1234567);
    auto* power =
        static_cast<TNodRessImportMI*>(registry->FindOrCreateChild(&ClassTNodRessImportMIPA, "P00001", true));
    ASSERT_NE(power, nullptr);
    SetChildDouble(*power, kMeasureWMin, 10);
    SetChildDouble(*power, kMeasureWMax, 20);
    power->SetImportedValue(25);
  });
}

TEST(MetersE2E, MeterSitesPeriodsAndMeasuresAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("meters-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceMeters(program.DataDir());
  if (HasFatalFailure()) return;
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  // The measures run from 3 s after the start, which the program's clock passes at once.
  ASSERT_TRUE(program.SkipClock(3000)) << program.Output();
  const std::vector<std::string> shots = {
      "pme_parameters.png",    "pme_variables.png", "pme_periods.png",     "pme_periods_ticked.png",
      "pme_presets.png",       "tic_variables.png", "tic_second_page.png", "tic_ticked.png",
      "tic_selected.png",      "period.png",        "period_format.png",   "energy_status.png",
      "energy_parameters.png", "power_status.png"};
  const fs::path out = ScreenshotFolder("look/meters", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/meters_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"pme_parameters",
       {"Compteur", "Configuration", "Soutirage & Injection", "Communication", "Connexion"},
       {"Type du compteur"}},
      {"pme_variables",
       {"Liste des variables : Compteur PME-PMI", "EA_s", "PTCOUR1", "EAP_s", "EA_i", "CHECKED 3"},
       {}},
      {"pme_periods",
       {"Périodes tarifaires", "Heures Pleines Hiver", "Heures Creuses Eté", "Heures de Pointe",
        "Aide au choix des périodes tarifaires", "CHECKED 4"},
       {}},
      // A period ticked and posted makes its resource.
      {"pme_periods_ticked", {"Périodes tarifaires", "CHECKED 5"}, {}},
      {"pme_presets",
       {"Sélectionner l'option tarifaire de ce compteur", "Option tarifaire", "Tarif Jaune EJP (TJ EJP)"},
       {}},
      {"tic_variables",
       {"Liste des variables : Compteur Linky Monophasé (mode et contrat Standard)", "IRMS1", "CHECKED 0",
        "Tout sélectionner"},
       {"IRMS2", "URMS3"}},
      // 46 entries, eight rows of five a page: the second page holds the last six; the boxes ticked on both
      // pages made their variables, those of the first page kept when the second was posted.
      {"tic_second_page", {"RELAIS", "PPOINTE", "CHECKED 0", "2 / 2", "Enfants (2)"}, {"IRMS1"}},
      {"tic_ticked", {"IRMS1", "PRM", "CHECKED 2", "/ 2"}, {"PPOINTE"}},
      {"tic_ticked_both", {"SECOND 1", "Enfants (3)"}, {}},
      {"tic_selected",
       {"IRMS1", "SMAXSN", "CHECKED 40", "Enfants (46)", "Type du compteur: Compteur Linky Monophasé"},
       {"IRMS2", "EAIT"}},
      {"period", {"Etat: 0", "Format Etat"}, {}},
      {"period_format",
       {"Format de l'état", "HyperText de l'état", "Tags disponibles", "^1 Energie active consommée",
        "^4 Energie active produite", "^7 Puissance souscrite", "^8 Activité"},
       {}},
      {"energy_status",
       {"Energie cumulée = 1234,6 kWh, partielle = 0,0 kWh", "Energie partielle",
        "Seuil d'énergie partielle (kWh)", "Paramètres d'exploitation"},
       {}},
      {"energy_parameters",
       {"Valeur d'exploitation", "Unité", "kWh", "Nombre de décimales", "Format de l'état"},
       {}},
      {"power_status", {"25,0 W Alarme Seuil Max.", "Seuil maximum (W)", "Hystérésis des seuils (W)"}, {}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace meters_e2e_test
