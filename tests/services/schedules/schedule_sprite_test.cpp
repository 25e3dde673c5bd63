// The schedule sprite of a schedule resource: the current level's label on the level's colour (or on the
// colour the schedule gives that level), what the label shows, and the forcing picture.
#include <gtest/gtest.h>

#include <string>

#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/sprite_common.h"
#include "services/schedules/schedule.h"
#include "services/schedules/schedule_resources.h"
#include "services/schedules/schedule_sprite.h"
#include "testing/resources.h"

namespace schedule_sprite_test {

// Checks the HTML that a schedule's sprite writes, by searching for fragments of its style and
// text. The fixture adds a schedule resource to a simulated rig and lets time run, so the first
// test goes the whole way: force a level, render the resource's status cell, inspect the markup.
// The second test skips the resource and calls the render functions directly with a label, value
// and level of its own.
class ScheduleSprite : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    resource_ =
        dynamic_cast<TNodRessPlanningH*>(rig_.AddResource("Heating", nullptr, ClassTNodRessPlanningH));
    // Together with the 4 seconds above, this takes the uptime past the 5 seconds at which a
    // schedule is first evaluated.
    rig_.RunSeconds(6);
  }
  std::string Cell() {
    THTMLBuffer page;
    resource_->WriteStatusCell(page);
    std::string text(page.View());
    // The search resumes where the blank was put, which ends because a blank can't match again; 6
    // is the length of the entity.
    for (size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
      text.replace(at, 6, " ");
    return text;
  }

  TResourceRig rig_;
  TNodRessPlanningH* resource_ = nullptr;
};

TEST_F(ScheduleSprite, TheLevelColourOrTheSchedulesOwnColourIsTheBackground) {
  ASSERT_NE(resource_, nullptr);
  auto* sprite = dynamic_cast<TNodSpritePlanning*>(resource_->Sprite());
  ASSERT_NE(sprite, nullptr) << "the schedule resource has its sprite";
  TNodPlanning* schedule = resource_->Schedule();
  ASSERT_NE(schedule, nullptr);
  while (schedule->LevelCount() < 4) ASSERT_TRUE(schedule->AddOrRemoveLevel("L", true));
  // Levels count from 0, so index 3 exists only once the loop has brought the count to four.
  schedule->SetLevelLabel(3, "Comfort");
  SetChildSmall(*schedule, kPlanningManual, 3);
  rig_.RunSeconds(1);
  ASSERT_EQ(schedule->OutputLevel(), 3);
  ASSERT_NE(schedule->Level(3), nullptr);
  schedule->Level(3)->SetColor("");
  std::string cell = Cell();
  EXPECT_NE(cell.find("background-color:#0000FF;"), std::string::npos) << cell;
  EXPECT_NE(cell.find("font-weight:bold;"), std::string::npos);
  EXPECT_NE(cell.find(">Comfort</span>"), std::string::npos) << cell;
  // The schedule's own colour for the level wins.
  schedule->Level(3)->SetColor("#123456");
  cell = Cell();
  EXPECT_NE(cell.find("background-color:#123456;"), std::string::npos) << cell;
  // The level's standard colour must be gone, not merely followed by the schedule's own.
  EXPECT_EQ(cell.find("#0000FF"), std::string::npos);
  // The forcing picture when asked for: the schedule is forced.
  SetChildBoolean(*sprite, kSpritePlanManual, true);
  cell = Cell();
  // The expected address is built with the library's own helpers, so the test doesn't depend on a
  // file name.
  EXPECT_NE(cell.find(MakePageUrl(LibFileUrl(SpriteLibraryPicture(kZilForced)))), std::string::npos) << cell;
}

TEST_F(ScheduleSprite, TheLabelShowsTheLabelTheValueOrBoth) {
  auto* sprite = static_cast<TNodSpritePlanning*>(rig_.Add(ClassTNodSpritePlanning, "Sprite"));
  struct Case {
    int Shows;
    const char* Text;
  } cases[] = {{kSpritePlanLabel, ">Comfort</span>"},
               {kSpritePlanValueOnly, ">19</span>"},
               {kSpritePlanLabelAndValue, ">Comfort = 19</span>"}};
  for (const Case& c : cases) {
    SetChildSmall(*sprite, kSpritePlanValue, static_cast<int8_t>(c.Shows));
    THTMLBuffer page;
    RenderScheduleSprite(page, *sprite, "Comfort", "19", kSpritePlanAutomatic, 1, nullptr);
    std::string html(page.View());
    // Without this the "Comfort = 19" case could miss, as its blanks may be written as entities.
    for (size_t at = html.find("&nbsp;"); at != std::string::npos; at = html.find("&nbsp;", at))
      html.replace(at, 6, " ");
    EXPECT_NE(html.find(c.Text), std::string::npos) << c.Shows << ": " << html;
    EXPECT_NE(html.find("background-color:#00FF00;"), std::string::npos) << "level 1";
  }
  EXPECT_EQ(ScheduleLevelColour(0), "#C0C0C0");
  // 14 is the last level with a colour; 15 is one past it and gives an empty text.
  EXPECT_EQ(ScheduleLevelColour(14), "#D5D500");
  EXPECT_EQ(ScheduleLevelColour(15), "");
  // An action schedule's label: black on its own background.
  auto* action = static_cast<TNodSpritePlanningAction*>(rig_.Add(ClassTNodSpritePlanningAction, "Sprite2"));
  THTMLBuffer page;
  RenderPlannedActionSprite(page, *action, "Open", "1");
  const std::string html(page.View());
  // Searched as one string, so the order of the three style properties matters too.
  EXPECT_NE(html.find("color:#000000;font-weight:bold;background-color:#999999;"), std::string::npos) << html;
}

}  // namespace schedule_sprite_test
