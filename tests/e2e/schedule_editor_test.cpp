// The schedule editor of the running program in headless Chromium: a weekly schedule added from the
// catalogue, Tuesday 08:00-12:00 painted at level 1 by dragging the mouse, validated, and kept when the page
// is loaded again (build/look/schedules/painted.png and saved.png); the year grid of a yearly schedule
// (year.png) with its day types and their list, the levels table, and the week of ranges of a time-range
// schedule (ranges.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace schedule_editor_e2e {

constexpr const char* kScheduleEditorPassword = "Plan-Edit-Pw1";

TEST(ScheduleEditorE2E, TuesdayPaintedByDraggingIsKeptAfterAReload) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("plan-editor");
  ASSERT_TRUE(program.Start(kScheduleEditorPassword)) << program.Output();
  const fs::path out =
      ScreenshotFolder("look/schedules", {"painted.png", "saved.png", "levels.png", "year.png",
                                          "daytypes.png", "daytypelist.png", "ranges.png"});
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
  // The levels table, the day types and their list as a person reads them.
  struct TPage {
    const char* Step;
    std::vector<const char*> Shows;
  };
  for (const TPage& k : std::vector<TPage>{
           {"STEP levels",
            {"Choix du type de légende", "Liste des périodes", "Période 0 (Arrêt)", "Période 1",
             "Planning avec anticipation"}},
           {"STEP daytypes", {"Planning1", "Planning2", " 00 ", " 23 ", "Inactif", "Actif"}},
           {"STEP daytypelist", {"Liste des jours-types", "Jour 0", "Jour 1"}},
       }) {
    const std::string line = LineOf(run.Out, k.Step);
    for (const char* shows : k.Shows) EXPECT_NE(line.find(shows), std::string::npos) << shows << "\n" << line;
  }
  // The year grid of 2024: February has 29 days; a click on the 1st of March gives it day type 1.
  EXPECT_EQ(LineOf(run.Out, "FEBRUARY"), "29") << run.Out;
  // The selector shows the year whole (a box too narrow for it showed only its arrow).
  const std::string selector = LineOf(run.Out, "YEAR");
  ASSERT_EQ(selector.substr(0, 5), "2024 ") << run.Out;
  EXPECT_GE(std::stoi(selector.substr(5)), 60) << selector;
  EXPECT_EQ(LineOf(run.Out, "MARCH"), "1" + std::string(30, '0')) << run.Out;
  const std::string year = LineOf(run.Out, "STEP year");
  for (const char* shows : {"Janvier", "Février", "Décembre", " 31 "})
    EXPECT_NE(year.find(shows), std::string::npos) << shows << "\n" << year;
  // The week of ranges: "0830" reads 08:30; an empty cell shows "--:--".
  EXPECT_EQ(LineOf(run.Out, "RANGES"), "08:30 12:00 --:--") << run.Out;
  const std::string ranges = LineOf(run.Out, "STEP ranges");
  for (const char* shows : {"Début", "Fin", "Lundi", "Dimanche"})
    EXPECT_NE(ranges.find(shows), std::string::npos) << shows << "\n" << ranges;
  // The quarter hour of now painted at level 1: the schedule's output follows at its next evaluation.
  EXPECT_EQ(LineOf(run.Out, "STATUS"), "Période: Actif") << run.Out;
  for (const char* shot : {"painted.png", "saved.png", "levels.png", "year.png", "daytypes.png",
                           "daytypelist.png", "ranges.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace schedule_editor_e2e
