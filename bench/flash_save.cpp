// Saving the 64 MiB flash image to the host, the way the running program does it: spread over the 10 ms
// cycles of the disk (one piece of the image per cycle, then the flush, then the rename), and whole (the
// stop of the program when the image changed). The spread save reports the longest cycle as "max_cycle_ms"
// and the number of cycles a save takes as "cycles". The image file goes to a folder under the system's
// temporary folder, so the figures include the host's file system.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "testing/flash.h"

namespace {

// The default disk (512 sectors of 128 KiB) with its image saved once.
class TImageBench : public TFlashRig {
 public:
  TImageBench() : TFlashRig("orvo-bench-flash-") {
    std::string error;
    OpenFiles(error);
    Start(512, 131072);
    disk_->SaveImage();
  }
  TNodFlashDisk& Disk() { return *disk_; }
  // Changes one byte of a member sector, so that the next round of the save rule saves.
  void Touch() {
    uint8_t* p = disk_->SectorAddress(300) + 4000 + (touches_++ % 1000);
    uint8_t b = static_cast<uint8_t>(*p - 1);
    disk_->Program(&b, p, 1);
  }
  void SkipSeconds(int n) { clock_.Tick(int64_t{n} * 1000); }

 private:
  uint32_t touches_ = 0;
};

void BmSpreadSave64MiB(benchmark::State& state) {
  TImageBench bench;
  double longest = 0;
  int cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.Touch();
    bench.SkipSeconds(11);
    state.ResumeTiming();
    cycles = 0;
    do {
      auto t0 = std::chrono::steady_clock::now();
      bench.Cycle();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > longest) longest = ms;
      ++cycles;
    } while (bench.Disk().Saving());
  }
  state.counters["max_cycle_ms"] = longest;
  state.counters["cycles"] = cycles;
}
BENCHMARK(BmSpreadSave64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BmWholeSave64MiB(benchmark::State& state) {
  TImageBench bench;
  for (auto _ : state) {
    bench.Touch();
    benchmark::DoNotOptimize(bench.Disk().FlushImage());
  }
}
BENCHMARK(BmWholeSave64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
