// A trend graph at its working size: one graph 800 pixels wide of 20 histories of 100,000 samples each (a
// week's window holding every sample), its sample caches read from the rings and its drawing statements
// written into the page. Beside it, the anchor: a plain decimation loop over the same samples held in
// arrays, one first/last/minimum/maximum per pixel column, with no ring and no text. The page's bytes are
// the counter "bytes".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kit/page_buffer.h"
#include "services/graphs/graph_cache.h"
#include "services/graphs/graph_control.h"
#include "services/histories/trace_blocks.h"
#include "testing/resources.h"

namespace {

constexpr int kTracks = 20;
constexpr int kSamples = 100000;
constexpr int32_t kSpacing = 5;  // seconds between samples: 500,000 s, inside a week's window
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 400;
constexpr int kWeek = 5;

double SampleValue(int track, int i) {
  return 50 + 20 * std::sin(i / 700.0 + track) + (i * 7919 % 101) / 50.0;
}

struct TGraphRig {
  TGraphRig() {
    Resource = Rig.AddResource("R1");
    Rig.RunSeconds(12);
    Now = NowLocal();
    const int32_t first = Now - kSpacing * kSamples;
    for (int k = 0; k < kTracks; ++k) {
      std::string name = "F";
      name += std::to_string(k + 1);
      auto* block =
          dynamic_cast<TNodFnctTrace*>(Rig.Add(ClassTNodFnctTraceAnalog, name, Resource->FnctFolder()));
      TZODValue step;
      ValueFromLong(step, kSamples);
      block->SetChildValue(kTraceStep, step);
      auto& ring = static_cast<TTraceAnalog&>(*block->Trace());
      std::vector<double>& values = Values.emplace_back();
      values.reserve(kSamples);
      for (int i = 0; i < kSamples; ++i) {
        const double v = SampleValue(k, i);
        ring.Append({kTraceSampleFlag, first + kSpacing * i, v});
        values.push_back(v);
      }
      Blocks.push_back(block);
    }
    Times.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) Times.push_back(first + kSpacing * i);
  }
  TResourceRig Rig;
  TNodRess* Resource = nullptr;
  int32_t Now = 0;
  std::vector<TNodFnctTrace*> Blocks;
  std::vector<int32_t> Times;
  std::vector<std::vector<double>> Values;
};

TGraphRig& Rig() {
  static TGraphRig rig;
  return rig;
}

void BmTrendGraphTwentyTracks(benchmark::State& state) {
  TGraphRig& r = Rig();
  THTMLBuffer page;
  page.CurrentNode = r.Resource;
  uint32_t bytes = 0;
  int32_t points = 0;
  for (auto _ : state) {
    page.Clear(true);
    TCurrentPageScope scope(&page);
    auto* graph = new THTMLCtrlGrphHTML(r.Resource, nullptr, nullptr, kWidth, kHeight, r.Now, kWeek,
                                        "#FFFFFF", 10, false, false);
    points = 0;
    for (int k = 0; k < kTracks; ++k) {
      TGrphTrack t;
      t.Kind = kGrphTrackLine;
      t.Path = r.Blocks[static_cast<size_t>(k)]->GetPath();
      t.Color = 0x100000 * k;
      graph->AddTrack(t);
    }
    graph->Render();
    for (int k = 0; k < graph->TrackCount(); ++k) points += graph->Cache(k).Count();
    bytes = page.Size();
    page.FreeControls();
  }
  state.counters["bytes"] = bytes;
  state.counters["points"] = points;
  state.SetItemsProcessed(state.iterations() * int64_t{kTracks} * kSamples);
}
BENCHMARK(BmTrendGraphTwentyTracks)->Unit(benchmark::kMillisecond);

// The anchor: the same samples from plain arrays into per-column first/last/minimum/maximum.
void BmMinMaxDecimation(benchmark::State& state) {
  TGraphRig& r = Rig();
  const double start = r.Times.front();
  const double per_pixel = static_cast<double>(GraphPeriodSeconds(kWeek)) / kWidth;
  struct TColumn {
    double First, Last, Min, Max;
  };
  std::vector<TColumn> columns(static_cast<size_t>(kWidth + 1));
  for (auto _ : state) {
    for (int k = 0; k < kTracks; ++k) {
      const std::vector<double>& v = r.Values[static_cast<size_t>(k)];
      int last = -1;
      for (size_t i = 0; i < v.size(); ++i) {
        const int x = std::min(kWidth, static_cast<int>((r.Times[i] - start) / per_pixel));
        TColumn& c = columns[static_cast<size_t>(x)];
        if (x != last) {
          c = {v[i], v[i], v[i], v[i]};
          last = x;
        } else {
          c.Last = v[i];
          c.Min = std::min(c.Min, v[i]);
          c.Max = std::max(c.Max, v[i]);
        }
      }
      benchmark::DoNotOptimize(columns.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kTracks} * kSamples);
}
BENCHMARK(BmMinMaxDecimation)->Unit(benchmark::kMillisecond);

}  // namespace
