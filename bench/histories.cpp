// Histories at their working sizes: selecting a time window of 100 samples at the start, the middle and the
// end of a 100,000-sample analog ring (modes 0 and 1; the window is found by one walk from the oldest
// record), and the web service's answer of 6,000 samples. Each beside its anchor: a plain copy of the same
// bytes (the records the walk passes over; the bytes of the answer).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernel/buffer.h"
#include "kit/page_buffer.h"
#include "services/histories/trace_blocks.h"
#include "testing/resources.h"

namespace {

constexpr uint32_t kRingSamples = 100000;
constexpr int32_t kFirstTime = 790000000;
constexpr uint32_t kWindow = 100;

struct TBigRing {
  TBigRing() {
    Clock.Init();
    Clock.Tick(60000);
    Ring = TTrace::Create(nullptr, kRingSamples, kTraceKindAnalog);
    auto& analog = static_cast<TTraceAnalog&>(*Ring);
    for (uint32_t i = 0; i < kRingSamples + 777; ++i)  // wrapped, as a ring in service is
      analog.Append({kTraceSampleFlag, kFirstTime + 60 * static_cast<int32_t>(i), double(i)});
  }
  TManualClock Clock{800000000};
  std::unique_ptr<TTrace> Ring;
};

TBigRing& Big() {
  static TBigRing big;
  return big;
}

// Position 0 start, 1 middle, 2 end of the ring.
uint32_t FirstOf(int64_t where) {
  return where == 0 ? 0 : where == 1 ? kRingSamples / 2 : kRingSamples - kWindow;
}

void BmSelectTimeWindow(benchmark::State& state) {
  TBigRing& big = Big();
  const uint32_t first = FirstOf(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const int32_t from = big.Ring->OldestSampleTime() + 60 * static_cast<int32_t>(first) - 1;
  const int32_t to = from + 60 * static_cast<int32_t>(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(big.Ring->SelectTimeWindow(from, to, kTraceForward, mode));
  state.SetBytesProcessed(state.iterations() * int64_t{first + kWindow} * kTraceRecordAnalog);
}
BENCHMARK(BmSelectTimeWindow)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"where", "mode"});

// The anchor: a plain copy of the records that the walk passes over.
void BmCopyWalkedRecords(benchmark::State& state) {
  const uint32_t n = FirstOf(state.range(0)) + kWindow;
  std::vector<uint8_t> from(size_t{n} * kTraceRecordAnalog, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(BmCopyWalkedRecords)->Arg(0)->Arg(1)->Arg(2)->ArgName("where");

struct TServiceRig {
  TServiceRig() {
    Resource = Rig.AddResource("R1");
    Rig.RunSeconds(12);
    Block = dynamic_cast<TNodFnctTrace*>(Rig.Add(ClassTNodFnctTraceAnalog, "F1", Resource->FnctFolder()));
    TZODValue step;
    ValueFromLong(step, 10000);
    Block->SetChildValue(kTraceStep, step);
    auto& analog = static_cast<TTraceAnalog&>(*Block->Trace());
    for (int32_t i = 0; i < 8000; ++i) analog.Append({kTraceSampleFlag, kFirstTime + 60 * i, 20.25 + i % 97});
  }
  TResourceRig Rig;
  TNodRess* Resource = nullptr;
  TNodFnctTrace* Block = nullptr;
};

TServiceRig& Service() {
  static TServiceRig service;
  return service;
}

void BmServiceAnswer6000(benchmark::State& state) {
  TServiceRig& s = Service();
  THTMLBuffer page;
  TTraceServiceRequest request;
  request.Info = true;
  for (auto _ : state) {
    page.Reset();
    s.Block->WriteServiceAnswer(page, request);
    benchmark::DoNotOptimize(page.Data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{page.Size()});
  state.counters["bytes"] = page.Size();
}
BENCHMARK(BmServiceAnswer6000);

// The anchor: a plain copy of the answer's bytes.
void BmCopyServiceAnswer(benchmark::State& state) {
  TServiceRig& s = Service();
  THTMLBuffer page;
  s.Block->WriteServiceAnswer(page, TTraceServiceRequest{});
  std::vector<uint8_t> to(page.Size());
  for (auto _ : state) {
    std::memcpy(to.data(), page.Data(), page.Size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{page.Size()});
}
BENCHMARK(BmCopyServiceAnswer);

}  // namespace
