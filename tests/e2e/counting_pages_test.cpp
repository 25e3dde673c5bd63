// The counting resources on their pages in headless Chromium (build/look/counting/*.png): a counter set on
// its initialisation tab shows its value with its digits and unit, its parameters name the counting kinds,
// a chronometer shows its stopped state and count, and an action schedule loaded with a list shows the
// number of actions and exports the list as it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCountingPagesPassword = "Count-Page-Pw1";

TEST(CountingPages, CounterChronometerAndActionSchedule) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("counting-e2e");
  ASSERT_TRUE(program.Start(kCountingPagesPassword)) << program.Output();
  const std::string pass = kCountingPagesPassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), pass, fields);
  };
  get("/orvo/RESS-36?ZODClass=307");  // R00001: a counter
  get("/orvo/RESS-36?ZODClass=308");  // R00002: a chronometer
  get("/orvo/RESS-36?ZODClass=342");  // R00003: an action schedule
  post("/orvo/RESS/R00001-13",
       {"orvo.RESS.R00001.Unit=kWh", "orvo.RESS.R00001.Integer=4", "orvo.RESS.R00001.Decimal=2"});
  post("/orvo/RESS/R00001-38", {"orvo.RESS.R00001.Value=12,5"});
  const std::string list =
      "Ann\xE9"
      "e\tMois\tJour\tHeure\tMinute\tSeconde\tLibell\xE9"
      "=Valeur\tIndex\r\n"
      "2025\t03\t10\t08\t00\t00\tMode=Confort\t1\r\n"
      "2025\t03\t10\t22\t00\t00\tMode=Eco\t2\r\n";
  post("/orvo/RESS/R00003-13", {"orvo.RESS.R00003.List=" + list});
  // "Exporter" answers the list as a file, as it was given.
  EXPECT_EQ(post("/orvo/RESS/R00003-13", {"BP_26=1"}), list);

  const fs::path out = ScreenshotFolder(
      "look/counting", {"counter.png", "counter_parameters.png", "chrono.png", "actions.png"});
  TCaptured run = RunPageScript("tests/e2e/look/counting_pages.mjs",
                                {program.Url(), "admin", pass, out.string(), "orvo/RESS/R00001",
                                 "orvo/RESS/R00002", "orvo/RESS/R00003"},
                                120);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  struct Shows {
    const char* Step;
    std::vector<std::string> Texts;
  };
  const Shows shows[] = {
      {"STEP counter", {"Etat: 0012,50kWh", "Paramètres", "Initialisation"}},
      {"STEP counter_parameters", {"Coefficient", "Valeur de Set", "Type de comptage", "Nombre d'entiers"}},
      {"STEP chrono", {"Etat: CHRONO OFF 0000.00:00'00\""}},
      {"STEP actions", {"Nombres d'actions 2", "Effacer la liste d'action", "Exporter une liste d'action"}},
  };
  for (const Shows& s : shows) {
    const std::string line = LineOf(run.Out, s.Step);
    for (const std::string& text : s.Texts)
      EXPECT_NE(line.find(text), std::string::npos) << text << "\n" << line;
  }
  for (const char* png : {"counter.png", "counter_parameters.png", "chrono.png", "actions.png"})
    EXPECT_TRUE(fs::exists(out / png)) << png;
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
