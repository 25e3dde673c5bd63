// The channel points of I/O slot modules in the real program, in headless Chromium: a gateway with a 511 and
// a 513 placed in the application file; the 511's Configuration tab and the settings rows of its analog
// input and output, and of the 513's digital output, as a person sees them (screenshots in
// build/look/channel_points/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/io_modules.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tests/e2e/gateway_fixture.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace channel_points_pages_e2e_test {

constexpr const char* kPassword = "Channel-Pw-4";

void PlaceModules(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* gw = PlaceGatewayIn(tree, 53, 0x00530001);
    ASSERT_NE(gw, nullptr);
    ASSERT_NE(gw->FindOrCreateChild(&ClassTNodRessKEDA511, "KEDA01", true), nullptr);
    ASSERT_NE(gw->FindOrCreateChild(&ClassTNodRessKEDA513, "KEDA02", true), nullptr);
  });
}

TEST(ChannelPointsPagesE2E, TheSettingsRowsAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("channel-points-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceModules(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  const std::vector<std::string> shots = {"io_configuration.png", "ai_input.png", "ao_input.png",
                                          "ao_output.png", "do_output.png"};
  const fs::path out = ScreenshotFolder("look/channel_points", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/channel_points_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"io_configuration", {"AI1", "AI2", "AO1", "AO2"}, {}},
      {"ai_input",
       {"Ajustement de l'offset", "Type de conversion", "SELECTED 0-20 Volts", "Ni1000 (6180 ppm/K)"},
       {"Filtre 50-60 Hz"}},
      {"ao_input", {"Output value in %"}, {}},
      {"ao_output", {"Output signal", "SELECTED 0-10 Volts", "(V)"}, {"(mA)"}},
      {"do_output",
       {"Etat au repos", "Working mode", "SELECTED Fermé", "Simple output"},
       {"Pulse duration (ms)"}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace channel_points_pages_e2e_test
