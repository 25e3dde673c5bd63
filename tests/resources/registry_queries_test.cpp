// The registry's queries: the resource lists of the status pages with their captions, the site label of a
// node, and the numbering of trace blocks from their resources' labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/hook.h"
#include "nodes/class_factory.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/registry.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"
#include "tree/system/display_preferences.h"

namespace {

// A trace block as the history blocks will be: its class is named like theirs and it takes its number.
class TFakeTrace : public TNodFnct, public TTraceNumbering {
 public:
  const TNodClass& Class() const override;
  void SetTraceId(int16_t id) override { Id = id; }
  int16_t Id = 0;
};
// Defined after TFakeTrace because its creator is instantiated from that type, while Class()
// returns this object. That is why Class() is only declared inside the class and gets its body
// below.
const TNodClass FakeTraceClass = {"TNodFnctTrace", &ClassTNodFnct, NodInfoDefault(kKindNil, 0),
                                  NodCreatorOf<TFakeTrace>()};
const TNodClass& TFakeTrace::Class() const {
  return FakeTraceClass;
}

// Joins the names in vector order, so a comparison with the result checks the order as well as the
// membership. An empty list gives an empty string.
std::string Names(const std::vector<TNod*>& nodes) {
  std::string out;
  for (TNod* n : nodes) out += (out.empty() ? "" : ",") + n->GetName();
  return out;
}

// Builds a small tree: A sits directly under the registry, B and C inside the folder Hall. All
// three hold group 0, and only C has equipment 2, which is what the filter cases tell them apart
// by.
class RegistryQueries : public ::testing::Test {
 protected:
  // Declared before rig_, so it is constructed before the rig and destroyed after it.
  TKeptProcessState kept_;  // the site settings a test sets
  void SetUp() override {
    folder_ = rig_.Add(ClassTNodFolder, "Hall", &rig_.Registry());
    a_ = rig_.AddResource("A");
    b_ = rig_.AddResource("B", folder_);
    c_ = rig_.AddResource("C", folder_);
    AttribSetInclude(all_, 0, true);
    for (TNodRess* r : {a_, b_, c_}) static_cast<TNodPropAttribSet*>(r->ChildById(kRessGroup))->SetSet(all_);
    SetChildLong(*c_, kRessEquipment, 2);
    rig_.RunSeconds(4);
  }
  // Takes the query by value and overwrites its Groups with the fixture's set, so the cases need
  // not fill it in. A query that must keep its own groups has to call the registry directly.
  std::string List(TResourceQuery q, std::string* caption = nullptr) {
    q.Groups = all_;
    std::vector<TNod*> out;
    std::string text;
    rig_.Registry().ListResourcesOfClass(out, q, text);
    if (caption != nullptr) *caption = text;
    return Names(out);
  }
  TResourceRig rig_;
  TNod* folder_ = nullptr;
  TNodRess *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
  TAttribSet all_ = {};
};

TEST_F(RegistryQueries, ListsByScopeFiltersAndCaption) {
  SetAsBoolean(*b_, false);  // disabled: out of service
  c_->SetFault(true);
  rig_.RunMs(200);
  // Fields a case leaves out keep their defaults. Rejecting what is out of service drops the
  // disabled B and the switched-off client, which leaves "A,C".
  struct {
    const char* Name;
    TResourceQuery Query;
    const char* Listed;
  } const cases[] = {
      // The registry's own data-center client (switched off) is a resource of the registry as well.
      {"everything", {}, "RZEPCust,A,B,C"},
      {"inside the folder", {.Scope = folder_}, "B,C"},
      {"direct children of the registry", {.Scope = &rig_.Registry(), .DirectOnly = true}, "RZEPCust,A"},
      {"the scope alone", {.Scope = b_, .Single = true}, "B"},
      {"in service only", {.StatusFilter = kListFilterOn | kListRejectOutOfService}, "A,C"},
      {"faults only", {.StatusFilter = kListFilterOn | kListRejectNoFault}, "C"},
      {"state bits without bit 0 still filter", {.StatusFilter = kListRejectNoFault}, "C"},
      {"automatic only (no mode counts as automatic)", {.StatusFilter = kListRejectStateOff}, ""},
      {"manual removed", {.StatusFilter = kListRejectStateOn}, "RZEPCust,A,B,C"},
      {"equipment 2", {.Equipment = 2}, "C"},
      {"exact class of another id", {.ClassId = 63, .ExactClass = true}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.Query), c.Listed) << c.Name;
  std::string caption;
  List({}, &caption);
  // The count is the number of listed nodes: RZEPCust, A, B and C make 4.
  EXPECT_EQ(caption, "Tous les \xE9tats (4)");
  List({.Scope = folder_}, &caption);
  EXPECT_EQ(caption, "Etat de \"" + folder_->GetLabel() + "\" (2)");
  List({.Scope = &rig_.Registry(), .DirectOnly = true, .CaptionMax = 8}, &caption);
  // CaptionMax cuts the finished caption to 8 characters, so the label and the count are lost with
  // the rest.
  EXPECT_EQ(caption, "Etat rac");
  // A viewer without a shared group sees nothing.
  std::vector<TNod*> out;
  TResourceQuery none;
  // Called directly because List() would fill in the groups. With nothing listed, the caption
  // carries no count at all.
  rig_.Registry().ListResourcesOfClass(out, none, caption);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(caption, "Tous les \xE9tats");
  // A node set as scope lists its members.
  auto* set = static_cast<TNodSet*>(rig_.Add(ClassTNodSet, "Pumps", &rig_.Root()));
  // C is added before A so that the expected "C,A" shows the set's member order being kept.
  set->AddMember(c_);
  set->AddMember(a_);
  EXPECT_EQ(List({.Scope = set}, &caption), "C,A");
  EXPECT_EQ(caption, "Ensemble \"Pumps\" (2)");
}

TEST_F(RegistryQueries, SiteLabelOfANode) {
  TNodFolderRessource& reg = rig_.Registry();
  SiteSettings().Label = "Plant";
  EXPECT_EQ(reg.GetSiteLabelOf(nullptr), "");
  // No site node stands above B, so the label comes from the site settings; D below takes the
  // label of the site node that holds it.
  EXPECT_EQ(reg.GetSiteLabelOf(b_), "Plant");
  TNod* site = rig_.Add(NodClassById(544), "Remote", &reg);
  TNodRess* inside = rig_.AddResource("D", site);
  EXPECT_EQ(reg.GetSiteLabelOf(inside), site->GetLabel());
  EXPECT_EQ(reg.FindSiteByIdentity("", ClassTNodRess), nullptr);
  EXPECT_EQ(reg.FindSiteByIdentity("X", ClassTNodRess), nullptr);
}

TEST_F(RegistryQueries, TracesAreNumberedFromTheirResourcesLabels) {
  // One trace for A, two for B and one for C cover the three outcomes: numbered, refused as
  // ambiguous, and refused for lack of a label, since only A gets one.
  auto* one = static_cast<TFakeTrace*>(rig_.Add(FakeTraceClass, "F0001", a_->FnctFolder()));
  rig_.Add(FakeTraceClass, "F0001", b_->FnctFolder());
  rig_.Add(FakeTraceClass, "F0002", b_->FnctFolder());
  rig_.Add(FakeTraceClass, "F0001", c_->FnctFolder());
  SetChildText(*a_, kRessZNVarLabel, "R042");
  std::string report;
  ASSERT_TRUE(NumberTracesFromLabelsHook(report));  // the registry answers the preferences page
  EXPECT_EQ(one->Id, 42);
  // The literal is split before "e" because a hex escape takes every hex digit that follows: \xE9e
  // would be read as one oversized character.
  EXPECT_EQ(report,
            "La trace de la ressource A a bien \xE9t\xE9 num\xE9rot\xE9"
            "e\r"
            "La ressource B a plus d'une trace\r"
            "La ressource C n'a pas de num\xE9ro ZelNet\r");
}

// At namespace scope because the hook's lambda captures nothing and must still reach it.
std::vector<std::string> MenuEntries;

TEST(RegistryMenu, TheRegistryAddsItsTwoMenuEntriesWhenItStarts) {
  std::vector<std::string>& entries = MenuEntries;
  entries.clear();
  // Installed before the rig, whose construction starts the registry; a later hook would miss both
  // entries.
  TScopedHook menu(AddNodeToGUIMenuHook,
                   [](TNod& node, int group, int8_t level, uint32_t text, int32_t page) {
                     // The registry's own entries (other built-in nodes add theirs).
                     if (!node.IsOfClass(ClassTNodFolderRessource)) return;
                     MenuEntries.push_back(std::to_string(group) + "/" + std::to_string(level) + "/" +
                                           std::to_string(text) + "/" + std::to_string(page));
                   });
  TResourceRig rig;
  // An ASSERT, since indexing a shorter vector below would be undefined.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "1/1/" + std::to_string(kTextMenuStatus) + "/65");
  EXPECT_EQ(entries[1], "2/3/" + std::to_string(kTextMenuResources) + "/0");
}

}  // namespace
