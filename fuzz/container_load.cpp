// Feeds arbitrary bytes to the configuration container opener and to the record-stream loader.
//
// The first byte chooses the road:
//   0: the bytes are an application file: read through the hardware object, opened and loaded
//      (LoadConfiguration), as at start-up;
//   1: the bytes are a record stream loaded into a tree that has built-in children (LoadTree);
//   2: the bytes are a record stream imported as a new child (ImportChildFromStream);
//   3: the bytes are a record stream sealed into a container, opened again and loaded.
// Whatever the bytes, nothing may crash, a refused load must leave the tree exactly as it was, and a
// loaded tree must save to a well-formed stream that loads back to the same stream.
//
// With ORVO_FUZZ_SEEDS=<folder> in the environment, the target first writes its seed inputs there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/zq7.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/tree.h"
#include "tree/properties/count_properties.h"

namespace {

// An owner with built-in properties, as the system's nodes have.
class TFuzzOwner : public TPropertyOwner {
 public:
  const TNodClass& Class() const override;

 protected:
  std::span<const TOwnedProperty> Properties() const override {
    static constexpr TOwnedProperty kProperties[] = {
        {1, &ClassTNodPropLong, 0xB7, "Count"},   {2, &ClassTNodPropString, 0xB7, "Text"},
        {3, &ClassTNodPropBLOB, 0xB7, "Data"},    {4, &ClassTNodPropDecimalCount, 0xB7, "Decimals"},
        {5, &ClassTNodPropBoolean, 0x97, "Live"},
    };
    return kProperties;
  }
};
ORVO_NOD_CLASS_DEFINE(TFuzzOwner, TNodFolder, NodInfoDefault(0, 0));

TMemHard* FuzzHard = nullptr;

TNodRoot* NewTree() {
  TNodRoot* root = CreateNodRoot();
  root->FindOrCreateChild(&ClassTFuzzOwner, "Sys", false);
  TNod* net = root->FindOrCreateChild(&ClassTNodFolder, "Net", false);
  net->SetFlags(net->Flags() | kNodBuiltIn);
  root->FindOrCreateChild(&ClassTNodVarLong, "Counter", false);
  return root;
}

// Everything observable of a tree, in tree order.
void DumpInto(TNod& n, std::string& out) {
  char line[96];
  std::snprintf(line, sizeof line, "%s|%s|%u|%02x|%d|%d|%d|", n.GetName().c_str(), n.Class().Name,
                n.GetClassId(), n.Flags(), n.Serial(), n.Unit(), n.AuxAttribute());
  out += line;
  TZODValue v;
  if (n.GetValue(v)) {
    if (v.Kind == kKindBlob) {
      if (v.Value.Blob != nullptr) out.append(v.Value.Blob->View());
    } else {
      out += ValueAsStr(v);
    }
  }
  out += "{\n";
  for (TNod* c = n.FirstChild(); c != nullptr; c = c->NextSibling()) DumpInto(*c, out);
  out += "}\n";
}
std::string Dump(TNod& n) {
  std::string out;
  DumpInto(n, out);
  return out;
}

std::vector<uint8_t> SaveBytes(TNod* node) {
  TZOD s(0, 4096);
  if (!SaveToStream(node, &s, true)) __builtin_trap();
  if (s.Size() > 0 && !CheckStreamShape(s)) __builtin_trap();  // what we write we must read
  return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

// Loads a stream that this program wrote into a fresh tree; traps when it does not load.
TNodRoot* LoadFresh(const std::vector<uint8_t>& bytes, TNodRoot* shown) {
  TNodRoot* tree = NewTree();
  TZOD s(0, 4096);
  s.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  tree->Loading = true;
  tree->LoadedFileVersion = 0x09080102;
  bool ok = LoadTree(tree, &s);
  tree->Loading = false;
  if (!ok) {
    if (std::getenv("ORVO_FUZZ_VERBOSE") != nullptr)
      std::fprintf(stderr, "saved from:\n%s\n", Dump(*shown).c_str());
    __builtin_trap();
  }
  return tree;
}

// A loaded tree saves to a well-formed stream that loads into a fresh tree. A stream saved from such a
// tree (a file this program writes) loads back to a tree that saves to the very same stream: nothing is
// lost or changed by a save and load.
void CheckRoundTrip(TNodRoot* root) {
  std::vector<uint8_t> first = SaveBytes(root);
  TNodRoot* again = LoadFresh(first, root);
  std::vector<uint8_t> second = SaveBytes(again);
  TNodRoot* third = LoadFresh(second, again);
  if (SaveBytes(third) != second) {
    if (std::getenv("ORVO_FUZZ_VERBOSE") != nullptr) {
      std::fprintf(stderr, "saved:\n%s\nloaded:\n%s\n", Dump(*again).c_str(), Dump(*third).c_str());
    }
    __builtin_trap();
  }
  third->Destroy();
  again->Destroy();
}

void WriteSeed(const std::string& folder, const std::string& name, uint8_t road,
               const std::vector<uint8_t>& bytes) {
  std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputc(road, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void WriteSeeds(const std::string& folder) {
  TNodRoot* root = NewTree();
  TNod* sys = root->FindChildByName("Sys");
  TZODValue v;
  ValueFromLong(v, 42);
  sys->ChildById(1)->SetValue(v);
  ValueFromStr(v, "hello");
  sys->ChildById(2)->SetValue(v);
  sys->ChildById(3)->SetValue(v);
  TNod* plant = root->FindOrCreateChild(&ClassTNodFolder, "Plant", false);
  const TNodClass* classes[] = {&ClassTNodVarBoolean, &ClassTNodVarSmall,    &ClassTNodVarShort,
                                &ClassTNodVarSingle,  &ClassTNodVarDouble,   &ClassTNodVarStr31,
                                &ClassTNodVarBLOB,    &ClassTNodVarBlobJson, &ClassTNodVarDate};
  int i = 0;
  for (const TNodClass* cls : classes) {
    TNod* n = plant->FindOrCreateChild(cls, "V" + std::to_string(i++), false);
    ValueFromStr(v, "12");
    n->SetValue(v);
  }
  plant->FindOrCreateChild(&ClassTNodVarLong, "Temp", false)->MakeTransient();
  TNod* ress = TNod::Create(NodClassById(62), "Pump", plant);
  TNod::Create(NodClassById(565), "Contact", ress);
  TNod::Create(NodClassById(9999), "Odd", plant);
  root->NumberUnnumbered();
  std::vector<uint8_t> stream = SaveBytes(root);
  WriteSeed(folder, "stream-load", 1, stream);
  WriteSeed(folder, "stream-import", 2, SaveBytes(plant));
  WriteSeed(folder, "stream-seal", 3, stream);
  TZOD plain(0, 256);
  SaveToStream(plant, &plain, false);
  WriteSeed(folder, "stream-positional", 1, std::vector<uint8_t>(plain.Data(), plain.Data() + plain.Size()));
  root->Description = "label";
  root->Options = "comment";
  if (SaveConfiguration(root)) WriteSeed(folder, "application-file", 0, FuzzHard->File);
  root->Destroy();
}

void Init() {
  static TManualClock clock;
  UpdateClock();
  UseTestIdentity();
  FuzzHard = static_cast<TMemHard*>(THard::Create<TMemHard>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Init();
  if (const char* folder = std::getenv("ORVO_FUZZ_SEEDS")) WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t road = data[0] % 4;
  ++data;
  --size;
  TNodRoot* root = NewTree();
  root->NumberUnnumbered();
  std::string before = Dump(*root);
  bool ok = false;
  switch (road) {
    case 0: {
      FuzzHard->File.assign(data, data + size);
      ok = LoadConfiguration(root);
      if (!ok) {
        // A refused file is never overwritten by the save that follows.
        if (AppFileRefused(root) && SaveConfiguration(root)) __builtin_trap();
        if (FuzzHard->File != std::vector<uint8_t>(data, data + size)) __builtin_trap();
      }
      break;
    }
    case 1: {
      TZOD s(0, 0);
      s.Append(data, static_cast<uint32_t>(size));
      ok = LoadTree(root, &s);
      break;
    }
    case 2: {
      TZOD s(0, 0);
      s.Append(data, static_cast<uint32_t>(size));
      ok = ImportChildFromStream(root, &s, "", 0, false) != nullptr;
      break;
    }
    default: {
      if (size == 0) break;  // an empty container stays empty and does not open
      TZQ7 z(1, 0, 4096, kZQ7KeyAesSubst, "fuzz");
      z.Append(data, static_cast<uint32_t>(size));
      if (!z.Seal()) __builtin_trap();
      if (!z.Open()) __builtin_trap();
      if (z.Size() != size || (size > 0 && std::memcmp(z.Data(), data, size) != 0)) __builtin_trap();
      ok = LoadTree(root, &z);
      break;
    }
  }
  if (!ok) {
    // Refused: the tree is exactly as it was.
    if (Dump(*root) != before) __builtin_trap();
  } else {
    CheckRoundTrip(root);
  }
  root->Destroy();
  return 0;
}
