// The digital, analog (bar graph and two-colour meter) and schedule sprites in the running program's
// registry list, in headless Chromium (build/test-runs/SpriteFamiliesE2E.*/): what the browser lays out, the
// kind posted out of range on the Sprite tab, and the settings after a restart
// (tests/e2e/look/sprite_families.mjs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace sprite_families_e2e {

constexpr const char* kSpritePassword = "Sprite-Fam-1";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void ExpectClean(const TCaptured& run) {
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
}

TEST(SpriteFamiliesE2E, TheRegistryShowsLedBargraphMeterAndScheduleAndKeepsTheirSettings) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("sprite-families-e2e");
  ASSERT_TRUE(program.Start(kSpritePassword, {"--save-on-exit", "yes"})) << program.Output();
  const fs::path out =
      ScreenshotFolder("look/sprite_families",
                       {"sprite_families_tab.png", "sprite_families_build.png", "sprite_families_check.png"});
  TCaptured build =
      RunPageScript("tests/e2e/look/sprite_families.mjs", {program.Url(), kSpritePassword, out, "build"});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ExpectClean(build);

  // Posted out of range, the kind reads -1 (own pictures) and 14 (fan); then the LED is chosen.
  EXPECT_NE(build.Out.find("SETTING R00001.Sprite.Value=-1\n"), std::string::npos) << build.Out;
  EXPECT_NE(build.Out.find("SETTING R00001.Sprite.Value=14\n"), std::string::npos) << build.Out;
  EXPECT_NE(build.Out.find("SETTING R00001.Sprite.Value=4\n"), std::string::npos) << build.Out;
  // The bar graph's three zones, its cursor at 100 - 3 px and the 25 px row; the meter's digits; the
  // schedule's bold label on its level's colour (level 0: #C0C0C0).
  const std::string measure = LineOf(build.Out, "MEASURE");
  for (const char* shows :
       {"bar=59,1,79,1,60 ", "cursor=97 ", "height=25 ", "digits=00125", "/rgb(192, 192, 192)"})
    EXPECT_NE(measure.find(shows), std::string::npos) << shows << "\n" << measure;
  // The LED (lit red, titled with the true text) and the bar graph's cursor picture load.
  const std::string pictures = LineOf(build.Out, "SPRITES sprite_families_build");
  EXPECT_NE(pictures.find("ON@25"), std::string::npos) << pictures;
  EXPECT_NE(pictures.find("-@9"), std::string::npos) << "the pointer cursor\n" << pictures;
  const std::string list = LineOf(build.Out, "STEP sprite_families_build");
  for (const char* shows : {"R00001", "R00002", "50,0", "R00003", "R00004"})
    EXPECT_NE(list.find(shows), std::string::npos) << shows << "\n" << list;
  EXPECT_NE(list.find("0 0 1 2 5"), std::string::npos) << "the meter's digits, no comma cell\n" << list;
  // The Sprite tab of the meter: the preview and its settings.
  const std::string tab = LineOf(build.Out, "STEP sprite_families_tab");
  for (const char* shows : {"Aperçu", "Représentation", "Valeur analogique", "Compteur", "Bicolore", "Unité"})
    EXPECT_NE(tab.find(shows), std::string::npos) << shows << "\n" << tab;

  // After a restart the settings are those saved.
  ASSERT_TRUE(program.Start(kSpritePassword)) << program.Output();
  TCaptured check =
      RunPageScript("tests/e2e/look/sprite_families.mjs", {program.Url(), kSpritePassword, out, "check"});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ExpectClean(check);
  for (const char* kept : {"SETTING R00001.Sprite.Value=4\n", "SETTING R00001.Sprite.LEDTrue=7\n",
                           "SETTING R00003.Sprite.Count=1\n"})
    EXPECT_NE(check.Out.find(kept), std::string::npos) << kept << check.Out;
  EXPECT_NE(LineOf(check.Out, "MEASURE").find("bar=59,1,79,1,60 "), std::string::npos) << check.Out;
  EXPECT_EQ(Count(LineOf(check.Out, "SPRITES sprite_families_check"), "ON@25"), 1u) << check.Out;
  for (const char* shot :
       {"sprite_families_tab.png", "sprite_families_build.png", "sprite_families_check.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace sprite_families_e2e
