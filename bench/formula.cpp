// Evaluating a 20-term formula with paths, per evaluation, beside the same expression in muparser over 20
// variables (the anchor) and the same arithmetic in plain C++ reading the same nodes. Reported: time per
// evaluation and allocations per evaluation. A second expression without paths, (2.5+V)*4-7/(1+V)+8*(V-0.5),
// compares the evaluator's arithmetic alone: ours reads V as a script argument, muparser as a variable.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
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

// One muparser evaluation of the parser's expression per iteration (the first, outside the count, parses it).
void EvaluateEachIteration(benchmark::State& state, mu::Parser& parser) {
  double r = parser.Eval();
  for (auto _ : state) {
    r = parser.Eval();
    benchmark::DoNotOptimize(r);
  }
  state.counters["result"] = r;
}

// The same 20 terms in muparser, each value a variable of the parser (held in values).
void SetTwentyTerms(mu::Parser& parser, std::vector<double>& values) {
  std::string expression;
  for (int i = 1; i <= kTerms; ++i) {
    values[static_cast<size_t>(i - 1)] = i * 0.5;
    parser.DefineVar("V" + std::to_string(i), &values[static_cast<size_t>(i - 1)]);
    expression += (i > 1 ? "+" : "") + std::string("V") + std::to_string(i) + "*" + std::to_string(i);
  }
  parser.SetExpr(expression);
}

// The anchor: the same 20 terms in muparser.
void BmAnchorMuparser20Terms(benchmark::State& state) {
  std::vector<double> values(kTerms);
  mu::Parser parser;
  SetTwentyTerms(parser, values);
  EvaluateEachIteration(state, parser);
}
BENCHMARK(BmAnchorMuparser20Terms);

constexpr const char* kArithmetic = "(2.5+MyV)*4-7/(1+MyV)+8*(MyV-0.5)";

void BmFormulaArithmetic(benchmark::State& state) {
  TMathArgList list;
  TMathArgAnalog v(&list, "1.5", "MyV", TMathArg::kRoleLocal);
  TEval eval(kArithmetic, nullptr, CategorySet({kFnctCatFormula}));
  double r = eval.AsDouble(list.First());
  for (auto _ : state) {
    r = eval.AsDouble(list.First());
    benchmark::DoNotOptimize(r);
  }
  state.counters["result"] = r;
}
BENCHMARK(BmFormulaArithmetic);

void BmAnchorMuparserArithmetic(benchmark::State& state) {
  double v = 1.5;
  mu::Parser parser;
  parser.DefineVar("MyV", &v);
  parser.SetExpr(kArithmetic);
  EvaluateEachIteration(state, parser);
}
BENCHMARK(BmAnchorMuparserArithmetic);

// The same 20 terms in C++, each node found by its path and read as a double.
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

// Nanoseconds per call of `f` over `n` calls.
template <class F>
double NanosecondsEach(int n, F f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

constexpr int kSideRounds = 7;
constexpr int kSideCalls = 200000;

// Ours and muparser on the same core in interleaved rounds: time per evaluation, medians and ratio.
void FormulaArithmeticBesideMuparser(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TMathArgList list;
  TMathArgAnalog v(&list, "1.5", "MyV", TMathArg::kRoleLocal);
  TEval eval(kArithmetic, nullptr, CategorySet({kFnctCatFormula}));
  double mv = 1.5;
  mu::Parser parser;
  parser.DefineVar("MyV", &mv);
  parser.SetExpr(kArithmetic);
  double a = eval.AsDouble(list.First()), b = parser.Eval();
  side_by_side::TRounds rounds;
  for (auto _ : state)
    rounds.Interleave(
        kSideRounds,
        [&] {
          return NanosecondsEach(kSideCalls,
                                 [&] { benchmark::DoNotOptimize(a = eval.AsDouble(list.First())); });
        },
        [&] { return NanosecondsEach(kSideCalls, [&] { benchmark::DoNotOptimize(b = parser.Eval()); }); });
  rounds.Report(state, "ns");
  if (a != b) state.SkipWithError("the two results differ");
}
BENCHMARK(FormulaArithmeticBesideMuparser)->Iterations(1)->Unit(benchmark::kMillisecond);

void Formula20TermsBesideMuparser(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TBenchTree tree;
  TEval eval(tree.Formula, tree.Top, CategorySet({kFnctCatFormula}));
  std::vector<double> values(kTerms);
  mu::Parser parser;
  SetTwentyTerms(parser, values);
  double a = eval.AsDouble(), b = parser.Eval();
  side_by_side::TRounds rounds;
  for (auto _ : state)
    rounds.Interleave(
        kSideRounds,
        [&] { return NanosecondsEach(kSideCalls, [&] { benchmark::DoNotOptimize(a = eval.AsDouble()); }); },
        [&] { return NanosecondsEach(kSideCalls, [&] { benchmark::DoNotOptimize(b = parser.Eval()); }); });
  rounds.Report(state, "ns");
  if (a != b) state.SkipWithError("the two results differ");
}
BENCHMARK(Formula20TermsBesideMuparser)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
