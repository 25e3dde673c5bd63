// The scheduler pass on a realistic tree: 10,000 nodes, 4,096 of them cyclic (2,000 paced at 100 ms, 200
// running at every pass, the rest paced at 1 s), and 50 nodes a second freed through FreeLater.
// One iteration is one main-loop tick: the manual clock moves on by 10 ms, then one pass.
// Reported: time per pass, time per run event, run events and allocations per pass (operator new and the
// kernel's memory hook both counted, only inside the pass).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "nodes/root.h"
#include "testing/clock.h"

namespace {

bool Counting = false;
uint64_t Allocations = 0;

TMemAllocHook PlainAlloc = nullptr;
void* CountingAlloc(uint32_t n) {
  if (Counting) ++Allocations;
  return PlainAlloc(n);
}

uint64_t Runs = 0;

class TBenchNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage == kNodStageStart && Cyclic) SetCyclic(true);
    if (stage == kNodStageRun) {
      ++Runs;
      ++Work;
      if (Period > 0) SetCyclePeriod(*this, Period);
    }
  }
  bool Cyclic = false;
  uint16_t Period = 0;
  uint32_t Work = 0;
};
ORVO_NOD_CLASS_DEFINE(TBenchNode, TNodFolder, NodInfoDefault(0, 0));

// A node name: a letter and a number.
std::string Name(char letter, int number) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%c%d", letter, number);
  return std::string(text, static_cast<size_t>(n));
}

void BmSchedulerPass(benchmark::State& state) {
  TManualClock clock;
  clock.Init();
  PlainAlloc = KernelHooks.MemAllocHook;
  KernelHooks.MemAllocHook = &CountingAlloc;

  TNodRoot* root = CreateNodRoot();
  int cyclic = 0;
  TNod* victims = TNod::Create(ClassTNodFolder, "Victims", root);
  for (int f = 0; f < 100; ++f) {
    TNod* folder = TNod::Create(ClassTNodFolder, Name('F', f), root);
    for (int k = 0; k < 99; ++k) {
      auto* node = static_cast<TBenchNode*>(TNod::Create(ClassTBenchNode, Name('N', k), folder));
      if (cyclic < 4096 && k % 5 != 4) {  // spread the cyclic nodes over the tree
        node->Cyclic = true;
        node->Period = cyclic < 200 ? 0 : (cyclic < 2200 ? 100 : 1000);
        ++cyclic;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {  // start, then a first run and the statistics reset
    clock.AdvanceMs(10);
    UpdateClock();
    root->RunCycle();
  }

  uint64_t passes = 0;
  uint64_t runs_before = Runs;
  Allocations = 0;
  int victim_number = 0;
  for (auto _ : state) {
    // 50 FreeLater a second: every other tick a fresh leaf is made (outside the count) and marked.
    if ((passes & 1) == 0) {
      TNod* victim = TNod::Create(ClassTNodFolder, Name('V', victim_number++ % 1000), victims);
      victim->FreeLater(true);
    }
    clock.AdvanceMs(10);
    UpdateClock();
    Counting = true;
    root->RunCycle();
    Counting = false;
    ++passes;
  }
  const double runs = static_cast<double>(Runs - runs_before);
  state.counters["runs/pass"] = runs / static_cast<double>(passes);
  state.counters["allocs/pass"] = static_cast<double>(Allocations) / static_cast<double>(passes);
  state.counters["time/run"] =
      benchmark::Counter(runs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tasks"] = root->CyclicCount();
  state.counters["nodes"] = root->LiveNodeCount;

  root->Destroy();
  KernelHooks.MemAllocHook = PlainAlloc;
}
BENCHMARK(BmSchedulerPass)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every operator new of the process goes through here; only those inside a pass are counted.
void* operator new(std::size_t n) {
  if (Counting) ++Allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
