// The module and bus sprites: the point table and its titles by point class and hint, the modules without
// I/O, the kind-15 valve module, skipped entries, the row-19 modules without a sprite, and the bus sprite's
// pictures and count text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/sprites.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace halvobus_sprites_test {

using namespace halvobus;

// Turns each non-breaking space entity into one ordinary space, so the tests can compare titles as
// they read. The parameter is a copy, so the caller's string keeps its entities.
std::string Plain(std::string text) {
  // After a replacement, at points to the new space and the search resumes there, so an entity
  // directly behind it is found too: two in a row become two spaces.
  for (size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
    text.replace(at, 6, " ");
  return text;
}

// Resumes one character after the start of each match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The "<img" the tests look for cannot overlap itself.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Builds a point with recognisable texts and leaves On, Raw, Motion, InService and Fault at their
// defaults; a test changes only what it is about. The status text contains the label, so a title
// made from it cannot be mistaken for one made from the state.
THlbSpritePoint View(THlbSpritePointClass cls, const char* label) {
  THlbSpritePoint p;
  p.Class = cls;
  p.Label = label;
  p.TrueStr = "ON";
  p.FalseStr = "OFF";
  p.StatusText = "status of " + std::string(label);
  return p;
}

// GoogleTest builds a new fixture for each test, so sprite settings changed in one test do not
// reach the next. The language is not part of the fixture and has to be put back by hand.
class HalvoBusSprites : public ::testing::Test {
 protected:
  // The casts are unchecked: the class given to Add must match the pointer type.
  void SetUp() override {
    rig_.RunSeconds(4);
    ext_ = static_cast<TNodSpriteExt*>(rig_.Add(ClassTNodSpriteExt, "Sprite"));
    bus_ = static_cast<TNodSpriteHalvoBus*>(rig_.Add(ClassTNodSpriteHalvoBus, "BusSprite"));
  }
  // Renders into a fresh page and passes the full size of the list as the count, so no point is
  // cut off. The render also updates what ext_->PointTable() answers, which the tests read
  // afterwards.
  std::string Module(bool connected, int kind, const std::vector<THlbSpritePoint>& points) {
    THTMLBuffer page;
    RenderModuleSprite(page, *ext_, connected, DescriptorFromKind(kind, 0x00070001), points,
                       static_cast<int>(points.size()));
    return Plain(std::string(page.View()));
  }
  std::string Bus(bool connected, int32_t answering, int32_t total) {
    THTMLBuffer page;
    RenderBusSprite(page, *bus_, connected, answering, total);
    return Plain(std::string(page.View()));
  }

  // Runs even when a failed ASSERT leaves a test early and skips its own return to French. Without
  // it, a later test expecting "Ouverture" could run in English.
  void TearDown() override { SetLanguage(kLangFrench); }

  TResourceRig rig_;
  TNodSpriteExt* ext_ = nullptr;
  TNodSpriteHalvoBus* bus_ = nullptr;
};

TEST_F(HalvoBusSprites, PointTitlesFollowTheClassTheStateAndTheHint) {
  struct Case {
    THlbSpritePoint Point;
    int8_t Hint;
    const char* Title;
    int32_t Picture;
  };
  // Takes the point by value, changes that copy and returns it, so each row of the table differs
  // from a plain View only by what its lambda sets.
  auto with = [](THlbSpritePoint p, auto change) {
    change(p);
    return p;
  };
  using C = THlbSpritePointClass;
  const std::vector<Case> cases = {
      {with(View(C::kDigitalInput, "DI1"), [](auto& p) { p.On = true; }), 0, "DI1 : ON", kPicHlbSpriteDIOn},
      {View(C::kDigitalInput, "DI2"), 0, "DI2 : OFF", kPicHlbSpriteDIOff},
      {with(View(C::kDigitalOutput, "DO1"), [](auto& p) { p.On = true; }), 0, "DO1 : ON", kPicHlbSpriteDOOn},
      {with(View(C::kDigitalOutput, "DO2"), [](auto& p) { p.InService = false; }), 0,
       "DO2 : Disabled ressource", kPicHlbSpriteDODisabled},
      {with(View(C::kValve, "V1"), [](auto& p) { p.Motion = kHlbValveOpening; }), 0, "V1 : Opening",
       kPicHlbSpriteValveOpening},
      {with(View(C::kValve, "V2"), [](auto& p) { p.Motion = kHlbValveClosing; }), 0, "V2 : Closing",
       kPicHlbSpriteValveClosing},
      {View(C::kValve, "V3"), 0, "V3 : Sleep", kPicHlbSpriteValveSleep},
      // The raw module reading, not the converted value.
      {with(View(C::kAnalogInput, "AI1"), [](auto& p) { p.Raw = 400; }), 0, "AI1 : 400", kPicHlbSpriteAI},
      {with(View(C::kAnalogOutput, "AO1"), [](auto& p) { p.Raw = 127; }), 0, "AO1 : 127", kPicHlbSpriteAO},
      {with(View(C::kAnalogInput, "AI2"), [](auto& p) { p.Fault = true; }), 0, "AI2 : Ressource fault",
       kPicHlbSpriteAIFault},
      // Out of service comes before fault; Status 1 tells the status text, with the same picture.
      {with(View(C::kAnalogOutput, "AO2"),
            [](auto& p) {
              // Three rules compete in this row: the fault, the service state and hint 1. The
              // disabled title wins over the status text as well as over the fault.
              p.Fault = true;
              p.InService = false;
            }),
       1, "AO2 : Disabled ressource", kPicHlbSpriteAODisabled},
      {with(View(C::kDigitalInput, "DI3"), [](auto& p) { p.On = true; }), 1, "DI3 : status of DI3",
       kPicHlbSpriteDIOn},
  };
  SetLanguage(kLangEnglish);
  for (const Case& c : cases) {
    // Declared inside the loop, so a title or picture left by the previous row cannot satisfy this
    // one.
    std::string title;
    int32_t picture = 0;
    ASSERT_TRUE(ModuleSpritePointCell(c.Point, c.Hint, title, picture)) << c.Title;
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(picture, c.Picture) << c.Title;
  }
  std::string title;
  int32_t picture = 0;
  EXPECT_FALSE(ModuleSpritePointCell(THlbSpritePoint{}, 0, title, picture)) << "an empty entry has no cell";
  SetLanguage(kLangFrench);
}

TEST_F(HalvoBusSprites, TheModuleSpriteWritesItsPointTable) {
  // Five default entries; index 1 is never filled and stands for the gap in the table.
  std::vector<THlbSpritePoint> points(5);
  points[0] = View(THlbSpritePointClass::kDigitalInput, "Porte");
  points[0].On = true;
  // Entry 1 is empty (or a serial port, a pilot wire...): skipped.
  points[2] = View(THlbSpritePointClass::kAnalogInput, "Temp");
  // A negative reading checks that the sign reaches the title.
  points[2].Raw = -16383;
  points[3] = View(THlbSpritePointClass::kDigitalOutput, "Pompe");
  points[4] = View(THlbSpritePointClass::kDigitalOutput, "Beyond");
  THTMLBuffer page;
  // The count of 4 is below the vector's size of 5, so indexes 0 to 3 are looked at. With index 1
  // skipped, three points are drawn, and the connection picture makes four images.
  RenderModuleSprite(page, *ext_, true, DescriptorFromKind(6, 0x00070001), points, 4);
  std::string html = Plain(std::string(page.View()));
  EXPECT_TRUE(ext_->PointTable());
  EXPECT_EQ(Count(html, "<img"), 4u) << "connection and three points; the count stops before Beyond: "
                                     << html;
  EXPECT_NE(html.find("title=\"Porte : ON\""), std::string::npos) << html;
  EXPECT_NE(html.find("title=\"Temp : -16383\""), std::string::npos);
  EXPECT_NE(html.find("title=\"Pompe : OFF\""), std::string::npos);
  EXPECT_EQ(html.find("Beyond"), std::string::npos);
  EXPECT_NE(html.find("style=\"border:0px;margin-left:0px;margin-right:3px;\""), std::string::npos);
  EXPECT_NE(html.find("border:1 Solid #777777;background-color:#CACACA;"), std::string::npos);
  // 13 is the length of the expected ending, 5 characters for the row and 8 for the table, so
  // nothing may follow the closed table.
  EXPECT_EQ(html.substr(html.size() - 13), "</tr></table>");
}

TEST_F(HalvoBusSprites, ModulesWithoutIOShowTheirNameAndKind15KeepsTheTable) {
  std::string dcf = Module(false, 17, {});
  EXPECT_FALSE(ext_->PointTable());
  EXPECT_NE(dcf.find(">Expension DCF77</span>"), std::string::npos) << dcf;
  // Only the start of the French text is matched, so the check does not depend on how its ending
  // is encoded.
  EXPECT_NE(dcf.find("title=\"Non connect"), std::string::npos);
  // The valve module counts no I/O but gets the point table.
  THlbSpritePoint valve = View(THlbSpritePointClass::kValve, "V");
  valve.Motion = kHlbValveOpening;
  // Same sprite node as the render above, so PointTable() has to change from false to true here.
  std::string sva = Module(true, kHlbKindValveOutputs, {valve});
  EXPECT_TRUE(ext_->PointTable());
  EXPECT_EQ(sva.find("Expension"), std::string::npos) << sva;
  EXPECT_NE(sva.find("title=\"V : Ouverture\""), std::string::npos) << sva;
}

TEST_F(HalvoBusSprites, TheBusSpriteTellsConnectionAndCount) {
  SetLanguage(kLangEnglish);
  // The word follows the number answering, not the total: 0 of 3 takes the singular, 1 of 3 the
  // plural.
  EXPECT_EQ(BusSpriteCountText(0, 3), "0/3 Expension");
  EXPECT_EQ(BusSpriteCountText(1, 3), "1/3 Extensions");
  std::string missing = Bus(true, 0, 3);
  EXPECT_NE(missing.find("LIB.gif-" + IntToStr(kPicHlbSpriteBusModulesMissing)), std::string::npos)
      << missing;
  EXPECT_NE(missing.find("title=\"Connected: 0/3 Expension\""), std::string::npos) << missing;
  EXPECT_NE(missing.find(">0/3 Expension</span>"), std::string::npos);
  std::string all = Bus(true, 2, 2);
  EXPECT_NE(all.find("LIB.gif-" + IntToStr(kPicHlbSpriteBusAllModules)), std::string::npos);
  EXPECT_NE(all.find("title=\"Connected: 2/2 Extensions\""), std::string::npos) << all;
  // With a total of zero the text drops the fraction and reads "0 Expension", and the picture
  // differs from the one for 0 of 3.
  std::string empty = Bus(true, 0, 0);
  EXPECT_NE(empty.find("LIB.gif-" + IntToStr(kPicHlbSpriteBusNoModule)), std::string::npos);
  EXPECT_NE(empty.find("title=\"Connected: 0 Expension\""), std::string::npos) << empty;
  // The counts are still passed in, but without a connection the title and the text say only
  // "Unconnected".
  std::string off = Bus(false, 1, 3);
  EXPECT_NE(off.find("LIB.gif-" + IntToStr(kPicHlbSpriteBusUnconnected)), std::string::npos);
  EXPECT_NE(off.find("title=\"Unconnected\""), std::string::npos) << off;
  EXPECT_NE(off.find(">Unconnected</span>"), std::string::npos);
  // Each setting switches its part off.
  SetChildBoolean(*bus_, kSpriteHlbState, false);
  EXPECT_EQ(Count(Bus(true, 1, 3), "<img"), 0u);
  SetChildBoolean(*bus_, kSpriteHlbCount, false);
  // The state setting is still off from the step above, so both parts are off now and the word may
  // not appear anywhere, titles included.
  EXPECT_EQ(Bus(true, 1, 3).find("Extensions"), std::string::npos);
  SetLanguage(kLangFrench);
}

TEST_F(HalvoBusSprites, SitesAndTheFolderOwnTheirSprites) {
  auto* folder = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  // The cast gives null for a missing sprite and for one of another class, so one check covers
  // both.
  ASSERT_NE(dynamic_cast<TNodSpriteHalvoBus*>(folder->Sprite()), nullptr);
  TNodRessHalvoBusSite* io = folder->AddOrUpdateSite(DescriptorFromKind(6, 0x00070001));
  TNodRessHalvoBusSite* box = folder->AddOrUpdateSite(DescriptorFromKind(kKindSlotModule, 0x00070002));
  ASSERT_NE(io, nullptr);
  ASSERT_NE(box, nullptr);
  // The folder's sprite was there before this run; those of the sites are looked at after it.
  rig_.RunSeconds(1);
  EXPECT_NE(dynamic_cast<TNodSpriteExt*>(io->Sprite()), nullptr);
  EXPECT_EQ(box->Sprite(), nullptr) << "row 19 has no sprite";
  // Checks the child list as well as the accessor, so no sprite node may be left under the site.
  EXPECT_EQ(box->ChildById(kRessSprite), nullptr);
  THTMLBuffer page;
  folder->WriteStatusCell(page);
  std::string cell = Plain(std::string(page.View()));
  EXPECT_NE(cell.find("LIB.gif-" + IntToStr(kPicHlbSpriteBusUnconnected)), std::string::npos) << cell;
  // Empties the page between renders, otherwise text from the previous cell could satisfy the next
  // search.
  page.Clear(false);
  io->WriteStatusCell(page);
  cell = Plain(std::string(page.View()));
  EXPECT_NE(cell.find("LIB.gif-" + IntToStr(kPicSpriteConnected)), std::string::npos)
      << "the identify marked an exchange: " << cell;
  // The site's own points title the table's pictures: the input's label and its state text.
  TNodRess* input = nullptr;
  // Stops at the first digital input among the site's children.
  for (TNod* c = io->FirstChild(); c != nullptr && input == nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodRessHalvoBus_DI*>(c) != nullptr) input = static_cast<TNodRess*>(c);
  ASSERT_NE(input, nullptr);
  SetChildText(*input, kBasicDigFalseStr, "Closed");
  // The cell was rendered before the text changed and before the input was in service, so only the
  // label and separator are matched. The state text is checked after the next render.
  EXPECT_NE(cell.find("title=\"" + input->GetLabel() + " : "), std::string::npos) << cell;
  input->SetValue(Bool(true));  // switched into service
  rig_.RunSeconds(1);
  page.Clear(false);
  io->WriteStatusCell(page);
  cell = Plain(std::string(page.View()));
  EXPECT_NE(cell.find("title=\"" + input->GetLabel() + " : Closed\""), std::string::npos) << cell;
  // The hint row is written once a point table was.
  page.Clear(false);
  // The settings rows are written by a direct call here, so the test sets the page's current node
  // itself.
  page.CurrentNode = io->Sprite();
  io->Sprite()->WriteSettingsRows(page);
  EXPECT_NE(std::string(page.View()).find("Info-bulle"), std::string::npos);
}

}  // namespace halvobus_sprites_test
