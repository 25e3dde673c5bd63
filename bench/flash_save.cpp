// Saving the 64 MiB flash image to the host, the way the running program does it: spread over the 10 ms
// cycles of the disk (one piece of the image per cycle, then the flush and the rename on the helper thread
// while the cycles go on), and whole (the stop of the program when the image changed). The spread save runs
// a cycle every 10 ms as the main loop does and reports the longest cycle as "max_cycle_ms", the number of
// cycles a save takes as "cycles" and the time from its first cycle to its end as "save_ms". The anchor is
// the least a cycle of the save does, a plain copy of one piece of the image into memory already touched
// ("copy_ms", measured in the same run); "x_copy" is the longest cycle over it. The image file goes
// to a folder under the system's temporary folder, so the figures include the host's file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
  // One cycle of the disk as the main loop runs it (nothing awaits the helper thread); its milliseconds.
  double TimedCycle() {
    clock_.Tick(10);
    auto t0 = std::chrono::steady_clock::now();
    disk_->RunStage(kNodStageRun);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  uint32_t touches_ = 0;
};

// Milliseconds of a plain copy of one piece of a touched 64 MiB image into a touched slot: the median over
// every piece of the image, copied back to back.
double PlainPieceCopy() {
  std::vector<uint8_t> image(size_t{64} << 20, 0x5A), slot(kFlashSavePiece, 0);
  std::vector<double> times;
  for (size_t from = 0; from + kFlashSavePiece <= image.size(); from += kFlashSavePiece) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(slot.data(), image.data() + from, kFlashSavePiece);
    benchmark::DoNotOptimize(slot.data());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BmSpreadSave64MiB(benchmark::State& state) {
  TImageBench bench;
  double longest = 0;
  double total_ms = 0;
  int cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.Touch();
    bench.SkipSeconds(11);
    state.ResumeTiming();
    cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    do {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(10);
      longest = std::max(longest, bench.TimedCycle());
      ++cycles;
    } while (bench.Disk().Saving());
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double copy_ms = PlainPieceCopy();
  state.counters["max_cycle_ms"] = longest;
  state.counters["copy_ms"] = copy_ms;
  state.counters["x_copy"] = copy_ms > 0 ? longest / copy_ms : 0;
  state.counters["cycles"] = cycles;
  state.counters["save_ms"] = total_ms / static_cast<double>(state.iterations());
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
