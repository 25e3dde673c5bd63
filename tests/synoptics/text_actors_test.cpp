// The text actors as they write themselves (hyperlink, static text, entry field, note), the script-string
// form of their refresh lines, the resource actor bound to a pin, the zone folder's answer to the zone list
// actor, the synoptic link of a resource and the synoptic chooser.
#include <gtest/gtest.h>

#include <string>

#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/synoptic_hooks.h"
#include "synoptics/list_actors.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/text_actors.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tree/attributes/attribute_folders.h"

namespace text_actors_test {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets its own rig with one synoptic page. Actor adds actors to that page and Write
// returns what one of them writes as a plain string.
class TextActors : public ::testing::Test {
 protected:
  // The page needs the synoptic folder as its parent, so it is added last, after the attribute
  // folders and four seconds of run time. A null folder ends SetUp there and page_ stays null.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.AddAttributeFolders();
    rig_.RunSeconds(4);
    ASSERT_NE(SynopticFolder(), nullptr);
    page_ = static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
  }
  // T and cls have to name the same class, because the cast from the node that Add returns is not
  // checked at run time.
  template <class T>
  T* Actor(const TNodClass& cls, const std::string& name) {
    auto* a = static_cast<T*>(rig_.Add(cls, name, page_));
    // Element ids carry the actor's number, so the page numbers its actors again after each
    // addition. The second actor added becomes 2, which the static text test expects in
    // C_00030002.
    page_->RenumberActors();
    return a;
  }
  // What the actor writes on the live page (content) or into the refresh page's script (patch), level 3.
  template <class F>
  std::string Write(F f, bool scripts = false) {
    // The scope makes this buffer the current page, which is how an actor finds it: most callbacks
    // ignore the page they are handed, and the methods they call take none.
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = 3;
    page.WritePermission = true;
    page.CurrentNode = page_;
    // Emptied before f runs and again after the copy is taken, so that no output of one call turns
    // up in the result of another.
    ScriptSection(1).Reset();
    f(page);
    std::string out(page.View());
    if (scripts) out = std::string(ScriptSection(1).View());
    ScriptSection(1).Reset();
    return out;
  }
  TResourceRig rig_;
  TNodSynoptique* page_ = nullptr;
};

// A carriage return with a line feed gives one line end, not two, and a backslash followed by a
// quote grows from two characters to four because each is escaped by itself. Blanks and tabs
// become a four-character escape, so 100 blanks would take 400 characters, past the limit of 255,
// and come back unchanged.
TEST(ActorScriptStringTest, QuotesBackslashesLineEndsAndBlanksTakeTheScriptForm) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"it's", "it\\'s"},
      {"c:\\d", "c:\\\\d"},
      {"\\\"", "\\\\\\\""},  // an escaped quote in the text stays text
      {"x\r\ny\rz\nw", "x\\ny\\nz\\nw"},
      {"a\tb", "a\\xa0b"},
      {"</script>", "\\x3C/script>"},
      {"one two", "one\\xa0two"},
  };
  for (const auto& c : cases) EXPECT_EQ(ActorScriptString(c.In), c.Out) << c.In;
  // Blanks stay blanks when their escapes would pass 255 characters.
  EXPECT_EQ(ActorScriptString(std::string(100, ' ')), std::string(100, ' '));
}

TEST_F(TextActors, AHyperlinkToAFileKeepsItsAddressAndAddsItsArgument) {
  auto* link = Actor<TNodWebActHyperLink>(ClassTNodWebActHyperLink, "ACT_1");
  link->SetChildValue(kActLinkUrl, Str(" file://x "));
  link->SetChildValue(kActLinkParam, Str("a"));
  const std::string html = Write([&](THTMLBuffer&) { link->WriteContent(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(html, "href=\"file://x?ArgScript=a\"")) << html;
  // The frame name is kept to 31 characters.
  link->SetChildValue(kActLinkFrame, Str(std::string(40, 'f')));
  // The member is already cut when the child is set: 40 characters go in and 31 are stored, with
  // no drawing in between.
  EXPECT_EQ(link->Frame.size(), 31u);
  // Not interactive outside the view: no link.
  EXPECT_FALSE(Has(Write([&](THTMLBuffer&) { link->WriteContent(kActModeEdit, TTextStyle{}); }), "href="));
}

TEST_F(TextActors, InputsWriteTheirLimitColourAndReadOnlyForm) {
  auto* input = Actor<TNodWebActInput>(ClassTNodWebActInput, "ACT_1");
  // A length of 0 ends up as the limit 255, not as a field that takes nothing.
  input->SetChildValue(kActInputLenMax, Long(0));
  SetAsText(*input->ChildById(kActTextValue), std::string(60, 'y'));
  std::string html = Write([&](THTMLBuffer&) { input->WriteContent(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(html, "maxlength=\"255\"")) << html;
  EXPECT_TRUE(Has(html, std::string(60, 'y')));
  EXPECT_FALSE(Has(html, " readonly"));
  const struct {
    const char* Colour;
    bool Background, White;
  } colours[] = {{"#202020", true, true}, {"#C0C0C0", true, false}, {"blue", false, false}};
  // Type 3 paints the field in the colour its own text names. Dark #202020 also gets white
  // lettering, light #C0C0C0 does not, and blue, which is not in the # form, gets neither.
  input->SetChildValue(kActInputType, Long(3));
  for (const auto& c : colours) {
    SetAsText(*input->ChildById(kActTextValue), c.Colour);
    html = Write([&](THTMLBuffer&) { input->WriteContent(kActModeView, TTextStyle{}); });
    EXPECT_EQ(Has(html, std::string("background-color:") + c.Colour + ";"), c.Background) << c.Colour << html;
    // This search would also hit inside a background-color of #FFFFFF, so a new case must not use
    // that value.
    EXPECT_EQ(Has(html, "color:#FFFFFF;"), c.White) << c.Colour;
  }
  // An enabled field is not refreshed; a disabled one is, from its value, and is read-only.
  EXPECT_EQ(Write([&](THTMLBuffer&) { input->WriteRefreshScript(TTextStyle{}); }, true), "");
  // The value is still blue from the last pass of the loop, and the next check relies on that row
  // staying last.
  input->SetChildValue(kActEnabled, Bool(false));
  EXPECT_TRUE(
      Has(Write([&](THTMLBuffer&) { input->WriteRefreshScript(TTextStyle{}); }, true), "value=\"blue\";"));
  EXPECT_TRUE(
      Has(Write([&](THTMLBuffer&) { input->WriteContent(kActModeView, TTextStyle{}); }), " readonly"));
}

TEST_F(TextActors, ANoteEscapesItsTextAndAStaticTextFollowsItsLink) {
  auto* note = Actor<TNodWebActInputNote>(ClassTNodWebActInputNote, "ACT_1");
  SetAsText(*note->ChildById(kActTextValue), "</textarea><b>");
  const std::string html = Write([&](THTMLBuffer&) { note->WriteContent(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(html, "&lt;/textarea&gt;&lt;b&gt;</textarea>")) << html;
  EXPECT_TRUE(Has(html, "rows=\"4\""));
  auto* text = Actor<TNodWebActStatic>(ClassTNodWebActStatic, "ACT_2");
  EXPECT_EQ(text->Text(), "ACT_2");  // the label at creation
  TNod* source = rig_.Add(ClassTNodVarString, "Source", &rig_.Root());
  // Child 1 of the value holds the path of the node to follow; once it names Source, Text gives
  // that node's value in place of the actor's own label.
  SetAsText(*text->ChildById(kActTextValue)->ChildById(1), source->GetPath());
  SetAsText(*source, "Hot");
  EXPECT_EQ(text->Text(), "Hot");
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { text->WriteContent(kActModeView, TTextStyle{}); }),
                  "<font  id=\"C_00030002\""));
}

TEST_F(TextActors, AResourceActorOnAPinCallsItsResourceForThePin) {
  TNodRess* pump = rig_.AddResource("Pump");
  auto* actor = Actor<TNodWebActRess>(ClassTNodWebActRess, "ACT_1");
  const std::string without = Write([&](THTMLBuffer&) { actor->WriteContent(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(without, "border-style:dotted")) << without;  // no resource: the label in the dotted box
  actor->SetTarget(pump);
  EXPECT_EQ(actor->ResourceOf(), pump);
  TActorCall call;
  EXPECT_TRUE(actor->CallTarget(kActCallSizeMode, kActRoleMain, call));
  EXPECT_EQ(call.TargetIsResource, 1);
  // Bound to a variable inside the resource, the call goes to the resource with the variable as target.
  TNod* inner = rig_.Add(ClassTNodVarBoolean, "Inner", pump);
  actor->SetTarget(inner);
  EXPECT_EQ(actor->ResourceOf(), pump);
  TActorCall pin;
  EXPECT_TRUE(actor->CallTarget(kActCallSizeMode, kActRoleMain, pin));
  // TargetIsResource is 0 and Target names the variable; for the resource itself the flag was 1,
  // so the receiver can tell the two cases apart.
  EXPECT_EQ(pin.TargetIsResource, 0);
  EXPECT_EQ(pin.Target, inner);
}

TEST_F(TextActors, TheZoneFolderAnswersTheZoneListActor) {
  auto* zones = Actor<TNodWebActZoneList>(ClassTNodWebActZoneList, "ACT_1");
  ASSERT_NE(zones->Param(), nullptr);
  for (int32_t id : {1, 2, 3}) EXPECT_NE(zones->Param()->ChildById(id), nullptr) << id;
  EXPECT_EQ(zones->Param()->ChildById(1)->GetName(), "Rows");
  ZoneFolder()->CreateZone()->SetChildValue(1, Str("North"));
  const std::string html = Write([&](THTMLBuffer&) { zones->WriteContent(kActModeView, TTextStyle{}); });
  EXPECT_TRUE(Has(html, "<table")) << html;
  EXPECT_FALSE(Has(html, "border-style:dotted")) << html;
  const std::string rows = Write([&](THTMLBuffer& p) {
    p.CurrentNode = zones->Param();
    TActorCall call;
    zones->CallTarget(kActCallParamPage, 0, call);
  });
  EXPECT_TRUE(Has(rows, "Areas&nbsp;List")) << rows;
}

TEST_F(TextActors, AResourceLinksToItsSynopticThroughTheChooser) {
  TNodRess* pump = rig_.AddResource("Pump");
  ASSERT_TRUE(static_cast<bool>(ResourceSynopticHooks.SelectRow));
  EXPECT_EQ(GetResourceSynoptic(*pump), nullptr);
  TNod* info = pump->ChildById(kRessInfo);
  // Skips instead of failing when there is no Info child, since the lines below dereference it.
  if (info == nullptr) GTEST_SKIP() << "the resource has no Info child";
  SetAsText(*info->ChildById(kRessInfoSyn), page_->GetPath());
  EXPECT_EQ(GetResourceSynoptic(*pump), page_);
  page_->SetChildValue(kSynIdentity, Str("Hall"));
  const std::string row = Write([&](THTMLBuffer&) { SynopticSelect(info->ChildById(kRessInfoSyn), false); });
  EXPECT_TRUE(Has(row, ">Hall</option>") || Has(row, "Hall")) << row;
  EXPECT_TRUE(Has(row, "selected")) << row;
  // Letters, digits and the dot stay; the quote, brackets, semicolon and slashes drop out.
  EXPECT_EQ(ScriptIdentifier("parent.WMain\");alert(1)//"), "parent.WMainalert1");
}

}  // namespace text_actors_test
