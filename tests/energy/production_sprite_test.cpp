// The sprites of the production unit and of the report: what each shows by its settings and the unit's
// state, and a report's newest tables linked for a user of level 2.
#include <gtest/gtest.h>

#include <string>

#include "energy/production/production_sprite.h"
#include "energy/production/production_unit.h"
#include "energy/reports/report.h"
#include "energy/reports/report_sprite.h"
#include "kernel/encodings.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/text.h"

namespace production_sprite_test {

// Add gives a test a resource with its sprite switched on, and Sprite renders it to HTML, where
// the tests count the images and look for picture numbers, titles and links.
class Sprites : public ::testing::Test {
 protected:
  template <class T>
  T* Add(const char* name, const TNodClass& cls) {
    auto* r = dynamic_cast<T*>(rig_.AddResource(name, nullptr, cls));
    SetChildBoolean(*r, kRessSpriteEnabled, true);
    // Called once the flag is set, so that the tests can fetch the companion through Sprite()
    // right after Add.
    r->UpdateSpriteCompanion();
    // Half a second is short enough to leave a new unit in its first steps, whose picture the
    // first test expects.
    rig_.RunSeconds(0.5);
    return r;
  }
  // The level matters for the report, whose tables are links from level 2 up; the default of 3 is
  // above that.
  static std::string Sprite(TNodRess& r, int level = 3) {
    THTMLBuffer page;
    page.UserLevel = static_cast<int8_t>(level);
    r.WriteSprite(page);
    // The text is copied out because the page buffer ends with this function.
    return std::string(page.View());
  }
  TResourceRig rig_;
};

TEST_F(Sprites, TheUnitShowsItsStepAndWhatItsSettingsChoose) {
  auto* up = Add<TNodRessUP>("Unit", ClassTNodRessUP);
  auto* sprite = dynamic_cast<TNodSpriteUP*>(up->Sprite());
  ASSERT_NE(sprite, nullptr);
  // The defaults leave only the step.
  std::string html = Sprite(*up);
  EXPECT_EQ(Occurrences(html, "<img"), 1) << html;
  EXPECT_NE(html.find("929206"), std::string::npos) << "the boot picture in -30 and -10" << html;
  SetChildBoolean(*sprite, kSpriteUPNbrRetry, true);
  SetChildSmall(*sprite, kSpriteUPRunTime, 1);
  SetChildSmall(*sprite, kSpriteUPTotalRunTime, 4);
  html = Sprite(*up);
  // The step picture plus one for each of the three settings just made: 1 + 3 = 4.
  EXPECT_EQ(Occurrences(html, "<img"), 4) << html;
  EXPECT_NE(html.find("title=\"Nombre&nbsp;de&nbsp;tentatives&nbsp;:&nbsp;0/1\""), std::string::npos) << html;
}

TEST(UPSpritePictures, EachStateHasItsPicture) {
  struct TCase {
    int8_t State;
    int32_t Picture;
  } cases[] = {{0, 929200},   {10, 929201},  {30, 929201},  {40, 929202},  {50, 929202},
               {60, 929203},  {70, 929204},  {90, 929204},  {100, 929205}, {-30, 929206},
               {-10, 929206}, {-20, 929207}, {-80, 929208}, {-60, 929208}, {-40, 929208}};
  // Neighbouring steps share a picture, as 10 and 30 do with 929201. The cast to int makes a
  // failure print the state as a number, since an int8_t would print as a character.
  for (const TCase& c : cases) EXPECT_EQ(UPStatePicture(c.State), c.Picture) << int(c.State);
}

TEST_F(Sprites, AFaultTitleNamesTheFaultKindAndPhase) {
  auto* up = Add<TNodRessUP>("Unit", ClassTNodRessUP);
  auto* sprite = dynamic_cast<TNodSpriteUP*>(up->Sprite());
  ASSERT_NE(sprite, nullptr);
  TTemplateArgs args;
  // Every argument gets a filler first, so that one the title should not use would show up as
  // dashes.
  args.fill("---");
  args[1] = "En défaut";
  args[2] = "Discordance";
  args[3] = "Arrêtée";
  THTMLBuffer page;
  // Drawn directly with a fault state, so the unit need not be driven into a real fault. Arguments
  // 1, 2 and 3 become the state, the kind and the phase in brackets.
  RenderProductionUnitSprite(page, *sprite, kUPStateFaultStopPulse, 0, args, "1/1", 0);
  const std::string html(page.View());
  EXPECT_NE(html.find("929208"), std::string::npos) << html;
  EXPECT_NE(html.find("title=\"En&nbsp;défaut&nbsp;:&nbsp;Discordance&nbsp;(Arrêtée)\""), std::string::npos)
      << html;
}

TEST_F(Sprites, TheReportShowsItsNewestTablesOfTheChosenKinds) {
  auto* report = Add<TNodRessBilan>("Boiler", ClassTNodRessBilan);
  auto* sprite = dynamic_cast<TNodSpriteBilan*>(report->Sprite());
  ASSERT_NE(sprite, nullptr);
  // Day on, no table yet: nothing.
  SetChildBoolean(*report, kBilanEnableDay, true);
  std::string html = Sprite(*report);
  // Checked only while no table exists, since a picture would be right as soon as there is one.
  if (report->NewestTable(0) == nullptr) {
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  }
  // Steps one second at a time and stops at the first table, for at most 120 seconds; the
  // assertion after it ends the test if none came.
  for (int s = 0; s < 120 && report->NewestTable(0) == nullptr; ++s) rig_.RunSeconds(1);
  ASSERT_NE(report->NewestTable(0), nullptr);
  html = Sprite(*report, 2);
  EXPECT_EQ(Occurrences(html, "<img"), 1) << html;
  EXPECT_NE(html.find("929212"), std::string::npos) << html;
  // The path's slashes are escaped inside the script string, and the search stops after the D so
  // that the rest of the table's name does not matter.
  EXPECT_NE(html.find("OnClick='window.open(\"\\/orvo\\/RESS\\/Boiler\\/BilanDay\\/D"), std::string::npos)
      << "linked for level 2: " << html;
  EXPECT_EQ(Sprite(*report, 1).find("OnClick="), std::string::npos) << "not linked below level 2";
  // The table is still there, so the picture can only vanish because of this setting.
  SetChildBoolean(*sprite, kSpriteBilanDay, false);
  html = Sprite(*report);
  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  // The surrounding HTML table is still closed when there is nothing to show in it.
  EXPECT_NE(html.find("</tr></table>"), std::string::npos);
}

}  // namespace production_sprite_test
