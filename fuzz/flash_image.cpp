// The flash disk's start-up scan on any image: the bytes become the start of a small image (8 sectors of
// 64 KiB, the rest erased), the disk rebuilds its sector set and its files from it, and every file found is
// read back. Nothing may crash, and no file reads more bytes than the image holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/buffer.h"
#include "nodes/named.h"
#include "shell/pc/flash_disk.h"

namespace {

constexpr uint16_t kSectors = 8;
constexpr uint32_t kSectorSize = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t image_size = size_t{kSectors} * kSectorSize;
  TFlashImageRead read;
  if (!read.Bytes.Assign(image_size, 0xFF)) return 0;
  std::memcpy(read.Bytes.data(), data, std::min(size, image_size));
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  top->RunStage(kNodStageStart);
  TNodFlashDisk* disk = CreateFlashDisk(top, 6, "Disk", kSectors, kSectorSize, nullptr, &read);
  if (disk != nullptr) {
    for (TNod* child = disk->FirstChild(); child != nullptr; child = child->NextSibling()) {
      auto* file = dynamic_cast<TNodFlashFile*>(child);
      if (file == nullptr) continue;
      TBuffer content;
      if (file->ReadInto(0, &content) && content.Size() > image_size) std::abort();
      file->Intact();
    }
  }
  top->Destroy();
  return 0;
}
