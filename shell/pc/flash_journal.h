// The change journal of the flash image file: a save that changed a few blocks of the image writes those
// blocks, not the whole 64 MiB.
//
// A journal save writes the changed blocks (as they are at one moment) to a journal file beside the image
// ("param/orvo-Data-PC.Flash.changes") through a temporary file that is flushed and renamed, so the journal
// exists only when it is complete. Then a helper thread writes the blocks into the image file in place,
// flushes it, removes the journal and flushes the folder. A start finds a journal only when a save was cut
// after the journal was complete: it writes its blocks into the image file again (the same bytes, so a
// journal applied twice does no harm) before anything reads the image. A kill at any moment thus leaves
// the previous image (no journal yet) or the new one (the image written, or the journal that completes it).
//
// Layout (little-endian): "ORVOFJ01", image size (u32), block size (u32), block count (u32); per block its
// index (u32) and its bytes; last the CRC-32 of everything before it (u32).
//
// Example:
//   std::vector<uint32_t> changed = {3, 17};
//   std::vector<uint8_t> journal = EncodeFlashJournal(image.data(), image.size(), changed);
//   TFlashJournalApply apply;
//   apply.Start(files, std::move(journal));  // after the journal file is on the host
//   ... apply.Poll() until it answers kDone or kFailed
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class THostFiles;

// Host name of the journal, relative to the application folder.
inline constexpr const char* kFlashJournalFileName = "param/orvo-Data-PC.Flash.changes";
// Bytes of one journal block (the save's copy-on-write block).
constexpr uint32_t kFlashJournalBlock = 64u << 10;

// The journal of the blocks `blocks` (indexes, ascending) of the image.
std::vector<uint8_t> EncodeFlashJournal(const uint8_t* image, size_t image_size,
                                        std::span<const uint32_t> blocks);

// One block of a decoded journal: its index and where its bytes lie in the journal.
struct TFlashJournalBlock {
  uint32_t Index = 0;
  const uint8_t* Bytes = nullptr;
};
// Checks a journal for an image of `image_size` bytes and lists its blocks; false (nothing listed) when the
// journal is cut, its check value is wrong or a block lies outside the image.
bool DecodeFlashJournal(std::span<const uint8_t> journal, size_t image_size,
                        std::vector<TFlashJournalBlock>& blocks);

// Completes the image file with a journal left by a cut save (none: nothing to do). True when the image
// file is whole: no journal, or its blocks written into the image and the journal removed. A journal that
// does not check is removed (it cannot be one that a save completed) and said in `report`.
bool RecoverFlashImage(THostFiles& files, size_t image_size, std::string& report);

// Writes the blocks of a journal already on the host into the image file on a helper thread, flushes the
// image, removes the journal and flushes the folder.
class TFlashJournalApply {
 public:
  TFlashJournalApply() = default;
  ~TFlashJournalApply();
  TFlashJournalApply(const TFlashJournalApply&) = delete;
  TFlashJournalApply& operator=(const TFlashJournalApply&) = delete;

  // Starts the helper; false when the image file or its folder cannot be opened (nothing started).
  bool Start(THostFiles& files, std::vector<uint8_t> journal, size_t image_size);
  enum class TOutcome : uint8_t { kIdle, kPending, kDone, kFailed };
  // The outcome: pending while the helper runs (with `wait`, never); after done or failed the object is
  // idle again. `image` is then the image file's status after the writes.
  TOutcome Poll(bool wait, struct stat& image);
  bool Running() const { return thread_.joinable(); }
  // Returns when the helper has finished (Poll then answers at once).
  void Await();

 private:
  void Run();

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool finished_ = false;
  bool ok_ = false;
  int image_fd_ = -1;
  int folder_fd_ = -1;
  std::string journal_leaf_;
  size_t image_size_ = 0;
  std::vector<uint8_t> journal_;
  struct stat image_status_ {};
};
