// The text terminal module's pages in the real program, in headless Chromium: a module of kind 28 placed
// in the application file before the start shows its settings tab (codes never written into the page) and
// its sets tab, where a set is added through the query and taken out by the confirmed POST of its cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "terminals/text/bus_module.h"
#include "terminals/text/menu_terminal.h"
#include "testing/browser.h"
#include "testing/flash_image.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "testing/values.h"
#include "tree/sets/node_sets.h"

namespace fs = std::filesystem;

namespace terminal_pages_test {

constexpr const char* kPassword = "Visual-Pw-1";

void PlaceTerminal(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* bus = static_cast<TNodRessHalvoBusFolder*>(
        registry->FindOrCreateChild(&ClassTNodRessHalvoBusFolder, "BUS", true));
    ASSERT_NE(bus, nullptr);
    auto* site = static_cast<TNodRessHalvoBusVisual*>(
        bus->FindOrCreateChild(&ClassTNodRessHalvoBusVisual, "EXT001", true));
    ASSERT_NE(site, nullptr);
    site->SetDescriptor(halvobus::DescriptorFromKind(halvobus::kKindDisplayTerminal, 0x1C000001));
    SetChildText(*site->Screen(), kVisualCodeCons, "4711");
    ASSERT_NE(tree.Process()->FindOrCreateChild(&ClassTNodSet, "Salle", true), nullptr);
  });
}

TEST(TerminalPages, TheModulePagesAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("terminal-pages");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceTerminal(program.DataDir());
  if (HasFatalFailure()) return;
  // Saved on exit, so that the tree can be read afterwards.
  ASSERT_TRUE(program.Start(kPassword, {"--save-on-exit", "yes"})) << program.Output();
  const std::vector<std::string> shots = {"settings.png", "settings_posted.png", "sets_added.png",
                                          "sets_removed.png"};
  const fs::path out = ScreenshotFolder("look/terminal", shots);
  TCaptured run =
      RunPageScript("tests/terminals/look/terminal_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"settings",
       {"Paramètres", "Ensembles", "Affichage", "Protection par code", "Code consultation", "Code commande",
        "Temporisation", "(Sec)", "Actualiser"},
       {"4711"}},
      {"settings_posted", {"Protection par code", "Code commande"}, {"4711", "99"}},
      {"sets_added", {"Libellé", "Salle"}, {}},
      {"sets_removed", {"Libellé"}, {"Salle"}},
  };
  ExpectPageSteps(run.Out, expects);
  EXPECT_NE(run.Out.find("CODES [][]"), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  // Saved on exit: the blank consultation field kept its code, the command code was taken.
  TImage image(program.DataDir() / "param" / "orvo-Data-PC.Flash");
  TTree tree(image.File("Structure.ZQ7"));
  ASSERT_TRUE(tree.Loaded());
  TNod* registry = tree.Process()->ChildById(kProcessRESS);
  TNod* bus = registry != nullptr ? registry->FindChildByName("BUS") : nullptr;
  auto* site =
      bus != nullptr ? dynamic_cast<TNodRessHalvoBusVisual*>(bus->FindChildByName("EXT001")) : nullptr;
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(GetChildText(*site->Screen(), kVisualCodeCons), "4711");
  EXPECT_EQ(GetChildText(*site->Screen(), kVisualCodeComm), "99");
}

}  // namespace terminal_pages_test
