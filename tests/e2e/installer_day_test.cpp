// An installer's first pages in headless Chromium with a browser that asks for English (the system's language
// is French): the System page's language select and a save of another field, then a point added from the
// resources' menu panel and deleted from the list (tests/e2e/look/installer_day.mjs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return Occurrences(text, part) > 0;
}

constexpr char kInstallerPassword[] = "e2e-Install-pw3";

TEST(InstallerDayE2E, TheSystemPageKeepsTheLanguageAndTheListFollowsAnAddAndADelete) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("installer-day");
  ASSERT_TRUE(program.Start(kInstallerPassword)) << program.Output();
  const std::vector<std::string> shots = {"system.png", "system_saved.png", "added.png", "deleted.png"};
  const fs::path out = ScreenshotFolder("look/installer_day", shots);
  TCaptured run = RunPageScript("tests/e2e/look/installer_day.mjs", {program.Url(), kInstallerPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Contains(run.Out, "DONE")) << run.Out << run.Err;
  EXPECT_FALSE(Contains(run.Out, "FAIL")) << run.Out;
  // The select shows the system's language, before and after the page is saved for its label, and the
  // pages stay French.
  EXPECT_EQ(LineOf(run.Out, "LANGUAGE shown"), "Francais") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "LANGUAGE saved"), "Francais") << run.Out;
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP menu"), "Paramétrage")) << run.Out;
  // The point added from the panel is listed in the main frame and the panel's tree; the panel shows its
  // menu, not the posted form data.
  EXPECT_TRUE(Contains(LineOf(run.Out, "STEP added-list"), "R00001 0,0 Variable analogique")) << run.Out;
  const std::string panel = LineOf(run.Out, "STEP added-panel");
  EXPECT_TRUE(Contains(panel, "HalvoBUS R00001 Ajouter une ressource")) << panel;
  EXPECT_FALSE(Contains(panel, "BP_13") || Contains(panel, "C_0001")) << panel;
  // Deleted from the list: gone from the page the delete answers and from the panel's tree.
  EXPECT_TRUE(Contains(run.Out, "DIALOG Voulez-vous supprimer \"R00001\" ?")) << run.Out;
  const std::string list = LineOf(run.Out, "STEP deleted-list");
  EXPECT_TRUE(Contains(list, "HalvoBUS")) << list;
  EXPECT_FALSE(Contains(list, "R00001")) << list;
  EXPECT_FALSE(Contains(LineOf(run.Out, "STEP deleted-panel"), "R00001")) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
