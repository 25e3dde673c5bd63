// 1,000 PID resources regulating at once: each in automatic mode with a loop time of 1 s and a measure that
// moves every second, so that every resource makes one controller step a second. One iteration is 1 s of
// main-loop ticks (100 passes of 10 ms on the manual clock): every resource runs its cycle 10 times and
// steps once. The resources made together step in the same pass. Reported: the longest pass (the one in
// which the 1,000 steps fall), the mean pass of the iteration and the time per resource cycle.
// Anchor in the same run: the same passes over 1,000 plain resources (their base cycle, no processing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "nodes/values.h"
#include "resources/points/regulation_points.h"
#include "testing/resources.h"

namespace {

constexpr int kResources = 1000;

using TClock = std::chrono::steady_clock;

struct TPassTimes {
  double MeanMs = 0;
  double LongestMs = 0;
};

// One second of passes, each timed.
TPassTimes RunSecond(TResourceRig& rig) {
  TPassTimes times;
  double total = 0;
  for (int pass = 0; pass < 100; ++pass) {
    const TClock::time_point start = TClock::now();
    rig.RunMs(10);
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    total += ms;
    times.LongestMs = std::max(times.LongestMs, ms);
  }
  times.MeanMs = total / 100;
  return times;
}

void Report(benchmark::State& state, double mean, double longest) {
  state.counters["pass_ms"] = benchmark::Counter(mean / static_cast<double>(state.iterations()));
  state.counters["longest_pass_ms"] = longest;
  state.counters["per_cycle_us"] =
      benchmark::Counter(mean * 100 * 1000 / (10.0 * kResources) / static_cast<double>(state.iterations()));
}

void BmPIDResources(benchmark::State& state) {
  TResourceRig rig;
  std::vector<TNodRessPID*> pids;
  for (int i = 0; i < kResources; ++i) {
    auto* p = static_cast<TNodRessPID*>(rig.Add(ClassTNodRessPID, "P" + std::to_string(i)));
    SetChildSmall(*p, kPIDManual, kPIDAutomatic);
    SetChildShort(*p, kPIDLoopTime, 1);
    SetAsDouble(*p->ChildById(kPIDSetPoint), 50);
    pids.push_back(p);
  }
  rig.RunSeconds(4);
  double mean = 0;
  double longest = 0;
  int second = 0;
  for (auto _ : state) {
    ++second;
    for (TNodRessPID* p : pids) SetAsDouble(*p->ChildById(kPIDMeasure), 40 + second % 20);
    const TPassTimes times = RunSecond(rig);
    mean += times.MeanMs;
    longest = std::max(longest, times.LongestMs);
  }
  Report(state, mean, longest);
}
BENCHMARK(BmPIDResources)->Unit(benchmark::kMillisecond)->Iterations(20);

void BmAnchorPlainResources(benchmark::State& state) {
  TResourceRig rig;
  for (int i = 0; i < kResources; ++i) rig.AddResource("R" + std::to_string(i));
  rig.RunSeconds(4);
  double mean = 0;
  double longest = 0;
  for (auto _ : state) {
    const TPassTimes times = RunSecond(rig);
    mean += times.MeanMs;
    longest = std::max(longest, times.LongestMs);
  }
  Report(state, mean, longest);
}
BENCHMARK(BmAnchorPlainResources)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
