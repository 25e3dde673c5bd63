// The fixture of the script editor's page tests: a data folder holding a task, a routine library and a
// formula that calls a routine, and the part of tests/e2e/look/script_editor.mjs run on a program started on
// it.
#pragma once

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

namespace script_editor_e2e {

namespace fs = std::filesystem;

constexpr const char* kScriptEditorPassword = "Script-Page-Pw1";

// The folder "T" with the task "Task"; the routines "Twice" and "Spin" in "LIB"; the resource "R00001" whose
// formula block calls "Spin" with the variable "Go".
inline void PlaceScripts(const fs::path& data) {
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
inline TCaptured RunScriptEditor(const std::string& part, const std::vector<std::string>& shots) {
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

}  // namespace script_editor_e2e
