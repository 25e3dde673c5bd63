// The script editor in the running program, in headless Chromium (the "editor" part of
// tests/e2e/look/script_editor.mjs): the editor shows the task's listing, keeps a rejected text in red while
// the old script stays, takes a text that compiles, lists the routines. The routine's budget is measured
// alone, in serial/script_editor_budget_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "testing/browser.h"
#include "tests/e2e/script_editor_fixture.h"

namespace {

using namespace script_editor_e2e;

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

}  // namespace
