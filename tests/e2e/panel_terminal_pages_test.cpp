// The graphic panel terminal's pages in the running program: a new terminal (class 155) shows its status
// "Déconnecté", the upload row on its identity tab and, on its parameters tab in headless Chromium
// (build/look/panel/panel_parameters.png), the connection, the menu entries, the home message and the
// delays; a backlight delay of 900 s typed there is kept as 600. The administrator's panel profile takes
// its code on the preferences tab, which never shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPanelPagesPassword = "Panel-Page-Pw1";

TEST(PanelTerminalPages, TheTabsShowTheStatusTheUploadAndTheParameters) {
  TTestProgram program("panel-e2e");
  ASSERT_TRUE(program.Start(kPanelPagesPassword)) << program.Output();
  const std::string pass = kPanelPagesPassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), pass, fields);
  };
  get("/orvo/RESS-36?ZODClass=155");
  const std::string status = get("/orvo/RESS/R00001-10");
  EXPECT_NE(status.find("D\xE9"
                        "connect\xE9"),
            std::string::npos)
      << status;
  const std::string identity = get("/orvo/RESS/R00001-1");
  EXPECT_NE(identity.find("jour&nbsp;orvo-visual"), std::string::npos) << identity;
  post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.TempoRetro=900", "orvo.RESS.R00001.MessHome=Bienvenue"});
  // The administrator's panel profile: its code is typed on the preferences tab and never shown there.
  post("/System/User/Admin-0", {"System.User.Admin.Visual2Ena=1"});
  const std::string fresh = get("/System/User/Admin-0");
  EXPECT_NE(fresh.find("Code&nbsp;invalide"), std::string::npos) << "a new profile has no code yet\n"
                                                                 << fresh;
  post("/System/User/Admin-0",
       {"System.User.Admin.VISUAL2.Code=4711", "System.User.Admin.VISUAL2.HomeScreen=3"});
  const std::string preferences = get("/System/User/Admin-0");
  EXPECT_NE(preferences.find("Code&nbsp;d&#39;acc\xE8s"), std::string::npos) << preferences;
  EXPECT_NE(preferences.find("Accueil&nbsp;personnalis\xE9"), std::string::npos) << preferences;
  EXPECT_EQ(preferences.find("4711"), std::string::npos) << "the code is never sent to the browser";
  EXPECT_EQ(preferences.find("Code&nbsp;invalide"), std::string::npos) << preferences;
  EXPECT_NE(preferences.find("value=\"3\" selected>Etats"), std::string::npos) << preferences;
  const std::string parameters = get("/orvo/RESS/R00001-13");
  EXPECT_NE(parameters.find("value=\"600\""), std::string::npos) << "900 is kept as 600\n" << parameters;
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/panel", {"panel_parameters.png"});
  const TCaptured run = RunPageScript(
      "tests/e2e/look/disk_page.mjs",
      {program.Url("/orvo/RESS/R00001-13"), "admin", pass, (out / "panel_parameters.png").string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::string text = LineOf(run.Out, "TEXT");
  for (const char* shows :
       {"Paramètres", "Communication", "Connexion", "Affichage", "En cours", "Message d'accueil",
        "Temporisation", "Inactivité (s)", "Rétro-éclairage (s)", "Extinction (s)"})
    EXPECT_NE(text.find(shows), std::string::npos) << shows << "\n" << text;
  EXPECT_TRUE(fs::exists(out / "panel_parameters.png"));
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
