// The time queries of a record store on a year of 10-minute readings (52,560 readings of five Double
// fields): 1,000 random field deltas found by halving the ring, and the same deltas with the two readings
// found by walking the ring from the newest reading (the anchor).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernel/buffer.h"
#include "resources/store/zca_ring.h"

namespace {

// Both benchmarks query one shared store, built on first use and then only read. Its constructor
// fills the ring through a synthetic value source and draws the query spans. Each benchmark then
// puts its own ring object over the same buffer and sums the deltas of field 4 across all spans,
// so the two timings cover identical work.
constexpr int kReadings = 52560;
constexpr int32_t kStep = 600;
constexpr int32_t kFirst = 600000000;
constexpr int kQueries = 1000;

class TCountingSource : public TZCAValueSource {
 public:
  void FieldValue(std::string_view, int index, TZODValue& value, uint8_t&) override {
    // Values grow linearly with the reading number, so a delta is easy to predict: at index 4,
    // readings 10 and 15 give 40 and 60.
    ValueFromDouble(value, Reading * index);
  }
  double Reading = 0;
};

struct TYearStore {
  TYearStore() {
    InitZCABaseFields(Fields);
    for (const char* name : {"E1", "E2", "E3", "E4", "E5"}) {
      TZCAFieldDescriptor f;
      f.Name = name;
      f.Type = kZCADouble;
      Fields.push_back(f);
    }
    // This ring object is local; the readings outlive it in Buffer, which the benchmarks reopen
    // without preparing or adding again.
    TZCARing ring(Buffer, Fields, kReadings);
    ring.Prepare(false);
    TCountingSource source;
    for (int k = 0; k < kReadings; ++k) {
      source.Reading = k;
      ring.Add(2, kFirst + kStep * k, source);
    }
    // The fixed seed gives every run of this build the same spans.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> when(kFirst, kFirst + kStep * kReadings);
    for (int i = 0; i < kQueries; ++i) {
      int32_t a = when(random);
      int32_t b = when(random);
      // The added second keeps the end after the start even when both draws are equal.
      Spans.push_back({std::min(a, b), std::max(a, b) + 1});
    }
  }
  TZCAFieldList Fields;
  TBuffer Buffer;
  std::vector<std::pair<int32_t, int32_t>> Spans;
};

TYearStore& Year() {
  static TYearStore year;
  return year;
}

void BmFieldDeltaByHalves(benchmark::State& state) {
  TYearStore& year = Year();
  TZCARing ring(year.Buffer, year.Fields, kReadings);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& [t1, t2] : year.Spans) {
      double delta = 0;
      ring.FieldDelta(t1, t2, 4, delta);
      sum += delta;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BmFieldDeltaByHalves);

void BmFieldDeltaByWalking(benchmark::State& state) {
  TYearStore& year = Year();
  TZCARing ring(year.Buffer, year.Fields, kReadings);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& [t1, t2] : year.Spans) {
      const int later = ring.RecordBeforeLinear(t2 + 1);
      int earlier = ring.RecordBeforeLinear(t1 + 1);
      // Slot 0 means no reading was found, so the delta then starts at the oldest one.
      if (earlier == 0) earlier = ring.OldestSlot();
      sum += ring.FieldAsDouble(later, 4) - ring.FieldAsDouble(earlier, 4);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BmFieldDeltaByWalking)->Unit(benchmark::kMillisecond);

}  // namespace
