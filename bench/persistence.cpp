// Saving and loading a configuration of 110,001 nodes: 5,000 folders of 20 variables each (all value
// kinds), plus one folder with 5,000 children. Reports the time of each step (save to the record stream,
// seal, open, load into a fresh tree), the peak memory of the process and each step's time as a multiple
// of a plain copy of the sealed file (read it, write it to another file) on the same machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/zq7.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/variables.h"
#include "testing/value_folders.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kWide = 5000;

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
  double CopySeconds = 0;       // a plain copy of the sealed file

  TFixture() {
    Tree = BuildTree();
    TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
    SaveToStream(Tree, &z, true);
    Stream.assign(z.Data(), z.Data() + z.Size());
    z.Seal();
    Sealed.assign(z.Data(), z.Data() + z.Size());
    CopySeconds = MeasureCopy();
  }

  double MeasureCopy() {
    std::string a = "/tmp/orvo-bench-" + std::to_string(getpid()) + "-a";
    std::string b = "/tmp/orvo-bench-" + std::to_string(getpid()) + "-b";
    FILE* f = std::fopen(a.c_str(), "wb");
    std::fwrite(Sealed.data(), 1, Sealed.size(), f);
    std::fclose(f);
    double best = 1e9;
    std::vector<uint8_t> buf(Sealed.size());
    for (int i = 0; i < 20; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      FILE* in = std::fopen(a.c_str(), "rb");
      size_t n = std::fread(buf.data(), 1, buf.size(), in);
      std::fclose(in);
      FILE* out = std::fopen(b.c_str(), "wb");
      std::fwrite(buf.data(), 1, n, out);
      std::fclose(out);
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (s < best) best = s;
    }
    std::remove(a.c_str());
    std::remove(b.c_str());
    return best;
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void Report(benchmark::State& state, double seconds_per_iteration) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["nodes"] = kFolders * (kValueFolderWidth + 1) + kWide + 2;
  state.counters["bytes"] = static_cast<double>(Fixture().Sealed.size());
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["x_copy"] = seconds_per_iteration / Fixture().CopySeconds;
}

double Elapsed(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BmFileCopy(benchmark::State& state) {
  TFixture& fx = Fixture();
  for (auto _ : state) state.SetIterationTime(fx.MeasureCopy());
  Report(state, fx.CopySeconds);
}

void BmSave(benchmark::State& state) {
  TFixture& fx = Fixture();
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  double total = 0;
  for (auto _ : state) {
    z.Reset();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SaveToStream(fx.Tree, &z, true));
    double s = Elapsed(t0);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
}

void BmSeal(benchmark::State& state) {
  TFixture& fx = Fixture();
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  double total = 0;
  for (auto _ : state) {
    z.Reset();
    z.Append(fx.Stream.data(), static_cast<uint32_t>(fx.Stream.size()));
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(z.Seal());
    double s = Elapsed(t0);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
}

void BmOpen(benchmark::State& state) {
  TFixture& fx = Fixture();
  TZQ7 z(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  double total = 0;
  for (auto _ : state) {
    z.Reset();
    z.Append(fx.Sealed.data(), static_cast<uint32_t>(fx.Sealed.size()));
    auto t0 = std::chrono::steady_clock::now();
    if (!z.Open()) state.SkipWithError("the container does not open");
    double s = Elapsed(t0);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total / static_cast<double>(state.iterations()));
}

void BmLoad(benchmark::State& state) {
  TFixture& fx = Fixture();
  TZOD z(0, kZQ7GrowStep);
  z.Append(fx.Stream.data(), static_cast<uint32_t>(fx.Stream.size()));
  double total = 0;
  for (auto _ : state) {
    TNodRoot* root = CreateNodRoot();
    root->Loading = true;
    auto t0 = std::chrono::steady_clock::now();
    if (!LoadTree(root, &z)) state.SkipWithError("the stream does not load");
    double s = Elapsed(t0);
    root->Loading = false;
    total += s;
    state.SetIterationTime(s);
    if (root->FindChildByName("Wide")->ChildCount() != kWide) state.SkipWithError("children lost");
    root->Destroy();
  }
  Report(state, total / static_cast<double>(state.iterations()));
}

BENCHMARK(BmFileCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmSeal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BmLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
