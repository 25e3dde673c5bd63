// The resource cycle on a large installation: 10,000 resources in the registry, each reading two input pins
// linked to the witnesses of two other resources (20,000 links), in steady state (nothing changes).
// One iteration is 100 ms of main-loop ticks (10 passes), in which every resource runs its cycle once; the
// registry scans every resource at every pass. Anchor in the same run: 10,000 plain cyclic nodes paced at
// 100 ms doing a counter increment, under the same ticks.
// Reported: time per resource cycle (time per run for the anchor) and allocations per iteration (operator new
// and the kernel's memory hook, counted only inside the measured ticks).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "kernel/timers.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "testing/allocations.h"
#include "testing/clock.h"
#include "tree/process/process_root.h"

namespace {

bool Counting = false;
uint64_t HookAllocations = 0;
uint64_t Runs = 0;

TMemAllocHook PlainAlloc = nullptr;
void* CountingAlloc(uint32_t n) {
  if (Counting) ++HookAllocations;
  return PlainAlloc(n);
}

constexpr int kResources = 10000;
constexpr int kPerFolder = 100;

class TBenchRess : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodRess::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    A = static_cast<TNodPropIOInBoolean*>(
        GetOrCreateIOPin(*this, kRessFirstKindId, ClassTNodPropIOInBoolean, 1, true, false, "A"));
    B = static_cast<TNodPropIOInBoolean*>(
        GetOrCreateIOPin(*this, kRessFirstKindId + 1, ClassTNodPropIOInBoolean, 3, true, false, "B"));
  }
  void Process() override {
    ++Runs;
    SetRawState(A->GetValue() && !B->GetValue());
  }
  TNodPropIOInBoolean* A = nullptr;
  TNodPropIOInBoolean* B = nullptr;
};
ORVO_NOD_CLASS_DEFINE(TBenchRess, TNodRess, NodInfoDefault(kKindBoolean, 62));

class TAnchorNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage == kNodStageStart) SetCyclic(true);
    if (stage == kNodStageRun) {
      ++Runs;
      ++Work;
      SetCyclePeriod(*this, 100);
    }
  }
  uint32_t Work = 0;
};
ORVO_NOD_CLASS_DEFINE(TAnchorNode, TNodFolder, NodInfoDefault(0, 0));

std::string Name(char letter, int number) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%c%05d", letter, number);
  return std::string(text, static_cast<size_t>(n));
}

void Ticks(TManualClock& clock, TNodRoot& root, int passes) {
  for (int i = 0; i < passes; ++i) {
    clock.AdvanceMs(10);
    UpdateClock();
    root.RunCycle();
  }
}

void Measure(benchmark::State& state, TManualClock& clock, TNodRoot& root) {
  Ticks(clock, root, 20);
  uint64_t runs_before = Runs;
  uint64_t iterations = 0;
  uint64_t allocations = 0;
  HookAllocations = 0;
  PlainAlloc = KernelHooks.MemAllocHook;
  KernelHooks.MemAllocHook = &CountingAlloc;
  for (auto _ : state) {
    const uint64_t before = AllocationCount();
    Counting = true;
    Ticks(clock, root, 10);
    Counting = false;
    allocations += AllocationCount() - before;
    ++iterations;
  }
  KernelHooks.MemAllocHook = PlainAlloc;
  const double runs = static_cast<double>(Runs - runs_before);
  state.counters["runs/iter"] = runs / static_cast<double>(iterations);
  state.counters["allocs/iter"] =
      static_cast<double>(allocations + HookAllocations) / static_cast<double>(iterations);
  state.counters["time/run"] =
      benchmark::Counter(runs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BmResourceCycle(benchmark::State& state) {
  TManualClock clock;
  clock.Init();
  TNodRoot* root = CreateNodRoot();
  CreateProcessRoot(*root);
  root->RunStage(kNodStageStart);
  TNodFolderRessource* registry = ResourceRegistry();
  std::vector<TBenchRess*> resources;
  resources.reserve(kResources);
  for (int f = 0; f < kResources / kPerFolder; ++f) {
    TNod* folder = registry->FindOrCreateChild(&ClassTNodFolder, Name('F', f), true);
    for (int k = 0; k < kPerFolder; ++k)
      resources.push_back(static_cast<TBenchRess*>(
          folder->FindOrCreateChild(&ClassTBenchRess, Name('R', f * kPerFolder + k), true)));
  }
  for (int i = 0; i < kResources; ++i) {
    TBenchRess* r = resources[static_cast<size_t>(i)];
    SetAsText(*r->A->Link(),
              resources[static_cast<size_t>((i + 1) % kResources)]->ChildById(kRessWitness)->GetPath());
    SetAsText(*r->B->Link(),
              resources[static_cast<size_t>((i + 7) % kResources)]->ChildById(kRessWitness)->GetPath());
  }
  Ticks(clock, *root, 310);  // past the 3 s start delay
  Measure(state, clock, *root);
  state.counters["resources"] = registry->ResourceCount();
  root->Destroy();
}
BENCHMARK(BmResourceCycle)->Unit(benchmark::kMillisecond);

void BmAnchorPlainCyclicNodes(benchmark::State& state) {
  TManualClock clock;
  clock.Init();
  TNodRoot* root = CreateNodRoot();
  for (int f = 0; f < kResources / kPerFolder; ++f) {
    TNod* folder = TNod::Create(ClassTNodFolder, Name('F', f), root);
    for (int k = 0; k < kPerFolder; ++k) TNod::Create(ClassTAnchorNode, Name('N', k), folder);
  }
  root->RunStage(kNodStageStart);
  Ticks(clock, *root, 310);
  Measure(state, clock, *root);
  root->Destroy();
}
BENCHMARK(BmAnchorPlainCyclicNodes)->Unit(benchmark::kMillisecond);

}  // namespace
