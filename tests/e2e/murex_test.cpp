// The ring bridge, its ring sensors and their energy measurement nodes in the real program, in headless
// Chromium: a bridge with no hub (its status and its slot list), a single-phase sensor with two circuits and
// a three-phase three-wire 3x2000A sensor placed in the application file before the start, their parameters
// and maintenance tabs, and the status, parameters and variables tabs of their energy nodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/murex/sensor.h"
#include "fieldbus/yloop/bridge.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/saved_tree.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace murex_e2e_test {

constexpr const char* kPassword = "Murex-Pw-1";

void PlaceRing(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* bridge = registry->FindOrCreateChild(&ClassTNodRessJYBridge, "R00001", true);
    ASSERT_NE(bridge, nullptr);
    TNod* single = bridge->FindOrCreateChild(&ClassTNodRessJYS_Murex3_32, "Murex1", true);
    ASSERT_NE(single, nullptr);
    single->SetChildValue(kJYPhaseCount, Long(2));
    TNod* three = bridge->FindOrCreateChild(&ClassTNodRessJYS_Murex3_2000, "Murex2", true);
    ASSERT_NE(three, nullptr);
    three->SetChildValue(kJYSectorType, Long(0));
    three->SetChildValue(kJYMode, Long(1));
    three->SetChildValue(kJYRange, Long(3));
  });
}

TEST(MurexE2E, TheRingAndItsEnergyNodesAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("murex-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceRing(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {
      "bridge_status.png",    "bridge_parameters.png", "sensor_parameters.png", "sensor_maintenance.png",
      "three_parameters.png", "node_status.png",       "node_parameters.png",   "node_variables.png",
      "tri_variables.png",    "tri_parameters.png"};
  const fs::path out = ScreenshotFolder("look/murex", shots);
  TCaptured run = RunPageScript("tests/e2e/look/murex_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"bridge_status", {"Status: Unconnected"}, {}},
      {"bridge_parameters",
       {"Communication", "Connection", "Voie 1", "Voie 4", "Murex 3x32A", "Murex 3x2000A"},
       {}},
      {"sensor_parameters",
       {"Cycle d'acquisition", "Réseau électrique", "Monophasé", "Nombre de phases"},
       {"Gamme de mesure"}},
      {"sensor_maintenance",
       {"Indicateurs systèmes", "Redémarrage capteur", "Remplacer le Murex", "Enable"},
       {}},
      {"three_parameters",
       {"Triphasé", "3 fils (triangle)", "Gamme de mesure", "0 - 1750 A"},
       {"Nombre de phases"}},
      {"node_status", {"Etat: Défaut", "Défaut tension"}, {}},
      {"node_parameters",
       {"Choix de la représentation", "Initialisation", "Energie Active", "Energie Réactive",
        "Energie Apparente", "Initialiser la valeur"},
       {"Total"}},
      {"node_variables",
       {"Liste des variables", "Energie Active", "Fréquence", "CHECKED 10"},
       {"Energie Active L1"}},
      {"tri_variables", {"Energie Active Totale", "Tension L1", "Tension L3", "CHECKED 10"}, {"Tension L2"}},
      {"tri_parameters", {"Total", "Initialiser la valeur"}, {"L2"}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace murex_e2e_test
