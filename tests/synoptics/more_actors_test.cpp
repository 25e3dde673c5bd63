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
#include "synoptics/frame_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace more_actors_test {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MoreActors : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.AddAttributeFolders();
    rig_.RunSeconds(4);
    ASSERT_NE(SynopticFolder(), nullptr);
    page_ = static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
  }
  void TearDown() override { client_.reset(); }
  template <class T>
  T* Actor(const TNodClass& cls, const std::string& name) {
    auto* a = static_cast<T*>(rig_.Add(cls, name, page_));
    page_->RenumberActors();
    return a;
  }
  // What the actor writes as content (or, with scripts, into the load script), at the level.
  template <class F>
  std::string Write(F f, bool scripts = false, int level = 3) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.UserLevel = static_cast<uint8_t>(level);
    page.WritePermission = true;
    page.CurrentNode = page_;
    ScriptSection(1).Reset();
    f(page);
    std::string out(page.View());
    if (scripts) out = std::string(ScriptSection(1).View());
    ScriptSection(1).Reset();
    return out;
  }
  std::string Url(TNod* node, int code, const std::string& query = "") {
    return GetUrlPath(node) + "-" + std::to_string(code) + (query.empty() ? "" : "?" + query);
  }
  std::string Get(int code, int level, const std::string& query = "") {
    return client_->Get(Url(page_, code, query), level).Body;
  }
  std::string Post(int code, int level, const std::string& body, const std::string& query = "") {
    return client_->Post(Url(page_, code, query), body, level).Body;
  }
  TNod* Variable(const std::string& name, bool value) {
    TNod* v = rig_.Add(ClassTNodVarBoolean, name, &rig_.Root());
    SetAsBoolean(*v, value);
    return v;
  }
  TResourceRig rig_;
  TNodSynoptique* page_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

// ---- frame, zone link, signal

TEST(FrameExpressionTest, IdentifierPathsAreCodeAndOtherNamesAnEscapedSearch) {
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
      {"a\"</script>", "WFrameSearch('a\\\"</script>')"},
      {"", "WFrameSearch('')"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameExpression(c.Frame), c.Out) << c.Frame;
}

TEST_F(MoreActors, AFrameWritesAnInlineFrameWithItsAttributesEscapedAndOnlyItsNameInLayoutEdit) {
  auto* frame = Actor<TNodWebActFrame>(ClassTNodWebActFrame, "ACT_1");
  EXPECT_EQ(frame->Width, 200);
  EXPECT_EQ(frame->Height, 200);
  EXPECT_EQ(frame->FrameName, "_parent");
  EXPECT_EQ(frame->ChildById(kActStyle), nullptr);
  EXPECT_EQ(Write([&](THTMLBuffer&) { frame->WriteContent(kActModeLayout, TTextStyle()); }),
            "IFrame&nbsp;&quot;ACT_1&quot;");
  std::string out = Write([&](THTMLBuffer&) { frame->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, " name=\"_parent\""));
  EXPECT_FALSE(Has(out, " src="));  // no URL: an empty frame
  EXPECT_TRUE(Has(out, " scrolling=\"no\" frameborder=\"0\""));
  frame->SetChildValue(kActFrameName, Str("a\"><script>x</script>"));
  frame->SetChildValue(kActFrameUrl, Str("/p?a=\"</script>"));
  frame->SetChildValue(kActFrameBorder, Bool(true));
  out = Write([&](THTMLBuffer&) { frame->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, " name=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""));
  EXPECT_TRUE(Has(out, " src=\"/p?a=&quot;&lt;/script&gt;\""));
  EXPECT_TRUE(Has(out, "border:1px solid #CCC;"));
  EXPECT_FALSE(Has(out, "<script"));
}

TEST_F(MoreActors, AZoneLinkMapsItsRectangleAndTakesTheCellColourWhileColorCmdIsTrue) {
  auto* zone = Actor<TNodWebActZoneLink>(ClassTNodWebActZoneLink, "ACT_1");
  zone->Number = 4;
  zone->SetChildValue(kActZoneUrl, Str(" /orvo/X "));
  TTextStyle style;
  style.BackColor = 0xFF0000;
  style.FrameColor = 0x00FF00;
  std::string out = Write([&](THTMLBuffer&) { zone->WriteContent(kActModeView, style); });
  EXPECT_TRUE(Has(out,
                  "<map name=\"map_4\"><area shape=\"rect\" coords=\"0,0,50,50\" href=\"/orvo/X\" "
                  "target=\"_parent\"></map>"));
  EXPECT_TRUE(Has(out, "usemap=\"#map_4\""));
  EXPECT_TRUE(Has(out, "background-color:#00FF00;"));
  EXPECT_FALSE(Has(Write([&](THTMLBuffer&) { zone->WriteContent(kActModeEdit, style); }), "href"));
  // ColorCmd follows its link's target.
  TNod* alarm = Variable("ALARM", false);
  TNod* cmd = zone->ChildById(kActZoneColorCmd);
  ASSERT_NE(cmd, nullptr);
  SetAsText(*cmd->ChildById(kAliasLink), alarm->GetPath());
  SetAsBoolean(*alarm, true);
  rig_.RunSeconds(1);
  EXPECT_TRUE(zone->ColorCmd());
  EXPECT_EQ(zone->BackgroundColor(style), 0xFF0000);
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(style); }, true),
                  "style.backgroundColor=\"#FF0000\";"));
  SetAsBoolean(*alarm, false);
  rig_.RunSeconds(1);
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(style); }, true),
                  "style.backgroundColor=\"#00FF00\";"));
  EXPECT_TRUE(Has(Write([&](THTMLBuffer&) { zone->WriteRefreshScript(TTextStyle()); }, true),
                  "style.backgroundColor=\"\";"));
}

TEST_F(MoreActors, ASignalShowsItsStatesPictureAndAClickThroughThePageTogglesValue) {
  auto* lamp = Actor<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1");
  std::string out = Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, "src=\"/ZIL0308\""));
  EXPECT_TRUE(Has(out, "ITEM=C_00030001"));
  EXPECT_FALSE(Has(out, "<audio"));
  // A click of the live page (code 7) toggles Value; the refresh shows the true picture.
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  EXPECT_TRUE(lamp->Value());
  EXPECT_TRUE(Has(Get(kSynPageRefresh, 3), "\\/ZIL0307\";"));  // the lamp patched with its session prefix
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  EXPECT_FALSE(lamp->Value());
  // Disabled: a click changes nothing.
  lamp->SetChildValue(kActEnabled, Bool(false));
  Get(kSynPageActivate, 3, "ITEM=C_00030001");
  EXPECT_FALSE(lamp->Value());
  // A sound plays at the refresh of its state.
  lamp->SetChildValue(kActEnabled, Bool(true));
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
  EXPECT_EQ(Count(out, "<a "), 1u);
  EXPECT_EQ(Count(out, "</a>"), 1u);
  EXPECT_LT(out.find("<a "), out.find("<img"));
  EXPECT_GT(out.find("</a>"), out.find("<img"));
}

TEST_F(MoreActors, ASignalOpensItsPageByFrameAndNamesThatAreNoIdentifierThroughTheFrameSearch) {
  auto* lamp = Actor<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1");
  lamp->SetChildValue(kActSignalUrl, Str("/orvo/P"));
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
  lamp->SetChildValue(kActSignalUrl, Str("/p'\"</script>"));
  const std::string out = Write([&](THTMLBuffer&) { lamp->WriteContent(kActModeView, TTextStyle()); });
  EXPECT_TRUE(Has(out, "onClick=\"ZEL.H.setUrl(top,'/p\\'\\&quot;&lt;/script&gt;');return false;\""));
}

}  // namespace more_actors_test
