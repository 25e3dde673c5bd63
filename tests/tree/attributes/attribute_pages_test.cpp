// The attribute pages served by the program's HTTP server: a browser (the byte-string circuit of the
// communication core) gets and posts them at given user levels.
#include <gtest/gtest.h>

#include <string>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/attributes/attribute_pages.h"

namespace {

// A page of the user subsystem's kind: its two group sets edited by the paired editor.
class TPairPage : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // The base class handles the stage first, then the create stage alone makes the two sets, with
  // this page as their parent. Both pointers stay null until that stage has run, and WritePage
  // hands them on unchecked.
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    View = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetGroupe, "View", this));
    Cmd = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetGroupe, "Cmd", this));
  }
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    // The posted form is applied before the page is written, so the editor below shows the sets as
    // the post left them and not as they were before it.
    ApplyUserGroupsForm(this, View, Cmd);
    p->Clear(true);
    p->BeginHeaderForm("Pair", 0, this, 0, 0, true);
    WriteUserGroupsEditor(GroupFolder(), View, Cmd, kTextCommand, kTextConsultation, 0, 0);
  }
  TNodPropAttribSet* View = nullptr;
  TNodPropAttribSet* Cmd = nullptr;
};
ORVO_NOD_CLASS_DEFINE(TPairPage, TNodFolder, NodInfoDefault(0, 0));

// A folder that names its set property child 1 "Grp".
class TOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // This name makes the property reachable as ":Owner.Grp", the path the pop-up tests pass in
  // LINK. It also turns up in the field name GrpSort_ById, so renaming it breaks those tests.
  std::string GetChildName(int32_t id) const override { return id == 1 ? "Grp" : std::string(); }
};
ORVO_NOD_CLASS_DEFINE(TOwner, TNodFolder, NodInfoDefault(0, 0));

// The page text with the blanks and quotes the page writers turn into entities given back.
std::string Plain(std::string text) {
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&quot;", "\""}}) {
    // The search goes on at the place of the replacement, which cannot contain an entity itself,
    // so the loop ends. In "a&nbsp;&nbsp;b" the first hit at 1 leaves "a &nbsp;b", and the next
    // search from 1 finds the second at 2.
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), c);
  }
  return text;
}

// Builds a started tree with one node for each kind of page under test and a web client on top of
// it. The tests send requests through the client, then look at the nodes directly as well as at
// the answer, so a refused post shows up as an unchanged node.
class AttribPages : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    SetLanguage(kLangEnglish);
    root_ = CreateNodRoot();
    root_->SetReadLevel(0);
    // Most tests post at 3 to have a change accepted and at 1 or 2 to have it refused. The user's
    // group sets are the exception and want 4.
    root_->SetWriteLevel(3);
    // The names System and Attribute are part of the URLs and of the posted field paths, such as
    // System.Attribute.Group.G003.Title, so they must stay as they are.
    TNod* system = root_->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
    system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
    owner_ = TNod::Create(ClassTOwner, "Owner", root_);
    groups_ =
        dynamic_cast<TNodPropAttribSet*>(owner_->DeclareProperty(1, ClassTNodPropAttribSetGroupe, 0xB7, 0));
    // A user of the user subsystem with its four group sets (the class declares them; these stand in when
    // it is built without them).
    user_ = TNod::Create(NodClassById(10), "Ann", root_);
    for (int32_t id = 14; id <= 17; ++id) {
      TNod* set = TNod::Create(ClassTNodPropAttribSetGroupe, "S" + std::to_string(id), user_);
      // Create takes a name but no id, while UserSet finds the sets by id, so the number has to be
      // given afterwards.
      set->SetId(id);
    }
    pair_ = dynamic_cast<TPairPage*>(TNod::Create(ClassTPairPage, "Pair", root_));
    // The start stage runs once all nodes hang in the tree, and the client is made on the finished
    // tree.
    root_->RunStage(kNodStageStart);
    client_ = std::make_unique<webtest::TWebClient>(root_);
  }
  void TearDown() override {
    // The client was built on the root, so it goes before the root is destroyed. The language is
    // put back last because it outlives the test.
    client_.reset();
    root_->Destroy();
    SetLanguage(language_);
  }
  // The body is compared after Plain, so expected texts are written with ordinary blanks and
  // quotes. Other entities, such as the one for "<", stay as the page wrote them.
  static bool Has(const webtest::TAnswer& a, const std::string& text) {
    return Plain(a.Body).find(text) != std::string::npos;
  }
  // Precondition: id is one of the user's set properties, 14 to 17. The result of the lookup and
  // of the cast is used without a check.
  TAttribSet UserSet(int32_t id) {
    return dynamic_cast<TNodPropAttribSet*>(user_->ChildById(id))->StoredSet();
  }

  TNodRoot* root_ = nullptr;
  TNod* owner_ = nullptr;
  TNod* user_ = nullptr;
  TNodPropAttribSet* groups_ = nullptr;
  TPairPage* pair_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
  int language_ = 0;
};

}  // namespace

TEST_F(AttribPages, GroupTableAddsAndDeletesAtTheWriteLevelOnly) {
  webtest::TAnswer a = client_->Get("/System/Attribute/Group-2", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(Has(a, "BP_1")) << "the Add button";
  EXPECT_TRUE(Has(a, "Group 0")) << "the titles are editable";

  struct Case {
    std::string Body;
    int Level;
    int32_t Count;
  };
  // The counts run on from case to case, so the order matters. Starting from 20 groups, an add
  // gives 21, the refused one leaves 21, a delete gives 20, the next delete stops at 20, and a
  // body with two adds gives 22.
  const Case cases[] = {
      {"BP_1=Add", 3, 21},          {"BP_1=Add", 2, 21},  // below the folder's write level: nothing changes
      {"BP_2=Delete", 3, 20},       {"BP_2=Delete", 3, 20},  // 20 groups stay
      {"BP_1=Add&BP_1=Add", 3, 22},
  };
  for (const Case& c : cases) {
    client_->Post("/System/Attribute/Group-2", c.Body, c.Level);
    EXPECT_EQ(GetAsLong(*GroupFolder()), c.Count) << c.Body << " at " << c.Level;
  }
  client_->Post("/System/Attribute/Equipment-3", "BP_1=Add", 3);
  EXPECT_EQ(GetAsLong(*EquipmentFolder()), 1);
  // Items are numbered from 0, so the one added item is found under 0 while the count is 1.
  EXPECT_NE(EquipmentFolder()->ItemById(0), nullptr);
}

TEST_F(AttribPages, GroupTableShowsTwentyRowsUntilTheWindowHeightIsKnown) {
  // The number cell of each row: 000, 001...
  auto row = [](const webtest::TAnswer& a, const char* number) {
    // The angle brackets tie the match to the whole text of a cell, so the same digits inside a
    // longer text do not count as a row.
    return a.Body.find(">" + std::string(number) + "<") != std::string::npos;
  };
  webtest::TAnswer unknown = client_->Get("/System/Attribute/Group-2", 3);
  EXPECT_TRUE(row(unknown, "019"));
  // A window 300 pixels high holds (300 - 78) / 22 rows.
  webtest::TAnswer small = client_->Get("/System/Attribute/Group-2?SCD=1000,300", 3);
  // (300 - 78) / 22 is 222 / 22, which holds 10 whole rows. Numbering starts at 000, so 009 is the
  // last row and 010 must be missing.
  EXPECT_TRUE(row(small, "009"));
  EXPECT_FALSE(row(small, "010"));
}

TEST_F(AttribPages, TitlesAndSwitchesPostedByPathNeedTheWriteLevel) {
  // The field name is the path of the node to write, with %3A as the encoded leading colon. The
  // same body is posted at both levels, so only the level can make the difference.
  const std::string field = "%3ASystem.Attribute.Group.G003.Title=Hall";
  client_->Post("/System/Attribute/Group-2", field, 1);
  EXPECT_EQ(GroupFolder()->ItemById(3)->GetLabel(), "Group 3");
  client_->Post("/System/Attribute/Group-2", field, 3);
  EXPECT_EQ(GroupFolder()->ItemById(3)->GetLabel(), "Hall");
  client_->Post("/System/Attribute/Group/G004", "%3ASystem.Attribute.Group.G004=0", 3);
  EXPECT_FALSE(GetAsBoolean(*GroupFolder()->ItemById(4)));
  // Switching the item off must reach two places: the value of the item and the folder's set of
  // groups in service.
  EXPECT_FALSE(AttribSetHas(GroupFolder()->InService(), 4));
}

TEST_F(AttribPages, PopUpEditorStoresExactlyTheCheckedAttributesOnEnable) {
  // LINK names the set property to edit and PROMPT the text shown above the choice. The posts
  // below use the same URL, because the page learns from LINK which property it has to store into.
  const std::string url = "/System/Attribute/Group-1?LINK=%3AOwner.Grp&PROMPT=Pick";
  webtest::TAnswer a = client_->Get(url, 3);
  EXPECT_TRUE(Has(a, "Pick"));
  EXPECT_TRUE(Has(a, MakeControlName(3, 0)));
  EXPECT_TRUE(Has(a, "Unselect all"));

  struct Case {
    std::string Body;
    int Level;
    TAttribSet Expected;
  };
  const std::string c0 = MakeControlName(0, 0), c3 = MakeControlName(3, 0), c5 = MakeControlName(5, 0);
  // The cases share one property that starts as {0}. The first three must leave it alone, the
  // fourth replaces it, dropping 0 because its box is posted as 0, and the last empties {3, 5}
  // without the enable button.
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
    client_->Post(url, c.Body, c.Level);
    EXPECT_TRUE(AttribSetEqual(groups_->StoredSet(), c.Expected)) << c.Body << " at " << c.Level;
  }
  webtest::TAnswer closed = client_->Post(url, "BP_19=x", 3);
  EXPECT_TRUE(Has(closed, "window.close()"));
}

TEST_F(AttribPages, SortOrderTogglesAndComesBack) {
  // The new label tells the two orders apart: item 0 comes before "Group 1" when sorted by number
  // and after it when sorted by label.
  GroupFolder()->ItemById(0)->SetLinkedNodeText("Zulu");
  const std::string url = "/System/Attribute/Group-1?LINK=%3AOwner.Grp";
  webtest::TAnswer by_id = client_->Get(url, 3);
  // The button names the order it would switch to, so this caption means that the list is sorted
  // by ID now.
  EXPECT_TRUE(Has(by_id, "Trier par libell"));
  EXPECT_LT(Plain(by_id.Body).find("Zulu"), Plain(by_id.Body).find("Group 1"));
  webtest::TAnswer by_label = client_->Post(url, "BP_3=x", 3);
  EXPECT_TRUE(Has(by_label, "Trier par ID"));
  EXPECT_GT(Plain(by_label.Body).find("Zulu"), Plain(by_label.Body).find("Group 1"));
  EXPECT_TRUE(Has(by_label, "GrpSort_ById=0")) << "the form posts back with the order";
  // The order travels in the request. The same button that gave the label order without the
  // parameter gives the ID order when GrpSort_ById=0 comes along.
  webtest::TAnswer again = client_->Post(url + "&GrpSort_ById=0", "BP_3=x", 3);
  EXPECT_LT(Plain(again.Body).find("Zulu"), Plain(again.Body).find("Group 1"));
}

TEST_F(AttribPages, GroupPageButtonsReachEveryUserSet) {
  webtest::TAnswer page = client_->Get("/System/Attribute/Group/G007", 3);
  EXPECT_TRUE(Has(page, "Group \"Group 7\""));
  EXPECT_TRUE(Has(page, "Consultation"));
  struct Case {
    int B;
    int32_t Property;
    bool In;
  };
  // Among the buttons posted in this test the odd ones put the group into a set and the even ones
  // take it out: 3 adds to set 15 and 4 removes from it. The removal must come after the case with
  // 3, or there would be nothing to remove.
  const Case cases[] = {{1, 14, true}, {3, 15, true}, {5, 16, true}, {7, 17, true}, {4, 15, false}};
  // A user's group sets are written by administrators (level 4) only.
  for (const Case& c : cases) {
    client_->Post("/System/Attribute/Group/G007", MakeControlName(1, c.B) + "=x", 4);
    EXPECT_EQ(AttribSetHas(UserSet(c.Property), 7), c.In) << c.B;
  }
  client_->Post("/System/Attribute/Group/G007", MakeControlName(1, 5) + "=x", 3);
  EXPECT_TRUE(AttribSetHas(UserSet(16), 7));
  // Group 7 is in set 16 since the loop above, so a removal let through at level 3 would show
  // here.
  client_->Post("/System/Attribute/Group/G007", MakeControlName(1, 6) + "=x", 3);
  EXPECT_TRUE(AttribSetHas(UserSet(16), 7)) << "below the user set's write level nothing changes";
}

TEST_F(AttribPages, ClassPageEditsColoursAndNavigates) {
  // %23 is the encoded "#", so the posted text is "#102030". It is stored as the number 0x102030
  // and written back by the page in the posted form.
  client_->Post("/System/Attribute/Class/C002", "%3ASystem.Attribute.Class.C002.ColorBegin=%23102030", 3);
  EXPECT_EQ(AttribClassColour(ClassFolder(), 2, kAttribColourBegin), 0x102030);
  webtest::TAnswer page = client_->Get("/System/Attribute/Class/C002", 3);
  EXPECT_TRUE(Has(page, "#102030"));
  EXPECT_TRUE(Has(page, "Add this class to all resources"));
  // Both navigation posts go to class 2: BP_23 answers with the page of class 3, BP_19 with the
  // page that shows the group count.
  webtest::TAnswer next = client_->Post("/System/Attribute/Class/C002", "BP_23=x", 3);
  EXPECT_TRUE(Has(next, "Class \"Class 3\""));
  webtest::TAnswer back = client_->Post("/System/Attribute/Class/C002", "BP_19=x", 3);
  EXPECT_TRUE(Has(back, "Group count"));
}

TEST_F(AttribPages, SetRowOpensAnEditorSizedToTheGroups) {
  // The window height expected below goes with this count of 23 groups.
  SetAsLong(*GroupFolder(), 23);
  THTMLBuffer page;
  // The row is written without the server, so the test makes its own buffer the current page and
  // sets the level and node itself. The buffer is declared before the scope and therefore outlives
  // it.
  TCurrentPageScope scope(&page);
  page.UserLevel = 3;
  page.CurrentNode = owner_;
  WriteAttribSetRow(GroupFolder(), groups_, true, owner_, kTextConsultation, 0);
  std::string html(page.View());
  EXPECT_NE(html.find("height=160,width=1000"), std::string::npos) << html;
  EXPECT_NE(html.find("Group-1?LINK="), std::string::npos) << html;
  EXPECT_NE(html.find("<i>Group&nbsp;0</i>"), std::string::npos) << html;
}

TEST_F(AttribPages, PairedEditorGrantsConsultationWithCommand) {
  webtest::TAnswer page = client_->Get("/Pair", 3);
  EXPECT_TRUE(Has(page, "Consultation"));
  // Each group posts two values under one name, and only their order tells them apart. Group 4
  // posts 0 then 1, command without consultation, and ends up in both sets. Group 6 posts 1 then 0
  // and gets consultation only.
  const std::string c4 = MakeControlName(4, 0), c6 = MakeControlName(6, 0), c0 = MakeControlName(0, 0);
  // Pairs in field order: the consultation box first, then the command box.
  client_->Post("/Pair", c0 + "=0&" + c0 + "=0&" + c4 + "=0&" + c4 + "=1&" + c6 + "=1&" + c6 + "=0&BP_12=x",
                3);
  EXPECT_TRUE(AttribSetEqual(pair_->View->StoredSet(), SetOf({4, 6})));
  EXPECT_TRUE(AttribSetEqual(pair_->Cmd->StoredSet(), SetOf({4})));
  // Unselecting consultation keeps what may be commanded.
  client_->Post("/Pair", "BP_2=x", 3);
  // Group 6 goes, while group 4 stays because it is still in the command set.
  EXPECT_TRUE(AttribSetEqual(pair_->View->StoredSet(), SetOf({4})));
  client_->Post("/Pair", "BP_4=x", 3);
  EXPECT_TRUE(AttribSetIsEmpty(pair_->Cmd->StoredSet()));
  client_->Post("/Pair", "BP_3=x", 1);
  EXPECT_TRUE(AttribSetIsEmpty(pair_->Cmd->StoredSet())) << "below the write level nothing changes";
}

TEST_F(AttribPages, AnItemFreedByAPostedCountIsNotTouchedAgain) {
  SetAsLong(*EquipmentFolder(), 4);
  // The request addresses item 3 while its body lowers the count to 2, which frees items 2 and 3.
  // The node the page belongs to is gone before the answer is finished, and the answer must still
  // be a normal one.
  webtest::TAnswer a =
      client_->Post("/System/Attribute/Equipment/E003", "%3ASystem.Attribute.Equipment=2", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(GetAsLong(*EquipmentFolder()), 2);
  EXPECT_EQ(EquipmentFolder()->ItemById(3), nullptr);
}
