// The slot modules of the bus gateway in the real program, in headless Chromium: a 517 gateway with a
// meter-interface module in slot 1 and a sensor-interface module in slot 2 placed in the application file,
// an update file on the flash disk; the gateway's firmware update row and its Start/Cancel button, the
// meter module's Configuration tab in both modes, its monitor popup and download, and the sensor module's
// Parameters tab (screenshots in build/look/gateway_modules/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/meter_modules.h"
#include "fieldbus/gateway/sensor_modules.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/murex/sensor.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tests/e2e/gateway_fixture.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace gateway_modules_pages_e2e_test {

constexpr const char* kPassword = "Gateway-Pw-2";

void PlaceModules(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* gw = PlaceGatewayIn(tree, 53, 0x00530001);
    ASSERT_NE(gw, nullptr);
    SetChildText(*gw, kKeda507FileUpd, "GW517.QV31APP");
    ASSERT_NE(gw->FindOrCreateChild(&ClassTNodRessKEDA515, "KEDA01", true), nullptr);
    TNod* sensors = gw->FindOrCreateChild(&ClassTNodRessKEDA516, "KEDA02", true);
    ASSERT_NE(sensors, nullptr);
    ASSERT_NE(sensors->FindOrCreateChild(&ClassTNodRessJYS_Murex3_32, "Murex1", true), nullptr);
  });
}

TEST(GatewayModulesPagesE2E, TheMeterAndSensorModulesAndTheUpdateAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("gateway-modules-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceModules(program.DataDir());
  if (HasFatalFailure()) return;
  PlaceFileInSavedImage(program.DataDir(), "GW517.QV31APP", ":KEDA517.HEX|FE\r\n:00000001FF\r\n");
  PlaceFileInSavedImage(program.DataDir(), "NOTES.INI", "x");
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  const std::vector<std::string> shots = {"gateway_update.png", "gateway_update_requested.png",
                                          "meter_config.png",   "meter_monitor.png",
                                          "meter_euridis.png",  "sensor_parameters.png"};
  const fs::path out = ScreenshotFolder("look/gateway_modules", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/gateway_modules_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      // The update files of the flash disk only, the chosen one with its Start button.
      {"gateway_update",
       {"Mise à jour KEDA517 --- GW517.QV31APP Démarrer"},
       {"NOTES.INI", "GW517.QV31APP Annuler"}},
      {"gateway_update_requested",
       {"Mise à jour KEDA517 --- GW517.QV31APP Annuler"},
       {"GW517.QV31APP Démarrer"}},
      {"meter_config",
       {"Communication", "Protocole", "Moniteur Télé-Info Client", "SELECTED Télé-Info Client"},
       {"Ajouter un compteur EURIDIS"}},
      {"meter_monitor",
       {"Moniteur Télé-Info Client KEDA01", "AREA 1", "Exporter le moniteur", "Effacer le moniteur"},
       {}},
      {"meter_euridis",
       {"Protocole", "SELECTED EURIDIS", "Ajouter un compteur EURIDIS"},
       {"Moniteur Télé-Info Client"}},
      {"sensor_parameters", {"Capteurs", "Voie 1", "Voie 4", "Murex 3x32A"}, {"Voie 5"}},
  };
  ExpectPageSteps(run.Out, expects);
  EXPECT_NE(run.Out.find("DOWNLOAD MonitorTIC_KEDA01.Txt 0"), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace gateway_modules_pages_e2e_test
