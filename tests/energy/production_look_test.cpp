// A production unit in the real program, in headless Chromium: its Commands tab with the three command
// buttons and the planned sequence, the Work popup, the record store's settings tab and the unit's sprite in
// the resource list, as a person sees them (build/look/production/*.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "energy/production/production_unit.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"

namespace fs = std::filesystem;

namespace production_look_test {

constexpr const char* kPassword = "Unit-Pw-1";

TEST(ProductionUnitLook, TheCommandsTabAndTheWorkPopupAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("production");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* up = registry->FindOrCreateChild(&ClassTNodRessUP, "UP", true);
    ASSERT_NE(up, nullptr);
    SetChildLong(*up, kUPRunTimeMin, 1200);
    SetChildBoolean(*up, kRessSpriteEnabled, true);
    SetChildBoolean(*up, kRessZCAEnabled, true);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {"commands.png", "work.png", "store.png", "list.png"};
  const fs::path out = ScreenshotFolder("look/production", shots);
  TCaptured run =
      RunPageScript("tests/energy/look/production_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  ExpectPageSteps(
      run.Out, {{"commands",
                 {"Etat:", "Unité de production arrêtée", "Commande immédiate", "Arrêt", "Veille", "Marche",
                  "Commandes planifiées"}},
                {"work",
                 {"Quelle commande souhaitez-vous faire?", "Marche pendant (s)", "(Minimum: 1200 s)",
                  "Retour définitif", "Marche jusqu'à la prochaine commande: ---", "OK", "Annuler"}},
                {"store",
                 {"Relevé automatique sur changement des données",
                  "RunID, Return, Ready, Abort, Warning, Coupling, Run, Stop, CanPreheat",
                  "Relevé périodique pendant la production", "Nombre de relevés maximum en mémoire"}},
                {"list", {"UP", "Unité de production arrêtée"}}});
  // The sprite's step picture is served and drawn at its size.
  EXPECT_EQ(LineOf(run.Out, "SPRITE"), "21") << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace production_look_test
