// Look-ups by name and serial number in large folders: the answers through the indexes are those of a plain
// walk in child order, whatever was added, freed, renamed, renumbered or moved before; a look-up makes no
// copy of the children's names.
#include "nodes/child_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/fields.h"
#include "nodes/paths.h"
#include "testing/allocations.h"
#include "testing/tree.h"

namespace {

// A folder whose properties take their names from it ("P<id>"), mixed among named children.
class TNamingFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override { return "P" + std::to_string(id); }
};
ORVO_NOD_CLASS_DEFINE(TNamingFolder, TNodFolder, NodInfoDefault(0, 0));

// The answers of a plain walk, written out here as the reference.
TNod* WalkByName(const TNod* parent, std::string_view name) {
  const std::string node_name = MakeNodeName(name);
  if (node_name.empty()) return nullptr;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (SameText(c->GetName(), node_name)) return c;
  }
  return nullptr;
}

// A path of upper-case names separated by "." below the parent: children in order, a name that ends where
// the path ends or at a "." (names may hold dots themselves).
TNod* WalkByPath(const TNod* parent, std::string_view path) {
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling()) {
    std::string name = c->GetName().substr(0, kNodeNameMax);
    for (char& ch : name) ch = UpCaseChar(ch);
    if (name.empty() || path.substr(0, name.size()) != name) continue;
    if (path.size() == name.size()) return c;
    if (path[name.size()] != '.' || path.size() == name.size() + 1) continue;
    if (TNod* found = WalkByPath(c, path.substr(name.size() + 1))) return found;
  }
  return nullptr;
}

TNod* WalkBySerial(const TNod* top, int32_t serial) {
  for (const TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false)) {
    if (serial != 0 && n->Serial() == serial) return const_cast<TNod*>(n);
  }
  return nullptr;
}

class ChildIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TNod::Create(ClassTTreeTop, ":", nullptr);
    static_cast<TTreeTop*>(top_)->NextSerial = 2;  // numbering on
  }
  void TearDown() override { top_->Destroy(); }
  TNod* top_ = nullptr;
};

}  // namespace

TEST_F(ChildIndexTest, LookUpsFollowEveryChangeOfALargeFolder) {
  // Names from a small pool so that duplicates, case variants and dotted names meet; properties with
  // worked-out names among them; children moved between two large folders.
  const std::vector<std::string> pool = {"Pump", "PUMP", "pump", "Valve.1", "Valve", "1",    "Tank~A", "P3",
                                         "P7",   "A.B",  "A",    "B",       "Zone",  "zone", "Meter",  "x"};
  TNod* folders[2] = {TNod::Create(ClassTNamingFolder, "F0", top_),
                      TNod::Create(ClassTNamingFolder, "F1", top_)};
  std::mt19937 random(21);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<TNod*> nodes;
  for (int i = 0; i < 120; ++i) {
    TNod* parent = folders[i % 2];
    nodes.push_back(TNod::Create(ClassTNodFolder, pool[pick(pool.size())] + std::to_string(i % 7), parent));
  }
  for (int i = 0; i < 40; ++i) TNod::Create(ClassTNodFolder, "Sub", nodes[pick(nodes.size())]);
  for (int id = 1; id <= 10; ++id) TNod::Create(ClassTNodProperty, "", folders[id % 2])->SetId(id);

  auto check = [&](int step) {
    for (TNod* folder : folders) {
      for (const std::string& base : pool) {
        for (const std::string& name : {base, base + "3", base + "0", base + "0.SUB"}) {
          ASSERT_EQ(folder->FindChildByName(name), WalkByName(folder, name))
              << "step " << step << " " << name;
          std::string upper = name;
          for (char& ch : upper) ch = UpCaseChar(ch);
          ASSERT_EQ(FindByPath(folder, "." + upper), WalkByPath(folder, upper))
              << "step " << step << " " << upper;
        }
      }
      ASSERT_EQ(folder->FindChildByName("p7"), WalkByName(folder, "p7")) << "step " << step;
    }
  };
  check(0);
  ASSERT_NE(folders[0]->ChildNameIndex(), nullptr);
  for (int step = 1; step <= 300; ++step) {
    TNod* node = nodes[pick(nodes.size())];
    switch (pick(5)) {
      case 0:  // renamed (refused when a sibling has the name)
        node->Rename(pool[pick(pool.size())] + std::to_string(pick(7)));
        break;
      case 1:  // named directly, duplicates allowed
        node->SetName(pool[pick(pool.size())] + std::to_string(pick(7)));
        break;
      case 2:  // freed and replaced by a new child
        node->Destroy();
        TNod::Create(ClassTNodFolder, pool[pick(pool.size())] + "0", folders[pick(2)]);
        break;
      case 3:  // moved under the other folder
        Reparent(node, node->Parent() == folders[0] ? folders[1] : folders[0], true, "Moved");
        break;
      default:  // moved among its siblings
        MoveAmongSiblings(node, static_cast<int>(pick(4)));
        break;
    }
    // The list of nodes keeps only live children of the two folders.
    std::vector<TNod*> live;
    for (TNod* folder : folders) {
      for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->IsOfClass(ClassTNodMajor)) live.push_back(c);
      }
    }
    nodes = live;
    check(step);
  }
}

TEST_F(ChildIndexTest, ALookUpInAFiveThousandChildFolderCopiesNoName) {
  TNod* folder = TNod::Create(ClassTNodFolder, "Big", top_);
  for (int i = 0; i < 5000; ++i) TNod::Create(ClassTNodFolder, "Sensor_long_nam" + std::to_string(i), folder);
  TNod* last = folder->FindChildByName("SENSOR_LONG_NAM4999");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName(), "Sensor_long_nam4999");

  // Each name is longer than a string keeps without allocating: a walk copying them would allocate
  // thousands of times.
  const uint64_t before = AllocationCount();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(folder->FindChildByName("sensor_long_nam4999"), last);
    ASSERT_EQ(FindByPath(top_, ":BIG.SENSOR_LONG_NAM4999"), last);
    ASSERT_EQ(folder->FindChildByName("sensor_long_nam5000"), nullptr);
  }
  EXPECT_LT(AllocationCount() - before, 400u);
}

TEST_F(ChildIndexTest, SerialLookUpsFollowRenumberingFreeingAndDuplicates) {
  std::vector<TNod*> nodes;
  for (int i = 0; i < 60; ++i) {
    TNod* parent = nodes.empty() || i % 3 == 0 ? top_ : nodes[static_cast<size_t>(i) / 2];
    nodes.push_back(TNod::Create(ClassTNodFolder, "N" + std::to_string(i), parent));
  }
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto check = [&](int step) {
    for (int32_t serial = 0; serial <= static_cast<TTreeTop*>(top_)->NextSerial; ++serial) {
      ASSERT_EQ(FindBySerial(top_, serial), WalkBySerial(top_, serial)) << "step " << step << " " << serial;
      for (TNod* n = top_->FirstChild(); n != nullptr; n = n->NextSibling()) {
        ASSERT_EQ(FindBySerial(n, serial), WalkBySerial(n, serial)) << "step " << step << " " << serial;
      }
    }
  };
  check(0);
  for (int step = 1; step <= 150; ++step) {
    std::vector<TNod*> live;
    for (TNod* n = NodNextInTree(top_, top_, false); n != nullptr; n = NodNextInTree(n, top_, false))
      live.push_back(n);
    TNod* node = live[pick(live.size())];
    switch (pick(3)) {
      case 0:  // renumbered, at times onto a number another node carries
        node->SetSerial(static_cast<int32_t>(pick(70)));
        break;
      case 1:  // freed with its subtree, then a new node
        if (live.size() > 10) node->Destroy();
        TNod::Create(ClassTNodFolder, "New", top_);
        break;
      default:  // moved under another node of the tree
        Reparent(node, live[pick(live.size())], true, "Moved");
        break;
    }
    check(step);
  }
}
