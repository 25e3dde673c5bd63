// The journal pages of the running program in headless Chromium, logged in through the login page: a logic
// variable's alarm is recorded, the journal opens from the top menu of the frameset with its selection
// panel, the event is acknowledged from the grid, the date filter narrows the list and the "JRNL" export
// holds the listed event (tests/e2e/look/journal_pages.mjs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kJournalPagesPassword = "Jrnl-Pages-Pw1";

TEST(JournalPagesE2E, TheJournalInTheFramesetAcknowledgesFiltersAndExports) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("jrnl-e2e");
  ASSERT_TRUE(program.Start(kJournalPagesPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/journal", {"journal.png", "acknowledged.png", "yesterday.png"});
  TCaptured run =
      RunPageScript("tests/e2e/look/journal_pages.mjs", {program.Url(), kJournalPagesPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The grid in the main frame: its title with the counts, the columns, the event with its label as
  // typed (shown as text, not mark-up), its origin date and its status.
  const std::string journal = LineOf(run.Out, "STEP journal");
  for (const char* shows :
       {"Journal des évènements (1/1)", "Date d'origine", "Légende", "Etat", "Boiler <b>pump</b> ON"})
    EXPECT_NE(journal.find(shows), std::string::npos) << shows << "\n" << journal;
  // The selection panel beside it: the filters of the menu frame.
  const std::string panel = LineOf(run.Out, "PANEL");
  for (const char* shows :
       {"Sélection", "Annuler les filtres", "Tout le journal", "Sites", "Filtre des attributs", "Groupe 0",
        "Filtre des évènements", "Non acquittés", "Filtre des dates", "Hier"})
    EXPECT_NE(panel.find(shows), std::string::npos) << shows << "\n" << panel;
  // Acknowledged from the grid: the acknowledge link is gone, the event stays listed.
  EXPECT_EQ(LineOf(run.Out, "ACKLINKS"), "1");
  EXPECT_EQ(LineOf(run.Out, "ACKLINKS-AFTER"), "0");
  EXPECT_NE(LineOf(run.Out, "STEP acknowledged").find("Boiler <b>pump</b> ON"), std::string::npos) << run.Out;
  // Yesterday's list is empty; cancelling the filters shows the event again.
  const std::string yesterday = LineOf(run.Out, "STEP yesterday");
  EXPECT_NE(yesterday.find("(0/1)"), std::string::npos) << yesterday;
  EXPECT_EQ(yesterday.find("Boiler"), std::string::npos) << yesterday;
  EXPECT_NE(LineOf(run.Out, "STEP cleared").find("(1/1)"), std::string::npos) << run.Out;
  // The export: a dated "JRNL.Txt", one tab-separated line per listed event, acknowledged.
  const std::string exported = LineOf(run.Out, "EXPORT");
  EXPECT_NE(exported.find("JRNL.Txt"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"(\tAcquitté\tDiffusion\tDate d'origine\tLégende\tEtat\r\n)"), std::string::npos)
      << exported;
  EXPECT_NE(exported.find(R"(\tOui\tNon\t)"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"(\tBoiler <b>pump</b>\tON\r\n)"), std::string::npos) << exported;
  for (const char* shot : {"journal.png", "acknowledged.png", "yesterday.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
