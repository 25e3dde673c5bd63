// The schedule editor of the running program in headless Chromium: a weekly schedule added from the
// catalogue, Tuesday 08:00-12:00 painted at level 1 by dragging the mouse, validated, and kept when the page
// is loaded again (build/look/schedules/painted.png and saved.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"

namespace fs = std::filesystem;

namespace schedule_editor_e2e {

constexpr const char* kScheduleEditorPassword = "Plan-Edit-Pw1";

TEST(ScheduleEditorE2E, TuesdayPaintedByDraggingIsKeptAfterAReload) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("plan-editor");
  ASSERT_TRUE(program.Start(kScheduleEditorPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/schedules", {"painted.png", "saved.png"});
  TCaptured run = RunPageScript("tests/e2e/look/schedule_editor.mjs",
                                {program.Url(), "admin", kScheduleEditorPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The editor as a person reads it: the hours, the days, the legend and the forcing state.
  const std::string editor = LineOf(run.Out, "STEP editor");
  for (const char* shows : {" 00 ", " 23 ", "Lundi", "Mardi", "Dimanche", "Inactif", "Actif",
                            "Période en cours", "Retour en automatique à la prochaine période"})
    EXPECT_NE(editor.find(shows), std::string::npos) << shows << "\n" << editor;
  // 08:00 is Tuesday's quarter hour 33, 11:45 its 48th: painted, then kept.
  const std::string tuesday = std::string(32, '0') + std::string(16, '1') + std::string(48, '0');
  EXPECT_EQ(LineOf(run.Out, "PAINTED"), tuesday) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "SAVED"), tuesday) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "COLOURS"),
            "rgb(192, 192, 192) rgb(0, 255, 0) rgb(0, 255, 0) rgb(192, 192, 192)");
  EXPECT_TRUE(fs::exists(out / "painted.png"));
  EXPECT_TRUE(fs::exists(out / "saved.png"));
}

}  // namespace schedule_editor_e2e
