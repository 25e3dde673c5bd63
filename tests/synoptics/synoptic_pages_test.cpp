// Synoptic pages through the web server: the folder's list and the pages' group access, the live page's
// refresh settings and its refresh answer, posts of entry fields, the installer's drops, layout posts,
// moves, deletions and duplications (and the same requests of lower levels changing nothing), the list
// actors and bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "functions/script/script_nodes.h"
#include "kernel/escaping.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/attrib_set.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "synoptics/list_actors.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/text_actors.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/attributes/attributes.h"
#include "web/http_server.h"

namespace synoptic_pages_test {

TNod* SessionUser = nullptr;
// The number given to the client becomes both the level and part of the session id: 3 gives
// session 2003. User is read from the global at binding time, so it must be set before the first
// request.
void BindUser(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id);
  page.SessionId = 2000 + id;
  page.User = SessionUser;
}

// The variables of the one session the tests use.
TSessionVariables Variables;
// Returns the same store for any page, so what one request leaves in the session is found by the
// next, whatever its level.
TSessionVariables* VariablesOf(const THTMLBuffer&) {
  return &Variables;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Works almost wholly through requests: a test posts or gets at a level and then looks at the
// tree, so routing, rights and storing are checked together.
class SynopticPages : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.AddAttributeFolders();
    rig_.RunSeconds(4);
    // Looked up only after the attribute folders were added and four seconds have run. The pages
    // are made under it, so a null result stops the set-up.
    folder_ = SynopticFolder();
    ASSERT_NE(folder_, nullptr);
    page_ = Page("SYN_1");
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    WebSessionHooks.BindSession.Install(&BindUser);
    // The session's user: an operator who views group 2 (a new page is shown to every group).
    auto* users = static_cast<TNodFolderUser*>(rig_.Add(ClassTNodFolderUser, "User", &rig_.Root()));
    user_ = users->CreateUser("operator1", kUserKindUser, false);
    SessionUser = user_;
    SetGroups(user_, kUserGroupView, 2);
  }
  // The user node belongs to this test's tree, so the global pointer to it is cleared before the
  // tree goes.
  void TearDown() override {
    client_.reset();
    SessionUser = nullptr;
  }
  TNodSynoptique* Page(const std::string& name) {
    return static_cast<TNodSynoptique*>(rig_.Add(ClassTNodSynoptique, name, folder_));
  }
  template <class T>
  T* Actor(const TNodClass& cls, const std::string& name, TNod* page = nullptr) {
    auto* a = static_cast<T*>(rig_.Add(cls, name, page != nullptr ? page : page_));
    // Renumbers the page the actor really went to, which need not be page_. Item ids such as
    // C_00030001 are valid only after this.
    static_cast<TNodSynoptique*>(a->Parent())->RenumberActors();
    return a;
  }
  std::string Url(TNod* node, int code, const std::string& query = "") {
    return GetUrlPath(node) + "-" + std::to_string(code) + (query.empty() ? "" : "?" + query);
  }
  std::string Get(TNod* node, int code, int level, const std::string& query = "") {
    return client_->Get(Url(node, code, query), level).Body;
  }
  std::string Post(TNod* node, int code, int level, const std::string& body, const std::string& query = "") {
    return client_->Post(Url(node, code, query), body, level).Body;
  }
  // One name=value pair that serves as form body or as query. Only the value is encoded, so the
  // name has to be plain.
  static std::string Form(const std::string& name, const std::string& value) {
    return name + "=" + Escape(value, kEscapeUrlQuery);
  }
  // Replaces the node's set with one that holds just this group. The cast is unchecked: id must
  // name a child that stores such a set.
  void SetGroups(TNod* node, int32_t id, int group) {
    TAttribSet set;
    AttribSetInclude(set, group, true);
    static_cast<TNodPropAttribSet*>(node->ChildById(id))->SetSet(set);
  }

  TResourceRig rig_;
  TNodFolderSynoptique* folder_ = nullptr;
  TNodSynoptique* page_ = nullptr;
  TNodUser* user_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(SynopticPages, TheFolderListsThePagesOfTheUsersGroupsAndOthersAreRefused) {
  page_->SetChildValue(kSynIdentity, Str("Boiler"));
  TNodSynoptique* other = Page("SYN_2");
  other->SetChildValue(kSynIdentity, Str("Roof"));
  SetGroups(page_, kSynGroup, 2);
  // The user views group 2 only, so this page lies outside his groups while page_ lies inside
  // them.
  SetGroups(other, kSynGroup, 5);
  const std::string installer = Get(folder_, kSynFolderList, 3);
  EXPECT_TRUE(Has(installer, "Boiler")) << installer.substr(0, 3000);
  // Level 3 sees Roof although the same user is bound: for an installer the groups do not narrow
  // the list.
  EXPECT_TRUE(Has(installer, "Roof"));
  const std::string viewer = Get(folder_, kSynFolderList, 1);
  EXPECT_TRUE(Has(viewer, "Boiler")) << viewer;
  EXPECT_FALSE(Has(viewer, "Roof"));
  // Every page code of a page outside his groups answers the refusal and nothing else.
  for (int code : {kSynPageView, kSynPageLive, kSynPageRefresh, kSynPageEditor})
    EXPECT_EQ(Get(other, code, 1), kSynAccessRefused) << code;
  EXPECT_TRUE(Has(Get(page_, kSynPageView, 1), "Boiler"));
  // Below level 3 the editor pages are the view.
  const std::string editor = Get(page_, kSynPageEditor, 1);
  EXPECT_FALSE(Has(editor, "FrSWC")) << editor;
  // The same code that gave level 1 the plain view gives an installer the frameset.
  EXPECT_TRUE(Has(Get(page_, kSynPageEditor, 3), "<frameset id=FrSWC cols=\"*,300\""));
}

TEST_F(SynopticPages, TheLivePageRefreshesEveryRefreshQuarterSecondsFromAPageEndingWithTheAnswer) {
  // The stored number is seconds and the script counts quarters: 2 gives 8 and 5 gives 20. 1000 is
  // cut to the maximum first, as 3600 / 4 = 900, and 0 leaves out the refresh part altogether.
  const struct {
    int32_t Refresh;
    const char* Expected;  // nullptr: no refresh division
  } cases[] = {{2, "gWVDynTime=8;"}, {5, "gWVDynTime=20;"}, {0, nullptr}, {1000, "gWVDynTime=3600;"}};
  for (const auto& c : cases) {
    page_->SetChildValue(kSynRefresh, Long(c.Refresh));
    const std::string live = Get(page_, kSynPageLive, 1);
    if (c.Expected == nullptr) {
      EXPECT_FALSE(Has(live, "WVDyn")) << live;
    } else {
      EXPECT_TRUE(Has(live, c.Expected)) << c.Refresh << live;
      EXPECT_TRUE(Has(live, "<DIV id=\"WVDyn\"></DIV>"));
      EXPECT_TRUE(Has(live, "gWVDynURL=\"")) << live;
      EXPECT_TRUE(Has(live, Escape(Url(page_, kSynPageRefresh) + "?", kEscapeScriptString) + "\";"));
    }
  }
  // The last case stored 1000, so this reads the clamped value: the limit is applied on storing
  // and not only in the script.
  EXPECT_EQ(page_->Refresh, kSynRefreshMax);
  auto* text = Actor<TNodWebActStatic>(ClassTNodWebActStatic, "ACT_1");
  SetAsText(*text->ChildById(kActTextValue), "Say \"hi\"");
  const std::string refresh = Get(page_, kSynPageRefresh, 1);
  EXPECT_TRUE(Has(refresh, "<span  id=\"C_00020001\"")) << refresh;
  // The blank becomes \xa0, a no-break space, and the quotes are escaped. Both spellings are
  // accepted, as the patch may stand directly in the script or once more inside a string.
  EXPECT_TRUE(Has(refresh, "firstChild.nodeValue=\\\"Say\\\\xa0\\\\\\\"hi\\\\\\\"\\\";") ||
              Has(refresh, "firstChild.nodeValue=\"Say\\xa0\\\"hi\\\"\";"))
      << refresh;
  const size_t ok = refresh.find("parent.WVDOk();");
  ASSERT_NE(ok, std::string::npos);
  // An invisible page writes nothing for its view, live and refresh pages.
  page_->SetValue(Bool(false));
  // Asked at level 3, so the missing answer comes from the page being invisible and not from a
  // lack of rights.
  EXPECT_FALSE(Has(Get(page_, kSynPageRefresh, 3), "WVDOk"));
}

TEST_F(SynopticPages, AnEnabledInputStoresItsPostCutToLenMaxWhichFollowsTheInputType) {
  auto* input = Actor<TNodWebActInput>(ClassTNodWebActInput, "ACT_1");
  // Setting the type resets the length limit. The order counts: type 0 comes last, so the limit of
  // 50 applies to the post below.
  const struct {
    int32_t Type;
    int16_t LenMax;
  } types[] = {{1, 10}, {3, 7}, {0, 50}};
  for (const auto& t : types) {
    input->SetChildValue(kActInputType, Long(t.Type));
    EXPECT_EQ(input->MaxLength, t.LenMax) << t.Type;
  }
  const std::string long_text(80, 'x');
  // 80 characters are sent and 50 are stored. Too long an input is cut, not refused.
  Post(page_, kSynPageLive, 1, Form("C_00030001", long_text));
  EXPECT_EQ(GetAsText(*input->ChildById(kActTextValue)), std::string(50, 'x'));
  // A disabled field ignores posts and shows read-only.
  input->SetChildValue(kActEnabled, Bool(false));
  Post(page_, kSynPageLive, 1, Form("C_00030001", "changed"));
  EXPECT_EQ(GetAsText(*input->ChildById(kActTextValue)), std::string(50, 'x'));
  EXPECT_TRUE(Has(Get(page_, kSynPageLive, 3), " readonly"));
}

TEST_F(SynopticPages, AnInstallersDropMakesAnActorAndLowerLevelsOrBadDropsMakeNothing) {
  // The value reads top, left, width, height and class number. Three cases fail even for an
  // installer: too few parts, and the numbers 525 and 99999. The one that succeeds comes last, so
  // the count stays 0 until then.
  const struct {
    int Level;
    const char* Value;
    bool Made;
  } cases[] = {{1, "10.20.30.30.531", false}, {2, "10.20.30.30.531", false},   {3, "a.b", false},
               {3, "10.20.30.30.525", false}, {3, "10.20.30.30.99999", false}, {3, "10.20.30.30.531", true}};
  // On the view a level-2 post may write (its own controls), yet drops stay an installer's.
  Post(page_, kSynPageView, 2, Form("BP_13", "10.20.30.30.531"));
  EXPECT_EQ(page_->ActorCount(), 0u);
  for (const auto& c : cases) {
    Post(page_, kSynPageLayout, c.Level, Form("BP_13", c.Value));
    EXPECT_EQ(page_->ActorCount(), c.Made ? 1u : 0u) << c.Level << " " << c.Value;
  }
  // The cast checks the class and the name together: number 531 makes a static text, and the first
  // actor of an empty page is called ACT_1.
  auto* made = dynamic_cast<TNodWebActStatic*>(page_->FindChildByName("ACT_1"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Top, 10);
  EXPECT_EQ(made->Left, 20);
  EXPECT_EQ(made->Width, 30);
  EXPECT_EQ(made->Height, 30);
  // A drop far outside is clamped to +-2000.
  Post(page_, kSynPageLayout, 3, Form("BP_13", "-5000.5000.30.30.531"));
  // Coordinates are limited one by one and the drop still makes an actor: -5000 becomes -2000 and
  // 5000 becomes 2000.
  auto* far = dynamic_cast<TNodWebActeur*>(page_->FindChildByName("ACT_2"));
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->Top, -2000);
  EXPECT_EQ(far->Left, 2000);
}

TEST_F(SynopticPages, LayoutPostsMovesDeletionsAndDuplicationsNeedAnInstallerAndAnActorOfThePage) {
  auto* a = Actor<TNodWebActStatic>(ClassTNodWebActStatic, "ACT_1");
  auto* b = Actor<TNodWebActStatic>(ClassTNodWebActStatic, "ACT_2");
  TNodSynoptique* other = Page("SYN_2");
  // Shares its name ACT_1 with an actor of page_, so the two can be told apart only by path and
  // not by name.
  auto* foreign = Actor<TNodWebActStatic>(ClassTNodWebActStatic, "ACT_1", other);
  // Lower levels change nothing, whatever they send.
  for (int level : {1, 2}) {
    // Each kind of change is sent once per level; the checks after the loop then prove that none
    // of them took effect.
    Post(page_, kSynPageLayout, level, Form("C_00010001", "10.20.30.40"));
    Get(page_, kSynPageActorLater, level, Form("ITEM", a->GetPath()) + "&UpDown=1");
    Post(page_, kSynPageActorDelete, level, "", Form("ITEM", a->GetPath()));
    Post(page_, kSynPageActorDuplicate, level, "", Form("ITEM", a->GetPath()));
    Post(page_, kSynPageView, level, "", Form("KILL", a->GetPath()));
  }
  // 20 is the position the actor was created with; the refused layout post would have made it 10.
  EXPECT_EQ(a->Top, 20);
  EXPECT_EQ(page_->FirstChild()->NextSibling() == nullptr, false);
  EXPECT_EQ(page_->ActorCount(), 2u);
  EXPECT_FALSE(a->PendingFree);
  // The installer's layout post places the actor.
  Post(page_, kSynPageLayout, 3, Form("C_00010001", "10.20.30.40"));
  EXPECT_EQ(a->Top, 10);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(a->Height, 30);
  EXPECT_EQ(a->Width, 40);
  // Moves: a huge UpDown is bounded; the actor goes last, then first again.
  Get(page_, kSynPageActorLater, 3, Form("ITEM", a->GetPath()) + "&UpDown=30000");
  // With two actors, being b's next sibling means that a is now last. 30000 steps end there just
  // as one would.
  EXPECT_EQ(b->NextSibling(), a);
  Get(page_, kSynPageActorEarlier, 3, Form("ITEM", a->GetPath()) + "&UpDown=30000");
  EXPECT_EQ(a->NextSibling(), b);
  // Another page's actor named in ITEM or KILL is left alone.
  Post(page_, kSynPageActorDelete, 3, "", Form("ITEM", foreign->GetPath()));
  Post(page_, kSynPageView, 3, "", Form("KILL", foreign->GetPath()));
  Post(page_, kSynPageActorDuplicate, 3, "", Form("ITEM", foreign->GetPath()));
  EXPECT_FALSE(foreign->PendingFree);
  EXPECT_EQ(other->ActorCount(), 1u);
  EXPECT_EQ(page_->ActorCount(), 2u);
  // The duplicate lands 20 px right of and below the original.
  Post(page_, kSynPageActorDuplicate, 3, "", Form("ITEM", a->GetPath()));
  auto* copy = dynamic_cast<TNodWebActeur*>(page_->FindChildByName("ACT_3"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Top, 30);
  EXPECT_EQ(copy->Left, 40);
  // Deleting goes by POST only, at the end of the scheduler pass.
  Get(page_, kSynPageActorDelete, 3, Form("ITEM", b->GetPath()));
  // A GET must not delete, so following or preloading a link cannot remove an actor.
  EXPECT_FALSE(b->PendingFree);
  Post(page_, kSynPageActorDelete, 3, "", Form("ITEM", b->GetPath()));
  // The node is only marked here and still exists, which is why the test may go on using the
  // pointer.
  EXPECT_TRUE(b->PendingFree);
  Post(page_, kSynPageView, 3, "", Form("KILL", copy->GetPath()));
  EXPECT_TRUE(copy->PendingFree);
}

TEST_F(SynopticPages, TheFolderDuplicatesAPageWithAPlusAndOnlyForAnInstaller) {
  page_->SetChildValue(kSynIdentity, Str("Hall"));
  for (int level : {1, 2, 3})
    Post(folder_, kSynFolderPageDuplicate, level, "", Form("ITEM", page_->GetPath()));
  // Three levels asked for a copy. SYN_2 together with the missing SYN_3 shows that exactly one
  // request, the installer's, was carried out.
  auto* copy = dynamic_cast<TNodSynoptique*>(folder_->FindChildByName("SYN_2"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Identity, "Hall+");
  EXPECT_EQ(folder_->FindChildByName("SYN_3"), nullptr);
  // On the folder's list the same BP_13 field makes a new page. Level 2 is tried first, so SYN_3
  // can only come from the post of level 3.
  Post(folder_, kSynFolderList, 2, Form("BP_13", ""));
  EXPECT_EQ(folder_->FindChildByName("SYN_3"), nullptr);
  Post(folder_, kSynFolderList, 3, Form("BP_13", ""));
  EXPECT_NE(folder_->FindChildByName("SYN_3"), nullptr);
}

TEST_F(SynopticPages, ListActorsRenderAndTheEventListDownloadsText) {
  rig_.AddResource("Pump");
  auto* list = Actor<TNodWebActRessourceList>(ClassTNodWebActRessourceList, "ACT_1");
  auto* zones = Actor<TNodWebActZoneList>(ClassTNodWebActZoneList, "ACT_2");
  auto* events = Actor<TNodWebActEventList>(ClassTNodWebActEventList, "ACT_3");
  auto* one = Actor<TNodWebActRessOneEtat>(ClassTNodWebActRessOneEtat, "ACT_4");
  EXPECT_EQ(list->Width, 400);
  EXPECT_EQ(list->Height, 300);
  EXPECT_EQ(one->Height, 30);
  EXPECT_EQ(GetAsSmall(*list->Param()), 0);
  EXPECT_NE(zones->Param()->ChildById(1), nullptr);  // Rows, made by the zone folder
  const std::string live = Get(page_, kSynPageLive, 3);
  EXPECT_TRUE(Has(live, "id=\"C_00020001\"")) << live;
  // This style marks an actor whose target is missing. None may appear, even though the test sets
  // no target itself.
  EXPECT_FALSE(Has(live, "font-color:#0000FF;border-style:dotted")) << live;  // no actor lacks its target
  EXPECT_EQ(zones->SizeMode(), 2);
  EXPECT_EQ(events->SizeMode(), 2);
  // Role 3 of actor 3, which is the event list. The whole answer is kept and not just the body,
  // because the content type stands in the head.
  const webtest::TAnswer download = client_->Get(Url(page_, kSynPageActorDownload, "ITEM=C_00030003"), 3);
  EXPECT_TRUE(Has(download.Head, "text/plain")) << download.Head;
  EXPECT_FALSE(Has(download.Body, "<html")) << download.Body;
}

TEST_F(SynopticPages, APageScriptsAnswerNavigatesWithItsUrlEscapedAndItsFrameAnIdentifier) {
  auto* input = Actor<TNodWebActInput>(ClassTNodWebActInput, "ACT_1");
  // The part before "|" is the address and the part after it the frame. Both try to end the script
  // call early, the first with a quote and the second with a quote and a bracket.
  SetAsText(*page_->Script()->ChildById(kScriptSource), ".SynURL = 'http://e.x/\"q|top.W\");alert(1)//'");
  const std::string answer = Post(page_, kSynPageLive, 1, Form("C_00030001", "abc"), "ITEM=C_00030001");
  EXPECT_EQ(GetAsText(*input->ChildById(kActTextValue)), "abc");
  // The address keeps its quote, escaped. The frame loses every character that is neither letter,
  // digit nor dot, so top.W");alert(1)// shrinks to top.Walert1.
  EXPECT_TRUE(Has(answer, "ZEL.H.setUrl(top.Walert1,\"http:\\/\\/e.x\\/\\\"q\");")) << answer;
  EXPECT_FALSE(Has(answer, "alert(1)")) << answer;
  // An answer naming no node and no http address leaves the page as asked.
  SetAsText(*page_->Script()->ChildById(kScriptSource), ".SynURL = 'nothing/here'");
  const std::string stays = Post(page_, kSynPageLive, 1, Form("C_00030001", "def"), "ITEM=C_00030001");
  EXPECT_FALSE(Has(stays, "ZEL.H.setUrl(")) << stays;
  // The live page is written in full again with its input field, so the post ends where it
  // started.
  EXPECT_TRUE(Has(stays, "id=\"C_00030001\""));
}

TEST_F(SynopticPages, ResourcesDroppedNearTheLastOpenedActorStackCopiesOfItInItsColumn) {
  // Copied whole before the hook is changed and put back further down, so this test leaves the
  // session hooks as it found them.
  const TSessionPageHooks saved = SessionPageHooks;
  Variables.clear();
  SessionPageHooks.Variables.Install(&VariablesOf);
  TNodRess* pumps[] = {rig_.AddResource("P1"), rig_.AddResource("P2"), rig_.AddResource("P3")};
  auto* model = Actor<TNodWebActRess>(ClassTNodWebActRess, "ACT_1");
  // Target, position and size are what the copies are checked against: left 50, top 100, width 80
  // and height 25 put the model's lower edge at 125.
  model->SetTarget(pumps[0]);
  model->SetChildValue(kActTop, Long(100));
  model->SetChildValue(kActLeft, Long(50));
  model->SetActorSize(80, 25);
  // Has to come before the drops: without a last actor in the session there would be no model to
  // copy from.
  Get(model, 0, 3);  // its property window: the session's last actor
  // Dropped below the model, then below the copy: each lands right under the one before, bound to its point.
  Post(page_, kSynPageLayout, 3, Form("BP_13", "140.60.30.30." + pumps[1]->GetPath()));
  // Follows the copy just made, not the model: 125 + 25 = 150, again at left 50. The copy has
  // therefore become the session's last actor.
  Post(page_, kSynPageLayout, 3, Form("BP_13", "170.55.30.30." + pumps[2]->GetPath()));
  auto* second = dynamic_cast<TNodWebActRess*>(page_->FindChildByName("ACT_2"));
  auto* third = dynamic_cast<TNodWebActRess*>(page_->FindChildByName("ACT_3"));
  // Restored before the fatal checks, as a failing ASSERT leaves the test at once and would skip
  // it.
  SessionPageHooks = saved;
  Variables.clear();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second->Left, 50);
  EXPECT_EQ(second->Top, 125);
  EXPECT_EQ(second->Width, 80);
  EXPECT_EQ(second->Height, 25);
  // Size and column come from the model, but the resource is the one dropped, so the copy does not
  // stay bound to the model's P1.
  EXPECT_EQ(second->ResourceOf(), pumps[1]);
  EXPECT_EQ(third->Top, 150);
  EXPECT_EQ(third->Left, 50);
  EXPECT_EQ(third->ResourceOf(), pumps[2]);
}

}  // namespace synoptic_pages_test
