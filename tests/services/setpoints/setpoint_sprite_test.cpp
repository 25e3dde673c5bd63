// The set-point table's sprite: the companion made with the table, its styles, the Sprite tab (preview,
// settings, edits posted by property path), the switch that frees it, and its settings through save and load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/setpoints/setpoint_sprite.h"
#include "services/setpoints/setpoint_table.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace setpoint_sprite_test {

// Fixture with a set-point table of two captioned entries, the second one chosen. Tests set the
// children of the sprite directly or post them by path, then read the drawn result from the status
// cell or from the served page.
class SetPointSprite : public ::testing::Test {
 protected:
  // BindLevel is installed before any request, so a page gets the level that the test passes to
  // the client. The entries are filled before the choice is made; from then on the tests can
  // expect Eco and 19,5.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    WebSessionHooks.BindSession.Install(&webtest::BindLevel);
    rig_.RunSeconds(4);
    table_ = dynamic_cast<TNodRessSetPoint*>(rig_.AddResource("Modes", nullptr, ClassTNodRessSetPoint));
    rig_.RunSeconds(0.5);
    SetEntry(1, 21, "Confort");
    SetEntry(2, 19.5, "Eco");
    table_->SetValueFromText("2");
  }
  // client_ stands after rig_ and would be destroyed first in any case; the reset makes it go
  // before the rig's teardown begins.
  void TearDown() override { client_.reset(); }
  std::string Url(TNod* node, int32_t code) { return GetUrlPath(node) + "-" + std::to_string(code); }
  // Fetches a page and turns its non-breaking blanks into plain ones, so that tests can search for
  // texts such as "Eco = 19,5". Level 3 may write; the tests pass 1 for a visitor who may not.
  std::string Get(TNod* node, int32_t code, int level = 3) {
    std::string page = client_->Get(Url(node, code), level).Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  }
  // Entries count from 1. The ASSERT leaves only this helper, not the calling test, so a missing
  // pin is reported and the test runs on.
  void SetEntry(int n, double value, const std::string& caption) {
    TNodPropIO* pin = table_->InputPin(n);
    ASSERT_NE(pin, nullptr) << n;
    SetAsDouble(*pin, value);
    SetAsText(*pin->FindChildByName("Caption"), caption);
  }
  // Asks the table again on each call, because the switch frees the sprite and makes a new one. A
  // pointer kept across the switch would dangle; null means that there is no sprite.
  TNodSpriteSetPoint* Sprite() const { return dynamic_cast<TNodSpriteSetPoint*>(table_->Sprite()); }
  // Draws the cell straight into a buffer without a request, keeping the "&nbsp;" of the raw
  // markup.
  std::string StatusCell() {
    THTMLBuffer page;
    table_->WriteStatusCell(page);
    return std::string(page.View());
  }

  TResourceRig rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  // Points into the rig's tree, so it no longer holds after a Reload.
  TNodRessSetPoint* table_ = nullptr;
};

// Checks that the sprite comes with the table and that the switch takes it away and brings it
// back, with the status cell following at once.
TEST_F(SetPointSprite, TheTableHasItsSpriteAndTheStatusCellShowsIt) {
  ASSERT_NE(Sprite(), nullptr);
  EXPECT_EQ(Sprite()->GetName(), "Sprite");
  EXPECT_EQ(Sprite()->Id(), kRessSprite);
  EXPECT_TRUE(GetChildBoolean(*table_, kRessSpriteEnabled));
  // State 0 (the caption) in the text style, bold by default.
  std::string cell = StatusCell();
  EXPECT_NE(
      cell.find(
          "<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr>"),
      std::string::npos)
      << cell;
  EXPECT_NE(cell.find("font-weight:bold;"), std::string::npos);
  EXPECT_NE(cell.find(">Eco</span>"), std::string::npos) << cell;
  // The last 13 characters are the 5 of the row's end tag and the 8 of the table's, so nothing
  // follows the table in the cell.
  EXPECT_EQ(cell.substr(cell.size() - 13), "</tr></table>");
  // Cleared, the switch frees the sprite and the cell shows the status text again.
  SetChildBoolean(*table_, kRessSpriteEnabled, false);
  EXPECT_EQ(Sprite(), nullptr);
  // Compared with the blanks as they are written, since StatusCell does not replace them.
  EXPECT_EQ(StatusCell(), "Eco&nbsp;=&nbsp;19,5");
  SetChildBoolean(*table_, kRessSpriteEnabled, true);
  EXPECT_NE(Sprite(), nullptr);
}

// Steps one sprite through pairs of State and Type. State decides what is shown (0 the caption, 1
// the value, 2 both) and Type how it is drawn.
TEST_F(SetPointSprite, TheStylesFollowStateAndType) {
  TNodSpriteSetPoint& s = *Sprite();
  // Present must occur in the drawn cell and Absent must not; the row for 2/2 is the exception and
  // is checked apart in the loop.
  struct Case {
    int State, Type;
    const char* Present;
    const char* Absent;
  } cases[] = {
      // State 0 always uses the text style, whatever Type is stored.
      {0, 3, ">Eco</span>", "/WEB/LIB.gif"},
      {1, 0, ">19,5</span>", ">Eco"},
      {2, 0, ">Eco = 19,5</span>", "Courier"},
      // One-colour box: Integer 5, Decimal 1 gives 00019,5, one cell per character.
      {1, 1, "\">0</td><td style=\"border:0px;width:10px;background-color:#FFFFFF;color:#000000;\">0</td>",
       ">Eco"},
      // Two-colour box: white on black until the comma, the decimal in the configured colours.
      {2, 2,
       "color:#FFFFFF;\">9</td><td "
       "style=\"border:0px;width:10px;background-color:#FFFFFF;color:#000000;\">5<",
       ","},
      // Seven segments: a picture per character, then the caption.
      {2, 3, "background-color:#000000;\"><img", "<span style=\"font-size:12px;padding"},
  };
  for (const Case& c : cases) {
    SetChildSmall(s, kSpriteSetPointState, static_cast<int8_t>(c.State));
    SetChildSmall(s, kSpriteSetPointType, static_cast<int8_t>(c.Type));
    std::string cell = StatusCell();
    // Done before the comparison so that the rows can be written with plain blanks, as in "Eco =
    // 19,5".
    for (size_t at = cell.find("&nbsp;"); at != std::string::npos; at = cell.find("&nbsp;", at))
      cell.replace(at, 6, " ");
    EXPECT_NE(cell.find(c.Present), std::string::npos) << c.State << "/" << c.Type << ": " << cell;
    // A bare comma could also occur elsewhere in the markup, so the search here is for one that is
    // the whole content of a cell.
    if (c.State == 2 && c.Type == 2) {
      EXPECT_EQ(cell.find(">,<"), std::string::npos) << "no cell for the comma";
    } else {
      EXPECT_EQ(cell.find(c.Absent), std::string::npos) << c.State << "/" << c.Type << ": " << cell;
    }
  }
  // Five whole digits padded with zeros and one decimal: 19.5 becomes 00019,5. In the next line
  // the minus sign stands in front and uses up none of the three digits: -2.25 becomes -002,25.
  EXPECT_EQ(SetPointSpriteDigits(19.5, 5, 1), "00019,5");
  EXPECT_EQ(SetPointSpriteDigits(-2.25, 3, 2), "-002,25");
  // The segment display of 19,5 (Integer 2): four pictures, and the caption after them.
  SetChildSmall(s, kSpriteSetPointInteger, 2);
  std::string cell = StatusCell();
  size_t pictures = 0;
  for (size_t at = cell.find("<img"); at != std::string::npos; at = cell.find("<img", at + 1)) ++pictures;
  EXPECT_EQ(pictures, 4u) << cell;
  EXPECT_NE(cell.find(">Eco</span>"), std::string::npos);
  // Settings are held to their ranges.
  SetChildSmall(s, kSpriteSetPointState, 7);
  SetChildSmall(s, kSpriteSetPointInteger, 40);
  EXPECT_EQ(s.State(), 2);
  EXPECT_EQ(GetChildSmall(s, kSpriteSetPointInteger), 14);
}

// State is still 0 here, so the cell shows the caption alone, yet the title of the icon gives
// caption and value together.
TEST_F(SetPointSprite, TheIconIsTitledWithTheCaptionAndTheValue) {
  SetAsLong(*Sprite()->ChildById(kSpriteSetPointIcon), 3);
  std::string cell = StatusCell();
  EXPECT_NE(cell.find("title=\"Eco&nbsp;=&nbsp;19,5\""), std::string::npos) << cell;
}

// Goes through the tab as a user would: the identity page offers it, the tab shows the preview and
// the settings, and a posted setting changes the sprite.
TEST_F(SetPointSprite, TheSpriteTabPreviewsAndEditsTheSettings) {
  std::string identity = Get(table_, kRessServiceIdentity);
  EXPECT_NE(identity.find(Utf8ToAnsi("Représentation graphique de l&#39;état (Sprite)")), std::string::npos);
  EXPECT_NE(identity.find(">Sprite<"), std::string::npos) << "the tab is offered";
  std::string page = Get(table_, kRessServiceSprite);
  EXPECT_NE(page.find(Utf8ToAnsi("Aperçu")), std::string::npos) << page;
  EXPECT_NE(page.find(Utf8ToAnsi("Représentation")), std::string::npos);
  EXPECT_NE(page.find(">Eco</span>"), std::string::npos) << "the preview shows the live sprite";
  EXPECT_NE(page.find("Valeur de sortie"), std::string::npos);
  // The path of a child is also the name of its control, so the same text finds the control in the
  // page and sets the child in the post below.
  const std::string state_path = Sprite()->ChildById(kSpriteSetPointState)->GetPath();
  EXPECT_NE(page.find("name=\"" + state_path + "\""), std::string::npos) << "controls named by path";
  // In state 0 the text style is used whatever Type says, so the page leaves the choice out. It
  // appears after State is set to 2.
  EXPECT_EQ(page.find(">Style<"), std::string::npos) << "State 0: no style choice";
  // Posting a setting by its path changes it; the style row follows.
  client_->Post(Url(table_, kRessServiceSprite), state_path + "=2", 3);
  EXPECT_EQ(Sprite()->State(), 2);
  page = Get(table_, kRessServiceSprite);
  EXPECT_NE(page.find(">Eco = 19,5</span>"), std::string::npos);
  EXPECT_NE(page.find("Monocouleur"), std::string::npos);
  // A visitor without write permission changes nothing.
  client_->Post(Url(table_, kRessServiceSprite), state_path + "=1", 1);
  EXPECT_EQ(Sprite()->State(), 2);
}

// Saves and reloads twice, first with changed settings and then with the sprite switched off. Bold
// is cleared because it is on by default; a setting that was not saved would come back as true.
TEST_F(SetPointSprite, SettingsSurviveSaveAndLoad) {
  SetChildSmall(*Sprite(), kSpriteSetPointState, 2);
  SetChildSmall(*Sprite(), kSpriteSetPointType, 2);
  SetChildText(*Sprite(), kSpriteSetPointBackColor, "#00FF00");
  SetChildBoolean(*Sprite(), kSpriteSetPointBold, false);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  // Reload frees the old tree, and table_ with it, so the table is looked up again by its path.
  auto* loaded =
      dynamic_cast<TNodRessSetPoint*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Modes"));
  ASSERT_NE(loaded, nullptr);
  auto* sprite = dynamic_cast<TNodSpriteSetPoint*>(loaded->Sprite());
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->State(), 2);
  EXPECT_EQ(GetChildSmall(*sprite, kSpriteSetPointType), 2);
  EXPECT_EQ(GetChildText(*sprite, kSpriteSetPointBackColor), "#00FF00");
  EXPECT_FALSE(GetChildBoolean(*sprite, kSpriteSetPointBold));
  // A table saved with its sprite switched off loads without one.
  SetChildBoolean(*loaded, kRessSpriteEnabled, false);
  TZOD again;
  ASSERT_TRUE(rig_.Save(again));
  ASSERT_TRUE(rig_.Reload(again));
  rig_.RunSeconds(4);
  loaded = dynamic_cast<TNodRessSetPoint*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Modes"));
  ASSERT_NE(loaded, nullptr);
  // Both sides are checked: no sprite was made on loading, and the switch itself was read back as
  // off.
  EXPECT_EQ(loaded->Sprite(), nullptr);
  EXPECT_FALSE(GetChildBoolean(*loaded, kRessSpriteEnabled));
}

}  // namespace setpoint_sprite_test
