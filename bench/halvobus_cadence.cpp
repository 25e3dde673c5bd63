// The extension bus master's request cadence: 10 modules of the module simulator (tests/fieldbus/halvobus/
// module_sim.py) on a socat pseudo-terminal pair, each module asked every 25 ms. The figure is the spacing of
// the requests to one module (every module, every request over five seconds) at the 50th and 99th percentile,
// measured beside its anchor: the same master woken by the 10 ms tick alone, without the bus's beat timer on
// the loop. The program runs on the machine's clocks (not the tests' manual clock).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/site.h"
#include "host/event_loop.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "net/host/host_sockets.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kModules = 10;

// The machine's clocks, read live: what the program reads outside the tests.
class TLiveClock : public TClockSource {
 public:
  bool ReadRealtimeMs(int64_t& ms) override {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    ms = t.tv_sec * 1000 + t.tv_nsec / 1000000;
    return true;
  }
  int64_t ReadMonotonicMs() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
  }
};

class TBench : public TLoopClient {
 public:
  void LoopTick() override { Rig.Root().RunCycle(); }
  void LoopSignal(int) override {}
  void LoopFault(const char*) override { ++Faults; }

  TResourceRig Rig;
  TEventLoop Loop;
  int Faults = 0;
};

struct TFigures {
  double P50 = 0, P99 = 0;
  size_t Samples = 0;
};

double Percentile(std::vector<double>& v, int p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// One run: the master on the near end, the modules on the far end; `beat` false opens the master while the
// loop is not yet registered, so that it keeps the 10 ms tick alone.
bool Run(bool beat, TFigures& out, std::string& error) {
  TPtyPair pair;
  if (!pair.Ready()) {
    error = "no pseudo-terminal pair";
    return false;
  }
  TProcess sim;
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/halvobus/module_sim.py",
      pair.Far(), "--quiet"};
  for (int m = 1; m <= kModules; ++m) args.push_back("1:" + std::to_string(0x1000 + m));
  if (!sim.Start(args) || !sim.WaitFor("READY")) {
    error = "the module simulator did not start";
    return false;
  }
  TBench b;
  TLiveClock live;
  SetClockSource(&live);
  UpdateClock();
  auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
  hard->Settings["SERIAL.COM1"] = pair.Near();
  CurrentIdentity().Id = 0x00050003;
  b.Loop.Open(&b);
  if (beat) SetHostSocketLoop(&b.Loop);
  auto* master = static_cast<TNodNetHlBMaster*>(b.Rig.Add(ClassTNodNetHlBMaster, "HLB", &b.Rig.Root()));
  master->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
  master->SetValue(Bool(true));
  master->RunStage(kNodStageRun);
  SetHostSocketLoop(&b.Loop);
  TNodRessHalvoBusFolder* folder = master->Folder();
  auto run_for = [&](int ms, auto each) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      b.Loop.RunOnce(1);
      each();
    }
  };
  // Identification, then every module polled.
  run_for(8000, [] {});
  std::vector<TNodRessHalvoBusSite*> sites;
  for (int m = 1; m <= kModules; ++m)
    if (TNodRessHalvoBusSite* s = folder->FindSite(static_cast<uint32_t>(0x1000 + m))) sites.push_back(s);
  bool ok = sites.size() == kModules;
  if (!ok) error = "not every module was found";
  std::vector<uint32_t> sent(sites.size());
  std::vector<Clock::time_point> last(sites.size());
  std::vector<double> spacing;
  for (size_t i = 0; i < sites.size(); ++i) sent[i] = sites[i]->Stats().TxFrames;
  run_for(5000, [&] {
    const auto now = Clock::now();
    for (size_t i = 0; i < sites.size(); ++i) {
      const uint32_t n = sites[i]->Stats().TxFrames;
      if (n == sent[i]) continue;
      if (last[i] != Clock::time_point{})
        spacing.push_back(std::chrono::duration<double, std::milli>(now - last[i]).count());
      sent[i] = n;
      last[i] = now;
    }
  });
  out.Samples = spacing.size();
  const int master_phase = master->Phase();
  uint32_t polls = 0;
  for (TNodRessHalvoBusSite* s : sites) polls += s->Stats().TxFrames;
  out.P50 = Percentile(spacing, 50);
  out.P99 = Percentile(spacing, 99);
  master->Destroy();
  hard->Destroy();
  SetHostSocketLoop(nullptr);
  b.Loop.Close();
  SetClockSource(&b.Rig.Clock().Source());
  sim.Stop(5);
  if (ok && spacing.empty()) {
    ok = false;
    error = std::string(beat ? "beat" : "tick") + ": no request was sent; phase " +
            std::to_string(master_phase) + ", polls " + std::to_string(polls);
  }
  return ok && b.Faults == 0;
}

void HalvoBusRequestCadence(benchmark::State& state) {
  TFigures ours, anchor;
  std::string error;
  for (auto _ : state) {
    if (!Run(true, ours, error) || !Run(false, anchor, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["p50_ms"] = ours.P50;
  state.counters["p99_ms"] = ours.P99;
  state.counters["anchor_tick_p50_ms"] = anchor.P50;
  state.counters["anchor_tick_p99_ms"] = anchor.P99;
  state.counters["p99_ratio"] = anchor.P99 > 0 ? ours.P99 / anchor.P99 : 0;
  state.counters["samples"] = static_cast<double>(ours.Samples);
}

BENCHMARK(HalvoBusRequestCadence)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
