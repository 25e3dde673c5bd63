// A schedule on its owner's page: the administrator's diffusion plan (a week schedule) on the planning tab
// of the account, in headless Chromium (build/look/schedule.png), and the link its level selects in the
// users list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchedulePagePassword = "Plan-Page-Pw1";

TEST(SchedulePage, TheWeekPlanShowsOnTheUserPlanningTab) {
  TTestProgram program("plan-e2e");
  ASSERT_TRUE(program.Start(kSchedulePagePassword)) << program.Output();
  const std::string base = program.Url("/System/User/");
  auto curl = [&](const std::string& url) {
    return RunCurl({"-u", std::string("admin:") + kSchedulePagePassword, url}).Out;
  };

  // A new account's diffusion plan: every quarter hour at level 0 ("...", no link), in its grey; the
  // current quarter hour of today's row framed in black (automatic).
  std::string page = curl(base + "Admin-2");
  EXPECT_NE(page.find("id=\"01040000:1\" style=\"width:8px;height:16px;background-color:#C0C0C0\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("id=\"07040000:96\" style=\"width:8px;height:16px;background-color:#C0C0C0\""),
            std::string::npos);
  EXPECT_NE(page.find(";border:2px solid #000000\""), std::string::npos);
  EXPECT_NE(curl(base).find("<td>Admin</td><td>Administrateur</td><td>...</td>"), std::string::npos);

  // The editor's fields posted on the tab: the painting level 1 over the whole week; the users list then
  // names the link that level selects, within the second the schedule takes to evaluate.
  auto post = [&](const std::string& field) {
    return RunCurl({"-u", std::string("admin:") + kSchedulePagePassword, "-d", field, base + "Admin-2"}).Out;
  };
  post("C_99990000=1&C_99970000=");
  std::string list;
  for (const double end = Deadline(20);
       Now() < end && list.find("<td>Diff.1&nbsp;?</td>") == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    list = curl(base);
  }
  EXPECT_NE(list.find("<td>Admin</td><td>Administrateur</td><td>Diff.1&nbsp;?</td>"), std::string::npos)
      << list;
  // A posted row paints its day: Monday at level 0 until 08:00; a row longer than the day is cut.
  page = post("C_01040000=" + std::string(32, '0') + std::string(64, '1') + std::string(40, '0'));
  EXPECT_NE(page.find("id=\"01040000:32\" style=\"width:8px;height:16px;background-color:#C0C0C0"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("id=\"01040000:33\" style=\"width:8px;height:16px;background-color:#00FF00"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"01040000:96\" style=\"width:8px;height:16px;background-color:#00FF00"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"02040000:1\" style=\"width:8px;height:16px;background-color:#00FF00"),
            std::string::npos);

  if (BrowserToolsPresent()) {
    const fs::path out = ScreenshotFolder("look", {"schedule.png"});
    TCaptured run = RunPageScript(
        "tests/e2e/look/disk_page.mjs",
        {base + "Admin-2", "admin", kSchedulePagePassword, (out / "schedule.png").string()}, 90);
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
    // What a person reads: the planning tab, the seven days, the hours, the legend named after the links
    // and the forcing state.
    for (const char* shows :
         {"Planning", "Lundi", "Mercredi", "Dimanche", " 00 ", " 12 ", " 23 ", "... Diff.1 ?",
          "Période en cours Automatique", "Retour en automatique à la prochaine période"})
      EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
    EXPECT_TRUE(fs::exists(out / "schedule.png"));
  }
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
