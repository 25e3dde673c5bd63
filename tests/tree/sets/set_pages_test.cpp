// The set pages served by the HTTP server: what each user level sees and what a request may change.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/placeholder.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/tree.h"
#include "testing/web_fixture.h"
#include "tree/sets/node_sets.h"
#include "tree/sets/set_grids.h"

namespace {

// A resource of a resource class that keeps the label a set's page writes.
class TLabelledResource : public TNodPlaceholder, public TSetResource {
 public:
  explicit TLabelledResource(const TNodClass& cls) : TNodPlaceholder(cls) {}
  void ReadSetResourceFields(TSetResourceFields& out) override { out = TSetResourceFields(); }
  bool SetResourceLabel(std::string_view label) override {
    Label = label;
    return true;
  }
  std::string Label;
};
// Its class descends from the resource class (id 62).
const TNodClass& LabelledResourceClass() {
  static const TNodClass cls = {"TLabelledResource", &NodClassById(62), NodClassById(62).Info,
                                [](const TNodClass& c) -> TNod* { return new TLabelledResource(c); }};
  return cls;
}

class SetPagesTest : public WebPageTest {
 protected:
  const TNodClass& TopClass() const override { return ClassTTestTop; }
  void SetUp() override {
    WebPageTest::SetUp();
    top_->RunStage(kNodStageStart);
    folder_ = static_cast<TNodFolderSet*>(TNod::Create(ClassTNodFolderSet, "Set", top_));
    folder_->RunStage(kNodStageStart);
    plant_ = TNod::Create(ClassTNodFolder, "Plant", top_);
    for (const char* name : {"Pump1", "Pump2", "Fan"}) {
      TNod* v = TNod::Create(ClassTNodVarLong, name, plant_);
      v->SetFlags(0xB7);
      v->RunStage(kNodStageStart);
    }
    std::vector<TNod*> nodes = {Var("Pump1"), Var("Fan")};
    set_ = folder_->CreateSet("Pumps <&>", &nodes, false);
  }
  TNod* Var(const char* name) { return plant_->FindChildByName(name); }
  std::string Members() {
    std::string out;
    for (uint32_t i = 1; i <= set_->MemberCount(); ++i) out += set_->Member(i)->GetName() + " ";
    return out;
  }
  std::string SetUrl(int code, const std::string& query = "") {
    std::string url = GetUrlPath(set_);
    if (code > 0) url += "-" + std::to_string(code);
    return query.empty() ? url : url + "?" + query;
  }

  TNodFolderSet* folder_ = nullptr;
  TNod* plant_ = nullptr;
  TNodSet* set_ = nullptr;
};

TEST_F(SetPagesTest, MembersGridShowsEachMemberEscaped) {
  SetAsLong(*Var("Fan"), 42);
  webtest::TAnswer a = Client().Get(SetUrl(0), 3);
  ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(a.Body.find("&quot;Pumps&nbsp;&lt;&amp;&gt;&quot;&nbsp;&nbsp;(2)"), std::string::npos)
      << a.Body.substr(0, 3000);
  EXPECT_EQ(a.Body.find("Pumps <&>"), std::string::npos);
  EXPECT_NE(a.Body.find(":Plant.Pump1"), std::string::npos);
  EXPECT_NE(a.Body.find(":Plant.Fan"), std::string::npos);
  EXPECT_NE(a.Body.find(">42<"), std::string::npos);
  // An editor gets the move arrows and the delete cells; a reader does not, nor the search tabs.
  EXPECT_NE(a.Body.find("KILL="), std::string::npos);
  webtest::TAnswer reader = Client().Get(SetUrl(0), 1);
  EXPECT_EQ(reader.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(reader.Body.find("KILL="), std::string::npos);
  EXPECT_EQ(reader.Body.find(GetUrlPath(set_) + "-2"), std::string::npos);
}

TEST_F(SetPagesTest, ChangesNeedTheWriteLevelOfTheSet) {
  // Removing a member and emptying the set are posted (the confirmed delete cell and header button); the
  // same request as a GET (a link followed by a crawler) changes nothing.
  struct Case {
    int Level;
    bool Post;
    std::string Url;
    std::string Members;
  } const cases[] = {
      {2, false, SetUrl(0, AppendUrlParamNodeName("NOD", Var("Pump2"))), "Pump1 Fan "},
      {3, false, SetUrl(0, AppendUrlParamNodeName("NOD", Var("Pump2"))), "Pump1 Fan Pump2 "},
      {2, false, SetUrl(7, AppendUrlParamNodeName("ITEM", Var("Pump1"))), "Pump1 Fan Pump2 "},
      {3, false, SetUrl(7, AppendUrlParamNodeName("ITEM", Var("Pump1"))), "Fan Pump1 Pump2 "},
      {3, false, SetUrl(6, AppendUrlParamNodeName("ITEM", Var("Pump2"))), "Fan Pump2 Pump1 "},
      {1, true, SetUrl(0, AppendUrlParamNodeName("KILL", Var("Fan"))), "Fan Pump2 Pump1 "},
      {3, false, SetUrl(0, AppendUrlParamNodeName("KILL", Var("Fan"))), "Fan Pump2 Pump1 "},
      {3, true, SetUrl(0, AppendUrlParamNodeName("KILL", Var("Fan"))), "Pump2 Pump1 "},
      {2, true, SetUrl(5), "Pump2 Pump1 "},
      {3, false, SetUrl(5), "Pump2 Pump1 "},
      {3, true, SetUrl(5), ""},
  };
  for (const Case& c : cases) {
    webtest::TAnswer a = c.Post ? Client().Post(c.Url, "", c.Level) : Client().Get(c.Url, c.Level);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << c.Url;
    EXPECT_EQ(Members(), c.Members) << c.Level << " " << c.Url;
  }
}

TEST_F(SetPagesTest, ALabelInputWritesTheLabelOfAResourceWithItsWriteLevel) {
  auto* resource = static_cast<TLabelledResource*>(TNod::Create(LabelledResourceClass(), "R1", plant_));
  TNod* placeholder = TNod::Create(NodClassById(62), "R2", plant_);
  resource->SetSerial(10002);
  placeholder->SetSerial(10003);
  ASSERT_TRUE(set_->AddMember(resource));
  ASSERT_TRUE(set_->AddMember(placeholder));
  // The grid offers a label input for each resource.
  webtest::TAnswer page = Client().Get(SetUrl(0), 3);
  EXPECT_NE(page.Body.find("C_00010002"), std::string::npos);
  EXPECT_NE(page.Body.find("C_00010003"), std::string::npos);
  // Below the resource's write level nothing is written; a resource without its own labels ignores it.
  Client().Post(SetUrl(0), "C_00010002=Pump+A&C_00010003=Fan+B", 2);
  EXPECT_EQ(resource->Label, "");
  Client().Post(SetUrl(0), "C_00010002=Pump+A&C_00010003=Fan+B", 3);
  EXPECT_EQ(resource->Label, "Pump A");
}

TEST_F(SetPagesTest, SearchButtonsAndExport) {
  SetAsText(*set_->ChildById(kSetFilterRoot), ":Plant");
  SetAsText(*set_->ChildById(kSetFilterLibelle), "pump");
  // The "Add" button of the object search page adds in steps; the page then shows the running search.
  webtest::TAnswer a = Client().Post(SetUrl(2), "BP_2.x=1&BP_2.y=1", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(Members(), "Pump1 Fan Pump2 ");
  // A reader's post starts nothing.
  Client().Post(SetUrl(2), "BP_3.x=1&BP_3.y=1", 2);
  EXPECT_EQ(Members(), "Pump1 Fan Pump2 ");
  Client().Post(SetUrl(2), "BP_3.x=1&BP_3.y=1", 3);
  EXPECT_EQ(Members(), "Fan ");

  // The export answers a CSV download for level 4 only.
  webtest::TAnswer refused = Client().Post(SetUrl(0), "BP_25.x=1&BP_25.y=1", 3);
  EXPECT_EQ(refused.Body.find("NodId;"), std::string::npos);
  webtest::TAnswer csv = Client().Post(SetUrl(0), "BP_25.x=1&BP_25.y=1", 4);
  EXPECT_EQ(csv.Body.rfind("NodId;.;\r\n", 0), 0u) << csv.Body;
  EXPECT_NE(csv.Head.find(GetText(915430) + ".csv"), std::string::npos) << csv.Head;
}

TEST_F(SetPagesTest, SearchTabsOfferTheirFilters) {
  webtest::TAnswer objects = Client().Get(SetUrl(2), 3);
  ASSERT_EQ(objects.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(objects.Body.find("name=\"" + set_->ChildById(kSetFilterLibelle)->GetPath() + "\""),
            std::string::npos);
  EXPECT_EQ(objects.Body.find(set_->ChildById(kSetFilterRessEnabled)->GetPath()), std::string::npos);
  SetAsLong(*set_->ChildById(kSetFilterRessEnabled), 0);
  webtest::TAnswer resources = Client().Get(SetUrl(3), 3);
  ASSERT_EQ(resources.Status(), "HTTP/1.1 200 Ok");
  const std::string select = "<select name=\"" + set_->ChildById(kSetFilterRessEnabled)->GetPath() + "\"";
  ASSERT_NE(resources.Body.find(select), std::string::npos);
  EXPECT_NE(resources.Body.find("<option value=\"0\" selected>", resources.Body.find(select)),
            std::string::npos);
  EXPECT_NE(resources.Body.find("name=\"BP_2\""), std::string::npos);
  // A reader asking for a search tab gets the members.
  webtest::TAnswer reader = Client().Get(SetUrl(3), 1);
  EXPECT_EQ(reader.Body.find(select), std::string::npos);
  EXPECT_NE(reader.Body.find(":Plant.Pump1"), std::string::npos);
}

// One file in a multipart body.
std::string Upload(const std::string& file_name, const std::string& content) {
  return "-----b7\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"" + file_name +
         "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n-----b7--\r\n";
}

TEST_F(SetPagesTest, ImportFormAndUploadedCsvAtLevelFour) {
  webtest::TAnswer form = Client().Get(SetUrl(8), 4);
  ASSERT_EQ(form.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(form.Body.find("enctype=\"multipart/form-data\""), std::string::npos);
  EXPECT_NE(form.Body.find(GetUrlPath(set_) + "-9"), std::string::npos);
  TNod* pump2 = Var("Pump2");
  pump2->SetSerial(31);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%010d", pump2->Serial());
  const std::string file = std::string("NodId;.;\r") + serial + ";77\r";
  Client().Post(SetUrl(9), Upload("pumps.CSV", file), 3);
  EXPECT_EQ(Members(), "Pump1 Fan ");
  webtest::TAnswer done = Client().Post(SetUrl(9), Upload("pumps.CSV", file), 4);
  EXPECT_NE(done.Body.find("ZEL.H.reload(parent);"), std::string::npos);
  EXPECT_EQ(Members(), "Pump1 Fan Pump2 ");
  EXPECT_EQ(GetAsLong(*pump2), 77);
}

TEST_F(SetPagesTest, FolderPageCreatesCopiesMovesAndFrees) {
  const std::string folder = GetUrlPath(folder_);
  Client().Post(folder, "BP_13.x=1&BP_13.y=1", 2);
  EXPECT_EQ(folder_->ChildCount(), 1u);
  Client().Post(folder, "BP_13.x=1&BP_13.y=1", 3);
  ASSERT_EQ(folder_->ChildCount(), 2u);
  TNod* second = set_->NextSibling();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetName(), "SET2");
  // Copy of the first set, placed after it: only by a POST (a GET of the same address copies nothing).
  Client().Get(folder + "-4?" + AppendUrlParamNodeName("ITEM", set_), 3);
  ASSERT_EQ(folder_->ChildCount(), 2u);
  Client().Post(folder + "-4?" + AppendUrlParamNodeName("ITEM", set_), "", 3);
  ASSERT_EQ(folder_->ChildCount(), 3u);
  auto* copy = dynamic_cast<TNodSet*>(set_->NextSibling());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLabel(), "Pumps <&>+");
  EXPECT_EQ(copy->MemberCount(), 2u);
  // Move the last one up, then free it.
  Client().Get(folder + "-1?" + AppendUrlParamNodeName("ITEM", second) + "UpDown=1&", 3);
  EXPECT_EQ(set_->NextSibling(), second);
  Client().Post(folder + "-3?" + AppendUrlParamNodeName("ITEM", second), "", 1);
  EXPECT_EQ(folder_->ChildCount(), 3u);
  Client().Get(folder + "-3?" + AppendUrlParamNodeName("ITEM", second), 3);
  EXPECT_EQ(folder_->ChildCount(), 3u);
  Client().Post(folder + "-3?" + AppendUrlParamNodeName("ITEM", second), "", 3);
  EXPECT_EQ(folder_->ChildCount(), 2u);
  // The list filters by label or name.
  webtest::TAnswer a = Client().Get(folder + "?FILTER=set3", 1);
  EXPECT_NE(a.Body.find("Pumps&nbsp;&lt;&amp;&gt;+"), std::string::npos) << a.Body.substr(0, 2000);
  EXPECT_EQ(a.Body.find("Pumps&nbsp;&lt;&amp;&gt;<"), std::string::npos);
}

TEST_F(SetPagesTest, MembersGridShowsTwentyMembersAPage) {
  for (int i = 1; i <= 22; ++i) {
    TNod* v = TNod::Create(ClassTNodVarLong, "V" + std::to_string(100 + i), plant_);
    v->RunStage(kNodStageStart);
    set_->AddMember(v);
  }
  ASSERT_EQ(set_->MemberCount(), 24u);
  std::string html = Client().Get(SetUrl(0), 3).Body;
  // Positions are padded to the digits of the count; the 21st member is on the second page.
  EXPECT_NE(html.find(">01<"), std::string::npos);
  EXPECT_NE(html.find(">20<"), std::string::npos);
  EXPECT_NE(html.find(":Plant.V118<"), std::string::npos) << html.substr(0, 3000);
  EXPECT_EQ(html.find(":Plant.V119<"), std::string::npos);
  EXPECT_EQ(html.find(">21<"), std::string::npos);
  // The grid's pager leads to the second page.
  size_t gp = html.find("GP_HC");
  ASSERT_NE(gp, std::string::npos) << html.substr(0, 3000);
  std::string param = html.substr(gp, html.find_first_of("=\"&", gp) - gp);
  html = Client().Get(SetUrl(0, param + "=1"), 3).Body;
  EXPECT_NE(html.find(":Plant.V119<"), std::string::npos) << param;
  EXPECT_NE(html.find(">24<"), std::string::npos);
  EXPECT_EQ(html.find(":Plant.V118<"), std::string::npos);
}

TEST_F(SetPagesTest, TreeItemsListTheSetsOfTheChosenUse) {
  TNodSet* status_set = folder_->CreateSet("Status", nullptr, true);
  ASSERT_NE(status_set, nullptr);
  TNod* target = TNod::Create(ClassTNodFolder, "Status page", top_);
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  page.CurrentNode = top_;
  auto records = [&](bool all, bool status) {
    THTMLTree* tree = new THTMLTree(top_, nullptr, "Sets", false, false, "WMain");
    WriteSetTreeItems(*tree, nullptr, status_set, all, "ItemSet", 65, target, false, status, 4201);
    int deepest = 0;
    return tree->Serialize(deepest);
  };
  // Only the sets used by the status pages; the current one is selected; "Sets" resets the choice.
  std::string only = records(false, true);
  EXPECT_NE(only.find(GetText(915629)), std::string::npos) << only;
  EXPECT_NE(only.find("ItemSet=&ZODClass=0&"), std::string::npos) << only;
  EXPECT_NE(only.find("Status"), std::string::npos);
  EXPECT_NE(only.find("ItemSet=" + Escape(GetUrlPath(status_set), kEscapeUrlQuery)), std::string::npos)
      << only;
  EXPECT_EQ(only.find("Pumps"), std::string::npos) << only;
  std::string all = records(true, false);
  EXPECT_NE(all.find("Pumps"), std::string::npos) << all;
  // Neither use asked for and not all sets: no item at all.
  EXPECT_EQ(records(false, false), "");
}

}  // namespace
