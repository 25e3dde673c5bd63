// Saving and loading a configuration of 110,001 nodes: 5,000 folders of 20 variables each (all value
// kinds), plus one folder with 5,000 children. Reports the time of each step (save to the record stream,
// seal, open, load into a fresh tree), the allocations a node of the save and the load, the peak memory of
// the process and each step's time as a multiple of a plain copy of the sealed file (read it, write it to
// another file) on the same machine, and the whole round trip (save, seal, open, load) as one figure beside
// the copy. Every step's figure is a mean over its iterations; the anchor of their ratios is the best of
// several copies (the copy benchmark runs first and its best becomes the anchor of every ratio of the run;
// when it is filtered out, the fixture's best of as many copies stands in). The round trip beside the copy
// goes through files on both sides: the sealed container is written to a file and read back before it is
// opened, as the copy reads and writes one. RoundTripStages times each stage of that round trip apart,
// with its page faults, to show where its wall time goes. BmSaveFresh saves into a new container each time,
// as an export does, the growth of its storage included.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "kernel/zq7.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/variables.h"
#include "testing/allocations.h"
#include "testing/value_folders.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kWide = 5000;
constexpr int kCopies = 20;
constexpr double kNodes = kFolders * (kValueFolderWidth + 1) + kWide + 2;

TNodRoot* BuildTree() {
  TNodRoot* root = CreateNodRoot();
  AddValueFolders(root, kFolders);
  TZODValue v;
  TNod* wide = TNod::Create(ClassTNodFolder, "Wide", root);
  for (int i = 0; i < kWide; ++i) {
    TNod* var = TNod::Create(ClassTNodVarLong, "Item" + std::to_string(i), wide);
    ValueFromLong(v, i);
    var->SetValue(v);
  }
  root->NumberUnnumbered();
  return root;
}

struct TFixture {
  TNodRoot* Tree = nullptr;
  std::vector<uint8_t> Stream;  // the record stream
  std::vector<uint8_t> Sealed;  // the sealed container
  double CopySeconds = 0;       // best time of a plain copy of the sealed file: the anchor of the ratios
  std::string Source;           // the sealed file on disk
  std::string Target;           // where the copies go

  TFixture() {
    Tree = BuildTree();
    TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
    SaveToStream(Tree, &z, true);
    Stream.assign(z.Data(), z.Data() + z.Size());
    z.Seal();
    Sealed.assign(z.Data(), z.Data() + z.Size());
    Source = "/tmp/orvo-bench-" + std::to_string(getpid()) + "-a";
    Target = "/tmp/orvo-bench-" + std::to_string(getpid()) + "-b";
    FILE* f = std::fopen(Source.c_str(), "wb");
    std::fwrite(Sealed.data(), 1, Sealed.size(), f);
    std::fclose(f);
    Copy();  // warms the page cache and the target file
    CopySeconds = 1e9;
    for (int i = 0; i < kCopies; ++i) CopySeconds = std::min(CopySeconds, Copy());
  }
  ~TFixture() {
    std::remove(Source.c_str());
    std::remove(Target.c_str());
  }
  TFixture(const TFixture&) = delete;
  TFixture& operator=(const TFixture&) = delete;

  // One plain copy of the sealed file (read it whole, write it to the other file); its time in seconds.
  double Copy() {
    std::vector<uint8_t> buf(Sealed.size());
    auto t0 = std::chrono::steady_clock::now();
    FILE* in = std::fopen(Source.c_str(), "rb");
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    std::fclose(in);
    FILE* out = std::fopen(Target.c_str(), "wb");
    std::fwrite(buf.data(), 1, n, out);
    std::fclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void Report(benchmark::State& state, double seconds_per_iteration) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["nodes"] = kNodes;
  state.counters["bytes"] = static_cast<double>(Fixture().Sealed.size());
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["x_copy"] = seconds_per_iteration / Fixture().CopySeconds;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double Elapsed(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The anchor: its best copy becomes the run's unit for every ratio.
void BmFileCopy(benchmark::State& state) {
  TFixture& fx = Fixture();
  double best = 1e9;
  for (auto _ : state) {
    double s = fx.Copy();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  fx.CopySeconds = best;
  Report(state, fx.CopySeconds);
}

// Each iteration empties the container, then times `step` (which answers the seconds it measured); the
// mean goes to the report.
template <class TStep>
void TimeEach(benchmark::State& state, TStep step) {
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  double total = 0;
  for (auto _ : state) {
    z.Reset();
    double s = step(z);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
}

void BmSave(benchmark::State& state) {
  TFixture& fx = Fixture();
  uint64_t allocations = 0;
  TimeEach(state, [&](TZQ7& z) {
    const uint64_t before = AllocationCount();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SaveToStream(fx.Tree, &z, true));
    const double s = Elapsed(t0);
    allocations += AllocationCount() - before;
    return s;
  });
  state.counters["allocs_per_node"] = static_cast<double>(allocations) / state.iterations() / kNodes;
}

// A save into a container made for it, as an export makes one: the growth of its storage from nothing is
// part of each save. Reports the page faults a save took beside its time.
void BmSaveFresh(benchmark::State& state) {
  TFixture& fx = Fixture();
  double total = 0;
  long faults = 0;
  for (auto _ : state) {
    TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
    const long before = MinorFaults();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SaveToStream(fx.Tree, &z, true));
    const double s = Elapsed(t0);
    faults += MinorFaults() - before;
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
  state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}

void BmSeal(benchmark::State& state) {
  TFixture& fx = Fixture();
  TimeEach(state, [&](TZQ7& z) {
    z.Append(fx.Stream.data(), static_cast<uint32_t>(fx.Stream.size()));
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(z.Seal());
    return Elapsed(t0);
  });
}

void BmOpen(benchmark::State& state) {
  TFixture& fx = Fixture();
  TimeEach(state, [&](TZQ7& z) {
    z.Append(fx.Sealed.data(), static_cast<uint32_t>(fx.Sealed.size()));
    auto t0 = std::chrono::steady_clock::now();
    if (!z.Open()) state.SkipWithError("the container does not open");
    return Elapsed(t0);
  });
}

// Allocations of the last LoadOnce.
uint64_t LastLoadAllocations = 0;

// One load of the stream into a fresh tree (timed), checked and freed again (not timed); its seconds.
double LoadOnce(benchmark::State& state, TZOD& stream) {
  TNodRoot* root = CreateNodRoot();
  root->Loading = true;
  const uint64_t before = AllocationCount();
  auto t0 = std::chrono::steady_clock::now();
  if (!LoadTree(root, &stream)) state.SkipWithError("the stream does not load");
  double s = Elapsed(t0);
  LastLoadAllocations = AllocationCount() - before;
  root->Loading = false;
  if (root->FindChildByName("Wide")->ChildCount() != kWide) state.SkipWithError("children lost");
  root->Destroy();
  return s;
}

// The first load of the process runs on memory the process never used (on a virtual machine its cost is
// mostly the host's mapping of fresh pages, and varies with the host): it is reported apart (cold_ms and
// its ratio), and the iterations measure the load itself, on memory that earlier loads gave back, as the
// copies reuse the page cache.
void BmLoad(benchmark::State& state) {
  TFixture& fx = Fixture();
  TZOD z(0, kZQ7GrowStep);
  z.Append(fx.Stream.data(), static_cast<uint32_t>(fx.Stream.size()));
  const double cold = LoadOnce(state, z);
  double total = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    double s = LoadOnce(state, z);
    total += s;
    allocations += LastLoadAllocations;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
  state.counters["allocs_per_node"] = static_cast<double>(allocations) / state.iterations() / kNodes;
  state.counters["cold_ms"] = cold * 1000;
  state.counters["cold_x_copy"] = cold / fx.CopySeconds;
}

// The whole round trip the goal covers: save the tree to the record stream, seal it, open the sealed
// container and load it into a fresh tree, timed as one (the check and free of the loaded tree are not).
double RoundTripOnce(benchmark::State& state, TZQ7& z) {
  auto t0 = std::chrono::steady_clock::now();
  SaveToStream(Fixture().Tree, &z, true);
  z.Seal();
  if (!z.Open()) state.SkipWithError("the container does not open");
  double s = Elapsed(t0);
  z.Seek(0);
  return s + LoadOnce(state, z);
}

void BmRoundTrip(benchmark::State& state) {
  TimeEach(state, [&](TZQ7& z) { return RoundTripOnce(state, z); });
}

// Writes the container to the file; reads the file back into the container, which then holds its bytes.
void WriteContainer(const std::string& path, TZQ7& z) {
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(z.Data(), 1, z.Size(), out);
  std::fclose(out);
}
void ReadContainer(const std::string& path, TZQ7& z, std::vector<uint8_t>& back) {
  back.resize(z.Size());
  FILE* in = std::fopen(path.c_str(), "rb");
  const size_t n = std::fread(back.data(), 1, back.size(), in);
  std::fclose(in);
  z.Reset();
  z.Append(back.data(), static_cast<uint32_t>(n));
}

// The round trip through a file: save, seal, write the container to the file, read it back, open it and
// load it into a fresh tree (the check and free of the loaded tree are not timed); its seconds.
double RoundTripThroughFileOnce(benchmark::State& state, TZQ7& z) {
  TFixture& fx = Fixture();
  auto t0 = std::chrono::steady_clock::now();
  SaveToStream(fx.Tree, &z, true);
  z.Seal();
  WriteContainer(fx.Target, z);
  std::vector<uint8_t> back;
  ReadContainer(fx.Target, z, back);
  if (!z.Open()) state.SkipWithError("the container does not open");
  double s = Elapsed(t0);
  z.Seek(0);
  return s + LoadOnce(state, z);
}

// The round trip and the copy, each through files, on the same core in interleaved rounds: milliseconds of
// each, medians, best rounds and their ratios (the goal: the best round trip within eight best copies).
void RoundTripBesideCopy(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TFixture& fx = Fixture();
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  side_by_side::TRounds rounds;
  for (auto _ : state)
    rounds.Interleave(
        7,
        [&] {
          z.Reset();
          return RoundTripThroughFileOnce(state, z) * 1000;
        },
        [&] { return fx.Copy() * 1000; });
  rounds.Report(state, "ms");
}

// Where the wall time of the round trip through files goes: each stage (save, seal, write, read, open,
// load, and the free of the loaded tree, which the round trip leaves out) timed apart in every round, with
// the page faults it took, beside a copy of the file in each round, on one core. Reports each stage's best
// and median milliseconds and its page faults a round, and the best and median copy.
void RoundTripStages(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TFixture& fx = Fixture();
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  std::vector<uint8_t> back;
  TNodRoot* root = nullptr;
  struct TStage {
    const char* Name;
    std::function<void()> Run;
  };
  const TStage stages[] = {
      {"save", [&] { z.Reset(), SaveToStream(fx.Tree, &z, true); }},
      {"seal", [&] { z.Seal(); }},
      {"write", [&] { WriteContainer(fx.Target, z); }},
      {"read", [&] { ReadContainer(fx.Target, z, back); }},
      {"open", [&] { z.Open(); }},
      {"load",
       [&] {
         z.Seek(0);
         root = CreateNodRoot();
         root->Loading = true;
         if (!LoadTree(root, &z)) state.SkipWithError("the stream does not load");
         root->Loading = false;
       }},
      {"free", [&] { root->Destroy(); }},
  };
  constexpr size_t kStages = std::size(stages);
  constexpr int kRounds = 15;
  std::vector<double> ms[kStages];
  long faults[kStages] = {};
  std::vector<double> copies;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < kStages; ++i) {
        const long before = MinorFaults();
        const auto t0 = std::chrono::steady_clock::now();
        stages[i].Run();
        ms[i].push_back(Elapsed(t0) * 1000);
        faults[i] += MinorFaults() - before;
      }
      copies.push_back(fx.Copy() * 1000);
    }
  }
  for (size_t i = 0; i < kStages; ++i) {
    const std::string name = stages[i].Name;
    state.counters[name + "_min_ms"] = *std::min_element(ms[i].begin(), ms[i].end());
    state.counters[name + "_ms"] = side_by_side::Median(ms[i]);
    state.counters[name + "_faults"] = static_cast<double>(faults[i]) / static_cast<double>(ms[i].size());
  }
  state.counters["copy_min_ms"] = *std::min_element(copies.begin(), copies.end());
  state.counters["copy_ms"] = side_by_side::Median(copies);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

BENCHMARK(RoundTripStages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTripBesideCopy)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BmFileCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kCopies);
BENCHMARK(BmSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmSaveFresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BmSeal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BmRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
