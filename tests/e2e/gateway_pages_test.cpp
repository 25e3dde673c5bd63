// The bus gateway's pages in the real program, in headless Chromium: a gateway placed in the module folder
// of the application file with a second-generation power supply in its power slot, its Configuration tab
// (network class of the port, base-unit selector, the slot table of base kind 4 with one type selector per
// slot), the search button turning into its stop form, the statistics with the refused entries, and the
// power module's status tab (screenshots in
// build/look/gateway/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/power.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tests/e2e/gateway_fixture.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace gateway_pages_e2e_test {

constexpr const char* kPassword = "Gateway-Pw-1";

void PlaceGateway(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* gw = PlaceGatewayIn(tree, 52, 0x00520001);
    ASSERT_NE(gw, nullptr);
    ASSERT_NE(gw->FindOrCreateChild(&ClassTNodRessKEDA522, "KEDA10", true), nullptr);
  });
}

TEST(GatewayPagesE2E, TheGatewaysConfigurationAsAPersonSeesIt) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("gateway-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceGateway(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  const std::vector<std::string> shots = {"gateway_config.png", "gateway_search.png",
                                          "gateway_statistics.png", "power_status.png"};
  const fs::path out = ScreenshotFolder("look/gateway", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/gateway_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      // Base kind 4: the power slot and nine I/O slots; the port runs a serial network; the base unit is
      // chosen by hand while the gateway has not reported it.
      {"gateway_config",
       {"Configuration", "Type de COM", "Embase", "KEDA Interface", "KEDA507 HalvoBUS/1COM RS232",
        "KEDA Power", "KEDA I/O N°1", "KEDA I/O N°9",
        "SELECTED Réseau COM | Embase KEDA 9 E/S | KEDA522 KEDA Power II 230V | --- |"},
       {"KEDA I/O N°10", "KEDA Extra"}},
      {"gateway_search", {"Type de COM", "KEDA Power"}, {}},
      // The module site's statistics, then the gateway's count of the reply entries it refused.
      {"gateway_statistics", {"Statistiques", "Passerelle KEDA", "Entrées refusées ---"}, {}},
      {"power_status", {"Etat:", "Déconnecté"}, {}},
  };
  ExpectPageSteps(run.Out, expects);
  // The header's search button: "stop" while a configuration poll is pending (the gateway asks for one at
  // its start, and no bus takes it here, for the search's 30 s window), "launch" once stopped, "stop" again
  // once launched. A loaded machine may show the first page after the window closed: "launch" then.
  const std::string first = LineOf(run.Out, "BUTTONS-PENDING");
  EXPECT_NE(first.find(" la recherche des KEDA"), std::string::npos) << first;
  const struct {
    const char* Line;
    const char* Shows;
    const char* Hides;
  } buttons[] = {{"BUTTONS-STOPPED", "Lancer la recherche des KEDA", "Arrêter la recherche des KEDA"},
                 {"BUTTONS-LAUNCHED", "Arrêter la recherche des KEDA", "Lancer la recherche des KEDA"}};
  for (const auto& b : buttons) {
    const std::string line = LineOf(run.Out, b.Line);
    EXPECT_NE(line.find(b.Shows), std::string::npos) << line;
    EXPECT_EQ(line.find(b.Hides), std::string::npos) << line;
  }
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace gateway_pages_e2e_test
