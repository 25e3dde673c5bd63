// A figure of ours measured beside its anchor on a machine other programs load too: both run pinned to the
// same core (the server core; clients and load generators on the others), in interleaved rounds (ours,
// anchor, ours, anchor ...), so that a change of the machine's load falls on both; the report gives every
// round, the medians, their ratio and the load average at the time.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace side_by_side {

// The core that ours and the anchor share, and the cores of their clients (as "taskset -c" names them).
constexpr int kServerCore = 1;
constexpr int kFirstClientCore = 2;
constexpr int kLastClientCore = 7;
constexpr const char* kServerCoreList = "1";
constexpr const char* kClientCoreList = "2-7";

// Pins the calling thread to the cores first..last (those the machine has); false when refused.
inline bool PinThread(int first, int last) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  for (int c = first; c <= last; ++c) CPU_SET(c % cores, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}
inline bool PinToServerCore() {
  return PinThread(kServerCore, kServerCore);
}
inline bool PinToClientCores() {
  return PinThread(kFirstClientCore, kLastClientCore);
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The rounds of one comparison. `higher_is_better`: a rate (ratio = ours / anchor, goal >= 1); else a
// time (ratio = ours / anchor as a multiple of the anchor's time).
struct TRounds {
  std::vector<double> Ours, Anchor;

  // Runs `rounds` pairs, ours first in each; each function answers its figure of the round.
  template <class TOurs, class TAnchor>
  void Interleave(int rounds, TOurs ours, TAnchor anchor) {
    for (int i = 0; i < rounds; ++i) {
      Ours.push_back(ours());
      Anchor.push_back(anchor());
    }
  }

  void Report(benchmark::State& state, const std::string& unit) const {
    for (size_t i = 0; i < Ours.size(); ++i) {
      state.counters["ours_" + std::to_string(i + 1)] = Ours[i];
      state.counters["anchor_" + std::to_string(i + 1)] = i < Anchor.size() ? Anchor[i] : 0;
    }
    const double ours = Median(Ours), anchor = Median(Anchor);
    state.counters["ours_" + unit] = ours;
    state.counters["anchor_" + unit] = anchor;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  }
};

}  // namespace side_by_side
