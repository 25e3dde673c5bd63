/*
 * Drives a flash disk through its life: host files opened, tree built and started, cycles run,
 * tree freed. OpenFiles has to come before a Start with files, and Cycle, RunJobs and Read need
 * the disk that Start made. Time for the disk comes from the manual clock, which moves only in
 * Cycle.
 */
#include "testing/flash.h"

#include <unistd.h>

#include "kernel/buffer.h"

namespace {

int NextRigNumber() {
  static int n = 0;
  return ++n;
}

}  // namespace

TFlashRig::TFlashRig(const std::string& prefix)
    : dir_(std::filesystem::temp_directory_path() /
           (prefix + std::to_string(::getpid()) + "-" + std::to_string(NextRigNumber()))) {
  clock_.Init();
}

TFlashRig::~TFlashRig() {
  Close();
}

bool TFlashRig::OpenFiles(std::string& error) {
  std::filesystem::remove_all(dir_);
  return files_.Open(dir_.string(), error);
}

void TFlashRig::Close() {
  // The tree goes first because the disk saves its image into the host files as it stops; the
  // folder is removed last.
  FreeTree();
  files_.Close();
  std::filesystem::remove_all(dir_);
}

TNodFlashDisk* TFlashRig::Start(uint16_t count, uint32_t size, bool with_files) {
  top_ = TNod::Create(ClassTNodFolder, "Net", nullptr);
  disk_ = CreateFlashDisk(top_, 5, "FlashDisk", count, size, with_files ? &files_ : nullptr);
  if (disk_ != nullptr) top_->RunStage(kNodStageStart);
  return disk_;
}

void TFlashRig::FreeTree() {
  if (top_ != nullptr) top_->Destroy();
  top_ = nullptr;
  disk_ = nullptr;
}

void TFlashRig::Restart(uint16_t count, uint32_t size) {
  // The old disk saves its image before the new one is created, so the new one loads what was just
  // saved.
  FreeTree();
  Start(count, size);
}

void TFlashRig::Cycle(int n) {
  for (int i = 0; i < n; ++i) {
    // A real cycle comes 10 ms after the previous one: the helper thread of a save under way has had its
    // time by then.
    disk_->AwaitSaveHelper();
    clock_.Tick(10);
    disk_->RunStage(kNodStageRun);
  }
}

int TFlashRig::RunJobs(int limit) {
  int n = 0;
  // At the limit the loop gives up with jobs left, so a result equal to limit does not prove that
  // the disk is idle.
  while (disk_->JobCount() > 0 && n < limit) {
    Cycle();
    ++n;
  }
  return n;
}

std::string TFlashRig::Read(const std::string& name) {
  TBuffer b;
  if (!disk_->ReadFile(name, b)) return "<unreadable>";
  return std::string(b.View());
}

std::string TFlashRig::Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}
