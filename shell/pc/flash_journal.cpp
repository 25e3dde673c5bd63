/*
 * Packs changed image blocks into one checksummed buffer and brings them back into the image file,
 * either at a start or on a helper thread. Both ways take the same path: DecodeFlashJournal checks
 * the journal, WriteBlocks writes and flushes its blocks, and only then is the journal unlinked
 * and its folder flushed. That order must hold, because until the image is flushed the journal is
 * what can still complete it. The helper shares its fields with the owner: Run fills them and Poll
 * reads them after joining.
 */
#include "shell/pc/flash_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_files.h"
#include "kernel/checksums.h"
#include "kernel/net_text.h"
#include "shell/pc/flash_disk.h"

namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'O', 'F', 'J', '0', '1'};
constexpr size_t kHeaderBytes = 20;
constexpr size_t kCheckBytes = 4;

void PutJournal32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The journal's own name inside the image's folder.
const char* JournalLeaf() {
  const char* slash = std::strrchr(kFlashJournalFileName, '/');
  return slash != nullptr ? slash + 1 : kFlashJournalFileName;
}

// Writes every block at its place in the image file and flushes it; false at the first failure.
bool WriteBlocks(int fd, const std::vector<TFlashJournalBlock>& blocks) {
  for (const TFlashJournalBlock& block : blocks) {
    // Block 17, for example, starts at byte 17 * 65536 = 1114112. pwrite may take fewer bytes than
    // asked, so the inner loop goes on from `done`; an answer of 0 counts as a failure, or the
    // loop could spin.
    const off_t at = static_cast<off_t>(block.Index) * kFlashJournalBlock;
    size_t done = 0;
    while (done < kFlashJournalBlock) {
      const ssize_t n =
          ::pwrite(fd, block.Bytes + done, kFlashJournalBlock - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return ::fdatasync(fd) == 0;
}

}  // namespace

// The indexes are not checked here, so each must lie inside the image, and the image size must fit
// 32 bits. Two blocks give 20 + 2 * 65540 + 4 = 131104 bytes.
std::vector<uint8_t> EncodeFlashJournal(const uint8_t* image, size_t image_size,
                                        std::span<const uint32_t> blocks) {
  std::vector<uint8_t> out(kHeaderBytes + blocks.size() * (4 + kFlashJournalBlock) + kCheckBytes);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  PutJournal32(out.data() + 8, static_cast<uint32_t>(image_size));
  PutJournal32(out.data() + 12, kFlashJournalBlock);
  PutJournal32(out.data() + 16, static_cast<uint32_t>(blocks.size()));
  uint8_t* p = out.data() + kHeaderBytes;
  for (uint32_t index : blocks) {
    PutJournal32(p, index);
    std::memcpy(p + 4, image + static_cast<size_t>(index) * kFlashJournalBlock, kFlashJournalBlock);
    p += 4 + kFlashJournalBlock;
  }
  PutJournal32(p, Crc32Update(0xFFFFFFFFu, out.data(), out.size() - kCheckBytes));
  return out;
}

bool DecodeFlashJournal(std::span<const uint8_t> journal, size_t image_size,
                        std::vector<TFlashJournalBlock>& blocks) {
  blocks.clear();
  if (journal.size() < kHeaderBytes + kCheckBytes || std::memcmp(journal.data(), kMagic, sizeof kMagic) != 0)
    return false;
  const uint32_t count = GetU32LE(journal.data() + 16);
  // The count is bounded before it enters the length sum, and the length must match exactly, so
  // neither the checksum nor the block loop reads past the end.
  if (GetU32LE(journal.data() + 8) != image_size || GetU32LE(journal.data() + 12) != kFlashJournalBlock ||
      image_size % kFlashJournalBlock != 0 || count > image_size / kFlashJournalBlock ||
      journal.size() != kHeaderBytes + size_t{count} * (4 + kFlashJournalBlock) + kCheckBytes)
    return false;
  const size_t body = journal.size() - kCheckBytes;
  if (Crc32Update(0xFFFFFFFFu, journal.data(), body) != GetU32LE(journal.data() + body)) return false;
  const uint8_t* p = journal.data() + kHeaderBytes;
  for (uint32_t i = 0; i < count; ++i, p += 4 + kFlashJournalBlock) {
    const uint32_t index = GetU32LE(p);
    if (index >= image_size / kFlashJournalBlock) {
      blocks.clear();
      return false;
    }
    // The entry points into the journal's own bytes, so the journal must outlive the list.
    blocks.push_back({index, p + 4});
  }
  return true;
}

bool RecoverFlashImage(THostFiles& files, size_t image_size, std::string& report) {
  THostFileWriter::RemoveLeftover(files, kFlashJournalFileName);
  struct stat status;
  // The probe tells a missing journal, where nothing is to do, from one that exists but cannot be
  // read or checked, which is deleted below.
  const int probe = files.OpenForReading(kFlashJournalFileName, status);
  if (probe < 0) return true;
  ::close(probe);
  std::string journal;
  std::vector<TFlashJournalBlock> blocks;
  // The limit is a journal of every block: for 64 MiB, 67108864 + 24 + 1024 * 4 = 67112984 bytes.
  const bool read =
      files.ReadFile(kFlashJournalFileName, journal,
                     image_size + kHeaderBytes + kCheckBytes + image_size / kFlashJournalBlock * 4);
  if (!read ||
      !DecodeFlashJournal(std::span(reinterpret_cast<const uint8_t*>(journal.data()), journal.size()),
                          image_size, blocks)) {
    report = "the change journal " + std::string(kFlashJournalFileName) + " is damaged and was removed";
    files.DeleteFile(kFlashJournalFileName);
    return true;
  }
  int folder = -1;
  std::string leaf;
  const int fd = files.OpenInPlace(kFlashImageFileName, folder, leaf);
  if (fd < 0) {
    report = "the change journal could not be written into the image file (it is kept for the next start)";
    return false;
  }
  bool ok = WriteBlocks(fd, blocks);
  ::close(fd);
  // The chain stops at the first failure, so a failed block write never reaches the unlink.
  ok = ok && ::unlinkat(folder, JournalLeaf(), 0) == 0 && ::fsync(folder) == 0;
  ::close(folder);
  if (!ok)
    report = "the change journal could not be written into the image file (it is kept for the next start)";
  return ok;
}

// Waits for a running helper, since destroying a joinable std::thread ends the program.
TFlashJournalApply::~TFlashJournalApply() {
  struct stat ignored;
  Poll(true, ignored);
}

bool TFlashJournalApply::Start(THostFiles& files, std::vector<uint8_t> journal, size_t image_size) {
  if (Running()) return false;
  std::string leaf;
  image_fd_ = files.OpenInPlace(kFlashImageFileName, folder_fd_, leaf);
  if (image_fd_ < 0) return false;
  journal_ = std::move(journal);
  image_size_ = image_size;
  ok_ = false;
  finished_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TFlashJournalApply::Run() {
  // The journal's rename reaches the storage before the image file changes in place.
  std::vector<TFlashJournalBlock> blocks;
  // `blocks` points into journal_, so nobody may touch that field until the thread is joined.
  ok_ = ::fsync(folder_fd_) == 0 && DecodeFlashJournal(journal_, image_size_, blocks) &&
        WriteBlocks(image_fd_, blocks) && ::fstat(image_fd_, &image_status_) == 0;
  // The image holds the blocks: the journal goes, and its removal reaches the storage before the next
  // journal can be made under the same name.
  ok_ = ok_ && ::unlinkat(folder_fd_, JournalLeaf(), 0) == 0 && ::fsync(folder_fd_) == 0;
  std::lock_guard<std::mutex> hold(lock_);
  finished_ = true;
  ended_.notify_all();
}

// Waits without joining: Running stays true until Poll collects the outcome.
void TFlashJournalApply::Await() {
  if (!Running()) return;
  std::unique_lock<std::mutex> hold(lock_);
  ended_.wait(hold, [this] { return finished_; });
}

TFlashJournalApply::TOutcome TFlashJournalApply::Poll(bool wait, struct stat& image) {
  if (!Running()) return TOutcome::kIdle;
  if (!wait) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!finished_) return TOutcome::kPending;
  }
  // With `wait` the join itself does the waiting. It also makes ok_ and image_status_, written
  // outside the lock, visible here.
  thread_.join();
  ::close(image_fd_);
  ::close(folder_fd_);
  image_fd_ = folder_fd_ = -1;
  journal_.clear();
  journal_.shrink_to_fit();
  image = image_status_;
  return ok_ ? TOutcome::kDone : TOutcome::kFailed;
}
