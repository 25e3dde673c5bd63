// The ring bridge, its ring sensors and their energy measurement nodes in the real program, in headless
// Chromium: a bridge with no hub (its status and its slot list), a single-phase sensor with two circuits and
// a three-phase three-wire 3x2000A sensor placed in the application file before the start, their parameters
// and maintenance tabs, and the status, parameters and variables tabs of their energy nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/murex/sensor.h"
#include "fieldbus/yloop/bridge.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace murex_e2e_test {

constexpr const char* kPassword = "Murex-Pw-1";

void PlaceRing(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* bridge = registry->FindOrCreateChild(&ClassTNodRessJYBridge, "R00001", true);
    ASSERT_NE(bridge, nullptr);
    TNod* single = bridge->FindOrCreateChild(&ClassTNodRessJYS_Murex3_32, "Murex1", true);
    ASSERT_NE(single, nullptr);
    single->SetChildValue(kJYPhaseCount, Long(2));
    TNod* three = bridge->FindOrCreateChild(&ClassTNodRessJYS_Murex3_2000, "Murex2", true);
    ASSERT_NE(three, nullptr);
    three->SetChildValue(kJYSectorType, Long(0));
    three->SetChildValue(kJYMode, Long(1));
    three->SetChildValue(kJYRange, Long(3));
  });
}

TEST(MurexE2E, TheRingAndItsEnergyNodesAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("murex-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceRing(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {
      "bridge_status.png",    "bridge_parameters.png", "sensor_parameters.png", "sensor_maintenance.png",
      "three_parameters.png", "node_status.png",       "node_parameters.png",   "node_variables.png",
      "tri_variables.png",    "tri_parameters.png"};
  const fs::path out = ScreenshotFolder("look/murex", shots);
  TCaptured run = RunPageScript("tests/e2e/look/murex_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"bridge_status", {"Status: Unconnected"}, {}},
      {"bridge_parameters",
       {"Communication", "Connection", "Voie 1", "Voie 4", "Murex 3x32A", "Murex 3x2000A"},
       {}},
      {"sensor_parameters",
       {"Cycle d'acquisition", "Réseau électrique", "Monophasé", "Nombre de phases"},
       {"Gamme de mesure"}},
      {"sensor_maintenance",
       {"Indicateurs systèmes", "Redémarrage capteur", "Remplacer le Murex", "Enable"},
       {}},
      {"three_parameters",
       {"Triphasé", "3 fils (triangle)", "Gamme de mesure", "0 - 1750 A"},
       {"Nombre de phases"}},
      {"node_status", {"Etat: Défaut", "Défaut tension"}, {}},
      {"node_parameters",
       {"Choix de la représentation", "Initialisation", "Energie Active", "Energie Réactive",
        "Energie Apparente", "Initialiser la valeur"},
       {"Total"}},
      {"node_variables",
       {"Liste des variables", "Energie Active", "Fréquence", "CHECKED 10"},
       {"Energie Active L1"}},
      {"tri_variables", {"Energie Active Totale", "Tension L1", "Tension L3", "CHECKED 10"}, {"Tension L2"}},
      {"tri_parameters", {"Total", "Initialiser la valeur"}, {"L2"}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

// The hub of a ring bridge answers (tests/fieldbus/yloop/hub_sim.py on loopback): the identity tab offers
// the flash disk's files of the hub's kind and of the sensors' kind, and a chosen file gets its start button.
TEST(MurexE2E, TheFirmwareFilesArePickedFromTheFlashDisk) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("murex-firmware-e2e");
  // The hub's log goes with the program's folder: nothing here reads it.
  const std::string log = (program.Dir() / "hub.log").string();
  TProcess hub;
  ASSERT_TRUE(
      hub.Start({"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/yloop/hub_sim.py",
                 "--log", log}));
  ASSERT_TRUE(hub.WaitFor("\n")) << hub.Output();
  const size_t at = hub.Output().find("PORT ");
  ASSERT_NE(at, std::string::npos) << hub.Output();
  // The number alone: the line's end would make the posted port unreadable.
  const std::string port = std::to_string(std::stoi(hub.Output().substr(at + 5)));
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->FindOrCreateChild(&ClassTNodRessJYBridge, "R00001", true), nullptr);
  });
  if (HasFatalFailure()) return;
  for (const char* name : {"HUB.Q9HEX", "RING.QV31HEX", "NOTES.INI"})
    PlaceFileInSavedImage(program.DataDir(), name, ":00\r\n");
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    AdminPost(program.Url(path), kPassword, fields);
  };
  post("/Net/LAN", {"BP_13="});
  post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=7"});
  post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                          "Net.LAN.Cnx_1.DestPort=" + port, "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  // The bridge is given the connection once it is open: it takes the running session.
  for (const double end = Deadline(10); Now() < end; program.WaitFor("__never__", 0.2))
    if (AsRead(AdminGet(program.Url("/Net/LAN/Cnx_1"), kPassword)).find("Run, ") != std::string::npos) break;
  post("/orvo/RESS/R00001-38", {"orvo.RESS.R00001.Connexion=:Net.LAN.Cnx_1"});
  // The hub answers its identification: the bridge is connected.
  std::string status;
  const auto connected = [&] { return status.find("Connected") != std::string::npos; };
  for (const double end = Deadline(20); Now() < end && !connected(); program.WaitFor("__never__", 0.2))
    status = AdminGet(program.Url("/orvo/RESS/R00001-10"), kPassword);
  ASSERT_TRUE(connected()) << AsRead(AdminGet(program.Url("/Net/LAN/Cnx_1"), kPassword));
  const std::vector<std::string> shots = {"firmware_choices.png", "firmware_chosen.png"};
  const fs::path out = ScreenshotFolder("look/murex", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/murex_firmware.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  hub.Signal(SIGKILL);
  hub.Wait(5);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // Each choice lists its own kind only; nothing is chosen yet, so there is nothing to start.
  ExpectPageSteps(
      run.Out,
      {{"firmware_choices",
        {"Mise à jour du Murex-HUB4 LAN --- HUB.Q9HEX Mise à jour des Murex --- RING.QV31HEX",
         "---,HUB.Q9HEX / ---,RING.QV31HEX SELECTED  /  / "},
        {"Start", "NOTES.INI"}},
       // The hub's file chosen and posted: kept in FileUpd, its start button shown.
       {"firmware_chosen", {"HUB.Q9HEX Start", "SELECTED HUB.Q9HEX /  / "}, {"RING.QV31HEX Start"}}});
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace murex_e2e_test
