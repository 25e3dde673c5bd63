/*
 * Exercises how a parent node declares, finds, names, renames and deletes its children. The
 * fixture hangs a TNamedOwner under a test top; this owner supplies the names of its built-in
 * children and the value of a virtual one. Nothing is started until a test runs the start stage on
 * the top, so most tests work on nodes that are merely created. TearDown destroys the top alone,
 * and nodes a test leaves behind hang below it.
 */
#include "nodes/named.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/fault.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "testing/tree.h"

namespace {

// An owner whose built-in children take their names from the owner.
class TNamedOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override {
    // Indexed by id; the empty first entry makes id 1 land on "One". The range check comes before
    // the access, so other ids get an empty name.
    static constexpr const char* kNames[] = {"", "One", "Two", "Mode", "Four", "Five", "Six"};
    return id >= 1 && id <= 6 ? kNames[id] : "";
  }
  // Only child 6 has its value held by the owner; false tells the caller that the owner has none
  // for this id.
  bool GetChildValue(int32_t id, TZODValue& value) override {
    if (id != 6) return false;
    ValueFromLong(value, Virtual);
    return true;
  }
  bool SetChildValue(int32_t id, const TZODValue& value) override {
    if (id != 6) return false;
    Virtual = ValueAsLong(value);
    return true;
  }
  int32_t Virtual = 61;
};
ORVO_NOD_CLASS_DEFINE(TNamedOwner, TNodFolder, NodInfoDefault(0, 0));

class NamedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = static_cast<TTestTop*>(TNod::Create(ClassTTestTop, ":", nullptr));
    owner_ = static_cast<TNamedOwner*>(TNod::Create(ClassTNamedOwner, "Owner", top_));
  }
  void TearDown() override { top_->Destroy(); }
  TTestTop* top_ = nullptr;
  TNamedOwner* owner_ = nullptr;
};

}  // namespace

TEST_F(NamedTest, RedeclaringKeepsTheChildAndItsValueAnotherClassReplacesIt) {
  // The caller gives only the id. The name "Mode" comes from the owner's GetChildName(3).
  auto* mode = static_cast<TTestLongProp*>(owner_->DeclareProperty(3, ClassTTestLongProp, 0xB7, 0));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->GetName(), "Mode");
  EXPECT_EQ(mode->Id(), 3);
  EXPECT_EQ(mode->Flags(), 0xB7);
  EXPECT_EQ(mode->CreationTag(), -1);
  EXPECT_TRUE(mode->IsSystemOwned());
  mode->Value = 17;  // as restored from a file

  // The same id with the same class gives back the same node and only renews its flags, so a value
  // restored earlier survives a repeated declaration.
  EXPECT_EQ(owner_->DeclareProperty(3, ClassTTestLongProp, 0x97, 0), mode);
  EXPECT_EQ(mode->Value, 17);
  EXPECT_EQ(mode->Flags(), 0x97);
  EXPECT_EQ(owner_->ChildCount(), 1u);

  TRecListener watcher{"watcher"};
  ASSERT_TRUE(mode->Subscribe(watcher.Method()));
  // Emptied after subscribing, so the journal holds just what the replacement causes.
  Journal().clear();
  auto* other = static_cast<TTestOtherProp*>(owner_->DeclareProperty(3, ClassTTestOtherProp, 0xB7, 0));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"watcher hears Mode:1"}));  // the old child went away
  EXPECT_EQ(&other->Class(), &ClassTTestOtherProp);
  // The replacement is a new node and does not inherit the 17 of the old one.
  EXPECT_EQ(other->Value, 0);
  EXPECT_EQ(owner_->ChildCount(), 1u);
  EXPECT_EQ(owner_->ChildById(3), other);

  // The plain node class (an id the factory does not know) declares nothing.
  EXPECT_EQ(owner_->DeclareProperty(4, ClassTNod, 0xB7, 0), nullptr);
  // Id 43 has no row, so the factory answers with ClassTNod and the declaration is refused like
  // the one before it.
  EXPECT_EQ(owner_->DeclareProperty(4, NodClassById(43), 0xB7, 0), nullptr);
}

TEST_F(NamedTest, DeclarationWhileRunningStartsTheChildAtOnce) {
  TNod* created = owner_->DeclareProperty(1, ClassTTestLongProp, 0xB7, 0);
  EXPECT_EQ(created->State(), kNodStateCreated);
  // Starting the top also reaches the child declared earlier under the owner.
  top_->RunStage(kNodStageStart);
  EXPECT_EQ(created->State(), kNodStateRunning);
  // The owner is running by now, so the declaration itself brings the child to the running state
  // and no further stage call is needed.
  TNod* later = owner_->DeclarePropertyWithUnit(2, ClassTTestLongProp, 0x1234, 0xB7, 0);
  EXPECT_EQ(later->State(), kNodStateRunning);
  EXPECT_EQ(later->Unit(), 0x1234);
}

TEST_F(NamedTest, NameTakenByAnotherClassRefusesTheDeclaration) {
  // Made by name, not declared as child 3. A declared child of another class is replaced, but a
  // node that merely holds the wanted name is left alone and the declaration fails.
  TNod* folder = TNod::Create(ClassTNodFolder, "Mode", owner_);
  EXPECT_EQ(owner_->DeclareProperty(3, ClassTTestLongProp, 0xB7, 0), nullptr);
  EXPECT_EQ(owner_->FindChildByName("mode"), folder);
  EXPECT_EQ(owner_->DeclareNamedChild(9, ClassTTestTop, 0xB7, "Mode"), nullptr);
  // With a matching class the existing node is adopted: it stays the same object and takes on id 9
  // and the new flags.
  TNod* named = owner_->DeclareNamedChild(9, ClassTNodFolder, 0xA6, "Mode");
  EXPECT_EQ(named, folder);
  EXPECT_EQ(named->Id(), 9);
  EXPECT_EQ(named->Flags(), 0xA6);
  EXPECT_EQ(owner_->DeclareNamedChild(9, ClassTNodFolder, 0xA6, ""), nullptr);
}

TEST_F(NamedTest, ChildByIdTriesThePositionThenScans) {
  TNod* declared[7] = {};
  for (int id = 1; id <= 6; ++id) declared[id] = owner_->DeclareProperty(id, ClassTTestLongProp, 0xB7, 0);
  EXPECT_EQ(owner_->ChildById(5), declared[5]);
  // Id 0 stands for the node itself; negative and unknown ids find nothing.
  EXPECT_EQ(owner_->ChildById(0), owner_);
  EXPECT_EQ(owner_->ChildById(-1), nullptr);
  EXPECT_EQ(owner_->ChildById(9), nullptr);
  // With two children gone, child 5 sits at position 3 of 4. No child is at position 5 any more,
  // so the scan has to find it.
  declared[1]->Destroy();
  declared[2]->Destroy();
  EXPECT_EQ(owner_->ChildById(5), declared[5]);
  // A base class is accepted: the child is a TTestLongProp and is found as a TNodProperty.
  EXPECT_EQ(owner_->ChildByIdOfClass(5, ClassTNodProperty), declared[5]);
  EXPECT_EQ(owner_->ChildByIdOfClass(5, ClassTNodFolder), nullptr);
  EXPECT_EQ(owner_->ChildByIdOfClass(0, ClassTNodFolder), owner_);
  EXPECT_EQ(owner_->FindDeclaredChild(5, ClassTTestLongProp, 0), declared[5]);
  EXPECT_EQ(owner_->FindDeclaredChild(5, ClassTTestOtherProp, 0), nullptr);

  owner_->SetChildValuePersistent(5, false);
  // 0xB7 and 0x97 differ only in bit 0x20, so this is the bit the call clears and sets.
  EXPECT_EQ(declared[5]->Flags(), 0x97);
  owner_->SetChildValuePersistent(5, true);
  EXPECT_EQ(declared[5]->Flags(), 0xB7);

  // The owner would fit ClassTNod, but id 0 means the node itself, which this call does not
  // delete.
  EXPECT_FALSE(owner_->DeleteChildById(0, ClassTNod));
  EXPECT_FALSE(owner_->DeleteChildById(5, ClassTNodFolder));
  EXPECT_TRUE(owner_->DeleteChildById(5, ClassTNodProperty));
  EXPECT_EQ(owner_->ChildById(5), nullptr);
}

// Look-ups far down a list of 40 children numbered in child order, after a first look-up, when the list or
// the numbers change: the child at the position equal to the id when it carries the id, else the first
// child in child order that does.
TEST_F(NamedTest, ChildByIdFollowsChangesOfTheChildList) {
  struct TCase {
    const char* What;
    std::function<void(TNod& owner)> Change;
    std::vector<std::pair<int32_t, const char*>> Expected;  // id and the name found ("" for none)
  };
  // Finds the expected nodes by name, so the check does not lean on the id look-up under test.
  auto child = [](TNod& owner, const char* name) { return owner.FindChildByName(name); };
  // Positions count from 1. Removing C10 puts C31 at position 30 and C30 at 29; moving C40 to the
  // front puts C29 at 30 and C30 at 31. In both cases the child at position 30 carries another id,
  // and C30 must come from the scan.
  const TCase cases[] = {
      {"unchanged", [](TNod&) {}, {{30, "C30"}, {40, "C40"}, {41, ""}, {8, "C8"}}},
      {"appended",
       [](TNod& owner) { TNod::Create(ClassTNodFolder, "C41", &owner)->SetId(41); },
       {{41, "C41"}, {30, "C30"}}},
      {"removed", [&](TNod& owner) { child(owner, "C10")->Destroy(); }, {{30, "C30"}, {40, "C40"}, {10, ""}}},
      {"moved first",
       [&](TNod& owner) { MoveAmongSiblings(child(owner, "C40"), kMoveFirst); },
       {{30, "C30"}, {40, "C40"}, {1, "C1"}}},
      {"renumbered",
       [&](TNod& owner) {
         // C30 gives up the number before C5 takes it, so 30 is unique again. The child at
         // position 30 now carries 99, and the scan reaches C5 at position 5.
         child(owner, "C30")->SetId(99);
         child(owner, "C5")->SetId(30);
       },
       {{30, "C5"}, {99, "C30"}, {5, ""}}},
      {"two of one id, the one at the position first",
       [&](TNod& owner) { child(owner, "C12")->SetId(30); },
       {{30, "C30"}, {12, ""}}},
      {"two of one id, none at the position",
       [&](TNod& owner) {
         child(owner, "C12")->SetId(31);
         child(owner, "C20")->SetId(31);
         // Position 31 no longer carries id 31, which leaves C12 and C20; C12 comes first in child
         // order.
         child(owner, "C31")->SetId(0);
       },
       {{31, "C12"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TNod* list = TNod::Create(ClassTNodFolder, "List", owner_);
    for (int id = 1; id <= 40; ++id) TNod::Create(ClassTNodFolder, "C" + std::to_string(id), list)->SetId(id);
    // This look-up before the change matters: anything remembered from it must not lead to a stale
    // answer afterwards.
    ASSERT_EQ(list->ChildById(30), child(*list, "C30"));
    c.Change(*list);
    for (const auto& [id, name] : c.Expected) {
      TNod* expected = *name != 0 ? child(*list, name) : nullptr;
      EXPECT_EQ(list->ChildById(id), expected) << "id " << id;
    }
    // Each case gets a fresh list, so the renumbering of one cannot leak into the next.
    list->Destroy();
  }
}

TEST_F(NamedTest, TableDeclaration) {
  TNod::TDeclRow rows[] = {{1, 2, 0, 0xB7}, {2, 43, 0, 0xB7}, {4, 2, 0, 0x97}};
  EXPECT_EQ(owner_->DeclarePropertiesFromTable(rows, 0), nullptr);
  // The row with class id 43 declares nothing but does not stop the table; the result is the node
  // of the last row, child 4.
  TNod* last = owner_->DeclarePropertiesFromTable(rows, 3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName(), "Four");
  EXPECT_EQ(last->Flags(), 0x97);
  EXPECT_NE(owner_->ChildById(1), nullptr);
  EXPECT_EQ(owner_->ChildById(2), nullptr);  // class id 43 names no class
  // These are 101 copies of a row that was accepted above, so it is the number of rows that raises
  // the fault.
  std::vector<TNod::TDeclRow> too_many(101, TNod::TDeclRow{1, 2, 0, 0xB7});
  EXPECT_THROW(owner_->DeclarePropertiesFromTable(too_many.data(), too_many.size()), EKernelFault);
}

TEST_F(NamedTest, VirtualPropertyAsksItsOwner) {
  // The property keeps no value of its own. Reading goes through the owner's GetChildValue and
  // gives 61, and writing 5 ends up in the owner's Virtual.
  TNod* v = owner_->DeclareProperty(6, ClassTNodPropVirtual, 0xB7, 0);
  TZODValue value;
  ASSERT_TRUE(v->GetValue(value));
  EXPECT_EQ(ValueAsLong(value), 61);
  ValueFromLong(value, 5);
  EXPECT_TRUE(v->SetValue(value));
  EXPECT_EQ(owner_->Virtual, 5);
  EXPECT_EQ(v->GetLabel(), ":Owner.Six");
  EXPECT_EQ(owner_->GetChildLabel(42), "?");
}

TEST_F(NamedTest, FindOrCreateNormalisesTheName) {
  // Leading digits and blanks are dropped, an inner blank becomes an underscore, dots and colons
  // vanish, and the result is cut to 19 characters. The last name has 21 characters and loses its
  // final "gX".
  struct {
    const char* Given;
    const char* Made;
  } cases[] = {{"7 Pumps", "Pumps"},
               {"hot water", "hot_water"},
               {"a.b:c", "abc"},
               {"TwentyCharactersLongX", "TwentyCharactersLon"}};
  for (const auto& c : cases) {
    TNod* n = owner_->FindOrCreateChild(&ClassTNodFolder, c.Given, false);
    ASSERT_NE(n, nullptr) << c.Given;
    EXPECT_EQ(n->GetName(), c.Made);
    // Asking with the normalised name must find the node just made, not add a second one.
    EXPECT_EQ(owner_->FindOrCreateChild(&ClassTNodFolder, c.Made, false), n);
  }
  // Nothing usable is left of this name, so no node is made.
  EXPECT_EQ(owner_->FindOrCreateChild(&ClassTNodFolder, "!!", false), nullptr);
  EXPECT_EQ(owner_->FindOrCreateChild(nullptr, "X", false), nullptr);
  // An existing child of another class is not replaced.
  EXPECT_EQ(owner_->FindOrCreateChild(&ClassTTestTop, "Pumps", false), nullptr);
  EXPECT_NE(owner_->FindChildByNameOfClass("PUMPS", ClassTNodFolder), nullptr);
  EXPECT_EQ(owner_->FindChildByNameOfClass("PUMPS", ClassTTestTop), nullptr);
  EXPECT_NE(owner_->FindChildByNameAndClassId("pumps", 2), nullptr);
  EXPECT_EQ(owner_->FindChildByNameAndClassId("pumps", 3), nullptr);

  top_->RunStage(kNodStageStart);
  // The third argument asks for the new node to be started, which works here because the owner is
  // running.
  TNod* started = owner_->FindOrCreateChild(&ClassTNodFolder, "Started", true);
  EXPECT_EQ(started->State(), kNodStateRunning);
  TNod* tagged = owner_->FindOrCreateChildTagged(&ClassTNodFolder, "Tagged", true, 12);
  EXPECT_EQ(tagged->State(), kNodStateRunning);
  EXPECT_EQ(tagged->CreationTag(), 12);
  // The tag belongs to the one node made by the call; left pending, it could mark the next node
  // created.
  EXPECT_EQ(top_->PendingTag, 0);
}

TEST_F(NamedTest, TheLoadersLookUpTellsTheMatchAndWhetherTheNameIsTaken) {
  // A short child list and one long enough for an index of names, each with two folders of the same name
  // and a name carried by a child of another class.
  for (int fillers : {3, 40}) {
    SCOPED_TRACE(fillers);
    TNod* parent = TNod::Create(ClassTNodFolder, "Parent", owner_);
    TNod* first_twin = TNod::Create(ClassTNodFolder, "Twin", parent);
    for (int i = 0; i < fillers; ++i) TNod::Create(ClassTNodFolder, "Filler" + std::to_string(i), parent);
    // Create does not refuse a name already in use. This later twin would be the wrong answer, so
    // an index of names must keep the first one.
    TNod::Create(ClassTNodFolder, "Twin", parent);
    TNod* other = TNod::Create(ClassTTestTop, "Valve", parent);
    const uint32_t other_id = NodClassIdOf(other->GetClass());
    // If the class of "Valve" had id 2, the case of a name taken by another class would test
    // nothing.
    ASSERT_NE(other_id, 2u);
    // Child order is Twin, Filler0, Filler1, Filler2, so three steps from the first child reach
    // "Filler2" for both list lengths.
    struct {
      const char* Name;
      uint32_t ClassId;
      TNod* Found;
      bool Taken;
    } cases[] = {
        {"Twin", 2, first_twin, true},  // the first in child order
        {"TWIN", 2, first_twin, true},  // names are compared without regard to case
        {"Valve", 2, nullptr, true},    // taken by a child of another class
        {"Valve", other_id, other, true},
        {"Filler2", 2, parent->FirstChild()->NextSibling()->NextSibling()->NextSibling(), true},
        {"Nothing", 2, nullptr, false},
        {"", 2, nullptr, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      // Starts as the opposite of the expected answer, so a look-up that leaves it unwritten
      // fails.
      bool taken = !c.Taken;
      EXPECT_EQ(parent->FindChildByNodeName(c.Name, c.ClassId, taken), c.Found);
      EXPECT_EQ(taken, c.Taken);
      EXPECT_EQ(parent->FindChildByNameAndClassId(c.Name, c.ClassId), c.Found);
    }
    parent->Destroy();
  }
}

TEST_F(NamedTest, RenameAndDisplayName) {
  TNod* a = TNod::Create(ClassTNodFolder, "Alpha", owner_);
  TNod* b = TNod::Create(ClassTNodFolder, "LIB~GIF", owner_);
  // A tilde in the stored name is shown as a dot, the character that separates names in a path.
  EXPECT_EQ(b->GetDisplayName(), "LIB.GIF");
  // Refused because "Alpha" exists; case makes no difference, and the old name stays.
  EXPECT_FALSE(b->Rename("ALPHA"));
  EXPECT_EQ(b->GetName(), "LIB~GIF");
  EXPECT_FALSE(b->Rename(""));
  // Unlike FindOrCreateChild, renaming keeps the blanks; only the length is limited.
  EXPECT_TRUE(b->Rename("Beta gamma delta epsilon"));
  EXPECT_EQ(b->GetName(), "Beta gamma delta ep");  // as given, cut to 19
  EXPECT_TRUE(a->Rename("alpha"));                 // its own name in another case
  EXPECT_EQ(a->GetName(), "alpha");
}

TEST_F(NamedTest, NumberedNames) {
  TNod::Create(ClassTNodFolder, "Item1", owner_);
  TNod::Create(ClassTNodFolder, "Item2", owner_);
  EXPECT_EQ(owner_->MakeNumberedName("Item"), "Item3");

  // Takes P01 to P98, which leaves 99 as the only free number from 1 up with two digits.
  for (int i = 1; i <= 98; ++i) {
    std::string name = "P" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    TNod::Create(ClassTNodFolder, name, owner_);
  }
  EXPECT_EQ(owner_->MakeFreeNumberedName("P", 2), "P99");
  TNod::Create(ClassTNodFolder, "P99", owner_);
  // With P99 taken, the result is empty instead of a name with three digits.
  EXPECT_EQ(owner_->MakeFreeNumberedName("P", 2), "");
  int32_t counter = 5;
  // The search starts after the counter, and the number used is written back: 5 gives Q6 and
  // leaves 6.
  EXPECT_EQ(owner_->NextFreeNumberedName("Q", 1, counter), "Q6");
  EXPECT_EQ(counter, 6);

  // A base that fills a whole name still gives distinct names.
  std::string long_base(19, 'L');
  TNod::Create(ClassTNodFolder, long_base.substr(0, 18) + "1", owner_);
  // The base already has 19 characters, so its last one gives way to the digit. The name ending in
  // 1 is taken, and 2 follows.
  EXPECT_EQ(owner_->MakeNumberedName(long_base), long_base.substr(0, 18) + "2");
}

TEST_F(NamedTest, UniqueNamesAcrossTheSubtree) {
  TNod* sub = TNod::Create(ClassTNodFolder, "Sub", owner_);
  TNod::Create(ClassTNodFolder, "R001", sub);
  TNod::Create(ClassTNodMajor, "R002", sub);  // a node of another class does not block the name
  // R001 is a folder deeper in the subtree and blocks its number. The answers also depend on the
  // previous call: true gives R002, and false with the same base goes on to R003 although no R002
  // folder was made. After a request for base "X", the numbering of "R" starts over and gives R002
  // again.
  EXPECT_EQ(owner_->MakeUniqueChildName("R", 3, true, ClassTNodFolder), "R002");
  EXPECT_EQ(owner_->MakeUniqueChildName("R", 3, false, ClassTNodFolder), "R003");
  // Width 0 means no padding with zeros.
  EXPECT_EQ(owner_->MakeUniqueChildName("X", 0, false, ClassTNodFolder), "X1");
  EXPECT_EQ(owner_->MakeUniqueChildName("R", 3, false, ClassTNodFolder), "R002");
}
