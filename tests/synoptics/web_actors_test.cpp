// Web actors on a synoptic page: the outer div of the actor base, the node-bound actor and the controls its
// target draws for it (the default answer), the actor's property window, the session's levels on the target
// and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "synoptics/node_actor.h"
#include "synoptics/render_tools.h"
#include "testing/root_fixture.h"
#include "testing/values.h"

// A target that keeps the kinds of the calls it answers and gives two status texts, then answers as every
// node does.
class TActorTestTarget : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  // The kind is noted before the default answer runs, so a call that triggers another is listed
  // ahead of it. Passing the call on keeps the target drawing like an ordinary Boolean.
  void AnswerActorCall(TActorCall& call) override {
    Kinds.push_back(call.Kind);
    TNodVarBoolean::AnswerActorCall(call);
  }
  bool GetStatusTexts(std::string& text1, std::string& text2) override {
    text1 = Status1;
    text2 = Status2;
    return true;
  }
  std::string GetChildName(int32_t id) const override {
    return id == 1 ? "Go" : TNodVarBoolean::GetChildName(id);
  }
  // Kinds is never cleared, so this is the total since the target was made, and the tests expect
  // running totals (1, 2, 3), not differences.
  int Count(uint8_t kind) const {
    int n = 0;
    for (uint8_t k : Kinds) n += k == kind ? 1 : 0;
    return n;
  }
  std::vector<uint8_t> Kinds;
  std::string Status1, Status2;
};
ORVO_NOD_CLASS(TActorTestTarget);
ORVO_NOD_CLASS_DEFINE(TActorTestTarget, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0));

namespace webactorstest {

// Actors are made under a plain folder, not on a synoptic page, so Actor sets their Number itself.
// Div returns the outer div of one actor; WithPage runs other calls under a page of a chosen
// level.
class WebActors : public StartedRootTest {
 protected:
  void SetUp() override {
    StartedRootTest::SetUp();
    view_ = TNod::Create(ClassTNodFolder, "View", root_);
    view_->RunStage(kNodStageStart);
  }
  // Runs the start stage by hand after creation, then adds two flags to those the node already
  // has. T must fit the class that cls stands for, since the cast is not checked.
  template <class T = TNod>
  T* Make(const TNodClass& cls, const std::string& name, TNod* parent = nullptr) {
    TNod* n = TNod::Create(cls, name, parent != nullptr ? parent : view_);
    n->RunStage(kNodStageStart);
    n->SetFlags(static_cast<uint8_t>(n->Flags() | kNodValuePersistent | kNodValueReadable));
    return static_cast<T*>(n);
  }
  // Two actors in one test need different numbers, because the name (A7) and the element ids
  // (C_00020007) are both built from it. A null target leaves the actor unbound.
  TNodWebActNOD* Actor(TNod* target, uint16_t number = 7) {
    auto* a = Make<TNodWebActNOD>(ClassTNodWebActNOD, "A" + std::to_string(number));
    a->Number = number;
    if (target != nullptr) a->SetTarget(target);
    return a;
  }
  // The page the actor writes for a session of the level, with write permission.
  std::string Div(TNodWebActeur& actor, uint8_t mode = kActModeView, uint8_t level = 4,
                  const TTextStyle& style = TTextStyle{}) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = level;
    page.WritePermission = true;
    actor.WriteOuterDiv(mode, style);
    return std::string(page.View());
  }
  template <class F>
  std::string WithPage(uint8_t level, F f) {
    // SetParam needs a current page too, even where its output is ignored: the session's level is
    // taken from that page and decides whether the target may be changed.
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = level;
    page.WritePermission = true;
    page.CurrentNode = root_;
    f(page);
    return std::string(page.View());
  }
  TNod* view_ = nullptr;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(WebActors, AnActorWithoutTargetWritesItsLabelInTheDottedBox) {
  TNodWebActNOD* a = Actor(nullptr);
  EXPECT_EQ(
      Div(*a),
      "\r<div  id=\"C_00020007\" name=\"C_00020007\" data-wflash=\"F0\" data-wflashrun=\"Fx\" "
      "style=\"position:absolute;z-index:7;top:20px;left:20px;min-width:30px;min-height:30px;\">\r"
      "<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"font-size:10px;font-color:#0000FF;"
      "border-style:dotted;border-width:1px;border-color:#000000;\"><tr><td>A7</td></tr></table>\r</div>\r");
  EXPECT_EQ(a->BackgroundColor(TTextStyle{}), -1);
  EXPECT_EQ(a->SizeMode(), 1);
}

TEST_F(WebActors, BlinkingFollowsSynchronisationOverAlarmAndDotsTheBorderForCodesSixToEight) {
  // With both flags on, the synchronisation code wins (5 over 3); with synchronisation off, the
  // alarm code 3 remains. In the third row code 7 lies within six to eight, so the border is
  // dotted as well. Code 0 gives F0 even with both flags on.
  const struct {
    uint8_t AlarmBlink, SyncBlink;
    bool Alarm, Sync;
    const char* Flash;
    bool Dotted;
  } cases[] = {
      {3, 5, true, true, "data-wflash=\"F5\"", false},
      {3, 5, true, false, "data-wflash=\"F3\"", false},
      {3, 7, false, true, "data-wflash=\"F7\"", true},
      {0, 0, true, true, "data-wflash=\"F0\"", false},
  };
  for (const auto& c : cases) {
    auto* a = Make<TNodWebActeur>(ClassTNodWebActeur, "Plain");
    a->Number = 7;
    a->SetChildValue(kActAlarm, Bool(c.Alarm));
    a->SetChildValue(kActSyncro, Bool(c.Sync));
    TTextStyle style;
    style.AlarmEffect = c.AlarmBlink;
    style.SyncEffect = c.SyncBlink;
    const std::string div = Div(*a, kActModeView, 4, style);
    EXPECT_TRUE(Has(div, c.Flash)) << div;
    EXPECT_EQ(Has(div, "border-style:dotted;border-width:2px;"), c.Dotted) << div;
    EXPECT_TRUE(Has(div, "z-index:7;")) << div;
    // Size mode 1 writes min-width and min-height instead, and this string does not occur in that
    // form, so the check tells the two modes apart.
    EXPECT_TRUE(Has(div, "width:30px;height:30px;")) << div;  // the base's size mode 2
    // The next pass makes another node called Plain under the same folder, so this one goes first.
    a->Destroy();
  }
}

TEST_F(WebActors, ABooleanDrawsTheCheckBoxPairAndAProcedureAPushButton) {
  auto* lamp = Make(ClassTNodVarBoolean, "Lamp");
  TNodWebActNOD* a = Actor(lamp);
  ASSERT_EQ(GetAsSmall(*a->Param()), -1);  // never chosen: kind 0
  a->SetChildValue(kActNodModify, Bool(true));
  const std::string div = Div(*a);
  EXPECT_TRUE(Has(div, "type=\"checkbox\" id=\"C_00030007\" name=\"C_00030007\" value=\"1\"")) << div;
  // A browser sends only the boxes that are checked. A click on the first box sets the second to
  // the opposite, so exactly one is sent: value 1 from the first or value 0 from the second. With
  // one box alone, switching the lamp off would send nothing.
  EXPECT_TRUE(Has(div, "onclick=\"C_00040007.checked=!C_00030007.checked;")) << div;
  EXPECT_TRUE(Has(div, "id=\"C_00040007\" name=\"C_00040007\" checked value=\"0\"")) << div;
  EXPECT_TRUE(Has(div, "min-width:30px;")) << div;

  auto* pump = Make(ClassTActorTestTarget, "Pump");
  TNod* go = pump->DeclareNamedChild(1, ClassTNodPropProcedure, kNodDeclared, "Go");
  go->RunStage(kNodStageStart);
  TNodWebActNOD* b = Actor(go, 8);
  ASSERT_EQ(b->Target(), go) << go->GetPath();
  b->SetChildValue(kActNodModify, Bool(true));
  const std::string button = Div(*b);
  EXPECT_TRUE(Has(button, "<button type=\"button\" id=\"C_00030008\"")) << button;
  EXPECT_TRUE(Has(button, "onClick=\"ZEL.H.setUrl(self,'")) << button;
  // A click pulses it and ends false; a posted check box sets the Boolean.
  WithPage(4, [&](THTMLBuffer&) {
    std::string text;
    b->GetParam(kActRoleMain, text);
    EXPECT_TRUE(text.empty());
    a->SetParam(kActRoleMain, "1");
  });
  EXPECT_FALSE(GetAsBoolean(*go));
  EXPECT_TRUE(GetAsBoolean(*lamp));
  WithPage(4, [&](THTMLBuffer&) { a->SetParam(kActRoleSecond, "0"); });
  EXPECT_FALSE(GetAsBoolean(*lamp));
}

TEST_F(WebActors, AGaugeOutOfItsRangeFillsInTheAlarmColour) {
  auto* level = Make(ClassTNodVarDouble, "Level");
  TNodWebActNOD* a = Actor(level);
  // Choosing the bar kind is what creates the parameters checked next; child 3 is the maximum and
  // starts at 100.
  SetAsSmall(*a->Param(), kActKindBar);
  ASSERT_NE(a->Param()->ChildById(3), nullptr);
  EXPECT_EQ(GetAsText(*a->Param()->ChildById(3)), "100");
  TTextStyle style;
  style.ShadowColor = 0xFF0000;  // the alarm colour
  style.TextColor = 0x00FF00;    // the fill colour
  // The range is 0 to 100 on a height of 30 pixels. 150 lies outside it, so the bar fills all 30
  // in the alarm colour. 50 gives 50 / 100 * 30 = 15 in the fill colour.
  const struct {
    double Value;
    const char* Shows;
  } cases[] = {
      {150, "<td style=\"background:#FF0000;height:30;\"></td>"},
      {50, "<td style=\"background:#00FF00;height:15;\"></td>"},
  };
  for (const auto& c : cases) {
    SetAsText(*level, std::to_string(static_cast<int>(c.Value)));
    const std::string div = Div(*a, kActModeView, 4, style);
    EXPECT_TRUE(Has(div, c.Shows)) << div;
  }
  // 50 on 0..100 with thresholds 10 and 90: two 1-pixel marks at 3 and 27 pixels from the bottom.
  const std::string div = Div(*a, kActModeView, 4, style);
  EXPECT_TRUE(Has(div, "top:-3px;left:0px;")) << div;
  EXPECT_TRUE(Has(div, "top:-27px;left:0px;")) << div;
  // Minimum not below Maximum: half filled.
  SetAsText(*a->Param()->ChildById(6), "100");
  // Minimum and maximum are now both 100, a span of zero that cannot be divided by, so the height
  // is half of 30 instead of a share of the span.
  EXPECT_TRUE(Has(Div(*a, kActModeView, 4, style), "height:15;")) << Div(*a, kActModeView, 4, style);
}

TEST_F(WebActors, ThePropertyWindowResizesItselfAndOffersTheKindsRecommendedFirst) {
  auto* lamp = Make(ClassTNodVarBoolean, "Lamp");
  TNodWebActNOD* a = Actor(lamp);
  const std::string page = WithPage(4, [&](THTMLBuffer& p) {
    p.CurrentNode = a;
    a->WritePage();
    p.EndPage();
  });
  EXPECT_TRUE(Has(page, "self.resizeTo(650,860);")) << page;
  EXPECT_TRUE(Has(page, "function ValidPage(){")) << page;
  const std::string select = "name=\"" + a->Param()->GetPath() + "\"";
  EXPECT_TRUE(Has(page, select)) << page;
  // Kinds 0, 1, 5, 6, 12 in black, the others in grey; no resource graph for a variable.
  EXPECT_TRUE(Has(page, "value=\"0\" selected>Bouton&nbsp;CheckBox")) << page;
  EXPECT_FALSE(Has(page, "Graphique&nbsp;de&nbsp;la&nbsp;ressource")) << page;
  const size_t digital = page.find("Saisie:&nbsp;valeur&nbsp;digital");
  const size_t text = page.find("Saisie:&nbsp;valeur&nbsp;texte");
  ASSERT_NE(digital, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  // The option's colour is written shortly before its label, so the 60 characters ahead of the
  // label are searched. The positions are unsigned, hence the comparison before subtracting 60.
  EXPECT_TRUE(Has(page.substr(digital > 60 ? digital - 60 : 0, 60), "#000000"))
      << page.substr(digital - 60, 80);
  EXPECT_TRUE(Has(page.substr(text > 60 ? text - 60 : 0, 60), "#808080")) << page.substr(text - 60, 80);
}

TEST_F(WebActors, ChangingPathModifyReturnAutoLineOrTheKindCreatesTheParametersOnceAndKeepsThem) {
  auto* first = Make<TActorTestTarget>(ClassTActorTestTarget, "First");
  auto* second = Make<TActorTestTarget>(ClassTActorTestTarget, "Second");
  TNodWebActNOD* a = Actor(first);
  // Binding the target in Actor already sends the first create call; from here each changed
  // setting adds exactly one.
  EXPECT_EQ(first->Count(kActCallCreate), 1);
  a->SetChildValue(kActNodModify, Bool(true));
  EXPECT_EQ(first->Count(kActCallCreate), 2);
  a->SetChildValue(kActNodReturnAutoLine, Bool(true));
  EXPECT_EQ(first->Count(kActCallCreate), 3);
  SetAsSmall(*a->Param(), kActKindBar);
  EXPECT_EQ(first->Count(kActCallCreate), 4);
  // 50 differs from the default 100, so finding it later shows that a create call leaves existing
  // parameters alone. Writing the parameter sends no create call itself: the count goes from 4 to
  // 5 for the change of kind only.
  SetAsText(*a->Param()->ChildById(3), "50");
  SetAsSmall(*a->Param(), kActKindTank);
  EXPECT_EQ(first->Count(kActCallCreate), 5);
  EXPECT_EQ(GetAsText(*a->Param()->ChildById(3)), "50");
  a->SetTarget(second);
  EXPECT_EQ(second->Count(kActCallCreate), 1);
  EXPECT_EQ(GetAsText(*a->Param()->ChildById(3)), "50");
}

TEST_F(WebActors, ASessionBelowTheTargetsLevelsNeitherReadsNorWritesIt) {
  auto* secret = Make(ClassTNodVarBoolean, "Secret");
  secret->SetReadLevel(3);
  secret->SetWriteLevel(3);
  TNodWebActNOD* a = Actor(secret);
  a->SetChildValue(kActNodModify, Bool(true));
  const std::string div = Div(*a, kActModeView, 1);
  // Below the read level the actor draws neither the control nor the dotted box, so it does not
  // look like an actor without a target.
  EXPECT_FALSE(Has(div, "checkbox")) << div;
  EXPECT_FALSE(Has(div, "dotted")) << div;
  WithPage(1, [&](THTMLBuffer&) { a->SetParam(kActRoleMain, "1"); });
  EXPECT_FALSE(GetAsBoolean(*secret));
  // Readable but not writable: drawn disabled.
  secret->SetReadLevel(1);
  const std::string read_only = Div(*a, kActModeView, 1);
  EXPECT_TRUE(Has(read_only, " disabled")) << read_only;
  // The same call as the refused one, now from level 4, which shows that the refusal came from the
  // level alone.
  WithPage(4, [&](THTMLBuffer&) { a->SetParam(kActRoleMain, "1"); });
  EXPECT_TRUE(GetAsBoolean(*secret));
}

TEST_F(WebActors, BadInput) {
  auto* lamp = Make<TActorTestTarget>(ClassTActorTestTarget, "Lamp");
  auto* a = Actor(nullptr);
  // Dangling and "---" paths: no target, the label in the dotted box.
  for (const char* path : {":Nowhere.Nothing", "---"}) {
    SetAsText(*a->ChildById(kActNodPath), path);
    EXPECT_EQ(a->Target(), nullptr) << path;
    EXPECT_TRUE(Has(Div(*a), "border-style:dotted;border-width:1px;")) << path;
  }
  // LibAlign 9 is stored as 5 (centre, which the label tables ignore).
  a->SetChildValue(kActLibAlign, Long(9));
  EXPECT_EQ(a->LibAlign, 5);
  // A style alias naming something that is not a named style: the page style as it is.
  SetAsText(*a->ChildById(kActStyle), lamp->GetPath());
  EXPECT_EQ(a->StyleNode(), nullptr);
  // Quotes, apostrophes and "</script>" in texts are escaped where they go.
  a->SetChildValue(kActIdentity, Str("a\"b'c<d>"));
  a->SetChildValue(kActHint, Str("</script>x"));
  const std::string div = Div(*a);
  EXPECT_TRUE(Has(div, "<td>a&quot;b&#39;c&lt;d&gt;</td>")) << div;
  EXPECT_TRUE(Has(div, "title=\"&lt;/script&gt;x\"")) << div;
  // The pop-up help of a node-bound actor: script-escaped, then HTML-escaped.
  a->SetTarget(lamp);
  a->SetChildValue(kActPopUpLink, Bool(true));
  lamp->Status1 = "it's \"on\"</script>";
  lamp->Status2 = "</script><b>";
  // The browser undoes the HTML escapes of the attribute before the script reads the string, so
  // the script escape has to be applied first. A quote gains a backslash and is then itself turned
  // into its HTML entity; the apostrophe keeps just its backslash.
  const std::string help = Div(*a);
  EXPECT_TRUE(Has(help,
                  "onMouseOver=\"return WHelp('it\\'s \\&quot;on\\&quot;&lt;/script&gt;',"
                  "'&lt;/script&gt;&lt;b&gt;',event);\""))
      << help;
  EXPECT_FALSE(Has(help, "</script>")) << help;
  // An unknown call kind leaves the record alone and writes nothing.
  const std::string unknown = WithPage(4, [&](THTMLBuffer&) {
    TActorCall call;
    // 12 is a mark that must come back untouched, and CallTarget returns true even for a kind that
    // has no answer.
    call.Colour = 12;
    EXPECT_TRUE(a->CallTarget(42, 0, call));
    EXPECT_EQ(call.Colour, 12);
  });
  EXPECT_TRUE(unknown.empty()) << unknown;
  // Actor 10000 and above: every digit kept, read back.
  a->Number = 12345;
  // The number is padded to at least four digits, not cut to four: 7 gives 0007, and 12345 keeps
  // all five after the role 0003.
  EXPECT_EQ(a->ElementId(kActRoleMain), "C_000312345");
  int32_t role = 0, number = 0;
  ASSERT_TRUE(ParseActorElementId("C_000312345", role, number));
  EXPECT_EQ(role, 3);
  EXPECT_EQ(number, 12345);
  EXPECT_TRUE(ParseActorElementId("C_00020007", role, number));
  EXPECT_EQ(number, 7);
  // In order: no number, a letter among the digits, a wrong first letter, a five-digit number too
  // large for the uint16_t that Actor takes, and six digits. Five digits alone are no reason to
  // refuse, as 12345 passes.
  for (const char* bad : {"C_0002", "C_0002x007", "D_00020007", "C_000299999", "C_0002123456"})
    EXPECT_FALSE(ParseActorElementId(bad, role, number)) << bad;
}

TEST_F(WebActors, ADateVariableAnswersWithItsDateInputAndAnAnswerWithoutSizeMeansOne) {
  auto* day = Make(ClassTNodVarDate, "Day");
  TNodWebActNOD* a = Actor(day);
  EXPECT_EQ(a->SizeMode(), 1);  // the date's answer leaves the size mode unset
  const std::string div = Div(*a);
  EXPECT_TRUE(Has(div, "<INPUT TYPE=\"text\" id=\"C_00040007\" name=\"C_00040007\" VALUE=\"\" SIZE=\"25\">"))
      << div;
  // The calendar's name takes the bare number 7, not the four-digit form used in the element ids.
  EXPECT_TRUE(Has(div, "new CalendarPopup('DIV_7');")) << div;
}

}  // namespace webactorstest
