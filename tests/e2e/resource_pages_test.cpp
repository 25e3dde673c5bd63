// The resource pages of the running program in headless Chromium, logged in as the administrator, in three
// parts of tests/e2e/look/resource_pages.mjs, each on a program of its own: two points created from the
// catalogue of the registry's menu frame, a label, a witness in alarm, an input typed on the diagram and a
// link typed into a pin's cell, the remembered tab, the status list with its acknowledgement, the filtered
// folder page, the "ETAT" export and the identity tab; a folder of a node file made here, whose two blocks
// are linked on the diagram, kept as a model and added twice, each copy's link pointing inside that copy;
// the model tree's context menus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "functions/blocks/arithmetic.h"
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/zq7.h"
#include "nodes/node_files.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kResourcePagesPassword = "Ress-Pages-Pw1";

// The node file of a resource folder "Pair" holding the resource "Pump" with two F(x) blocks: F0001 gives 7
// (A 0, B 7), F0002 follows its input X (A 1, B 0); nothing is linked yet.
void WritePairFile(const fs::path& file) {
  BindKernel(nullptr, nullptr, nullptr);
  UpdateClock();
  TNodRoot* root = CreateNodRoot();
  TNod* folder = root->FindOrCreateChild(&ClassTNodRessFolder, "Pair", false);
  auto* pump = static_cast<TNodRess*>(folder->FindOrCreateChild(&ClassTNodRess, "Pump", false));
  for (auto [name, a, b] : {std::tuple{"F0001", 0.0, 7.0}, std::tuple{"F0002", 1.0, 0.0}}) {
    TNod* block = pump->FnctFolder()->FindOrCreateChild(&ClassTNodFnctF2X, name, false);
    SetChildDouble(*block, TNodFnctF2X::kA, a);
    SetChildDouble(*block, TNodFnctF2X::kB, b);
  }
  root->NumberUnnumbered();
  std::unique_ptr<TZQ7> zq7 = ExportNodeFile(folder);
  ASSERT_NE(zq7, nullptr);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(zq7->Data()), static_cast<std::streamsize>(zq7->Size()));
  root->Destroy();
}

// The page script's part on the program started in a folder of its own that holds "Pair.ZQ7" (WritePairFile)
// and "Notes.ZQ7", a file that is no node file; the program stopped after. Its output, the screenshots of
// look/resources checked present and no "FAIL" line. The script's budget leaves a loaded two-core machine
// three times what a part takes on a quiet one.
TCaptured RunResourcePages(const std::string& part, const std::vector<std::string>& shots) {
  TTestProgram program("ress-" + part);
  const fs::path pair = program.Dir() / "Pair.ZQ7", notes = program.Dir() / "Notes.ZQ7";
  WritePairFile(pair);
  std::ofstream(notes) << "not a node file\n";
  if (::testing::Test::HasFatalFailure()) return {};
  if (!program.Start(kResourcePagesPassword)) {
    ADD_FAILURE() << program.Output();
    return {};
  }
  const fs::path out = ScreenshotFolder("look/resources", shots);
  TCaptured run = RunPageScript(
      "tests/e2e/look/resource_pages.mjs",
      {part, program.Url(), "admin", kResourcePagesPassword, out, pair.string(), notes.string()}, 240);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  return run;
}

TEST(ResourcePagesE2E, PointsCreatedLinkedAcknowledgedFilteredAndExported) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured run =
      RunResourcePages("points", {"catalogue.png", "diagram.png", "local_state.png", "local_input.png",
                                  "status.png", "acknowledged.png", "filtered.png", "identity.png"});
  ASSERT_EQ(run.Status, 0);

  // Created from the catalogue of the menu frame: a logic and an analog variable.
  std::string created = LineOf(run.Out, "STEP created");
  for (const char* shows : {"R00001", "Variable Logique", "R00002", "Variable analogique", "OFF"})
    EXPECT_NE(created.find(shows), std::string::npos) << shows << "\n" << created;
  // Without a tab the page shows the one opened last (the witness tab).
  EXPECT_NE(LineOf(run.Out, "STEP remembered").find("Gestion du témoin"), std::string::npos) << run.Out;
  // The analog variable's input follows the logic variable's through the typed link, and shows it.
  std::string diagram = LineOf(run.Out, "STEP diagram");
  EXPECT_NE(diagram.find("1 R00002.InLink"), std::string::npos) << diagram;
  // The analog variable's state: its value with the threshold alarm, the mode selector and the thresholds;
  // its input processing: the link it follows, the conversion and the limits.
  for (const char* shows :
       {"Etat: 1,0 Alarme Seuil Max.", "Automatique/Manuel", "Seuil maximum", "Seuil minimum"})
    EXPECT_NE(LineOf(run.Out, "STEP local-state").find(shows), std::string::npos) << shows << "\n" << run.Out;
  for (const char* shows :
       {"Valeur d'origine", "Lien", "Conversion F(x)=Ax+B", "Nombre de décimales", "Valeurs limites"})
    EXPECT_NE(LineOf(run.Out, "STEP local-input").find(shows), std::string::npos) << shows << "\n" << run.Out;
  // The status list: the label as typed (shown as text), the points' sprites (the logic variable's check
  // box, the analog variable's bar graph and value), then the alarm's acknowledgement link gone.
  std::string status = LineOf(run.Out, "STEP status");
  for (const char* shows : {"Etat des ressources de \"Ressources\"", "Légende", "Etat",
                            "Boiler <b>pump</b> HalvoBUS", "R00002 1,0"})
    EXPECT_NE(status.find(shows), std::string::npos) << shows << "\n" << status;
  EXPECT_EQ(LineOf(run.Out, "ACKLINKS"), "1");
  EXPECT_EQ(LineOf(run.Out, "ACKLINKS-AFTER"), "0");
  // Filtered on "ON", the folder page lists the logic variable alone.
  std::string filtered = LineOf(run.Out, "STEP filtered");
  EXPECT_NE(filtered.find("Boiler <b>pump</b> ON Variable Logique"), std::string::npos) << filtered;
  EXPECT_EQ(filtered.find("R00002"), std::string::npos) << filtered;
  // The export: a dated "ETAT.Txt" with one tab-separated line per resource.
  std::string exported = LineOf(run.Out, "EXPORT");
  EXPECT_NE(exported.find("ETAT.Txt"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"(gende\tEtat\tInformation\r\n)"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"(Boiler <b>pump</b>\tON\tAlarm\r\n)"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"(R00002\t1,0 Alarme Seuil Max.\tAlarm\r\n)"), std::string::npos) << exported;
  // The identity tab: the attribute choices and the reflection kind with the state companion.
  for (const char* shows : {"Attributs", "Classes", "Reflet Type de reflet --- Reflet état"})
    EXPECT_NE(LineOf(run.Out, "STEP identity").find(shows), std::string::npos) << shows << "\n" << run.Out;
}

TEST(ResourcePagesE2E, AFolderLinkedOnItsDiagramKeptAsAModelAndAddedTwice) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured run =
      RunResourcePages("copies", {"block_linked.png", "model_form.png", "model_menu.png", "instances.png"});
  ASSERT_EQ(run.Status, 0);

  // The blocks of "Pair": F0002 follows nothing, then F0001's output from the cycle after its link was
  // posted.
  EXPECT_NE(LineOf(run.Out, "STEP blocks-before").find("F0001.Out F0001.Out 7 F0002.Out F0002.Out 0"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP block-linked").find("F0002: Fonction F(x) F0001.Out X A B Out 7"),
            std::string::npos)
      << run.Out;
  // The model's form, recorded, closes and its opener shows the folder's page again.
  EXPECT_EQ(LineOf(run.Out, "MODEL-FORM-CLOSED"), "true /orvo/RESS/Pair");
  // The model of "Pair" added twice: two new folders, each F0002 linked (relatively) to its own F0001;
  // F0001 of the second copy changed to 5 moves only that copy's F0002.
  const std::string copies = LineOf(run.Out, "COPIES");
  ASSERT_EQ(copies.size(), 13u) << run.Out;
  const std::string first = copies.substr(0, 6), second = copies.substr(7, 6);
  for (const std::string& copy : {first, second}) {
    EXPECT_NE(run.Out.find("LINK :orvo.RESS." + copy + ".Pump.FNCT.F0002.X.Link=....F0001.Out\n"),
              std::string::npos)
        << copy << "\n"
        << run.Out;
    EXPECT_NE(run.Out.find("LINK :orvo.RESS." + copy + ".Pump.FNCT.F0001.X.Link=\n"), std::string::npos)
        << copy;
  }
  EXPECT_NE(LineOf(run.Out, "STEP copy-" + first).find("F0001.Out X A B Out 7"), std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP copy-" + second).find("F0001.Out X A B Out 5"), std::string::npos)
      << run.Out;
}

TEST(ResourcePagesE2E, TheModelTreeRenamesExportsRefusesImportsAndDeletes) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured run = RunResourcePages(
      "models", {"model_context.png", "model_rename.png", "model_import_refused.png", "model_deleted.png"});
  ASSERT_EQ(run.Status, 0);

  // The model tree's context menus: renamed, exported as a node file, a file that is no node file refused
  // with its reason, the export added back, then one of the two deleted.
  EXPECT_EQ(LineOf(run.Out, "MENU Pair model"), "Supprimer|Renommer|Exporter");
  EXPECT_EQ(LineOf(run.Out, "MENU Modèles"), "Exporter|Importer");
  EXPECT_NE(LineOf(run.Out, "MODEL-EXPORT").find("System.RModel.RM1.ZQ7"), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "IMPORT-REFUSED").find("Erreur: "), std::string::npos) << run.Out;
  std::istringstream lines(run.Out);
  std::vector<std::string> models;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("MODELS ", 0) == 0) models.push_back(line.substr(7));
  EXPECT_EQ(models, (std::vector<std::string>{"Modèles|Twin pumps", "Modèles|Twin pumps|Twin pumps",
                                              "Modèles|Twin pumps"}));
}

// A new user's first task through the login form: a wrong password says so; a data point added from the
// menu, its title and a processing field kept with Enter in the field after a reload, then deleted through
// the confirmation (tests/e2e/look/new_user.mjs).
TEST(ResourcePagesE2E, ANewUserCreatesEditsKeepsAndDeletesADataPoint) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("ress-new-user");
  ASSERT_TRUE(program.Start(kResourcePagesPassword)) << program.Output();
  const std::vector<std::string> shots = {"wrong_password.png", "kept.png", "deleted.png"};
  const fs::path out = ScreenshotFolder("look/new_user", shots);
  TCaptured run = RunPageScript("tests/e2e/look/new_user.mjs", {program.Url(), kResourcePagesPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL"), std::string::npos) << run.Out;
  // The delete asked first, naming the point.
  EXPECT_NE(run.Out.find("DIALOG Voulez-vous supprimer \"Chaudière départ\" ?"), std::string::npos)
      << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
