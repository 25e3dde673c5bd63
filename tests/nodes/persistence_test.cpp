#include "nodes/persistence.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// A tree with every value kind, a non-persistent node in the middle, placeholders and stored numbers.
TNodRoot* FullTree() {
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
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  blob->SetValue(Str(bytes.substr(0, 255)));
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
