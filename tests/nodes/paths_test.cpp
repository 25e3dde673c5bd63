// Paths, look-up, iteration and moving of nodes, on a small tree under a root.
#include "nodes/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/binding.h"
#include "nodes/root.h"

namespace {

// A second folder class, to test class filters (it inherits from TNodFolder).
class TSubFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
};
constexpr TNodClass kSubFolderClass = {"TSubFolder", &ClassTNodFolder, NodInfoDefault(0, 0), &NodNew<TSubFolder>};
const TNodClass& TSubFolder::Class() const {
  return kSubFolderClass;
}

class TPathsTest : public ::testing::Test {
 protected:
  // :
  //   System
  //     Clock
  //     Zone          (TSubFolder)
  //   Net
  //     IP
  //       Http        (TSubFolder)
  //   Plant~A
  void SetUp() override {
    root = CreateNodRoot();
    system = Folder("System", root);
    clock = Folder("Clock", system);
    zone = Sub("Zone", system);
    net = Folder("Net", root);
    ip = Folder("IP", net);
    http = Sub("Http", ip);
    plant = Folder("Plant~A", root);
    root->RunStage(kNodStageStart);
  }
  void TearDown() override { root->Destroy(); }
  static TNod* Folder(const char* name, TNod* parent) { return TNod::Create(ClassTNodFolder, name, parent); }
  static TNod* Sub(const char* name, TNod* parent) { return TNod::Create(kSubFolderClass, name, parent); }
  std::vector<TNod*> All() const { return {root, system, clock, zone, net, ip, http, plant}; }
  static std::string Names(const std::vector<TNod*>& nodes) {
    std::string text;
    for (TNod* n : nodes) text += (text.empty() ? "" : " ") + (n != nullptr ? n->GetName() : "nil");
    return text;
  }
  static std::string ChildNames(const TNod* node) {
    std::vector<TNod*> nodes;
    for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) nodes.push_back(c);
    return Names(nodes);
  }

 public:  // the grammar table names these members
  TNodRoot* root = nullptr;
  TNod* rootAlias = nullptr;  // the root as a plain node, for tables of members
  TNod *system, *clock, *zone, *net, *ip, *http, *plant;
};

TEST_F(TPathsTest, PathGrammar) {
  struct Case {
    TNod* TPathsTest::*from;
    const char* path;
    TNod* TPathsTest::*expected;  // nullptr member: no node
  };
  TNod* TPathsTest::*none = nullptr;
  rootAlias = root;
  const Case cases[] = {
      {&TPathsTest::rootAlias, ":", &TPathsTest::rootAlias},
      {&TPathsTest::clock, ":", &TPathsTest::rootAlias},
      {&TPathsTest::rootAlias, ":SYSTEM", &TPathsTest::system},
      {&TPathsTest::rootAlias, ":system", &TPathsTest::system},
      {&TPathsTest::rootAlias, ":System.Clock", &TPathsTest::clock},
      {&TPathsTest::http, ":Net.IP.Http", &TPathsTest::http},
      {&TPathsTest::rootAlias, ":Plant~a", &TPathsTest::plant},
      {&TPathsTest::rootAlias, ":System.Clock and more", &TPathsTest::clock},  // cut at the blank
      {&TPathsTest::clock, ".", &TPathsTest::clock},
      {&TPathsTest::clock, "..", &TPathsTest::system},
      {&TPathsTest::clock, "...", &TPathsTest::rootAlias},
      {&TPathsTest::clock, "..Zone", &TPathsTest::zone},
      {&TPathsTest::clock, "...Net", &TPathsTest::net},
      {&TPathsTest::clock, "...Net.IP.Http", &TPathsTest::http},
      {&TPathsTest::net, ".IP.Http", &TPathsTest::http},
      {&TPathsTest::net, "Net.IP", &TPathsTest::ip},  // first name: the node itself
      {&TPathsTest::ip, "IP", &TPathsTest::ip},
      // Failures.
      {&TPathsTest::rootAlias, "", none},
      {&TPathsTest::rootAlias, " :System", none},
      {&TPathsTest::rootAlias, ":System.", none},
      {&TPathsTest::rootAlias, ":System.Clock.", none},
      {&TPathsTest::rootAlias, ":System..Clock", none},
      {&TPathsTest::rootAlias, ":Systems", none},
      {&TPathsTest::rootAlias, ":Syst", none},
      {&TPathsTest::rootAlias, ":Unknown.Clock", none},
      {&TPathsTest::net, "IP.Http", none},  // the first name is compared with the node's own
      {&TPathsTest::net, ".Http", none},
      {&TPathsTest::clock, "....", none},  // above the root
      {&TPathsTest::net, "Net.", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string((this->*c.from)->GetName()) + " -> \"" + c.path + "\"");
    TNod* expected = c.expected == nullptr ? nullptr : this->*c.expected;
    EXPECT_EQ(FindByPath(this->*c.from, c.path), expected);
  }
  EXPECT_EQ(FindByPathOfClass(root, ":System.Zone", kSubFolderClass), zone);
  EXPECT_EQ(FindByPathOfClass(root, ":System.Clock", kSubFolderClass), nullptr);
  EXPECT_EQ(FindByPathOfClass(root, ":System.Zone", ClassTNodFolder), zone)
      << "class tests include descendants";
}

TEST_F(TPathsTest, BuiltPaths) {
  EXPECT_EQ(root->GetPath(), ":");
  EXPECT_EQ(http->GetPath(), ":Net.IP.Http");
  EXPECT_EQ(GetPathFrom(http, net, true), "Net.IP.Http");
  EXPECT_EQ(GetPathFrom(http, net, false), "IP.Http");
  EXPECT_EQ(GetPathFrom(http, http, true), "Http");
  EXPECT_EQ(GetPathFrom(http, http, false), "");
  EXPECT_EQ(GetPathFrom(http, clock, true), ":Net.IP.Http") << "not an ancestor: up to the root";
  EXPECT_EQ(GetPathFrom(http, root, true), ":Net.IP.Http");
  EXPECT_EQ(GetPathFrom(http, root, false), "Net.IP.Http");

  EXPECT_EQ(GetUrlPath(root), "/");
  EXPECT_EQ(GetUrlPath(http), "/Net/IP/Http");
  EXPECT_EQ(GetUrlPath(plant), "/Plant.A");
  SiteSettings().url = "http://site";
  EXPECT_EQ(GetUrl(clock), "http://site/System/Clock");
  SiteSettings().url.clear();

  // Deep paths are cut to 127 characters.
  TNod* deep = root;
  for (int i = 0; i < 10; ++i) deep = Folder("ABCDEFGHIJKLMNOPQRS", deep);
  EXPECT_EQ(deep->GetPath().size(), 127u);
  EXPECT_EQ(GetUrlPath(deep).size(), 127u);
}

TEST_F(TPathsTest, RelativePathsResolveBackToTheirTargetFromEveryNode) {
  EXPECT_EQ(GetRelativePath(clock, zone), "..Zone");
  EXPECT_EQ(GetRelativePath(net, http), ".IP.Http");
  EXPECT_EQ(GetRelativePath(clock, clock), ".");
  EXPECT_EQ(GetRelativePath(clock, system), "..");
  EXPECT_EQ(GetRelativePath(clock, root), "...");
  EXPECT_EQ(GetRelativePath(clock, http), "...Net.IP.Http");
  for (TNod* from : All()) {
    for (TNod* to : All()) {
      const std::string path = GetRelativePath(from, to);
      EXPECT_EQ(FindByPath(from, path), to) << from->GetPath() << " -> " << to->GetPath() << " via " << path;
    }
  }
  TNodRoot* other = CreateNodRoot();
  EXPECT_EQ(GetRelativePath(clock, other), "");
  other->Destroy();
}

TEST_F(TPathsTest, CreatePathMakesMissingLevelsAndStartsThem) {
  TNod* c = CreatePath(root, ":New.Inner.Leaf", kSubFolderClass);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetPath(), ":New.Inner.Leaf");
  EXPECT_EQ(&c->Class(), &kSubFolderClass);
  EXPECT_EQ(&c->Parent()->Class(), &ClassTNodFolder);
  EXPECT_EQ(c->State(), kNodStateRunning);
  EXPECT_EQ(CreatePath(system, ".Clock", kSubFolderClass), clock)
      << "an existing child of any class is taken";
  EXPECT_EQ(CreatePath(system, "Extra", ClassTNodFolder)->GetPath(), ":System.Extra");
  EXPECT_EQ(CreatePath(root, ":my value.2nd", ClassTNodFolder)->GetPath(), ":my_value.nd");
  for (const char* bad : {"", ":", ".", ":A..B", ":A.123", ":!!", ":A."}) {
    EXPECT_EQ(CreatePath(root, bad, ClassTNodFolder), nullptr) << bad;
  }
  // Levels are made one after the other: those before the bad one stay.
  EXPECT_EQ(ChildNames(FindByPath(root, ":A")), "");
}

TEST_F(TPathsTest, TreeRelations) {
  EXPECT_TRUE(IsInside(http, net));
  EXPECT_TRUE(IsInside(http, http));
  EXPECT_TRUE(IsInside(http, root));
  EXPECT_FALSE(IsInside(net, http));
  EXPECT_FALSE(IsInside(http, system));
  EXPECT_FALSE(IsInside(http, nullptr));
  EXPECT_EQ(DepthBelow(http, root), 3);
  EXPECT_EQ(DepthBelow(http, net), 2);
  EXPECT_EQ(DepthBelow(http, http), 0);
  EXPECT_EQ(DepthBelow(http, system), 0);
  EXPECT_EQ(FindAncestorOfClass(http, ClassTNodFolder), ip);
  EXPECT_EQ(FindAncestorOfClass(http, kSubFolderClass), nullptr) << "the node itself is excluded";
  EXPECT_EQ(FindAncestorOfClass(root, ClassTNodFolder), nullptr);
  EXPECT_FALSE(IsInModel(http));
  ip->RunStage(kNodStageModel);
  EXPECT_TRUE(IsInModel(http));
  EXPECT_TRUE(IsInModel(ip));
  EXPECT_FALSE(IsInModel(net));
}

TEST_F(TPathsTest, ChildAndSiblingIteration) {
  TNod* a = Sub("A", system);  // System: Clock, Zone(sub), A(sub)
  EXPECT_EQ(ChildAt(system, 0), system);
  EXPECT_EQ(ChildAt(system, 1), clock);
  EXPECT_EQ(ChildAt(system, 3), a);
  EXPECT_EQ(ChildAt(system, 4), nullptr);
  EXPECT_EQ(ChildAt(system, -1), nullptr);

  std::vector<TNod*> seen;
  for (TNod* cursor = nullptr; NextChild(system, cursor);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "Clock Zone A");
  seen.clear();
  for (TNod* cursor = nullptr; NextChildOfClass(system, cursor, kSubFolderClass);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "Zone A");
  seen.clear();
  for (TNod* cursor = nullptr; PrevChildOfClass(system, cursor, ClassTNodFolder);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "A Zone Clock");
  EXPECT_EQ(FirstChildOfClass(system, kSubFolderClass), zone);
  EXPECT_EQ(LastChildOfClass(system, kSubFolderClass), a);
  EXPECT_EQ(NthChildOfClass(system, kSubFolderClass, 2), a);
  EXPECT_EQ(NthChildOfClass(system, kSubFolderClass, 3), nullptr);
  EXPECT_EQ(NthChildOfClass(system, kSubFolderClass, 0), nullptr);
  EXPECT_EQ(CountChildrenOfClass(system, kSubFolderClass), 2);
  EXPECT_EQ(CountChildrenOfClass(clock, ClassTNod), 0);

  EXPECT_EQ(FirstSiblingOfClass(zone, kSubFolderClass), zone) << "the node itself possibly";
  EXPECT_EQ(FirstSiblingOfClass(a, ClassTNodFolder), clock);
  EXPECT_EQ(LastSiblingOfClass(clock, kSubFolderClass), a);
  EXPECT_EQ(PrevSiblingOfClass(a, kSubFolderClass), zone);
  EXPECT_EQ(PrevSiblingOfClass(zone, kSubFolderClass), nullptr);
  EXPECT_EQ(NextSiblingOfClass(clock, kSubFolderClass), zone);
  EXPECT_EQ(NextSiblingOfClass(a, ClassTNod), nullptr);
}

TEST_F(TPathsTest, SubtreeWalks) {
  std::vector<TNod*> walk;
  for (TNod* n = root; n != nullptr; n = NodNextInTree(n, root, false)) walk.push_back(n);
  EXPECT_EQ(Names(walk), ": System Clock Zone Net IP Http Plant~A");
  walk.clear();
  for (TNod* n = system; n != nullptr; n = NodNextInTree(n, system, false)) walk.push_back(n);
  EXPECT_EQ(Names(walk), "System Clock Zone") << "bounded by the subtree root";
  EXPECT_EQ(NodNextInTree(http, net, false), nullptr);
  EXPECT_EQ(NodNextInTree(http, root, false), plant);
  EXPECT_EQ(NodNextInTree(net, root, true), plant) << "climbing skips the children";
  EXPECT_EQ(NextInTreeOfClass(root, root, kSubFolderClass), zone);
  EXPECT_EQ(NextInTreeOfClass(zone, root, kSubFolderClass), http);
  EXPECT_EQ(CountInTreeOfClass(root, kSubFolderClass), 2);
  EXPECT_EQ(CountInTreeOfClass(root, ClassTNod), 7) << "the node itself is not counted";
  EXPECT_EQ(CountInTreeOfClass(http, ClassTNod), 0);
  EXPECT_EQ(NthInTreeOfClass(root, kSubFolderClass, 2), http);
  EXPECT_EQ(NthInTreeOfClass(root, kSubFolderClass, 3), nullptr);
}

TEST_F(TPathsTest, DeletingAndDeferredFreeingByClass) {
  Sub("S2", system);
  EXPECT_TRUE(DeleteChildrenOfClass(system, kSubFolderClass));
  EXPECT_EQ(ChildNames(system), "Clock");
  EXPECT_FALSE(DeleteChildrenOfClass(system, kSubFolderClass));
  EXPECT_TRUE(FreeChildrenOfClassLater(ip, kSubFolderClass));
  EXPECT_TRUE(http->PendingFree);
  EXPECT_EQ(root->CyclicCount(), 1u);
  EXPECT_FALSE(FreeChildrenOfClassLater(clock, ClassTNod));
  root->RunCycle();  // the first pass only starts the tree
  root->RunCycle();
  EXPECT_EQ(ChildNames(ip), "");
}

class TMoveTest : public TPathsTest {
 protected:
  void SetUp() override {
    TPathsTest::SetUp();
    // Parent P: two built-in children, then three movable ones.
    p = Folder("P", root);
    for (const char* name : {"B1", "B2"}) {
      TNod* b = Folder(name, p);
      b->SetFlags(b->Flags() | kNodBuiltIn);
    }
    m1 = Folder("M1", p);
    m2 = Folder("M2", p);
    m3 = Folder("M3", p);
  }
  TNod *p, *m1, *m2, *m3;
};

TEST_F(TMoveTest, MovesAmongSiblings) {
  struct Case {
    const char* node;
    int how;
    bool moved;
    const char* order;
  };
  const Case cases[] = {
      {"M3", kMoveFirst, true, "B1 B2 M3 M1 M2"},  // stops behind the built-in children
      {"M3", kMoveFirst, false, "B1 B2 M3 M1 M2"},
      {"M3", kMoveUp, false, "B1 B2 M3 M1 M2"},  // the previous sibling is built-in
      {"M1", kMoveUp, true, "B1 B2 M1 M3 M2"},
      {"M1", kMoveDown, true, "B1 B2 M3 M1 M2"},
      {"M1", kMoveLast, true, "B1 B2 M3 M2 M1"},
      {"M1", kMoveLast, false, "B1 B2 M3 M2 M1"},
      {"M1", kMoveDown, false, "B1 B2 M3 M2 M1"},
      {"B1", kMoveLast, false, "B1 B2 M3 M2 M1"},  // built-in nodes never move
      {"M2", 7, false, "B1 B2 M3 M2 M1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " how " + std::to_string(c.how));
    EXPECT_EQ(MoveAmongSiblings(p->FindChildByName(c.node), c.how), c.moved);
    EXPECT_EQ(ChildNames(p), c.order);
    EXPECT_EQ(p->FirstChild()->GetName(), "B1");
  }
  EXPECT_FALSE(MoveAmongSiblings(root, kMoveFirst)) << "no parent";
  EXPECT_TRUE(MoveAmongSiblingsBy(m1, kMoveUp, 2));
  EXPECT_EQ(ChildNames(p), "B1 B2 M1 M3 M2");
  EXPECT_TRUE(MoveAmongSiblingsBy(m1, kMoveDown, 0)) << "at least once";
  EXPECT_EQ(ChildNames(p), "B1 B2 M3 M1 M2");
}

TEST_F(TMoveTest, MoveBeforeAndAfter) {
  TNod* b2 = p->FindChildByName("B2");
  EXPECT_TRUE(MoveBefore(m3, m1));
  EXPECT_EQ(ChildNames(p), "B1 B2 M3 M1 M2");
  EXPECT_TRUE(MoveBefore(m3, m2));
  EXPECT_EQ(ChildNames(p), "B1 B2 M1 M3 M2");
  EXPECT_TRUE(MoveAfter(m1, m2));
  EXPECT_EQ(ChildNames(p), "B1 B2 M3 M2 M1");
  EXPECT_TRUE(MoveAfter(m1, b2));
  EXPECT_EQ(ChildNames(p), "B1 B2 M1 M3 M2");
  EXPECT_FALSE(MoveBefore(m2, b2)) << "not before a built-in node";
  EXPECT_FALSE(MoveBefore(m2, nullptr));
  EXPECT_FALSE(MoveBefore(m2, m2));
  EXPECT_FALSE(MoveAfter(m2, m2));
  EXPECT_FALSE(MoveAfter(b2, m2)) << "a built-in node never moves";
  EXPECT_FALSE(MoveAfter(m2, clock)) << "not a sibling";
  EXPECT_EQ(ChildNames(p), "B1 B2 M1 M3 M2");
}

TEST_F(TMoveTest, ReparentRefusesMovesThatWouldBreakTheTree) {
  EXPECT_FALSE(Reparent(net, http, false, "")) << "into its own subtree";
  EXPECT_FALSE(Reparent(net, net, false, "")) << "into itself";
  EXPECT_FALSE(Reparent(p->FindChildByName("B1"), system, false, "")) << "built-in";
  EXPECT_FALSE(Reparent(root, system, false, "")) << "no parent";
  EXPECT_FALSE(Reparent(m1, nullptr, false, ""));
  TNodRoot* other = CreateNodRoot();
  EXPECT_FALSE(Reparent(m1, other, false, "")) << "another tree";
  other->Destroy();
  EXPECT_EQ(ChildNames(p), "B1 B2 M1 M2 M3");
  EXPECT_EQ(ChildNames(net), "IP");
}

TEST_F(TMoveTest, ReparentMovesFirstAmongMovableChildrenAndSolvesNameClashes) {
  EXPECT_TRUE(Reparent(ip, p, false, ""));
  EXPECT_EQ(ip->Parent(), p);
  EXPECT_EQ(ChildNames(p), "B1 B2 IP M1 M2 M3");
  EXPECT_EQ(ChildNames(net), "");
  EXPECT_EQ(FindByPath(root, ":P.IP.Http"), http);
  EXPECT_TRUE(Reparent(zone, p, true, ""));
  EXPECT_EQ(ChildNames(p), "B1 B2 IP M1 M2 M3 Zone") << "keep order: at the end";

  TNod* other_m1 = Folder("M1", system);
  EXPECT_TRUE(Reparent(other_m1, p, true, ""));
  EXPECT_EQ(other_m1->GetName(), "M4") << "M + one digit, the first free";
  EXPECT_EQ(ChildNames(p), "B1 B2 IP M1 M2 M3 Zone M4");
}

TEST_F(TMoveTest, MoveByPath) {
  EXPECT_TRUE(MoveByPath(root, ":Net.IP", ":System", true));
  EXPECT_EQ(FindByPath(root, ":System.IP.Http"), http);
  EXPECT_FALSE(MoveByPath(root, ":Net.Nothing", ":System", true));
  EXPECT_FALSE(MoveByPath(root, ":System", ":System.IP", true));
  EXPECT_FALSE(MoveByPath(root, ":System", ":Nowhere", true));
}

}  // namespace
