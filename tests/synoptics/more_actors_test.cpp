// The frame, zone-link, signal, button, agenda, graph, drop-down, site-list and menu actors: what they write
// on the live and the refresh page, their clicks and posts through the web server, and bad input (quotes
// and "</script>" in frame names, URLs and titles).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/escaping.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/resource.h"
#include "services/graphs/graph_folder.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "synoptics/button_actors.h"
#include "synoptics/choice_actors.h"
#include "synoptics/frame_actors.h"
#include "synoptics/menu_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/attributes/attributes.h"
#include "tree/system/display_preferences.h"
#include "web/http_server.h"
#include "web/styles/web_styles.h"

namespace more_actors_test {

// Plain substring search, so a fragment passes wherever it stands in the text. A check of place or
// order has to compare find() positions itself.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Steps on by one character after a hit, so overlapping matches are counted as well: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// BindUser is a free function and cannot reach the fixture, so the user travels through this
// global. SetUp fills it and TearDown clears it, because the node belongs to that test's tree.
TNod* SessionUser = nullptr;
// The number a test passes as the level does two jobs. Level 3 gives UserLevel 3 and session 3003,
// level 1 gives session 3001, so requests of different levels are also different sessions of the
// same user.
void BindUser(THTMLBuffer& page, int32_t level) {
  page.UserLevel = static_cast<uint8_t>(level);
  page.SessionId = 3000 + level;
  page.User = SessionUser;
}

// Holds one tree with one synoptic page in it. Actors are tested in two ways: directly, through
// Write, and over the web server, through Get and Post with a level.
class MoreActors : public ::testing::Test {
 protected:
  // The order matters: the attribute folders and four simulated seconds come before the synoptic
  // folder is looked up, and the user must have his view set before a request can bind him.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.AddAttributeFolders();
    rig_.RunSeconds(4);
    // The page is made under this folder, so set-up stops here rather than pass a null parent on.
    // A fatal failure in SetUp also keeps the test body from running.
    ASSERT_NE(SynopticFolder(), nullptr);
    page_ = static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    // The sessions' user views group 2, which a new page shows to.
    auto* users = static_cast<TNodFolderUser*>(rig_.Add(ClassTNodFolderUser, "User", &rig_.Root()));
    SessionUser = users->CreateUser("operator1", kUserKindUser, false);
    TAttribSet view;
    AttribSetInclude(view, 2, true);
    static_cast<TNodPropAttribSet*>(SessionUser->ChildById(kUserGroupView))->SetSet(view);
    // Installed last, when SessionUser points to a finished user. BindUser reads the global at
    // each binding, not at this moment.
    WebSessionHooks.BindSession.Install(&BindUser);
  }
  // Undoes what outlives the fixture object, the installed hook and the global pointer. The client
  // goes too while the tree it was given is still there, since rig_ is destroyed only after
  // TearDown.
  void TearDown() override {
    WebSessionHooks.BindSession.Remove();
    SessionUser = nullptr;
    client_.reset();
  }
  template <class T>
  T* Actor(const TNodClass& cls, const std::string& name) {
    // The cast is unchecked: T must be the C++ class that cls creates, or the pointer is used as
    // the wrong type.
    auto* a = static_cast<T*>(rig_.Add(cls, name, page_));
    // The last four digits of an item id are the actor's number, so numbering has to follow each
    // addition before a test can name the item. In C_00030001 they are 0001, the first actor, and
    // 0003 is the role within it.
    page_->RenumberActors();
    return a;
  }
  // What the actor writes as content (or, with scripts, into the load script), at the level.
  template <class F>
  std::string Write(F f, bool scripts = false, int level = 3) {
    // A fresh buffer for each call keeps the results of successive writes apart, so a test can
    // compare the output before and after a change.
    THTMLBuffer page;
    // WriteContent and WriteRefreshScript take no buffer, so the scope makes this one the current
    // page until the function returns. That is why the lambdas can ignore their argument.
    TCurrentPageScope scope(&page);
    page.UserLevel = static_cast<uint8_t>(level);
    page.WritePermission = true;
    page.CurrentNode = page_;
    // Script section 1 lives outside the local page. It is emptied before f so that earlier text
    // does not enter the result, and again after the copy so that this call leaves nothing for the
    // next.
    ScriptSection(1).Reset();
    f(page);
    std::string out(page.View());
    // With scripts set, the content is dropped and only the script section is returned. A test
    // that needs both has to call Write twice.
    if (scripts) out = std::string(ScriptSection(1).View());
    ScriptSection(1).Reset();
    return out;
  }
  std::string Url(TNod* node, int code, const std::string& query = "") {
    // Joins path, code and query in the form the server is asked with: code 7 and query
    // "ITEM=C_00030001" give "<path>-7?ITEM=C_00030001". An empty query leaves out the question
    // mark.
    return GetUrlPath(node) + "-" + std::to_string(code) + (query.empty() ? "" : "?" + query);
  }
  std::string Get(int code, int level, const std::string& query = "") {
    return client_->Get(Url(page_, code, query), level).Body;
  }
  std::string Post(int code, int level, const std::string& body, const std::string& query = "") {
    return client_->Post(Url(page_, code, query), body, level).Body;
  }
  // The variable stands directly under the root, outside the page. Tests point an actor's link at
  // it by storing the text of its GetPath().
  TNod* Variable(const std::string& name, bool value) {
    TNod* v = rig_.Add(ClassTNodVarBoolean, name, &rig_.Root());
    SetAsBoolean(*v, value);
    return v;
  }
  // Declared first and therefore destroyed last: page_ points into this tree and client_ was built
  // on its root.
  TResourceRig rig_;
  TNodSynoptique* page_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

// ---- frame, zone link, signal

TEST(FrameExpressionTest, IdentifierPathsAreCodeAndOtherNamesAnEscapedSearch) {
  // Names made of identifiers joined by single dots come back as they are. A leading digit, an
  // empty part as in "a..b" or an empty name goes to WFrameSearch as a string. There quotes get a
  // backslash and "<" becomes \x3C, so the text can end neither the literal nor the script
  // element.
  const struct {
    const char* Frame;
    const char* Out;
  } cases[] = {
      {"parent.Main", "parent.Main"},
      {"_top", "_top"},
      {"Main2", "Main2"},
      {"2Main", "WFrameSearch('2Main')"},
      {"a..b", "WFrameSearch('a..b')"},
      {"x');alert(1);('", "WFrameSearch('x\\');alert(1);(\\'')"},
      {"a\"</script>", "WFrameSearch('a\\\"\\x3C/script>')"},
      {"", "WFrameSearch('')"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameExpression(c.Frame), c.Out) << c.Frame;
}

TEST_F(MoreActors, AFrameWritesAnInlineFrameWithItsAttributesEscapedAndOnlyItsNameInLayoutEdit) {
  auto* frame = Actor<TNodWebActFrame>(ClassTNodWebActFrame, "ACT_1");
  EXPECT_EQ(frame->Width, 200);
  EXPECT_EQ(frame->Height, 200);
  EXPECT_EQ(frame->FrameName, "_parent");
  // This actor is made without a style child, so code that handles actors in general cannot count
  // on ChildById(kActStyle).
  EXPECT_EQ(frame->ChildById(kActStyle), nullptr);
  EXPECT_EQ(Write([&](THTMLBuffer&) { frame->WriteContent(kActModeLayout, TTextStyle()); }),
            "IFrame&nbsp;&quot;ACT_1&quot;");
  std::string out = Write([&](THTMLBuffer&) { frame->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, " name=\"_parent\""));
  EXPECT_FALSE(Has(out, " src="));  // no URL: an empty frame
  EXPECT_TRUE(Has(out, " scrolling=\"no\" frameborder=\"0\""));
  // From here on, values that would end the attribute or open an element are stored. They are kept
  // as given and escaped when the frame is written.
  frame->SetChildValue(kActFrameName, Str("a\"><script>x</script>"));
  frame->SetChildValue(kActFrameUrl, Str("/p?a=\"</script>"));
  frame->SetChildValue(kActFrameBorder, Bool(true));
  out = Write([&](THTMLBuffer&) { frame->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, " name=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""));
  EXPECT_TRUE(Has(out, " src=\"/p?a=&quot;&lt;/script&gt;\""));
  EXPECT_TRUE(Has(out, "border:1px solid #CCC;"));
  // Covers the whole output and not just the two attributes, so the stored name must not turn up
  // raw anywhere else either.
  EXPECT_FALSE(Has(out, "<script"));
}

TEST_F(MoreActors, AZoneLinkMapsItsRectangleAndTakesTheCellColourWhileColorCmdIsTrue) {
  auto* zone = Actor<TNodWebActZoneLink>(ClassTNodWebActZoneLink, "ACT_1");
  // Set after Actor(), whose renumbering assigns numbers to the page's actors. The 4 must show up
  // both in the map's name and in the picture's usemap, since the browser joins the two by that
  // name.
  zone->Number = 4;
  // The blanks around the address are there on purpose: the href below is expected without them.
  zone->SetChildValue(kActZoneUrl, Str(" /orvo/X "));
  TTextStyle style;
  style.BackColor = 0xFF0000;
  style.FrameColor = 0x00FF00;
  std::string out = Write([&](THTMLBuffer&) { zone->WriteContent(kActModeView, style); });
  EXPECT_TRUE(Has(out,
                  "<map name=\"map_4\"><area shape=\"rect\" coords=\"0,0,50,50\" href=\"/orvo/X\" "
                  "target=\"_parent\"></map>"));
  EXPECT_TRUE(Has(out, "usemap=\"#map_4\""));
  // While ColorCmd is not true the cell takes FrameColor, here 00FF00. BackColor, here FF0000, is
  // used once it is true.
  EXPECT_TRUE(Has(out, "background-color:#00FF00;"));
  // In edit mode the zone is written without a link, so a click there does not leave the page.
  EXPECT_FALSE(Has(Write([&](THTMLBuffer&) { zone->WriteContent(kActModeEdit, style); }), "href"));
  // ColorCmd follows its link's target.
  TNod* alarm = Variable("ALARM", false);
  TNod* cmd = zone->ChildById(kActZoneColorCmd);
  ASSERT_NE(cmd, nullptr);
  // The link is stored as a path text. The second of running below comes before ColorCmd is read,
  // so that the link can resolve and take over the variable's value.
  SetAsText(*cmd->ChildById(kAliasLink), alarm->GetPath());
  SetAsBoolean(*alarm, true);
  rig_.RunSeconds(1);
  EXPECT_TRUE(zone->ColorCmd());
  EXPECT_EQ(zone->BackgroundColor(style), 0xFF0000);
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(style); }, true),
                  "style.backgroundColor=\"#FF0000\";"));
  SetAsBoolean(*alarm, false);
  rig_.RunSeconds(1);
  // Same style as before, only the variable has changed: the refresh must set the colour back
  // itself, as the element on the live page is not written anew.
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(style); }, true),
                  "style.backgroundColor=\"#00FF00\";"));
  // A default style has no frame colour to fall back on. The script then writes an empty value,
  // which in CSS removes the inline background instead of leaving the old colour standing.
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(TTextStyle()); }, true),
                  "style.backgroundColor=\"\";"));
}

TEST_F(MoreActors, ASignalShowsItsStatesPictureAndAClickThroughThePageTogglesValue) {
  auto* lamp = Actor<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1");
  std::string out = Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); });
  // A new signal is false and shows ZIL0308; ZIL0307, checked after the click, is the picture for
  // true.
  EXPECT_TRUE(Has(out, "src=\"/ZIL0308\""));
  EXPECT_TRUE(Has(out, "ITEM=C_00030001"));
  EXPECT_FALSE(Has(out, "<audio"));
  // A click of the live page (code 7) toggles Value; the refresh shows the true picture.
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  EXPECT_TRUE(lamp->Value());
  // The slash is escaped because the address stands inside a script string. Only its end is
  // compared, so what comes before the picture's name may vary.
  EXPECT_TRUE(Has(Get(kSynPageRefresh, 3), "\\/ZIL0307\";"));  // the lamp patched with its session prefix
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  // The second click brings Value back to false, which shows that a click toggles and does not
  // just set.
  EXPECT_FALSE(lamp->Value());
  // Disabled: a click changes nothing.
  lamp->SetChildValue(kActEnabled, Bool(false));
  // Value is false at this point, so a click that still got through would make it true and be
  // noticed.
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  EXPECT_FALSE(lamp->Value());
  // A sound plays at the refresh of its state.
  lamp->SetChildValue(kActEnabled, Bool(true));
  // Value has been false since the second click, so the sound for false is the one the next
  // refresh has to play.
  lamp->SetChildValue(kActSignalSoundFalse, Str("/snd/off.wav"));
  const std::string patch = Write([&](THTMLBuffer&) { lamp->WriteRefreshScript(TTextStyle()); }, true);
  EXPECT_TRUE(Has(patch, "C_00040001"));
  EXPECT_TRUE(Has(patch, "play();"));
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); }), "<audio "));
}

TEST_F(MoreActors, ASignalWithLibAlignOneOpensItsItemLinkAroundThePictureOnce) {
  auto* lamp = Actor<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1");
  lamp->SetChildValue(kActLibAlign, Long(1));
  const std::string out = Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); });
  // Counting both tags catches a link opened twice as well as one that is never closed.
  EXPECT_EQ(Count(out, "<a "), 1u);
  EXPECT_EQ(Count(out, "</a>"), 1u);
  // Together with the next check this fixes the order <a, <img, </a>, so the picture itself is
  // clickable.
  EXPECT_LT(out.find("<a "), out.find("<img"));
  EXPECT_GT(out.find("</a>"), out.find("<img"));
}

TEST_F(MoreActors, ASignalOpensItsPageByFrameAndNamesThatAreNoIdentifierThroughTheFrameSearch) {
  auto* lamp = Actor<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1");
  lamp->SetChildValue(kActSignalUrl, Str("/orvo/P"));
  // An empty frame acts like "_self". A dotted name is used directly as an expression, while a
  // single name is first tried as a frame of the document and then searched for. A name that is no
  // identifier goes only to the search, with its quotes escaped.
  const struct {
    const char* Frame;
    const char* Script;
  } cases[] = {
      {"_blank", "window.open('/orvo/P','','height=320,width=700,toolbar=No');"},
      {"_top", "ZEL.H.setUrl(top,'/orvo/P');"},
      {"_self", "document.location.href='/orvo/P';"},
      {"", "document.location.href='/orvo/P';"},
      {"_parent", "ZEL.H.setUrl(parent,'/orvo/P');"},
      {"Parent.Main", "ZEL.H.setUrl(Parent.Main,'/orvo/P');"},
      {"Main",
       "var MyLink='/orvo/P';if (document.Main) { ZEL.H.setUrl(Main,MyLink);}else "
       "{ZEL.H.setUrl(WFrameSearch('Main'), MyLink);}"},
      {"a');x('", "ZEL.H.setUrl(WFrameSearch('a\\');x(\\''),'/orvo/P');"},
  };
  for (const auto& c : cases) {
    lamp->SetChildValue(kActSignalFrame, Str(c.Frame));
    EXPECT_EQ(lamp->OpenerScript(), c.Script) << c.Frame;
  }
  lamp->SetChildValue(kActSignalFrame, Str("_top"));
  // One value with a single quote, a double quote and a closing script tag, to show the two
  // escapings one after the other.
  lamp->SetChildValue(kActSignalUrl, Str("/p'\"</script>"));
  const std::string out = Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); });
  // The address is escaped first for the script string and then for the HTML attribute: a double
  // quote becomes \" and then \&quot;, and "</script>" becomes \x3C/script> and then
  // \x3C/script&gt;. In the other order the browser would undo the HTML step first and hand the
  // script an unescaped quote.
  EXPECT_TRUE(Has(out, "onClick=\"ZEL.H.setUrl(top,'/p\\'\\&quot;\\x3C/script&gt;');return false;\""));
}

// ---- button and agenda button

TEST_F(MoreActors, ANewButtonIsCaptionedWithItsNameAndItsActionZeroOpensInTwoSteps) {
  auto* button = Actor<TNodWebActBouton>(ClassTNodWebActBouton, "ACT_1");
  EXPECT_EQ(button->Width, 200);
  EXPECT_EQ(button->Height, 25);
  EXPECT_EQ(button->Value, "ACT_1");
  std::string out = Write([&](THTMLBuffer&) { button->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, "<button type=\"button\" id=\"C_00030001\""));
  EXPECT_TRUE(Has(out, "src=\"/ZIL0308\""));
  // Step 1: the click asks the page for the button's item; nothing opens while URL is empty.
  EXPECT_TRUE(Has(out, "onClick=\"ZEL.H.setUrl(self,'" + GetUrlPath(page_) + "-7?ITEM=C_00030001&amp;')\""));
  // Filled by GetParam, which is what the page calls for an ITEM. With no URL stored the script is
  // still written, with an empty address.
  std::string answer;
  button->GetParam(kActRoleMain, answer);
  EXPECT_EQ(answer, "ZEL.H.setUrl(parent,'');");
  // Step 2: the page's answer to the item opens the destination in the frame.
  button->SetChildValue(kActButtonUrl, Str("/orvo/Dest"));
  button->SetChildValue(kActButtonFrame, Str("_top"));
  // Only the start of the call is compared; the address the page puts after it is left open here.
  // The exact scripts are checked through GetParam below.
  EXPECT_TRUE(Has(Get(kSynPageActivate, 3, "ITEM=C_00030001"), "ZEL.H.setUrl(top,'"));
  // The frame rules differ from the signal's: an empty name addresses document, and "parent.Main"
  // goes through WFrameSearch although it is a valid path of identifiers.
  const struct {
    const char* Frame;
    const char* Script;
  } cases[] = {
      {"_blank", "window.open('/orvo/Dest','','height=300,width=300,toolbar=No');"},
      {"", "ZEL.H.setUrl(document,'/orvo/Dest');"},
      {"_parent", "ZEL.H.setUrl(parent,'/orvo/Dest');"},
      {"parent.Main", "ZEL.H.setUrl(WFrameSearch('parent.Main'),'/orvo/Dest');"},
      {"x');alert('1", "ZEL.H.setUrl(WFrameSearch('x\\');alert(\\'1'),'/orvo/Dest');"},
  };
  for (const auto& c : cases) {
    button->SetChildValue(kActButtonFrame, Str(c.Frame));
    // Write is used here only to give GetParam a current page; its own result is dropped and the
    // script arrives in answer.
    Write([&](THTMLBuffer&) { button->GetParam(kActRoleMain, answer); });
    EXPECT_EQ(answer, c.Script) << c.Frame;
  }
  // Disabled: the element is disabled and the answer empty.
  button->SetChildValue(kActEnabled, Bool(false));
  // answer still holds the last script of the loop, so an empty string shows that GetParam clears
  // it and does not merely leave it alone.
  button->GetParam(kActRoleMain, answer);
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(
      Has(Write([&](THTMLBuffer&) { button->WriteContent(kActModeView, TTextStyle()); }), " disabled "));
}

TEST_F(MoreActors, ButtonActionsWriteTheirScriptsAndAFramelessBoxMovesInLayoutEdit) {
  auto* button = Actor<TNodWebActBouton>(ClassTNodWebActBouton, "ACT_1");
  const std::string live = GetUrlPath(page_) + "-5";
  // Action 1 builds the item id in the browser from this.id, so one script text fits whichever
  // element carries it. Action 3 only loads the live page again and posts nothing.
  const struct {
    int32_t Action;
    std::string Script;
  } cases[] = {
      {1, "document.WFORM.action='" + live + "?ITEM='+this.id; document.WFORM.submit();"},
      {2, "reset()"},
      {3, "ZEL.H.setUrl(self, '" + live + "');"},
      {4, "history.back()"},
      {5, "history.forward()"},
      {6, ""},  // not inside another synoptic page
      {7, "window.print();"},
      {9, "window.print();"},  // stored clamped to 7
  };
  for (const auto& c : cases) {
    button->SetChildValue(kActButtonAction, Long(c.Action));
    // The inner check runs while the page scope is open. The outer one, on the page's content,
    // shows that ActionScript returns its text and writes nothing itself.
    EXPECT_EQ(Write([&](THTMLBuffer&) { EXPECT_EQ(button->ActionScript(), c.Script) << c.Action; }), "");
  }
  // Without the frame the actor is written as a div and no longer as a button element. Its id
  // stays C_00030001, so clicks and layout code still find it.
  button->SetChildValue(kActButtonNoCadre, Bool(true));
  button->SetChildValue(kActButtonRollOver, Str("/over.gif"));
  const std::string out = Write([&](THTMLBuffer&) { button->WriteContent(kActModeLayout, TTextStyle()); });
  EXPECT_TRUE(Has(out, "<div id=\"C_00030001\""));
  EXPECT_TRUE(Has(out, " disabled  style=\"cursor:move;"));
  EXPECT_TRUE(Has(out, "display: table-cell;"));
  // Leaving the picture must name the normal icon again, since the mouse-over has replaced src on
  // the element itself.
  EXPECT_TRUE(Has(out, "onmouseover=\"this.src='/over.gif'\" onmouseout=\"this.src='/ZIL0308'\""));
}

TEST_F(MoreActors, TheAgendaButtonPointsAtTheSelectedResourcesAgenda) {
  auto* agenda = Actor<TNodWebActBtnAgenda>(ClassTNodWebActBtnAgenda, "ACT_1");
  EXPECT_EQ(agenda->Width, 90);
  EXPECT_EQ(agenda->Frame, "_blank");
  EXPECT_EQ(agenda->Icon, "");
  TNodRess* r = rig_.AddResource("Room");
  // Fixed serials make the expected addresses plain text: 42 for the resource, 43 for the folder.
  r->SetSerial(42);
  TNod* folder = rig_.Add(ClassTNodFolder, "F", &rig_.Root());
  folder->SetSerial(43);
  // Selection "1" puts the serial into both filter and id, "2" into the filter alone. "0", an
  // empty selection and a path that leads nowhere all give the bare agenda address.
  const struct {
    const char* Select;
    std::string Value;
    const char* Url;
  } cases[] = {
      {"1", r->GetPath(), "/orvo/RIA/Agenda?resourceFilter=42&resourceId=42"},
      {"2", folder->GetPath(), "/orvo/RIA/Agenda?resourceFilter=43"},
      {"0", r->GetPath(), "/orvo/RIA/Agenda"},
      {"", r->GetPath(), "/orvo/RIA/Agenda"},
      {"1", ":nowhere.at.all", "/orvo/RIA/Agenda"},
  };
  for (const auto& c : cases) {
    agenda->SetChildValue(kActAgendaSelect, Str(c.Select));
    agenda->SetChildValue(kActAgendaValue, Str(c.Value));
    // The content is written before Url is read because the two values set above are worked into
    // Url on the way. The written text is not needed.
    Write([&](THTMLBuffer&) { agenda->WriteContent(kActModeView, TTextStyle()); });
    EXPECT_EQ(agenda->Url, c.Url) << c.Select << " " << c.Value;
  }
  // Opened in a new 800 x 600 window without tool bar.
  agenda->SetChildValue(kActAgendaSelect, Str("1"));
  agenda->SetChildValue(kActAgendaValue, Str(r->GetPath()));
  std::string answer;
  Write([&](THTMLBuffer&) {
    // Has to come before GetParam: the answer is built from the Url that writing the content has
    // just set.
    agenda->WriteContent(kActModeView, TTextStyle());
    agenda->GetParam(kActRoleMain, answer);
  });
  EXPECT_EQ(answer,
            "window.open('/orvo/RIA/Agenda?resourceFilter=42&resourceId=42','','height=600,width=800,"
            "toolbar=No');");
  // A posted URL gives way to the week view of the selection.
  agenda->SetChildValue(kActButtonUrl, Str("javascript:alert(1)"));
  EXPECT_EQ(agenda->Url, "/orvo/RIA/Agenda?#/calendar/week?r=" + r->GetPath());
}

// ---- graph, drop-down, site list

TEST(ChoiceItemsTest, ItemsSplitIntoCaptionAndValueAndBadListsGiveEmptyItems) {
  // Items are split at "|" and then at "=", with blanks trimmed. An item without "=" uses its
  // caption as value, and a third part is dropped, so "x=1=2" is x with 1. "=" still counts as an
  // item with two empty texts, whereas an empty list has no items.
  const struct {
    const char* List;
    std::vector<std::pair<std::string, std::string>> Items;
  } cases[] = {
      {"Low=1|High=2|Off", {{"Low", "1"}, {"High", "2"}, {"Off", "Off"}}},
      {" a = b |c", {{"a", "b"}, {"c", "c"}}},
      {"=|==", {{"", ""}, {"", ""}}},
      {"x=1=2", {{"x", "1"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<TChoiceItem> items = ParseChoiceItems(c.List);
    // Must be fatal: the loop below uses the index of items on c.Items as well, which would run
    // past the end if the sizes differed.
    ASSERT_EQ(items.size(), c.Items.size()) << c.List;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].Caption, c.Items[i].first) << c.List;
      EXPECT_EQ(items[i].Value, c.Items[i].second) << c.List;
    }
  }
}

TEST(JurlTest, AFieldIsWrittenIntoTheTextPaddedToFiveFieldsAndTakesNoComma) {
  // Fields count from 1. Writing "x" into field 3 of "a" pads to five fields, "a,,x,,", while a
  // text that already has six keeps them. Commas are taken out of the value, so "x,y,z" is stored
  // as "xyz" and cannot shift the fields after it.
  const struct {
    const char* Jurl;
    int Field;
    const char* Value;
    const char* Out;
  } cases[] = {
      {"a", 3, "", "a,,,,"},         {"a", 3, "x", "a,,x,,"},
      {"", 1, "v", "v,,,,"},         {"1,2,3,4,5,6", 5, "e", "1,2,3,4,e,6"},
      {"a", 2, "x,y,z", "a,xyz,,,"},
  };
  for (const auto& c : cases) EXPECT_EQ(SetJurlField(c.Jurl, c.Field, c.Value), c.Out) << c.Jurl;
  EXPECT_EQ(JurlField("a,,x,,", 3), "x");
  // Reading past the last field gives an empty text, so unpadded texts can be read without testing
  // their length.
  EXPECT_EQ(JurlField("a", 4), "");
}

// Adds the preferences node that selects the graph mode, and a stand-by grapher function for the
// URL hook.
class GraphActor : public MoreActors {
 protected:
  void SetUp() override {
    MoreActors::SetUp();
    // Created directly and not through the rig's Add, so the start stage is run by hand on the
    // next line. It needs the base set-up first, which prepares the root.
    prefs_ = TNod::Create(ClassTNodSystemPreferences, "Pref", &rig_.Root());
    prefs_->RunStage(kNodStageStart);
  }
  // Mode and hook are put back before the base tears down, while prefs_ can still be used. The
  // hook is not part of the fixture and would otherwise stay installed for later tests.
  void TearDown() override {
    SetMode(0);
    BuildGrapherUrlHook.Remove();
    MoreActors::TearDown();
  }
  // The preference is written as a 16-bit value, so the int is narrowed here; the tests use 0 to
  // 2.
  void SetMode(int mode) {
    TZODValue v;
    ValueFromShort(v, static_cast<int16_t>(mode));
    prefs_->SetChildValue(kPrefGraph, v);
  }
  // Static, so that its address can be installed as a hook. It echoes its arguments, which lets
  // the test read from the address which trace was asked for and whether it was read-only.
  static std::string Grapher(std::string_view trace, bool read_only) {
    return "/grapher/?t=" + std::string(trace) + (read_only ? "&r" : "");
  }
  TNod* prefs_ = nullptr;
};

TEST_F(GraphActor, TheGrapherWritesItsParametersWhenThereIsOneAndTheControlsWriteTheMessageBox) {
  auto* graph = Actor<TNodWebActGrph>(ClassTNodWebActGrph, "ACT_1");
  EXPECT_EQ(graph->Width, 600);
  EXPECT_EQ(graph->Height, 400);
  graph->SetChildValue(kActGraphKind, Bool(true));
  graph->SetChildValue(kActGraphMotra, Str(":orvo.T1"));
  graph->SetChildValue(kActGraphGrff, Long(2));
  // Only the level varies between calls; mode and hook are whatever the test has set before.
  auto write = [&](int level) {
    return Write([&](THTMLBuffer&) { graph->WriteContent(kActModeView, TTextStyle()); }, false, level);
  };
  // Mode 3 (the default) without a grapher: the message box. The tree's grapher service fills the hook when
  // it is made; this test chooses what the hook answers.
  BuildGrapherUrlHook.Remove();
  SetMode(0);
  std::string out = write(3);
  EXPECT_TRUE(Has(out, "background-color: #f2dede;"));
  EXPECT_FALSE(Has(out, "<OBJECT"));
  // The mode stays as it was: installing the hook alone turns the message box into the grapher's
  // frame.
  BuildGrapherUrlHook.Install(&Grapher);
  out = write(3);
  // The address starts with the hook's answer, where "&r" shows that the graph was asked for
  // read-only. The trace's dot becomes %2E in dataID, ff is the 2 stored above, and each "&" is
  // written as an entity because this is an attribute.
  EXPECT_TRUE(Has(
      out, "src=\"/grapher/?t=:orvo.T1&amp;r&amp;api=C_00020001&amp;dataID=TRA_:orvo%2ET1&amp;ff=2&amp;ro\""))
      << out;
  // Modes 1 and 2: the control object behind the message box for browsers that cannot run it.
  for (int mode : {1, 2}) {
    SetMode(mode);
    out = write(3);
    EXPECT_TRUE(Has(out, "insertAdjacentHTML")) << mode;
    EXPECT_TRUE(Has(out, "<OBJECT")) << mode;
    EXPECT_TRUE(Has(out, "GRPH=7|NOP=|MOTRA=:orvo.T1|GROPL")) << mode;
    // The same actor at level 2 gets GRPH=1, where level 3 gets GRPH=7: the parameter depends on
    // who is looking and not on a stored value.
    EXPECT_TRUE(Has(write(2), "GRPH=1|NOP=")) << mode;
  }
  // Prepared graphs: a "|" of a stored value adds no parameter.
  graph->SetChildValue(kActGraphKind, Bool(false));
  graph->SetChildValue(kActGraphGrpp, Str("Base|GRPH=7"));
  // The JURL fields are children with consecutive ids, so adding 2 to the first id reaches the
  // third field.
  graph->SetChildValue(kActGraphJurl1 + 2, Str("a,b"));
  // "Base|GRPH=7" loses its bar and stays one name, "BaseGRPH=7", so the single GRPH is the one
  // passed in. "a,b" likewise becomes "ab" in the third of five fields.
  EXPECT_EQ(graph->ControlParams(1), "GRPH=1|NOP=|GRPP=BaseGRPH=7|JURL=,,ab,,");
}

TEST_F(MoreActors, ADropDownListSelectsItsValueAndTakesTheLivePagesPost) {
  auto* drop = Actor<TNodWebActDropDownList>(ClassTNodWebActDropDownList, "ACT_1");
  drop->SetItemList("Low=1|High=2|Off");
  // The browser posts the option's value, not its caption, so choosing High arrives as 2. The
  // field name is the item id of the list.
  Post(kSynPageLive, 3, "C_00030001=2");
  EXPECT_EQ(drop->Value, "2");
  std::string out = Write([&](THTMLBuffer&) { drop->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out,
                  "<option value=\"1\">Low</option><option value=\"2\" selected>High</option>"
                  "<option value=\"Off\">Off</option>"));
  // Until AutoValid is set, a choice waits for the form to be posted and the list carries no
  // script.
  EXPECT_FALSE(Has(out, "onChange"));
  drop->SetChildValue(kActChoiceAutoValid, Bool(true));
  // The first item has markup in both caption and value. The other two are empty, which must still
  // give proper options.
  drop->SetItemList("\"><script>x</script>=</select>|=|==");
  out = Write([&](THTMLBuffer&) { drop->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, "onChange=\"document.WFORM.action='" + GetUrlPath(page_) + "-5?ITEM='+this.id;"));
  EXPECT_TRUE(
      Has(out, "<option value=\"&lt;/select&gt;\">&quot;&gt;&lt;script&gt;x&lt;/script&gt;</option>"));
  // One for "=" and one for "==", so empty items are written and not skipped.
  EXPECT_EQ(Count(out, "<option value=\"\""), 2u);
  EXPECT_EQ(Count(out, "<select"), 1u);
}

TSessionVariables SessionA, SessionB;
// Session 1 gets its own store and any other id the second one, which is enough for the two
// sessions compared here.
TSessionVariables* SessionOf(const THTMLBuffer& page) {
  return page.SessionId == 1 ? &SessionA : &SessionB;
}

TEST_F(MoreActors, TheSiteListShowsTheSitesOfItsGroupsAndKeepsTheChoiceOfEachSession) {
  // Both stores are globals, so they are emptied first in case something is left from an earlier
  // run in the same process.
  SessionA.clear();
  SessionB.clear();
  SessionPageHooks.Variables.Install(&SessionOf);
  auto* list = Actor<TNodWebActSiteList>(ClassTNodWebActSiteList, "ACT_1");
  // Two sites, of which only North is put into group 2 below. South has to stay out of the list
  // throughout.
  TNodRess* north = rig_.AddResource("North", nullptr, ClassTNodRessIESite);
  TNodRess* south = rig_.AddResource("South", nullptr, ClassTNodRessIESite);
  TAttribSet groups;
  AttribSetInclude(groups, 2, true);
  static_cast<TNodPropAttribSet*>(north->ChildById(kRessGroup))->SetSet(groups);
  // The options carry serials as values, so the new sites must have theirs before the list is
  // written and the expected texts are built.
  rig_.Root().NumberUnnumbered();
  rig_.RunSeconds(1);
  // Stands in for the fixture's Write, which leaves the session id alone; here the id decides
  // whose choice is shown as selected.
  auto write = [&](int32_t session) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.SessionId = session;
    page.CurrentNode = page_;
    list->WriteContent(kActModeView, TTextStyle());
    return std::string(page.View());
  };
  // No group: only "All".
  {
    const std::string none = write(1);
    EXPECT_EQ(Count(none, "<option"), 1u) << none;
  }
  static_cast<TNodPropAttribSet*>(list->ChildById(kActSiteGroup))->SetSet(groups);
  const std::string north_serial = std::to_string(north->Serial());
  std::string out = write(1);
  // Value 0 is the entry for all sites and is selected as long as the session has made no choice.
  EXPECT_TRUE(Has(out, "<option value=\"0\" selected>"));
  EXPECT_TRUE(Has(out, "value=\"" + north_serial + "\""));
  EXPECT_FALSE(Has(out, "value=\"" + std::to_string(south->Serial()) + "\""));
  EXPECT_TRUE(Has(out, "onChange="));
  {
    // The choice is filed under the session of the current page, so SetParam needs a page with id
    // 1 and not merely any page.
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.SessionId = 1;
    list->SetParam(kActRoleMain, north_serial);
  }
  EXPECT_EQ(list->SiteId, north->Serial());
  EXPECT_TRUE(Has(write(1), "value=\"" + north_serial + "\" selected>North</option>"));
  EXPECT_TRUE(Has(write(2), "<option value=\"0\" selected>"));  // the other session keeps its own choice
  // The base TearDown removes only the BindSession hook, so this one is taken out here.
  SessionPageHooks.Variables.Remove();
}

// ---- menu

TEST(MenuFontTextTest, TheFontTextNamesStyleWeightSizeAndFamily) {
  // Bit 1 of Style is bold and bit 2 italic. Sizes are given in points and written in pixels: 10 x
  // 96 / 72 = 13.3, written as 13px. With a family or size missing the remaining values may share
  // a key, as in "normal 13px" under fontStyle, and the text is compared exactly, blanks included.
  const struct {
    const char* Family;
    int16_t Size;
    uint8_t Style;
    const char* Out;
  } cases[] = {
      {"Arial", 10, 1,
       "{\"font\": \"normal\", \"fontWeight\": \"bold\",\"fontSize\": \" 13px\",\"fontFamily\": \" Arial\"}"},
      {"", 0, 3, "{\"fontStyle\": \"italic\", \"fontWeight\": \"bold\"}"},
      {"", 10, 0, "{\"fontStyle\": \"normal 13px\"}"},
      {"Verdana", 0, 2, "{\"fontStyle\": \"italic\", \"fontWeight\": \"normal Verdana\"}"},
  };
  for (const auto& c : cases) {
    TTextStyle style;
    style.FontName = c.Family;
    style.FontSize = c.Size;
    style.FontStyle = c.Style;
    EXPECT_EQ(MenuFontText(style), c.Out) << c.Family << c.Size;
  }
}

// Adds one menu to the page. The digits after C_ address its entries, and the first shown item
// answers to role 4.
class MenuActor : public MoreActors {
 protected:
  void SetUp() override {
    MoreActors::SetUp();
    menu_ = Actor<TNodWebActMenu>(ClassTNodWebActMenu, "ACT_1");
    ASSERT_NE(menu_->ItemsFolder(), nullptr);
  }
  // Without a parent the item goes to the menu's top level; with another item as parent it becomes
  // an entry of that item's submenu.
  TNodWebActMenuItem* Item(const std::string& name, TNod* parent = nullptr) {
    return static_cast<TNodWebActMenuItem*>(
        rig_.Add(ClassTNodWebActMenuItem, name, parent != nullptr ? parent : menu_->ItemsFolder()));
  }
  std::string Menu(uint8_t mode = kActModeView) {
    return Write([&](THTMLBuffer&) { menu_->WriteContent(mode, TTextStyle()); });
  }
  // Asks the menu for the script of one role, as the page does for a clicked item. An empty result
  // means that nothing opens.
  std::string Navigation(int32_t role) {
    std::string text;
    Write([&](THTMLBuffer&) { menu_->GetParam(role, text); });
    return text;
  }
  TNodWebActMenu* menu_ = nullptr;
};

TEST_F(MenuActor, OnlyShownItemsAreWrittenWithTheirLevelBarsAndDominantDigits) {
  auto* home = Item("Home");
  auto* hidden = Item("Hidden");
  auto* last = Item("Last");
  auto* sub = Item("Sub", home);
  auto* below_hidden = Item("BelowHidden", hidden);
  Item("Sep", last)->SetChildValue(kMenuItemKind, Long(0));
  // An item's own value decides whether it is shown. Hiding it takes its subtree along, so
  // BelowHidden disappears although its own value is untouched.
  SetAsBoolean(*hidden, false);
  TNod* flag = Variable("FLAG", true);
  // The link makes Last selected for as long as FLAG is true. It resolves during the second of
  // running that follows.
  SetAsText(*last->ChildById(kMenuItemSelected)->ChildById(kAliasLink), flag->GetPath());
  rig_.RunSeconds(1);
  const std::string out = Menu();
  // One bar stands for each level, so Home has one and Sub two. The address goes into a script
  // string, so the page's path must be escaped in the expected text too.
  EXPECT_TRUE(
      Has(out, "[\"|Home\",\"" + Escape(GetUrlPath(page_), kEscapeScriptString) + "-7?ITEM=C_00040001&\""));
  // Sub answers to role 5 although it was created after Hidden and Last: the numbers follow the
  // tree, not the order of creation.
  EXPECT_TRUE(
      Has(out, "[\"||Sub\",\"" + Escape(GetUrlPath(page_), kEscapeScriptString) + "-7?ITEM=C_00050001&\""));
  EXPECT_TRUE(Has(out, "[\"||-\"],"));
  EXPECT_TRUE(Has(out, "\"_self\",\"0\"],"));  // Last is in the dominant style
  EXPECT_FALSE(Has(out, "Hidden"));
  EXPECT_FALSE(Has(out, "BelowHidden"));
  EXPECT_TRUE(Has(out, "apy_init();\r</script>\r<input type=\"hidden\" id=CTMN0001>"));
  EXPECT_TRUE(Has(out, "var VarDynRef=\"VarDynC_00020001\";"));
  // Edit mode: the entries have no links.
  EXPECT_TRUE(Has(Menu(kActModeEdit), "[\"|Home\",\"\","));
  // In layout mode the menu writes no content at all, so none of its scripts run there.
  EXPECT_EQ(Menu(kActModeLayout), "");
  EXPECT_EQ(menu_->DominantDigits(), "0010");  // Home, Sub, Last, Sep in tree order
  // The refresh carries the same digits as DominantDigits, so the live page can restyle entries
  // without the menu being written again.
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { menu_->WriteRefreshScript(TTextStyle()); }, true),
                  "if(MyD) MyD.value=\"0010\";"));
  (void)sub;
  (void)below_hidden;
}

TEST_F(MenuActor, TitlesLinksAndParametersStayInsideTheirScriptStrings) {
  auto* item = Item("Bad");
  item->SetChildValue(kMenuItemTitle, Str("a\"b</script><script>alert(1)"));
  item->SetChildValue(kMenuItemParam, Str("x&y='</script>"));
  item->SetChildValue(kMenuItemIcon, Str("/i\".gif"));
  const std::string out = Menu();
  // The quote gets a backslash and "</" becomes "<\/". The opening tag may stay as it is, since
  // only a closing tag ends the script element.
  EXPECT_TRUE(Has(out, "\"|a\\\"b<\\/script><script>alert(1)\""));
  // The parameter is encoded for the address: "&" becomes %26, the quote %27 and the slash %2F. It
  // thus remains a single ArgScript value and cannot form a closing tag.
  EXPECT_TRUE(Has(out, "ArgScript=x%26y=%27<%2Fscript>\""));
  // The one that is left is the end of the menu's own script, so no stored text has added another.
  EXPECT_EQ(Count(out, "</script>"), 1u);
  // The navigation script of the item.
  item->SetChildValue(kMenuItemLink, Str(" /orvo/P'</script> "));
  // With no frame of its own the item falls back to the menu's, which is why "_self" gives
  // document.location.href below.
  item->SetChildValue(kMenuItemFrame, Str(""));
  menu_->SetChildValue(kActMenuFrame, Str("_self"));
  // Link and parameter are joined first and then escaped as one script string, so "<" is \x3C in
  // both, while the parameter keeps its own percent codes.
  EXPECT_EQ(Navigation(4),
            "document.location.href='/orvo/P\\'\\x3C/script>?ArgScript=x%26y=%27\\x3C%2Fscript>';");
}

TEST_F(MenuActor, NavigationFollowsTheTargetAndRolesBelowFourAreRefusedThroughThePage) {
  auto* item = Item("Go");
  item->SetChildValue(kMenuItemLink, Str("/orvo/P"));
  // "_self", "_parent" and "_top" become direct assignments to location, unlike the setUrl calls
  // of signal and button. A plain name is tried as a frame and then searched for; any other name
  // goes straight to the search, escaped.
  const struct {
    const char* Frame;
    const char* Script;
  } cases[] = {
      {"_blank", "window.open('/orvo/P','Go','height=800,width=800,toolbar=true,resizable=yes');"},
      {"_top", "top.location.href='/orvo/P';"},
      {"_parent", "parent.location.href='/orvo/P';"},
      {"_self", "document.location.href='/orvo/P';"},
      {"Main",
       "var MyLink='/orvo/P';if (document.Main) {Main.document.location.href=MyLink;}else "
       "{ZEL.H.setUrl(WFrameSearch('Main'),MyLink);}"},
      {"a');b('", "ZEL.H.setUrl(WFrameSearch('a\\');b(\\''),'/orvo/P');"},
  };
  for (const auto& c : cases) {
    item->SetChildValue(kMenuItemFrame, Str(c.Frame));
    EXPECT_EQ(Navigation(4), c.Script) << c.Frame;
  }
  item->SetChildValue(kMenuItemFrame, Str("_top"));
  for (int role = 1; role <= 3; ++role) EXPECT_EQ(Navigation(role), "") << role;
  EXPECT_EQ(Navigation(5), "");  // no such item
  // The item is still shown, but a disabled one gives no script even when its role is asked for
  // directly.
  item->SetChildValue(kMenuItemEnabled, Bool(false));
  EXPECT_EQ(Navigation(4), "");
  item->SetChildValue(kMenuItemEnabled, Bool(true));
  // A level-1 session asking for roles 1..3 gets the live page without a navigation; role 4 navigates.
  for (int role = 1; role <= 3; ++role)
    EXPECT_FALSE(
        Has(Get(kSynPageActivate, 3, "ITEM=C_000" + std::to_string(role) + "0001"), "top.location.href"))
        << role;
  // The lowest level used here is enough to navigate with an enabled item.
  EXPECT_TRUE(Has(Get(kSynPageActivate, 1, "ITEM=C_00040001"), "top.location.href='"));
}

TEST_F(MenuActor, AVariableItemPostsTheNegationWhichIsStoredOnlyWithTheVariablesWriteLevel) {
  TNod* lamp = Variable("LAMP", true);
  // Sets the threshold the posts at the end are measured against: level 1 is below it and level 2
  // just reaches it.
  lamp->SetWriteLevel(2);
  auto* item = Item("Lamp");
  item->SetChildValue(kMenuItemKind, Long(2));
  item->SetChildValue(kMenuItemIcon, Str("/on.gif"));
  SetAsText(*item->ChildById(kMenuItemPath), lamp->GetPath());
  rig_.RunSeconds(1);
  ASSERT_EQ(item->PathTarget(), lamp);
  // LAMP is true, so the entry offers "False" and shows the icon. The inner quotes are escaped
  // because the call itself sits in a script string.
  std::string out = Menu();
  EXPECT_TRUE(Has(out, "[\"|Lamp\",\"javascript:WChangeVar0001(\\'" + lamp->GetPath() +
                           "\\',\\'False\\')\",\"\\/on.gif\",\"\\/on.gif\",\"\",\"_self\"],"))
      << out;
  // False without IconFalse: no icons.
  SetAsBoolean(*lamp, false);
  // Once LAMP is false the entry offers "True". The item reads its target when the menu is
  // written, so no further run is needed here.
  EXPECT_TRUE(Has(Menu(), "\\',\\'True\\')\",\"\",\"\",\"\",\"_self\"],"));
  // A path that does not resolve: the title only.
  SetAsText(*item->ChildById(kMenuItemPath), "");
  rig_.RunSeconds(1);
  EXPECT_TRUE(Has(Menu(), "[\"|Lamp\"],"));
  // The post of WChangeVar: a field named by the variable's path.
  const std::string field = Escape(lamp->GetPath(), kEscapeUrlQuery) + "=True";
  // LAMP is false by now, so a write that got through would show as true.
  Post(kSynPageLive, 1, field);
  EXPECT_FALSE(GetAsBoolean(*lamp)) << "a level-1 user may not write a level-2 variable";
  Post(kSynPageLive, 2, field);
  EXPECT_TRUE(GetAsBoolean(*lamp));
}

TEST_F(MenuActor, TheActiveStyleGivesTheItemStyleAndWithoutOneTheFontIsFourPointsLarger) {
  Item("One");
  TTextStyle style;
  // Four points more make 12, and 12 x 96 / 72 = 16, hence "normal 16px" below.
  style.FontSize = 8;
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { menu_->WriteContent(kActModeView, style); }),
                  "var itemStyles = [\r['fontStyle={\\\"fontStyle\\\": \\\"normal 16px\\\"}']];"));
  TNod* styles = WebStyleFolder();
  ASSERT_NE(styles, nullptr);
  TNod* red = rig_.Add(ClassTNodWebStyle, "Red", styles);
  red->SetChildValue(kStyleTextColor, Str("#FF0000"));
  TNod* black = rig_.Add(ClassTNodWebStyle, "Black", styles);
  black->SetChildValue(kStyleTextColor, Str("#000000"));
  SetAsText(*menu_->ChildById(kActMenuStyleActif), red->GetPath());
  rig_.RunSeconds(1);
  // The entry holds two colours: the style's FF0000 and 00FFFF, its complement, as FFFFFF - FF0000
  // = 00FFFF.
  EXPECT_TRUE(Has(Menu(), "\"fontColor=#FF0000,#00FFFF\"]"));
  SetAsText(*menu_->ChildById(kActMenuStyleActif), black->GetPath());
  rig_.RunSeconds(1);
  // The link does resolve, but black text adds no colour entry at all, so the menu keeps its own
  // colours.
  EXPECT_FALSE(Has(Menu(), "\"fontColor="));
}

}  // namespace more_actors_test
