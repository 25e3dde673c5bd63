#include "kernel/resource_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fault.h"
#include "kernel/net_text.h"

namespace {

const TResourceStore* Store = &BuiltInResourceStore;

// The offsets of the text ids looked up lately: a page asks for the same few dozen texts at every request,
// and the index search is kept for the first time. One word per slot, the id in the high half and the
// offset (kNoEntry for an id without entry) in the low one, so that a slot is read or written whole. Emptied
// whenever a store is bound.
constexpr size_t kKeptTexts = 1024;
constexpr uint32_t kNoEntry = UINT32_MAX;
std::array<std::atomic<uint64_t>, kKeptTexts> KeptTexts{};

void ForgetKeptTexts() {
  for (std::atomic<uint64_t>& slot : KeptTexts) slot.store(0, std::memory_order_relaxed);
}

int64_t SearchTextEntry(int32_t id) {
  const TTextIndexEntry* begin = Store->TextIndex;
  const TTextIndexEntry* end = begin + Store->TextIndexCount;
  const auto found = std::lower_bound(begin, end, static_cast<uint32_t>(id),
                                      [](const TTextIndexEntry& e, uint32_t key) { return e.Id < key; });
  if (found == end || found->Id != static_cast<uint32_t>(id) || found->Offset >= Store->TextsSize) return -1;
  return found->Offset;
}

// Offset of the record of a file id in the files blob; -1 when there is none.
int64_t FileRecordOffset(int32_t p) {
  if (Store == nullptr || p <= 0 || Store->FileIndexCount == 0) return -1;
  const TFileIndexEntry* begin = Store->FileIndex;
  const TFileIndexEntry* end = begin + Store->FileIndexCount;
  const auto found = std::lower_bound(begin, end, static_cast<uint32_t>(p),
                                      [](const TFileIndexEntry& e, uint32_t id) { return e.Id < id; });
  if (found == end || found->Id != static_cast<uint32_t>(p)) return -1;
  return found->Offset;
}

}  // namespace

void BindResourceStore(const TResourceStore* store) {
  Store = store;
  ForgetKeptTexts();
}

const TResourceStore* BoundResourceStore() {
  return Store;
}

int64_t TextEntryOffset(int32_t id) {
  if (Store == nullptr || id <= 0 || Store->TextIndexCount == 0) return -1;
  std::atomic<uint64_t>& slot = KeptTexts[static_cast<uint32_t>(id) % kKeptTexts];
  const uint64_t kept = slot.load(std::memory_order_relaxed);
  if (static_cast<uint32_t>(kept >> 32) == static_cast<uint32_t>(id)) {
    const auto offset = static_cast<uint32_t>(kept);
    // Both answers as int64_t: mixed with the unsigned offset, -1 would come back as 4294967295.
    return offset == kNoEntry ? int64_t{-1} : int64_t{offset};
  }
  const int64_t offset = SearchTextEntry(id);
  const uint32_t low = offset < 0 ? kNoEntry : static_cast<uint32_t>(offset);
  slot.store((static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32) | low, std::memory_order_relaxed);
  return offset;
}

std::string_view EmbeddedFileData(int32_t p) {
  const int64_t offset = FileRecordOffset(p);
  if (offset < 0) return {};
  const uint64_t size = Store->FilesSize;
  if (static_cast<uint64_t>(offset) + 4 > size) return {};
  const uint32_t length = GetU32LE(Store->Files + offset);
  if (length == 0 || static_cast<uint64_t>(offset) + 4 + length > size) return {};
  return {reinterpret_cast<const char*>(Store->Files + offset + 4), length};
}

uint32_t EmbeddedFileSize(int32_t p) {
  return static_cast<uint32_t>(EmbeddedFileData(p).size());
}

uint8_t EmbeddedFileByte(int32_t p, uint32_t n) {
  const std::string_view data = EmbeddedFileData(p);
  return n < data.size() ? static_cast<uint8_t>(data[n]) : 0;
}

int32_t FindEmbeddedFile(std::string_view served_path) {
  if (Store == nullptr || Store->FilePathCount == 0) return 0;
  const TFilePathEntry* begin = Store->FilePaths;
  const TFilePathEntry* end = begin + Store->FilePathCount;
  const auto found = std::lower_bound(
      begin, end, served_path,
      [](const TFilePathEntry& e, std::string_view key) { return std::string_view(e.Path) < key; });
  if (found == end || std::string_view(found->Path) != served_path) return 0;
  return static_cast<int32_t>(found->Id);
}

bool ImageSizeOfBytes(std::string_view file, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  if (n > 9 && std::memcmp(b, "GIF8", 4) == 0) {
    width = b[6] | (b[7] << 8);
    height = b[8] | (b[9] << 8);
    return true;
  }
  if (n > 25 && b[0] == 'B' && b[1] == 'M') {
    width = static_cast<int32_t>(GetU32LE(b + 18));
    height = static_cast<int32_t>(GetU32LE(b + 22));
    return true;
  }
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n > 25 && std::memcmp(b, kPng, 8) == 0) {
    width = static_cast<int32_t>(GetU32BE(b + 16));
    height = static_cast<int32_t>(GetU32BE(b + 20));
    return true;
  }
  if (n >= 29 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xE0 || b[3] == 0xE1)) {
    if (n <= 32) return false;
    // Start-of-frame markers from offset 21 on, for n - 32 bytes: the height is 4 bytes and the width 6
    // bytes after the FF; the last marker found wins. The last scanned offset is n - 12, so the words
    // read (up to offset n - 5) stay inside the file.
    bool found = false;
    for (size_t i = 21; i < 21 + (n - 32); ++i) {
      if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC3) {
        height = (b[i + 5] << 8) | b[i + 6];
        width = (b[i + 7] << 8) | b[i + 8];
        found = true;
      }
    }
    return found;
  }
  return false;
}

bool GetImageSize(int32_t p, int32_t& width, int32_t& height) {
  return ImageSizeOfBytes(EmbeddedFileData(p), width, height);
}

uint32_t GetLibraryFilePos(int32_t index) {
  uint32_t position, mask;
  GetLibraryEntry(index, position, mask);
  return position;
}

void GetLibraryEntry(int32_t index, uint32_t& position, uint32_t& mask) {
  position = 0;
  mask = 0;
  if (Store == nullptr || index < 1 || static_cast<uint32_t>(index) > Store->LibraryCount) return;
  position = Store->Library[index - 1].FilePos;
  mask = Store->Library[index - 1].Mask;
}

std::string LibraryPictureUrl(int32_t index) {
  // Four digits with leading zeros; a larger or negative number keeps its own digits (at most 15
  // characters in all).
  return std::string("/ZIL") + (index < 0 ? "-" : "") +
         IntToZeroFilled(index < 0 ? -static_cast<int64_t>(index) : index, 4);
}

bool LibraryFilterMatch(uint32_t mask, const TPictureFilter& filter) {
  if (filter.Size != 0 && (mask & 0x3) != static_cast<uint32_t>(filter.Size - 1)) return false;
  if (filter.Animation == 1 && (mask & 0x4) != 0) return false;
  if (filter.Animation == 2 && (mask & 0x4) == 0) return false;
  if (filter.Attribute != 0 && ((mask >> 3) & 0x7) != static_cast<uint32_t>(filter.Attribute - 1))
    return false;
  if (filter.Kind != 0 && ((mask >> 8) & 0xFF) != filter.Kind) return false;
  if (filter.Domains != 0 && ((mask >> 16) & filter.Domains) == 0) return false;
  return true;
}

std::unique_ptr<TBuffer> GetEmbeddedFile(int32_t p) {
  const std::string_view data = EmbeddedFileData(p);
  if (data.empty()) return nullptr;
  return TBuffer::CreateFromBytes(data.data(), static_cast<uint32_t>(data.size()));
}

bool AppendEmbeddedFile(int32_t p, TBuffer* buffer) {
  if (buffer == nullptr) return false;
  const std::string_view data = EmbeddedFileData(p);
  if (data.empty()) return false;
  return buffer->Append(data.data(), static_cast<uint32_t>(data.size()));
}

bool TBuffer::AppendEmbedded(int32_t p) {
  if (p < 0) throw EKernelFault("TBuffer.AppendEmbedded: negative file position");
  return AppendEmbeddedFile(p, this);
}
