// A figure of ours measured beside its anchor on a machine other programs load too: both run pinned to the
// same core (the server core; clients and load generators on the others), in interleaved rounds (ours,
// anchor, ours, anchor ...), so that a change of the machine's load falls on both; the report gives every
// round, the medians and the best rounds with their ratios, and the load average at the time.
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

// The cores that ours and the anchor share (the server cores), and the cores of their clients, as
// "taskset -c" names them: ORVO_BENCH_SERVER_CORES and ORVO_BENCH_CLIENT_CORES when set, else the first core
// this process may run on for the server and the others for the clients (all of them when there is one).
inline std::vector<int> AllowedCores() {
  std::vector<int> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cores.push_back(c);
  if (cores.empty()) cores.push_back(0);
  return cores;
}
// The cores as the process started (before any thread pinned itself).
inline const std::vector<int> StartCores = AllowedCores();
inline std::string CoreListOf(const std::vector<int>& cores) {
  std::string list;
  for (int c : cores) list += (list.empty() ? "" : ",") + std::to_string(c);
  return list;
}
inline std::string ServerCoreList() {
  const char* set = getenv("ORVO_BENCH_SERVER_CORES");
  return set != nullptr && *set != 0 ? set : std::to_string(StartCores.front());
}
inline std::string ClientCoreList() {
  const char* set = getenv("ORVO_BENCH_CLIENT_CORES");
  if (set != nullptr && *set != 0) return set;
  std::vector<int> cores = StartCores;
  if (cores.size() > 1) cores.erase(cores.begin());
  return CoreListOf(cores);
}

// Pins the calling thread to the cores of a list ("1", "2-7", "2,4-6"); false when refused or empty.
inline bool PinThread(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  bool any = false;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    const size_t dash = item.find('-');
    const int first = atoi(item.c_str());
    const int last = dash == std::string::npos ? first : atoi(item.c_str() + dash + 1);
    for (int c = first; c <= last && c >= 0 && c < CPU_SETSIZE; ++c) {
      CPU_SET(c, &set);
      any = true;
    }
    at = end + 1;
  }
  return any && pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}
inline bool PinToServerCore() {
  return PinThread(ServerCoreList());
}
inline bool PinToClientCores() {
  return PinThread(ClientCoreList());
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
    // The best round of each side: what each costs when nothing else gets in its way.
    if (!Ours.empty() && !Anchor.empty()) {
      const double best = *std::min_element(Ours.begin(), Ours.end());
      const double best_anchor = *std::min_element(Anchor.begin(), Anchor.end());
      state.counters["ours_min_" + unit] = best;
      state.counters["anchor_min_" + unit] = best_anchor;
      state.counters["ratio_min"] = best_anchor > 0 ? best / best_anchor : 0;
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  }
};

}  // namespace side_by_side
