// The scheduler pass on a realistic tree: 10,000 nodes, 4,096 of them cyclic (2,000 paced at 100 ms, 200
// running at every pass, the rest paced at 1 s), and 50 nodes a second freed through FreeLater.
// One iteration is one main-loop tick: the manual clock moves on by 10 ms, then one pass.
// Reported: time per pass, time per run event, run events and allocations per pass (operator new and the
// kernel's memory hook both counted, only inside the pass).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "kernel/timers.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "testing/allocations.h"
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
    const uint64_t before = AllocationCount();
    Counting = true;
    root->RunCycle();
    Counting = false;
    Allocations += AllocationCount() - before;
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

// Anchor of the pass: the same 4,096 tasks with the same paces (200 at every pass, 2,000 every 100 ms, the
// rest every second), each a virtual call behind a stamp timer that is checked at every pass and armed again
// after its run: the least a pass over every task could cost. time/run is per run, as the pass's is.
struct TAnchorTask {
  virtual ~TAnchorTask() = default;
  virtual void Run() { ++Work; }
  uint16_t Timer = kMsTimerStopped;
  uint16_t Period = 0;
  uint32_t Work = 0;
};

void BmAnchorVirtualCallAndTimerCompare(benchmark::State& state) {
  TManualClock clock;
  clock.Init();
  UpdateClock();
  std::vector<TAnchorTask*> tasks;
  for (int i = 0; i < 4096; ++i) {
    auto* t = new TAnchorTask;
    t->Period = static_cast<uint16_t>(i < 200 ? 0 : (i < 2200 ? 100 : 1000));
    MsTimerArm(t->Timer, t->Period);
    tasks.push_back(t);
  }
  uint64_t runs = 0, passes = 0;
  for (auto _ : state) {
    clock.AdvanceMs(10);
    UpdateClock();
    for (TAnchorTask* t : tasks) {
      if (t->Period == 0 || MsTimerExpired(t->Timer)) {
        t->Run();
        if (t->Period != 0) MsTimerArm(t->Timer, t->Period);
        ++runs;
      }
    }
    ++passes;
    benchmark::ClobberMemory();
  }
  state.counters["runs/pass"] = static_cast<double>(runs) / static_cast<double>(passes);
  state.counters["time/run"] = benchmark::Counter(static_cast<double>(runs),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (TAnchorTask* t : tasks) delete t;
}
BENCHMARK(BmAnchorVirtualCallAndTimerCompare)->Unit(benchmark::kMicrosecond);

// A tree of `folders` folders of 1,000 nodes under the root; every node cyclic when `cyclic`.
TNod* MakeFolders(TNodRoot* root, const char* name, int folders, bool cyclic) {
  TNod* top = TNod::Create(ClassTNodFolder, name, root);
  for (int f = 0; f < folders; ++f) {
    TNod* folder = TNod::Create(ClassTNodFolder, Name('F', f), top);
    for (int k = 0; k < 1000; ++k) {
      TNod* node = TNod::Create(ClassTNodFolder, Name('N', k), folder);
      if (cyclic) node->SetCyclic(true);
    }
  }
  return top;
}

// Freeing a 10,000-node subtree whose nodes are all in a task list of 20,000 entries (the other 10,000 in
// a second subtree that stays). Anchor: the same subtree without tasks.
void BmFreeSubtreeWithTasks(benchmark::State& state) {
  const bool tasks = state.range(0) != 0;
  TNodRoot* root = CreateNodRoot();
  if (tasks) MakeFolders(root, "Stays", 10, true);
  for (auto _ : state) {
    state.PauseTiming();
    TNod* top = MakeFolders(root, "Goes", 10, tasks);
    state.ResumeTiming();
    top->Destroy();
  }
  state.SetLabel(tasks ? "20,000 tasks" : "anchor: no tasks");
  root->Destroy();
}
BENCHMARK(BmFreeSubtreeWithTasks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Making 20,000 nodes cyclic one after the other. Anchor: appending 20,000 pointers to a vector.
void BmMakeCyclic(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TNodRoot* root = CreateNodRoot();
    TNod* top = MakeFolders(root, "Nodes", 20, false);
    std::vector<TNod*> nodes;
    for (TNod* n = NodNextInTree(top, top, false); n != nullptr; n = NodNextInTree(n, top, false)) {
      if (n->FirstChild() == nullptr) nodes.push_back(n);
    }
    state.ResumeTiming();
    for (TNod* n : nodes) n->SetCyclic(true);
    state.PauseTiming();
    root->Destroy();
    state.ResumeTiming();
  }
}
BENCHMARK(BmMakeCyclic)->Unit(benchmark::kMillisecond);

void BmAnchorAppendPointers(benchmark::State& state) {
  std::vector<void*> nodes(20000, nullptr);
  for (auto _ : state) {
    std::vector<void*> list;
    list.reserve(4096);
    for (void* n : nodes) list.push_back(n);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BmAnchorAppendPointers)->Unit(benchmark::kMillisecond);

}  // namespace
