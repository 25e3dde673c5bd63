// The sprite families on real points: the LED and the bar graph of local points in their status cells, the
// Sprite tab's selects named by property path and the posted values held to their ranges, the import/export
// sprites following the point's direction, the counter and text displays, and bad settings and values
// (colours, zero spans, thresholds off the scale, own pictures outside the library, long texts with markup).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/points/local_points.h"
#include "resources/resource_pages.h"
#include "resources/sprite_analog.h"
#include "resources/sprite_common.h"
#include "resources/sprite_counter.h"
#include "resources/sprite_digital.h"
#include "resources/sprite_text.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace sprite_families_test {

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The src attribute of a library entry's picture.
std::string Src(int32_t entry) {
  // The closing quote is part of the result, so the address of one picture cannot match as the
  // beginning of a longer one.
  return "src=\"" + MakePageUrl(LibFileUrl(SpriteLibraryPicture(entry))) + "\"";
}

// Fixture with a fresh resource rig and a web client on its root for each test. A test adds a
// point, sets properties on the point or on its sprite, then looks for fragments of HTML.
// StatusCell draws straight into a buffer, while SpriteTab and PostSetting go through the client
// and so also exercise the access level.
class SpriteFamilies : public ::testing::Test {
 protected:
  // The rig comes first because the client is built on the address of the rig's root.
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    rig_->RunSeconds(4);
  }
  // Reverse of SetUp: the client holds a pointer to the root, so it goes before the rig.
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  // Returns null when the resource made is not a T. Tests that check the result with ASSERT_NE
  // stop there instead of failing later on a null pointer. The rig runs half a second before the
  // point is handed over.
  template <class T>
  T* Add(const char* name, const TNodClass& cls) {
    auto* r = dynamic_cast<T*>(rig_->AddResource(name, nullptr, cls));
    rig_->RunSeconds(0.5);
    return r;
  }
  // Pages write blanks as "&nbsp;": read back as blanks.
  static std::string Plain(std::string text) {
    // The search may resume at the same place, because the blank just written cannot start a new
    // match; the text shrinks by five characters each time, so the loop ends.
    for (size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
      text.replace(at, 6, " ");
    return text;
  }
  // Draws without a web request, so no access level is involved here.
  static std::string StatusCell(TNodRess& r) {
    THTMLBuffer page;
    r.WriteStatusCell(page);
    return Plain(std::string(page.View()));
  }
  // A service page is addressed by the node's path, a dash and the service code.
  std::string Url(TNod* node, int32_t code) { return GetUrlPath(node) + "-" + std::to_string(code); }
  // The level is handed to the client with the request; the default of 3 is the one the tests use
  // when a change must be accepted.
  std::string SpriteTab(TNodRess& r, int level = 3) {
    return Plain(client_->Get(Url(&r, kRessServiceSprite), level).Body);
  }
  // The field name is the property's path, the same name the tab gives its select. The id must
  // exist on the point's sprite, since the child is used unchecked. The value goes into the body
  // unencoded, so pass plain text such as "255".
  void PostSetting(TNodRess& r, int32_t id, const std::string& value, int level = 3) {
    const std::string path = r.Sprite()->ChildById(id)->GetPath();
    client_->Post(Url(&r, kRessServiceSprite), path + "=" + value, level);
  }
  // An analog point 0..100 with thresholds 30 and 70, forced to the value.
  TNodRessAnalog* Analog(double value) {
    auto* a = Add<TNodRessAnalog>("Level", ClassTNodRessAnalog);
    SetChildDouble(*a, kBasicAnaMinLimit, 0);
    SetChildDouble(*a, kBasicAnaMaxLimit, 100);
    SetChildDouble(*a, kBasicAnaWMin, 30);
    SetChildDouble(*a, kBasicAnaWMax, 70);
    SetChildDouble(*a, kBasicAnaManualVal, value);
    // Manual mode is switched on last, once the limits, thresholds and value are in place.
    SetChildSmall(*a, kBasicAnaManual, 1);
    rig_->RunSeconds(0.5);
    return a;
  }

  // Declared before client_, so that even without TearDown the client would be destroyed first.
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

// Crosses the forcing with the sprite's Mode flag. Mode changes only the forcing picture and its
// wording: forced true gives picture 416 and "Marche" without it, 417 and "Défaut" with it, while
// the LED stays 307 in both cases.
TEST_F(SpriteFamilies, ALocalDigitalPointShowsItsLedAndItsForcing) {
  auto* d = Add<TNodRessDigital>("Pump", ClassTNodRessDigital);
  ASSERT_NE(d, nullptr);
  auto* sprite = dynamic_cast<TNodSpriteVBool*>(d->Sprite());
  ASSERT_NE(sprite, nullptr) << "the local point's sprite is made with it";
  SetChildSmall(*sprite, kSpriteBoolValue, kSpriteBoolLed);
  struct Case {
    int Forcing;
    bool Mode;
    int32_t State;   // the LED drawn: lit green (LEDTrue 5) or off green (LEDFalse 1)
    int32_t Forced;  // the forcing picture
    const char* Title;
  } cases[] = {
      {kSpriteForcingTrue, false, 307, 416, "Forcé en mode manuel (Marche)"},
      {kSpriteForcingFalse, false, 308, 417, "Forcé en mode manuel (Arrêt)"},
      {kSpriteForcingTrue, true, 307, 417, "Forcé en mode manuel (Défaut)"},
      {kSpriteForcingFalse, true, 308, 416, "Forcé en mode manuel (Normal)"},
      {kSpriteForcingAuto, false, 308, 410, "Automatique"},
  };
  // Without this flag set the forcing picture is not asked for; the loop below expects it in every
  // case, the automatic one included.
  SetChildBoolean(*sprite, kSpriteBoolManual, true);
  for (const Case& c : cases) {
    SetChildBoolean(*sprite, kSpriteBoolMode, c.Mode);
    SetChildSmall(*d, kBasicDigManual, static_cast<int8_t>(c.Forcing));
    rig_->RunSeconds(0.3);
    const std::string cell = StatusCell(*d);
    EXPECT_NE(cell.find(Src(c.State)), std::string::npos) << c.Forcing << "\n" << cell;
    // Pages carry ANSI text, so the accented title is converted before the search. Joining picture
    // and title in one string proves they belong to the same image.
    const std::string forced = Src(c.Forced) + " title=\"" + Utf8ToAnsi(c.Title) + "\"";
    EXPECT_NE(cell.find(forced), std::string::npos) << forced << "\n" << cell;
    // A missing LED would give npos, the largest position, and pass this comparison; the two
    // checks above are what rule that out.
    EXPECT_LT(cell.find(Src(c.Forced)), cell.find(Src(c.State))) << "the forcing comes first";
  }
  // The state text cell when "Libelle" is set.
  SetChildBoolean(*sprite, kSpriteBoolLibelle, true);
  // The last case left the point in automatic with its LED off, hence OFF. The closing tags in the
  // pattern show that the text is the last cell.
  EXPECT_NE(StatusCell(*d).find(">OFF</span></td></tr></table>"), std::string::npos) << StatusCell(*d);
}

// Draws one value as three kinds of picture. On the 200 pixel bar the thresholds 30 and 70 fall at
// 60 and 140. Each mark takes one pixel from the zone before it, so the zones are 59, 79 and 60
// wide, and 59 + 1 + 79 + 1 + 60 makes 200.
TEST_F(SpriteFamilies, AnAnalogPointDrawsItsBargraphTankAndMeter) {
  TNodRessAnalog* a = Analog(50);
  ASSERT_NE(dynamic_cast<TNodSpriteVAna*>(a->Sprite()), nullptr);
  std::string cell = StatusCell(*a);
  // Position 0 means that nothing may be written before the table.
  EXPECT_EQ(
      cell.find("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\">"),
      0u)
      << cell;
  // The cursor stands at 97 because the value 50 falls at pixel 100 and the cursor starts 3 pixels
  // to its left. The value text uses a decimal comma.
  for (const char* shows : {"<td style=\"width:59px;background-color:#7777FF;\"></td>",
                            "<td style=\"width:79px;background-color:#77FF77;\"></td>",
                            "<td style=\"width:60px;background-color:#FF7777;\"></td>",
                            "<div style=\"left:97px;", ">50,0</span>"})
    EXPECT_NE(cell.find(shows), std::string::npos) << shows << "\n" << cell;
  // The tank: a fill of position 11 + 1 pixels under a margin of 12.
  SetChildSmall(*a->Sprite(), kSpriteVAnaValue, kSpriteAnaTank);
  cell = StatusCell(*a);
  EXPECT_NE(cell.find("height:12px;overflow:hidden;margin-top:12px;"), std::string::npos) << cell;
  // The meter writes its digits and no separate value text.
  SetChildSmall(*a->Sprite(), kSpriteVAnaValue, kSpriteAnaMeter);
  cell = StatusCell(*a);
  EXPECT_NE(cell.find("Courier"), std::string::npos);
  // The bar graph above did write this text, so its absence here comes from the change of kind.
  EXPECT_EQ(cell.find(">50,0</span>"), std::string::npos) << cell;
  // Above the high threshold in a tank: a red frame, filled in the high zone's colour.
  SetChildDouble(*a, kBasicAnaManualVal, 90);
  rig_->RunSeconds(0.5);
  SetChildSmall(*a->Sprite(), kSpriteVAnaValue, kSpriteAnaTank);
  cell = StatusCell(*a);
  EXPECT_NE(cell.find("border:2px solid #FF0000;"), std::string::npos) << cell;
  // The closing div in the pattern ties the colour to the tank's fill rather than to a table cell
  // of the bar graph.
  EXPECT_NE(cell.find("background-color:#FF7777;\"></div>"), std::string::npos) << cell;
}

// Follows a setting from the select's name in the page to the stored property, and checks that the
// tab then offers the fields that go with the stored kind.
TEST_F(SpriteFamilies, TheSpriteTabNamesItsSelectsByPathAndPostedValuesAreClamped) {
  auto* d = Add<TNodRessDigital>("Fan", ClassTNodRessDigital);
  std::string page = SpriteTab(*d);
  const std::string value_path = d->Sprite()->ChildById(kSpriteBoolValue)->GetPath();
  for (const char* shows : {"Aper", "Repr", "Valeur bool", "Case à cocher", "Personnaliser",
                            "Etat de la ressource", "Nom de l&#39;"})
    EXPECT_NE(page.find(Utf8ToAnsi(shows)), std::string::npos) << shows;
  EXPECT_NE(page.find("name=\"" + value_path + "\""), std::string::npos) << "the select is named by path";
  EXPECT_EQ(page.find(Utf8ToAnsi("Icône de l&#39;état vrai")), std::string::npos)
      << "no picker before kind -1";
  // Stored kinds run from -1 to 14. "255" is read as the signed byte -1, "20" is brought down to
  // 14, and "-5" is raised to -1. "4" is inside the range and stays; it must come last, because
  // the page read after the loop expects the LED colours.
  struct Case {
    const char* Posted;
    int8_t Stored;
  } cases[] = {{"255", -1}, {"20", 14}, {"-5", -1}, {"4", 4}};
  for (const Case& c : cases) {
    PostSetting(*d, kSpriteBoolValue, c.Posted);
    EXPECT_EQ(GetChildSmall(*d->Sprite(), kSpriteBoolValue), c.Stored) << c.Posted;
  }
  // The LED kind offers the two colours; the own pictures kind the two pickers.
  page = SpriteTab(*d);
  EXPECT_NE(page.find(Utf8ToAnsi("Vert allumé")), std::string::npos);
  PostSetting(*d, kSpriteBoolValue, "255");
  page = SpriteTab(*d);
  EXPECT_NE(page.find(Utf8ToAnsi("Icône de l&#39;état vrai")), std::string::npos) << page;
  // A visitor without the write level changes nothing.
  PostSetting(*d, kSpriteBoolValue, "2", 1);
  EXPECT_EQ(GetChildSmall(*d->Sprite(), kSpriteBoolValue), -1);
}

// Entry numbers come from a setting and may lie outside the picture library. 574 is still
// accepted, 575 is not, and 0 stands for no picture.
TEST_F(SpriteFamilies, OwnPicturesOutsideTheLibraryDrawNothing) {
  auto* d = Add<TNodRessDigital>("Valve", ClassTNodRessDigital);
  TNodSprite* sprite = d->Sprite();
  SetChildSmall(*sprite, kSpriteBoolValue, kSpriteBoolOwnPictures);
  struct Case {
    int16_t Entry;
    bool Drawn;
  } cases[] = {{0, false}, {575, false}, {9999, false}, {399, true}, {574, true}};
  for (const Case& c : cases) {
    // The new point is off, so it is the picture of the false state that gets drawn.
    SetAsText(*sprite->ChildById(kSpriteBoolIconFalse), std::to_string(c.Entry));
    const std::string cell = StatusCell(*d);
    // An entry inside the range may still have no picture in the library; then no image is
    // expected either.
    EXPECT_EQ(cell.find("<img") != std::string::npos, c.Drawn && SpriteLibraryPicture(c.Entry) != 0)
        << c.Entry << ": " << cell;
    EXPECT_NE(cell.find("</tr></table>"), std::string::npos) << "the table is closed either way";
  }
}

// Changing a point's direction must correct the kind its sprite shows. The same steps run on the
// digital, text and real points, which keep that kind under different property ids.
TEST_F(SpriteFamilies, ImportExportSpritesFollowTheDirectionOfTheirPoint) {
  struct Case {
    const TNodClass* Class;
    int32_t KindId;
  } classes[] = {{&ClassTNodRessIEDigital, kSpriteBoolKind},
                 {&ClassTNodRessIEString, kSpriteIEStrKind},
                 {&ClassTNodRessIEReal, kSpriteIEAnaKind}};
  for (const Case& c : classes) {
    // Cast to the common base class, since the loop only needs the sprite and the direction.
    auto* p = Add<TNodRessImportExport_>("Point", *c.Class);
    ASSERT_NE(p, nullptr);
    TNodSprite* sprite = p->Sprite();
    ASSERT_NE(sprite, nullptr) << c.Class->Name;
    EXPECT_EQ(GetChildSmall(*sprite, c.KindId), kSpriteShowOutput) << "the output by default";
    SetChildSmall(*p, kIEKind, kIEExportOnly);
    EXPECT_EQ(GetChildSmall(*sprite, c.KindId), kSpriteShowExport) << "an export point shows its export";
    // The input is chosen first so that the sprite holds a kind an import point does not show; the
    // next check then proves that the change of direction replaced it.
    SetChildSmall(*sprite, c.KindId, kSpriteShowInput);
    SetChildSmall(*p, kIEKind, kIEImportOnly);
    EXPECT_EQ(GetChildSmall(*sprite, c.KindId), kSpriteShowImport) << "an import point shows its import";
    // The tab offers the kinds of the direction only.
    const std::string page = SpriteTab(*p);
    EXPECT_NE(page.find(Utf8ToAnsi("Valeur à afficher")), std::string::npos);
    EXPECT_EQ(page.find(">Entrée</option>"), std::string::npos) << page;
    EXPECT_NE(page.find(">Import</option>"), std::string::npos);
    // The three points share the name "Point", so each one is destroyed and the rig run before the
    // next is added.
    p->Destroy();
    rig_->RunSeconds(0.2);
  }
}

// The state flag stays on throughout; only the side shown changes, from output without an image to
// export with one. Picture 410 is the one the local digital point shows in automatic.
TEST_F(SpriteFamilies, AnImportExportTextShowsAForcingPictureOnTheExportSideOnly) {
  auto* p = Add<TNodRessIEString>("Text", ClassTNodRessIEString);
  TNodSprite* sprite = p->Sprite();
  SetChildBoolean(*sprite, kSpriteIEStrState, true);
  SetChildSmall(*sprite, kSpriteIEStrKind, kSpriteShowOutput);
  EXPECT_EQ(StatusCell(*p).find("<img"), std::string::npos) << StatusCell(*p);
  SetChildSmall(*sprite, kSpriteIEStrKind, kSpriteShowExport);
  const std::string cell = StatusCell(*p);
  EXPECT_NE(cell.find(Src(410) + " title=\"Export: Automatique\""), std::string::npos) << cell;
}

// The limit of 40 includes the dots: 41 letters become 37 letters and "...". The cut is made on
// the raw text, before escaping: the script text has 25 characters, which leaves room for 12 of
// the 20 x, and the entities written for it do not count.
TEST_F(SpriteFamilies, TextsAreCutToFortyCharactersAndEscaped) {
  auto* s = Add<TNodRessString>("Message", ClassTNodRessString);
  ASSERT_NE(dynamic_cast<TNodSpriteVStr*>(s->Sprite()), nullptr);
  THTMLBuffer page;
  auto& sprite = *dynamic_cast<TNodSpriteVStr*>(s->Sprite());
  struct Case {
    std::string Text;
    std::string Shown;
  } cases[] = {
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a'), std::string(37, 'a') + "..."},
      {"<script>alert(1)</script>" + std::string(20, 'x'),
       "&lt;script&gt;alert(1)&lt;/script&gt;xxxxxxxxxxxx..."},
      {"a \"b\" & c", "a &quot;b&quot; &amp; c"},
  };
  for (const Case& c : cases) {
    // The buffer is shared by the cases, so it is emptied; otherwise the output of an earlier case
    // could satisfy the search.
    page.Clear(false);
    RenderLocalStringSprite(page, sprite, c.Text, false);
    const std::string html = Plain(std::string(page.View()));
    // The tags on both sides pin the whole text, so a string left too long does not pass.
    EXPECT_NE(html.find("<tr><td>" + c.Shown + "</td></tr></table></td></tr></table>"), std::string::npos)
        << c.Text << "\n"
        << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos);
  }
  // Styles: bold and italic, a background, and a frame colour that cannot leave the attribute.
  SetChildSmall(sprite, kSpriteStrFontStyle, kSpriteFontBoldItalic);
  SetChildBoolean(sprite, kSpriteStrBackground, true);
  SetChildBoolean(sprite, kSpriteStrBorder, true);
  SetChildText(sprite, kSpriteStrFrameColor, "red\"><b>");
  page.Clear(false);
  RenderLocalStringSprite(page, sprite, "x", false);
  const std::string html(page.View());
  EXPECT_NE(html.find("font-weight:Bold;font-style:italic;"), std::string::npos) << html;
  EXPECT_NE(html.find("background-color:#FFFFFF;"), std::string::npos);
  // Bold is written as a style, so a b tag could only come from the frame colour.
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
}

// An empty text, "." and "---" leave the background out, "zz" is drawn as black, and valid digits
// are written in capitals. The second half feeds the renderer scales that have no span or
// thresholds far outside them.
TEST_F(SpriteFamilies, BadColoursAndScalesDrawWithoutFailing) {
  TNodRessAnalog* a = Analog(50);
  TNodSprite& sprite = *a->Sprite();
  struct Colour {
    const char* Text;
    const char* Style;  // the low zone's cell
  } colours[] = {{"", "<td style=\"width:59px;\"></td>"},
                 {".", "<td style=\"width:59px;\"></td>"},
                 {"---", "<td style=\"width:59px;\"></td>"},
                 {"zz", "<td style=\"width:59px;background-color:#000000;\"></td>"},
                 {"#12ab9F", "<td style=\"width:59px;background-color:#12AB9F;\"></td>"}};
  for (const Colour& c : colours) {
    SetChildText(sprite, kSpriteVAnaZone1, c.Text);
    const std::string cell = StatusCell(*a);
    EXPECT_NE(cell.find(c.Style), std::string::npos) << "\"" << c.Text << "\"\n" << cell;
  }
  // min = max: a value above the minimum is drawn full; thresholds outside the scale draw no marks.
  struct Scale {
    double Min, Max, Low, High, Value;
    const char* Shows;
  } scales[] = {
      {50, 50, 30, 70, 60, "<div style=\"left:197px;"},
      {50, 50, 30, 70, 40, "<div style=\"left:-3px;"},
      {0, 100, 150, 170, 50, "<td style=\"width:200px;background-color:#77FF77;\"></td>"},
      {0, 100, -1e300, 1e300, 50, "<td style=\"width:200px;background-color:#77FF77;\"></td>"},
  };
  // (Drawn directly: the point itself holds its value inside its limits.)
  SetChildText(sprite, kSpriteVAnaZone1, "#7777FF");
  for (const Scale& s : scales) {
    TAnalogSpriteValue v;
    v.Minimum = s.Min;
    v.Maximum = s.Max;
    v.Thresholds.Low = s.Low;
    v.Thresholds.High = s.High;
    v.Value = s.Value;
    THTMLBuffer page;
    RenderAnalogValueSprite(page, static_cast<TNodSpriteVAna&>(sprite), v, false);
    const std::string cell(page.View());
    EXPECT_NE(cell.find(s.Shows), std::string::npos) << s.Min << ".." << s.Max << "\n" << cell;
    EXPECT_EQ(Count(cell, "width:1px;"), 0u) << "no threshold marks\n" << cell;
  }
}

// The sprite is made without a point, and text, unit and state are passed to the renderer by hand.
TEST_F(SpriteFamilies, ATwoColourCounterWritesItsDecimalsInTheConfiguredColours) {
  auto* sprite = static_cast<TNodSpriteCpt*>(rig_->Add(ClassTNodSpriteCpt, "Sprite"));
  SetChildSmall(*sprite, kSpriteCptValue, kSpriteCptTwoColour);
  SetChildText(*sprite, kSpriteCptBackColor, "#FFFF00");
  SetChildText(*sprite, kSpriteCptTextColor, "#FF0000");
  SetChildBoolean(*sprite, kSpriteCptState, true);
  SetChildBoolean(*sprite, kSpriteCptShot, true);
  THTMLBuffer page;
  TCounterSpriteState state;
  state.Inhibited = true;
  // 2.6 tells rounding from truncation: the page must show 3, not 2.
  state.Shot = 2.6;
  RenderCounterSprite(page, *sprite, "0012,5", "kWh", state);
  const std::string html(page.View());
  // Four cells for the digits 0, 0, 1 and 2; the decimal 5 has its own colours and is checked
  // next.
  EXPECT_EQ(Count(html, "background-color:#000000;color:#FFFFFF;\">"), 4u) << html;
  EXPECT_NE(html.find("background-color:#FFFF00;color:#FF0000;\">5</td>"), std::string::npos) << html;
  EXPECT_EQ(html.find(">,<"), std::string::npos) << "no cell for the comma";
  EXPECT_NE(html.find(Src(411) + " title=\"Inhibition\""), std::string::npos) << html;
  EXPECT_NE(html.find(">3</span>"), std::string::npos) << "the shot without decimals";
  EXPECT_EQ(html.find("kWh"), std::string::npos) << "no unit unless asked";
}

TEST_F(SpriteFamilies, AnImportedMeasureOffersBargraphGaugeAndMeterOnly) {
  auto* sprite = static_cast<TNodSpriteVAna*>(rig_->Add(ClassTNodSpriteIMI, "Sprite"));
  THTMLBuffer page;
  // Set by hand, because the rows are written here without a page request.
  page.CurrentNode = sprite;
  sprite->WriteSettingsRows(page);
  const std::string html(page.View());
  for (const char* shows : {">Bargraphe</option>", ">Jauge</option>", ">Compteur</option>"})
    EXPECT_NE(html.find(shows), std::string::npos) << shows << "\n" << html;
  for (const std::string& absent : {std::string(">Cuve</option>"), Utf8ToAnsi(">Thermomètre</option>")})
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
}

// The stream is written from one tree and read back, then the sprites are checked through their
// own accessors, so both the stored properties and the way they are read are covered.
TEST_F(SpriteFamilies, SpriteSettingsSurviveSaveAndLoad) {
  auto* d = Add<TNodRessDigital>("Pump", ClassTNodRessDigital);
  SetChildSmall(*d->Sprite(), kSpriteBoolValue, kSpriteBoolLed);
  SetChildSmall(*d->Sprite(), kSpriteBoolLedTrue, 11);
  SetChildBoolean(*d->Sprite(), kSpriteBoolManual, true);
  TNodRessAnalog* a = Analog(50);
  SetChildText(*a->Sprite(), kSpriteVAnaZone2, "#123456");
  SetChildSmall(*a->Sprite(), kSpriteVAnaValue, kSpriteAnaMeter);
  TZOD stream;
  ASSERT_TRUE(rig_->Save(stream));
  ASSERT_TRUE(rig_->Reload(stream));
  rig_->RunSeconds(4);
  // The nodes are looked up again by path after the reload; d and a point into the tree as it was
  // before and must not be used from here on.
  TNod* pump = FindByPath(&rig_->Root(), rig_->Registry().GetPath() + ".Pump");
  TNod* level = FindByPath(&rig_->Root(), rig_->Registry().GetPath() + ".Level");
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(level, nullptr);
  auto* ps = dynamic_cast<TNodSpriteVBool*>(static_cast<TNodRess*>(pump)->Sprite());
  auto* ls = dynamic_cast<TNodSpriteVAna*>(static_cast<TNodRess*>(level)->Sprite());
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ps->Kind(), kSpriteBoolLed);
  EXPECT_EQ(ps->LedTrue(), 11);
  EXPECT_TRUE(ps->ShowsForcing());
  EXPECT_EQ(ls->Zone(2), "#123456");
  EXPECT_EQ(ls->Kind(), kSpriteAnaMeter);
}

}  // namespace sprite_families_test
