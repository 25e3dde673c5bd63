// The resource status page of the running program in headless Chromium, in the frameset: opened from the
// top menu, its list in the main frame and its filter menu in the right-hand frame, a filter clicked in the
// menu and cancelled again, and the tab-separated export (tests/e2e/look/status_grid.mjs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStatusGridPassword = "Status-Grid-Pw1";

TEST(StatusGridE2E, TheStatusPageInTheFramesetFiltersFromItsMenuAndExports) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("status-e2e");
  ASSERT_TRUE(program.Start(kStatusGridPassword)) << program.Output();
  const fs::path out =
      ScreenshotFolder("look/status", {"status.png", "status_witness.png", "status_cancelled.png"});
  TCaptured run = RunPageScript("tests/e2e/look/status_grid.mjs", {program.Url(), kStatusGridPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The list: its caption with the count, the column titles, the bus module folder and the data-center
  // client every new tree has, the three variables with their states, the label shown as text; the alarm
  // offers its acknowledgement.
  const std::string status = LineOf(run.Out, "STEP status");
  for (const char* shows : {"Tous les états (5)", "Légende", "Etat", "HalvoBUS Déconnecté",
                            "Data-Center Repos", "Boiler <b>pump</b> ON", "R00002 OFF", "R00003 OFF"})
    EXPECT_NE(status.find(shows), std::string::npos) << shows << "\n" << status;
  EXPECT_EQ(LineOf(run.Out, "ACKLINKS"), "1");
  // The menu: its panel, the cancel and selection trees and the seven state filters under their headings.
  const std::string menu = LineOf(run.Out, "MENU");
  for (const char* shows :
       {"Sélection des états", "Annuler les filtres", "Tous les états", "Etat racine", "Filtre des états",
        "Etat de la ressource", "Etat du témoin", "Ressource en défaut", "Mode Auto/Manuel",
        "Filtre des alarmes", "Alarme de la ressource", "Etat de l'alarme", "Etat de l'acquittement"})
    EXPECT_NE(menu.find(shows), std::string::npos) << shows << "\n" << menu;
  // "Actif" lists the variable in alarm alone; cancelling lists all four again.
  const std::string witness = LineOf(run.Out, "STEP witness");
  EXPECT_NE(witness.find("Tous les états (1)"), std::string::npos) << witness;
  EXPECT_NE(witness.find("Boiler <b>pump</b>"), std::string::npos) << witness;
  EXPECT_EQ(witness.find("R00002"), std::string::npos) << witness;
  EXPECT_NE(LineOf(run.Out, "STEP cancelled").find("Tous les états (5)"), std::string::npos) << run.Out;
  // The export: a dated "ETAT.Txt", the captions of the text columns, one line per variable.
  const std::string exported = LineOf(run.Out, "EXPORT");
  EXPECT_NE(exported.find("ETAT.Txt"), std::string::npos) << exported;
  EXPECT_NE(
      exported.find(
          R"("Légende\tEtat\t\r\nHalvoBUS\tDéconnecté\t\r\nData-Center\tRepos\t\r\nBoiler <b>pump</b>\tON\t\r\nR00002\tOFF\t\r\nR00003\tOFF\t\r\n")"),
      std::string::npos)
      << exported;
  for (const char* shot : {"status.png", "status_witness.png", "status_cancelled.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

// The status page's button that copies the list into a new set asks for the set's name: cancelled, it sends
// nothing; answered, the name arrives as typed, with the characters that would end a query value and
// accented letters (tests/e2e/look/copy_to_set.mjs).
TEST(StatusGridE2E, TheNewSetPromptSendsTheNameAsTypedAndNothingWhenCancelled) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("copy-set-e2e");
  ASSERT_TRUE(program.Start(kStatusGridPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/status", {"copied.png"});
  const std::string name = "Pumps & fans #1 +50% été";
  TCaptured run =
      RunPageScript("tests/e2e/look/copy_to_set.mjs", {program.Url(), kStatusGridPassword, out, name});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "PROMPT"), "") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "CANCELLED"), "0") << run.Out;
  // The page now lists the new set, titled with the name as typed: the bus module folder, the data-center
  // client and the variable.
  EXPECT_NE(LineOf(run.Out, "STEP copied").find("\"" + name + "\" (3)"), std::string::npos) << run.Out;
  EXPECT_TRUE(fs::exists(out / "copied.png"));
}

}  // namespace
