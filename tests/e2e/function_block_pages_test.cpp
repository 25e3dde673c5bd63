// A function block's page in the running program, in headless Chromium: a resource whose "FNCT" folder
// holds an F(x) block (A 2, B 1) is placed into the application file of a data folder; the program loads
// it; the block page shows its pins and parameters; the source path posted for the block's input (as the
// resource diagram posts a link) binds it, and the next cycle's output and the source label show on the
// page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "functions/blocks/arithmetic.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "testing/browser.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFunctionBlockPagesPassword = "Block-Pages-Pw1";

// Adds the resource "R00001" with the block "F0001" and the variable "Temp" (21) to the saved tree.
void PlaceBlock(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* resource = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "R00001", true));
    ASSERT_NE(resource, nullptr);
    TNod* block = resource->FnctFolder()->FindOrCreateChild(&ClassTNodFnctF2X, "F0001", true);
    ASSERT_NE(block, nullptr);
    SetChildDouble(*block, TNodFnctF2X::kA, 2);
    SetChildDouble(*block, TNodFnctF2X::kB, 1);
    TNod* temp = tree.Process()->FindOrCreateChild(&ClassTNodVarDouble, "Temp", true);
    ASSERT_NE(temp, nullptr);
    SetAsDouble(*temp, 21);
  });
}

TEST(FunctionBlockPagesE2E, PinsSourceLabelAndALinkPostedInTheBrowser) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("fnct-e2e");
  ASSERT_TRUE(program.StartAndClose(kFunctionBlockPagesPassword)) << program.Output();
  PlaceBlock(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kFunctionBlockPagesPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/blocks", {"block.png", "linked.png"});
  TCaptured run = RunPageScript("tests/e2e/look/function_block_pages.mjs",
                                {program.Url(), "admin", kFunctionBlockPagesPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The page as a person reads it: the title, the pins and parameters with their values, no source yet.
  const std::string before = LineOf(run.Out, "STEP before");
  for (const char* shows : {"F0001: Fonction F(x)", "X", "A", "B", "Out"})
    EXPECT_NE(before.find(shows), std::string::npos) << shows << "\n" << before;
  EXPECT_EQ(LineOf(run.Out, "OUT-BEFORE"), "1");
  EXPECT_EQ(LineOf(run.Out, "SOURCE-BEFORE"), "");
  // The unlinked input and the parameters are editable boxes; once linked the input is read-only.
  const std::string boxes = LineOf(run.Out, "BOXES-BEFORE");
  for (const char* shows : {":orvo.RESS.R00001.FNCT.F0001.X=0 ", ":orvo.RESS.R00001.FNCT.F0001.A=2 ",
                            ":orvo.RESS.R00001.FNCT.F0001.B=1"})
    EXPECT_NE(boxes.find(shows), std::string::npos) << shows << "\n" << boxes;
  EXPECT_NE(LineOf(run.Out, "BOXES-AFTER").find(":orvo.RESS.R00001.FNCT.F0001.X=21(read-only)"),
            std::string::npos)
      << LineOf(run.Out, "BOXES-AFTER");
  // The posted source path binds the input: the next cycle computes 21 x 2 + 1, the source label shows.
  EXPECT_EQ(LineOf(run.Out, "OUT-AFTER"), "43");
  EXPECT_EQ(LineOf(run.Out, "SOURCE-AFTER"), ":orvo.Temp");
  for (const char* shot : {"block.png", "linked.png"}) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
