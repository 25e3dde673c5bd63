// The sprites and pages of the degree-days calculator and the heat integrator as a person reads them: the
// values each sprite shows by its settings, the counter box, the difference, the settings rows that depend
// on the counter choice, and the status, parameters and initialisation tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "energy/hvac.h"
#include "energy/hvac_sprites.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace hvac_sprites_test {

// Blanks and apostrophes as a person reads them.
std::string Unescaped(std::string text) {
  // Each search resumes at the position just replaced. The loop ends because neither replacement
  // contains its own entity, so every pass leaves one entity fewer.
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&#39;", "'"}})
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), c);
  return text;
}

// The text a person reads: tags dropped, entities as above, in the program's code page.
std::string Visible(std::string_view html) {
  std::string text;
  bool tag = false;
  for (char c : html) {
    // The order of the three tests drops both brackets: "<" sets the flag before the copy, and ">"
    // clears it only after. No blank replaces a tag, so texts of neighbouring cells run together.
    if (c == '<') tag = true;
    if (!tag) text.push_back(c);
    if (c == '>') tag = false;
  }
  // Entities are replaced after the tags are gone, so the scan above sees only the brackets of the
  // page itself.
  return Unescaped(text);
}

// Gives each test its own resource rig and a web client on the rig's root. Tests add a resource
// with Add, then read it either through Sprite, which renders directly, or through Tab, which
// requests a page at a given access level.
class HVACPages : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    rig_->RunSeconds(4);
  }
  // The client was built with a pointer to the rig's root, so it goes first.
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  template <class T>
  T* Add(const char* name, const TNodClass& cls) {
    // The cast gives null when T does not match the class passed in cls, and the next line
    // dereferences the result, so the two arguments must agree.
    auto* r = dynamic_cast<T*>(rig_->AddResource(name, nullptr, cls));
    // The sprite is enabled before the companion is updated; the tests then rely on Sprite()
    // returning an object whose settings they can change.
    SetChildBoolean(*r, kRessSpriteEnabled, true);
    r->UpdateSpriteCompanion();
    rig_->RunSeconds(0.5);
    return r;
  }
  // Tags are kept here, so a test can look for title attributes, colours and images. Pass the
  // result through Visible to check only the text.
  static std::string Sprite(TNodRess& r) {
    THTMLBuffer page;
    r.WriteSprite(page);
    return Unescaped(std::string(page.View()));
  }
  // The tab's address is the resource's path, a dash and the service code. The default level of 3
  // matters: the degree-days parameters leave out a row at level 2.
  std::string Tab(TNodRess& r, int32_t code, int level = 3) {
    return Visible(client_->Get(GetUrlPath(&r) + "-" + std::to_string(code), level).Body);
  }
  // Literals in this source are UTF-8 while the pages use the program's code page, so accented
  // text must be converted before a search.
  static std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(HVACPages, TheDegreeDaysSpriteShowsTheChosenValues) {
  auto* r = Add<TNodRessHVAC_DJU>("DJU", ClassTNodRessHVAC_DJU);
  ASSERT_NE(dynamic_cast<TNodSpriteHVACDJU*>(r->Sprite()), nullptr);
  SetAsDouble(*r->ChildById(kDJUOutDoorTemp), 15.0);
  SetChildLong(*r, kDJUTotal, 500);
  r->InitCalculation(false);  // from 15 degrees on
  // Just over a minute, so that a minute sample is taken at 15 degrees: 18 - 15 gives the 3
  // degree-days expected below.
  rig_->RunSeconds(61);
  const std::string shown = Visible(Sprite(*r));
  // The decimal separator is read from a formatted 1.5 (its second character), so the expectations
  // hold whether it is a point or a comma.
  const std::string sep = FloatToStrDec(1.5, 1).substr(1, 1);
  // The literal is split after \xB0 because C is a hexadecimal digit and would otherwise be taken
  // into the escape.
  EXPECT_NE(shown.find("15" + sep +
                       "0\xB0"
                       "C"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("3" + sep + "0 DJU"), std::string::npos) << shown;
  EXPECT_NE(shown.find("500 DJU"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("0" + sep + "0 DJU"), std::string::npos) << "the previous value is off by default";
  EXPECT_NE(Sprite(*r).find(Ansi("title=\"Température extérieure (°C)\"")), std::string::npos);
  // Walks the sprite's settings by identifier, which relies on the display switches being numbered
  // consecutively between these two.
  for (int32_t id = kSpriteDJUOutDoorTemp; id <= kSpriteDJUTotal; ++id)
    SetChildBoolean(*r->Sprite(), id, false);
  const std::string empty = Sprite(*r);
  EXPECT_EQ(empty.find("<img"), std::string::npos) << empty;
  EXPECT_NE(empty.find("</tr></table>"), std::string::npos);
}

TEST_F(HVACPages, TheHeatSpriteCounterBoxAndTheDifference) {
  auto* r = Add<TNodRessHVAC_IET>("IET", ClassTNodRessHVAC_IET);
  auto* sprite = dynamic_cast<TNodSpriteHVACIET*>(r->Sprite());
  ASSERT_NE(sprite, nullptr);
  SetChildSmall(*sprite, kSpriteIETCount, kSpriteIETTotal);
  SetChildBoolean(*sprite, kSpriteIETKind, true);
  SetChildSmall(*sprite, kSpriteIETUnit, kIETUnitKWh);
  SetChildSmall(*sprite, kSpriteIETTemp, kSpriteIETDifference);
  SetChildText(*sprite, kSpriteIETBackColor, "#FFFF00");
  // The values are made up and handed straight to the renderer, so no measuring step is needed to
  // obtain them.
  THeatSpriteValues v;
  v.TotalEnergy = 1234500;
  v.Delta = -3;
  v.Flow = 6000;
  THTMLBuffer page;
  RenderHeatIntegratorSprite(page, *sprite, v);
  const std::string html(page.View());
  const std::string shown = Visible(html);
  // 1234500 Wh is 1234.5 kWh; the box shows it with a leading zero, as five whole digits and one
  // decimal.
  EXPECT_NE(shown.find("01234" + FloatToStrDec(1.5, 1).substr(1, 1) + "5kWh"), std::string::npos) << shown;
  EXPECT_NE(html.find("#FFFF00"), std::string::npos) << "the box takes its colours";
  EXPECT_NE(shown.find("-3\xB0"
                       "C"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("6000 L/h"), std::string::npos) << shown;
  // Out and In: both temperatures, titled.
  SetChildSmall(*sprite, kSpriteIETTemp, kSpriteIETOutIn);
  EXPECT_NE(Sprite(*r).find(Ansi("title=\"Température de départ (°C)\"")), std::string::npos);
}

TEST_F(HVACPages, TheSpriteTabOffersTheBoxRowsOnlyForACounterBox) {
  auto* r = Add<TNodRessHVAC_IET>("IET", ClassTNodRessHVAC_IET);
  std::string tab = Tab(*r, kRessServiceSprite);
  EXPECT_NE(tab.find(Ansi("Energie consommée")), std::string::npos) << tab;
  EXPECT_NE(tab.find(Ansi("Icône")), std::string::npos) << "the representation select";
  EXPECT_EQ(tab.find("Nombre d'entiers"), std::string::npos);
  SetChildBoolean(*r->Sprite(), kSpriteIETKind, true);
  tab = Tab(*r, kRessServiceSprite);
  EXPECT_NE(tab.find("Nombre d'entiers"), std::string::npos) << tab;
  // The box kind is still on here, yet without a counter even the representation select
  // disappears.
  SetChildSmall(*r->Sprite(), kSpriteIETCount, kSpriteIETNone);
  EXPECT_EQ(Tab(*r, kRessServiceSprite).find(Ansi("Icône")), std::string::npos);
}

TEST_F(HVACPages, TheTabsOfTheDegreeDaysCalculator) {
  auto* r = Add<TNodRessHVAC_DJU>("DJU", ClassTNodRessHVAC_DJU);
  EXPECT_NE(Tab(*r, kRessServiceState).find("Etat:Aujourd'hui= 18 DJU ; Totalisateur= 0 DJU"),
            std::string::npos)
      << Tab(*r, kRessServiceState);
  const std::string parameters = Tab(*r, kHVACServiceParameters);
  for (const char* row : {"Seuil", "Heure de début d'un cycle", "Choix du type de légende",
                          "Changement de cycle", "Initialisation du totalisateur", "Professionnel"})
    EXPECT_NE(parameters.find(Ansi(row)), std::string::npos) << row << "\n" << parameters;
  // The same page is requested at level 2, where this row must be missing.
  EXPECT_EQ(Tab(*r, kHVACServiceParameters, 2).find(Ansi("Heure de début d'un cycle")), std::string::npos)
      << "level 3 or more";
  EXPECT_NE(Tab(*r, kHVACServiceInitialisation).find("Total"), std::string::npos);
}

TEST_F(HVACPages, TheTabsOfTheHeatIntegrator) {
  auto* r = Add<TNodRessHVAC_IET>("IET", ClassTNodRessHVAC_IET);
  EXPECT_NE(Tab(*r, kRessServiceState).find(Ansi("Etat:Energie = 0 Wh ; Débit = 0 L/h")), std::string::npos)
      << Tab(*r, kRessServiceState);
  const std::string parameters = Tab(*r, kHVACServiceParameters);
  for (const char* row : {"Période", "10 Secondes", "Unité", "Initialisation du totalisateur de volume"})
    EXPECT_NE(parameters.find(Ansi(row)), std::string::npos) << row << "\n" << parameters;
  const std::string init = Tab(*r, kHVACServiceInitialisation);
  EXPECT_NE(init.find(Ansi("Totalisateur d'énergie")), std::string::npos) << init;
  EXPECT_NE(init.find(Ansi("Totalisateur de volume")), std::string::npos);
}

// The pictures a sprite writes, in order, by their embedded file positions.
std::vector<int32_t> Pictures(const std::string& html, const std::vector<int32_t>& known) {
  // Matches are collected one identifier at a time, so each is stored with its position and the
  // sort restores page order. A picture used twice is listed twice.
  std::vector<std::pair<size_t, int32_t>> found;
  // The closing quote is part of the search, so an address that merely begins with this one does
  // not match.
  for (int32_t id : known)
    for (size_t at = html.find(LibFileUrl(id) + "\""); at != std::string::npos;
         at = html.find(LibFileUrl(id) + "\"", at + 1))
      found.emplace_back(at, id);
  std::sort(found.begin(), found.end());
  std::vector<int32_t> ids;
  for (const auto& [at, id] : found) ids.push_back(id);
  return ids;
}

TEST_F(HVACPages, EachShownValueHasItsOwnIcon) {
  const std::vector<int32_t> known = {974560, 974561, 974562, 974563, 974564, 974565,
                                      974566, 974567, 974568, 974569, 974570};
  auto* dju = Add<TNodRessHVAC_DJU>("DJU", ClassTNodRessHVAC_DJU);
  // The previous value is hidden by default; switching it on makes all four icons appear.
  SetChildBoolean(*dju->Sprite(), kSpriteDJUOldValue, true);
  // Outdoor thermometer, current, previous and total degree-days.
  EXPECT_EQ(Pictures(Sprite(*dju), known), (std::vector<int32_t>{974560, 974563, 974564, 974565}));
  auto* iet = Add<TNodRessHVAC_IET>("IET", ClassTNodRessHVAC_IET);
  auto* sprite = iet->Sprite();
  const struct {
    int8_t Count, Temp;
    std::vector<int32_t> Icons;
  } cases[] = {
      // Energy totalizer, energy, supply and return thermometers, flow.
      {kSpriteIETTotal, kSpriteIETOutIn, {974566, 974568, 974561, 974562, 974570}},
      // Energy meter, energy, temperature difference, flow.
      {kSpriteIETCounter, kSpriteIETDifference, {974567, 974568, 974569, 974570}},
      {kSpriteIETNone, kSpriteIETNone, {974568, 974570}},
  };
  // The cases share one sprite, so each sets both choices and nothing carries over from the case
  // before.
  for (const auto& c : cases) {
    SetChildSmall(*sprite, kSpriteIETCount, c.Count);
    SetChildSmall(*sprite, kSpriteIETTemp, c.Temp);
    // Page order counts in this comparison. The casts make the int8_t values print as numbers
    // instead of characters.
    EXPECT_EQ(Pictures(Sprite(*iet), known), c.Icons) << int(c.Count) << " " << int(c.Temp);
  }
}

}  // namespace hvac_sprites_test
