// The grids and tree items of the attribute items: the groups of a set and the zone list.
#include <gtest/gtest.h>

#include <string>

#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_grids.h"

namespace {

class AttributeGrids : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    SetLanguage(kLangEnglish);
    root_ = CreateNodRoot();
    TNod* system = root_->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
    system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
    root_->RunStage(kNodStageStart);
    ASSERT_NE(GroupFolder(), nullptr);
    ASSERT_NE(ZoneFolder(), nullptr);
    SetAsText(*GroupFolder()->ItemById(3)->ChildById(kAttribTitle), "Hall <3>");
    page_.CurrentNode = root_;
  }
  void TearDown() override {
    page_.Reset();
    root_->Destroy();
    SetLanguage(language_);
  }
  // Renders a control made while the page is current (the page frees it).
  template <class T, class... A>
  std::string Render(A&&... args) {
    TCurrentPageScope scope(&page_);
    page_.Reset();
    page_.CurrentNode = root_;
    auto* grid = new T(std::forward<A>(args)...);
    grid->Prepare();
    grid->Render();
    return Content(page_);
  }

  int language_ = 0;
  TNodRoot* root_ = nullptr;
  THTMLBuffer page_;
};

TEST_F(AttributeGrids, GroupGridListsTheGroupsOfTheSetWithTheirLinks) {
  TAttribSet groups;
  AttribSetClear(groups);
  AttribSetInclude(groups, 3, true);
  AttribSetInclude(groups, 5, true);
  AttribSetInclude(groups, 900, true);  // no such group
  TNod* target = TNod::Create(ClassTNodFolder, "Keys", root_);
  std::string html = Render<THTMLGridGroup>(root_, groups, true, target, 7, std::string("KEY=2&"));
  EXPECT_NE(html.find(">Hall&nbsp;&lt;3&gt;<"), std::string::npos) << html;
  EXPECT_NE(html.find(">" + Escape(GroupFolder()->ItemById(5)->GetLabel(), kEscapeHtmlText) + "<"),
            std::string::npos);
  EXPECT_EQ(html.find(">" + Escape(GroupFolder()->ItemById(4)->GetLabel(), kEscapeHtmlText) + "<"),
            std::string::npos);
  EXPECT_NE(html.find("Keys-7?KEY=2&amp;GROUPID=3&amp;"), std::string::npos) << html;
  EXPECT_NE(html.find(">" + GetText(kTextGroup) + "<"), std::string::npos);
  // Without a link node there is no link column.
  html = Render<THTMLGridGroup>(root_, groups, false, nullptr, 0, std::string());
  EXPECT_EQ(html.find("GROUPID"), std::string::npos);

  // The tree items: the label, the number as the link.
  TCurrentPageScope scope(&page_);
  page_.Reset();
  THTMLTreeGroup* tree = new THTMLTreeGroup(root_, nullptr, "Groups", false, false, "");
  AddGroupTreeItems(*tree, nullptr, groups);
  int deepest = 0;
  std::string records = tree->Serialize(deepest);
  EXPECT_NE(records.find("Hall&nbsp;&lt;3&gt;"), std::string::npos) << records;
  EXPECT_NE(records.find("\\t3\\t"), std::string::npos) << records;
  EXPECT_EQ(tree->ItemCount, 2);
}

TEST_F(AttributeGrids, ZoneListKeepsTheZonesOfItsFilter) {
  TNodAttribZone* hall = ZoneFolder()->CreateZone();
  TNodAttribZone* roof = ZoneFolder()->CreateZone();
  ASSERT_NE(hall, nullptr);
  ASSERT_NE(roof, nullptr);
  SetAsText(*hall->ChildById(kZoneTitle), "Hall");
  SetAsText(*roof->ChildById(kZoneTitle), "Roof");
  // No zone is in alarm: the alarm lists are empty, the full list holds both with their state names.
  std::string all = Render<THTMLGridZone>(ZoneFolder(), nullptr, kZoneListAll, 20);
  EXPECT_NE(all.find(">Hall<"), std::string::npos) << all;
  EXPECT_NE(all.find(">Roof<"), std::string::npos);
  EXPECT_NE(all.find("title=\"" + Escape(ZoneStateName(kZoneStandby), kEscapeHtmlText) + "\""),
            std::string::npos)
      << all;
  for (int32_t filter : {kZoneListAlarmIS, kZoneListAlarm, kZoneListAlarmOS}) {
    std::string html = Render<THTMLGridZone>(ZoneFolder(), nullptr, filter, 20);
    EXPECT_EQ(html.find(">Hall<"), std::string::npos) << filter;
  }
}

}  // namespace
