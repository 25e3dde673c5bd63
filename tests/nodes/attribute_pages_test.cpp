// The attribute pages served by the program's HTTP server: a browser (the byte-string circuit of the
// communication core) gets and posts them at given user levels.
#include <gtest/gtest.h>

#include <string>

#include "kernel/texts.h"
#include "nodes/attributes/attribute_pages.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "web/kit/emit.h"
#include "web/kit/page_buffer.h"
#include "web/web_client.h"

namespace {

// A page of the user subsystem's kind: its two group sets edited by the paired editor.
class TPairPage : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // The base class handles the stage first, and the sets are made in the create stage only;
  // otherwise each later stage would add another pair.
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    view = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetGroupe, "View", this));
    cmd = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetGroupe, "Cmd", this));
  }
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    // The posted form is applied before the page is written, so the answer already shows the
    // stored result.
    ApplyUserGroupsForm(this, view, cmd);
    p->Clear(true);
    p->BeginHeaderForm("Pair", 0, this, 0, 0, true);
    WriteUserGroupsEditor(GroupFolder(), view, cmd, kTextCommand, kTextConsultation, 0, 0);
  }
  // Both sets are created with this node as parent, so these pointers are only shortcuts to
  // children of the page.
  TNodPropAttribSet* view = nullptr;
  TNodPropAttribSet* cmd = nullptr;
};
// The descriptor needs the complete class for NodNew, so it follows the class, and Class() is
// defined after it.
extern const TNodClass ClassTPairPage = {"TPairPage", &ClassTNodFolder, NodInfoDefault(0, 0),
                                         &NodNew<TPairPage>};
const TNodClass& TPairPage::Class() const {
  return ClassTPairPage;
}

// A folder that names its set property child 1 "Grp".
class TOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // The property is declared without a name of its own; this makes it reachable as ":Owner.Grp",
  // the path that the pop-up editor's address uses.
  std::string GetChildName(int32_t id) const override { return id == 1 ? "Grp" : std::string(); }
};
extern const TNodClass ClassTOwner = {"TOwner", &ClassTNodFolder, NodInfoDefault(0, 0), &NodNew<TOwner>};
const TNodClass& TOwner::Class() const {
  return ClassTOwner;
}

// The page text with the blanks and quotes the page writers turn into entities given back.
std::string Plain(std::string text) {
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&quot;", "\""}}) {
    // The search resumes at the replaced spot. It ends because neither replacement contains an
    // entity: "Group&nbsp;0" becomes "Group 0" and the next search goes on from the blank.
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), c);
  }
  return text;
}

// Holds a complete tree with the attribute folders, an owner of one group set, a user with four
// sets and the paired page, plus a client that sends requests at a chosen user level.
class AttribPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language outlives the test, so it is kept here and put back in TearDown. The expected
    // page texts are mostly the English ones.
    language_ = CurrentLanguage();
    SetLanguage(kLangEnglish);
    root = CreateNodRoot();
    root->SetReadLevel(0);
    // Write level 3 is the border the tests work against: posts at level 3 take effect, those at 2
    // or below must change nothing.
    root->SetWriteLevel(3);
    TNod* system = root->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
    system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
    owner = TNod::Create(ClassTOwner, "Owner", root);
    groups =
        dynamic_cast<TNodPropAttribSet*>(owner->DeclareProperty(1, ClassTNodPropAttribSetGroupe, 0xB7, 0));
    // A user of the user subsystem (its class stands in as a placeholder) with its four group sets.
    user = TNod::Create(NodClassById(10), "Ann", root);
    // The sets get the numbers 14 to 17 after creation, because the group page and UserSet find
    // them by number and not by their names "S14" to "S17".
    for (int32_t id = 14; id <= 17; ++id) {
      TNod* set = TNod::Create(ClassTNodPropAttribSetGroupe, "S" + std::to_string(id), user);
      set->SetId(id);
    }
    pair = dynamic_cast<TPairPage*>(TNod::Create(ClassTPairPage, "Pair", root));
    // The start stage runs once the whole tree is in place, and the client is made only after
    // that.
    root->RunStage(kNodStageStart);
    client = std::make_unique<webtest::TWebClient>(root);
  }
  void TearDown() override {
    // The client was built on the root, so it goes before the tree does.
    client.reset();
    root->Destroy();
    SetLanguage(language_);
  }
  // Searches the page after Plain, so expected texts are written with ordinary blanks and quotes.
  static bool Has(const webtest::TAnswer& a, const std::string& text) {
    return Plain(a.body).find(text) != std::string::npos;
  }
  // Returns a copy, so it must be called again after each post. The number has to be one of 14 to
  // 17, since the result of the cast is used unchecked.
  TAttribSet UserSet(int32_t id) {
    return dynamic_cast<TNodPropAttribSet*>(user->ChildById(id))->StoredSet();
  }

  TNodRoot* root = nullptr;
  TNod* owner = nullptr;
  TNod* user = nullptr;
  TNodPropAttribSet* groups = nullptr;
  TPairPage* pair = nullptr;
  std::unique_ptr<webtest::TWebClient> client;
  int language_ = 0;
};

TAttribSet SetOf(std::initializer_list<int> numbers) {
  TAttribSet s;
  for (int n : numbers) AttribSetInclude(s, n, true);
  return s;
}

}  // namespace

TEST_F(AttribPages, GroupTableAddsAndDeletesAtTheWriteLevelOnly) {
  webtest::TAnswer a = client->Get("/System/Attribute/Group-2", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(Has(a, "BP_1")) << "the Add button";
  EXPECT_TRUE(Has(a, "Group 0")) << "the titles are editable";

  // The cases add up from the 20 groups at the start: 21, still 21 at level 2, back to 20, still
  // 20 at the lower limit, then 22 because a button posted twice in one body counts twice.
  struct Case {
    std::string body;
    int level;
    int32_t count;
  };
  const Case cases[] = {
      {"BP_1=Add", 3, 21},          {"BP_1=Add", 2, 21},  // below the folder's write level: nothing changes
      {"BP_2=Delete", 3, 20},       {"BP_2=Delete", 3, 20},  // 20 groups stay
      {"BP_1=Add&BP_1=Add", 3, 22},
  };
  for (const Case& c : cases) {
    client->Post("/System/Attribute/Group-2", c.body, c.level);
    EXPECT_EQ(GetAsLong(*GroupFolder()), c.count) << c.body << " at " << c.level;
  }
  client->Post("/System/Attribute/Equipment-3", "BP_1=Add", 3);
  EXPECT_EQ(GetAsLong(*EquipmentFolder()), 1);
  // Items are numbered from 0, so the first one added is item 0.
  EXPECT_NE(EquipmentFolder()->ItemById(0), nullptr);
}

TEST_F(AttribPages, TitlesAndSwitchesPostedByPathNeedTheWriteLevel) {
  // "%3A" is an encoded colon, so the field name is the node path
  // ":System.Attribute.Group.G003.Title" and the value is the new title.
  const std::string field = "%3ASystem.Attribute.Group.G003.Title=Hall";
  client->Post("/System/Attribute/Group-2", field, 1);
  EXPECT_EQ(GroupFolder()->ItemById(3)->GetLabel(), "Group 3");
  client->Post("/System/Attribute/Group-2", field, 3);
  EXPECT_EQ(GroupFolder()->ItemById(3)->GetLabel(), "Hall");
  client->Post("/System/Attribute/Group/G004", "%3ASystem.Attribute.Group.G004=0", 3);
  EXPECT_FALSE(GetAsBoolean(*GroupFolder()->ItemById(4)));
  // Switching the item off must also take number 4 out of the folder's set of groups in service,
  // which is a separate record of the same fact.
  EXPECT_FALSE(AttribSetHas(GroupFolder()->InService(), 4));
}

TEST_F(AttribPages, PopUpEditorStoresExactlyTheCheckedAttributesOnEnable) {
  // The page edits whatever property LINK names, here the owner's set, and shows PROMPT as its
  // text.
  const std::string url = "/System/Attribute/Group-1?LINK=%3AOwner.Grp&PROMPT=Pick";
  webtest::TAnswer a = client->Get(url, 3);
  EXPECT_TRUE(Has(a, "Pick"));
  EXPECT_TRUE(Has(a, MakeControlName(3, 0)));
  EXPECT_TRUE(Has(a, "Unselect all"));

  // The set starts as {0}, and the first three bodies uncheck 0 and check 3. Had any of them been
  // stored, {0} would have become {3}, so an unchanged {0} proves the refusal. The cases share the
  // set and must keep their order.
  struct Case {
    std::string body;
    int level;
    TAttribSet expected;
  };
  const std::string c0 = MakeControlName(0, 0), c3 = MakeControlName(3, 0), c5 = MakeControlName(5, 0);
  const Case cases[] = {
      // Boxes without the enable button store nothing.
      {c0 + "=0&" + c3 + "=1", 3, SetOf({0})},
      // Closing stores nothing either.
      {c0 + "=0&" + c3 + "=1&BP_19=x", 3, SetOf({0})},
      // Below the property's write level nothing is stored.
      {c0 + "=0&" + c3 + "=1&BP_12=x", 2, SetOf({0})},
      {c0 + "=0&" + c3 + "=1&" + c5 + "=1&BP_12=x", 3, SetOf({3, 5})},
      // "Unselect all" acts at once.
      {"BP_1=x", 3, TAttribSet{}},
  };
  for (const Case& c : cases) {
    client->Post(url, c.body, c.level);
    EXPECT_TRUE(AttribSetEqual(groups->StoredSet(), c.expected)) << c.body << " at " << c.level;
  }
  webtest::TAnswer closed = client->Post(url, "BP_19=x", 3);
  EXPECT_TRUE(Has(closed, "window.close()"));
}

TEST_F(AttribPages, SortOrderTogglesAndComesBack) {
  // Item 0 comes first by number, but "Zulu" sorts after the "Group" labels, so its place on the
  // page tells which order is in use.
  GroupFolder()->ItemById(0)->SetLinkedNodeText("Zulu");
  const std::string url = "/System/Attribute/Group-1?LINK=%3AOwner.Grp";
  webtest::TAnswer by_id = client->Get(url, 3);
  EXPECT_TRUE(Has(by_id, "Trier par libell"));
  EXPECT_LT(Plain(by_id.body).find("Zulu"), Plain(by_id.body).find("Group 1"));
  webtest::TAnswer by_label = client->Post(url, "BP_3=x", 3);
  EXPECT_TRUE(Has(by_label, "Trier par ID"));
  EXPECT_GT(Plain(by_label.body).find("Zulu"), Plain(by_label.body).find("Group 1"));
  EXPECT_TRUE(Has(by_label, "GrpSort_ById=0")) << "the form posts back with the order";
  // The order travels in the address and is not kept by the server. Without the parameter the
  // button switches from number to label order; with "GrpSort_ById=0" the same button switches
  // back.
  webtest::TAnswer again = client->Post(url + "&GrpSort_ById=0", "BP_3=x", 3);
  EXPECT_LT(Plain(again.body).find("Zulu"), Plain(again.body).find("Group 1"));
}

TEST_F(AttribPages, GroupPageButtonsReachEveryUserSet) {
  webtest::TAnswer page = client->Get("/System/Attribute/Group/G007", 3);
  EXPECT_TRUE(Has(page, "Group \"Group 7\""));
  EXPECT_TRUE(Has(page, "Consultation"));
  struct Case {
    int b;
    int32_t property;
    bool in;
  };
  // Odd buttons add the group and the even one after each removes it: 1 adds to set 14, 3 to 15, 5
  // to 16 and 7 to 17, while 4 takes the group out of 15 again.
  const Case cases[] = {{1, 14, true}, {3, 15, true}, {5, 16, true}, {7, 17, true}, {4, 15, false}};
  for (const Case& c : cases) {
    client->Post("/System/Attribute/Group/G007", MakeControlName(1, c.b) + "=x", 3);
    EXPECT_EQ(AttribSetHas(UserSet(c.property), 7), c.in) << c.b;
  }
  client->Post("/System/Attribute/Group/G007", MakeControlName(1, 5) + "=x", 2);
  EXPECT_TRUE(AttribSetHas(UserSet(16), 7));
  // Button 6 would remove the group from set 16, where button 5 put it in the loop above, so its
  // staying there shows that level 2 was refused.
  client->Post("/System/Attribute/Group/G007", MakeControlName(1, 6) + "=x", 2);
  EXPECT_TRUE(AttribSetHas(UserSet(16), 7)) << "below the user set's write level nothing changes";
}

TEST_F(AttribPages, ClassPageEditsColoursAndNavigates) {
  // "%23" is an encoded "#", so the posted text "#102030" is stored as the number 0x102030 and
  // later written back in the same form.
  client->Post("/System/Attribute/Class/C002", "%3ASystem.Attribute.Class.C002.ColorBegin=%23102030", 3);
  EXPECT_EQ(AttribClassColour(ClassFolder(), 2, kAttribColourBegin), 0x102030);
  webtest::TAnswer page = client->Get("/System/Attribute/Class/C002", 3);
  EXPECT_TRUE(Has(page, "#102030"));
  EXPECT_TRUE(Has(page, "Add this class to all resources"));
  // The buttons move relative to the node in the address: from C002 this one answers with the page
  // of class 3. The next post starts from C002 again and leads up to the folder page.
  webtest::TAnswer next = client->Post("/System/Attribute/Class/C002", "BP_23=x", 3);
  EXPECT_TRUE(Has(next, "Class \"Class 3\""));
  webtest::TAnswer back = client->Post("/System/Attribute/Class/C002", "BP_19=x", 3);
  EXPECT_TRUE(Has(back, "Group count"));
}

TEST_F(AttribPages, SetRowOpensAnEditorSizedToTheGroups) {
  SetAsLong(*GroupFolder(), 23);
  THTMLBuffer page;
  // The row is written without a request, so the test supplies what the writer relies on: a
  // current page buffer, a user level and a current node. The scope is declared after the page and
  // so ends before it.
  TCurrentPageScope scope(&page);
  page.user_level = 3;
  page.current_node = owner;
  WriteAttribSetRow(GroupFolder(), groups, true, owner, kTextConsultation, 0);
  std::string html(page.View());
  EXPECT_NE(html.find("height=160,width=1000"), std::string::npos) << html;
  EXPECT_NE(html.find("Group-1?LINK="), std::string::npos) << html;
  // This looks at the raw text and not through Plain, so the blank is still an entity. The owner's
  // set holds group 0, which is why that title appears.
  EXPECT_NE(html.find("<i>Group&nbsp;0</i>"), std::string::npos) << html;
}

TEST_F(AttribPages, PairedEditorGrantsConsultationWithCommand) {
  webtest::TAnswer page = client->Get("/Pair", 3);
  EXPECT_TRUE(Has(page, "Consultation"));
  const std::string c4 = MakeControlName(4, 0), c6 = MakeControlName(6, 0), c0 = MakeControlName(0, 0);
  // Pairs in field order: the consultation box first, then the command box.
  client->Post("/Pair", c0 + "=0&" + c0 + "=0&" + c4 + "=0&" + c4 + "=1&" + c6 + "=1&" + c6 + "=0&BP_12=x",
               3);
  EXPECT_TRUE(AttribSetEqual(pair->view->StoredSet(), SetOf({4, 6})));
  EXPECT_TRUE(AttribSetEqual(pair->cmd->StoredSet(), SetOf({4})));
  // Unselecting consultation keeps what may be commanded.
  client->Post("/Pair", "BP_2=x", 3);
  EXPECT_TRUE(AttribSetEqual(pair->view->StoredSet(), SetOf({4})));
  client->Post("/Pair", "BP_4=x", 3);
  EXPECT_TRUE(AttribSetIsEmpty(pair->cmd->StoredSet()));
  // The command set is empty by now, so any group stored by this post would show.
  client->Post("/Pair", "BP_3=x", 1);
  EXPECT_TRUE(AttribSetIsEmpty(pair->cmd->StoredSet())) << "below the write level nothing changes";
}

TEST_F(AttribPages, AnItemFreedByAPostedCountIsNotTouchedAgain) {
  SetAsLong(*EquipmentFolder(), 4);
  // The request is addressed to item 3, and its own body cuts the count from 4 to 2, which frees
  // items 2 and 3. The node the page belongs to is gone before the answer is written, and the
  // answer must still arrive.
  webtest::TAnswer a = client->Post("/System/Attribute/Equipment/E003", "%3ASystem.Attribute.Equipment=2", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(GetAsLong(*EquipmentFolder()), 2);
  EXPECT_EQ(EquipmentFolder()->ItemById(3), nullptr);
}
