// The web actor in the three page modes and in the refresh page, the label helpers, the controls of the
// value kinds, an actor bound to a resource, and an actor's parameters through a save and a reload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "synoptics/node_actor.h"
#include "synoptics/render_tools.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace actormodestest {

// Renders web actors into in-memory pages and searches the text for HTML and script fragments that
// must or must not be there. The fixture keeps a node rig with a folder named View, below which
// each test puts its actor. Written makes a fresh page current, runs a callback and returns the
// text; the actor's write methods take no page argument and reach it through that scope. Tests
// change the same actor between renders, so later checks rely on earlier settings.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ActorModes : public ::testing::Test {
 protected:
  ActorModes() { view_ = rig_.Add(ClassTNodFolder, "View", &rig_.Root()); }
  template <class T = TNod>
  T* Make(const TNodClass& cls, const std::string& name) {
    TNod* n = rig_.Add(cls, name, view_);
    n->SetFlags(static_cast<uint8_t>(n->Flags() | kNodValuePersistent | kNodValueReadable));
    return static_cast<T*>(n);
  }
  // The number goes into the node name and the element ids: 7 gives A7, map_7 and ids such as
  // C_00030007, which the expected strings spell out. A null target leaves the actor unbound.
  TNodWebActNOD* Actor(TNod* target, uint16_t number = 7) {
    auto* a = Make<TNodWebActNOD>(ClassTNodWebActNOD, "A" + std::to_string(number));
    a->Number = number;
    if (target != nullptr) a->SetTarget(target);
    return a;
  }
  // What f writes into a page of a session of the level with write permission, the load script after it.
  template <class F>
  std::string Written(F f, uint8_t level = 4) {
    THTMLBuffer page;
    // Declared after the page, so it is destroyed before it. The page is new on each call, so text
    // from an earlier render can't satisfy a later search.
    TCurrentPageScope scope(&page);
    page.UserLevel = level;
    page.WritePermission = true;
    page.CurrentNode = &rig_.Root();
    f(page);
    return std::string(page.View());
  }
  TResourceRig rig_;
  TNod* view_ = nullptr;
};

TEST_F(ActorModes, ANewActorIsVisibleEnabledAtTwentyTwentyAndThirtyByThirty) {
  auto* a = Make<TNodWebActeur>(ClassTNodWebActeur, "Lamp");
  EXPECT_TRUE(a->Visible());
  EXPECT_TRUE(a->Enabled);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(a->Top, 20);
  EXPECT_EQ(a->Width, 30);
  EXPECT_EQ(a->Height, 30);
  EXPECT_EQ(a->GetLabel(), "Lamp");
  // Without an identity the label falls back to the node name, Lamp. An identity of 80 characters
  // is cut to 63.
  a->SetChildValue(kActIdentity, Str(std::string(80, 'x')));
  EXPECT_EQ(a->GetLabel().size(), 63u);
  // Hidden: nothing on the page nor in the refresh page.
  SetAsBoolean(*a, false);
  EXPECT_EQ(Written([&](THTMLBuffer&) {
              a->WriteOuterDiv(kActModeView, TTextStyle{});
              a->WriteRefreshSpan(TTextStyle{});
            }),
            "");
}

TEST_F(ActorModes, LayoutEditFixesTheSizeAndCoversTheActorWithItsClickZone) {
  TNodWebActNOD* a = Actor(nullptr);
  a->SetChildValue(kActHint, Str("a<b"));
  const std::string layout = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeLayout, TTextStyle{}); });
  // Position, size and the map coordinates 0,0,30,30 follow from the defaults of 20,20 and 30 by
  // 30. The less-than sign of the hint must arrive escaped. Each \xE9 is a single byte, and the
  // escape ends there only because t and s are not hex digits.
  for (const char* shows :
       {"border-style:dotted;border-width:1px; cursor: move;position:absolute;z-index:7;top:20px;left:20px;"
        "width:30px;height:30px;\" title=\"a&lt;b\">",
        "oncontextmenu=\"WDivInfo(_GetPosRef(this),_GetPosX(this)+32,_GetPosY(this)+16,'|a>/View/"
        "A7>Editer>0|a>"
        "/View/A7>Supprimer>1');return false;\" ",
        "ondblclick=\"window.open('/View/"
        "A7','Propri\xE9t\xE9s','width=650,height=860,dependent=yes,scrollbars=yes,"
        "resizable=yes');\"",
        "<div style=\"position: absolute; left: 0; top: 0; right:0; bottom:0;\"></div>",
        "<map name=\"map_7\"><area shape=\"rect\" coords=\"0,0,30,30\"></map>\r <img id=\"C_00030007\"",
        "usemap=\"#map_7\"", "<input id=\"C_00010007\" name=\"C_00010007\" type=\"hidden\">"})
    EXPECT_TRUE(Has(layout, shows)) << shows << "\n" << layout;
  EXPECT_FALSE(Has(layout, "dotted;border-width:1px;border-color:#000000")) << "no content in layout edit";
  const std::string edit = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeEdit, TTextStyle{}); });
  // Edit mode gives the size as a minimum, so the actor can grow with its content, where layout
  // mode fixes it.
  EXPECT_TRUE(Has(edit, "min-width:30px;")) << edit;
  EXPECT_TRUE(Has(edit, "border-color:#000000;\"><tr><td>A7</td>")) << edit;  // the content
  EXPECT_FALSE(Has(edit, "data-wflash")) << edit;
}

TEST_F(ActorModes, TheRefreshSpanPatchesPositionSizeAndBlinkingAndCopiesTheContent) {
  auto* lamp = Make(ClassTNodVarBoolean, "Lamp");
  TNodWebActNOD* a = Actor(lamp);
  std::vector<std::string> missing;
  // The script lines are checked inside the callback because the page is gone once Written
  // returns. They are looked up in script section 1, the span itself in the returned text.
  const std::string span = Written([&](THTMLBuffer& p) {
    a->WriteRefreshSpan(TTextStyle{});
    for (const char* line :
         {"MyNod=parent.document.getElementById(\"C_00020007\");\rif (MyNod!=null) with(MyNod){\r",
          "style.top=\"20px\";\r", "style.display=\"inline-block\";\r", "style.minWidth=\"30px\";\r",
          "style.minHeight=\"30px\";\r", "setAttribute(\"data-wflash\",\"F0\");\r", "};\r",
          "if ((MyD!=null)&(MyS!=null)){MyD.innerHTML=MyS.innerHTML;};\r"})
      if (!p.ScriptSectionHas(1, line)) missing.push_back(line);
  });
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_TRUE(Has(span, "\r<span  id=\"C_00020007\" name=\"C_00020007\">")) << span;
  // No kind was set here: an actor bound to a boolean variable shows a check box by itself.
  EXPECT_TRUE(Has(span, "type=\"checkbox\"")) << span;
}

TEST_F(ActorModes, LabelsGoOnTheSideLibAlignGivesWithCaretLineBreaks) {
  auto* a = Make<TNodWebActeur>(ClassTNodWebActeur, "Lamp");
  // LibAlign 1 puts the label on the left, 2 above, 3 on the right and 4 below; 0 and 5 write
  // nothing. For 1 and 2 the label text is in the opening part, for 3 and 4 in the closing part.
  const struct {
    uint8_t LibAlign;
    const char* Open;
    const char* Close;
  } cases[] = {
      {2, "<tr><td class=\"nobr\">Temp<br>Room</td></tr><tr><td>", "</td></tr></table>"},
      {1, "<tr><td class=\"nobr\">Temp<br>Room</td><td>", "</td></tr></table>"},
      {3, "<tr><td class=\"nobr\">", "</td><td class=\"nobr\">Temp<br>Room</td></tr></table>"},
      {4, "<tr><td class=\"nobr\">", "</td></tr><tr><td class=\"nobr\">Temp<br>Room</td></tr></table>"},
      {0, "", ""},
      {5, "", ""},
  };
  for (const auto& c : cases) {
    a->LibAlign = c.LibAlign;
    const std::string open =
        Written([&](THTMLBuffer&) { WriteActorLabelOpen("Temp^Room", a, TTextStyle{}); });
    const std::string close =
        Written([&](THTMLBuffer&) { WriteActorLabelClose("Temp^Room", a, TTextStyle{}); });
    // An empty fragment is found in any text at position 0, so Has would pass whatever was
    // written; these cases compare with the empty string instead.
    if (*c.Open == 0) {
      EXPECT_EQ(open + close, "") << int(c.LibAlign);
      continue;
    }
    EXPECT_TRUE(Has(open, c.Open)) << int(c.LibAlign) << "\n" << open;
    EXPECT_TRUE(Has(close, c.Close)) << int(c.LibAlign) << "\n" << close;
  }
}

TEST_F(ActorModes, TheValueKindsWriteTheirControls) {
  auto* temp = Make(ClassTNodVarDouble, "Temp");
  SetAsText(*temp, "21");
  TNodWebActNOD* a = Actor(temp);
  // The identity also serves as a template: in the hypertext label ^1 is replaced by the value 21.
  // The blank before it becomes a non-breaking space, or a tab when ReturnAutoLine is set.
  a->SetChildValue(kActIdentity, Str("Temp ^1"));
  a->SetChildValue(kActNodModify, Bool(true));
  const struct {
    uint8_t Kind;
    bool ReturnAutoLine;
    const char* Shows;
    const char* NotShown;
  } cases[] = {
      {kActKindText, false, "<span class=\"nobr\">21</span>", "<input"},
      {kActKindLabelHyperText, false, "Temp&nbsp;21", "<input"},
      {kActKindLabelHyperText, true, "Temp\t21", "&nbsp;"},
      {kActKindTextEntry, false,
       "<input id=\"C_00030007\" name=\"C_00030007\" type=\"text\" size=\"20\"  value=\"21\"", " disabled"},
      {kActKindLabelDigitalEntry, false, "<span class=\"nobr\">", "document.WFORM"},
  };
  for (const auto& c : cases) {
    // The kind is the value of the Param node and its settings are that node's children. Child ids
    // are reused between kinds: 3 is EditWith for a text entry but Maximum for a bar. Set the kind
    // before touching a child.
    SetAsSmall(*a->Param(), static_cast<int8_t>(c.Kind));
    a->SetChildValue(kActNodReturnAutoLine, Bool(c.ReturnAutoLine));
    const std::string div = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); });
    EXPECT_TRUE(Has(div, c.Shows)) << int(c.Kind) << "\n" << div;
    EXPECT_FALSE(Has(div, c.NotShown)) << int(c.Kind) << "\n" << div;
  }
  // An entry posted through the actor sets the variable; EditWith 0 writes no input at all.
  SetAsSmall(*a->Param(), kActKindTextEntry);
  // A comma is accepted as decimal separator, so 22,5 is stored as 22.5. Written only supplies the
  // current page here; its text is dropped.
  Written([&](THTMLBuffer&) { a->SetParam(kActRoleMain, "22,5"); });
  EXPECT_DOUBLE_EQ(GetAsDouble(*temp), 22.5);
  SetAsText(*a->Param()->ChildById(3), "0");
  EXPECT_FALSE(Has(Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); }), "<input"));
  // A password entry keeps its value out of the page.
  SetAsText(*a->Param()->ChildById(3), "10");
  // Child 4 selects the input type: 4 is the password field, while 1 to 3 attach the calendar,
  // time and colour helpers.
  SetAsText(*a->Param()->ChildById(4), "4");
  const std::string password = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(password, "type=\"password\" size=\"10\"")) << password;
  EXPECT_FALSE(Has(password, "22,5")) << password;
}

TEST_F(ActorModes, AHorizontalTankIsOpenOnItsRightAndAVerticalOneAtTheTop) {
  auto* level = Make(ClassTNodVarDouble, "Level");
  TNodWebActNOD* a = Actor(level);
  SetAsSmall(*a->Param(), kActKindTank);
  SetAsText(*a->Param()->ChildById(2), "2");  // a border of 2 px
  for (bool horizontal : {true, false}) {
    SetAsBoolean(*a->Param()->ChildById(1), horizontal);
    const std::string div = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); });
    EXPECT_TRUE(Has(div, "border-left:2px solid ---; border-bottom:2px solid ---;")) << div;
    // Comparing with the flag checks both directions: horizontal needs a top border and no right
    // one, vertical a right border and no top one.
    EXPECT_EQ(Has(div, "border-top:"), horizontal) << div;
    EXPECT_EQ(Has(div, "border-right:"), !horizontal) << div;
  }
}

TEST_F(ActorModes, AResourceDrawsOnlyForASessionThatMaySeeItAndIsChangedOnlyByOneThatMayChangeIt) {
  TNodRess* pump = rig_.AddResource("Pump");
  // AddResource does not go through Make, so the persistent bit is set here.
  pump->SetFlags(static_cast<uint8_t>(pump->Flags() | kNodValuePersistent));
  TNodWebActNOD* a = Actor(pump);
  a->SetChildValue(kActNodModify, Bool(true));
  // Drawing and editing both start at level 3. Modify is on throughout, so the session level alone
  // makes the difference between the cases.
  const struct {
    uint8_t Level;
    bool Drawn, Editable;
  } cases[] = {{1, false, false}, {2, false, false}, {3, true, true}, {4, true, true}};
  for (const auto& c : cases) {
    const std::string div =
        Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); }, c.Level);
    EXPECT_EQ(Has(div, "type=\"checkbox\""), c.Drawn) << int(c.Level) << "\n" << div;
    EXPECT_EQ(Has(div, "C_00040007"), c.Editable) << int(c.Level) << "\n" << div;
  }
}

TEST_F(ActorModes, TheKindAndTheParametersComeBackAfterASaveAndAReload) {
  auto* level = Make(ClassTNodVarDouble, "Level");
  TNodWebActNOD* a = Actor(level);
  SetAsSmall(*a->Param(), kActKindBar);
  SetAsText(*a->Param()->ChildById(3), "50");
  // Taken before the reload, because afterwards the actor is looked up again by path and the old
  // pointers are no longer used.
  const std::string path = a->GetPath();
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  // Gives null if the path is missing or leads to another class; the assertion then stops the test
  // before the dereferences below.
  auto* loaded = dynamic_cast<TNodWebActNOD*>(FindByPath(&rig_.Root(), path));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetAsSmall(*loaded->Param()), kActKindBar);
  ASSERT_NE(loaded->Param()->ChildById(3), nullptr);
  EXPECT_EQ(loaded->Param()->ChildById(3)->GetName(), "Maximum");
  EXPECT_EQ(GetAsText(*loaded->Param()->ChildById(3)), "50");
  EXPECT_NE(loaded->Target(), nullptr);
}

}  // namespace actormodestest

namespace actormodestest {

TEST_F(ActorModes, EntryTypesCallTheirHelpersAndFramedKindsGiveTheirBackground) {
  auto* when = Make(ClassTNodVarString, "When");
  TNodWebActNOD* a = Actor(when);
  a->SetChildValue(kActNodModify, Bool(true));
  SetAsSmall(*a->Param(), kActKindTextEntry);
  // The time and colour helpers are handed C_00030007, the id of the text input that the entry
  // kind writes.
  const struct {
    int InputType;
    const char* Shows;
  } cases[] = {
      {1, "onfocus=\"WCalendar(this,13444);\" onchange=\"WCalendarDoClose(); \""},
      {2, "onclick=\"WFctTimeToSec(event, this,C_00030007,'"},
      {3, "onclick=\"WColorPicker(this,C_00030007,'"},
  };
  for (const auto& c : cases) {
    SetAsText(*a->Param()->ChildById(4), std::to_string(c.InputType));
    const std::string div = Written([&](THTMLBuffer&) { a->WriteOuterDiv(kActModeView, TTextStyle{}); });
    EXPECT_TRUE(Has(div, c.Shows)) << c.InputType << "\n" << div;
  }
  TTextStyle style;
  style.BackColor = 0x112233;
  style.FrameColor = 0x445566;
  // Here -1 means no background. A text entry gives BackColor and a check box FrameColor, but only
  // with a label side: LibAlign 1 and 4 yield a colour, 0 and 5 yield -1. A bar yields -1 even
  // with LibAlign 1.
  const struct {
    uint8_t Kind, LibAlign;
    int32_t Colour;
  } colours[] = {
      {kActKindTextEntry, 1, 0x112233}, {kActKindTextEntry, 0, -1}, {kActKindCheckBox, 4, 0x445566},
      {kActKindCheckBox, 5, -1},        {kActKindBar, 1, -1},
  };
  for (const auto& c : colours) {
    SetAsSmall(*a->Param(), static_cast<int8_t>(c.Kind));
    a->LibAlign = c.LibAlign;
    EXPECT_EQ(a->BackgroundColor(style), c.Colour) << int(c.Kind) << " " << int(c.LibAlign);
  }
}

}  // namespace actormodestest
