/*
 * Checks the variable nodes inside a small running tree. The fixture starts a root with a counting
 * folder, each test creates variables under it, writes them through TZODValue records or typed
 * helpers and reads them back. The folder's Changes count shows how many writes were announced, so
 * tests compare it around a write. Two tests also watch memory, one through AllocationCount and
 * the other through the kernel's allocation hook.
 */
#include "nodes/variables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/hooks.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/allocations.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace {

// Counts the kernel's storage blocks asked for while it exists (the kernel hooks restored after).
class TBlockCounter {
 public:
  TBlockCounter() : saved_(KernelHooks.MemAllocHook) {
    // The count is static because the hook below captures nothing and can reach no object.
    // Resetting it here lets each counter start from zero, but two counters alive at once would
    // share it.
    Blocks = 0;
    KernelHooks.MemAllocHook = [](uint32_t n) {
      ++Blocks;
      return DefaultMemAlloc(n);
    };
  }
  ~TBlockCounter() { KernelHooks.MemAllocHook = saved_; }
  // A copy would put the saved hook back a second time, perhaps over one installed since.
  TBlockCounter(const TBlockCounter&) = delete;
  TBlockCounter& operator=(const TBlockCounter&) = delete;
  static inline int Blocks = 0;

 private:
  TMemAllocHook saved_;
};

class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    // Made with false as the last argument and started together with the root by the stage below;
    // variables made later through Var pass true, as the tree is running by then.
    folder_ = static_cast<TCountingFolder*>(root_->FindOrCreateChild(&ClassTCountingFolder, "Plant", false));
    root_->RunStage(kNodStageStart);
  }
  void TearDown() override { root_->Destroy(); }
  // A name already present under the folder finds that node instead of making one, so a test that
  // needs a fresh variable must use a new name.
  TNod* Var(const TNodClass& cls, const char* name) { return folder_->FindOrCreateChild(&cls, name, true); }
  TNodRoot* root_ = nullptr;
  TCountingFolder* folder_ = nullptr;
};

TEST_F(VariablesTest, ClassTableAndFallbackByKind) {
  struct TRow {
    uint32_t Id;
    const TNodClass* Cls;
    const TNodClass* Parent;
    uint8_t Kind;
    uint32_t Icon;
  } rows[] = {
      {33, &ClassTNodVarBoolean, &ClassTNodVar, kKindBoolean, 98},
      {34, &ClassTNodVarSmall, &ClassTNodVar, kKindSmall, 203},
      {35, &ClassTNodVarShort, &ClassTNodVar, kKindShort, 203},
      {36, &ClassTNodVarLong, &ClassTNodVar, kKindLong, 203},
      {37, &ClassTNodVarSingle, &ClassTNodVar, kKindSingle, 203},
      {38, &ClassTNodVarDouble, &ClassTNodVar, kKindDouble, 203},
      {39, &ClassTNodVarString, &ClassTNodVar, kKindString, 307},
      {45, &ClassTNodVarStr31, &ClassTNodVar, kKindString, 307},
      {46, &ClassTNodVarStr63, &ClassTNodVar, kKindString, 307},
      {47, &ClassTNodVarStr127, &ClassTNodVar, kKindString, 307},
      {40, &ClassTNodVarBLOB, &ClassTNodVar, kKindBlob, 407},
      {72, &ClassTNodVarBLOBText, &ClassTNodVarBLOB, kKindBlob, 407},
      {902, &ClassTNodVarBlobJson, &ClassTNodVarBLOBText, kKindBlob, 4688},
      {548, &ClassTNodVarDate, &ClassTNodVarLong, kKindLong, 43356},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Cls->Name);
    EXPECT_EQ(&NodClassById(r.Id), r.Cls);
    EXPECT_EQ(r.Cls->Parent, r.Parent);
    // The node is named after its class without the first four characters, which gives the row a
    // node of its own.
    TNod* v = Var(*r.Cls, r.Cls->Name + 4);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetClassId(), r.Id);
    EXPECT_EQ(v->GetInfo().ValueKind, r.Kind);
    EXPECT_EQ(v->GetIconPos(), r.Icon);
    EXPECT_TRUE(v->IsOfClass(ClassTNodMajor));
    // No row names TNodMajor as its parent, so this holds only if the check climbs the whole chain
    // of parents, for instance from BlobJson through BLOBText and BLOB.
    TZODValue out;
    ASSERT_TRUE(v->GetValue(out));
    EXPECT_EQ(out.Kind, r.Kind);
  }
  // The default class chosen for a kind must itself hold that kind, or a value stored through the
  // fallback would be converted.
  for (uint32_t kind = 1; kind <= 8; ++kind)
    EXPECT_EQ(NodClassById(DefaultClassIdByKind(kind)).Info.ValueKind, kind);
  EXPECT_EQ(ClassTNodVarDate.Info.NameText, kTextVarDate);
}

TEST_F(VariablesTest, TextsAreCutAndRepeatedWritesAnnounceOnce) {
  TNod* s = Var(ClassTNodVarString, "Text");
  s->SetValue(Str("same"));
  s->SetValue(Str("same"));
  EXPECT_EQ(folder_->Changes, 1);
  TNod* s31 = Var(ClassTNodVarStr31, "Short");
  // Cutting is not a failure: the write of 40 characters returns true and 31 of them are kept.
  EXPECT_TRUE(s31->SetValue(Str(std::string(40, 'q'))));
  EXPECT_EQ(GetAsText(*s31), std::string(31, 'q'));
  TNod* date = Var(ClassTNodVarDate, "Since");
  // The date class derives from the long one, so a text written to it is converted and reads back
  // as a long.
  date->SetValue(Str("12345"));
  TZODValue out;
  date->GetValue(out);
  EXPECT_EQ(out.Kind, kKindLong);
  EXPECT_EQ(out.Value.Long, 12345);
  // A variable that is not running stores silently.
  TNod* quiet = folder_->FindOrCreateChild(&ClassTNodVarLong, "Quiet", false);
  // Taken here because the writes above have already been counted.
  int before = folder_->Changes;
  TZODValue v;
  ValueFromLong(v, 4);
  quiet->SetValue(v);
  EXPECT_EQ(GetAsLong(*quiet), 4);
  EXPECT_EQ(folder_->Changes, before);
}

// Every text class keeps its text inside the node: a text of any length up to 255 characters is stored
// cut to the class's length, read back as stored, and neither the first write nor a repeated one
// allocates (a configuration's load writes one text per text variable).
TEST_F(VariablesTest, TextsAreKeptInTheNodeCutToTheirLengthWithoutAllocating) {
  struct TRow {
    const TNodClass* Cls;
    size_t Max;
  } rows[] = {{&ClassTNodVarString, 255},
              {&ClassTNodVarStr31, 31},
              {&ClassTNodVarStr63, 63},
              {&ClassTNodVarStr127, 127}};
  // The lengths sit on both sides of the limits 31, 63 and 127, and end at 255, the longest text
  // the widest class keeps whole.
  const size_t lengths[] = {0, 1, 15, 16, 30, 31, 32, 62, 63, 64, 126, 127, 128, 254, 255};
  for (const TRow& r : rows) {
    // One variable takes all the lengths in turn, so a longer text overwrites a shorter one in the
    // same storage.
    TNod* var = Var(*r.Cls, r.Cls->Name + 4);
    ASSERT_NE(var, nullptr);
    for (size_t length : lengths) {
      SCOPED_TRACE(std::string(r.Cls->Name) + " " + std::to_string(length));
      std::string text(length, 'a');
      // The letters depend on the length as well as the position: length 31 starts with 'f' and
      // length 32 with 'g'. Text left over from the previous write therefore cannot pass for the
      // new one.
      for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + length) % 26);
      // Built before the allocations are first read, so that the record's own memory is not
      // counted against the variable.
      const TZODValue record = Str(text);
      const int changes = folder_->Changes;
      const uint64_t before = AllocationCount();
      var->SetValue(record);
      var->SetValue(record);
      EXPECT_EQ(AllocationCount() - before, 0u);
      EXPECT_EQ(GetAsText(*var), text.substr(0, r.Max));
      // At most one, not exactly one: the first text is empty and may equal what a new variable
      // already holds.
      EXPECT_LE(folder_->Changes - changes, 1);
    }
  }
}

TEST_F(VariablesTest, LabelIsTheParentLabelAndTheName) {
  TNod* temp = Var(ClassTNodVarLong, "Temp");
  EXPECT_EQ(temp->GetLabel(), folder_->GetLabel() + ".Temp");
  TNod* deep = folder_;
  // Each level adds a dot and 20 characters, 126 for the six, so the full label would be far
  // longer than the 63 characters it is cut to.
  for (int i = 0; i < 6; ++i) deep = deep->FindOrCreateChild(&ClassTNodFolder, "Level_with_long_name", true);
  TNod* leaf = deep->FindOrCreateChild(&ClassTNodVarLong, "Leaf", true);
  EXPECT_EQ(leaf->GetLabel().size(), 63u);
}

TEST_F(VariablesTest, BlobAppendAndJsonChild) {
  auto* blob = static_cast<TNodVarBLOB*>(Var(ClassTNodVarBLOB, "Data"));
  TBuffer empty(0, 0);
  // An empty buffer and a null one are both refused with false and announce nothing.
  EXPECT_FALSE(blob->AppendBuffer(&empty));
  EXPECT_FALSE(blob->AppendBuffer(nullptr));
  EXPECT_EQ(folder_->Changes, 0);
  TBuffer three(0, 0);
  three.AppendStr("xyz");
  EXPECT_TRUE(blob->AppendBuffer(&three));
  // Appending is not a write of an equal value: the same three bytes again make six, and the
  // second change is announced too.
  EXPECT_TRUE(blob->AppendBuffer(&three));
  EXPECT_EQ(blob->GetSize(), 6u);
  EXPECT_EQ(blob->GetValueSize(), 6u);
  EXPECT_EQ(folder_->Changes, 2);

  auto* json = static_cast<TNodVarBlobJson*>(Var(ClassTNodVarBlobJson, "Json"));
  // The child is there without being asked for, and json->Gzipped() follows its value.
  TNod* gz = json->ChildById(1);
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(gz->GetName(), "Gzipped");
  EXPECT_EQ(gz->Flags(), 183);
  EXPECT_TRUE(gz->IsOfClass(ClassTNodVarBoolean));
  EXPECT_FALSE(json->Gzipped());
  SetAsBoolean(*gz, true);
  EXPECT_TRUE(json->Gzipped());
}

// However a blob is first used, its buffer is there (callers read and append through it without a
// check): empty until something is put in it, then holding what was put.
TEST_F(VariablesTest, BlobBufferIsThereAtEveryFirstUse) {
  const std::string forty(40, 'k');
  struct TRow {
    const char* Use;
    // Runs as the very first access to a newly made blob; the checks common to the rows come after
    // it.
    std::function<void(TNodVarBLOB&)> First;
    std::string Content;
  } rows[] = {
      {"buffer", [](TNodVarBLOB& b) { EXPECT_EQ(b.Buffer()->Size(), 0u); }, ""},
      {"read",
       [](TNodVarBLOB& b) {
         TZODValue out;
         ASSERT_TRUE(b.GetValue(out));
         ASSERT_NE(out.Value.Blob, nullptr);
         EXPECT_EQ(out.Value.Blob->Size(), 0u);
       },
       ""},
      {"size", [](TNodVarBLOB& b) { EXPECT_EQ(b.GetValueSize(), 0u); }, ""},
      {"append", [](TNodVarBLOB& b) { EXPECT_TRUE(b.AppendBuffer(BufferOf("xyz").get())); }, "xyz"},
      {"empty value",
       [](TNodVarBLOB& b) {
         TZODValue v;
         // A null pointer stands for an empty value here, and the blob must still end up with a
         // buffer.
         ValueFromBlob(v, nullptr);
         b.SetValue(v);
       },
       ""},
      {"value",
       [&](TNodVarBLOB& b) {
         auto content = BufferOf(forty);
         TZODValue v;
         ValueFromBlob(v, content.get());
         b.SetValue(v);
       },
       forty},
      {"text value", [](TNodVarBLOB& b) { b.SetValue(Str("abc")); }, "abc"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Use);
    auto* blob = static_cast<TNodVarBLOB*>(Var(ClassTNodVarBLOB, r.Use));
    ASSERT_NE(blob, nullptr);
    r.First(*blob);
    ASSERT_NE(blob->Buffer(), nullptr);
    EXPECT_EQ(Content(*blob->Buffer()), r.Content);
    EXPECT_EQ(blob->GetSize(), r.Content.size());
    // Equal content again changes nothing; the buffer stays the one the blob has.
    TBuffer* buffer = blob->Buffer();
    const int changes = folder_->Changes;
    // Rows that end empty skip the rewrite and only have their buffer pointer compared.
    if (!r.Content.empty()) {
      auto again = BufferOf(r.Content);
      TZODValue v;
      ValueFromBlob(v, again.get());
      blob->SetValue(v);
      EXPECT_EQ(folder_->Changes, changes);
    }
    EXPECT_EQ(blob->Buffer(), buffer);
  }

  // A blob made and then given its first value (as a configuration's load does) takes one block.
  auto content = BufferOf(forty);
  TZODValue v;
  ValueFromBlob(v, content.get());
  // Starts counting after the source buffer is filled, so only the blocks taken by making the blob
  // and storing into it are seen.
  const TBlockCounter counter;
  TNod* loaded = Var(ClassTNodVarBLOB, "Loaded");
  loaded->SetValue(v);
  EXPECT_EQ(TBlockCounter::Blocks, 1);
  EXPECT_EQ(GetAsText(*loaded), forty);
}

}  // namespace
