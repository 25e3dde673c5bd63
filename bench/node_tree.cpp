// Node tree costs: creating, starting and freeing a tree of 100,000 nodes (1,000 folders of 100 properties
// each), and one change notification heard by 1,000 listeners. The "per_node" and "per_listener" counters
// give the time per node and per listener.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nodes/named.h"

namespace {

// Top of the benchmark tree, keeping tree-wide state like a root does (counters, serial numbers).
class TBenchTop : public TNodFolder, public TNodTreeState {
 public:
  const TNodClass& Class() const override;
  TNodTreeState* Tree() override { return this; }
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TBenchTop, TNodFolder, NodInfoDefault(0, 0));

namespace {

constexpr int kFolders = 1000;
constexpr int kPropertiesPerFolder = 100;
constexpr int kNodes = kFolders * kPropertiesPerFolder;

TNod* BuildTree() {
  TNod* top = TNod::Create(ClassTBenchTop, ":", nullptr);
  for (int f = 0; f < kFolders; ++f) {
    std::string name = "F";
    name += std::to_string(f);
    TNod* folder = TNod::Create(ClassTNodFolder, name, top);
    for (int p = 1; p <= kPropertiesPerFolder; ++p) {
      TNod* property = TNod::Create(ClassTNodProperty, "", folder);
      property->SetId(p);
    }
  }
  return top;
}

void BmCreateStartFreeTree(benchmark::State& state) {
  for (auto _ : state) {
    TNod* top = BuildTree();
    top->RunStage(kNodStageStart);
    top->Destroy();
  }
  state.counters["per_node"] =
      benchmark::Counter(kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BmCreateStartFreeTree)->Unit(benchmark::kMillisecond);

void BmCreateTree(benchmark::State& state) {
  for (auto _ : state) {
    TNod* top = BuildTree();
    state.PauseTiming();
    top->Destroy();
    state.ResumeTiming();
  }
  state.counters["per_node"] =
      benchmark::Counter(kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BmCreateTree)->Unit(benchmark::kMillisecond);

struct TCounter {
  uint64_t Heard = 0;
  void Hear(TNod*, int kind) { Heard += static_cast<uint64_t>(kind == kNodChanged); }
};

void BmNotifyThousandListeners(benchmark::State& state) {
  constexpr int kListeners = 1000;
  TNod* top = TNod::Create(ClassTBenchTop, ":", nullptr);
  TNod* node = TNod::Create(ClassTNodFolder, "N", top);
  top->RunStage(kNodStageStart);
  std::vector<TCounter> listeners(kListeners);
  for (TCounter& c : listeners) node->Subscribe(TNodListener::Bind<&TCounter::Hear>(&c));
  for (auto _ : state) benchmark::DoNotOptimize(node->Changed());
  for (TCounter& c : listeners) node->Unsubscribe(TNodListener::Bind<&TCounter::Hear>(&c));
  top->Destroy();
  state.counters["per_listener"] = benchmark::Counter(
      kListeners, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BmNotifyThousandListeners)->Unit(benchmark::kMicrosecond);

}  // namespace
