/*
 * Exercises the property node classes through one test owner: each test declares properties under
 * it, writes records to them and checks what is read back and how many changes the owner heard.
 * The fixture builds a root with a started owner for each test, and the owner doubles as the
 * backing store for virtual properties. Its change counter is shared by everything declared under
 * it, so tests compare it with a value taken beforehand or count from a fresh fixture. The
 * expected results fix the conversion, clamping and notification rules of the classes.
 */
#include "nodes/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/values.h"
#include "tree/properties/count_properties.h"

namespace {

// An owner whose properties are declared by the tests; it counts the changes it hears and keeps the
// values of its virtual properties.
class TPropOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override {
    // The owner's own notifications are skipped, so Changes counts only those from other nodes.
    if (node != this) {
      ++Changes;
      TZODValue v;
      // The value is read during the notification and the result is sticky, because a procedure
      // property reads false again by the time its SetValue returns.
      SeenTrue = SeenTrue || (node->GetValue(v) && v.Kind == kKindBoolean && ValueAsBool(v));
    }
  }
  std::string GetChildName(int32_t id) const override { return "P" + std::to_string(id); }
  bool GetChildValue(int32_t id, TZODValue& value) override {
    // Only id 50 is backed by the owner; false tells the caller that no value exists for any other
    // id.
    if (id != 50) return false;
    ValueFromLong(value, Owned);
    return true;
  }
  bool SetChildValue(int32_t id, const TZODValue& value) override {
    if (id != 50) return false;
    Owned = ValueAsLong(value);
    return true;
  }
  int Changes = 0;
  bool SeenTrue = false;
  int32_t Owned = 0;
};
ORVO_NOD_CLASS_DEFINE(TPropOwner, TNodFolder, NodInfoDefault(0, 0));

class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    owner_ = static_cast<TPropOwner*>(root_->FindOrCreateChild(&ClassTPropOwner, "Owner", false));
    // The owner must be started before the tests write, since a procedure property under an owner
    // that has not run announces nothing.
    root_->RunStage(kNodStageStart);
  }
  void TearDown() override { root_->Destroy(); }
  TNod* Declare(int32_t id, const TNodClass& cls) {
    TNod* p = owner_->DeclareProperty(id, cls, 0xB7, 0);
    // EXPECT rather than ASSERT, because ASSERT macros need a function returning void.
    EXPECT_NE(p, nullptr);
    return p;
  }
  TNodRoot* root_ = nullptr;
  TPropOwner* owner_ = nullptr;
};

TEST_F(PropertiesTest, ClassTableAndFactory) {
  struct TRow {
    uint32_t Id;
    const TNodClass* Cls;
    uint8_t Kind;
    uint32_t Icon;
  } rows[] = {
      {17, &ClassTNodPropBoolean, kKindBoolean, 98},
      {18, &ClassTNodPropSmall, kKindSmall, 203},
      {19, &ClassTNodPropShort, kKindShort, 203},
      {20, &ClassTNodPropLong, kKindLong, 203},
      {21, &ClassTNodPropSingle, kKindSingle, 203},
      {22, &ClassTNodPropDouble, kKindDouble, 203},
      {23, &ClassTNodPropString, kKindString, 307},
      {24, &ClassTNodPropBLOB, kKindBlob, 407},
      {177, &ClassTNodPropStr15, kKindString, 307},
      {180, &ClassTNodPropStr127, kKindString, 307},
      {184, &ClassTNodPropVirtualBoolean, kKindBoolean, 98},
      {191, &ClassTNodPropVirtualBLOB, kKindBlob, 407},
      {30, &ClassTNodPropVirtualDataGrid, kKindBlob, 4201},
      {26, &ClassTNodPropVirtualPath, kKindString, 4201},
      {4, &ClassTNodPropID, kKindLong, 4201},
      {28, &ClassTNodPropDelay, kKindLong, 4201},
      {176, &ClassTNodPropSet, kKindLong, 4201},
      {25, &ClassTNodPropProcedure, kKindBoolean, 5745},
      {93, &ClassTNodPropIntegerCount, kKindLong, 203},
      {94, &ClassTNodPropDecimalCount, kKindLong, 203},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Cls->Name);
    EXPECT_EQ(&NodClassById(r.Id), r.Cls);
    // The class id doubles as the property id, which gives each row its own slot under the shared
    // owner.
    TNod* p = Declare(static_cast<int32_t>(r.Id), *r.Cls);
    EXPECT_EQ(p->GetClassId(), r.Id);
    EXPECT_EQ(p->GetInfo().ValueKind, r.Kind);
    EXPECT_EQ(p->GetIconPos(), r.Icon);
    // Holds for the stored classes too, not just those with Virtual in their name.
    EXPECT_TRUE(p->IsOfClass(ClassTNodPropVirtual));
  }
  // The picture reference has no id of its own: it is stored as a Short property.
  EXPECT_EQ(Declare(60, ClassTNodPropZIL)->GetClassId(), 19u);
  EXPECT_TRUE(ClassTNodPropStr15.Parent == &ClassTNodPropVirtualString);
  EXPECT_TRUE(ClassTNodPropID.Parent == &ClassTNodPropLong);
}

TEST_F(PropertiesTest, WritesConvertCutAndAnnounceOnlyChanges) {
  // Out-of-range numbers saturate instead of wrapping: 300 written to a Small reads back as 127.
  // Strings keep their leading characters up to the class limit, so 40 characters in a Str15 leave
  // 15.
  struct TCase {
    const TNodClass* Cls;
    TZODValue In;
    std::string Stored;  // ValueAsStr of what is read back
    uint8_t Kind;
  } cases[] = {
      {&ClassTNodPropBoolean, Str("True"), "True", kKindBoolean},
      {&ClassTNodPropSmall, Long(300), "127", kKindSmall},
      {&ClassTNodPropShort, Long(100000), "32767", kKindShort},
      {&ClassTNodPropLong, Dbl(3.7), "", kKindLong},  // filled below from ValueAsLong
      {&ClassTNodPropDouble, Str("2.5"), "", kKindDouble},
      {&ClassTNodPropString, Str(std::string(300, 'x')), std::string(255, 'x'), kKindString},
      {&ClassTNodPropStr15, Str(std::string(40, 'a')), std::string(15, 'a'), kKindString},
      {&ClassTNodPropStr31, Str(std::string(40, 'b')), std::string(31, 'b'), kKindString},
      {&ClassTNodPropStr63, Str(std::string(80, 'c')), std::string(63, 'c'), kKindString},
      {&ClassTNodPropStr127, Str(std::string(200, 'd')), std::string(127, 'd'), kKindString},
  };
  cases[3].Stored = std::to_string(ValueAsLong(Dbl(3.7)));
  cases[4].Stored = ValueAsStr(Dbl(2.5));
  int32_t id = 1;
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Cls->Name);
    TNod* p = Declare(id++, *c.Cls);
    int before = owner_->Changes;
    EXPECT_TRUE(p->SetValue(c.In));
    // The repeated write still returns true but must not be announced. The comparison has to use
    // the converted value: 300 differs from the stored 127, yet writing it again is no change.
    EXPECT_TRUE(p->SetValue(c.In));
    EXPECT_EQ(owner_->Changes, before + 1);
    TZODValue out;
    ASSERT_TRUE(p->GetValue(out));
    EXPECT_EQ(out.Kind, c.Kind);
    EXPECT_EQ(ValueAsStr(out), c.Stored);
  }
}

TEST_F(PropertiesTest, VirtualPropertiesGoToTheOwner) {
  TNod* p = Declare(50, ClassTNodPropVirtualLong);
  EXPECT_TRUE(p->SetValue(Long(12)));
  EXPECT_EQ(owner_->Owned, 12);
  // Changing the field behind the property's back shows that reads ask the owner each time and no
  // copy is kept in the node.
  owner_->Owned = 13;
  EXPECT_EQ(GetAsLong(*p), 13);
}

TEST_F(PropertiesTest, ClampedAndSpecialProperties) {
  auto* set = static_cast<TNodPropSet*>(Declare(1, ClassTNodPropSet));
  set->SetMaximum(10);
  set->SetValue(Long(25));
  EXPECT_EQ(set->Value(), 10);
  set->SetValue(Long(-3));
  EXPECT_EQ(set->Value(), 0);

  TNod* ints = Declare(2, ClassTNodPropIntegerCount);
  for (auto [in, out] : std::vector<std::pair<int, int>>{{-5, 0}, {15, 14}, {7, 7}}) {
    ints->SetValue(Long(in));
    EXPECT_EQ(GetAsLong(*ints), out) << in;
  }
  TZODValue rec;
  ints->GetValue(rec);
  // The record comes back as Small although the class information gives Long as the value kind.
  EXPECT_EQ(rec.Kind, kKindSmall);

  TNod* decs = Declare(3, ClassTNodPropDecimalCount);
  EXPECT_EQ(GetAsLong(*decs), 1);
  // Zero is kept as it is, while -1 and 12 both end up as 9, so a negative input is not clamped to
  // the lower bound as it is for the integer count.
  for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 9}, {12, 9}, {8, 8}}) {
    decs->SetValue(Long(in));
    EXPECT_EQ(GetAsLong(*decs), out) << in;
  }
  // Files older than 3.6.0.0 stored 0 for the automatic choice.
  root_->Loading = true;
  root_->LoadedFileVersion = 0x03050000;
  decs->SetValue(Long(0));
  EXPECT_EQ(GetAsLong(*decs), 9);
  // Moves the value away from 9, so the next check depends on the write of 0 alone.
  decs->SetValue(Long(5));
  root_->LoadedFileVersion = 0x03060000;
  decs->SetValue(Long(0));
  EXPECT_EQ(GetAsLong(*decs), 0);
  root_->Loading = false;

  TNod* zil = Declare(4, ClassTNodPropZIL);
  struct TZil {
    const char* In;
    const char* Out;
  } zils[] = {{"/zil0040", "/ZIL0040"}, {"40", "/ZIL0040"}, {"/ZIL12345", "/ZIL1234"}, {"abc", ""}, {"", ""},
              {"99999", "/ZIL9999"}};
  // Digits are padded to four, so 40 gives 0040, and longer numbers keep their first four, so
  // 12345 gives 1234. Text without a number gives an empty string.
  for (const TZil& z : zils) {
    zil->SetValue(Str(z.In));
    EXPECT_EQ(GetAsText(*zil), z.Out) << z.In;
  }
}

TEST_F(PropertiesTest, ProcedureIsAPushButton) {
  TNod* proc = Declare(1, ClassTNodPropProcedure);
  TZODValue yes;
  ValueFromBool(yes, true);
  EXPECT_TRUE(proc->SetValue(yes));
  EXPECT_EQ(owner_->Changes, 1);
  EXPECT_TRUE(owner_->SeenTrue);
  // The press is announced once while the value is true, then it falls back to false without a
  // second announcement.
  EXPECT_FALSE(GetAsBoolean(*proc));
  TZODValue no;
  ValueFromBool(no, false);
  proc->SetValue(no);
  EXPECT_EQ(owner_->Changes, 1);
  // Before it runs, nothing happens.
  TNod* later = root_->FindOrCreateChild(&ClassTPropOwner, "Later", false);
  // This owner was created after SetUp ran the start stage, so its property is still in the
  // created state.
  TNod* idle = later->DeclareProperty(1, ClassTNodPropProcedure, 0xB7, 0);
  ASSERT_EQ(idle->State(), kNodStateCreated);
  idle->SetValue(yes);
  EXPECT_EQ(static_cast<TPropOwner*>(later)->Changes, 0);
}

TEST_F(PropertiesTest, BlobPropertyCopiesAndComparesContent) {
  auto* blob = static_cast<TNodPropBLOB*>(Declare(1, ClassTNodPropBLOB));
  ASSERT_NE(blob->Buffer(), nullptr);
  blob->SetValue(Str("abc"));
  EXPECT_EQ(blob->Buffer()->View(), "abc");
  EXPECT_EQ(blob->GetValueSize(), 3u);
  int before = owner_->Changes;
  TBuffer same(0, 0);
  same.AppendStr("abc");
  TZODValue v;
  ValueFromBlob(v, &same);
  blob->SetValue(v);
  EXPECT_EQ(owner_->Changes, before);
  same.AppendStr("d");
  // The record refers to the buffer rather than holding a copy, so the appended character is seen
  // without rebuilding it.
  blob->SetValue(v);
  EXPECT_EQ(blob->Buffer()->View(), "abcd");
  EXPECT_LE(blob->Buffer()->Capacity(), 32u);  // fitted to the content
  // A record without a buffer empties it and always announces.
  ValueFromBlob(v, nullptr);
  blob->SetValue(v);
  blob->SetValue(v);
  EXPECT_EQ(blob->GetValueSize(), 0u);
  // One change for "abcd" and two for the writes without a buffer, the second of which finds the
  // property already empty.
  EXPECT_EQ(owner_->Changes, before + 3);
  // Its own buffer written back changes nothing.
  blob->SetValue(Str("xyz"));
  before = owner_->Changes;
  TZODValue own;
  blob->GetValue(own);
  // Source and destination are the same buffer here, so clearing before copying would lose "xyz".
  blob->SetValue(own);
  EXPECT_EQ(owner_->Changes, before);
  EXPECT_EQ(blob->Buffer()->View(), "xyz");
}

}  // namespace
