// Links: one target followed by 1,000 typed aliases (each a variable with its link). One iteration changes
// the target once; every link copies the new value into its variable. The "per_change" counter gives the
// time of one change of the target with all its links; "per_link" the share of one link. The counter
// "pushes" checks that each change reaches each variable exactly once (no notification storm).
#include <benchmark/benchmark.h>

#include <string>

#include "nodes/aliases.h"
#include "nodes/root.h"
#include "nodes/values.h"

namespace {

constexpr int kLinks = 1000;

// Counts the changes of the variables below it.
class TCountingFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override {
    if (node != this) ++Changes;
  }
  int64_t Changes = 0;
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TCountingFolder, TNodFolder, NodInfoDefault(0, 0));

namespace {

void BmLinkedChange(benchmark::State& state) {
  TNodRoot* root = CreateNodRoot();
  TNod* target = root->FindOrCreateChild(&ClassTNodVarLong, "Target", false);
  auto* mirrors = static_cast<TCountingFolder*>(root->FindOrCreateChild(&ClassTCountingFolder, "M", false));
  for (int i = 0; i < kLinks; ++i) {
    TNod* alias = mirrors->FindOrCreateChild(&ClassTNodAliasLong, "A" + std::to_string(i), false);
    SetAsText(*alias->ChildById(1), ":Target");
  }
  root->RunCycle();  // starts the tree
  root->RunCycle();  // the bound links announce once and stop cycling
  mirrors->Changes = 0;
  int32_t value = 1;
  for (auto _ : state) {
    SetAsLong(*target, ++value);
  }
  state.counters["per_change"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_link"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLinks,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pushes"] =
      static_cast<double>(mirrors->Changes) / static_cast<double>(state.iterations() * kLinks);
  if (GetAsLong(*mirrors->FirstChild()) != value) state.SkipWithError("a link did not copy the value");
  root->Destroy();
}
BENCHMARK(BmLinkedChange);

}  // namespace
