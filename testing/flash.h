// A flash disk under a bare folder, its image file in a temporary application folder, and the kernel clock
// on a manual source so that the 10-second save rule can be driven without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/host_files.h"
#include "nodes/named.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/flash_jobs.h"
#include "testing/clock.h"

class TFlashRig {
 public:
  // 32 sectors of 64 KiB: members 1..14 and 16..30 (29 sectors), 2 MiB image.
  static constexpr uint16_t kCount = 32;
  static constexpr uint32_t kSize = 65536;

  // The application folder is "<prefix><process id>-<number>" in the system's temporary folder; the clock
  // starts as the kernel does.
  explicit TFlashRig(const std::string& prefix);
  ~TFlashRig();
  TFlashRig(const TFlashRig&) = delete;
  TFlashRig& operator=(const TFlashRig&) = delete;

  // Makes the application folder afresh and opens the host files there.
  bool OpenFiles(std::string& error);
  // Frees the tree, closes the host files and removes the application folder.
  void Close();

  // Builds the top and the disk and starts them (creation loads the image file).
  TNodFlashDisk* Start(uint16_t count = kCount, uint32_t size = kSize, bool with_files = true);
  // Frees the tree: the disk stops (finishing its jobs) and saves its image.
  void FreeTree();
  void Restart(uint16_t count = kCount, uint32_t size = kSize);
  // One disk cycle, the clock moved on by 10 ms (the helper thread of a save under way has done its work
  // first).
  void Cycle(int n = 1);
  // Cycles until the disk has no job left; the number of cycles it took.
  int RunJobs(int limit = 100000);
  // A file of the disk as a text ("<unreadable>" when it cannot be read).
  std::string Read(const std::string& name);
  std::filesystem::path ImagePath() const { return dir_ / "param" / "orvo-Data-PC.Flash"; }
  // n pseudo-random bytes, the same for the same seed.
  static std::string Pattern(size_t n, uint32_t seed);

 protected:
  TManualClock clock_;
  std::filesystem::path dir_;
  THostFiles files_;
  TNod* top_ = nullptr;
  TNodFlashDisk* disk_ = nullptr;
};
