/*
 * Exercises resources and the registry that holds them, on a rig that supplies a node tree, a
 * clock that is stepped by hand and a journal that records its events. Tests write properties
 * through the child nodes of a resource, by id, and read the result back through the same
 * children, the resource's own getters or the registry. Where an effect depends on a scan, the
 * test steps the rig with RunMs or RunSeconds before it checks. The later tests save the tree to a
 * stream, reload it and look for the same nodes again.
 */
#include "resources/resource.h"

#include <gtest/gtest.h>

#include "kernel/zod.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/commands/planned_commands.h"
#include "resources/registry.h"
#include "testing/resources.h"
#include "tree/attributes/attribute_folders.h"

namespace {

// A kind that makes its own pins when it is created, as every kind does.
class TPinRess : public TNodRess {
 public:
  const TNodClass& Class() const override;
  // The base class handles the stage first, and only the create stage goes on to make pins. The
  // save test depends on both: it asks for pin 40 again, and it finds "K" by name without creating
  // it.
  void HandleStage(uint8_t stage) override {
    TNodRess::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    GetOrCreateIOPin(*this, 40, ClassTNodPropIOInBoolean, 1, true, false, "In");
    GetOrCreateIOPin(*this, 0, ClassTNodPropIOInAnalog, 2, true, false, "K");
  }
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TPinRess, TNodRess, NodInfoDefault(kKindBoolean, 62));

namespace {

class ResourceTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so names, label indexes and event ids start
  // afresh. That is why tests can expect exact values such as R00001 or event id 1.
  TResourceRig rig_;
};

TEST_F(ResourceTest, ANewResourceHasItsStandardPropertiesAndIsInService) {
  TNodRess* r = rig_.AddResource("R1");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(GetAsBoolean(*r));
  EXPECT_TRUE(r->Registered());
  EXPECT_TRUE(r->InService());
  EXPECT_EQ(r->StatusID(), kStatusNormal);
  EXPECT_FALSE(r->WAlarm());  // made at run time
  EXPECT_TRUE(r->WAck());
  EXPECT_EQ(r->Equipment(), -1);
  EXPECT_EQ(r->GetLabel(), "R1");
  // Each id must have a child, and the name of that child must match what the resource itself
  // gives for the id. The id is streamed so that a failure tells which property is at fault.
  for (int32_t id : std::initializer_list<int32_t>{
           kRessFNCT,  kRessTitle,         kRessGroup,      kRessEquipment, kRessZone,
           kRessClass, kRessJrnl,          kRessJrnlZone,   kRessWitness,   kRessWUpDelay,
           kRessWAck,  kRessWHZone,        kRessStatusID,   kRessFault,     kRessSynchro,
           kRessInfo,  kRessSpriteEnabled, kRessZCAEnabled, kRessPTClass,   kRessZNVarLabel}) {
    TNod* c = r->ChildById(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(c->GetName(), r->GetChildName(id)) << id;
  }
  EXPECT_EQ(r->ChildById(kRessWMode), nullptr);  // only with HasWMode
  EXPECT_TRUE(IsPinPublished(*r->ChildById(kRessStatusID)));
  EXPECT_FALSE(IsPinPublished(*r->ChildById(kRessWitness)));
  EXPECT_FALSE(r->Flags() & 0);
  EXPECT_FALSE(r->ChildById(kRessWAck)->Flags() & kNodValuePersistent);
  // No sprite class of its own: SpriteEnabled false, no sprite child.
  EXPECT_FALSE(GetChildBoolean(*r, kRessSpriteEnabled));
  // Writing the property is not enough to create the sprite child, which stays absent.
  SetChildBoolean(*r, kRessSpriteEnabled, true);
  EXPECT_EQ(r->ChildById(kRessSprite), nullptr);
  EXPECT_EQ(r->GetChildLabel(kRessFault), "R1.Fault");
  EXPECT_EQ(r->GetStatusText(), "---");
  // A fault wraps the status text in "##" on both sides. The long remote text carries that wrapped
  // text after a dot and a tab, padded with spaces, while the short one is just "I".
  r->SetFault(true);
  EXPECT_EQ(r->GetStatusText(), "##---##");
  EXPECT_EQ(r->GetRemoteStateText(false), "I");
  EXPECT_EQ(r->GetRemoteStateText(true), ".\t##---##         ");
}

TEST_F(ResourceTest, OutOfRangePropertiesClamp) {
  TNodRess* r = rig_.AddResource("R1");
  // Pairs of a value written and the value expected back. Equipment has a bound at each end: 5000
  // comes back as 999 and -7 as -1. The WInterfDelay row, 60 to 60, shows that a value in range is
  // left alone.
  struct {
    int32_t Id;
    double Written, Read;
  } cases[] = {
      {kRessEquipment, 5000, 999}, {kRessEquipment, -7, -1}, {kRessClass, 12, 9},
      {kRessClass, -3, -1},        {kRessJrnl, 9, 5},        {kRessJrnl, -1, 0},
      {kRessJrnlZone, 7, 2},       {kRessWUpDelay, -5, 0},   {kRessWDownDelay, 40000000, 31536000},
      {kRessWInterfDelay, 60, 60}, {kRessPTClass, -4, 0},
  };
  for (const auto& c : cases) {
    SetChildDouble(*r, c.Id, c.Written);
    EXPECT_EQ(GetChildDouble(*r, c.Id), c.Read) << r->GetChildName(c.Id) << " " << c.Written;
  }
  // Read-only values ignore writes.
  SetChildDouble(*r, kRessStatusID, 3);
  EXPECT_EQ(r->StatusID(), kStatusNormal);
  SetChildBoolean(*r, kRessWitness, true);
  EXPECT_FALSE(r->Witness());
}

TEST_F(ResourceTest, LabelIndexesAreUniqueOverTheRegistry) {
  TNodRess* a = rig_.AddResource("A");
  TNodRess* b = rig_.AddResource("B");
  // The rows build on each other, so their order matters. A takes 5, so B is refused R005 and
  // reads back empty. B then gets 12, and 1000 is clamped to 999. Clearing B's label frees 999,
  // which lets A take it in the last row.
  struct {
    TNodRess* Res;
    const char* Written;
    const char* Read;
  } cases[] = {
      {a, "R5", "R005"}, {a, "5", "R005"},    {a, "005", "R005"}, {b, "R005", ""},     {b, "abc", ""},
      {b, "12", "R012"}, {b, "1000", "R999"}, {b, "", ""},        {a, "R999", "R999"},
  };
  for (const auto& c : cases) {
    SetChildText(*c.Res, kRessZNVarLabel, c.Written);
    EXPECT_EQ(GetChildText(*c.Res, kRessZNVarLabel), c.Read) << c.Res->GetName() << " " << c.Written;
  }
  TNodFolderRessource& reg = rig_.Registry();
  // A moved from 5 to 999 in the last row. Its old index must therefore be free again, with no
  // resource found under it.
  EXPECT_EQ(reg.FindByLabelIndex(999), a);
  EXPECT_EQ(reg.FindByLabelIndex(5), nullptr);
  EXPECT_EQ(reg.FindByLabelIndex(-1), nullptr);
  // Unlike the text property, a direct reservation does not clamp: 1000 is refused. 999 is refused
  // because A holds it.
  EXPECT_FALSE(reg.ReserveLabelIndex(*b, 1000));
  EXPECT_FALSE(reg.ReserveLabelIndex(*b, 999));
  EXPECT_TRUE(reg.ReserveLabelIndex(*b, 7));
  // Reserving an index again for the resource that already holds it succeeds. Releasing it works
  // only for its holder, so A cannot give back B's 7.
  EXPECT_TRUE(reg.ReserveLabelIndex(*b, 7));
  EXPECT_FALSE(reg.ReleaseLabelIndex(*a, 7));
  EXPECT_TRUE(reg.ReleaseLabelIndex(*b, 7));
  // A freed resource gives its index back.
  a->Destroy();
  EXPECT_TRUE(reg.ReserveLabelIndex(*b, 999));
}

TEST_F(ResourceTest, NamesAreReusedAfterUnregisterAndComparedWithoutCase) {
  TNodFolderRessource& reg = rig_.Registry();
  TNod* r1 = reg.CreateResource(ClassTNodRess, nullptr);
  TNod* r2 = reg.CreateResource(ClassTNodRess, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r1->GetName(), "R00001");
  EXPECT_EQ(r2->GetName(), "R00002");
  EXPECT_EQ(reg.NewResourceName(), "R00003");
  rig_.AddResource("r00004");
  // R00003 was given out by the request before, and r00004 blocks R00004 because case is ignored,
  // so the next name is R00005.
  EXPECT_EQ(reg.NewResourceName(), "R00005");
  r1->Destroy();
  // Destroying r1 makes its name available again, ahead of higher numbers.
  EXPECT_EQ(reg.NewResourceName(), "R00001");
  // R00002, r00004 and the registry's data-center client.
  EXPECT_EQ(reg.ResourceCount(), 3u);
  EXPECT_EQ(reg.GetTotalCount(), 3u);
  // Creation by class id: a resource class makes one, any other class nothing.
  TNod* made = reg.CreateByClassId(62, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName(), "R00003");  // the name asked above was not used
  EXPECT_EQ(reg.CreateByClassId(2, nullptr), nullptr);
  // A kind this build does not have: the first id from 700 on without a class.
  int32_t missing = 700;
  while (NodClassById(missing).Info.ClassId == static_cast<uint32_t>(missing)) ++missing;
  // The search above stops when the class returned for an id carries a different ClassId, which
  // means that the id has no class of its own. Looking the id up keeps the test valid when classes
  // are added from 700 on.
  EXPECT_EQ(reg.CreateByClassId(missing, nullptr), nullptr);
  EXPECT_EQ(reg.CreateByClassId(60, nullptr), nullptr);  // no class
  // A child of the name that is not a resource is replaced.
  rig_.Add(ClassTNodFolder, "Spot", &reg);
  TNod* spot = reg.CreateChild(ClassTNodRess, nullptr, "Spot");
  ASSERT_NE(spot, nullptr);
  EXPECT_TRUE(spot->IsOfClass(ClassTNodRess));
  // Here the name is formed from the id passed in: 7 gives "RO0007".
  EXPECT_EQ(reg.GetOrCreateChild(ClassTNodFolder, nullptr, "", 7)->GetName(), "RO0007");
}

TEST_F(ResourceTest, DuplicatingGivesAPlusTitleJustAfterTheSource) {
  TNodRess* r = rig_.AddResource("Pump");
  // A second resource behind the source makes the position check meaningful. Without it, a copy
  // appended at the end would also be the next sibling.
  rig_.AddResource("Last");
  SetChildText(*r, kRessTitle, "Pump");
  TNod* copy = Duplicate(r, "Pump2");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetChildText(*copy, kRessTitle), "Pump+");
  EXPECT_EQ(r->NextSibling(), copy);
  EXPECT_TRUE(static_cast<TNodRess*>(copy)->Registered());
}

TEST_F(ResourceTest, PlannedCommandClassesTheKindRefusesAreReset) {
  TNodRess* r = rig_.AddResource("R1");
  // A refused class is not kept and does not leave the earlier one in place: the property reads 0
  // at once. 725 is accepted, and 721 later shows that a refusal also clears an accepted class.
  SetChildLong(*r, kRessPTClass, 720);
  EXPECT_EQ(GetChildLong(*r, kRessPTClass), 0);
  SetChildLong(*r, kRessPTClass, 725);
  EXPECT_EQ(GetChildLong(*r, kRessPTClass), 725);
  // The state companion "PT" reflects the resource; another class the kind refuses frees it.
  ASSERT_NE(dynamic_cast<TNodPTC_Etat*>(r->ChildById(kRessPT)), nullptr);
  EXPECT_EQ(r->ChildById(kRessPT)->GetName(), "PT");
  SetChildLong(*r, kRessPTClass, 721);
  EXPECT_EQ(GetChildLong(*r, kRessPTClass), 0);
  // The companion is looked for only after the rig has run, whereas the property is already 0
  // before that.
  rig_.RunMs(10);
  EXPECT_EQ(r->ChildById(kRessPT), nullptr);
}

TEST_F(ResourceTest, EquipmentsAndGroupsFromTheRegistryScan) {
  // The attribute folder set has to be in the tree for EquipmentFolder() to return a folder. The
  // journal test leaves it out and gets no equipment.
  TNod* attributes = rig_.Add(ClassTNodAttribFolderSet, "Attribute", &rig_.Root());
  ASSERT_NE(attributes, nullptr);
  ASSERT_NE(EquipmentFolder(), nullptr);
  // With a count of three, the valid equipment numbers are 0 to 2. Equipment 1 is then put out of
  // service, which is what takes A down.
  SetAsLong(*EquipmentFolder(), 3);
  EquipmentFolder()->SetInService(0, true);
  EquipmentFolder()->SetInService(1, false);
  TNodRess* a = rig_.AddResource("A");
  TNodRess* b = rig_.AddResource("B");
  TNodRess* c = rig_.AddResource("C");
  SetChildLong(*a, kRessEquipment, 1);
  SetChildBoolean(*a, kRessWEquipment, true);
  SetChildLong(*b, kRessEquipment, 5);  // beyond the count: counts as in service
  SetChildBoolean(*c, kRessWGroup, true);
  TAttribSet groups;
  AttribSetInclude(groups, 3, true);
  static_cast<TNodPropAttribSet*>(c->ChildById(kRessGroup))->SetSet(groups);
  // The run lets the scan carry equipment states to the resources and collect the status sets. A
  // uses equipment 1, so A goes out of service and 1 appears in the out-of-service set. C is
  // normal and in group 3 alone, so the normal set has 3 but not 4.
  rig_.RunMs(50);
  EXPECT_FALSE(a->InService());
  EXPECT_EQ(a->StatusID(), kStatusOutOfService);
  EXPECT_TRUE(b->InService());
  TNodFolderRessource& reg = rig_.Registry();
  EXPECT_TRUE(AttribSetHas(reg.EquipmentStatus()[kStatusOutOfService], 1));
  EXPECT_TRUE(AttribSetHas(reg.GroupStatus()[kStatusNormal], 3));
  EXPECT_FALSE(AttribSetHas(reg.GroupStatus()[kStatusNormal], 4));
  // One set for each status, indexed by the status constants. The hook must report the same group
  // 3 as the registry does.
  std::array<TAttribSet, 6> g{}, e{};
  EXPECT_TRUE(AttribResourceStatesHook(g, e));
  EXPECT_TRUE(AttribSetHas(g[kStatusNormal], 3));
  EquipmentFolder()->SetInService(1, true);
  rig_.RunMs(20);
  EXPECT_TRUE(a->InService());
  // A trace backup without trace blocks goes back to idle at the next pass.
  SetChildBoolean(reg, kRegistryTraceBackUp, true);
  EXPECT_EQ(reg.TraceBackupState(), kTraceBackupAsked);
  rig_.RunMs(10);
  EXPECT_EQ(reg.TraceBackupState(), kTraceBackupIdle);
}

TEST_F(ResourceTest, ZonesAndSetsReadTheResource) {
  TNod* zones = rig_.Add(ClassTNodFolderAttribZone, "Zones", &rig_.Root());
  auto* zone = static_cast<TNodAttribZone*>(rig_.Add(ClassTNodAttribZone, "Z1", zones));
  TNodRess* r = rig_.AddResource("R1");
  // The resource refers to its zone by path. The zone link is then switched on separately through
  // WZone.
  SetChildText(*r, kRessZone, zone->GetPath());
  SetChildBoolean(*r, kRessWZone, true);
  rig_.RunSeconds(4);
  bool alarm = false, latch = false;
  // The first call, with the raw state not yet raised, gives the baseline. Both flags are passed
  // in and updated, and after the state is raised both must be true.
  zone->UpdateState(alarm, latch);
  EXPECT_FALSE(alarm);
  r->SetRawState(true);
  rig_.RunMs(100);
  zone->UpdateState(alarm, latch);
  EXPECT_TRUE(alarm);
  EXPECT_TRUE(latch);
  SetChildLong(*r, kRessClass, 4);
  TSetResourceFields fields;
  r->ReadSetResourceFields(fields);
  EXPECT_TRUE(fields.Enabled);
  EXPECT_EQ(fields.ClassAttrib, 4);
  EXPECT_EQ(fields.EquipmentAttrib, kAttribNone);
  // The class appears among the groups as 10 plus its number: class 4 gives 14 here, and class 2
  // gives 12 in the journal test.
  EXPECT_TRUE(AttribSetHas(fields.Groups, 14));  // the class mirror
  // The label set here replaces the name "R1" as what GetLabel returns. In the save test a title
  // has the same effect.
  EXPECT_TRUE(r->SetResourceLabel("Boiler"));
  EXPECT_EQ(r->GetLabel(), "Boiler");
}

TEST_F(ResourceTest, JournalEventsCarryTheResourceFields) {
  TNodRess* r = rig_.AddResource("R1");
  SetChildText(*r, kRessTitle, "Pump");
  SetChildLong(*r, kRessClass, 2);
  SetChildLong(*r, kRessEquipment, 4);  // no equipment folder: -1
  rig_.RunSeconds(4);
  int32_t id = 0;
  EXPECT_TRUE(r->PostJournalEvent(kJrnlPulse, "Started", &id, true));
  EXPECT_EQ(id, 1);
  ASSERT_EQ(rig_.Events().size(), 1u);
  // Every check on e comes before the next event is posted, since adding to the list could move
  // its elements.
  const TJrnlEvent& e = rig_.Events()[0];
  EXPECT_EQ(e.Caption.Str(), "Pump");
  EXPECT_EQ(e.State.Str(), "Started");
  EXPECT_EQ(e.Class, 2);
  EXPECT_EQ(e.Family, -1);
  EXPECT_EQ(e.Diffusion, 1);
  EXPECT_NE(e.DateOrg, 0);
  EXPECT_TRUE(AttribSetHas(e.Groups, 12));
  EXPECT_EQ(e.SourceNode, r);
  // Kind 4 is never diffused; the extended form carries two values and no diffusion.
  EXPECT_TRUE(r->PostJournalEvent(kJrnlSystem, "", nullptr, true));
  EXPECT_EQ(rig_.Events()[1].Diffusion, 0);
  EXPECT_EQ(rig_.Events()[1].State.Str(), "---");
  EXPECT_TRUE(r->PostJournalEventEx(kJrnlPulse, "x", 11, 22));
  EXPECT_EQ(rig_.Events()[2].Arg, 11);
  EXPECT_EQ(rig_.Events()[2].Code, 22);
  // An appearance becomes the resource's current event until the next event.
  SetChildSmall(*r, kRessJrnl, kJrnlBoth);
  r->SetRawState(true);
  rig_.RunMs(100);
  // Three events were posted directly, so the appearance gets id 4. The disappearance that follows
  // is the fifth event and sets the current id back to 0.
  EXPECT_EQ(r->CurrentEventId(), 4);
  r->SetRawState(false);
  rig_.RunMs(100);
  EXPECT_EQ(r->CurrentEventId(), 0);
  // Kind 0, a rejection or no journal: nothing, false.
  EXPECT_FALSE(r->PostJournalEvent(kJrnlKindNone, "x", nullptr, false));
  rig_.Journal().RejectEvents = true;
  // A rejected event also clears the id passed in, which still held 1 from the first post, so a
  // caller cannot mistake the old id for a new one.
  EXPECT_FALSE(r->PostJournalEvent(kJrnlPulse, "x", &id, false));
  EXPECT_EQ(id, 0);
  rig_.Journal().RejectEvents = false;
  rig_.SetJournalPresent(false);
  EXPECT_FALSE(r->PostJournalEvent(kJrnlPulse, "x", nullptr, false));
  EXPECT_FALSE(r->WriteJournalEvent(kJrnlPulse, kJrnlBoth, true, 0, "x"));
  rig_.SetJournalPresent(true);
  // Three direct posts plus one appearance and one disappearance make five. The refused attempts
  // added nothing.
  EXPECT_EQ(rig_.Events().size(), 5u);
  // The resource's events go with it.
  r->Destroy();
  ASSERT_EQ(rig_.Journal().DeletedSources.size(), 1u);
}

TEST_F(ResourceTest, SaveAndLoadKeepResourcesPinsLinksAndUnbuiltKinds) {
  TNodRess* r = rig_.AddResource("R1");
  SetChildText(*r, kRessTitle, "Pump");
  SetChildText(*r, kRessZNVarLabel, "R42");
  SetChildLong(*r, kRessWUpDelay, 30);
  SetChildBoolean(*r, kRessWAlarm, true);
  TNodRess* s = rig_.AddResource("R2", nullptr, ClassTPinRess);
  // The kind made pin 40 when it was created, so this call finds that pin. It passes true where
  // the kind passed false for the fifth argument, and the pin must read as published after the
  // load.
  auto* in =
      static_cast<TNodPropIOIn*>(GetOrCreateIOPin(*s, 40, ClassTNodPropIOInBoolean, 1, true, true, "In"));
  // The link is given as a path. After the load it must lead to the Witness child of the newly
  // loaded R1, not merely keep its text.
  SetAsText(*in->Link(), r->ChildById(kRessWitness)->GetPath());
  SetChildBoolean(*in->Link(), kLinkNot, true);
  auto* constant = static_cast<TNodPropIOIn*>(s->FindChildByName("K"));
  SetAsDouble(*constant, 2.5);
  // A kind this build does not have keeps its class, value and children.
  TNod* unbuilt = TNod::Create(NodClassById(565), "Contact", &rig_.Registry());
  TNod* inner = TNod::Create(ClassTNodVarLong, "Inner", unbuilt);
  SetAsLong(*inner, 77);
  unbuilt->RunStage(kNodStageStart);

  TZOD first(0, 4096);
  ASSERT_TRUE(rig_.Save(first));
  // The test kind is not in the factory's table: it is made before the load, which then fills it.
  auto prepare = [](TResourceRig& rig) {
    // Both names must match the saved ones, because the load fills nodes that already exist under
    // those names.
    TNod::Create(ClassTNodRess, "R1", &rig.Registry());
    TNod::Create(ClassTPinRess, "R2", &rig.Registry());
  };
  ASSERT_TRUE(rig_.Reload(first, prepare));
  // Nodes from before the reload are not used again. The registry is fetched anew and every node
  // is looked up in it by name.
  TNodFolderRessource& reg = rig_.Registry();
  auto* r1 = static_cast<TNodRess*>(reg.FindChildByName("R1"));
  auto* r2 = static_cast<TNodRess*>(reg.FindChildByName("R2"));
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r1->GetLabel(), "Pump");
  EXPECT_EQ(GetChildText(*r1, kRessZNVarLabel), "R042");
  // The label text alone would not prove this: the load must also have reserved index 42 in the
  // registry for R1.
  EXPECT_EQ(reg.FindByLabelIndex(42), r1);
  EXPECT_EQ(GetChildLong(*r1, kRessWUpDelay), 30);
  EXPECT_TRUE(r1->WAlarm());
  auto* in2 = static_cast<TNodPropIOIn*>(r2->FindChildByName("In"));
  ASSERT_NE(in2, nullptr);
  EXPECT_TRUE(IsPinPublished(*in2));
  EXPECT_EQ(in2->Link()->GetTarget(), r1->ChildById(kRessWitness));
  EXPECT_TRUE(in2->Link()->Not());
  TNod* k = r2->FindChildByName("K");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(GetAsDouble(*k), 2.5);
  TNod* contact = reg.FindChildByName("Contact");
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->GetClassId(), 565u);
  EXPECT_EQ(GetAsLong(*contact->FindChildByName("Inner")), 77);
  // Saved again, the stream is the same.
  TZOD second(0, 4096);
  // Comparing two whole streams catches what the single checks above do not look at, such as a
  // property lost or children put in another order. The sizes are compared first, so a difference
  // in length is reported plainly.
  ASSERT_TRUE(rig_.Save(second));
  ASSERT_EQ(first.Size(), second.Size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Data()), first.Size()),
            std::string(reinterpret_cast<const char*>(second.Data()), second.Size()));
}

// A resource made at run time starts with WAlarm off, as the first test shows, so true after this
// load can't be just the creation default.
TEST_F(ResourceTest, AResourceLoadedWithoutWAlarmHasWAlarmSet) {
  TNodRess* r = rig_.AddResource("R1");
  (void)r;
  TZOD stream(0, 4096);
  ASSERT_TRUE(rig_.Save(stream));
  // A stream in which the resource has no WAlarm record: build one from the tree without it.
  TNod* walarm = r->ChildById(kRessWAlarm);
  // A transient node is left out of the stream but stays in the tree, so the second save describes
  // the same resource with only the WAlarm record missing.
  walarm->MakeTransient();
  TZOD without(0, 4096);
  ASSERT_TRUE(rig_.Save(without));
  ASSERT_TRUE(rig_.Reload(without));
  auto* loaded = static_cast<TNodRess*>(rig_.Registry().FindChildByName("R1"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->WAlarm());
}

}  // namespace
