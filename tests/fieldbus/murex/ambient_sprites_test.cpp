// The sprites of the Murex ambient sensors as a person reads them: the disconnected mark, the forcing
// picture, the thermometer and its text, the shifted set-point with its padlock, the fan command by its mode,
// one closing of the table whatever the class, the settings rows that follow the display flags, and the
// sensors handing their own values to their sprite.
#include "fieldbus/murex/ambient_sprites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "fieldbus/murex/ambient.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "resources/sprite_common.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace murex_ambient_sprites_test {

// Blanks and apostrophes as a person reads them.
std::string Unescaped(std::string text) {
  // The search resumes at the place of the last replacement. It ends because neither replacement
  // contains an entity to be found again.
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&#39;", "'"}})
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), c);
  return text;
}

// The text a person reads: tags dropped, entities as above.
std::string Visible(std::string_view html) {
  // The order of the two tests drops both brackets: "<" raises the flag before the copy, ">"
  // lowers it after. "<b>21</b>" gives "21". Nothing is put in place of a tag, so the texts of
  // neighbouring cells run together.
  std::string text;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    if (!tag) text.push_back(c);
    if (c == '>') tag = false;
  }
  return Unescaped(text);
}

size_t Count(const std::string& text, const std::string& part) {
  // Counts occurrences that do not overlap, as each search starts past the last match. The part
  // must not be empty: the position would then never advance.
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

bool HasPicture(const std::string& html, int32_t picture) {
  // The closing quote ties the match to the end of the URL, so a longer URL with the same
  // beginning does not count. Number 0 answers false, which means an entry without a picture fails
  // the checks that expect one but passes those that expect none.
  return picture != 0 && html.find(LibFileUrl(picture) + "\"") != std::string::npos;
}

std::string Degrees(double x) {
  // The degree sign is the single ANSI byte B0. The literal is split because C is a hexadecimal
  // digit and would be read as part of the escape.
  return FloatToStrDec(x, 1) +
         "\xB0"
         "C";
}

class MurexSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
  }
  void TearDown() override {
    // The client holds a pointer to the rig's root, so it goes before the rig.
    client_.reset();
    rig_.reset();
  }
  template <class T>
  T* AddSensor(const TNodClass& cls, const char* name) {
    auto* s = static_cast<T*>(rig_->Add(cls, name));
    // The flag is set before the companion is updated, so that the update finds the sprite
    // enabled. The cast is unchecked: T must be the type that cls makes.
    SetChildBoolean(*s, kRessSpriteEnabled, true);
    s->UpdateSpriteCompanion();
    rig_->RunSeconds(0.5);
    return s;
  }
  // Makes a sprite with no sensor behind it. The rendering tests set its flags and pass it values
  // by hand.
  template <class T>
  T* AddSprite(const TNodClass& cls) {
    auto* s = static_cast<T*>(rig_->Add(cls, "Sprite"));
    return s;
  }
  // A quiet starting point: connected, 21.5 inside the band 10 to 25. Each test then changes just
  // the fields it is about.
  static TMurexSpriteValues Values() {
    TMurexSpriteValues v;
    v.Connected = true;
    v.Thresholds = THysteresis{10, 25, 1, kHysteresisInside};
    v.Temperature = 21.5;
    v.ShiftedSetPoint = 21;
    return v;
  }
  // The renderer is a parameter because each sprite class has its own function. Tags stay in the
  // result, since pictures and titles are looked for there.
  template <class T, class F>
  static std::string Render(T& sprite, const TMurexSpriteValues& v, F render) {
    THTMLBuffer page;
    render(page, sprite, v);
    return Unescaped(std::string(page.View()));
  }
  std::string SpriteTab(TNodRess& r) {
    // Made on first use, as most tests render straight into a buffer and need no client.
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    return Visible(client_->Get(GetUrlPath(&r) + "-" + std::to_string(kRessServiceSprite), 3).Body);
  }
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(MurexSprites, The105ShowsTheThermometerTheTextAndTheDisconnectedMark) {
  auto* sprite = AddSprite<TNodSpriteMurex105>(ClassTNodSpriteMurex105);
  TMurexSpriteValues v = Values();
  std::string html = Render(*sprite, v, RenderMurex105Sprite);
  EXPECT_NE(Visible(html).find(Degrees(21.5)), std::string::npos) << html;
  EXPECT_TRUE(HasPicture(html, kPicSpriteThermometer)) << html;
  // The literals here are UTF-8 and the page is ANSI, so accented text is converted before the
  // search.
  EXPECT_NE(html.find(Utf8ToAnsi("title=\"Température d'ambiance\"")), std::string::npos) << html;
  EXPECT_FALSE(HasPicture(html, kPicSpriteDisconnected)) << "connected";
  EXPECT_FALSE(HasPicture(html, SpriteLibraryPicture(kZilForced))) << "the forcing flag is off by default";
  // Lost, above the band and forced by hand, with the forcing shown.
  v.Connected = false;
  // The temperature stays at 21.5, inside the band: the alarm picture must come from this flag,
  // not from a comparison made while drawing.
  v.Alarm = true;
  v.Forced = true;
  // The forcing picture needs both the forced value and this display flag.
  SetChildBoolean(*sprite, kSpriteVAnaManual, true);
  html = Render(*sprite, v, RenderMurex105Sprite);
  EXPECT_TRUE(HasPicture(html, kPicSpriteDisconnected)) << html;
  EXPECT_NE(html.find("title=\"Non connect"), std::string::npos) << html;
  EXPECT_TRUE(HasPicture(html, kPicSpriteThermometerAlarm)) << html;
  EXPECT_TRUE(HasPicture(html, SpriteLibraryPicture(kZilForced))) << html;
  // Both flags off: an empty table.
  SetChildBoolean(*sprite, kSpriteMurexStDCnx, false);
  // The values are still lost, in alarm and forced, so this also shows that the forcing picture
  // goes with the temperature.
  SetChildBoolean(*sprite, kSpriteMurexTemp, false);
  html = Render(*sprite, v, RenderMurex105Sprite);
  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  EXPECT_EQ(Count(html, "</table>"), 1u) << html;
}

TEST_F(MurexSprites, The106AddsTheShiftedSetPointAndItsPadlock) {
  auto* sprite = AddSprite<TNodSpriteMurex106>(ClassTNodSpriteMurex106);
  EXPECT_EQ(sprite->Level(), 2);
  TMurexSpriteValues v = Values();
  std::string html = Render(*sprite, v, RenderMurex106Sprite);
  // With the tags dropped, the set-point follows the temperature directly, hence the two texts
  // joined.
  EXPECT_NE(Visible(html).find(Degrees(21.5) + Degrees(21)), std::string::npos) << html;
  EXPECT_TRUE(HasPicture(html, SpriteLibraryPicture(kZilSetPointShifted))) << html;
  EXPECT_NE(html.find(Utf8ToAnsi("title=\"Consigne décalée\"")), std::string::npos) << html;
  EXPECT_FALSE(HasPicture(html, kPicSpriteFrozen));
  v.ShiftFrozen = true;
  html = Render(*sprite, v, RenderMurex106Sprite);
  EXPECT_TRUE(HasPicture(html, kPicSpriteFrozen)) << html;
  EXPECT_NE(html.find(Utf8ToAnsi("title=\"Figé\"")), std::string::npos) << html;
  // The value stays frozen; only the display flag changes.
  SetChildBoolean(*sprite, kSpriteMurexShiftForced, false);
  EXPECT_FALSE(HasPicture(Render(*sprite, v, RenderMurex106Sprite), kPicSpriteFrozen))
      << "the padlock is off";
}

TEST_F(MurexSprites, The107FanPictureAndTextByModeAndOneClosingOfTheTable) {
  auto* sprite = AddSprite<TNodSpriteMurex107>(ClassTNodSpriteMurex107);
  EXPECT_EQ(sprite->Level(), 3);
  const struct {
    int Mode;
    int32_t Entry;  // 0: nothing drawn
    const char* Text;
  } cases[] = {
      {-1, kZilFanStop, "Arrêt"},      {0, kZilFanStop, "Auto."},       {1, kZilFanSpeed1, "Vitesse 1"},
      {2, kZilFanSpeed2, "Vitesse 2"}, {3, kZilFanSpeed3, "Vitesse 3"}, {4, 0, nullptr},
  };
  // Modes -1 and 0 share the stop picture, so only the text tells them apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TMurexSpriteValues v = Values();
    v.FanMode = c.Mode;
    const std::string html = Render(*sprite, v, RenderMurex107Sprite);
    // Checks all four pictures each time: the expected one is there and the others are not. For
    // mode 4 the entry is 0, which equals none of them, so all must be missing.
    for (int32_t entry : {kZilFanStop, kZilFanSpeed1, kZilFanSpeed2, kZilFanSpeed3})
      EXPECT_EQ(HasPicture(html, SpriteLibraryPicture(entry)), entry == c.Entry) << entry << "\n" << html;
    if (c.Text != nullptr) {
      EXPECT_NE(Visible(html).find(Utf8ToAnsi(c.Text)), std::string::npos) << html;
      EXPECT_NE(html.find("title=\"Ventilation\""), std::string::npos) << html;
    }
    // The table is closed once, at the end: every table opened is closed, the last thing written.
    EXPECT_EQ(Count(html, "<table"), Count(html, "</table>")) << html;
    // 13 is the length of the closing text. A shorter page would make substr throw.
    EXPECT_EQ(html.substr(html.size() - 13), "</tr></table>") << html;
  }
  TMurexSpriteValues v = Values();
  // The set-point's shift is left unfrozen, so a count of 1 can only be the fan's padlock.
  v.FanFrozen = true;
  EXPECT_EQ(Count(Render(*sprite, v, RenderMurex107Sprite), LibFileUrl(kPicSpriteFrozen) + "\""), 1u)
      << "the fan's padlock only";
}

TEST_F(MurexSprites, TheSensorsHandTheirValuesToTheirOwnSprite) {
  auto* s105 = AddSensor<TNodRessMurex105>(ClassTNodRessMurex105, "A105");
  auto* s107 = AddSensor<TNodRessMurex107>(ClassTNodRessMurex107, "A107");
  ASSERT_NE(dynamic_cast<TNodSpriteMurex105*>(s105->Sprite()), nullptr);
  // These checks also guard the uses of the sprite pointer below.
  ASSERT_NE(dynamic_cast<TNodSpriteMurex107*>(s107->Sprite()), nullptr);
  // No carrier: the sensors are not connected; forced by hand to 30 degrees, above the band (10..25).
  SetChildSmall(*s107, kMurexManual, 1);
  SetChildDouble(*s107, kMurexManualVal, 30.0);
  SetChildBoolean(*s107->Sprite(), kSpriteVAnaManual, true);
  rig_->RunSeconds(4);  // the resource cycle starts at 3 s
  // Stops here if the forced value has not reached the temperature, as the alarm and the text
  // below depend on it.
  ASSERT_DOUBLE_EQ(s107->Temp(), 30.0);
  THTMLBuffer page;
  s107->WriteSprite(page);
  const std::string html = Unescaped(std::string(page.View()));
  EXPECT_TRUE(HasPicture(html, kPicSpriteDisconnected)) << html;
  EXPECT_TRUE(HasPicture(html, kPicSpriteThermometerAlarm)) << html;
  EXPECT_TRUE(HasPicture(html, SpriteLibraryPicture(kZilForced))) << html;
  EXPECT_NE(Visible(html).find(Degrees(30)), std::string::npos) << html;
  EXPECT_NE(Visible(html).find(Utf8ToAnsi("Auto.")), std::string::npos) << html;
  THTMLBuffer plain;
  s105->WriteSprite(plain);
  // Searches the raw page, because the word is a title attribute and Visible would drop it with
  // its tag.
  EXPECT_EQ(std::string(plain.View()).find("Ventilation"), std::string::npos) << "a 105 has no fan";
}

TEST_F(MurexSprites, TheSpriteTabRowsFollowTheDisplayFlags) {
  auto* s = AddSensor<TNodRessMurex107>(ClassTNodRessMurex107, "Amb");
  std::string tab = SpriteTab(*s);
  for (const char* shows : {"Etat déconnecté", "Température d'ambiance", "Automatique/Manuel",
                            "Consigne décalée", "Figé", "Mode ventilateur"})
    EXPECT_NE(tab.find(Utf8ToAnsi(shows)), std::string::npos) << shows << "\n" << tab;
  // Without the temperature, neither its forcing row nor the zone colours.
  SetChildBoolean(*s->Sprite(), kSpriteMurexTemp, false);
  // The fan flag is cleared as well, since the search for the padlock's label covers the whole
  // tab.
  SetChildBoolean(*s->Sprite(), kSpriteMurexShiftedSetPoint, false);
  SetChildBoolean(*s->Sprite(), kSpriteMurexFan, false);
  tab = SpriteTab(*s);
  EXPECT_EQ(tab.find("Automatique/Manuel"), std::string::npos) << tab;
  EXPECT_EQ(tab.find(Utf8ToAnsi("Figé")), std::string::npos) << tab;
  EXPECT_NE(tab.find(Utf8ToAnsi("Mode ventilateur")), std::string::npos) << "the flag's own row stays";
}

}  // namespace murex_ambient_sprites_test
