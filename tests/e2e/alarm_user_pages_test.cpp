// What the pages of the alarm agents, the users and the points tell an installer who sets up the alarms by
// mail, in the running program: the Admin account's diffusion tab takes its posts, a user whose diffusion
// groups let no event through is flagged and its journal groups show the classes apart from the groups
// that "Tout sélectionner" ticks, a point's journal mode without diffusion says that the alarm agents do
// not get its events, and an agent class's caption dragged onto the agents list's drop zone makes the agent
// (headless Chromium, tests/e2e/look/agent_label_drop.mjs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace alarm_user_pages_e2e {

constexpr const char* kPassword = "Alarm-Users-Pw1";
constexpr const char* kNotDiffused = "Non transmis aux agents d&#39;alarme";
constexpr const char* kNoDiffusionGroup = "Aucun groupe de diffusion";

class AlarmUserPages : public TProgramPagesFixture {
 protected:
  AlarmUserPages() : TProgramPagesFixture("alarm-user-pages", kPassword) {}
};

TEST_F(AlarmUserPages, TheAdminAccountsDiffusionTabTakesItsPostsAndKeepsTheAccountEnabled) {
  Post("/orvo/Telegestion-2?ZIRClass=113");
  Post("/System/User/Admin-1",
       {"System.User.Admin.DiffCount=2", "System.User.Admin.DIFF01.Agent=:orvo.Telegestion.T001"});
  const std::string tab = Get("/System/User/Admin-1");
  EXPECT_NE(tab.find("<option value=\":orvo.Telegestion.T001\" selected>T001"), std::string::npos) << tab;
  EXPECT_NE(tab.find(":System.User.Admin.DIFF02.Agent"), std::string::npos) << tab;
  // The account itself stays as it is: still enabled, still listed.
  Post("/System/User/Admin-1", {"System.User.Admin=0"});
  EXPECT_NE(Get("/System/User").find("Admin"), std::string::npos);  // Admin still logs in
}

TEST_F(AlarmUserPages, AUserWithoutDiffusionGroupIsFlaggedAndItsJournalGroupsShowTheClassesApart) {
  Post("/System/User", {"BP_13="});
  EXPECT_NE(Get("/System/User/U00001-1").find(kNoDiffusionGroup), std::string::npos);
  const std::string groups = Get("/System/User/U00001-6");
  const size_t classes_title = groups.find("Classes : ");
  ASSERT_NE(classes_title, std::string::npos) << groups;
  // The groups before the classes' title, the classes after it.
  EXPECT_LT(groups.find("Groupe 9"), classes_title);
  EXPECT_GT(groups.find("C0:Classe 0"), classes_title);
  // "Tout sélectionner" of the diffusion ticks the groups: events now reach the user.
  Post("/System/User/U00001-6", {"BP_3="});
  EXPECT_EQ(Get("/System/User/U00001-1").find(kNoDiffusionGroup), std::string::npos);
}

TEST_F(AlarmUserPages, APointsJournalModeSaysWhenTheAlarmAgentsDoNotGetItsEvents) {
  Post("/orvo/RESS-36?ZODClass=559");
  const struct {
    int Mode;
    bool Diffused;
  } modes[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, true}};
  for (const auto& m : modes) {
    Post("/orvo/RESS/R00001-5", {"orvo.RESS.R00001.Jrnl=" + std::to_string(m.Mode)});
    const std::string page = Get("/orvo/RESS/R00001-5");
    EXPECT_NE(page.find("<option value=\"" + std::to_string(m.Mode) + "\" selected>"), std::string::npos)
        << m.Mode;
    EXPECT_EQ(page.find(kNotDiffused) == std::string::npos, m.Diffused) << "mode " << m.Mode;
  }
}

TEST_F(AlarmUserPages, AnAgentClassCaptionDroppedOnTheListMakesTheAgent) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/alarm_user_pages", {"label_drop.png"});
  const TCaptured run = RunPageScript("tests/e2e/look/agent_label_drop.mjs",
                                      {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::string dropped = LineOf(run.Out, "DROPPED");
  EXPECT_NE(dropped.find("T001"), std::string::npos) << run.Out;
  EXPECT_NE(Get("/orvo/Telegestion").find("T001"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "label_drop.png"));
}

}  // namespace alarm_user_pages_e2e
