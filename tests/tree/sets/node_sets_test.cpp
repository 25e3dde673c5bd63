/*
 * Exercises sets of nodes on small trees built under a ":" top: membership and its order, the
 * saved list, searches, CSV export and import, and the folder that numbers its sets. A set is
 * driven by direct calls and also by writing its property children, found by ids such as kSetAdd,
 * kSetFilterLibelle and kSetAction. A search reads the filters as they stand when the action is
 * written, so the filters have to be set first. Expected results are mostly compared as one string
 * of member names, which checks content and order together.
 */
#include "tree/sets/node_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/zod.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/placeholder.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/tree.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"

namespace {

class NodeSetTest : public ::testing::Test {
 protected:
  void SetUp() override { top_ = Make(); }
  void TearDown() override {
    // Covers each top that Make() recorded, so a test may build a second tree without cleaning it
    // up.
    for (TNod* t : tops_) t->Destroy();
  }
  TNod* Make() {
    // A top has no parent that could destroy it, hence the record in tops_. It runs the start
    // stage before a test adds anything, so nodes are added under a started tree.
    TNod* t = TNod::Create(ClassTTestTop, ":", nullptr);
    t->RunStage(kNodStageStart);
    tops_.push_back(t);
    return t;
  }
  TNod* Add(TNod* parent, const TNodClass& cls, const char* name) {
    TNod* n = parent->FindOrCreateChild(&cls, name, true);
    // A failed expectation does not stop the helper, so a null node would still be returned to the
    // caller.
    EXPECT_NE(n, nullptr);
    return n;
  }
  TNodSet* NewSet(TNod* parent, const char* name) {
    // The cast is unchecked and holds because the class asked for on the same line is
    // ClassTNodSet.
    return static_cast<TNodSet*>(Add(parent, ClassTNodSet, name));
  }
  static std::string Members(TNodSet* s) {
    std::string out;
    // Members are numbered from 1 up to and including MemberCount(). Each name is followed by a
    // blank, so two members give "A B " and an empty set gives an empty string.
    for (uint32_t i = 1; i <= s->MemberCount(); ++i) out += s->Member(i)->GetName() + " ";
    return out;
  }
  std::vector<TNod*> tops_;
  TNod* top_ = nullptr;
};

TEST_F(NodeSetTest, MembersFollowSubscriptions) {
  TNodSet* s = NewSet(top_, "S");
  TNod* a = Add(top_, ClassTNodVarLong, "A");
  TNod* b = Add(top_, ClassTNodVarLong, "B");
  TNod* c = Add(top_, ClassTNodVarLong, "C");
  EXPECT_TRUE(s->AddMember(a));
  EXPECT_TRUE(s->AddMember(a));  // twice keeps one entry
  s->AddMember(b);
  s->AddMember(c);
  EXPECT_FALSE(s->AddMember(nullptr));
  EXPECT_EQ(Members(s), "A B C ");
  // Read as a number, a set gives its member count: A entered twice counts once, and with B and C
  // that makes 3.
  EXPECT_EQ(GetAsLong(*s), 3);

  // Adding a set copies its members at that moment only.
  TNodSet* t = NewSet(top_, "T");
  t->AddMember(s);
  s->RemoveMember(b);
  EXPECT_EQ(Members(s), "A C ");
  EXPECT_EQ(Members(t), "A B C ");

  // A member that goes away leaves every set.
  b->Destroy();
  // B had already been taken out of s, so t is the set that shows the effect of its destruction.
  EXPECT_EQ(Members(t), "A C ");
  EXPECT_TRUE(t->Contains(a));
  // Adding s to t brought in the members of s, not s itself.
  EXPECT_FALSE(t->Contains(s));

  // Moves C one place towards the front, from "A C " to "C A ". The same move again returns false
  // because C is already first.
  EXPECT_TRUE(t->MoveMember(c, -1));
  EXPECT_EQ(Members(t), "C A ");
  EXPECT_FALSE(t->MoveMember(c, -1));

  // Add / Sub by path, Clear procedure.
  SetAsText(*s->ChildById(kSetSub), ":A");
  EXPECT_EQ(Members(s), "C ");
  // A path that leads to no node leaves the members as they were.
  SetAsText(*s->ChildById(kSetAdd), ":Nowhere");
  EXPECT_EQ(Members(s), "C ");
  SetAsBoolean(*s->ChildById(kSetClear), true);
  EXPECT_EQ(s->MemberCount(), 0u);
  // A destroyed set lets go of its members without leaving listeners behind.
  t->Destroy();
  // A has left its two sets in different ways, s by the path written to kSetSub and t by the
  // destruction of t, and neither may leave a listener on it.
  EXPECT_EQ(a->ListenerCount(), 0u);
}

TEST_F(NodeSetTest, PropertiesCutAndClamp) {
  TNodSet* s = NewSet(top_, "S");
  EXPECT_EQ(s->GetLabel(), "S");
  SetAsText(*s->ChildById(kSetTitle), std::string(80, 't'));
  // The 80 characters written are cut to 63. Once a title is stored it replaces the node name as
  // the label.
  EXPECT_EQ(s->Title().size(), 63u);
  EXPECT_EQ(s->GetLabel(), std::string(63, 't'));
  struct {
    int Written;
    int Stored;
  } cases[] = {{5, 1}, {-9, -1}, {0, 0}, {1, 1}};
  // Written numbers are clamped to -1..1, not refused: 5 is stored as 1 and -9 as -1.
  for (auto c : cases) {
    SetAsLong(*s->ChildById(kSetFilterRessEnabled), c.Written);
    EXPECT_EQ(GetAsLong(*s->ChildById(kSetFilterRessEnabled)), c.Stored) << c.Written;
  }
}

TEST_F(NodeSetTest, ListSurvivesSaveAndLoadInOrderWithLaterMembers) {
  TNodSet* s = NewSet(top_, "S");  // the set comes before its members in the stream
  TNod* f = Add(top_, ClassTNodFolder, "Plant");
  TNod* x = Add(f, ClassTNodVarLong, "X");
  TNod* y = Add(f, ClassTNodVarLong, "Y");
  TNod* z = Add(top_, ClassTNodVarLong, "Z");
  // Z goes in first although it was created last, so a list rebuilt in tree order would not pass.
  s->AddMember(z);
  s->AddMember(x);
  s->AddMember(y);
  // Each path ends with a carriage return, the last one included.
  EXPECT_EQ(GetAsText(*s->ChildById(kSetList)), ":Z\r:Plant.X\r:Plant.Y\r");

  TZOD stream(0, 4096);
  ASSERT_TRUE(SaveToStream(top_, &stream, true));
  TNod* other = Make();
  ASSERT_TRUE(LoadTree(other, &stream));
  auto* loaded = static_cast<TNodSet*>(other->FindChildByName("S"));
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsOfClass(ClassTNodSet));
  // The loaded set holds its list as pending until a run stage turns the paths into members.
  EXPECT_TRUE(loaded->HasPendingList());
  loaded->RunStage(kNodStageRun);  // the next cycle applies the saved list
  EXPECT_FALSE(loaded->HasPendingList());
  EXPECT_EQ(Members(loaded), "Z X Y ");
  // Both trees contain :Plant.X, so the pointer is compared with the node found under other: the
  // paths must be resolved in the loaded tree, not in the one that was saved.
  EXPECT_EQ(loaded->Member(2), FindByPath(other, ":Plant.X"));
}

TEST_F(NodeSetTest, SearchAddsMatchesAllAtOnceAndRemovesThem) {
  TNodSet* s = NewSet(top_, "S");
  TNod* f = Add(top_, ClassTNodFolder, "Plant");
  Add(f, ClassTNodVarLong, "Pump1");
  Add(f, ClassTNodVarLong, "Pump2");
  Add(f, ClassTNodVarLong, "Fan");
  SetAsText(*s->ChildById(kSetFilterRoot), ":Plant");
  SetAsLong(*s->ChildById(kSetFilterZODClass), static_cast<int32_t>(ClassTNodVarLong.Info.ClassId));
  // Case does not matter: "pump" finds Pump1 and Pump2 and leaves Fan out.
  SetAsText(*s->ChildById(kSetFilterLibelle), "pump");
  // Writing -3 adds the matches and the search is finished when the write returns, so the action
  // already reads idle on the next line.
  SetAsLong(*s->ChildById(kSetAction), -3);
  EXPECT_EQ(s->Action(), kSetActionIdle);
  EXPECT_EQ(Members(s), "Pump1 Pump2 ");
  SetAsText(*s->ChildById(kSetFilterLibelle), "2");
  // Action -4 takes the matches out of the set: the text "2" now fits Pump2 alone, so Pump1 stays.
  SetAsLong(*s->ChildById(kSetAction), -4);
  EXPECT_EQ(Members(s), "Pump1 ");
  SetAsLong(*s->ChildById(kSetAction), 9);  // ignored
  EXPECT_EQ(s->Action(), kSetActionIdle);
  // Action -2 empties the set whatever the filters say.
  SetAsLong(*s->ChildById(kSetAction), -2);
  EXPECT_EQ(s->MemberCount(), 0u);
}

// Resource fields by node name for the resource search.
struct TTestResource {
  // Compared with the node name to find the row, so names must be unique in the table.
  const char* Name;
  bool Enabled;
  int Group;
  int Cls;
  int Equipment;
};
constexpr TTestResource kResources[] = {
    {"R1", true, 0, 1, 5}, {"R2", false, 2, 1, 6}, {"R3", true, 2, 3, 6}, {"R4", true, 7, -1, -1}};
// A resource of a resource class that answers the search with the fields of its name.
class TSearchedResource : public TNodPlaceholder, public TSetResource {
 public:
  explicit TSearchedResource(const TNodClass& cls) : TNodPlaceholder(cls) {}
  void ReadSetResourceFields(TSetResourceFields& out) override {
    // Clears what the caller passed in, so a node whose name is not in the table answers with
    // default fields.
    out = TSetResourceFields();
    for (const TTestResource& r : kResources) {
      if (GetName() != r.Name) continue;
      out.Enabled = r.Enabled;
      AttribSetSingle(r.Group, out.Groups);
      // The -1 of R4 becomes 65535 in the unsigned 16-bit field, a number that none of the filters
      // below contains.
      out.ClassAttrib = static_cast<uint16_t>(r.Cls);
      out.EquipmentAttrib = static_cast<uint16_t>(r.Equipment);
    }
  }
  bool SetResourceLabel(std::string_view) override { return false; }
};
// Its class descends from the resource class (id 62).
const TNodClass& SearchedResourceClass() {
  // Built at the first call and kept until the program ends, so every node made from it can refer
  // to the same class object. The creator has no captures and gets the class as its argument.
  static const TNodClass cls = {"TSearchedResource", &NodClassById(62), NodClassById(62).Info,
                                [](const TNodClass& c) -> TNod* { return new TSearchedResource(c); }};
  return cls;
}

TEST_F(NodeSetTest, ResourceSearchFiltersByEnabledGroupsClassesAndEquipments) {
  TNodSet* s = NewSet(top_, "S");
  TNod* plant = Add(top_, ClassTNodFolder, "Plant");
  for (const TTestResource& r : kResources) Add(plant, SearchedResourceClass(), r.Name);
  // Lies under the same folder as the resources and must not turn up in any result.
  Add(plant, ClassTNodVarLong, "NotAResource");
  // Needed for EquipmentFolder() to return a folder, which the equipment filter depends on.
  Add(top_, ClassTNodAttribFolderSet, "Attribute");
  ASSERT_NE(EquipmentFolder(), nullptr);
  // The cast gives null if the child is of another type, which the assertions below catch before
  // the pointers are used.
  auto* groups = dynamic_cast<TNodPropAttribSet*>(s->ChildById(kSetFilterGroup));
  auto* classes = dynamic_cast<TNodPropAttribSet*>(s->ChildById(kSetFilterClass));
  auto* equipments = dynamic_cast<TNodPropAttribSet*>(s->ChildById(kSetFilterEquipment));
  ASSERT_NE(groups, nullptr);
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(equipments, nullptr);
  // A new set filters the default group 0 and no class or equipment.
  EXPECT_TRUE(AttribSetHas(groups->StoredSet(), 0));
  EXPECT_TRUE(AttribSetIsEmpty(classes->StoredSet()));
  EXPECT_TRUE(AttribSetIsEmpty(equipments->StoredSet()));
  struct Case {
    int Enabled;
    std::vector<int> Groups, Classes, Equipments;
    // Values within one filter are alternatives, while the filters must all hold. With {1, {2},
    // {1, 3}, {6}}, R2 fits group 2, class 1 and equipment 6 but is disabled, so R3 alone remains.
    // An empty list does not filter, and Enabled -1 accepts both states.
    const char* Members;
  } const cases[] = {
      {-1, {0}, {}, {}, "R1 "},     {-1, {}, {}, {}, "R1 R2 R3 R4 "},  {1, {}, {}, {}, "R1 R3 R4 "},
      {0, {}, {}, {}, "R2 "},       {-1, {2, 7}, {}, {}, "R2 R3 R4 "}, {-1, {}, {1}, {}, "R1 R2 "},
      {1, {2}, {1, 3}, {6}, "R3 "}, {-1, {}, {}, {5, 6}, "R1 R2 R3 "},
  };
  // With an empty equipment folder the equipment filter counts as none.
  TAttribSet none, only5;
  AttribSetSingle(5, only5);
  equipments->SetSet(only5);
  // Removes the default group 0, which would leave R1 as the only match.
  groups->SetSet(none);
  s->WriteAction(-3, true);
  EXPECT_EQ(Members(s), "R1 R2 R3 R4 ");
  // From here on the equipment folder is no longer empty, so the equipment filters 5 and 6 of the
  // cases take effect.
  SetAsLong(*EquipmentFolder(), 10);
  for (const Case& c : cases) {
    TAttribSet g, k, e;
    for (int n : c.Groups) AttribSetInclude(g, n, true);
    for (int n : c.Classes) AttribSetInclude(k, n, true);
    for (int n : c.Equipments) AttribSetInclude(e, n, true);
    groups->SetSet(g);
    classes->SetSet(k);
    equipments->SetSet(e);
    SetAsLong(*s->ChildById(kSetFilterRessEnabled), c.Enabled);
    // A search adds to the members already present, so the set is emptied before each case to keep
    // results from piling up.
    SetAsLong(*s->ChildById(kSetAction), -2);
    s->WriteAction(-3, true);
    EXPECT_EQ(Members(s), c.Members) << c.Members;
  }
  // The class filter must be a resource class when resources only is set: reset and refused.
  SetAsLong(*s->ChildById(kSetFilterZODClass), static_cast<int32_t>(ClassTNodVarLong.Info.ClassId));
  s->WriteAction(-3, true);
  EXPECT_EQ(s->Action(), kSetActionRefused);
  EXPECT_EQ(GetAsLong(*s->ChildById(kSetFilterZODClass)), 0);
}

TEST_F(NodeSetTest, ExportWritesHeaderOnceAndMakesValuesSafe) {
  TNodSet* s = NewSet(top_, "S");
  TNod* a = Add(top_, ClassTNodVarString, "A");
  TNod* b = Add(top_, ClassTNodVarString, "B");
  TNod* pa = Add(a, ClassTNodVarLong, "P");
  TNod* pb = Add(b, ClassTNodVarLong, "P");
  a->SetSerial(12);
  b->SetSerial(345);
  SetAsText(*a, "one;two\r\nthree");
  SetAsText(*b, "plain");
  SetAsLong(*pa, 7);
  SetAsLong(*pb, -8);
  s->AddMember(a);
  s->AddMember(b);
  TBuffer out;
  s->ExportCsv(out);
  // The "." column is the member itself and ".P" its child, listed once though both members have
  // one. Serials are padded to ten digits. In the first value the semicolon becomes a comma, and
  // CR and LF become one blank each, hence the two blanks before "three".
  EXPECT_EQ(out.View(),
            "NodId;.;.P;\r\n"
            "0000000012;one,two  three;7;\r\n"
            "0000000345;plain;-8;\r\n");
}

TEST_F(NodeSetTest, ImportChecksSerialsAndWriteLevels) {
  TNodSet* s = NewSet(top_, "S");
  TNod* a = Add(top_, ClassTNodVarString, "A");
  TNod* b = Add(top_, ClassTNodVarString, "B");
  TNod* pa = Add(a, ClassTNodVarLong, "P");
  a->SetSerial(12);
  b->SetSerial(13);
  top_->SetWriteLevel(2);
  b->SetWriteLevel(4);
  // Rows end with CR, and a LF in front of the next row is skipped. The x falls under .Missing,
  // which A does not have, and "extra" and "more" lie beyond the last column. Serial 99 belongs to
  // no node, and 13 is found without its leading zeros.
  std::string text =
      "NodId;.;.P;.Missing;\r"
      "\n0000000012;new a;42;x;extra;more\r"
      "0000000099;ghost;1\r"
      "13;new b\r";
  // Counts the rows whose node was found, 12 and 13. B is counted and becomes a member even though
  // its value may not be written.
  EXPECT_EQ(s->ImportCsv(text, true, 3), 2);
  EXPECT_EQ(Members(s), "A B ");
  EXPECT_EQ(GetAsText(*a), "new a");
  EXPECT_EQ(GetAsLong(*pa), 42);
  EXPECT_EQ(GetAsText(*b), "");  // level 4 needed, the user has 3

  // Tab-separated text; nothing while a configuration is loading.
  EXPECT_EQ(s->ImportCsv("NodId\t.\r12\tagain\r", false, 4), 1);
  EXPECT_EQ(GetAsText(*a), "again");
  // The cast holds because Make() creates each top from ClassTTestTop.
  static_cast<TTestTop*>(top_)->Loading = true;
  EXPECT_EQ(s->ImportCsv("NodId\t.\r12\tlate\r", false, 4), 0);
  static_cast<TTestTop*>(top_)->Loading = false;
  EXPECT_EQ(GetAsText(*a), "again");
}

TEST_F(NodeSetTest, FolderCreatesNumberedSets) {
  auto* folder = static_cast<TNodFolderSet*>(Add(top_, ClassTNodFolderSet, "Set"));
  EXPECT_EQ(SetFolder(), folder);
  TNod* a = Add(top_, ClassTNodVarLong, "A");
  std::vector<TNod*> nodes = {a};
  TNodSet* s1 = folder->CreateSet("First", &nodes, true);
  // A null node list gives a set without members, and numbering goes on from SET1 to SET2.
  TNodSet* s2 = folder->CreateSet("Second", nullptr, false);
  EXPECT_EQ(s1->GetName(), "SET1");
  EXPECT_EQ(s2->GetName(), "SET2");
  EXPECT_EQ(s1->GetLabel(), "First");
  EXPECT_TRUE(GetAsBoolean(*s1->ChildById(kSetUseIE)));
  EXPECT_TRUE(s1->Flags() & kNodMarked);
  EXPECT_EQ(Members(s1), "A ");
  folder->Destroy();
  // The folder reference is cleared with the folder, so SetFolder() can return null.
  EXPECT_EQ(SetFolder(), nullptr);
}

TEST_F(NodeSetTest, DuplicateSitsAfterTheOriginalWithItsMembers) {
  auto* folder = static_cast<TNodFolderSet*>(Add(top_, ClassTNodFolderSet, "Set"));
  TNod* a = Add(top_, ClassTNodVarLong, "A");
  TNod* b = Add(top_, ClassTNodVarLong, "B");
  // B stands before A, against their order in the tree, so the copy has to keep the order of the
  // list.
  std::vector<TNod*> nodes = {b, a};
  TNodSet* first = folder->CreateSet("Pumps", &nodes, false);
  TNodSet* last = folder->CreateSet("Fans", nullptr, false);
  TNodSet* copy = folder->DuplicateSet(first);
  ASSERT_NE(copy, nullptr);
  // The copy takes the next free number, 3, although it is placed between SET1 and SET2.
  EXPECT_EQ(copy->GetName(), "SET3");
  EXPECT_EQ(copy->GetLabel(), "Pumps+");
  EXPECT_EQ(first->NextSibling(), copy);
  EXPECT_EQ(copy->NextSibling(), last);
  EXPECT_EQ(Members(copy), "B A ");
  // The copy is a set of its own.
  copy->RemoveMember(a);
  EXPECT_EQ(Members(first), "B A ");
  EXPECT_EQ(folder->DuplicateSet(nullptr), nullptr);
  folder->Destroy();
}

TEST_F(NodeSetTest, TheProcessRootHoldsTheFolderOfSets) {
  TNodProcess* process = CreateProcessRoot(*top_);
  ASSERT_NE(process, nullptr);
  // No set folder is added in this test: child 16 comes with the process root itself.
  TNod* folder = process->ChildById(16);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->GetName(), "Set");
  EXPECT_EQ(SetFolder(), folder);
  TNodSet* s = SetFolder()->CreateSet("Pumps", nullptr, false);
  EXPECT_EQ(s->GetPath(), ":orvo.Set.SET1");
  // Destroying the process root takes its set folder along, which also clears the reference.
  process->Destroy();
  EXPECT_EQ(SetFolder(), nullptr);
}

}  // namespace
