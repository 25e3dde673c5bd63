#include "nodes/persistence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/zq7.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/patterns.h"
#include "testing/process_state.h"
#include "testing/tree.h"
#include "testing/values.h"
#include "tree/properties/count_properties.h"

namespace {

// An owner that declares one built-in property of each stored kind.
class TTestOwner : public TPropertyOwner {
 public:
  const TNodClass& Class() const override;

 protected:
  std::span<const TOwnedProperty> Properties() const override {
    static constexpr TOwnedProperty kProperties[] = {
        {1, &ClassTNodPropBoolean, 0xB7, "Flag"},
        {2, &ClassTNodPropSmall, 0xB7, "Small"},
        {3, &ClassTNodPropShort, 0xB7, "Short"},
        {4, &ClassTNodPropLong, 0xB7, "Long"},
        {5, &ClassTNodPropSingle, 0xB7, "Single"},
        {6, &ClassTNodPropDouble, 0xB7, "Double"},
        {7, &ClassTNodPropString, 0xB7, "Text"},
        {8, &ClassTNodPropStr15, 0xB7, "Code"},
        {9, &ClassTNodPropBLOB, 0xB7, "Blob"},
        {10, &ClassTNodPropZIL, 0xB7, "Picture"},
        {11, &ClassTNodPropDecimalCount, 0xB7, "Decimals"},
        {12, &ClassTNodPropLong, 0x97, "Live"},    // shown, not saved
        {13, &ClassTNodPropLong, 0xA6, "Hidden"},  // not saved itself
    };
    return kProperties;
  }
};
ORVO_NOD_CLASS_DEFINE(TTestOwner, TNodFolder, NodInfoDefault(0, 0));

TNod* Child(TNod* parent, const TNodClass& cls, const char* name) {
  TNod* n = parent->FindOrCreateChild(&cls, name, false);
  EXPECT_NE(n, nullptr) << name;
  return n;
}

std::string ValueText(TNod& n) {
  TZODValue v;
  if (!n.GetValue(v)) return "-";
  char buf[64];
  switch (v.Kind) {
    case kKindSingle:
      std::snprintf(buf, sizeof buf, "%.9g", double(v.Value.Single));
      return buf;
    case kKindDouble:
      std::snprintf(buf, sizeof buf, "%.17g", v.Value.Double);
      return buf;
    case kKindBlob: {
      std::string hex;
      if (v.Value.Blob != nullptr) {
        for (uint32_t i = 0; i < v.Value.Blob->Size(); ++i) {
          std::snprintf(buf, sizeof buf, "%02x", v.Value.Blob->Data()[i]);
          hex += buf;
        }
      }
      return "blob:" + hex;
    }
    default:
      return std::to_string(v.Kind) + ":" + ValueAsStr(v);
  }
}

// Everything that a save keeps, one line per node, in tree order. Non-persistent subtrees are left out,
// values only for nodes whose value is saved.
void DumpInto(TNod& n, int depth, std::string& out) {
  if (!(n.Flags() & kNodPersistent)) return;
  char line[160];
  std::snprintf(line, sizeof line, "%*s%s %s id=%u flags=%02x serial=%d unit=%d aux=%d ", depth * 2, "",
                n.GetName().c_str(), n.Class().Name, n.GetClassId(), n.Flags(), n.Serial(), n.Unit(),
                n.AuxAttribute());
  out += line;
  bool saved = (n.Flags() & kNodValueReadable) && (n.Flags() & kNodValuePersistent);
  out += saved ? ValueText(n) : "(not saved)";
  out += "\n";
  for (TNod* c = n.FirstChild(); c != nullptr; c = c->NextSibling()) DumpInto(*c, depth + 1, out);
}
std::string Dump(TNod& n) {
  std::string out;
  DumpInto(n, 0, out);
  return out;
}

// The built-in part of every test tree: the owner with its declared properties.
TNodRoot* NewTree() {
  TNodRoot* root = CreateNodRoot();
  Child(root, ClassTTestOwner, "Sys");
  return root;
}

// A tree with every value kind, a non-persistent node in the middle, placeholders and stored numbers; the
// blob variable "Raw" holds blob_bytes bytes.
TNodRoot* TreeWithBlobOf(size_t blob_bytes) {
  TNodRoot* root = NewTree();
  TNod* sys = root->FindChildByName("Sys");
  TZODValue v;
  ValueFromBool(v, true);
  sys->ChildById(1)->SetValue(v);
  ValueFromSmall(v, -7);
  sys->ChildById(2)->SetValue(v);
  ValueFromShort(v, 1234);
  sys->ChildById(3)->SetValue(v);
  sys->ChildById(4)->SetValue(Long(-100000));
  ValueFromSingle(v, 1.25f);
  sys->ChildById(5)->SetValue(v);
  sys->ChildById(6)->SetValue(Dbl(3.5e100));
  sys->ChildById(7)->SetValue(Str("caf\xe9 au lait"));
  sys->ChildById(8)->SetValue(Str("short"));
  sys->ChildById(9)->SetValue(Str(std::string("\0\1\2\xff", 4)));
  sys->ChildById(10)->SetValue(Str("/ZIL0040"));
  sys->ChildById(11)->SetValue(Long(3));
  sys->ChildById(12)->SetValue(Long(77));
  sys->ChildById(13)->SetValue(Long(88));

  TNod* plant = Child(root, ClassTNodFolder, "Plant");
  plant->SetUnit(0x1234);
  plant->SetAuxAttribute(-2);
  ValueFromBool(v, true);
  Child(plant, ClassTNodVarBoolean, "Alarm")->SetValue(v);
  ValueFromSmall(v, -100);
  Child(plant, ClassTNodVarSmall, "Small")->SetValue(v);
  Child(plant, ClassTNodVarShort, "Short")->SetValue(Long(-30000));
  TNod* temp = Child(plant, ClassTNodVarLong, "Temp");
  temp->SetValue(Long(5));
  temp->MakeTransient();
  Child(plant, ClassTNodVarLong, "Count")->SetValue(Long(2147483647));
  ValueFromSingle(v, -0.1f);
  Child(plant, ClassTNodVarSingle, "Single")->SetValue(v);
  Child(plant, ClassTNodVarDouble, "Double")->SetValue(Dbl(1.0 / 3));
  Child(plant, ClassTNodVarString, "Name")->SetValue(Str(std::string(255, 'n')));
  Child(plant, ClassTNodVarStr31, "Label")->SetValue(Str("label"));
  TNod* blob = Child(plant, ClassTNodVarBLOB, "Raw");
  std::string bytes(blob_bytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  blob->SetValue(Str(bytes.substr(0, 255)));  // (a text first: the blob then shrinks or grows)
  TBuffer big(0, 0);
  big.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ValueFromBlob(v, &big);
  blob->SetValue(v);
  Child(plant, ClassTNodVarBLOBText, "Note")->SetValue(Str("plain text"));
  TNod* json = Child(plant, ClassTNodVarBlobJson, "Json");
  json->SetValue(Str("{\"a\":1}"));
  ValueFromBool(v, true);
  json->ChildById(1)->SetValue(v);
  Child(plant, ClassTNodVarDate, "Since")->SetValue(Long(600000000));
  TNod* marked = Child(plant, ClassTNodFolder, "Marked");
  marked->SetFlags(marked->Flags() | kNodMarked);
  TNod* deep = marked;
  for (int i = 0; i < 5; ++i) deep = Child(deep, ClassTNodFolder, "Level");
  Child(deep, ClassTNodVarString, "Leaf")->SetValue(Str("deep"));

  // Classes this build does not implement yet keep their class, value and children.
  TNod* ress = TNod::Create(NodClassById(62), "Pump", plant);
  ress->SetValue(Str("running"));
  TNod* digital = TNod::Create(NodClassById(565), "Contact", ress);
  ValueFromBool(v, true);
  digital->SetValue(v);
  root->NumberUnnumbered();
  return root;
}
TNodRoot* FullTree() {
  return TreeWithBlobOf(70000);
}

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateClock();
    UseTestIdentity();
    FreeSharedZQ7();
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
  }
  void TearDown() override {
    for (TNodRoot* r : roots_) r->Destroy();
    hard_->Destroy();
    FreeSharedZQ7();
  }
  TNodRoot* Keep(TNodRoot* r) {
    roots_.push_back(r);
    return r;
  }
  // The dump of a fresh tree after a load that found nothing to load.
  std::string BuiltInDump() {
    TNodRoot* r = Keep(NewTree());
    r->NumberUnnumbered();
    return Dump(*r);
  }
  std::vector<uint8_t> SavedFile() {
    TNodRoot* a = Keep(FullTree());
    EXPECT_TRUE(SaveConfiguration(a));
    return hard_->File;
  }

  TManualClock clock_;
  TMemHard* hard_ = nullptr;
  std::vector<TNodRoot*> roots_;
};

TEST_F(PersistenceTest, SaveThenLoadGivesTheSameTree) {
  TNodRoot* a = Keep(FullTree());
  a->Description = "Building A";
  a->Options = "options";
  ASSERT_TRUE(SaveConfiguration(a));
  EXPECT_EQ(hard_->Writes, 1);
  EXPECT_EQ(a->AppFileSize, hard_->File.size());
  EXPECT_EQ(hard_->File[0], 'Q');

  TNodRoot* b = Keep(NewTree());
  ASSERT_TRUE(LoadConfiguration(b));
  EXPECT_EQ(Dump(*b), Dump(*a));
  EXPECT_EQ(b->Description, "Building A");
  EXPECT_EQ(b->Options, "options");
  EXPECT_EQ(b->AppFileSize, hard_->File.size());
  EXPECT_EQ(b->LoadedFileVersion, 0x09080102u);
  // The non-persistent node and the unsaved property values are not carried over.
  EXPECT_EQ(b->FindChildByName("Plant")->FindChildByName("Temp"), nullptr);
  EXPECT_EQ(GetChildLong(*b->FindChildByName("Sys"), 12), 0);
  // Loaded nodes are started; new nodes are numbered after the last stored number.
  TNod* pump = b->FindChildByName("Plant")->FindChildByName("Pump");
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->State(), kNodStateRunning);
  EXPECT_EQ(pump->GetClassId(), 62u);
  TNod* fresh = b->FindOrCreateChild(&ClassTNodFolder, "Fresh", true);
  b->NumberUnnumbered();
  int32_t highest = 0;
  for (TNod* n = b; n != nullptr; n = NodNextInTree(n, b, false)) {
    if (n != fresh && n->Serial() > highest) highest = n->Serial();
  }
  EXPECT_GT(fresh->Serial(), highest);

  // Saving the loaded tree again writes the same stream.
  std::vector<uint8_t> first = hard_->File;
  ASSERT_TRUE(SaveConfiguration(b));
  b->FindChildByName("Fresh")->Destroy();
  ASSERT_TRUE(SaveConfiguration(b));
  TNodRoot* c = Keep(NewTree());
  ASSERT_TRUE(LoadConfiguration(c));
  EXPECT_EQ(Dump(*c), Dump(*a));
}

TEST_F(PersistenceTest, RefusedFilesLeaveTheBuiltInTreeAndAreNotOverwritten) {
  std::vector<uint8_t> good = SavedFile();
  std::string built_in = BuiltInDump();
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  // Every header byte, then bytes spread over the payload and the check value.
  for (size_t i = 2; i < good.size(); i += (i < 48 ? 1 : 997)) {
    std::vector<uint8_t> f = good;
    f[i] ^= 0x10;
    files.emplace_back("flipped byte " + std::to_string(i), f);
  }
  for (size_t n : {good.size() - 1, good.size() - 4, good.size() / 2, size_t(37), size_t(36), size_t(3)}) {
    files.emplace_back("cut to " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n));
  }
  std::string foreign = "<?xml version=\"1.0\"?><configuration>not ours</configuration>";
  files.emplace_back("foreign", std::vector<uint8_t>(foreign.begin(), foreign.end()));
  files.emplace_back("last byte", good);
  files.back().second.back() ^= 1;

  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    hard_->File = file;
    TNodRoot* b = NewTree();
    EXPECT_FALSE(LoadConfiguration(b));
    EXPECT_EQ(Dump(*b), built_in);
    EXPECT_EQ(b->AppFileSize, 0u);
    // Saving now would replace the user's file by an empty tree: refused, the file stays.
    EXPECT_TRUE(AppFileRefused(b));
    EXPECT_FALSE(SaveConfiguration(b));
    EXPECT_EQ(hard_->File, file);
    b->Destroy();
  }
  // The mark goes with its root: a tree made afterwards (often at the freed address) saves again.
  TNodRoot* c = NewTree();
  EXPECT_FALSE(AppFileRefused(c));
  EXPECT_TRUE(SaveConfiguration(c));
  c->Destroy();
}

TEST_F(PersistenceTest, PassPhraseIsTheSettingAndAWrongOneIsRefused) {
  hard_->PassPhrase = "site key";
  std::vector<uint8_t> good = SavedFile();
  hard_->PassPhrase.clear();  // back to the built-in phrase: the file does not open
  TNodRoot* b = Keep(NewTree());
  EXPECT_FALSE(LoadConfiguration(b));
  EXPECT_EQ(Dump(*b), BuiltInDump());
  EXPECT_FALSE(SaveConfiguration(b));
  EXPECT_EQ(hard_->File, good);
  hard_->PassPhrase = "site key";
  TNodRoot* c = Keep(NewTree());
  EXPECT_TRUE(LoadConfiguration(c));
  EXPECT_FALSE(AppFileRefused(c));
  EXPECT_NE(c->FindChildByName("Plant"), nullptr);
}

// Builds a record stream by hand: (kind, level bits, name, class id, flags, value).
struct TRec {
  uint8_t Level;
  const char* Name;
  uint32_t ClassId;
  uint8_t Flags;
  TZODValue Value;
};
void Put(TZOD& s, const TRec& r) {
  TZODValue v = r.Value;
  v.LevelBits = r.Level;
  v.NodeFlags = r.Flags;
  v.ClassId = r.ClassId;
  v.SetName(r.Name);
  ASSERT_TRUE(s.PutValue(v, r.Flags != 0));
}

TEST_F(PersistenceTest, RecordWhoseNameIsTakenByAnotherClassIsSkippedWithItsSubtree) {
  TNodRoot* b = Keep(NewTree());
  TNod* x = Child(b, ClassTNodVarLong, "X");
  x->SetValue(Long(9));
  TZOD s(0, 256);
  Put(s, {3, ":", 1, 0xB5, Nil()});
  Put(s, {1, "X", 2, 0xB5, Nil()});         // a folder named X: the name is taken by a Long
  Put(s, {3, "Inner", 36, 0xB5, Long(1)});  // its child, skipped with it
  Put(s, {0, "Y", 36, 0xB5, Long(2)});      // the next sibling is read
  Put(s, {2, "Z", 39, 0xB5, Str("zed")});
  ASSERT_TRUE(LoadTree(b, &s));
  EXPECT_EQ(b->FindChildByName("X"), x);
  EXPECT_EQ(x->FirstChild(), nullptr);
  EXPECT_EQ(GetAsLong(*x), 9);
  EXPECT_EQ(b->FindChildByName("Inner"), nullptr);
  ASSERT_NE(b->FindChildByName("Y"), nullptr);
  EXPECT_EQ(GetAsLong(*b->FindChildByName("Y")), 2);
  EXPECT_EQ(GetAsText(*b->FindChildByName("Z")), "zed");
}

TEST_F(PersistenceTest, MalformedStreamsAreRefusedBeforeTheTreeChanges) {
  auto root_and = [](std::vector<TRec> recs) {
    auto s = std::make_unique<TZOD>(0, 256);
    Put(*s, {3, ":", 1, 0xB5, Nil()});
    for (const TRec& r : recs) Put(*s, r);
    return s;
  };
  struct TCase {
    const char* What;
    std::unique_ptr<TZOD> Stream;
  };
  std::vector<TCase> cases;
  cases.push_back(
      {"list never closed", root_and({{1, "A", 36, 0xB5, Long(1)}, {0, "B", 36, 0xB5, Long(1)}})});
  cases.push_back(
      {"record after the tree", root_and({{3, "A", 36, 0xB5, Long(1)}, {0, "B", 36, 0xB5, Long(1)}})});
  {
    auto s = root_and({{3, "A", 39, 0xB5, Str("a text cut short")}});
    s->SetSize(s->Size() - 3);
    cases.push_back({"record cut short", std::move(s)});
  }
  {
    std::vector<TRec> deep;
    for (uint32_t i = 0; i <= kNodStreamMaxDepth + 1; ++i) deep.push_back({3, "D", 2, 0xB5, Nil()});
    cases.push_back({"nesting too deep", root_and(deep)});
  }
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TNodRoot* b = Keep(NewTree());
    b->NumberUnnumbered();
    std::string before = Dump(*b);
    EXPECT_FALSE(CheckStreamShape(*c.Stream));
    EXPECT_FALSE(LoadTree(b, c.Stream.get()));
    EXPECT_EQ(Dump(*b), before);
  }
}

// A stream nested as deep as a file may be, imported below the root, would make a tree one level deeper
// than a save can write: the program could not load its own file. The import takes only what a save of the
// whole tree writes again.
TEST_F(PersistenceTest, AnImportNestsNoDeeperThanTheWholeTreeCanBeSaved) {
  auto chain = [](uint32_t levels) {
    auto s = std::make_unique<TZOD>(0, 256);
    Put(*s, {3, "Top", 2, 0xB5, Nil()});
    for (uint32_t i = 0; i < levels; ++i) Put(*s, {3, "D", 2, 0xB5, Nil()});
    return s;
  };
  struct TCase {
    uint32_t Levels;
    bool Taken;
  } cases[] = {{kNodStreamMaxDepth - 1, true}, {kNodStreamMaxDepth, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Levels);
    TNodRoot* b = Keep(NewTree());
    b->NumberUnnumbered();
    std::string before = Dump(*b);
    auto s = chain(c.Levels);
    ASSERT_TRUE(CheckStreamShape(*s));  // a well-formed stream on its own
    TNod* top = ImportChildFromStream(b, s.get(), "", 0, false);
    EXPECT_EQ(top != nullptr, c.Taken);
    if (!c.Taken) {
      EXPECT_EQ(Dump(*b), before);
      continue;
    }
    TZOD saved(0, 4096);
    ASSERT_TRUE(SaveToStream(b, &saved, true));
    EXPECT_TRUE(CheckStreamShape(saved));
    TNodRoot* again = Keep(NewTree());
    EXPECT_TRUE(LoadTree(again, &saved));
  }
}

TEST_F(PersistenceTest, UnknownClassesFallBackToTheDefaultClassOfTheirKind) {
  TNodRoot* b = Keep(NewTree());
  TZOD s(0, 256);
  Put(s, {3, ":", 1, 0xB5, Nil()});
  Put(s, {1, "Odd", 9999, 0xB5, Str("kept")});  // unlisted: a String variable
  Put(s, {3, "Inside", 20, 0xB5, Long(5)});     // below it even a known id is read by kind
  Put(s, {0, "Gap", 43, 0xB5, Nil()});          // unlisted, no value: a folder
  Put(s, {2, "Nine", 4000, 0xB5, Dbl(9.5)});
  ASSERT_TRUE(LoadTree(b, &s));
  TNod* odd = b->FindChildByName("Odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_TRUE(odd->IsOfClass(ClassTNodVarString));
  EXPECT_EQ(GetAsText(*odd), "kept");
  TNod* inside = odd->FindChildByName("Inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(inside->IsOfClass(ClassTNodVarLong));
  EXPECT_TRUE(b->FindChildByName("Gap")->IsOfClass(ClassTNodFolder));
  EXPECT_TRUE(b->FindChildByName("Nine")->IsOfClass(ClassTNodVarDouble));
}

TEST_F(PersistenceTest, BuiltInRecordsAndRootNames) {
  TNodRoot* b = Keep(NewTree());
  TZOD s(0, 256);
  Put(s, {3, "Elsewhere", 1, 0xB5, Nil()});  // another root name: the root stays ":"
  Put(s, {1, "Sys", 0, 0xB5, Nil()});
  Put(s, {1, "Long", 20, 0xBF, Long(42)});  // declared property: matched, bit 3 taken
  Put(s, {2, "Gone", 20, 0xB7, Long(1)});   // built-in record nobody declares any more
  Put(s, {2, "User", 36, 0xB5, Long(3)});
  ASSERT_TRUE(LoadTree(b, &s));
  EXPECT_EQ(b->GetName(), ":");
  TNod* sys = b->FindChildByName("Sys");
  EXPECT_EQ(GetChildLong(*sys, 4), 42);
  EXPECT_EQ(sys->ChildById(4)->Flags(), 0xBF);
  EXPECT_EQ(sys->FindChildByName("Gone"), nullptr);
  EXPECT_EQ(GetAsLong(*b->FindChildByName("User")), 3);
}

TEST_F(PersistenceTest, StreamWithoutNodePartMatchesChildrenByPosition) {
  TNodRoot* a = Keep(NewTree());
  TNod* sys = a->FindChildByName("Sys");
  sys->ChildById(4)->SetValue(Long(11));
  sys->ChildById(7)->SetValue(Str("seven"));
  TZOD s(0, 256);
  ASSERT_TRUE(SaveToStream(sys, &s, false));
  TNodRoot* b = Keep(NewTree());
  TNod* target = b->FindChildByName("Sys");
  ASSERT_TRUE(LoadTree(target, &s));
  EXPECT_EQ(GetChildLong(*target, 4), 11);
  EXPECT_EQ(GetChildText(*target, 7), "seven");
}

TEST_F(PersistenceTest, MiddleChildThatIsNotPersistentKeepsTheStreamWellFormed) {
  TNodRoot* a = Keep(NewTree());
  TNod* f = Child(a, ClassTNodFolder, "F");
  Child(f, ClassTNodVarLong, "A")->SetValue(Long(1));
  Child(f, ClassTNodVarLong, "B")->MakeTransient();
  Child(f, ClassTNodVarLong, "C")->SetValue(Long(3));
  TNod* last = Child(f, ClassTNodVarLong, "D");
  last->MakeTransient();
  TZOD s(0, 256);
  ASSERT_TRUE(SaveToStream(f, &s, true));
  EXPECT_TRUE(CheckStreamShape(s));
  TNodRoot* b = Keep(NewTree());
  TNod* g = ImportChildFromStream(b, &s, "", 0, false);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetName(), "F");
  EXPECT_EQ(g->ChildCount(), 2u);
  EXPECT_EQ(GetAsLong(*g->FindChildByName("C")), 3);
}

// An import has no second pass: its nodes take no serial numbers from the records, also while a
// configuration loads (a value setter may import a stream then), so that they never carry the numbers of
// the nodes they were saved from.
TEST_F(PersistenceTest, AnImportWhileAConfigurationLoadsTakesNoSerialNumbers) {
  TNodRoot* a = Keep(NewTree());
  TNod* f = Child(a, ClassTNodFolder, "F");
  Child(f, ClassTNodVarLong, "V")->SetValue(Long(7));
  a->NumberUnnumbered();
  ASSERT_GT(f->FindChildByName("V")->Serial(), 0);
  TZOD s(0, 256);
  ASSERT_TRUE(SaveToStream(f, &s, true));
  TNodRoot* b = Keep(NewTree());
  const int32_t next_serial = b->NextSerial;
  b->Loading = true;
  TNod* g = ImportChildFromStream(b, &s, "G", 0, false);
  b->Loading = false;
  ASSERT_NE(g, nullptr);
  TNod* v = g->FindChildByName("V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(GetAsLong(*v), 7);
  EXPECT_EQ(v->Serial(), 0);
  EXPECT_EQ(g->Serial(), 0);
  EXPECT_EQ(b->NextSerial, next_serial);
}

TEST_F(PersistenceTest, DuplicateCopiesThePersistentSubtreeUnderANewName) {
  TNodRoot* a = Keep(FullTree());
  a->RunStage(kNodStageStart);
  TNod* plant = a->FindChildByName("Plant");
  TNod* copy = Duplicate(plant, "Plant 2");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "Plant_2");
  EXPECT_EQ(copy->Parent(), a);
  EXPECT_EQ(copy->State(), kNodStateRunning);
  EXPECT_EQ(copy->FindChildByName("Temp"), nullptr);
  EXPECT_EQ(GetAsText(*copy->FindChildByName("Name")), std::string(255, 'n'));
  EXPECT_EQ(copy->FindChildByName("Raw")->GetValueSize(), 70000u);
  EXPECT_EQ(copy->FindChildByName("Pump")->GetClassId(), 62u);
  EXPECT_EQ(Duplicate(plant, "Sys"), nullptr);
  EXPECT_EQ(Duplicate(plant, "  "), nullptr);
  EXPECT_EQ(Duplicate(a, "Other"), nullptr);
}

TEST_F(PersistenceTest, LargeFolderMatchesExistingChildrenByName) {
  TNodRoot* a = Keep(NewTree());
  TNod* f = Child(a, ClassTNodFolder, "Many");
  for (int i = 0; i < 3000; ++i)
    Child(f, ClassTNodVarLong, ("N" + std::to_string(i)).c_str())->SetValue(Long(i));
  TZOD s(0, 65536);
  ASSERT_TRUE(SaveToStream(a, &s, true));
  // The target already has the same children in reverse order, and one of another class.
  TNodRoot* b = Keep(NewTree());
  TNod* g = Child(b, ClassTNodFolder, "Many");
  for (int i = 2999; i >= 0; --i) {
    const TNodClass& cls = i == 1500 ? ClassTNodVarString : ClassTNodVarLong;
    Child(g, cls, ("n" + std::to_string(i)).c_str());
  }
  ASSERT_TRUE(LoadTree(b, &s));
  EXPECT_EQ(g->ChildCount(), 3000u);
  EXPECT_EQ(GetAsLong(*g->FindChildByName("N2999")), 2999);
  EXPECT_EQ(GetAsLong(*g->FindChildByName("N0")), 0);
  EXPECT_EQ(GetAsText(*g->FindChildByName("N1500")), "");
}

}  // namespace

namespace {

std::string ChildNames(TNod* parent) {
  std::string names;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling()) names += c->GetName() + " ";
  return names;
}

// Appending children stays in order whatever happened to the last child before.
TEST_F(PersistenceTest, ChildrenKeepTheirOrderThroughRemovalsAndMoves) {
  TNodRoot* r = Keep(NewTree());
  TNod* f = Child(r, ClassTNodFolder, "F");
  for (const char* n : {"A", "B", "C"}) Child(f, ClassTNodFolder, n);
  f->FindChildByName("C")->Destroy();
  Child(f, ClassTNodFolder, "D");
  MoveAmongSiblings(f->FindChildByName("D"), 0);  // first
  Child(f, ClassTNodFolder, "E");
  MoveAmongSiblings(f->FindChildByName("A"), 3);  // last
  Child(f, ClassTNodFolder, "G");
  ASSERT_TRUE(Reparent(f->FindChildByName("G"), r, true, ""));
  Child(f, ClassTNodFolder, "H");
  EXPECT_EQ(ChildNames(f), "D B E A H ");
  EXPECT_EQ(f->ChildCount(), 5u);
  f->DeleteChild(nullptr);
  Child(f, ClassTNodFolder, "I");
  EXPECT_EQ(ChildNames(f), "I ");
}

}  // namespace

namespace {

// One node of every listed class that has a creator, named after its class id, under the folder "All".
TNodRoot* EveryClassTree() {
  TNodRoot* root = NewTree();
  TNod* all = Child(root, ClassTNodFolder, "All");
  for (uint32_t id = 1; id <= kNodMaxClassId; ++id) {
    const TNodClass& cls = NodClassById(id);
    if (!NodClassIdListed(id) || cls.Creator == nullptr || &cls == &ClassTNodRoot) continue;
    TNod::Create(cls, "C" + std::to_string(id), all);
  }
  root->NumberUnnumbered();
  return root;
}

std::vector<uint8_t> StreamOf(TNod* node) {
  TZOD s(0, 65536);
  EXPECT_TRUE(SaveToStream(node, &s, true));
  return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

// Loads the stream into the root as a configuration load does (serial numbers, units and attributes
// taken from the records).
bool LoadAsConfiguration(TNodRoot* root, const std::vector<uint8_t>& bytes) {
  TZOD s(0, 65536);
  s.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  root->Loading = true;
  const bool ok = LoadTree(root, &s);
  root->Loading = false;
  return ok;
}

// A tree saved and loaded into a fresh tree is the same tree, and what a loaded tree saves loads into the
// same tree again. With values only of kinds a node keeps, the loaded tree writes the stream again byte for
// byte (the first stream also carries values that are shown but not kept, which a load leaves at their
// defaults; and nodes of many classes write live figures, as the next free serial number, beside their
// kept values). Some classes load as another class or gain built-in children, so the tree of one node of
// every class is compared from its first load on.
TEST_F(PersistenceTest, SaveLoadSaveKeepsTheTreeAndTheBytes) {
  TKeptProcessState kept;  // what the nodes of the built classes set for the process (local time, monitor)
  struct TCase {
    const char* What;
    TNodRoot* (*Make)();
    bool SameAsOriginal;
    bool SameBytes;
  };
  const TCase cases[] = {{"every value kind", FullTree, true, true},
                         {"one node of every class", EveryClassTree, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TNodRoot* a = Keep(c.Make());
    TNodRoot* b = Keep(NewTree());
    ASSERT_TRUE(LoadAsConfiguration(b, StreamOf(a)));
    if (c.SameAsOriginal) {
      EXPECT_EQ(Dump(*b), Dump(*a));
    }
    const std::vector<uint8_t> second = StreamOf(b);
    TNodRoot* d = Keep(NewTree());
    ASSERT_TRUE(LoadAsConfiguration(d, second));
    EXPECT_EQ(Dump(*d), Dump(*b));
    if (c.SameBytes) {
      EXPECT_EQ(StreamOf(d), second);
    }
  }
}

// A save writes the same stream and seals to the same container whatever storage its container starts
// with: none, growing in small or large steps, room for all of it, or storage full of an earlier content;
// and the container's own growth setting is the one it had.
TEST_F(PersistenceTest, ASaveWritesTheSameBytesWhateverRoomItsContainerStartsWith) {
  struct TCase {
    const char* What;
    uint32_t Capacity;
    uint32_t GrowStep;
    uint32_t EarlierBytes;  // an earlier content of this size, then emptied
    bool Uncleared;         // the container's own growth setting
  };
  const TCase cases[] = {
      {"room for all of it", 1 << 20, 0, 0, false},
      {"growing from nothing in small steps", 0, 256, 0, false},
      {"growing from nothing in large steps", 0, kZQ7GrowStep, 0, false},
      {"storage full of an earlier content", 0, 4096, 300000, false},
      {"growing uncleared already", 0, 256, 0, true},
  };
  TNodRoot* tree = Keep(FullTree());
  std::vector<uint8_t> stream;
  std::vector<uint8_t> sealed;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TZQ7 z(1, c.Capacity, c.GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
    z.SetUnclearedGrowth(c.Uncleared);
    if (c.EarlierBytes > 0) {
      ASSERT_TRUE(z.AppendFill(0xA5, c.EarlierBytes));
      z.Reset();
    }
    ASSERT_TRUE(SaveToStream(tree, &z, true));
    EXPECT_EQ(z.UnclearedGrowth(), c.Uncleared);
    const std::vector<uint8_t> saved(z.Data(), z.Data() + z.Size());
    ASSERT_TRUE(z.Seal());
    const std::vector<uint8_t> seal(z.Data(), z.Data() + z.Size());
    if (stream.empty()) {
      stream = saved;
      sealed = seal;
      EXPECT_GT(stream.size(), 70000u);  // past the small steps many times
      continue;
    }
    EXPECT_EQ(saved, stream);
    EXPECT_EQ(seal, sealed);
  }
}

// The value, serial number, unit and attribute of the stream's last record reach its node through both
// passes of a configuration load, for every value kind and strings of every length that matters (empty,
// the longest, around 32 characters): the loaded tree is the saved one and writes the same bytes.
TEST_F(PersistenceTest, TheLastRecordOfAStreamLoadsWithItsValue) {
  struct TCase {
    const char* What;
    const TNodClass& Class;
    TZODValue Value;
  };
  auto value = [](auto from, auto x) {
    TZODValue v;
    from(v, x);
    return v;
  };
  const TCase cases[] = {
      {"Boolean", ClassTNodVarBoolean, value(ValueFromBool, true)},
      {"Small", ClassTNodVarSmall, value(ValueFromSmall, int8_t{-5})},
      {"Short", ClassTNodVarShort, value(ValueFromShort, int16_t{-30000})},
      {"Long", ClassTNodVarLong, value(ValueFromLong, int32_t{-2000000000})},
      {"Single", ClassTNodVarSingle, value(ValueFromSingle, 1.25f)},
      {"Double", ClassTNodVarDouble, value(ValueFromDouble, -1e300)},
      {"empty string", ClassTNodVarString, Str("")},
      {"32 characters", ClassTNodVarString, Str(std::string(32, 'w'))},
      {"33 characters", ClassTNodVarString, Str(std::string(33, 'x'))},
      {"255 characters", ClassTNodVarString, Str(std::string(255, 'y'))},
      {"blob", ClassTNodVarBLOB, Str("blob bytes")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TNodRoot* a = Keep(NewTree());
    a->NumberUnnumbered();
    TNod* last = Child(a, c.Class, "Last");
    last->SetValue(c.Value);
    last->SetUnit(0x4321);
    last->SetAuxAttribute(7);
    const std::vector<uint8_t> saved = StreamOf(a);
    TNodRoot* b = Keep(NewTree());
    ASSERT_TRUE(LoadAsConfiguration(b, saved));
    EXPECT_EQ(Dump(*b), Dump(*a));
    EXPECT_EQ(StreamOf(b), saved);
  }
}

}  // namespace

namespace {

// The stream that a loaded TreeWithBlobOf(6) wrote before the load was reworked for speed: every value
// kind, units, attributes, marks, serial numbers, placeholders and built-in children.
constexpr const char* kStreamOfTreeWithBlobOf6 =
    "70b500000001013a50b5000100000000000003537973d1b7000100010000001104466c616742f9b700010002000000120553"
    "6d616c6c4304d2b700010003000000130553686f727444fffe7960b70001000400000014044c6f6e67453fa00000b7000100"
    "05000000150653696e676c654654d0007780e22b0db7000100060000001606446f75626c65470c636166e9206175206c6169"
    "74b700010007000000170454657874470573686f7274b700010008000000b104436f64654800000004000102ffb700010009"
    "0000001804426c6f6247082f5a494c30303430b70001000a0000001307506963747572654203b70001000b0000005e084465"
    "63696d616c736400000000970001000c00000014044c69766560b50001000e0000000265506c616e7400001234fffed1b500"
    "01000f0000002105416c61726d429cb5000100100000002205536d616c6c438ad0b500010011000000230553686f7274447f"
    "ffffffb5000100130000002405436f756e7445bdcccccdb500010014000000250653696e676c65463fd5555555555555b500"
    "0100150000002606446f75626c6547ff6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e"
    "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e"
    "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e"
    "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e"
    "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e"
    "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6eb50001001600000027044e616d6547056c6162656cb500010017000000"
    "2d054c6162656c4800000006001f3e5d7c9bb5000100180000002803526177480000000a706c61696e2074657874b5000100"
    "1900000048044e6f746548000000077b2261223a317db50001001a00000386044a736f6ef1b70001001b0000002107477a69"
    "707065644423c34600b50001001c000002240553696e636540f50001001d00000002064d61726b656470b50001001e000000"
    "02054c6576656c70b50001001f00000002054c6576656c70b50001002000000002054c6576656c70b5000100210000000205"
    "4c6576656c70b50001002200000002054c6576656c770464656570b50001002300000027044c65616661b500010024000000"
    "3e0450756d705703307c30b7000100250000023d045669657740b7000100260000000204464e43544700b700010027000000"
    "be055469746c654800000002303bb7000100280000001f0547726f757043ffffb700010029000000ba0945717569706d656e"
    "744700b70001002a00000030045a6f6e6543ffffb70001002b000000ba05436c6173734200b70001002c000000b9044a726e"
    "6c4200b70001002d000000b9084a726e6c5a6f6e6541b70001002e00000011075769746e6573734400000000b70001002f00"
    "0000bb0857557044656c61794400000000b700010030000000bb0a57446f776e44656c61794400000000b700010031000000"
    "bb0c57496e7465726644656c6179c19700010032000000b8045741636b41b700010033000000b80657416c61726d41b70001"
    "0034000000b8065747726f757041b700010035000000b805575a6f6e6541b700010036000000b80a5745717569706d656e74"
    "41b700010037000000b80657485a6f6e65464010000000000000f7000100380000001608537461747573494441f700010039"
    "00000011054661756c7441f70001003a000000110753796e6368726fc1b70001003b0000001104496e666f5700b70001003c"
    "000000170755524c496e666f4700b70001003d00000017044e6f74654700b70001003e000000170a44657363726970746f72"
    "6700b70001003f000000300353796e41b700010040000000b80d537072697465456e61626c656441b700010041000000b80a"
    "5a4341456e61626c65644400000000b700010042000000bb075054436c6173734700b700010043000000be0a5a4e5661724c"
    "6162656ce1b5000100440000023507436f6e746163745703307c30b7000100450000023d045669657740b700010046000000"
    "0204464e43544700b700010047000000be055469746c654800000002303bb7000100480000001f0547726f757043ffffb700"
    "010049000000ba0945717569706d656e744700b70001004a00000030045a6f6e6543ffffb70001004b000000ba05436c6173"
    "734200b70001004c000000b9044a726e6c4200b70001004d000000b9084a726e6c5a6f6e6541b70001004e00000011075769"
    "746e6573734400000000b70001004f000000bb0857557044656c61794400000000b700010050000000bb0a57446f776e4465"
    "6c61794400000000b700010051000000bb0c57496e7465726644656c6179c19700010052000000b8045741636b41b7000100"
    "53000000b80657416c61726d41b700010054000000b8065747726f757041b700010055000000b805575a6f6e6541b7000100"
    "56000000b80a5745717569706d656e7441b700010057000000b80657485a6f6e65464010000000000000f700010058000000"
    "1608537461747573494441f70001005900000011054661756c7441f70001005a000000110753796e6368726fc1b70001005b"
    "0000001104496e666f5700b70001005c000000170755524c496e666f4700b70001005d00000017044e6f74654700b7000100"
    "5e000000170a44657363726970746f726700b70001005f000000300353796e41b700010060000000b80d537072697465456e"
    "61626c656441b700010061000000b80a5a4341456e61626c65644400000000b700010062000000bb075054436c6173734700"
    "b700010063000000be0a5a4e5661724c6162656c41b7000100640000001105496e70757441b700010065000000110556616c"
    "756541f70001006600000011064f75747075744200b700010067000000b9064d616e75616c47024f4eb700010068000000be"
    "075472756553747247034f4646b700010069000000be0846616c73655374724400000000b70001006a000000bb0a4f757455"
    "7044656c61794400000000b70001006b000000bb0c4f7574446f776e44656c61794400000000b70001006c000000bb0b4f75"
    "744d696e44656c61794400000000b70001006d000000bb0b4f75744d617844656c61794200b70001006e000000b90b496e74"
    "6567726174696f6e41b70001006f000000b8034e6f744400000000b700010070000000bb084d696e50756c736541b7000100"
    "71000000b80446616c6c41b7000100720000001105436c6561727700b7000100730000003d044c696e6b71b7000100740000"
    "00b8034e6f746400000000b700010075000000140a436f756e74496e646578";

std::vector<uint8_t> BytesOfHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Streams written before still load into the same tree, which writes them again byte for byte.
TEST_F(PersistenceTest, EarlierStreamsLoadIntoTheSameTreeAndSaveTheSameBytes) {
  const std::vector<uint8_t> earlier = BytesOfHex(kStreamOfTreeWithBlobOf6);
  TNodRoot* loaded = Keep(NewTree());
  ASSERT_TRUE(LoadAsConfiguration(loaded, earlier));
  // The same tree, but for the digital point's sprite: the stream stored it off, as points had none then
  // (a new point has one), and so without its settings; the serial numbers follow.
  const auto without_serials = [](std::string dump) { return ReplaceAll(dump, " serial=[0-9]+", ""); };
  std::string same = without_serials(Dump(*Keep(TreeWithBlobOf(6))));
  const size_t sprite = same.find("\n        Sprite TNodSpriteVBool");
  ASSERT_NE(sprite, std::string::npos) << same;
  size_t end = same.find('\n', sprite + 1);
  while (same.compare(end, 11, "\n          ") == 0) end = same.find('\n', end + 1);
  same.erase(sprite, end - sprite);
  const std::string on = "SpriteEnabled TNodPropVirtualBoolean id=184 flags=b7 unit=0 aux=0 1:True";
  ASSERT_NE(same.rfind(on), std::string::npos) << same;
  same.replace(same.rfind(on), on.size(), on.substr(0, on.size() - 4) + "False");
  // Its views stand at 0|0, where new objects started then (a new one starts centred on the diagram).
  same = ReplaceAll(same, "(View TNodViewRess id=573 flags=b7 unit=0 aux=0 7:)[0-9]+\\|[0-9]+", "$010|0");
  EXPECT_EQ(without_serials(Dump(*loaded)), same);
  EXPECT_EQ(StreamOf(loaded), earlier);
}

}  // namespace

namespace {

// Records of one list name a child that an earlier record of the list made (the same name in another
// case): it loads into that child, or is skipped with its subtree when the classes differ; the lists are
// ones the load fills itself, short or long, with children whose creation makes children of their own.
TEST_F(PersistenceTest, RecordsOfAListTheLoadFillsFindTheChildrenItMade) {
  auto texts = [](TNod* parent) {
    std::string out;
    for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling())
      out += c->GetName() + "=" + GetAsText(*c) + (c->FirstChild() != nullptr ? "+" : "") + " ";
    return out;
  };
  struct TCase {
    const char* What;
    std::vector<TRec> Children;  // level bits are set by the test
    std::string Expected;
  };
  const TCase cases[] = {
      {"same name, same class",
       {{0, "Alpha", 36, 0xB5, Long(1)}, {0, "Beta", 36, 0xB5, Long(2)}, {0, "ALPHA", 36, 0xB5, Long(3)}},
       "ALPHA=3 Beta=2 "},
      {"same name, another class",
       {{0, "Alpha", 36, 0xB5, Long(1)}, {0, "alpha", 39, 0xB5, Str("x")}, {0, "Gamma", 39, 0xB5, Str("g")}},
       "Alpha=1 Gamma=g "},
      {"a child that makes children of its own",
       {{0, "Json", 902, 0xB5, Str("{}")}, {0, "Next", 36, 0xB5, Long(5)}, {0, "json", 902, 0xB5, Str("[]")}},
       "json=[]+ Next=5 "},
      {"names that differ in their last letter only",
       {{0, "Pa", 36, 0xB5, Long(1)}, {0, "Pb", 36, 0xB5, Long(2)}, {0, "PA", 36, 0xB5, Long(3)}},
       "PA=3 Pb=2 "},
      {"names of every length in another case",
       {{0, "Abc", 36, 0xB5, Long(1)},
        {0, "Abcde", 36, 0xB5, Long(2)},
        {0, "Abcdefghijkl", 36, 0xB5, Long(3)},
        {0, "Abcdefghijklmnopqrs", 36, 0xB5, Long(4)},
        {0, "aBC", 36, 0xB5, Long(5)},
        {0, "aBCDE", 36, 0xB5, Long(6)},
        {0, "aBCDEFGHIJKL", 36, 0xB5, Long(7)},
        {0, "aBCDEFGHIJKLMNOPQRS", 36, 0xB5, Long(8)},
        {0, "Abcdefghijklmnopqrt", 36, 0xB5, Long(9)}},
       "aBC=5 aBCDE=6 aBCDEFGHIJKL=7 aBCDEFGHIJKLMNOPQRS=8 Abcdefghijklmnopqrt=9 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TZOD s(0, 256);
    Put(s, {3, ":", 1, 0xB5, Nil()});
    Put(s, {3, "F", 2, 0xB5, Nil()});
    for (size_t i = 0; i < c.Children.size(); ++i) {
      TRec r = c.Children[i];
      r.Level =
          static_cast<uint8_t>((i == 0 ? kLevelFirst : 0) | (i + 1 == c.Children.size() ? kLevelLast : 0));
      Put(s, r);
    }
    TNodRoot* b = Keep(NewTree());
    ASSERT_TRUE(LoadTree(b, &s));
    TNod* f = b->FindChildByName("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(texts(f), c.Expected);
  }
  // A long list: forty children, then a record naming the sixth in another case.
  TZOD s(0, 1024);
  Put(s, {3, ":", 1, 0xB5, Nil()});
  Put(s, {3, "F", 2, 0xB5, Nil()});
  for (int i = 0; i < 40; ++i)
    Put(s, {static_cast<uint8_t>(i == 0 ? kLevelFirst : 0), ("N" + std::to_string(i)).c_str(), 36, 0xB5,
            Long(i)});
  Put(s, {kLevelLast, "n5", 36, 0xB5, Long(99)});
  TNodRoot* b = Keep(NewTree());
  ASSERT_TRUE(LoadTree(b, &s));
  TNod* f = b->FindChildByName("F");
  EXPECT_EQ(f->ChildCount(), 40u);
  TNod* sixth = f->FirstChild();
  for (int i = 0; i < 5; ++i) sixth = sixth->NextSibling();
  EXPECT_EQ(sixth->GetName(), "n5");
  EXPECT_EQ(GetAsLong(*sixth), 99);
}

// A variable whose value setter also sets its sibling "Target" to 99 (and, for the starter, starts it
// first): a value that another node changes while the load runs.
class TSiblingSetter : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  bool SetValue(const TZODValue& value) override {
    TNodVarLong::SetValue(value);
    if (TNod* target = Parent()->FindChildByName("Target")) {
      if (StartsTarget()) target->RunStage(kNodStageStart);
      target->SetValue(Long(99));
    }
    return true;
  }

 protected:
  virtual bool StartsTarget() const { return false; }
};
ORVO_NOD_CLASS_DEFINE(TSiblingSetter, TNodVarLong, NodInfoDefault(kKindLong, 0));
class TSiblingStarter : public TSiblingSetter {
 public:
  const TNodClass& Class() const override;

 protected:
  bool StartsTarget() const override { return true; }
};
ORVO_NOD_CLASS_DEFINE(TSiblingStarter, TSiblingSetter, NodInfoDefault(kKindLong, 0));

// The second pass sets every node its record's value again after all nodes exist, in stream order, so
// that the last setter wins as it did in the first pass: a variable another node changed after the first
// pass set it takes its record's value again, as does one another node started (its change then leaves
// no mark), and a class derived from a variable sets its value again (its setter may do more than keep
// it).
TEST_F(PersistenceTest, TheSecondPassSetsAgainWhatAnotherNodeChanged) {
  struct TCase {
    const char* What;
    const TNodClass* Setter;
    bool SetterFirst;
    int32_t Target;
  };
  const TCase cases[] = {
      {"the setter before the variable: the second pass gives the variable its record's value",
       &ClassTSiblingSetter, true, 5},
      {"the setter after the variable: the setter's second pass sets it last", &ClassTSiblingSetter, false,
       99},
      {"the setter starts the variable before its turn: the second pass gives it its record's value",
       &ClassTSiblingStarter, true, 5},
      {"the setter starts the variable after its turn: the setter's second pass sets it last",
       &ClassTSiblingStarter, false, 99},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRec setter{0, "Setter", 0, 0xB5, Long(1)};
    const TRec target{0, "Target", 36, 0xB5, Long(5)};
    TRec first = c.SetterFirst ? setter : target;
    TRec last = c.SetterFirst ? target : setter;
    first.Level = kLevelFirst;
    last.Level = kLevelLast;
    TZOD s(0, 256);
    Put(s, {3, ":", 1, 0xB5, Nil()});
    Put(s, first);
    Put(s, last);
    TNodRoot* b = Keep(NewTree());
    Child(b, *c.Setter, "Setter");
    b->Loading = true;
    ASSERT_TRUE(LoadTree(b, &s));
    b->Loading = false;
    TNod* loaded = b->FindChildByName("Target");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetAsLong(*loaded), c.Target);
    EXPECT_EQ(GetAsLong(*b->FindChildByName("Setter")), 1);
  }
}

// A variable whose value setter refuses every value: a load that a setter aborts.
class TRefusingVar : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  bool SetValue(const TZODValue&) override { throw std::runtime_error("refused"); }
};
ORVO_NOD_CLASS_DEFINE(TRefusingVar, TNodVarLong, NodInfoDefault(kKindLong, 0));

// A load that a setter aborts frees what it created and leaves the nodes it found their own serial
// numbers, and the tree its next number, whatever numbers the records it took before carried.
TEST_F(PersistenceTest, ALoadThatASetterAbortsLeavesTheSerialNumbersAsTheyWere) {
  TNodRoot* b = Keep(NewTree());
  TNod* found = Child(b, ClassTNodVarLong, "Found");
  Child(b, ClassTRefusingVar, "Refuser");
  b->NumberUnnumbered();
  const int32_t own = found->Serial();
  ASSERT_GT(own, 0);
  const int32_t next_serial = b->NextSerial;
  TZODValue numbered = Long(5);
  numbered.Serial = 5000;
  TZODValue created = Long(6);
  created.Serial = 6000;
  TZOD s(0, 256);
  Put(s, {3, ":", 1, 0xB5, Nil()});
  Put(s, {kLevelFirst, "Found", 36, 0xB5, numbered});
  Put(s, {0, "Made", 36, 0xB5, created});
  Put(s, {kLevelLast, "Refuser", 0, 0xB5, Long(1)});
  b->Loading = true;
  EXPECT_THROW(LoadTree(b, &s), std::runtime_error);
  b->Loading = false;
  EXPECT_EQ(found->Serial(), own);
  EXPECT_EQ(b->FindChildByName("Made"), nullptr);
  EXPECT_EQ(b->NextSerial, next_serial);
}

}  // namespace
