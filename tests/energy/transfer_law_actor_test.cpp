// The transfer law on a synoptic page, through the resource's value actor bound to the law: the actor's
// parameters and their defaults, the graph or the table it draws with its own colours, size and steps, the
// steps bounded for the drawing, the points and coordinates it posts (only while it may change the law) and
// colours that cannot carry markup.
#include <gtest/gtest.h>

#include <string>

#include "energy/transfer_law/curve.h"
#include "energy/transfer_law/transfer_law.h"
#include "kernel/conversions.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "synoptics/list_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/resources.h"

namespace transfer_law_actor_test {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Holds a law, a synoptic page and an actor bound to that law. Content draws the actor as a user
// of a given level would get it, and Post hands it a value as that user would send it; the tests
// then compare the page text, the actor's parameters and the law's curve.
class TransferLawActor : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.AddAttributeFolders();
    rig_.RunSeconds(4);
    law_ = dynamic_cast<TNodRessLT*>(rig_.AddResource("Law", nullptr, ClassTNodRessLT));
    ASSERT_NE(law_, nullptr);
    // Ten places separated by bars, an empty one being an undefined point. Here points 1, 5 and 10
    // are defined, at indexes 0, 4 and 9 of the curve.
    SetChildText(*law_, kLawCurve, "0;0||||50;10|||||100;20");
    ASSERT_NE(SynopticFolder(), nullptr);
    page_ = static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
    actor_ = static_cast<TNodWebActRess*>(rig_.Add(ClassTNodWebActRess, "ACT_1", page_));
    // The actor's number becomes part of the element names it writes, so it is assigned before
    // anything is drawn.
    page_->RenumberActors();
    actor_->SetTarget(law_);
    ASSERT_NE(actor_->Param(), nullptr);
    TActorCall create;
    // The law declares the actor's parameters in answer to this call, so the target must be set
    // first. Without it Param(id) would find none of the children the tests change.
    ASSERT_TRUE(actor_->CallTarget(kActCallCreate, 0, create));
  }
  // What the actor writes on the live page, at the level, with its load script after the body.
  std::string Content(int level = 3) {
    THTMLBuffer page;
    // The drawing and posting code takes no page argument here; it works on the page made current
    // by this scope, which also carries the user's level and write permission.
    TCurrentPageScope scope(&page);
    page.UserLevel = static_cast<uint8_t>(level);
    page.WritePermission = true;
    page.CurrentNode = page_;
    // The script section outlives the page, so it is emptied before the drawing to keep out
    // earlier scripts, and again once copied so that nothing is left for the next call.
    ScriptSection(1).Reset();
    actor_->WriteContent(kActModeView, TTextStyle{});
    std::string out = std::string(page.View()) + std::string(ScriptSection(1).View());
    ScriptSection(1).Reset();
    // Non-breaking spaces become plain ones so that the tests can search for labels as they are
    // read.
    for (size_t at = out.find("&nbsp;"); at != std::string::npos; at = out.find("&nbsp;", at))
      out.replace(at, 6, " ");
    return out;
  }
  void Post(int32_t role, const std::string& value, int level = 3) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = static_cast<uint8_t>(level);
    page.WritePermission = true;
    // SetParam receives only the role and the value; the level that decides whether the change is
    // allowed comes from the current page.
    actor_->SetParam(role, value);
  }
  TNod* Param(int32_t id) { return actor_->Param()->ChildById(id); }
  std::string CurveText() { return LawCurveToText(law_->Curve()); }

  TResourceRig rig_;
  TNodRessLT* law_ = nullptr;
  TNodSynoptique* page_ = nullptr;
  TNodWebActRess* actor_ = nullptr;
};

TEST_F(TransferLawActor, TheParametersTakeTheirDefaultsAndTheLawsColoursAndSteps) {
  // Most expected values are read from the law, so the test follows a change of its defaults. For
  // Transparent and Reduced, the law's ShowMinLevel only lends the text of a false boolean and
  // must itself be off by default.
  const struct {
    int32_t Id;
    const char* Name;
    std::string Value;
  } cases[] = {
      {kLawActBackColor, "BackColor", "#FFFFFF"},
      {kLawActTransparent, "Transparent", GetAsText(*law_->ChildById(kLawShowMinLevel))},  // false
      {kLawActFrameColor, "FrameColor", "#CCCCCC"},
      {kLawActColorCurve, "ColorCurve", GetChildText(*law_, kLawColorCurve)},
      {kLawActColorValue, "ColorValue", GetChildText(*law_, kLawColorValue)},
      {kLawActColorGridX, "ColorGridX", GetChildText(*law_, kLawColorGridX)},
      {kLawActColorGridY, "ColorGridY", GetChildText(*law_, kLawColorGridY)},
      {kLawActColorLevel, "ColorLevel", GetChildText(*law_, kLawColorLevel)},
      {kLawActGraphWidth, "GraphWidth", "600"},
      {kLawActGraphHeight, "GraphHeight", "200"},
      {kLawActStepX, "StepX", GetChildText(*law_, kLawStepX)},
      {kLawActStepY, "StepY", GetChildText(*law_, kLawStepY)},
      {kLawActReduced, "Reduced", GetAsText(*law_->ChildById(kLawShowMinLevel))},
  };
  for (const auto& c : cases) {
    TNod* n = Param(c.Id);
    ASSERT_NE(n, nullptr) << c.Name;
    EXPECT_EQ(GetAsText(*n), c.Value) << c.Name;
  }
  // A second create call keeps what the actor holds.
  SetAsText(*Param(kLawActBackColor), "#123456");
  TActorCall again;
  // The changed colour must survive this call, so a create call may only fill in what is absent.
  actor_->CallTarget(kActCallCreate, 0, again);
  EXPECT_EQ(GetAsText(*Param(kLawActBackColor)), "#123456");
  TActorCall size;
  actor_->CallTarget(kActCallSizeMode, kActRoleMain, size);
  EXPECT_EQ(size.AnswerByte, 2) << "fixed width and height";
}

TEST_F(TransferLawActor, TheStepsAreBoundedForTheDrawingAndStoredInTheActor) {
  const struct {
    const char* Curve;
    double StepX, StepY;
    int Width, Height;
    double WantX, WantY;
  } cases[] = {
      // x1 0, x10 100 on 600 pixels: a step below 1 (6 pixels) becomes 1.
      {"0;0||||50;10|||||100;20", 0.5, 5, 600, 200, 1, 5},
      // Above the span: the span. The y span is that of the defined points (0..20), 6 pixels of 200 are 0.6.
      {"0;0||||50;10|||||100;20", 500, 0.1, 600, 200, 100, 0.6},
      {"0;0||||50;10|||||100;20", 10, 50, 600, 200, 10, 20},
      // Ten points of the same y: no bound on StepY.
      {"0;5|10;5|20;5|30;5|40;5|50;5|60;5|70;5|80;5|90;5", 10, 0.01, 600, 200, 10, 0.01},
      // A size below 1 is the default size, stored too.
      {"0;0|||||||||100;20", 0.5, 5, 0, 0, 1, 5},
  };
  // The lower bound of a step is the span covered by 6 pixels: 100 x 6 / 600 = 1 in x and 20 x 6 /
  // 200 = 0.6 in y. The upper bound is the span itself, 100 and 20. In the last case the size of 0
  // is replaced first, so the bound is worked out on 600 pixels and again gives 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Curve + std::string(" ") + FloatToStr(c.StepX));
    SetChildText(*law_, kLawCurve, c.Curve);
    SetAsDouble(*Param(kLawActStepX), c.StepX);
    SetAsDouble(*Param(kLawActStepY), c.StepY);
    SetAsShort(*Param(kLawActGraphWidth), static_cast<int16_t>(c.Width));
    SetAsShort(*Param(kLawActGraphHeight), static_cast<int16_t>(c.Height));
    // Drawing is what bounds the values and writes them back to the parameters, so it has to come
    // before they are read.
    const std::string html = Content();
    EXPECT_TRUE(Has(html, "WGraphCreate(")) << html;
    EXPECT_DOUBLE_EQ(GetAsDouble(*Param(kLawActStepX)), c.WantX);
    // 0.6 has no exact binary form, hence the tolerance.
    EXPECT_NEAR(GetAsDouble(*Param(kLawActStepY)), c.WantY, 1e-9);
    EXPECT_EQ(GetAsShort(*Param(kLawActGraphWidth)), c.Width < 1 ? 600 : c.Width);
    EXPECT_EQ(GetAsShort(*Param(kLawActGraphHeight)), c.Height < 1 ? 200 : c.Height);
  }
  // The bounding touches only the actor's copy of the steps, so other views of the same law are
  // not affected.
  EXPECT_DOUBLE_EQ(law_->StepX(), 5) << "the law's own step stays";
}

TEST_F(TransferLawActor, TheActorDrawsTheGraphInItsColoursAndPostsItsPoints) {
  SetAsText(*Param(kLawActColorGridX), "#0000AA");
  SetAsText(*Param(kLawActColorCurve), "");  // empty: the law's curve colour
  SetAsShort(*Param(kLawActGraphWidth), 300);
  std::string html = Content();
  EXPECT_TRUE(Has(html, "border-left:1px dotted #0000AA")) << html;
  EXPECT_TRUE(Has(html, "width:300px;height:200px")) << html;
  const std::string number = IntToStr(actor_->Number);
  // The points are named after the actor: cell 3 + point, row the actor's number.
  EXPECT_TRUE(Has(html, ",0," + number + ",\"" + GetChildText(*law_, kLawColorCurve) + "\",")) << html;
  // Each entry ends with the cell of its point, 3 + the point number: 4, 8 and 13 for points 1, 5
  // and 10. The first field is 1 for all while the actor may not change the law; once it may, it
  // is 4 for the two end points and 6 for the one between.
  EXPECT_TRUE(Has(html, "\"1|0|0|4;1|50|10|8;1|100|20|13;\"")) << "not modifiable: fixed points\n" << html;
  // Role 8 is the cell of point 5 (3 + 5), and the value is its new x and y. The page has level 3
  // here, so the refusal comes from Modify being off.
  Post(8, "60|15");
  EXPECT_EQ(CurveText(), "0;0||||50;10|||||100;20") << "the actor may not change the law";
  actor_->Modify = true;
  html = Content();
  EXPECT_TRUE(Has(html, "\"4|0|0|4;6|50|10|8;4|100|20|13;\"")) << html;
  // Modify is on by now, so only the level of 1 stands in the way. A change needs both.
  Post(8, "60|15", 1);
  EXPECT_EQ(CurveText(), "0;0||||50;10|||||100;20") << "a reader changes nothing";
  Post(8, "60|15");
  EXPECT_EQ(CurveText(), "0;0||||60;15|||||100;20");
  // Point 10 lies at x = 100, so 120 would break the rising order of the points. The whole post is
  // dropped and point 5 keeps the 60 of the previous one.
  Post(8, "120|15");
  EXPECT_DOUBLE_EQ(law_->Curve()[4].X, 60) << "beyond point 10: refused";
}

TEST_F(TransferLawActor, ReducedTheActorShowsTheTableAndPostsCoordinates) {
  SetAsBoolean(*Param(kLawActReduced), true);
  SetAsText(*Param(kLawActFrameColor), "#112233");
  actor_->Modify = true;
  const std::string html = Content();
  EXPECT_TRUE(Has(html, "Point 10")) << html;
  EXPECT_TRUE(Has(html, "border:1px solid #112233;background-color:#FFFFFF;")) << html;
  // The table replaces the graph, so the call that creates the graph must be absent, from the load
  // script too, which Content appends.
  EXPECT_FALSE(Has(html, "WGraphCreate(")) << html;
  // y of point 5 (3 + 256 x 5 + 3), named after the actor.
  const std::string y5 = ActorElementId(3 + 256 * 5 + 3, actor_->Number);
  EXPECT_TRUE(Has(html, "name=\"" + y5 + "\"")) << html;
  Post(3 + 256 * 5 + 3, "12");
  // Only y changed, from 10 to 12; the x of 50 and the other points are as before.
  EXPECT_EQ(CurveText(), "0;0||||50;12|||||100;20");
  // Role 260 is column 1 in the row of point 1. The 0 posted there leaves the point defined.
  Post(3 + 256 * 1 + 1, "0");  // point 1 always stays defined
  EXPECT_TRUE(law_->Curve()[0].Defined);
  // BackColor still holds #FFFFFF; Transparent takes precedence over it.
  SetAsBoolean(*Param(kLawActTransparent), true);
  EXPECT_FALSE(Has(Content(), "background-color:#FFFFFF;")) << "transparent: no background";
}

TEST_F(TransferLawActor, ColoursOfTheActorCannotCarryMarkup) {
  // The first value would close a style sheet and open a script, the second would end an attribute
  // at its quote and add another. Neither text may reach the page.
  SetAsText(*Param(kLawActColorGridY), "red;}</style><script>alert(1)</script>");
  SetAsText(*Param(kLawActBackColor), "#FFF\" onload=\"x");
  std::string html = Content();
  EXPECT_FALSE(Has(html, "alert(1)")) << html;
  EXPECT_FALSE(Has(html, "onload")) << html;
  // The frame colour is drawn with the table, so the actor is switched to it before that colour is
  // tried.
  SetAsBoolean(*Param(kLawActReduced), true);
  SetAsText(*Param(kLawActFrameColor), "#000\"><script>alert(2)</script>");
  html = Content();
  EXPECT_FALSE(Has(html, "alert(2)")) << html;
}

TEST_F(TransferLawActor, ThePropertyWindowRowsFollowTheRepresentation) {
  const auto rows = [&] {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = 3;
    page.WritePermission = true;
    // The property window is written for the parameter node, so that node is the current one here,
    // not the synoptic page as in Content.
    page.CurrentNode = actor_->Param();
    TActorCall call;
    actor_->CallTarget(kActCallParamPage, 0, call);
    std::string out(page.View());
    for (size_t at = out.find("&nbsp;"); at != std::string::npos; at = out.find("&nbsp;", at))
      out.replace(at, 6, " ");
    return out;
  };
  std::string html = rows();
  // The page text uses one byte per accented letter, so the e acute is written as the byte E9 and
  // not in UTF-8.
  for (const char* shows :
       {"Modifiable", "Repr\xE9sentation", "Largeur du graphique", "Hauteur", "Pas de la grille, en X",
        "Couleur de la courbe", "Couleur de fond", "Transparent"})
    EXPECT_TRUE(Has(html, shows)) << shows << "\n" << html;
  EXPECT_FALSE(Has(html, "Couleur du cadre")) << html;
  SetAsBoolean(*Param(kLawActReduced), true);
  html = rows();
  EXPECT_TRUE(Has(html, "Couleur du cadre")) << html;
  EXPECT_FALSE(Has(html, "Largeur du graphique")) << html;
  // Posted, the actor takes the size of what it shows.
  TActorCall after;
  actor_->CallTarget(kActCallAfterPage, 0, after);
  // The table has a fixed width of 800, whatever GraphWidth says.
  EXPECT_EQ(actor_->ActorWidth(), 800);
  SetAsBoolean(*Param(kLawActReduced), false);
  SetAsShort(*Param(kLawActGraphWidth), 300);
  actor_->CallTarget(kActCallAfterPage, 0, after);
  // The actor is 4 pixels larger than its graph each way: 300 + 4 = 304, and 204 from the default
  // height of 200.
  EXPECT_EQ(actor_->ActorWidth(), 304);
  EXPECT_EQ(actor_->ActorHeight(), 204);
}

}  // namespace transfer_law_actor_test
