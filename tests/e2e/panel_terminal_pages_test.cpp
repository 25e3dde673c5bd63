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

// A Tessel screen built on its web page: added from the terminal's Tessel tab, labelled and linked to a
// digital set-point; its preview (build/look/panel/tessel_preview.png) draws the title and slot 1 with the
// set-point's mark and state, and no other slot.
TEST(PanelTerminalPages, ATesselScreenBuiltOnItsPageShowsInThePreview) {
  TTestProgram program("panel-tessel-e2e");
  ASSERT_TRUE(program.Start(kPanelPagesPassword)) << program.Output();
  const std::string pass = kPanelPagesPassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  get("/orvo/RESS-36?ZODClass=155");
  get("/orvo/RESS-36?ZODClass=327");
  // The tab shows only while the Tessel list page is enabled.
  EXPECT_EQ(get("/orvo/RESS/R00001-1").find("R00001-14"), std::string::npos);
  AdminPost(program.Url("/orvo/RESS/R00001-13"), pass, {"orvo.RESS.R00001.PTesselList=1"});
  EXPECT_NE(get("/orvo/RESS/R00001-1").find("R00001-14"), std::string::npos);
  // The home settings: in Tessel mode the home screen, the menu access and the level of the home session,
  // 1 (shows only) by default, valued by the level.
  AdminPost(program.Url("/orvo/RESS/R00001-14"), pass, {"orvo.RESS.R00001.TesselMode=1"});
  std::string home = get("/orvo/RESS/R00001-14");
  EXPECT_NE(home.find("Tessel&nbsp;d&#39;accueil"), std::string::npos) << home;
  EXPECT_NE(home.find("value=\"1\" selected>1&nbsp;Consultation"), std::string::npos) << home;
  AdminPost(program.Url("/orvo/RESS/R00001-14"), pass, {"orvo.RESS.R00001.TesselLevel=2"});
  home = get("/orvo/RESS/R00001-14");
  EXPECT_NE(home.find("value=\"2\" selected>2&nbsp;Commande"), std::string::npos) << home;
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/panel", {"tessel_preview.png"});
  const TCaptured run =
      RunPageScript("tests/e2e/look/tessel_editor.mjs",
                    {program.Url("/orvo"), "admin", pass, (out / "tessel_preview.png").string(),
                     "RESS/R00001", ":orvo.RESS.R00002"},
                    90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::string tab = LineOf(run.Out, "STEP tab");
  for (const char* shows : {"Accueil de l'orvo-visual", "Navigation", "Liste des Tessels", "Tessel (0)"})
    EXPECT_NE(tab.find(shows), std::string::npos) << shows << "\n" << tab;
  EXPECT_NE(LineOf(run.Out, "STEP added").find("Tessel (1)"), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "SLOTS"), "1") << run.Out;
  const std::string preview = LineOf(run.Out, "PREVIEW");
  EXPECT_EQ(preview, "Hall|A|OFF") << "the title, the set-point mark and its state";
  EXPECT_NE(LineOf(run.Out, "STEP screen").find("6 Ressources \"Hall\""), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "PICTURES"), "0") << run.Out;
  EXPECT_TRUE(fs::exists(out / "tessel_preview.png"));
  // The list's actions: a copy is labelled after the screen with "+", a deleted screen leaves the list.
  const std::string item = "?ITEM=:orvo.RESS.R00001.Tessel.Tessel1";
  AdminPost(program.Url("/orvo/RESS/R00001-1045" + item), pass, {});
  std::string list = get("/orvo/RESS/R00001-14");
  EXPECT_NE(list.find("Hall+"), std::string::npos) << list;
  EXPECT_NE(list.find("Tessel&nbsp;(2)"), std::string::npos) << list;
  AdminPost(program.Url("/orvo/RESS/R00001-1046" + item), pass, {});
  list = get("/orvo/RESS/R00001-14");
  EXPECT_NE(list.find("Tessel&nbsp;(1)"), std::string::npos) << list;
  EXPECT_EQ(list.find(">Hall<"), std::string::npos) << list;
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
