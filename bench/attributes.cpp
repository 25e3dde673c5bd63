// Attribute sets on their hot paths: the ranges text of a set written and read back (every node value read
// of a set property, every page showing a set), and the once-a-second state update of 1000 groups.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <utility>

#include "kernel/buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"

namespace {

// Every third attribute: the worst case of short ranges.
TAttribSet Scattered() {
  TAttribSet s;
  for (int n = 0; n < kAttribMax; n += 3) AttribSetInclude(s, n, true);
  return s;
}

void BmSetToText(benchmark::State& state) {
  const TAttribSet set = Scattered();
  TBuffer out(0, 4096);
  for (auto _ : state) {
    out.Clear();
    AttribSetToText(&out, set, 1000, ';');
    benchmark::DoNotOptimize(out.Size());
  }
}
BENCHMARK(BmSetToText);

void BmSetFromText(benchmark::State& state) {
  const std::string text = AttribSetToString(Scattered(), 1000, ';');
  TAttribSet set;
  for (auto _ : state) {
    AttribSetFromText(std::string_view(text), set, ';');
    benchmark::DoNotOptimize(set.Words[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BmSetFromText);

void BmStatesOf1000Groups(benchmark::State& state) {
  TNodRoot* root = CreateNodRoot();
  TNod* system = root->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
  system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
  root->RunStage(kNodStageStart);
  SetAsLong(*GroupFolder(), 1000);
  std::array<TAttribSet, 6> groups{}, equipments{};
  groups[1] = Scattered();
  AttribSetFill(groups[3]);
  for (auto _ : state) {
    // Alternate so that every pass changes a third of the states and notifies.
    std::swap(groups[1], groups[2]);
    AttribUpdateStates(GroupFolder(), groups, EquipmentFolder(), equipments);
  }
  root->Destroy();
}
BENCHMARK(BmStatesOf1000Groups);

}  // namespace
