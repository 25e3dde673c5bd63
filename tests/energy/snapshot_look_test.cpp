// The photo recording resource in the real program, in headless Chromium: a JPEG PUT by the administrator
// is shown on the status tab as the last picture received and, Record being on, as the newest recorded one,
// which the browser of recorded pictures lists by its dated name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "energy/snapshot/snapshot.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"

namespace fs = std::filesystem;

namespace snapshot_look_test {

constexpr const char* kPassword = "Cam-Pw-1";

TEST(SnapShotLook, APutPictureAsAPersonSeesIt) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("snapshot");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* cam = registry->FindOrCreateChild(&ClassTNodRessSnapShot, "CAM", true);
    ASSERT_NE(cam, nullptr);
    SetChildBoolean(*cam, kSnapShotRecord, true);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {"status.png", "browser.png"};
  const fs::path out = ScreenshotFolder("look/snapshot", shots);
  TCaptured run =
      RunPageScript("tests/energy/look/snapshot_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "PUT"), "200 OK") << run.Out;
  // Both pictures decoded at their full width.
  EXPECT_EQ(LineOf(run.Out, "IMAGES"), "320 320") << run.Out;
  ExpectPageSteps(run.Out, {{"status", {"Dernière photo reçu le", "Dernière photo mémorisée le", "(Shot_20"}},
                            {"browser", {"Shot_20"}}});
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace snapshot_look_test
