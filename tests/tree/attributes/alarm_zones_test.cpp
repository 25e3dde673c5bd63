#include "tree/attributes/alarm_zones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/placeholder.h"
#include "nodes/values.h"
#include "testing/tree.h"

namespace {

// A resource of a resource class: it answers for itself, with a latch memory (reading clears).
class TLatchingResource : public TNodPlaceholder, public TZoneResource {
 public:
  explicit TLatchingResource(const TNodClass& cls) : TNodPlaceholder(cls) {}
  bool ZoneResourceCounts() override { return GetChildBoolean(*this, 17); }
  bool IsResourceActive() override { return GetAsBoolean(*this); }
  bool TakeLatchedFlag() override {
    bool was = Latched;
    Latched = false;
    return was;
  }
  bool Latched = false;
};
// Its class descends from the resource class (id 62).
const TNodClass& LatchingResourceClass() {
  static const TNodClass cls = {"TLatchingResource", &NodClassById(62), NodClassById(62).Info,
                                [](const TNodClass& c) -> TNod* { return new TLatchingResource(c); }};
  return cls;
}

// A resource that does not implement TZoneResource (as the resources of kinds this build does not have):
// the zone reads the defaults. Its class descends from the resource class (id 62).
const TNodClass& PlainResourceClass() {
  static const TNodClass cls = {"TPlainResource", &NodClassById(62), NodClassById(62).Info,
                                [](const TNodClass& c) -> TNod* { return new TNodPlaceholder(c); }};
  return cls;
}

class AlarmZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TNod::Create(ClassTTestTop, ":", nullptr);
    top_->RunStage(kNodStageStart);
    folder_ = static_cast<TNodFolderAttribZone*>(Add(top_, ClassTNodFolderAttribZone, "Zone"));
    ress_ = Add(top_, ClassTNodFolder, "Ress");
  }
  void TearDown() override { top_->Destroy(); }
  TNod* Add(TNod* parent, const TNodClass& cls, const char* name) {
    TNod* n = parent->FindOrCreateChild(&cls, name, true);
    EXPECT_NE(n, nullptr) << name;
    return n;
  }
  TNodAttribZone* Zone(TNod* parent, const char* name) {
    return static_cast<TNodAttribZone*>(Add(parent, ClassTNodAttribZone, name));
  }
  // A resource (by default one that answers the defaults) pointing to the zone, counting for it when wzone
  // is set.
  TNod* Resource(const char* name, TNod* zone, bool wzone, const TNodClass& cls = PlainResourceClass()) {
    TNod* r = Add(ress_, cls, name);
    auto* alias = static_cast<TNodAlias*>(Add(r, ClassTNodAlias, "Zone"));
    alias->SetId(6);
    alias->SetPath(zone->GetPath());
    EXPECT_EQ(alias->Target(), zone);
    TNod* w = Add(r, ClassTNodVarBoolean, "WZone");
    w->SetId(17);
    SetAsBoolean(*w, wzone);
    return r;
  }
  uint8_t Update(TNodAttribZone* z) {
    UpdateZoneStates(*folder_);
    return static_cast<uint8_t>(GetChildSmall(*z, kZoneStatusID));
  }
  TNod* top_ = nullptr;
  TNodFolderAttribZone* folder_ = nullptr;
  TNod* ress_ = nullptr;
};

TEST_F(AlarmZoneTest, StatesFollowResourceAndService) {
  TNodAttribZone* z = Zone(folder_, "Z1");
  TNod* r = Resource("R1", z, true);
  EXPECT_TRUE(z->InService());
  EXPECT_EQ(GetChildText(*z, kZoneTitle), "Z1");
  // Each step: resource active, zone in service -> state, Alarm, AlarmIS, AlarmOS.
  struct Step {
    bool Active, InService;
    uint8_t State;
    bool Alarm, Is, Os;
  } steps[] = {
      {false, true, kZoneStandby, false, false, false},
      {true, true, kZoneInAlarm, true, true, false},
      {false, true, kZoneStandbyNotAcknowledged, true, false, false},  // alarm memorised
      {false, true, kZoneStandbyNotAcknowledged, true, false, false},
      {false, false, kZoneDisabled, false, false, false},  // out of service clears the memory
      {false, true, kZoneStandby, false, false, false},
      {true, false, kZoneDisabledInDefect, false, false, true},
      {true, true, kZoneInAlarm, true, true, false},
  };
  int i = 0;
  for (const Step& s : steps) {
    SetAsBoolean(*r, s.Active);
    SetAsBoolean(*z, s.InService);
    EXPECT_EQ(Update(z), s.State) << "step " << i;
    EXPECT_EQ(z->Alarm(), s.Alarm) << "step " << i;
    EXPECT_EQ(GetChildBoolean(*z, kZoneAlarmIS), s.Is) << "step " << i;
    EXPECT_EQ(GetChildBoolean(*z, kZoneAlarmOS), s.Os) << "step " << i;
    ++i;
  }
}

TEST_F(AlarmZoneTest, OnlyCountingResourcesAndSubZones) {
  TNodAttribZone* a = Zone(folder_, "A");
  TNodAttribZone* b = Zone(a, "B");
  SetAsText(*a->ChildById(kZoneTitle), "Hall");
  SetAsText(*b->ChildById(kZoneTitle), "Door");
  EXPECT_EQ(b->GetLabel(), "Hall > Door");
  EXPECT_EQ(b->GetChildLabel(kZoneAlarm), "Hall > Door.Alarm");
  TNod* off = Resource("Off", a, false);  // WZone clear: does not count
  SetAsBoolean(*off, true);
  // An alias that is not under a resource does not count either.
  auto* stray = static_cast<TNodAlias*>(Add(top_, ClassTNodAlias, "Stray"));
  stray->SetPath(a->GetPath());
  EXPECT_EQ(Update(a), kZoneStandby);
  TNod* r = Resource("R", b, true);
  SetAsBoolean(*r, true);
  EXPECT_EQ(Update(b), kZoneInAlarm);
  EXPECT_EQ(a->StateValue(), kZoneInAlarm);  // the parent follows its sub-zone
  EXPECT_EQ(folder_->ZoneCount(), 2);
  EXPECT_EQ(GetAsLong(*folder_), 2);
  b->Destroy();
  EXPECT_EQ(folder_->ZoneCount(), 1);
}

TEST_F(AlarmZoneTest, LatchIsConsumedOnce) {
  TNodAttribZone* z = Zone(folder_, "Z");
  auto* r1 = dynamic_cast<TLatchingResource*>(Resource("R1", z, true, LatchingResourceClass()));
  auto* r2 = dynamic_cast<TLatchingResource*>(Resource("R2", z, true, LatchingResourceClass()));
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  r1->Latched = true;
  r2->Latched = true;
  Update(z);
  EXPECT_TRUE(z->AlarmTop());
  // Reading stops at the first latch: the second stays for the next update.
  EXPECT_FALSE(r1->Latched);
  EXPECT_TRUE(r2->Latched);
  Update(z);
  EXPECT_TRUE(z->AlarmTop());
  Update(z);
  EXPECT_FALSE(z->AlarmTop());
}

TEST_F(AlarmZoneTest, ExportAndImportRebuildTheTree) {
  TNodAttribZone* a = Zone(folder_, "A");
  Zone(a, "B");
  TNodAttribZone* c = Zone(folder_, "C");
  SetAsBoolean(*c, false);
  SetAsText(*a->ChildById(kZoneTitle), "Hall");
  TBuffer out;
  ASSERT_TRUE(ExportZones(nullptr, *folder_, out));
  EXPECT_EQ(out.View(), "True\tHall\tA\t\rTrue\tB\tA.B\t\rFalse\tC\tC\t\r");

  TBuffer in;
  in.AppendStr("True\tNew hall\tA\t\rFalse\tDoor one\tA.Door one\t\rTrue\tx\t\t\rTrue\ty\tZ\t\r");
  ASSERT_TRUE(ImportZones(nullptr, *folder_, in));
  // B and C were not listed and are freed; the empty path ended the import before Z.
  EXPECT_EQ(FindByPath(top_, ":Zone.A.B"), nullptr);
  EXPECT_EQ(FindByPath(top_, ":Zone.C"), nullptr);
  EXPECT_EQ(FindByPath(top_, ":Zone.Z"), nullptr);
  TNod* door = FindByPath(top_, ":Zone.A.Door_one");
  ASSERT_NE(door, nullptr);
  EXPECT_FALSE(GetAsBoolean(*door));
  EXPECT_EQ(door->GetLabel(), "New hall > Door one");
  EXPECT_EQ(folder_->ZoneCount(), 2);

  // A path through a node that is not a zone ends the import; nothing imported changes nothing.
  Add(door, ClassTNodVarLong, "V");
  TBuffer bad;
  bad.AppendStr("True\tv\tA.Door_one.V.W\t\r");
  EXPECT_FALSE(ImportZones(nullptr, *folder_, bad));
  EXPECT_EQ(folder_->ZoneCount(), 2);
}

}  // namespace

namespace {

TEST_F(AlarmZoneTest, NewZonesAndInServiceLinksOfASubtree) {
  TNodAttribZone* a = folder_->CreateZone();
  ASSERT_NE(a, nullptr);
  TNodAttribZone* second = folder_->CreateZone();
  EXPECT_NE(a->GetName(), second->GetName());
  EXPECT_EQ(a->GetName().rfind("Z_", 0), 0u);
  EXPECT_EQ(folder_->ZoneCount(), 2);
  TNodAttribZone* b = Zone(a, "B");
  TNodAttribZone* c = Zone(b, "C");
  auto link = [](TNodAttribZone* z) { return z->ChildById(1); };
  ASSERT_NE(link(a), nullptr);
  ASSERT_NE(link(c), nullptr);
  // Each sub-zone follows its parent zone; the top zone's parent (the folder) has no link to follow.
  LinkInServiceToParents(*a);
  EXPECT_EQ(GetAsText(*link(a)), "");
  EXPECT_EQ(GetAsText(*link(b)), "...");
  EXPECT_EQ(GetAsText(*link(c)), "...");
  SetAsBoolean(*a, false);
  EXPECT_FALSE(b->InService());
  EXPECT_FALSE(c->InService());
  SetAsBoolean(*a, true);
  EXPECT_TRUE(c->InService());
  // Emptying the links of B's subtree leaves A's sub-zones elsewhere alone.
  ClearInServiceLinks(*b);
  EXPECT_EQ(GetAsText(*link(b)), "");
  EXPECT_EQ(GetAsText(*link(c)), "");
  SetAsBoolean(*a, false);
  EXPECT_TRUE(b->InService());
}

}  // namespace
