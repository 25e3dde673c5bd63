// The small-screen page: the journal tab with its choices and its count, the status tab without any set,
// and the resource tab's events, served through the HTTP server to the test client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/page_kit.h"
#include "kit/small_screen.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/small_screen/small_screen_page.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/journal_fixture.h"
#include "testing/process.h"
#include "testing/web_client.h"
#include "tree/attributes/attribute_folders.h"

namespace small_screen_test {

// The two hook functions below are plain functions with no access to the fixture, so the session's
// user and variables reach them through these globals. SetUp fills both and TearDown nulls them,
// so neither keeps pointing into a finished test.
TNod* SessionUser = nullptr;
TSessionVariables* SessionVars = nullptr;
void BindUser(THTMLBuffer& page, int32_t id) {
  webtest::BindLevel(page, id);
  page.User = SessionUser;
  page.SessionId = 1;
}
// The page is ignored: each request of a test gets the same variables, which lets a choice posted
// in one request show in the next.
TSessionVariables* VarsOf(const THTMLBuffer&) {
  return SessionVars;
}

class SmallScreen : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    SessionVars = &vars_;
    users_ = TNod::Create(ClassTNodFolderUser, "User", root_);
    users_->RunStage(kNodStageStart);
    SetAsLong(*GroupFolder(), 4);
    TNodUser* bob = static_cast<TNodFolderUser*>(users_)->CreateUser("Bob", 2, false);
    TAttribSet groups{};
    // Attribute 0 is also the one Events() puts on its events, so Bob's journal groups and the
    // recorded events overlap.
    AttribSetInclude(groups, 0, true);
    static_cast<TNodPropAttribSet*>(bob->ChildById(kUserGroupJrnl))->SetSet(groups);
    SessionUser = bob;
    ppc_ = TNod::Create(ClassTNodPPC, "PPC", root_);
    client_ = std::make_unique<webtest::TWebClient>(root_);
    WebSessionHooks.BindSession.Install(&BindUser);
    SessionPageHooks.Variables.Install(&VarsOf);
  }
  void TearDown() override {
    SessionPageHooks.Variables.Remove();
    // The client was built on root_, so it goes before the base class tears the tree down.
    client_.reset();
    SessionUser = nullptr;
    SessionVars = nullptr;
    JournalTest::TearDown();
  }
  // Records n events that differ only in the number ending their state text, from "Pump ON 0" to n
  // - 1, each dated a minute before the current local time.
  void Events(int n) {
    for (int i = 0; i < n; ++i) {
      TJrnlEvent e;
      e.Kind = kJrnlApparition;
      e.State.Set("Pump ON " + std::to_string(i));
      e.Caption.Set("Boiler");
      AttribSetInclude(e.Groups, 0, true);
      e.DateOrg = NowLocal() - 60;
      jrnl_->RecordEvent(src_, e);
    }
  }
  // The code after the dash picks the tab: 0 is the journal, 1 the status. Requests go out at
  // level 2, the kind Bob is created with.
  std::string Get(int32_t code, const std::string& query = "") {
    std::string page =
        client_->Get(GetUrlPath(ppc_) + "-" + std::to_string(code) + "?PPCScreen=1&" + query, 2).Body;
    page = AsRead(std::move(page));
    return page;
  }
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static int Count(const std::string& page, const std::string& what) {
    int n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  }

  TSessionVariables vars_;
  TNod* users_ = nullptr;
  TNod* ppc_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

// The journal choices: the row limit and the count, which says ">300" past 300 events; a choice outside
// 0..5 reads as 0.
TEST_F(SmallScreen, TheJournalTabShowsItsChoiceAndCountsPastThreeHundred) {
  Events(450);
  struct TCase {
    int Choice;
    int Rows;
    const char* CountText;
  };
  // With 450 events the count reads the same whether 10 or 300 rows are shown, so it does not
  // depend on the row limit.
  const TCase cases[] = {{0, 10, "(>300)"}, {4, 300, "(>300)"}, {9, 10, "(>300)"}, {-1, 10, "(>300)"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("choice " + std::to_string(c.Choice));
    // Without this, a choice that was merely ignored would go unnoticed: 9 would still show the
    // 300 rows left by choice 4 instead of 10.
    vars_.clear();
    client_->Post(GetUrlPath(ppc_) + "-0?PPCScreen=1", "BP_26=" + std::to_string(c.Choice), 2);
    const std::string page = Get(0);
    EXPECT_EQ(Count(page, "class=\"date\""), c.Rows);
    EXPECT_NE(page.find(std::string("<b>") + c.CountText + "</b>"), std::string::npos)
        << page.substr(0, 4000);
    for (const char* shows : {"Log", "Status", "Pump ON", "Boiler"})
      EXPECT_NE(page.find(shows), std::string::npos) << shows;
  }
}

TEST_F(SmallScreen, FewEventsAreCountedAndTheStatusTabWithoutSetsSaysSo) {
  // Three events stay below both the 10-row limit and the 300 cap, so the exact number appears
  // without ">".
  Events(3);
  const std::string log = Get(0);
  EXPECT_NE(log.find("<b>(3)</b>"), std::string::npos) << log;
  const std::string status = Get(1);
  EXPECT_NE(status.find("selected>There is no set</option>"), std::string::npos) << status;
  EXPECT_EQ(Count(status, "class=\"Grid\">"), 1);  // the header table only, no status list
}

}  // namespace small_screen_test
