// The transfer law's graph and coordinate table in the real program, in headless Chromium: a law placed in
// the application file before the start shows its curve on the graph, a point dragged there and posted
// moves in the table, and the saved tree holds the new curve.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "energy/transfer_law/curve.h"
#include "energy/transfer_law/transfer_law.h"
#include "kernel/conversions.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/flash_image.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"

namespace fs = std::filesystem;

namespace transfer_law_look_test {

constexpr const char* kPassword = "Law-Pw-1";

TEST(TransferLawLook, TheGraphAndTheTableAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("transfer-law");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* law = registry->FindOrCreateChild(&ClassTNodRessLT, "LOI", true);
    ASSERT_NE(law, nullptr);
    SetChildText(*law, kLawCurve, "0;0||||50;10|||||100;20");
    SetChildText(*law, kLawUniteY, "C");
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword, {"--save-on-exit", "yes"})) << program.Output();
  const std::vector<std::string> shots = {"graph.png", "dragged.png", "coordinates.png", "status.png"};
  const fs::path out = ScreenshotFolder("look/transfer_law", shots);
  TCaptured run =
      RunPageScript("tests/energy/look/transfer_law_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "POINTS"), "3") << run.Out;
  // The axes' labels, the tabs and the table of the ten points.
  ExpectPageSteps(
      run.Out,
      {{"graph", {"Coordonnées", "Graphique", "Paramètres", "50", "10"}},
       {"coordinates", {"Point 1", "Point 5", "Point 10"}},
       {"status", {"Etat:", "Automatique/Manuel", "Automatique", "Seuil minimum", "Maximum", "Hystérésis"}}});
  const std::string moved = LineOf(run.Out, "MOVED");
  ASSERT_FALSE(moved.empty()) << run.Out;
  const double y = StrToFloat(moved);
  EXPECT_GT(y, 12) << moved;
  EXPECT_LE(y, 20) << moved;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  // Saved on exit: the curve text holds the dragged point.
  TImage image(program.DataDir() / "param" / "orvo-Data-PC.Flash");
  TTree tree(image.File("Structure.ZQ7"));
  ASSERT_TRUE(tree.Loaded());
  TNod* registry = tree.Process()->ChildById(kProcessRESS);
  auto* law = registry != nullptr ? dynamic_cast<TNodRessLT*>(registry->FindChildByName("LOI")) : nullptr;
  ASSERT_NE(law, nullptr);
  EXPECT_DOUBLE_EQ(law->Curve()[4].Y, y);
  EXPECT_DOUBLE_EQ(law->Curve()[4].X, 50);
}

}  // namespace transfer_law_look_test
