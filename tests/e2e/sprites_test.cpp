// Sprites in the running program, in headless Chromium (build/look/sprites/): the status lists show the
// set-point table's, the bus folder's and the module sites' live sprites, and the set-point table's "Sprite"
// tab previews the sprite and changes its settings (tests/e2e/look/sprites.mjs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr const char* kSpritesPassword = "Sprites-Pw-1";

TEST(SpritesE2E, ResourceListsShowTheLiveSpritesAndTheSpriteTabEditsThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("sprites-e2e");
  ASSERT_TRUE(program.Start(kSpritesPassword)) << program.Output();
  const fs::path out = ScreenshotFolder("look/sprites", {"sprites_registry.png", "sprites_modules.png",
                                                         "sprites_tab.png", "sprites_bus_tab.png"});
  TCaptured run = RunPageScript("tests/e2e/look/sprites.mjs", {program.Url(), kSpritesPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The registry's list: the table's caption as its sprite, the bus folder's picture and count text.
  const std::string registry = LineOf(run.Out, "STEP sprites_registry");
  for (const char* shows : {"HalvoBUS Déconnecté Déconnecté", "R00001 Eco = 19,5 Eco"})
    EXPECT_NE(registry.find(shows), std::string::npos) << shows << "\n" << registry;
  EXPECT_NE(LineOf(run.Out, "SPRITES sprites_registry").find("Déconnecté@20"), std::string::npos) << run.Out;
  // The folder's list: the I/O module with its connection picture (a new site counts as answering until its
  // first 20 s pass), the clock module framed with its name.
  const std::string modules = LineOf(run.Out, "STEP sprites_modules");
  for (const char* shows : {"R00002", "R00003", "Expension DCF77"})
    EXPECT_NE(modules.find(shows), std::string::npos) << shows << "\n" << modules;
  EXPECT_EQ(Count(LineOf(run.Out, "SPRITES sprites_modules"), "Connecté@25"), 2u) << run.Out;
  // The Sprite tab: preview, settings, and the caption beside the seven-segment value.
  const std::string tab = LineOf(run.Out, "STEP sprites_tab");
  for (const char* shows :
       {"Aperçu", "Représentation", "Valeur de sortie", "Style", "Nombre d'entiers", "Eco"})
    EXPECT_NE(tab.find(shows), std::string::npos) << shows << "\n" << tab;
  EXPECT_NE(LineOf(run.Out, "SPRITES sprites_tab").find("-@12"), std::string::npos) << "digit pictures load";
  const std::string bus_tab = LineOf(run.Out, "STEP sprites_bus_tab");
  for (const char* shows : {"Etat HalvoBUS", "Nombre d'extensions connectées"})
    EXPECT_NE(bus_tab.find(shows), std::string::npos) << shows << "\n" << bus_tab;
  for (const char* shot :
       {"sprites_registry.png", "sprites_modules.png", "sprites_tab.png", "sprites_bus_tab.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
