// The zone pages served by the HTTP server, and the zone choice row of the resource pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kit/emit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/web_fixture.h"
#include "tree/attributes/alarm_zones.h"

namespace {

// A text as the pages write it: blanks as non-breaking spaces, markup characters as entities.
std::string Html(std::string text) {
  std::string out;
  for (char c : text) {
    // Each source character is looked at once, so the "&" of an entity just written is not escaped
    // again. "A > B" becomes "A&nbsp;&gt;&nbsp;B".
    switch (c) {
      case ' ':
        out += "&nbsp;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A URL as the redirect scripts write it.
std::string Js(std::string url) {
  std::string out;
  for (char c : url) {
    // The backslash goes in front of the slash, which stays: "/a/b" becomes "\/a\/b".
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Sets up a folder with the zones A and C, and B inside A. The nesting lets the tests tell work on
// the direct children from work on a whole subtree.
class ZonePagesTest : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    // The top node is started before the folder exists, so the folder and each zone are started
    // one by one after they are made.
    top_->RunStage(kNodStageStart);
    folder_ = static_cast<TNodFolderAttribZone*>(TNod::Create(ClassTNodFolderAttribZone, "Zone", top_));
    folder_->RunStage(kNodStageStart);
    a_ = Zone(folder_, "A");
    b_ = Zone(a_, "B");
    c_ = Zone(folder_, "C");
  }
  TNodAttribZone* Zone(TNod* parent, const char* name) {
    auto* z = static_cast<TNodAttribZone*>(TNod::Create(ClassTNodAttribZone, name, parent));
    z->RunStage(kNodStageStart);
    return z;
  }
  // Lists the folder's direct children in their order, each name followed by a blank. B sits below
  // A and does not appear, so the starting text is "A C ".
  std::string Names() {
    std::string out;
    for (TNod* c = folder_->FirstChild(); c != nullptr; c = c->NextSibling()) out += c->GetName() + " ";
    return out;
  }

  TNodFolderAttribZone* folder_ = nullptr;
  TNodAttribZone *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

TEST_F(ZonePagesTest, FolderPageListsZonesAndChangesThemAtTheWriteLevel) {
  const std::string url = GetUrlPath(folder_);
  webtest::TAnswer list = Client().Get(url, 1);
  ASSERT_EQ(list.Status(), "HTTP/1.1 200 Ok");
  // A nested zone is listed with its parent in front, "A > B", so B is looked for under that
  // label.
  for (const std::string& label :
       {std::string(">A</td>"), Html("A > B"), std::string(">C</td>"), Html(ZoneStateName(kZoneStandby))})
    EXPECT_NE(list.Body.find(label), std::string::npos) << label;
  EXPECT_EQ(list.Body.find("KILL="), std::string::npos);

  // Moves are links; freeing a zone is posted (a GET of the free code changes nothing).
  struct Case {
    int Level;
    bool Post;
    std::string Request;
    std::string Names;
  } const cases[] = {
      {2, false, url + "-2?" + AppendUrlParamNodeName("ITEM", a_), "A C "},
      {3, false, url + "-2?" + AppendUrlParamNodeName("ITEM", a_), "C A "},
      {3, false, url + "-1?" + AppendUrlParamNodeName("ITEM", a_), "A C "},
      {2, true, url + "-3?" + AppendUrlParamNodeName("ITEM", c_), "A C "},
      {3, false, url + "-3?" + AppendUrlParamNodeName("ITEM", c_), "A C "},
      {3, true, url + "-3?" + AppendUrlParamNodeName("ITEM", c_), "A "},
  };
  // The requests act on one tree in turn, and each expected text builds on the one before. Code 2
  // moves A behind C, code 1 moves it back, and code 3 frees C only when it is posted at level 3.
  for (const Case& c : cases) {
    if (c.Post)
      Client().Post(c.Request, "", c.Level);
    else
      Client().Get(c.Request, c.Level);
    EXPECT_EQ(Names(), c.Names) << c.Level << " " << c.Request;
  }
  Client().Post(url, "BP_13.x=1&BP_13.y=1", 2);
  // The count includes nested zones: with C freed, A and B are left, although only A is a direct
  // child.
  EXPECT_EQ(folder_->ZoneCount(), 2);
  Client().Post(url, "BP_13.x=1&BP_13.y=1", 3);
  EXPECT_EQ(folder_->ZoneCount(), 3);
  // The blank in front of Z_ is the one that ends a name before it, so the new zone must stand
  // behind A.
  EXPECT_NE(Names().find(" Z_"), std::string::npos) << Names();
}

TEST_F(ZonePagesTest, ZonePageTiesLinksOfItsSubtreeAndNavigates) {
  const std::string url = GetUrlPath(a_);
  // The link belongs to B, while the posts below go to the page of A, so a change here shows that
  // the buttons reach down into the subtree.
  TNod* link = b_->ChildById(1);
  ASSERT_NE(link, nullptr);
  webtest::TAnswer page = Client().Get(url, 3);
  ASSERT_EQ(page.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(page.Body.find("&quot;A&quot;"), std::string::npos);
  EXPECT_NE(page.Body.find("name=\"BP_6\""), std::string::npos);
  Client().Post(url, "BP_6.x=1&BP_6.y=1", 2);
  EXPECT_EQ(GetAsText(*link), "");
  Client().Post(url, "BP_6.x=1&BP_6.y=1", 3);
  EXPECT_EQ(GetAsText(*link), "...");
  Client().Post(url, "BP_5.x=1&BP_5.y=1", 3);
  EXPECT_EQ(GetAsText(*link), "");
  // Next sibling zone, back to the folder.
  webtest::TAnswer next = Client().Post(url, "BP_3.x=1&BP_3.y=1", 1);
  // The next zone after A is C, as B is a child and not a sibling. The move is a script redirect
  // whose address carries the session prefix and escaped slashes, and level 1 is enough for it.
  EXPECT_NE(next.Body.find("setUrl(window,\"" + Js("/WSID0000000001" + GetUrlPath(c_)) + "\")"),
            std::string::npos)
      << next.Body;
  webtest::TAnswer back = Client().Post(url, "BP_19.x=1&BP_19.y=1", 1);
  EXPECT_NE(back.Body.find("setUrl(window,\"" + Js("/WSID0000000001" + GetUrlPath(folder_)) + "\")"),
            std::string::npos)
      << back.Body;
}

TEST_F(ZonePagesTest, StatusListAndChoiceRow) {
  SetAsBoolean(*c_, false);
  bool alarm = false, latch = false;
  // The zone's state is worked out anew after it is switched off, so that the status page has the
  // disabled state to show.
  c_->UpdateState(alarm, latch);
  webtest::TAnswer status = Client().Get(GetUrlPath(folder_) + "-4", 1);
  ASSERT_EQ(status.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(status.Body.find(Html(ZoneStateName(kZoneDisabled))), std::string::npos);

  // The choice row of an alias designating zone B.
  TNod* alias = TNod::Create(ClassTNodAlias, "ZoneOf", top_);
  alias->RunStage(kNodStageStart);
  static_cast<TNodAlias*>(alias)->SetPath(b_->GetPath());
  THTMLBuffer page;
  {
    // The rows go to the current page, so the buffer is made current for this block only and read
    // after it has ended.
    TCurrentPageScope scope(&page);
    WriteZoneChoiceRow(folder_, alias, true, true, true, 0);
    WriteZoneChoiceRow(folder_, b_->ChildById(kZoneTitle), true, true, true, 0);  // not an alias: nothing
  }
  std::string html(page.View());
  EXPECT_NE(html.find("name=\"" + alias->GetPath() + "\""), std::string::npos) << html;
  EXPECT_NE(html.find(">---<"), std::string::npos) << html;
  // The option of the zone the alias designates is the selected one; C is offered as a further
  // choice.
  EXPECT_NE(html.find("value=\"" + b_->GetPath() + "\" selected"), std::string::npos) << html;
  EXPECT_NE(html.find("value=\"" + c_->GetPath() + "\""), std::string::npos);
  // The title's path would appear as a field name if the second call had written a row.
  EXPECT_EQ(html.find(b_->ChildById(kZoneTitle)->GetPath()), std::string::npos);
}

}  // namespace
