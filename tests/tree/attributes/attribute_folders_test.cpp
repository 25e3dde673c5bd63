/*
 * Exercises the group, class and equipment folders against a real running tree: how many items
 * they hold, the sets they keep, states, pulses, labels, colours, text exchange and persistence.
 * The fixture fixes the clock and the language, then builds a tree whose start stage makes the
 * folders, and the tests reach them through process-wide accessors such as GroupFolder(). Those
 * accessors follow the tree that is alive, while the fixture's own folder pointers have to be
 * fetched again when a test replaces the tree. Most checks write through the generic value
 * functions and then read back both the folder's count or set and the items themselves.
 */
#include "tree/attributes/attribute_folders.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/clock_fixture.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"

namespace {

// A running tree with a "System" folder holding the attribute folder set as its child 22, in English.
class AttribTree {
 public:
  AttribTree() {
    Root = CreateNodRoot();
    System = Root->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
    Set = dynamic_cast<TNodAttribFolderSet*>(
        System->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute"));
    // The attribute folder set is declared before the start stage runs, because the fixture
    // fetches the group, class and equipment folders as soon as this constructor returns.
    Root->RunStage(kNodStageStart);
  }
  // Destroying the root takes the whole tree with it, and System and Set dangle from then on. The
  // folder accessors return null afterwards, which the first test checks.
  ~AttribTree() {
    if (Root != nullptr) Root->Destroy();
  }
  TNodRoot* Root = nullptr;
  TNod* System = nullptr;
  TNodAttribFolderSet* Set = nullptr;
};

// Set-up goes clock, language, tree, and tear-down undoes it in the opposite order, so the tree
// lives entirely under the manual clock and the English texts.
class AttribFolderTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    // The language is process-wide, so the current one is kept for TearDown. English is set before
    // the tree exists because the tests compare labels such as "Group 3" literally.
    language_ = CurrentLanguage();
    SetLanguage(kLangEnglish);
    tree_ = std::make_unique<AttribTree>();
    groups_ = GroupFolder();
    classes_ = ClassFolder();
    equipments_ = EquipmentFolder();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use these three
    // pointers without checking them again. TearDown still runs.
    ASSERT_NE(groups_, nullptr);
    ASSERT_NE(classes_, nullptr);
    ASSERT_NE(equipments_, nullptr);
  }
  void TearDown() override {
    tree_.reset();
    SetLanguage(language_);
    ManualClockTest::TearDown();
  }

  // Names come in sibling order, so comparing the result with a list checks the order of the
  // children as well as their presence.
  static std::vector<std::string> ChildNames(const TNod* node) {
    std::vector<std::string> names;
    for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) names.push_back(c->GetName());
    return names;
  }
  // Takes the item number, counted from 0, not the node id: Group(3) is the node with id 4. The
  // folder is looked up at each call, so the helper stays valid after a test swaps the tree. A
  // missing item gives null, but a folder must exist.
  static TNodAttribGroup* Group(int n) { return dynamic_cast<TNodAttribGroup*>(GroupFolder()->ItemById(n)); }
  static TNodAttribEquipment* Equipment(int n) {
    return dynamic_cast<TNodAttribEquipment*>(EquipmentFolder()->ItemById(n));
  }
  // The caller owns the buffer. In a call such as ImportAttribItems(*groups_, *Text("...")) the
  // temporary pointer lives until the import has returned.
  static std::unique_ptr<TBuffer> Text(std::string_view s) {
    auto b = std::make_unique<TBuffer>(0, 64);
    b->AppendStr(s);
    return b;
  }

  std::unique_ptr<AttribTree> tree_;
  // These three pointers do not own their folders: they belong to tree_ and dangle once it is
  // reset or replaced. A test that builds a second tree must assign them again before using them.
  TNodAttribFolderGroup* groups_ = nullptr;
  TNodAttribFolderClass* classes_ = nullptr;
  TNodAttribFolderEquipment* equipments_ = nullptr;
  int language_ = 0;
};

}  // namespace

TEST_F(AttribFolderTest, StartBuildsTheDefaultFoldersAndItems) {
  TNodAttribFolderSet* set = tree_->Set;
  EXPECT_EQ(AttributeFolder(), set);
  EXPECT_EQ(ChildNames(set), (std::vector<std::string>{"Group", "Class", "Equipment", "Zone"}));
  EXPECT_EQ(groups_->Id(), 1);
  EXPECT_EQ(classes_->Id(), 2);
  EXPECT_EQ(equipments_->Id(), 3);
  EXPECT_EQ(groups_->Flags(), 0xB7);
  ASSERT_NE(ZoneFolder(), nullptr);
  EXPECT_EQ(static_cast<TNod*>(ZoneFolder()), set->ChildById(4));
  EXPECT_EQ(ZoneFolder()->Flags(), 0x97);
  EXPECT_EQ(groups_->GetPath(), ":System.Attribute.Group");
  EXPECT_EQ(GetAsLong(*groups_), 20);
  EXPECT_EQ(GetAsLong(*classes_), 10);
  EXPECT_EQ(GetAsLong(*equipments_), 0);
  EXPECT_EQ(groups_->GetLabel(), "Groups");
  EXPECT_EQ(classes_->GetLabel(), "Classes");
  EXPECT_EQ(equipments_->FirstChild(), nullptr);

  std::vector<std::string> names = ChildNames(groups_);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "G000");
  EXPECT_EQ(names.back(), "G019");
  EXPECT_EQ(ChildNames(classes_).back(), "C009");

  TNodAttribGroup* g3 = Group(3);
  ASSERT_NE(g3, nullptr);
  // Ids run one ahead of the numbers: number 3 is id 4, so number 0 is id 1 and id 0 stays free.
  EXPECT_EQ(g3->Id(), 4);
  EXPECT_EQ(g3->Number(), 3);
  EXPECT_EQ(g3->GetLabel(), "Group 3");
  EXPECT_TRUE(g3->Value()) << "in service from the start";
  EXPECT_EQ(g3->Flags(), 0xF7);
  EXPECT_EQ(ChildNames(g3), (std::vector<std::string>{"Title", "Link", "StatusID", "Activity", "BdgPulse"}));
  // Indexed by child id minus one: id 3, for example, must have flags[2], which is 0x97.
  const uint8_t flags[] = {0xB7, 0xB7, 0x97, 0xD7, 0xD7};
  for (int32_t id = 1; id <= 5; ++id) EXPECT_EQ(g3->ChildById(id)->Flags(), flags[id - 1]) << id;
  EXPECT_EQ(g3->GetChildLabel(kAttribStatusID), "Group 3.StatusID");

  // Class groups carry the label of their class and edit its title.
  TNodAttribGroup* g12 = Group(12);
  // Group 12 stands for class 2, as group 15 does for class 5 in the save test: the class number
  // is the group number less 10.
  EXPECT_TRUE(g12->IsClassGroup());
  EXPECT_EQ(g12->GetLabel(), "C2:Class 2");
  // On a class group the text goes to the linked class, so the class's label changes and the
  // group's label, built as "C2:" plus the class label, follows. The group's own title child stays
  // empty.
  ASSERT_TRUE(g12->SetLinkedNodeText("Heating"));
  EXPECT_EQ(classes_->ItemById(2)->GetLabel(), "Heating");
  EXPECT_EQ(g12->GetLabel(), "C2:Heating");
  EXPECT_EQ(GetChildText(*g12, kAttribTitle), "") << "no default title of its own";

  TNod* c9 = classes_->ItemById(9);
  EXPECT_EQ(c9->GetLabel(), "Class 9");
  EXPECT_EQ(c9->Flags(), 0x87) << "its own Boolean is neither shown nor saved";
  EXPECT_EQ(ChildNames(c9), (std::vector<std::string>{"Title", "ColorBegin", "ColorEnd", "ColorOneShot"}));
  EXPECT_EQ(GetChildText(*c9, kAttribColorBegin), "#FF8080");
  EXPECT_EQ(GetChildText(*c9, kAttribColorEnd), "#80FF80");
  EXPECT_EQ(GetChildText(*c9, kAttribColorOneShot), "#FFFF00");

  // The in-service sets hold the started groups that are in service.
  EXPECT_TRUE(AttribSetHasFirst(groups_->InService(), 20));
  // The 20 groups are numbered 0 to 19, so 20 is the first number that must be absent.
  EXPECT_FALSE(AttribSetHas(groups_->InService(), 20));

  // From here groups_, classes_ and equipments_ dangle, so only the accessors may be asked.
  tree_.reset();
  EXPECT_EQ(AttributeFolder(), nullptr);
  EXPECT_EQ(GroupFolder(), nullptr);
  EXPECT_EQ(ClassFolder(), nullptr);
  EXPECT_EQ(EquipmentFolder(), nullptr);
  EXPECT_EQ(ZoneFolder(), nullptr);
}

TEST_F(AttribFolderTest, CountWritesAreClampedAndTheItemsFollow) {
  struct Case {
    TNodAttribFolder* Folder;
    int32_t Written;
    int32_t Stored;
  };
  // The rows run in order on the same folders, so each write starts from the count the row before
  // left. Groups stay within 20 to 1000: 5 and -3 both give 20, and 1500 gives 1000. Equipments
  // may go down to 0, and classes stop at 10.
  const Case cases[] = {
      {groups_, 5, 20},     {groups_, 25, 25},   {groups_, 1500, 1000},
      {groups_, -3, 20},    {equipments_, 8, 8}, {equipments_, 5, 5},
      {equipments_, -1, 0}, {classes_, 3, 3},    {classes_, 12, 10},
  };
  for (const Case& c : cases) {
    SetAsLong(*c.Folder, c.Written);
    EXPECT_EQ(GetAsLong(*c.Folder), c.Stored) << c.Folder->GetName() << " " << c.Written;
    EXPECT_EQ(ChildNames(c.Folder).size(), static_cast<size_t>(c.Stored)) << c.Written;
    if (c.Stored > 0) {
      EXPECT_TRUE(AttribSetHasFirst(c.Folder->Existing(), static_cast<uint16_t>(c.Stored)));
    }
    // Numbers start at 0, so the stored count is itself the first number without an item: with 8
    // equipments, 0 to 7 exist and 8 does not. With a count of 0 this is the only check made on
    // the set.
    EXPECT_FALSE(AttribSetHas(c.Folder->Existing(), static_cast<int16_t>(c.Stored)));
  }
}

TEST_F(AttribFolderTest, ShrinkingFreesTheLastItemsAndGrowingMakesNewOnes) {
  SetAsLong(*equipments_, 8);
  for (int n = 0; n < 8; ++n) Equipment(n)->SetLinkedNodeText("E" + std::to_string(n) + " custom");
  // Item 6 is taken out of service before it is freed, so finding it in service after the folder
  // grows again proves that a new item was made and the old value was not kept.
  SetAsBoolean(*Equipment(6), false);
  // Going from 8 to 5 frees numbers 5, 6 and 7, from the end, and leaves 0 to 4 as they were.
  SetAsLong(*equipments_, 5);
  EXPECT_EQ(ChildNames(equipments_).back(), "E004");
  EXPECT_EQ(Equipment(5), nullptr);
  EXPECT_FALSE(AttribSetHas(equipments_->InService(), 5)) << "a freed item leaves the in-service set";
  SetAsLong(*equipments_, 8);
  ASSERT_NE(Equipment(6), nullptr);
  EXPECT_EQ(Equipment(6)->GetLabel(), "Equipment 6") << "a new item with its default title";
  EXPECT_TRUE(Equipment(6)->Value());
  EXPECT_EQ(Equipment(6)->State(), kNodStateRunning);
  EXPECT_TRUE(AttribSetHas(equipments_->InService(), 6));
  EXPECT_EQ(Equipment(4)->GetLabel(), "E4 custom") << "the kept items are untouched";

  // The class folder keeps its colours in its records: a class freed and made again finds them.
  SetChildText(*classes_->ItemById(7), kAttribColorEnd, "#123456");
  SetAsLong(*classes_, 3);
  EXPECT_EQ(classes_->ItemById(7), nullptr);
  SetAsLong(*classes_, 10);
  EXPECT_EQ(GetChildText(*classes_->ItemById(7), kAttribColorEnd), "#123456");
  EXPECT_EQ(classes_->ItemById(7)->GetLabel(), "Class 7");
}

TEST_F(AttribFolderTest, InServiceSetFollowsTheItemValue) {
  TNodAttribGroup* g4 = Group(4);
  SetAsBoolean(*g4, false);
  EXPECT_FALSE(AttribSetHas(groups_->InService(), 4));
  SetAsBoolean(*g4, true);
  EXPECT_TRUE(AttribSetHas(groups_->InService(), 4));
  // A title change is a child's notification: the in-service bit stays.
  SetAsBoolean(*g4, false);
  // The group is out of service at this point, so a title notification mistaken for one from the
  // item's own value would show up as a bit set again.
  g4->SetLinkedNodeText("Hall");
  EXPECT_FALSE(AttribSetHas(groups_->InService(), 4));
}

TEST_F(AttribFolderTest, StatesComeFromTheResourceSetsInPriorityOrder) {
  SetAsLong(*equipments_, 3);
  std::array<TAttribSet, 6> g{}, e{};
  g[1] = SetOf({1});
  g[2] = SetOf({1, 2});
  g[3] = SetOf({2, 3});
  g[5] = SetOf({3, 5, 6});
  g[0] = SetOf({7});
  g[4] = SetOf({8});  // states 0 and 4 are not consulted
  SetAsBoolean(*Group(6), false);
  e[5] = SetOf({2});
  AttribUpdateStates(groups_, g, equipments_, e);
  // The lowest listed state wins: group 1 is in sets 1 and 2 and gets 1, group 2 is in 2 and 3 and
  // gets 2, group 3 is in 3 and 5 and gets 3. Group 6 is in set 5 but out of service, which
  // overrides the sets and gives 4. Groups 7 and 8 appear only in sets 0 and 4 and stay at 0.
  const uint8_t expected[] = {0, 1, 2, 3, 0, 5, 4, 0, 0};
  for (int n = 0; n < 9; ++n) {
    EXPECT_EQ(Group(n)->StateValue(), expected[n]) << n;
    EXPECT_EQ(GetChildSmall(*Group(n), kAttribStatusID), expected[n]) << n;
    EXPECT_EQ(GetChildBoolean(*Group(n), kAttribActivity), expected[n] == 1) << n;
  }
  // The text position is the base of the group texts plus the state, so the texts must stay in
  // state order.
  EXPECT_EQ(Group(1)->GetTypeTextPos(), kTextGroupState0 + 1);
  EXPECT_EQ(GetText(static_cast<int32_t>(Group(6)->GetTypeTextPos())), "Group Disabled");
  EXPECT_EQ(Equipment(2)->StateValue(), kAttribFault);
  EXPECT_EQ(GetText(static_cast<int32_t>(Equipment(2)->GetTypeTextPos())), "Equipment in Fault");
  EXPECT_EQ(Equipment(0)->StateValue(), kAttribStandby);
}

TEST_F(AttribFolderTest, StateChangesNotifyTheirChildren) {
  std::vector<std::string> heard;
  // Logs only change notifications, by node name, so the order in which the children notify can be
  // compared as a list.
  struct Ear {
    std::vector<std::string>* Log;
    void Hear(TNod* node, int kind) {
      if (kind == kNodChanged) Log->push_back(node->GetName());
    }
  };
  Ear ear{&heard};
  TNodAttribGroup* g = Group(0);
  for (int32_t id : {kAttribStatusID, kAttribActivity, kAttribBdgPulse})
    g->ChildById(id)->Subscribe(TNodListener::Bind<&Ear::Hear>(&ear));
  g->SetState(kAttribActive);
  g->SetState(kAttribActive);
  g->SetState(kAttribActiveAcknowledged);
  g->SetState(kAttribFault);
  // The first change to active notifies both children, and repeating it notifies nobody.
  // Acknowledging changes the status and turns Activity off, so both are heard again. Going on to
  // fault leaves Activity off, so only StatusID is heard. BdgPulse is listened to as well and must
  // stay silent.
  EXPECT_EQ(heard, (std::vector<std::string>{"StatusID", "Activity", "StatusID", "Activity", "StatusID"}));
  // The ear and its log are locals that die before TearDown destroys the tree, so the children
  // must not keep a listener that points to them.
  for (int32_t id : {kAttribStatusID, kAttribActivity, kAttribBdgPulse})
    g->ChildById(id)->Unsubscribe(TNodListener::Bind<&Ear::Hear>(&ear));
}

TEST_F(AttribFolderTest, PulseLastsAboutFourSeconds) {
  // Number 25 is past the 20 groups: the pulse has to cope with a set that names items that do not
  // exist.
  AttribGroupsPulse(groups_, SetOf({2, 5, 25}));
  EXPECT_TRUE(Group(2)->Pulse());
  EXPECT_TRUE(GetChildBoolean(*Group(5), kAttribBdgPulse));
  EXPECT_FALSE(Group(3)->Pulse());
  Tick(3000);
  // A state change after 3 seconds neither ends the pulse nor restarts it: at 4.5 seconds in all,
  // only 1.5 after this change, the pulse is over. The state is set after each tick and before the
  // pulse is read, so the test does not show that time alone ends it.
  Group(2)->SetState(kAttribActive);
  EXPECT_TRUE(Group(2)->Pulse());
  Tick(1500);
  Group(2)->SetState(kAttribStandby);
  EXPECT_FALSE(Group(2)->Pulse());
}

TEST_F(AttribFolderTest, SetPropertiesAreMaskedByTheExistingItems) {
  TNod* owner = tree_->Root->DeclareNamedChild(9, ClassTNodFolder, 0xB5, "Owner");
  auto* gs = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetGroupe, "G", owner));
  auto* es = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetEquipment, "E", owner));
  auto* cs = dynamic_cast<TNodPropAttribSet*>(TNod::Create(ClassTNodPropAttribSetClass, "C", owner));
  ASSERT_TRUE(gs && es && cs);
  EXPECT_EQ(gs->GetCount(), 20);
  EXPECT_EQ(cs->GetCount(), 10);
  EXPECT_EQ(es->GetCount(), 0);
  // A new set property holds number 0. GetSet masks the stored set with the items that exist,
  // which is why the equipment property reads empty while its stored set still has 0.
  EXPECT_TRUE(AttribSetEqual(gs->GetSet(), SetOf({0})));
  EXPECT_TRUE(AttribSetIsEmpty(es->GetSet())) << "no equipment exists";
  EXPECT_TRUE(AttribSetEqual(es->StoredSet(), SetOf({0}))) << "but it is not forgotten";

  ASSERT_TRUE(SetAsText(*gs, "3;18-22;"));
  EXPECT_TRUE(AttribSetEqual(gs->GetSet(), SetOf({3, 18, 19})));
  EXPECT_EQ(GetAsText(*gs), "3;18-20;") << "numbers up to the count itself are written";
  // Adding group 20 makes it appear in the set without another write: 18-22 was stored whole, and
  // the mask is applied on reading.
  SetAsLong(*groups_, 21);
  EXPECT_TRUE(AttribSetEqual(gs->GetSet(), SetOf({3, 18, 19, 20})));

  TAttribSet all;
  AttribSetFill(all);
  gs->SetSet(all);
  EXPECT_EQ(GetAsText(*gs), "0-21;") << "attribute count itself is looked at";
  es->SetSet(all);
  EXPECT_EQ(GetAsText(*es), "0-999;") << "an empty folder counts as 1000";
}

TEST_F(AttribFolderTest, LabelsOfSets) {
  // Default titles are emptied so that just the two labels set below appear in the lists. For
  // class groups, such as 12, this empties the title of the class.
  for (int n = 0; n < 20; ++n) Group(n)->SetLinkedNodeText("");
  Group(1)->SetLinkedNodeText("Hall");
  Group(4)->SetLinkedNodeText("Roof");
  TAttribSet first20;
  for (int n = 0; n < 20; ++n) AttribSetInclude(first20, n, true);
  struct Case {
    TAttribSet Set;
    size_t Limit;
    std::string Text;
  };
  // A set covering every existing item reads "(All)", and a number without an item, such as 999,
  // is dropped. The limit does not cut a label: with 3, "Hall" is still written whole and ",..."
  // stands for the rest.
  const Case cases[] = {
      {TAttribSet{}, 0, "(None)"},           {first20, 0, "(All)"},          {SetOf({1, 4}), 0, "Hall, Roof"},
      {SetOf({1, 4, 999}), 0, "Hall, Roof"}, {SetOf({1, 4}), 3, "Hall,..."},
  };
  for (const Case& c : cases) EXPECT_EQ(AttribSetToLabels(groups_, c.Set, c.Limit), c.Text);
  AttribSetInclude(first20, 19, false);
  EXPECT_NE(AttribSetToLabels(groups_, first20, 0), "(All)") << "one missing attribute lists labels";
  EXPECT_EQ(AttribLabel(groups_, 1), "Hall");
  EXPECT_EQ(AttribLabel(groups_, 2), "G002") << "an empty label gives the name";
  EXPECT_EQ(AttribLabel(groups_, 30), "");
  // With ids one ahead of numbers, -1 would come out as id 0, so it needs to be refused rather
  // than looked up as a child.
  EXPECT_EQ(AttribLabel(groups_, -1), "") << "the folder itself is no item";
}

TEST_F(AttribFolderTest, ClassColoursReadAndWrite) {
  TNod* c2 = classes_->ItemById(2);
  struct Case {
    int32_t Id;
    std::string Written;
    std::string Read;
  };
  // The rows build on each other, all on class 2. Text that is no colour leaves the previous one:
  // "" and "." keep #00FF00, and "#12" keeps the #123ABC of the row before. The "#" may be left
  // out, letters come back in upper case, and "---" is accepted as no colour, which
  // AttribClassColour gives as -1.
  const Case cases[] = {
      {kAttribColorBegin, "#00ff00", "#00FF00"},   {kAttribColorBegin, "", "#00FF00"},
      {kAttribColorBegin, ".", "#00FF00"},         {kAttribColorBegin, "---", "---"},
      {kAttribColorEnd, "123ABC", "#123ABC"},      {kAttribColorEnd, "#12", "#123ABC"},
      {kAttribColorOneShot, "#000000", "#000000"},
  };
  for (const Case& c : cases) {
    SetChildText(*c2, c.Id, c.Written);
    EXPECT_EQ(GetChildText(*c2, c.Id), c.Read) << c.Written;
  }
  EXPECT_EQ(AttribClassColour(classes_, 2, kAttribColourBegin), -1);
  EXPECT_EQ(AttribClassColour(classes_, 2, kAttribColourEnd), 0x123ABC);
  EXPECT_EQ(AttribClassColour(classes_, 2, kAttribColourPulse), 0);
  EXPECT_EQ(AttribClassColour(classes_, 2, 7), 0);
  // Class 9 still has its default colour because only class 2 was written in this test.
  EXPECT_EQ(AttribClassColour(classes_, 15, kAttribColourBegin), kAttribDefaultBegin) << "clamped to class 9";
  // Numeric writes are clamped to -1 through 0xFFFFFF: 0x7FFFFFFF becomes 0xFFFFFF and -50 becomes
  // -1, the value for no colour.
  SetChildLong(*c2, kAttribColorEnd, 0x7FFFFFFF);
  EXPECT_EQ(AttribClassColour(classes_, 2, kAttribColourEnd), 0xFFFFFF);
  SetChildLong(*c2, kAttribColorEnd, -50);
  EXPECT_EQ(AttribClassColour(classes_, 2, kAttribColourEnd), -1);
}

TEST_F(AttribFolderTest, ExchangeTextsRoundTripAndShrink) {
  SetAsLong(*equipments_, 2);
  Equipment(1)->SetLinkedNodeText("Boiler");
  SetAsBoolean(*Equipment(1), false);
  TBuffer out(0, 64);
  ASSERT_TRUE(ExportAttribItems(*equipments_, out));
  // A line is the number, the value and the title, each closed by a tab, then a carriage return.
  // The value is read from the item so that the test does not depend on how a Boolean is worded.
  std::string e0 = "0\t" + GetAsText(*Equipment(0)) + "\tEquipment 0\t\r";
  std::string e1 = "1\t" + GetAsText(*Equipment(1)) + "\tBoiler\t\r";
  EXPECT_EQ(std::string(out.View()), e0 + e1);

  TBuffer cls(0, 64);
  ASSERT_TRUE(ExportAttribItems(*classes_, cls));
  EXPECT_EQ(std::string(cls.View()).find("0\t" + GetAsText(*classes_->ItemById(0)) + "\tClass 0\t#"), 0u);
  EXPECT_NE(std::string(cls.View()).find("\t#FF8080\t#80FF80\t#FFFF00\t\r"), std::string::npos);

  // Into a fresh folder of 5: the two lines apply, the folder shrinks to 2.
  SetAsLong(*equipments_, 5);
  // Title and value are set to differ from the exported ones, so the checks after the import can
  // pass only if the line was applied.
  Equipment(1)->SetLinkedNodeText("x");
  SetAsBoolean(*Equipment(1), true);
  SetAsLong(*equipments_, 5);
  ASSERT_TRUE(ImportAttribItems(*equipments_, out));
  EXPECT_EQ(GetAsLong(*equipments_), 2);
  EXPECT_EQ(Equipment(1)->GetLabel(), "Boiler");
  EXPECT_FALSE(Equipment(1)->Value());

  // No valid line: the equipment folder empties, the group folder stays.
  auto junk = Text("\tA\tB\t\r1000\t1\tC\t\r\r-1\t1\tD\t\r");
  EXPECT_FALSE(ImportAttribItems(*equipments_, *junk));
  EXPECT_EQ(GetAsLong(*equipments_), 0);
  // Exporting an empty folder fails and also clears the buffer, which still held the two lines
  // exported earlier.
  EXPECT_FALSE(ExportAttribItems(*equipments_, out));
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_FALSE(ImportAttribItems(*groups_, *junk));
  EXPECT_EQ(GetAsLong(*groups_), 20);

  // A line numbered past the end adds one group at the end and gives it its fields.
  ASSERT_TRUE(ImportAttribItems(*groups_, *Text("25\t0\tGarage\t\r")));
  EXPECT_EQ(GetAsLong(*groups_), 21);
  EXPECT_EQ(Group(20)->GetLabel(), "Garage");
  EXPECT_FALSE(Group(20)->Value());

  // A class group's line leaves its class's title alone: exporting and importing the groups again keeps
  // every label.
  classes_->ItemById(2)->SetLinkedNodeText("Heating");
  TBuffer groups_out(0, 64), again(0, 64);
  ASSERT_TRUE(ExportAttribItems(*groups_, groups_out));
  ASSERT_TRUE(ImportAttribItems(*groups_, groups_out));
  EXPECT_EQ(classes_->ItemById(2)->GetLabel(), "Heating");
  ASSERT_TRUE(ExportAttribItems(*groups_, again));
  // Comparing with groups_out after it was imported relies on the import leaving the buffer's text
  // in place.
  EXPECT_EQ(std::string(again.View()), std::string(groups_out.View()));

  // Classes: numbers past 9 are skipped; the colours come in fields 4 to 6.
  ASSERT_TRUE(ImportAttribItems(*classes_, *Text("3\t0\tLights\t#010203\t---\t#0A0B0C\t\r12\t0\tNo\t\r")));
  EXPECT_EQ(classes_->ItemById(3)->GetLabel(), "Lights");
  EXPECT_EQ(AttribClassColour(classes_, 3, kAttribColourBegin), 0x010203);
  EXPECT_EQ(AttribClassColour(classes_, 3, kAttribColourEnd), -1);
  EXPECT_EQ(AttribClassColour(classes_, 3, kAttribColourPulse), 0x0A0B0C);
  // One valid line does not shrink the class folder, unlike the equipment folder, which went from
  // 5 items to 2 above.
  EXPECT_EQ(GetAsLong(*classes_), 10);
}

TEST_F(AttribFolderTest, SaveAndLoadKeepEverything) {
  SetAsLong(*groups_, 23);
  Group(21)->SetLinkedNodeText("Parking");
  SetAsBoolean(*Group(2), false);
  SetAsLong(*equipments_, 4);
  Equipment(3)->SetLinkedNodeText("Pump");
  SetAsBoolean(*Equipment(3), false);
  classes_->ItemById(5)->SetLinkedNodeText("Fire");
  SetChildText(*classes_->ItemById(5), kAttribColorBegin, "#ABCDEF");
  SetChildText(*classes_->ItemById(5), kAttribColorOneShot, "---");
  TZOD stream(0, 4096);
  ASSERT_TRUE(SaveToStream(tree_->Root, &stream, true));

  // The new tree is built before the assignment destroys the old one, so both exist for a moment.
  // The end of the old tree must not clear the accessors, which by then have to lead to the new
  // folders.
  tree_ = std::make_unique<AttribTree>();
  // Saving leaves the stream at its end, so loading has to start from the beginning again.
  stream.Seek(0);
  ASSERT_TRUE(LoadTree(tree_->Root, &stream));
  // The fixture's pointers still lead into the destroyed tree until they are fetched again here.
  groups_ = GroupFolder();
  classes_ = ClassFolder();
  equipments_ = EquipmentFolder();
  EXPECT_EQ(GetAsLong(*groups_), 23);
  EXPECT_EQ(ChildNames(groups_).size(), 23u);
  EXPECT_EQ(Group(21)->GetLabel(), "Parking");
  // Group 22 was never renamed, and the new tree starts with 20 groups, so this shows that loading
  // made the extra groups with their default titles.
  EXPECT_EQ(Group(22)->GetLabel(), "Group 22");
  EXPECT_FALSE(Group(2)->Value());
  EXPECT_FALSE(AttribSetHas(groups_->InService(), 2));
  EXPECT_TRUE(AttribSetHas(groups_->InService(), 22));
  EXPECT_EQ(GetAsLong(*equipments_), 4);
  EXPECT_EQ(Equipment(3)->GetLabel(), "Pump");
  EXPECT_FALSE(Equipment(3)->Value());
  EXPECT_EQ(classes_->ItemById(5)->GetLabel(), "Fire");
  EXPECT_EQ(AttribClassColour(classes_, 5, kAttribColourBegin), 0xABCDEF);
  EXPECT_EQ(AttribClassColour(classes_, 5, kAttribColourPulse), -1);
  // The end colour was not changed before saving, so it must come back as the default beside the
  // two that were.
  EXPECT_EQ(AttribClassColour(classes_, 5, kAttribColourEnd), kAttribDefaultEnd);
  EXPECT_EQ(Group(15)->GetLabel(), "C5:Fire");
}

TEST_F(AttribFolderTest, RunsOnceASecondAndReadsTheResourceStates) {
  // Static, so the lambda can count without capturing anything. It is set to 0 at each run because
  // a static keeps its value when the test is repeated in the same process.
  static int calls = 0;
  calls = 0;
  {
    // The hook is in place only inside this block and is taken back at its end, so later tests do
    // not get these states.
    TScopedHook states(AttribResourceStatesHook,
                       [](std::array<TAttribSet, 6>& g, std::array<TAttribSet, 6>&) {
                         ++calls;
                         AttribSetInclude(g[1], 7, true);
                         return true;
                       });
    tree_->Root->RunCycle();  // first pass: start
    // 150 passes of 10 ms make 1.5 seconds. Work done once a second therefore reads the states
    // once or twice, depending on where the second falls, while work done on every pass would
    // count about 150.
    for (int i = 0; i < 150; ++i) {
      tree_->Root->RunCycle();
      Tick(10);
    }
  }
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 2);
  // Group 7 was put in set 1 by the hook, and its state stays active after the hook is gone
  // because no further cycle runs.
  EXPECT_EQ(Group(7)->StateValue(), kAttribActive);
}
