/*
 * Exercises the preferences node that a tree top declares as its child 19: defaults, clamping of
 * written values, notification of the graph menu, and saving and loading. The fixture swaps the
 * global GraphMenuUpdateHook for a recorder and puts the old one back at the end. GraphKind and
 * WorkAreaSize are read without naming a node, so they outlive a single tree, and the save test
 * sets them back to 0 before it ends. SystemPreferences follows the node declared last and becomes
 * null when that node is destroyed.
 */
#include "nodes/display_preferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/zod.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "tests/nodes/test_tree.h"

// A tree top that names its child 19 as the system node does.
class TPrefTop : public TTestTop {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override {
    return id == 19 ? "Pref" : TTestTop::GetChildName(id);
  }
};
// A const object at namespace scope has internal linkage in C++; extern gives this one external
// linkage although it is defined here.
extern const TNodClass ClassTPrefTop = {"TPrefTop", &ClassTTestTop, NodInfoDefault(0, 0), &NodNew<TPrefTop>};
const TNodClass& TPrefTop::Class() const {
  return ClassTPrefTop;
}

namespace {

// The hook is a plain function pointer and carries no context, so the record has to be a global,
// emptied in SetUp.
std::vector<int> g_menuUpdates;
void RecordMenuUpdate(uint8_t kind) {
  g_menuUpdates.push_back(kind);
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_menuUpdates.clear();
    saved_ = GraphMenuUpdateHook;
    // Installed before the tree is made, so an update sent while declaring or starting would be
    // recorded too; the exact lists expected below rule that out.
    GraphMenuUpdateHook = &RecordMenuUpdate;
    top = Make();
    pref = Declare(top);
  }
  void TearDown() override {
    // Trees go first, while the recorder is still in place; only then does the previous hook
    // return.
    for (TNod* t : tops) t->Destroy();
    GraphMenuUpdateHook = saved_;
  }
  TNod* Make() {
    TNod* t = TNod::Create(ClassTPrefTop, ":", nullptr);
    t->RunStage(kNodStageStart);
    tops.push_back(t);
    return t;
  }
  // Declared the way the system node declares it, then started with its tree.
  TNodSystemPreferences* Declare(TNod* parent) {
    // The cast gives null both for a refused declaration and for a node of another class, hence
    // the check before the start.
    auto* p = dynamic_cast<TNodSystemPreferences*>(
        parent->DeclareProperty(19, ClassTNodSystemPreferences, 0xB7, 0));
    EXPECT_NE(p, nullptr);
    if (p != nullptr) p->RunStage(kNodStageStart);
    return p;
  }
  // Dereferences without a check, so the id must be a declared one; 2, for example, has no child.
  TNod& Child(int32_t id) { return *pref->ChildById(id); }

  void (*saved_)(uint8_t) = nullptr;
  std::vector<TNod*> tops;
  TNod* top = nullptr;
  TNodSystemPreferences* pref = nullptr;
};

TEST_F(PreferencesTest, ChildrenDefaultsAndClamps) {
  ASSERT_NE(pref, nullptr);
  EXPECT_EQ(SystemPreferences(), pref);
  struct Row {
    int32_t id;
    const char* name;
    const char* value;
  } const children[] = {{1, "DefZOPPort", "81"},
                        {3, "DOTestDelay", "300"},
                        {4, "ScSize", "0"},
                        {5, "Ping", "False"},
                        {6, "Graph", "0"}};
  for (const Row& c : children) {
    ASSERT_NE(pref->ChildById(c.id), nullptr) << c.name;
    EXPECT_EQ(pref->ChildById(c.id)->GetName(), c.name);
    EXPECT_EQ(GetAsText(Child(c.id)), c.value) << c.name;
  }
  EXPECT_EQ(pref->ChildById(2), nullptr);
  EXPECT_FALSE(pref->Ping());
  EXPECT_EQ(EffectiveGraphKind(), kGraphHtml5);  // the default 0 counts as "HTML 5"

  // Graph: clamped to 0..4; a change tells the graph folder's menu.
  SetAsLong(Child(kPrefGraph), 9);
  EXPECT_EQ(GraphKind(), kGraphNone);
  // The hook is told the clamped kind: 9 is stored as 4 and reported as 4.
  EXPECT_EQ(g_menuUpdates, std::vector<int>{4});
  SetAsLong(Child(kPrefGraph), 4);  // unchanged: nothing told
  SetAsLong(Child(kPrefGraph), -3);
  EXPECT_EQ(GraphKind(), 0);
  // Writing 4 again left no entry, and -3 arrived as 0.
  EXPECT_EQ(g_menuUpdates, (std::vector<int>{4, 0}));
  // ScSize: clamped to 0..3, tells nobody.
  SetAsLong(Child(kPrefScSize), 7);
  EXPECT_EQ(WorkAreaSize(), 3);
  EXPECT_EQ(GetAsLong(Child(kPrefScSize)), 3);
  EXPECT_EQ(g_menuUpdates.size(), 2u);
  // DOTestDelay below 1 is set back to 1.
  SetAsLong(Child(kPrefDOTestDelay), 0);
  EXPECT_EQ(GetAsLong(Child(kPrefDOTestDelay)), 1);
  SetAsLong(Child(kPrefDOTestDelay), 45);
  EXPECT_EQ(GetAsLong(Child(kPrefDOTestDelay)), 45);
  SetAsBoolean(Child(kPrefPing), true);
  EXPECT_TRUE(pref->Ping());
}

TEST_F(PreferencesTest, KernelWideValuesComeBackFromTheApplicationFile) {
  SetAsLong(Child(kPrefGraph), 2);
  SetAsLong(Child(kPrefScSize), 1);
  SetAsLong(Child(kPrefDefZOPPort), 8081);
  TZOD stream(0, 4096);
  ASSERT_TRUE(SaveToStream(top, &stream, true));
  // Clears the kernel-wide values after saving, so the 2 and 1 expected below can only come from
  // the stream. The port needs no such reset, since the second tree has a node of its own.
  SetAsLong(Child(kPrefGraph), 0);
  SetAsLong(Child(kPrefScSize), 0);
  TNod* other = Make();
  // Declared before loading: the load fills this node instead of making a new one, so the pointer
  // stays valid.
  TNodSystemPreferences* loaded = Declare(other);
  ASSERT_TRUE(LoadTree(other, &stream));
  EXPECT_EQ(SystemPreferences(), loaded);
  EXPECT_EQ(GraphKind(), 2);
  EXPECT_EQ(WorkAreaSize(), 1);
  EXPECT_EQ(GetAsLong(*loaded->ChildById(kPrefDefZOPPort)), 8081);
  // Freeing the node clears the reference.
  loaded->Destroy();
  EXPECT_EQ(SystemPreferences(), nullptr);
  // The first tree's node is still alive, and writing through it puts the kernel-wide values back
  // to 0 for later tests.
  SetAsLong(Child(kPrefGraph), 0);
  SetAsLong(Child(kPrefScSize), 0);
}

}  // namespace
