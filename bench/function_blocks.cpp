// Function blocks in the resource cycle: a chain of 1,000 mixed blocks (F(x), addition, limiter,
// multiplication, maximum, in turn) in one resource's "FNCT" folder, each block's first input linked to the
// previous block's output, the head fed a new value at every cycle so that every block computes and
// pushes a change. One iteration is one resource cycle (100 ms of main-loop ticks, 10 passes).
// Anchor in the same run: 1,000 plain objects behind a virtual call doing the same arithmetic in the same
// chain order (no tree, no pins, no links).
// Reported: time per block (time per cycle / 1,000), and allocations per cycle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "functions/blocks/arithmetic.h"
#include "functions/blocks/compare.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "testing/allocations.h"
#include "testing/blocks.h"

namespace {

constexpr int kBlocks = 1000;

struct TLink {
  int32_t In;
  int32_t Out;
};

// The chain pattern: class, input pin, output pin.
struct TChainKind {
  const TNodClass* Class;
  TLink Pins;
};

const std::vector<TChainKind>& ChainKinds() {
  static const std::vector<TChainKind> kinds = {
      {&ClassTNodFnctF2X, {TNodFnctF2X::kX, TNodFnctF2X::kOut}},
      {&ClassTNodFnctArithmeticPlus, {TNodFnctArithmetic::kFirstIn, TNodFnctArithmetic::kOut}},
      {&ClassTNodFnctLimiteur, {TNodFnctLimiteur::kIn, TNodFnctLimiteur::kOut}},
      {&ClassTNodFnctArithmeticMul, {TNodFnctArithmetic::kFirstIn, TNodFnctArithmetic::kOut}},
      {&ClassTNodFnctAnaMax, {TNodFnctAna::kFirstIn, TNodFnctAna::kOut}},
  };
  return kinds;
}

void BmBlockChainCycle(benchmark::State& state) {
  TBlockRig rig;
  std::vector<TNodFnct*> chain;
  chain.reserve(kBlocks);
  TNod* previous_out = nullptr;
  for (int i = 0; i < kBlocks; ++i) {
    const TChainKind& kind = ChainKinds()[static_cast<size_t>(i) % ChainKinds().size()];
    TNodFnct* block = rig.AddBlock(*kind.Class);
    chain.push_back(block);
    if (kind.Class == &ClassTNodFnctLimiteur) SetChildDouble(*block, TNodFnctLimiteur::kMaximum, 1e12);
    if (kind.Class == &ClassTNodFnctArithmeticMul)
      SetChildDouble(*block, TNodFnctArithmetic::kFirstIn + 1, 1);
    if (kind.Class == &ClassTNodFnctArithmeticPlus)
      SetChildDouble(*block, TNodFnctArithmetic::kFirstIn + 1, 1);
    auto* in = static_cast<TNodPropIOIn*>(block->ChildById(kind.Pins.In));
    if (previous_out != nullptr) SetAsText(*in->Link(), previous_out->GetPath());
    previous_out = block->ChildById(kind.Pins.Out);
  }
  TNod* head = chain.front()->ChildById(TNodFnctF2X::kX);
  rig.RunMs(1000);
  double x = 0;
  uint64_t allocations = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    SetAsDouble(*head, x += 1);
    const uint64_t before = AllocationCount();
    rig.RunMs(100);
    allocations += AllocationCount() - before;
    ++cycles;
  }
  const double last = GetChildDouble(*chain.back(), TNodFnctAna::kOut);
  if (last < x) state.SkipWithError("the chain's end did not follow its head");
  state.counters["allocs/cycle"] = static_cast<double>(allocations) / static_cast<double>(cycles);
  state.counters["time/block"] = benchmark::Counter(
      static_cast<double>(cycles) * kBlocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BmBlockChainCycle)->Unit(benchmark::kMicrosecond);

// The anchor: the same arithmetic through one virtual call per object, in chain order.
class TPlainBlock {
 public:
  virtual ~TPlainBlock() = default;
  virtual double Compute(double x) = 0;
};
class TPlainF2X : public TPlainBlock {
 public:
  double Compute(double x) override { return x * a_ + b_; }

 private:
  double a_ = 1;
  double b_ = 0;
};
class TPlainPlus : public TPlainBlock {
 public:
  double Compute(double x) override { return x + 1; }
};
class TPlainLimit : public TPlainBlock {
 public:
  double Compute(double x) override { return std::clamp(x, 0.0, 1e12); }
};
class TPlainMul : public TPlainBlock {
 public:
  double Compute(double x) override { return x * 1; }
};
class TPlainMax : public TPlainBlock {
 public:
  double Compute(double x) override { return std::max(x, 0.0); }
};

void BmAnchorVirtualCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<TPlainBlock>> chain;
  for (int i = 0; i < kBlocks; ++i) {
    switch (i % 5) {
      case 0:
        chain.push_back(std::make_unique<TPlainF2X>());
        break;
      case 1:
        chain.push_back(std::make_unique<TPlainPlus>());
        break;
      case 2:
        chain.push_back(std::make_unique<TPlainLimit>());
        break;
      case 3:
        chain.push_back(std::make_unique<TPlainMul>());
        break;
      default:
        chain.push_back(std::make_unique<TPlainMax>());
        break;
    }
  }
  double x = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    double v = x += 1;
    for (auto& block : chain) v = block->Compute(v);
    benchmark::DoNotOptimize(v);
    ++cycles;
  }
  state.counters["time/block"] = benchmark::Counter(
      static_cast<double>(cycles) * kBlocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BmAnchorVirtualCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
