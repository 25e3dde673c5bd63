// Paths, look-up, iteration and moving of nodes, on a small tree under a root.
#include "nodes/paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "nodes/properties.h"
#include "nodes/root.h"

namespace {

// A second folder class, to test class filters (it inherits from TNodFolder).
class TSubFolder : public TNodFolder {
 public:
  // Adds nothing to the folder but a class of its own, so a filter on TSubFolder passes Zone and
  // Http, while a filter on TNodFolder passes the plain folders as well.
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS_DEFINE(TSubFolder, TNodFolder, NodInfoDefault(0, 0));

// An owner whose property's name can change with nothing else of the tree (a name worked out on each call).
class TNamingOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // The child's number is ignored, so each property that asks this owner for its name gets the
  // same text. Writing ChildName renames such a property without any call into the tree.
  std::string GetChildName(int32_t) const override { return ChildName; }
  std::string ChildName = "Prop";
};
ORVO_NOD_CLASS_DEFINE(TNamingOwner, TNodFolder, NodInfoDefault(0, 0));

// The members point to the nodes drawn below, and All() reads them without a check. A test that
// frees one of them and then calls All() has to put another node in its place first.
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
    Root = CreateNodRoot();
    // The order of creation is the order among siblings, on which the expected walks and child
    // lists of the tests depend.
    System = Folder("System", Root);
    Clock = Folder("Clock", System);
    Zone = Sub("Zone", System);
    Net = Folder("Net", Root);
    Ip = Folder("IP", Net);
    Http = Sub("Http", Ip);
    Plant = Folder("Plant~A", Root);
    // Starts the nodes made so far. Those a test adds afterwards are not covered by this call.
    Root->RunStage(kNodStageStart);
  }
  // Frees the whole tree with its root. A test that makes a second top has to free that one
  // itself.
  void TearDown() override { Root->Destroy(); }
  static TNod* Folder(const char* name, TNod* parent) { return TNod::Create(ClassTNodFolder, name, parent); }
  static TNod* Sub(const char* name, TNod* parent) { return TNod::Create(ClassTSubFolder, name, parent); }
  // Listed in the order of a walk through the tree, each parent before its children.
  std::vector<TNod*> All() const { return {Root, System, Clock, Zone, Net, Ip, Http, Plant}; }
  // Joins the names with blanks, so one string comparison checks both content and order. A null
  // pointer shows as "nil" instead of ending the test.
  static std::string Names(const std::vector<TNod*>& nodes) {
    std::string text;
    for (TNod* n : nodes) text += (text.empty() ? "" : " ") + (n != nullptr ? n->GetName() : "nil");
    return text;
  }
  static std::string ChildNames(const TNod* node) {
    std::vector<TNod*> nodes;
    // Follows the sibling links directly, so the order checks do not lean on the iteration
    // functions that are tested here too.
    for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) nodes.push_back(c);
    return Names(nodes);
  }

 public:  // the grammar table names these members
  TNodRoot* Root = nullptr;
  TNod* RootAlias = nullptr;  // the root as a plain node, for tables of members
  TNod *System, *Clock, *Zone, *Net, *Ip, *Http, *Plant;
};

// A leading ":" starts at the root. One leading dot is the node itself and each further one climbs
// a level: from Clock, "...Net" goes Clock, System, root, then down to Net. A path that starts
// with a name must start with the node's own name. Names match in full but without regard to
// letter case, so ":system" finds System and ":Syst" finds nothing.
TEST_F(TPathsTest, PathGrammar) {
  struct Case {
    TNod* TPathsTest::*From;
    const char* Path;
    TNod* TPathsTest::*Expected;  // nullptr member: no node
  };
  TNod* TPathsTest::*none = nullptr;
  // Root is a TNodRoot*, and a pointer to such a member does not convert to a pointer to a TNod*
  // member, so the table goes through this copy.
  RootAlias = Root;
  const Case cases[] = {
      {&TPathsTest::RootAlias, ":", &TPathsTest::RootAlias},
      {&TPathsTest::Clock, ":", &TPathsTest::RootAlias},
      {&TPathsTest::RootAlias, ":SYSTEM", &TPathsTest::System},
      {&TPathsTest::RootAlias, ":system", &TPathsTest::System},
      {&TPathsTest::RootAlias, ":System.Clock", &TPathsTest::Clock},
      {&TPathsTest::Http, ":Net.IP.Http", &TPathsTest::Http},
      {&TPathsTest::RootAlias, ":Plant~a", &TPathsTest::Plant},
      {&TPathsTest::RootAlias, ":System.Clock and more", &TPathsTest::Clock},  // cut at the blank
      {&TPathsTest::Clock, ".", &TPathsTest::Clock},
      {&TPathsTest::Clock, "..", &TPathsTest::System},
      {&TPathsTest::Clock, "...", &TPathsTest::RootAlias},
      {&TPathsTest::Clock, "..Zone", &TPathsTest::Zone},
      {&TPathsTest::Clock, "...Net", &TPathsTest::Net},
      {&TPathsTest::Clock, "...Net.IP.Http", &TPathsTest::Http},
      {&TPathsTest::Net, ".IP.Http", &TPathsTest::Http},
      {&TPathsTest::Net, "Net.IP", &TPathsTest::Ip},  // first name: the node itself
      {&TPathsTest::Ip, "IP", &TPathsTest::Ip},
      // Failures.
      {&TPathsTest::RootAlias, "", none},
      {&TPathsTest::RootAlias, " :System", none},
      {&TPathsTest::RootAlias, ":System.", none},
      {&TPathsTest::RootAlias, ":System.Clock.", none},
      {&TPathsTest::RootAlias, ":System..Clock", none},
      {&TPathsTest::RootAlias, ":Systems", none},
      {&TPathsTest::RootAlias, ":Syst", none},
      {&TPathsTest::RootAlias, ":Unknown.Clock", none},
      {&TPathsTest::Net, "IP.Http", none},  // the first name is compared with the node's own
      {&TPathsTest::Net, ".Http", none},
      {&TPathsTest::Clock, "....", none},  // above the root
      {&TPathsTest::Net, "Net.", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string((this->*c.From)->GetName()) + " -> \"" + c.Path + "\"");
    // A null pointer to member must not be applied to an object, so the rows that expect no node
    // are told apart first.
    TNod* expected = c.Expected == nullptr ? nullptr : this->*c.Expected;
    EXPECT_EQ(FindByPath(this->*c.From, c.Path), expected);
  }
  EXPECT_EQ(FindByPathOfClass(Root, ":System.Zone", ClassTSubFolder), Zone);
  // Clock exists, but as a plain folder: a node of the wrong class gives the same null as a
  // missing one.
  EXPECT_EQ(FindByPathOfClass(Root, ":System.Clock", ClassTSubFolder), nullptr);
  EXPECT_EQ(FindByPathOfClass(Root, ":System.Zone", ClassTNodFolder), Zone)
      << "class tests include descendants";
}

// Kept look-ups answer as the walk does, for every path from every node, after each change of the tree:
// renames, moves, frees, creations, a property's worked-out name, letter case, unknown paths.
TEST_F(TPathsTest, KeptLookUpsAnswerAsTheWalkAfterEveryChange) {
  auto* owner = static_cast<TNamingOwner*>(TNod::Create(ClassTNamingOwner, "Owner", System));
  // The 0 at the end means that no text is declared for the name, so the property asks its owner
  // through GetChildName.
  TNod* prop = owner->DeclareProperty(1, ClassTNodPropLong, kNodDeclared, 0);
  ASSERT_NE(prop, nullptr);
  // Put below the property so that a path can lead through the worked-out name and not only end at
  // it.
  TNod* inner = Folder("Inner", prop);
  // Some of these find nothing at first and a node only after a later step, such as ":System.Http"
  // once Http has moved. A kept answer of "no node" has to give way just like a kept node.
  const char* const paths[] = {":System.Clock",
                               ":system.clock",
                               ":SYSTEM.Zone",
                               ":Net.IP.Http",
                               ".IP.Http",
                               ".Http",
                               ":System.Owner",
                               ":System.Owner.Prop",
                               ":System.Owner.Prop.Inner",
                               ":System.Owner.Other.Inner",
                               ":System.Http",
                               ":Unknown",
                               ":System..Clock",
                               "...Net",
                               "..Zone",
                               ".",
                               ":",
                               ":Plant~A",
                               ":Renamed",
                               "Net.IP",
                               ":System.Clock.",
                               ":System.Clock.Later"};
  // One object serves all the steps, so the answers kept before a change are still there when the
  // change comes.
  TPathLookups lookups;
  // Asks 22 paths from each of 11 nodes and takes the plain walk as the reference. The list of
  // nodes is read anew on each call, because the steps replace Zone.
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    std::vector<TNod*> from = All();
    from.insert(from.end(), {owner, prop, inner});
    for (TNod* node : from) {
      for (const char* path : paths) {
        SCOPED_TRACE(node->GetName() + " -> \"" + path + "\"");
        TNod* walked = FindByPath(node, path);
        EXPECT_EQ(lookups.Find(node, path), walked);
        // Asked a second time at once, so that an answer just kept is tested as well as one just
        // worked out.
        EXPECT_EQ(lookups.Find(node, path), walked) << "kept";
      }
    }
  };
  // Each change comes right after a look-up that the change concerns, and that look-up is made again first:
  // the path asked last is not worked out again when it is asked again, and must still see the change.
  struct Step {
    const char* Name;
    std::function<void()> Change;
    TNod* From;
    const char* Asked;
  };
  // Set by the step that creates the child and used by the step that frees it.
  TNod* later = nullptr;
  // The steps build on one another and must stay in this order. The one that sets ChildName to
  // "Other" is the hardest to notice, as no node is touched: from the owner, ".Prop.Inner" finds
  // Inner before it and nothing after it.
  const Step steps[] = {
      {"as built", [] {}, Root, ":System.Clock"},
      {"Clock renamed", [&] { Clock->SetName("Renamed"); }, Root, ":System.Clock"},
      {"renamed back", [&] { Clock->SetName("Clock"); }, Root, ":System.Clock"},
      {"Http moved under System", [&] { ASSERT_TRUE(Reparent(Http, System, true, "Http")); }, Net,
       ".IP.Http"},
      {"the property's name worked out anew", [&] { owner->ChildName = "Other"; }, owner, ".Prop.Inner"},
      {"and back", [&] { owner->ChildName = "Prop"; }, Root, ":System.Owner.Prop.Inner"},
      {"a child created under Clock", [&] { later = Folder("Later", Clock); }, Root, ":System.Clock.Later"},
      {"that child freed", [&] { later->Destroy(); }, Root, ":System.Clock.Later"},
      {"Zone freed",
       [&] {
         Zone->Destroy();
         Zone = Plant;  // the table of nodes keeps none that went
       },
       System, ".Zone"},
      {"a new Zone first among System's children",
       [&] {
         // The new node starts as the last child of System and is then moved to the front, so the
         // look-up has to cope with a creation and a change of order together.
         Zone = Sub("Zone", System);
         ASSERT_TRUE(MoveAmongSiblings(Zone, kMoveFirst));
       },
       System, ".Zone"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.Name) + ": \"" + step.Asked + "\" asked again");
    EXPECT_EQ(lookups.Find(step.From, step.Asked), FindByPath(step.From, step.Asked)) << "before";
    step.Change();
    EXPECT_EQ(lookups.Find(step.From, step.Asked), FindByPath(step.From, step.Asked)) << "after";
    check(step.Name);
  }
}

// Absolute paths of every shape: the root ":" or another top, empty names at the bottom (no "." left) and
// inside, a property's worked-out name, a property named by a declared text (read in place, cut to a
// name's 19 characters), and paths cut to 127 characters, short of the block they are written in and
// beyond it. GetPath and PathView give the same path.
TEST_F(TPathsTest, AbsolutePathsOfEveryShape) {
  auto* owner = static_cast<TNamingOwner*>(TNod::Create(ClassTNamingOwner, "Owner", System));
  TNod* prop = owner->DeclareProperty(1, ClassTNodPropLong, kNodDeclared, 0);
  TNod* under_prop = Folder("Under", prop);
  TNod* declared = owner->DeclareProperty(2, ClassTNodPropLong, kNodDeclared, kTextFolder);
  // A name keeps 19 characters: "Initialisation" is 14, " du " brings it to 18, and one letter of
  // the last word still fits.
  TNod* declared_long = owner->DeclareProperty(3, ClassTNodPropLong, kNodDeclared, 939310);
  TNod* empty_leaf = Folder("", Clock);
  TNod* empty_inside = Folder("Leaf", Folder("", Clock));
  // A top of its own and not the root, so its paths begin with its name and not with ":".
  TNod* other_top = Folder("Top", nullptr);
  TNod* other_leaf = Folder("C", Folder("", Folder("A", other_top)));
  // Directly below this top the dot stays, giving "Top.", whereas the empty name below Clock
  // leaves no dot at its end.
  TNod* other_empty = Folder("", other_top);
  // 19 letters, as long as a name can be.
  const std::string level = "ABCDEFGHIJKLMNOPQRS";
  TNod* deep = Root;
  TNod* deeper = Root;
  std::string deep_path = ":", deeper_path = ":";
  for (int i = 0; i < 80; ++i) {
    deeper = Folder(level.c_str(), deeper);
    // The path is built here without any cut. The first level gives 1 + 19 = 20 characters and
    // each further one adds 20, so ten levels make 200 and eighty make 1600.
    deeper_path += (i == 0 ? "" : ".") + level;
    // Keeps the tenth node of the same chain: its path is over the limit of 127 but far shorter
    // than the full one.
    if (i < 10) {
      deep = deeper;
      deep_path = deeper_path;
    }
  }
  struct Case {
    TNod* Node;
    std::string Expected;
  };
  const Case cases[] = {
      {Root, ":"},
      {Clock, ":System.Clock"},
      {prop, ":System.Owner.Prop"},
      {under_prop, ":System.Owner.Prop.Under"},
      {declared, ":System.Owner.Dossier"},
      {declared_long, ":System.Owner.Initialisation du c"},  // "Initialisation du calcul", cut
      {empty_leaf, ":System.Clock"},
      {empty_inside, ":System.Clock..Leaf"},
      {other_top, "Top"},
      {other_leaf, "Top.A..C"},
      {other_empty, "Top."},
      {deep, deep_path.substr(0, 127)},      // 209 characters, cut
      {deeper, deeper_path.substr(0, 127)},  // 1600 characters, cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Node->GetPath(), c.Expected);
    // A new block for each case, so that nothing written for the case before can be mistaken for
    // the result.
    TPathBlock block;
    EXPECT_EQ(c.Node->PathView(block), c.Expected);
    std::string scratch;
    if (c.Node->Parent() != nullptr) {  // a top answers its own name (the root ":") apart
      EXPECT_EQ(c.Node->NameView(scratch), c.Node->GetName()) << c.Expected;
    }
  }
  // TearDown frees only the tree under Root.
  other_top->Destroy();
}

// A property's name read in place or worked out is never one kept from before: a name the owner gives
// differently, or a declared text exchanged, shows in the next path at once.
TEST_F(TPathsTest, PropertyNamesShowTheirChangeInTheNextPath) {
  auto* owner = static_cast<TNamingOwner*>(TNod::Create(ClassTNamingOwner, "Owner", System));
  TNod* asked = owner->DeclareProperty(1, ClassTNodPropLong, kNodDeclared, 0);
  auto* declared =
      static_cast<TNodProperty*>(owner->DeclareProperty(2, ClassTNodPropLong, kNodDeclared, kTextFolder));
  // The same block serves each path in turn, so a view has to be compared before the next call
  // writes over it.
  TPathBlock block;
  EXPECT_EQ(asked->PathView(block), ":System.Owner.Prop");
  EXPECT_EQ(declared->PathView(block), ":System.Owner.Dossier");
  EXPECT_EQ(FindByPath(Root, ":System.Owner.Dossier"), declared);
  // The two names change in different ways: one through what the owner answers, the other through
  // the text declared on the property.
  owner->ChildName = "Other";
  declared->SetNameText(927305);  // "Grapheur"
  EXPECT_EQ(asked->PathView(block), ":System.Owner.Other");
  EXPECT_EQ(asked->GetPath(), ":System.Owner.Other");
  EXPECT_EQ(declared->PathView(block), ":System.Owner.Grapheur");
  EXPECT_EQ(declared->GetName(), "Grapheur");
  EXPECT_EQ(FindByPath(Root, ":System.Owner.Other"), asked);
  EXPECT_EQ(FindByPath(Root, ":System.Owner.Grapheur"), declared);
  // The old name must stop leading to the node, besides the new one starting to.
  EXPECT_EQ(FindByPath(Root, ":System.Owner.Dossier"), nullptr);
}

TEST_F(TPathsTest, BuiltPaths) {
  EXPECT_EQ(Root->GetPath(), ":");
  EXPECT_EQ(Http->GetPath(), ":Net.IP.Http");
  // The last argument says whether the name of the starting node is part of the path. Without it,
  // a path from a node to itself is empty.
  EXPECT_EQ(GetPathFrom(Http, Net, true), "Net.IP.Http");
  EXPECT_EQ(GetPathFrom(Http, Net, false), "IP.Http");
  EXPECT_EQ(GetPathFrom(Http, Http, true), "Http");
  EXPECT_EQ(GetPathFrom(Http, Http, false), "");
  EXPECT_EQ(GetPathFrom(Http, Clock, true), ":Net.IP.Http") << "not an ancestor: up to the root";
  EXPECT_EQ(GetPathFrom(Http, Root, true), ":Net.IP.Http");
  // The root's name is the ":" itself, so leaving it out also removes the colon.
  EXPECT_EQ(GetPathFrom(Http, Root, false), "Net.IP.Http");

  EXPECT_EQ(GetUrlPath(Root), "/");
  EXPECT_EQ(GetUrlPath(Http), "/Net/IP/Http");
  // In a web path the slash separates the levels, and a "~" inside a name is written as a dot.
  EXPECT_EQ(GetUrlPath(Plant), "/Plant.A");
  SiteSettings().Url = "http://site";
  EXPECT_EQ(GetUrl(Clock), "http://site/System/Clock");
  // The settings are shared with other tests, so the prefix is taken out again.
  SiteSettings().Url.clear();

  // Deep paths are cut to 127 characters.
  TNod* deep = Root;
  // Ten names of 19 letters make a path of 200 characters, well over the limit.
  for (int i = 0; i < 10; ++i) deep = Folder("ABCDEFGHIJKLMNOPQRS", deep);
  EXPECT_EQ(deep->GetPath().size(), 127u);
  EXPECT_EQ(GetUrlPath(deep).size(), 127u);
  // Appended after a text, the web path is the same: its cut counts its own characters only.
  for (const TNod* node : std::vector<const TNod*>{Root, Plant, deep}) {
    std::string url = "/WSID0000000001";
    AppendUrlPath(node, url);
    // For the deep node that is 15 characters of prefix and 127 of path, 142 together.
    EXPECT_EQ(url, "/WSID0000000001" + GetUrlPath(node));
  }
}

TEST_F(TPathsTest, RelativePathsResolveBackToTheirTargetFromEveryNode) {
  EXPECT_EQ(GetRelativePath(Clock, Zone), "..Zone");
  EXPECT_EQ(GetRelativePath(Net, Http), ".IP.Http");
  EXPECT_EQ(GetRelativePath(Clock, Clock), ".");
  EXPECT_EQ(GetRelativePath(Clock, System), "..");
  EXPECT_EQ(GetRelativePath(Clock, Root), "...");
  // Clock and Http meet only at the root: one dot for Clock, one for System, one for the root,
  // then the names down to Http.
  EXPECT_EQ(GetRelativePath(Clock, Http), "...Net.IP.Http");
  for (TNod* from : All()) {
    for (TNod* to : All()) {
      const std::string path = GetRelativePath(from, to);
      // The two functions are each other's inverse: the path made from one node to another,
      // followed from the first, must end at the second. This covers the 64 ordered pairs of the
      // tree, each node with itself included.
      EXPECT_EQ(FindByPath(from, path), to) << from->GetPath() << " -> " << to->GetPath() << " via " << path;
    }
  }
  TNodRoot* other = CreateNodRoot();
  // Nodes of different trees have no common ancestor to climb to, so the path is empty.
  EXPECT_EQ(GetRelativePath(Clock, other), "");
  other->Destroy();
}

TEST_F(TPathsTest, CreatePathMakesMissingLevelsAndStartsThem) {
  // Only the last level gets the class asked for; New and Inner become plain folders. The new
  // nodes are running at once, although the tree was started earlier.
  TNod* c = CreatePath(Root, ":New.Inner.Leaf", ClassTSubFolder);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetPath(), ":New.Inner.Leaf");
  EXPECT_EQ(&c->Class(), &ClassTSubFolder);
  EXPECT_EQ(&c->Parent()->Class(), &ClassTNodFolder);
  EXPECT_EQ(c->State(), kNodStateRunning);
  EXPECT_EQ(CreatePath(System, ".Clock", ClassTSubFolder), Clock)
      << "an existing child of any class is taken";
  // Here a path without a leading dot names a child to be made, whereas FindByPath would compare
  // its first name with System itself.
  EXPECT_EQ(CreatePath(System, "Extra", ClassTNodFolder)->GetPath(), ":System.Extra");
  // Names are put into a valid form before use: the blank becomes "_", and the digit at the start
  // of "2nd" is dropped.
  EXPECT_EQ(CreatePath(Root, ":my value.2nd", ClassTNodFolder)->GetPath(), ":my_value.nd");
  // These either name no level at all or contain a level for which no valid name remains.
  for (const char* bad : {"", ":", ".", ":A..B", ":A.123", ":!!", ":A."}) {
    EXPECT_EQ(CreatePath(Root, bad, ClassTNodFolder), nullptr) << bad;
  }
  // Levels are made one after the other: those before the bad one stay.
  EXPECT_EQ(ChildNames(FindByPath(Root, ":A")), "");
}

TEST_F(TPathsTest, TreeRelations) {
  EXPECT_TRUE(IsInside(Http, Net));
  // A node counts as inside itself, so a caller that wants only true descendants has to exclude
  // that case.
  EXPECT_TRUE(IsInside(Http, Http));
  EXPECT_TRUE(IsInside(Http, Root));
  EXPECT_FALSE(IsInside(Net, Http));
  EXPECT_FALSE(IsInside(Http, System));
  EXPECT_FALSE(IsInside(Http, nullptr));
  EXPECT_EQ(DepthBelow(Http, Root), 3);
  EXPECT_EQ(DepthBelow(Http, Net), 2);
  EXPECT_EQ(DepthBelow(Http, Http), 0);
  // The answer 0 has two meanings, the node itself or no ancestor at all; IsInside tells them
  // apart.
  EXPECT_EQ(DepthBelow(Http, System), 0);
  // The nearest match wins: Net and the root are folders too, but IP comes first on the way up.
  EXPECT_EQ(FindAncestorOfClass(Http, ClassTNodFolder), Ip);
  EXPECT_EQ(FindAncestorOfClass(Http, ClassTSubFolder), nullptr) << "the node itself is excluded";
  EXPECT_EQ(FindAncestorOfClass(Root, ClassTNodFolder), nullptr);
  EXPECT_FALSE(IsInModel(Http));
  // The stage is given to IP alone, yet Http below it counts as in the model, while Net above it
  // does not.
  Ip->RunStage(kNodStageModel);
  EXPECT_TRUE(IsInModel(Http));
  EXPECT_TRUE(IsInModel(Ip));
  EXPECT_FALSE(IsInModel(Net));
}

TEST_F(TPathsTest, ChildAndSiblingIteration) {
  TNod* a = Sub("A", System);  // System: Clock, Zone(sub), A(sub)
  // Index 0 is the node itself and the children start at 1. An index outside the row gives null.
  EXPECT_EQ(ChildAt(System, 0), System);
  EXPECT_EQ(ChildAt(System, 1), Clock);
  EXPECT_EQ(ChildAt(System, 3), a);
  EXPECT_EQ(ChildAt(System, 4), nullptr);
  EXPECT_EQ(ChildAt(System, -1), nullptr);

  std::vector<TNod*> seen;
  // A null cursor means the start of the row. The call moves the cursor and returns false at the
  // end, so the loop needs no step of its own.
  for (TNod* cursor = nullptr; NextChild(System, cursor);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "Clock Zone A");
  seen.clear();
  for (TNod* cursor = nullptr; NextChildOfClass(System, cursor, ClassTSubFolder);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "Zone A");
  seen.clear();
  // Going backwards, a null cursor starts at the last child.
  for (TNod* cursor = nullptr; PrevChildOfClass(System, cursor, ClassTNodFolder);) seen.push_back(cursor);
  EXPECT_EQ(Names(seen), "A Zone Clock");
  EXPECT_EQ(FirstChildOfClass(System, ClassTSubFolder), Zone);
  EXPECT_EQ(LastChildOfClass(System, ClassTSubFolder), a);
  EXPECT_EQ(NthChildOfClass(System, ClassTSubFolder, 2), a);
  EXPECT_EQ(NthChildOfClass(System, ClassTSubFolder, 3), nullptr);
  // The n-th child counts from 1, so 0 finds nothing.
  EXPECT_EQ(NthChildOfClass(System, ClassTSubFolder, 0), nullptr);
  EXPECT_EQ(CountChildrenOfClass(System, ClassTSubFolder), 2);
  EXPECT_EQ(CountChildrenOfClass(Clock, ClassTNod), 0);

  EXPECT_EQ(FirstSiblingOfClass(Zone, ClassTSubFolder), Zone) << "the node itself possibly";
  // First and last look over the whole row, the node included, while previous and next start
  // beside the node and leave it out.
  EXPECT_EQ(FirstSiblingOfClass(a, ClassTNodFolder), Clock);
  EXPECT_EQ(LastSiblingOfClass(Clock, ClassTSubFolder), a);
  EXPECT_EQ(PrevSiblingOfClass(a, ClassTSubFolder), Zone);
  EXPECT_EQ(PrevSiblingOfClass(Zone, ClassTSubFolder), nullptr);
  EXPECT_EQ(NextSiblingOfClass(Clock, ClassTSubFolder), Zone);
  EXPECT_EQ(NextSiblingOfClass(a, ClassTNod), nullptr);
}

TEST_F(TPathsTest, SubtreeWalks) {
  std::vector<TNod*> walk;
  for (TNod* n = Root; n != nullptr; n = NodNextInTree(n, Root, false)) walk.push_back(n);
  EXPECT_EQ(Names(walk), ": System Clock Zone Net IP Http Plant~A");
  walk.clear();
  for (TNod* n = System; n != nullptr; n = NodNextInTree(n, System, false)) walk.push_back(n);
  EXPECT_EQ(Names(walk), "System Clock Zone") << "bounded by the subtree root";
  // Http is the last node below Net, and the climb stops at the given bound. With Root as bound,
  // the same climb goes on through IP and Net to Plant.
  EXPECT_EQ(NodNextInTree(Http, Net, false), nullptr);
  EXPECT_EQ(NodNextInTree(Http, Root, false), Plant);
  EXPECT_EQ(NodNextInTree(Net, Root, true), Plant) << "climbing skips the children";
  // The search begins behind the given node, so passing the last hit, as on the next line, gives
  // the following one.
  EXPECT_EQ(NextInTreeOfClass(Root, Root, ClassTSubFolder), Zone);
  EXPECT_EQ(NextInTreeOfClass(Zone, Root, ClassTSubFolder), Http);
  EXPECT_EQ(CountInTreeOfClass(Root, ClassTSubFolder), 2);
  // Eight nodes in the tree, less the root that was passed in.
  EXPECT_EQ(CountInTreeOfClass(Root, ClassTNod), 7) << "the node itself is not counted";
  EXPECT_EQ(CountInTreeOfClass(Http, ClassTNod), 0);
  EXPECT_EQ(NthInTreeOfClass(Root, ClassTSubFolder, 2), Http);
  EXPECT_EQ(NthInTreeOfClass(Root, ClassTSubFolder, 3), nullptr);
}

TEST_F(TPathsTest, DeletingAndDeferredFreeingByClass) {
  // A second node of the class, so that the deletion has to go on past the first match; Clock, a
  // plain folder, must stay.
  Sub("S2", System);
  EXPECT_TRUE(DeleteChildrenOfClass(System, ClassTSubFolder));
  EXPECT_EQ(ChildNames(System), "Clock");
  // The result says whether anything was deleted, and the first call left no node of this class.
  EXPECT_FALSE(DeleteChildrenOfClass(System, ClassTSubFolder));
  EXPECT_TRUE(FreeChildrenOfClassLater(Ip, ClassTSubFolder));
  // Http is only marked and put on the root's cyclic list. It remains a child of IP until a cycle
  // of the root frees it.
  EXPECT_TRUE(Http->PendingFree);
  EXPECT_EQ(Root->CyclicCount(), 1u);
  EXPECT_FALSE(FreeChildrenOfClassLater(Clock, ClassTNod));
  Root->RunCycle();  // the first pass only starts the tree
  Root->RunCycle();
  EXPECT_EQ(ChildNames(Ip), "");
}

// Holds pointers to the movable nodes only; tests look up the built-in ones by name.
class TMoveTest : public TPathsTest {
 protected:
  void SetUp() override {
    TPathsTest::SetUp();
    // Parent P: two built-in children, then three movable ones.
    p_ = Folder("P", Root);
    for (const char* name : {"B1", "B2"}) {
      TNod* b = Folder(name, p_);
      // Adds the one flag and keeps the others the node was created with.
      b->SetFlags(b->Flags() | kNodBuiltIn);
    }
    m1_ = Folder("M1", p_);
    m2_ = Folder("M2", p_);
    m3_ = Folder("M3", p_);
  }
  TNod *p_, *m1_, *m2_, *m3_;
};

TEST_F(TMoveTest, MovesAmongSiblings) {
  struct Case {
    const char* Node;
    int How;
    bool Moved;
    const char* Order;
  };
  // The rows work on the same children one after the other: the order a row expects is the
  // starting order of the next. A row cannot be added or moved without adjusting those after it.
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
    SCOPED_TRACE(std::string(c.Node) + " how " + std::to_string(c.How));
    EXPECT_EQ(MoveAmongSiblings(p_->FindChildByName(c.Node), c.How), c.Moved);
    EXPECT_EQ(ChildNames(p_), c.Order);
    EXPECT_EQ(p_->FirstChild()->GetName(), "B1");
  }
  EXPECT_FALSE(MoveAmongSiblings(Root, kMoveFirst)) << "no parent";
  // Two steps up from the end: "M3 M2 M1" becomes "M1 M3 M2".
  EXPECT_TRUE(MoveAmongSiblingsBy(m1_, kMoveUp, 2));
  EXPECT_EQ(ChildNames(p_), "B1 B2 M1 M3 M2");
  EXPECT_TRUE(MoveAmongSiblingsBy(m1_, kMoveDown, 0)) << "at least once";
  EXPECT_EQ(ChildNames(p_), "B1 B2 M3 M1 M2");
}

TEST_F(TMoveTest, MoveBeforeAndAfter) {
  TNod* b2 = p_->FindChildByName("B2");
  EXPECT_TRUE(MoveBefore(m3_, m1_));
  EXPECT_EQ(ChildNames(p_), "B1 B2 M3 M1 M2");
  // M3 stands before its target here, so taking it out shifts M2 forward; it must still land
  // directly in front of M2.
  EXPECT_TRUE(MoveBefore(m3_, m2_));
  EXPECT_EQ(ChildNames(p_), "B1 B2 M1 M3 M2");
  EXPECT_TRUE(MoveAfter(m1_, m2_));
  EXPECT_EQ(ChildNames(p_), "B1 B2 M3 M2 M1");
  // Behind the last built-in node is the first place a movable one can have. In front of that node
  // is refused below, as it would split the built-in block.
  EXPECT_TRUE(MoveAfter(m1_, b2));
  EXPECT_EQ(ChildNames(p_), "B1 B2 M1 M3 M2");
  EXPECT_FALSE(MoveBefore(m2_, b2)) << "not before a built-in node";
  EXPECT_FALSE(MoveBefore(m2_, nullptr));
  EXPECT_FALSE(MoveBefore(m2_, m2_));
  EXPECT_FALSE(MoveAfter(m2_, m2_));
  EXPECT_FALSE(MoveAfter(b2, m2_)) << "a built-in node never moves";
  EXPECT_FALSE(MoveAfter(m2_, Clock)) << "not a sibling";
  // The refused moves must leave the row as it was, not half changed.
  EXPECT_EQ(ChildNames(p_), "B1 B2 M1 M3 M2");
}

TEST_F(TMoveTest, ReparentRefusesMovesThatWouldBreakTheTree) {
  EXPECT_FALSE(Reparent(Net, Http, false, "")) << "into its own subtree";
  EXPECT_FALSE(Reparent(Net, Net, false, "")) << "into itself";
  EXPECT_FALSE(Reparent(p_->FindChildByName("B1"), System, false, "")) << "built-in";
  EXPECT_FALSE(Reparent(Root, System, false, "")) << "no parent";
  EXPECT_FALSE(Reparent(m1_, nullptr, false, ""));
  TNodRoot* other = CreateNodRoot();
  EXPECT_FALSE(Reparent(m1_, other, false, "")) << "another tree";
  other->Destroy();
  // After the refusals both rows must be as before, with no child taken out on the way.
  EXPECT_EQ(ChildNames(p_), "B1 B2 M1 M2 M3");
  EXPECT_EQ(ChildNames(Net), "IP");
}

TEST_F(TMoveTest, ReparentMovesFirstAmongMovableChildrenAndSolvesNameClashes) {
  // Without keeping the order, the node goes to the first place behind the built-in children. Its
  // own children come along, as the path to Http shows.
  EXPECT_TRUE(Reparent(Ip, p_, false, ""));
  EXPECT_EQ(Ip->Parent(), p_);
  EXPECT_EQ(ChildNames(p_), "B1 B2 IP M1 M2 M3");
  EXPECT_EQ(ChildNames(Net), "");
  EXPECT_EQ(FindByPath(Root, ":P.IP.Http"), Http);
  EXPECT_TRUE(Reparent(Zone, p_, true, ""));
  EXPECT_EQ(ChildNames(p_), "B1 B2 IP M1 M2 M3 Zone") << "keep order: at the end";

  TNod* other_m1 = Folder("M1", System);
  EXPECT_TRUE(Reparent(other_m1, p_, true, ""));
  EXPECT_EQ(other_m1->GetName(), "M4") << "M + one digit, the first free";
  EXPECT_EQ(ChildNames(p_), "B1 B2 IP M1 M2 M3 Zone M4");
}

TEST_F(TMoveTest, MoveByPath) {
  // Both paths are followed from the node given first.
  EXPECT_TRUE(MoveByPath(Root, ":Net.IP", ":System", true));
  EXPECT_EQ(FindByPath(Root, ":System.IP.Http"), Http);
  EXPECT_FALSE(MoveByPath(Root, ":Net.Nothing", ":System", true));
  // After the first move ":System.IP" exists, so this refusal comes from moving a node into its
  // own subtree and not from an unknown path. The rows around it cover a missing source and a
  // missing target.
  EXPECT_FALSE(MoveByPath(Root, ":System", ":System.IP", true));
  EXPECT_FALSE(MoveByPath(Root, ":System", ":Nowhere", true));
}

}  // namespace
