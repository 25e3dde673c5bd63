// The extension bus master of the running program on one end of a socat pseudo-terminal pair, the module
// simulator (tests/fieldbus/halvobus/module_sim.py) with a sensor module on the other, in headless Chromium:
// the master's page with its module list, the add form's three refusals in their order of checks, a module
// added and its ID changed, and the sensor module's parameters and radio tabs (screenshots in
// build/look/bus/), looked at once the bus is back from its restart after the start.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace bus_pages_e2e_test {

constexpr const char* kBusPagesPassword = "Bus-Pages-Pw1";

TEST(BusPagesE2E, TheMasterPageAndItsModuleListAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess sim;
  ASSERT_TRUE(sim.Start({"/usr/bin/python3",
                         std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/halvobus/module_sim.py",
                         pair.Far(), "--quiet", "57:0x00390001"}));
  ASSERT_TRUE(sim.WaitFor("READY")) << sim.Output();
  TTestProgram program("bus-pages-e2e");
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kBusPagesPassword, {"--set", "SERIAL.COM1=" + pair.Near()})) << program.Output();
  AdminPost(program.Url("/Net/HalvoBUS"), kBusPagesPassword, {"Net.HalvoBUS.Monitor=1"});
  const std::vector<std::string> shots = {"bus_page.png",    "module_add.png",        "module_list.png",
                                          "bus_monitor.png", "sensor_parameters.png", "sensor_radio.png"};
  const fs::path out = ScreenshotFolder("look/bus", shots);
  // The bus is on when the program starts: it is switched off 5 s later and on again 5 s after that. Once
  // the simulator has heard the three init identification broadcasts of the first opening, the program's
  // clock is moved past both (what the skip cuts of the polls ends with the bus switched off; the second
  // opening finds the module afresh). The script logs in meanwhile and looks at the pages once this file
  // exists: made when the simulator has heard the first broadcast of the bus's second opening.
  ASSERT_TRUE(sim.WaitFor("INIT 3", 30)) << sim.Output();
  ASSERT_TRUE(program.SkipClock(6000)) << program.Output();
  ASSERT_TRUE(program.SkipClock(6000)) << program.Output();
  const fs::path restarted = program.Dir() / "bus-restarted";
  bool back = false;
  TCaptured run =
      RunPageScript("tests/e2e/look/bus_pages.mjs",
                    {program.Url(""), "admin", kBusPagesPassword, out, restarted.string()}, 120, [&] {
                      if (back) {
                        poll(nullptr, 0, 20);
                      } else if (sim.WaitFor("INIT 4", 0.02)) {
                        back = true;
                        std::ofstream(restarted) << "INIT 4\n";
                      }
                    });
  EXPECT_TRUE(back) << sim.Output();
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const struct {
    const char* Step;
    std::vector<const char*> Shows;
    std::vector<const char*> Hides;
  } expects[] = {
      {"bus_page",
       {"Communication", "Filtre par ID", "Maître ON", "Phase:Scan", "Quantité d'expansions", "1/1",
        "00001-00057", "Expension Murex 9I", "MUREX", "EXT001", "Copier", "Remplacer", "Ajouter",
        "Changer l'ID", "Rechercher", "Effacer les statistiques"},
       {}},
      {"add_zero", {"### Erreur d'ID"}, {"existant", "Erreur de type"}},
      {"add_existing", {"### Erreur: ID déjà existant"}, {"Erreur d'ID", "Erreur de type"}},
      {"add_kind", {"### Erreur de type", "Type d'expension"}, {"existant"}},
      {"add_done", {"00003-00007", "Expension 2.2.3.1", "00001-00057", "EXT002"}, {"###"}},
      {"module_list", {"00004-00007", "00001-00057"}, {"00003-00007", "###"}},
      // The monitor keeps the frames of the filtered module and names it.
      {"bus_monitor", {"Moniteur du réseau", "Filtre par ID", "00001-00057 (MUREX)"}, {}},
      {"sensor_parameters",
       {"Source de tension", "Réseau électrique 1 (I1, I2, I3)", "Triphasé", "Type de boucle", "Câblage"},
       {}},
      {"sensor_radio", {"Bluetooth", "Activer le bluetooth", "Désactiver", "Code d'accès"}, {}},
  };
  for (const auto& e : expects) {
    const std::string line = LineOf(run.Out, std::string("STEP ") + e.Step);
    for (const char* shows : e.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << e.Step << ": " << shows << "\n" << line;
    for (const char* hides : e.Hides)
      EXPECT_EQ(line.find(hides), std::string::npos) << e.Step << ": " << hides << "\n" << line;
  }
  // The header's monitor button, and the filter kept by the page.
  EXPECT_NE(LineOf(run.Out, "TITLES").find("Moniteur HalvoBUS"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("FILTER 00001-00057"), std::string::npos) << run.Out;
  // Every picture of the pages is there (the module kinds' pictures included).
  EXPECT_EQ(run.Out.find("MISSING "), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace bus_pages_e2e_test
