// The change journal's decoder on any bytes, as a start reads a journal file it finds beside the image.
//
// The first byte chooses the image (1 to 16 blocks of 64 KiB); the rest is the journal. The decoder runs on
// the bytes as they are, then once more with the check value made right, so that the block list behind it
// is reached too. A journal that decodes lists only blocks inside the image, each with all its bytes inside
// the journal, and exactly as many as its header says; one that does not lists none.
//
// With ORVO_FUZZ_SEEDS=<folder> in the environment, the target first writes its seed inputs there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/checksums.h"
#include "shell/pc/flash_journal.h"

namespace {

constexpr size_t kJournalCheckBytes = 4;

void CheckJournalDecode(const std::vector<uint8_t>& journal, size_t image_size) {
  std::vector<TFlashJournalBlock> blocks;
  const bool ok = DecodeFlashJournal(journal, image_size, blocks);
  if (!ok) {
    if (!blocks.empty()) std::abort();
    return;
  }
  const uint8_t* begin = journal.data();
  const uint8_t* end = begin + journal.size() - kJournalCheckBytes;
  for (const TFlashJournalBlock& b : blocks) {
    if (b.Index >= image_size / kFlashJournalBlock) std::abort();
    if (b.Bytes < begin || b.Bytes + kFlashJournalBlock > end) std::abort();
  }
  uint32_t count = 0;
  std::memcpy(&count, begin + 16, sizeof count);
  if (blocks.size() != count) std::abort();
}

void WriteJournalSeed(const std::string& folder, const char* name, uint8_t image_blocks,
                      const std::vector<uint8_t>& journal) {
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fputc(image_blocks - 1, f);
  std::fwrite(journal.data(), 1, journal.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("ORVO_FUZZ_SEEDS");
  if (folder == nullptr) return 0;
  std::vector<uint8_t> image(2 * kFlashJournalBlock);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  const uint32_t one[] = {1};
  WriteJournalSeed(folder, "seed_one_block", 2, EncodeFlashJournal(image.data(), image.size(), one));
  WriteJournalSeed(folder, "seed_no_block", 2, EncodeFlashJournal(image.data(), image.size(), {}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t image_size = size_t{static_cast<uint8_t>(data[0] % 16 + 1)} * kFlashJournalBlock;
  std::vector<uint8_t> journal(data + 1, data + size);
  CheckJournalDecode(journal, image_size);
  if (journal.size() >= kJournalCheckBytes) {
    const size_t body = journal.size() - kJournalCheckBytes;
    const uint32_t crc = Crc32Update(0xFFFFFFFFu, journal.data(), body);
    for (size_t i = 0; i < kJournalCheckBytes; ++i) journal[body + i] = static_cast<uint8_t>(crc >> (8 * i));
    CheckJournalDecode(journal, image_size);
  }
  return 0;
}
