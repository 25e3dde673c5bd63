// A flash disk under a bare folder, its image file in a temporary application folder, and the kernel clock
// on a manual source so that the 10-second save rule can be driven without waiting.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "nodes/named.h"
#include "shell/host/host_files.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/flash_jobs.h"

class FlashTest : public ::testing::Test {
 protected:
  // 32 sectors of 64 KiB: members 1..14 and 16..30 (29 sectors), 2 MiB image.
  static constexpr uint16_t kCount = 32;
  static constexpr uint32_t kSize = 65536;

  void SetUp() override {
    SetClockSource(&clock_);
    InitClock();
    UpdateClock();
    dir_ = std::filesystem::temp_directory_path() /
           ("orvo-flash-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
    std::filesystem::remove_all(dir_);
    std::string error;
    ASSERT_TRUE(files_.Open(dir_.string(), error)) << error;
  }
  void TearDown() override {
    FreeTree();
    files_.Close();
    std::filesystem::remove_all(dir_);
    SetClockSource(nullptr);
  }
  static int& Counter() {
    static int n = 0;
    return n;
  }

  // Builds the top and the disk and starts them (creation loads the image file).
  TNodFlashDisk* Start(uint16_t count = kCount, uint32_t size = kSize, bool with_files = true) {
    top_ = TNod::Create(ClassTNodFolder, "Net", nullptr);
    disk_ = CreateFlashDisk(top_, 5, "FlashDisk", count, size, with_files ? &files_ : nullptr);
    if (disk_ != nullptr) top_->RunStage(kNodStageStart);
    return disk_;
  }
  // Frees the tree: the disk stops (finishing its jobs) and saves its image.
  void FreeTree() {
    if (top_ != nullptr) top_->Destroy();
    top_ = nullptr;
    disk_ = nullptr;
  }
  void Restart(uint16_t count = kCount, uint32_t size = kSize) {
    FreeTree();
    Start(count, size);
  }
  // One disk cycle, the clock moved on by 10 ms.
  void Cycle(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock_.AdvanceMs(10);
      UpdateClock();
      disk_->RunStage(kNodStageRun);
    }
  }
  // Cycles until the disk has no job left; the number of cycles it took.
  int RunJobs(int limit = 100000) {
    int n = 0;
    while (disk_->JobCount() > 0 && n < limit) {
      Cycle();
      ++n;
    }
    return n;
  }
  static std::unique_ptr<TBuffer> Bytes(const std::string& text) {
    auto b = std::make_unique<TBuffer>();
    b->AppendStr(text);
    return b;
  }
  static std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      s[i] = static_cast<char>(x >> 16);
    }
    return s;
  }
  std::string Read(const std::string& name) {
    TBuffer b;
    if (!disk_->ReadFile(name, b)) return "<unreadable>";
    return std::string(b.View());
  }
  std::filesystem::path ImagePath() const { return dir_ / "param" / "orvo-Data-PC.Flash"; }

  TManualClockSource clock_;
  std::filesystem::path dir_;
  THostFiles files_;
  TNod* top_ = nullptr;
  TNodFlashDisk* disk_ = nullptr;
};
