// Evaluating a 20-term formula with paths, per evaluation, beside the same arithmetic in plain C++ reading
// the same nodes (the anchor). Reported: time per evaluation and allocations per evaluation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "functions/formula/evaluator.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/allocations.h"

namespace {

constexpr int kTerms = 20;

// A tree of 20 analog variables V1..V20 under a folder, and the formula :T.V1*1+:T.V2*2+... (20 terms).
struct TBenchTree {
  TBenchTree() {
    Top = TNod::Create(ClassTNodFolder, ":", nullptr);
    TNod* folder = TNod::Create(ClassTNodFolder, "T", Top);
    for (int i = 1; i <= kTerms; ++i) {
      TNod* v = TNod::Create(ClassTNodVarDouble, "V" + std::to_string(i), folder);
      SetAsDouble(*v, i * 0.5);
      Vars.push_back(v);
      Formula += (i > 1 ? "+" : "") + std::string(":T.V") + std::to_string(i) + "*" + std::to_string(i);
    }
    Top->RunStage(kNodStageStart);
  }
  ~TBenchTree() { Top->Destroy(); }
  TNod* Top = nullptr;
  std::vector<TNod*> Vars;
  std::string Formula;
};

void BmFormula20TermsWithPaths(benchmark::State& state) {
  TBenchTree tree;
  TEval eval(tree.Formula, tree.Top, CategorySet({kFnctCatFormula}));
  double sum = eval.AsDouble();  // warms the stacks
  uint64_t allocations = 0;
  uint64_t evaluations = 0;
  for (auto _ : state) {
    const uint64_t before = AllocationCount();
    sum = eval.AsDouble();
    allocations += AllocationCount() - before;
    ++evaluations;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["result"] = sum;
  state.counters["allocs/eval"] = static_cast<double>(allocations) / static_cast<double>(evaluations);
}
BENCHMARK(BmFormula20TermsWithPaths);

// The anchor: the same 20 terms in C++, each node found by its path and read as a double.
void BmAnchorPlainCppSamePaths(benchmark::State& state) {
  TBenchTree tree;
  std::vector<std::string> paths;
  for (int i = 1; i <= kTerms; ++i) paths.push_back(":T.V" + std::to_string(i));
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (int i = 0; i < kTerms; ++i)
      sum += GetAsDouble(*FindByPath(tree.Top, paths[static_cast<size_t>(i)])) * (i + 1);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["result"] = sum;
}
BENCHMARK(BmAnchorPlainCppSamePaths);

// The arithmetic alone in C++ over node pointers held beforehand.
void BmAnchorPlainCppHeldNodes(benchmark::State& state) {
  TBenchTree tree;
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (int i = 0; i < kTerms; ++i) sum += GetAsDouble(*tree.Vars[static_cast<size_t>(i)]) * (i + 1);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["result"] = sum;
}
BENCHMARK(BmAnchorPlainCppHeldNodes);

}  // namespace
