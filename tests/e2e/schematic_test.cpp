// A resource's schematic diagram in the running program, in headless Chromium: the editor page of a local
// digital point whose "FNCT" folder holds an AND block with an input linked to another point's output; a
// block kind dropped on the grid is created and selected, its input linked to the resource's output by two
// clicks and saved; the other resource's link survives the saves; the display page shows the blocks, the
// routed links and the live values of the overlay; a user who may not write asking the editor gets the
// display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/view.h"
#include "testing/browser.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace schematice2e {

constexpr const char* kSchematicPassword = "Schematic-Pw1";
constexpr uint32_t kClassLocalDigital = 558;
constexpr uint32_t kClassAnd = 588;

// R00001 with the block F0001 whose In2 takes R00002's output.
void PlaceDiagram(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    const TNodClass& point = NodClassById(kClassLocalDigital);
    auto* r1 = static_cast<TNodRess*>(registry->FindOrCreateChild(&point, "R00001", true));
    auto* r2 = static_cast<TNodRess*>(registry->FindOrCreateChild(&point, "R00002", true));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    TNod* block = r1->FnctFolder()->FindOrCreateChild(&NodClassById(kClassAnd), "F0001", true);
    ASSERT_NE(block, nullptr);
    SetAsText(*FindByPath(block, ".View"), "55|20");
    SetAsText(*r1->View(), "2|4");
    SetAsText(*FindByPath(block, ".In2.Link"), FindByPath(r2, ".Output")->GetPath());
  });
}

TEST(SchematicE2E, DropLinkSaveAndTheDisplayWithLiveValues) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("schematic-e2e");
  ASSERT_TRUE(program.StartAndClose(kSchematicPassword)) << program.Output();
  PlaceDiagram(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kSchematicPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/schematic", {"editor.png", "dropped.png", "display.png"});
  TCaptured run =
      RunPageScript("tests/e2e/look/schematic.mjs", {program.Url(), "admin", kSchematicPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The editor shows the resource and its block; a drop at cell (30, 12) makes F0002 there, selected.
  EXPECT_EQ(LineOf(run.Out, "OBJECTS-EDITOR"), ".,.FNCT.F0001") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "OBJECTS-DROPPED"), ".,.FNCT.F0001,.FNCT.F0002") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "SELECTED-DROPPED"), ".FNCT.F0002");
  EXPECT_EQ(LineOf(run.Out, "PLACE-DROPPED"), "300,120");
  // Linked by two clicks and saved: the new block's In1 names the resource's Output; F0001 keeps R00002.
  EXPECT_EQ(LineOf(run.Out, "LINK-NEW"), ".|.Output") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "LINK-OTHER"), "..R00002|.Output") << run.Out;
  // The display: the objects, drawn link cells, the overlay's state line and pin values.
  const std::string display = LineOf(run.Out, "DISPLAY");
  EXPECT_NE(display.find("objects=3"), std::string::npos) << display;
  EXPECT_EQ(display.find("routes=0"), std::string::npos) << display;
  const std::string overlay = LineOf(run.Out, "OVERLAY");
  EXPECT_NE(overlay.find("Etat:"), std::string::npos) << overlay;
  EXPECT_NE(overlay.find("False"), std::string::npos) << overlay;  // the pins' live values
  for (const char* shot : {"editor.png", "dropped.png", "display.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace schematice2e
