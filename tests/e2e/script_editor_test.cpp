// The script editor in the running program, in headless Chromium, in two parts of
// tests/e2e/look/script_editor.mjs, each on a program of its own: a task, a routine library and a formula
// are placed into the application file of a data folder; the editor shows the task's listing, keeps a
// rejected text in red while the old script stays, takes a text that compiles, lists the routines; a
// routine that loops for ever, called by a formula block in the resource cycle, holds the program for the
// routine's budget of 5 s at each call, no longer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "functions/formula/formula_blocks.h"
#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "testing/browser.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScriptEditorPassword = "Script-Page-Pw1";

// The folder "T" with the task "Task"; the routines "Twice" and "Spin" in "LIB"; the resource "R00001" whose
// formula block calls "Spin" with the variable "Go".
void PlaceScripts(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* library = tree.Process()->ChildById(kProcessLIB);
    ASSERT_NE(library, nullptr);
    TNod* twice = library->FindOrCreateChild(&ClassTNodScriptRoutine, "Twice", true);
    TNod* spin = library->FindOrCreateChild(&ClassTNodScriptRoutine, "Spin", true);
    ASSERT_TRUE(twice != nullptr && spin != nullptr);
    SetAsText(*twice->ChildById(kScriptSource), "arg Analog X\rresult = TheX * 2");
    SetAsText(*twice->ChildById(kScriptLibrary), "Maths");
    SetAsText(*spin->ChildById(kScriptSource), "arg Digital Go\rwhile TheGo do\rend\rresult = 'idle'");
    TNod* folder = tree.Process()->FindOrCreateChild(&ClassTNodFolder, "T", true);
    ASSERT_NE(folder, nullptr);
    TNod* task = folder->FindOrCreateChild(&ClassTNodScriptTsk, "Task", true);
    ASSERT_NE(task, nullptr);
    SetAsText(*task->ChildById(kScriptSource), "out Analog .Out\rvar Analog N = 4\r.Out = Twice(MyN)");
    // A formula block of a resource calls "Spin" at every clock second; "Go" makes the routine loop.
    ASSERT_NE(tree.Process()->FindOrCreateChild(&ClassTNodVarBoolean, "Go", true), nullptr);
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* resource = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "R00001", true));
    ASSERT_NE(resource, nullptr);
    auto* block = static_cast<TNodFnctFormula*>(
        resource->FnctFolder()->FindOrCreateChild(&ClassTNodFnctFormulaString, "F0001", true));
    ASSERT_NE(block, nullptr);
    SetAsText(*block->Formula(), "Spin(:orvo.Go)");
  });
}

// The page script's part on the program started on a data folder holding the scripts of PlaceScripts; the
// program stopped after. Its output, the screenshots of look/scripts checked present and no "FAIL" line. The
// script's budget leaves a loaded two-core machine three times what a part takes on a quiet one.
TCaptured RunScriptEditor(const std::string& part, const std::vector<std::string>& shots) {
  TTestProgram program("script-" + part);
  if (!program.StartAndClose(kScriptEditorPassword)) {
    ADD_FAILURE() << program.Output();
    return {};
  }
  PlaceScripts(program.DataDir());
  if (::testing::Test::HasFatalFailure()) return {};
  if (!program.Start(kScriptEditorPassword)) {
    ADD_FAILURE() << program.Output();
    return {};
  }
  const fs::path out = ScreenshotFolder("look/scripts", shots);
  TCaptured run = RunPageScript("tests/e2e/look/script_editor.mjs",
                                {part, program.Url(), "Admin", kScriptEditorPassword, out}, 180);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  return run;
}

TEST(ScriptEditorE2E, ListingRejectedTextAndRoutines) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured run = RunScriptEditor(
      "editor", {"listing.png", "rejected.png", "accepted.png", "routines.png", "routines-sorted.png"});
  ASSERT_EQ(run.Status, 0);

  // What a person reads: the stored listing with its declarations, the rejected text with the reason, the
  // new listing, the routines with their family and labels.
  const std::string listing = LineOf(run.Out, "STEP listing");
  for (const char* shows : {"out Analog .Out", "var Analog MyN = 4", ".Out = Twice(MyN)"})
    EXPECT_NE(listing.find(shows), std::string::npos) << shows << "\n" << listing;
  const std::string rejected = LineOf(run.Out, "STEP rejected");
  EXPECT_NE(rejected.find("Le script ne compile pas (erreur 2)"), std::string::npos) << rejected;
  const std::string accepted = LineOf(run.Out, "STEP accepted");
  for (const char* shows : {"while (MyN < 3) do", "MyN = MyN + 1", "end", ".Out = MyN"})
    EXPECT_NE(accepted.find(shows), std::string::npos) << shows << "\n" << accepted;
  EXPECT_EQ(accepted.find("Twice"), std::string::npos) << accepted;
  const std::string routines = LineOf(run.Out, "STEP routines");
  for (const char* shows : {"Twice(TheX)", "Maths", "Spin(TheGo)"})
    EXPECT_NE(routines.find(shows), std::string::npos) << shows << "\n" << routines;
  // Sorted by family ("" before "Maths"), then, after a click on the caption, the other way round.
  EXPECT_LT(routines.find("Spin(TheGo)"), routines.find("Twice(TheX)")) << routines;
  const std::string sorted = LineOf(run.Out, "STEP routines-sorted");
  EXPECT_LT(sorted.find("Twice(TheX)"), sorted.find("Spin(TheGo)")) << sorted;
  for (const char* shows : {"Label", "Famille", "Dernier résultat", "Nombre d'exécution"})
    EXPECT_NE(sorted.find(shows), std::string::npos) << shows << "\n" << sorted;
  const std::string help = LineOf(run.Out, "HELP");
  for (const char* shows : {"Structure", "Fonction", "Routine", "Variable"})
    EXPECT_NE(help.find(shows), std::string::npos) << shows << "\n" << help;
}

TEST(ScriptEditorE2E, AnEndlessRoutineHoldsPagesForItsBudgetOnly) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured run = RunScriptEditor("budget", {"routine-info.png"});
  ASSERT_EQ(run.Status, 0);

  const std::string info = LineOf(run.Out, "STEP routine-info");
  EXPECT_NE(info.find("Temps d'exécution maximum (ms)"), std::string::npos) << info;
  // The endless routine is cut at its budget: pages wait up to about 5 s behind it, never longer; the
  // routine's statistics show the cut runs.
  const int stall = std::stoi("0" + LineOf(run.Out, "STALL-MS"));
  std::cout << "worst stall of a page waiting behind an endless routine: " << stall << " ms\n";
  EXPECT_GE(stall, 3000) << run.Out;
  EXPECT_LE(stall, 6500) << run.Out;
  // The longest run shown is the cut run: the budget, plus what a loaded machine adds before the cut.
  const std::string longest = "Temps d'exécution maximum (ms)";
  const size_t at = info.find(longest);
  const int longest_ms = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + longest.size());
  EXPECT_GE(longest_ms, 5000) << info;
  EXPECT_LE(longest_ms, 6500) << info;
}

}  // namespace
