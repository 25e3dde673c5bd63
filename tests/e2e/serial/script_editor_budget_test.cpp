// The script editor's budget: a routine that loops for ever, called by a formula block in the resource cycle,
// holds the program's pages for the routine's budget of 5 s at each call, no longer. It measures how long
// pages wait, so it runs alone, with no other test beside it taking the cores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/browser.h"
#include "tests/e2e/script_editor_fixture.h"

namespace {

using namespace script_editor_e2e;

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
