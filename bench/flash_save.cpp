// Saving the 64 MiB flash image to the host, the way the running program does it: spread over the 10 ms
// cycles of the disk (one piece of the image per cycle, then the flush, then the rename), and whole (the
// stop of the program when the image changed). The spread save reports the longest cycle as "max_cycle_ms"
// and the number of cycles a save takes as "cycles". The image file goes to a folder under the system's
// temporary folder, so the figures include the host's file system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kernel/clock.h"
#include "nodes/named.h"
#include "shell/host/host_files.h"
#include "shell/pc/flash_disk.h"

namespace {

class TImageBench {
 public:
  TImageBench() {
    SetClockSource(&clock_);
    InitClock();
    UpdateClock();
    dir_ = std::filesystem::temp_directory_path() / ("orvo-bench-flash-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::string error;
    files_.Open(dir_.string(), error);
    top_ = TNod::Create(ClassTNodFolder, "Net", nullptr);
    disk_ = CreateFlashDisk(top_, 5, "FlashDisk", 512, 131072, &files_);
    top_->RunStage(kNodStageStart);
    disk_->SaveImage();
  }
  ~TImageBench() {
    top_->Destroy();
    files_.Close();
    std::filesystem::remove_all(dir_);
    SetClockSource(nullptr);
  }
  TNodFlashDisk& Disk() { return *disk_; }
  // Changes one byte of a member sector, so that the next round of the save rule saves.
  void Touch() {
    uint8_t* p = disk_->SectorAddress(300) + 4000 + (touches_++ % 1000);
    uint8_t b = static_cast<uint8_t>(*p - 1);
    disk_->Program(&b, p, 1);
  }
  void Cycle() {
    clock_.AdvanceMs(10);
    UpdateClock();
    disk_->RunStage(kNodStageRun);
  }
  void SkipSeconds(int n) {
    clock_.AdvanceMs(int64_t{n} * 1000);
    UpdateClock();
  }

 private:
  TManualClockSource clock_;
  std::filesystem::path dir_;
  THostFiles files_;
  TNod* top_ = nullptr;
  TNodFlashDisk* disk_ = nullptr;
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
