/*
 * Opens a saved flash image or a configuration container inside the test process, so that a test
 * can inspect it, change it and write it out again. TImage copies the image file into a disk
 * without host files; its changes stay in memory until SaveTo. TTree builds the root tree, loads
 * the container over it and packs it again in Sealed.
 */
#include "testing/flash_image.h"

#include <fstream>
#include <random>

#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "nodes/named.h"
#include "nodes/persistence.h"
#include "nodes/variables.h"

namespace fs = std::filesystem;

TImage::TImage(const fs::path& image) {
  std::error_code error;
  size_ = fs::file_size(image, error);
  if (error) size_ = 0;
  top_ = TNod::Create(ClassTNodFolder, "Net", nullptr);
  disk_ = CreateFlashDisk(top_, 5, "FlashDisk", 512, 131072, nullptr);
  // An image of any other size, or a missing one, is not read, and the disk starts as creation
  // left it.
  if (size_ == disk_->ImageSize()) {
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(disk_->Image()), static_cast<std::streamsize>(size_));
  }
  // The start stage comes after the copy so that the disk starts on the content of the file.
  top_->RunStage(kNodStageStart);
}

TImage::~TImage() {
  top_->Destroy();
}

std::string TImage::File(const std::string& name) {
  TBuffer b;
  return disk_->ReadFile(name, b) ? std::string(b.View()) : "<none>";
}

bool TImage::Write(const std::string& name, const std::string& content) {
  TBuffer b;
  b.AppendStr(content);
  if (!disk_->WriteFile(name, b)) return false;
  // The jobs of the write are run to their end before the content is read back and compared.
  disk_->DrainJobs();
  return File(name) == content;
}

bool TImage::Fill(const std::string& name, uint32_t spare) {
  const uint32_t sectors = disk_->FreeSectorCount();
  if (sectors <= spare) return false;
  // With 10 free sectors and 3 to spare, the content is the payload of 7 sectors less the file
  // header, so the last sector is filled exactly. The test above keeps the subtraction from
  // wrapping.
  const uint64_t size = uint64_t{sectors - spare} * disk_->PayloadPerSector() - kFlashFileHeader;
  TBuffer b;
  if (!b.AppendStr(std::string(static_cast<size_t>(size), 'f'))) return false;
  TNodFlashFile* file = disk_->FindFile(name, true);
  if (file == nullptr || !file->Write(b)) return false;
  disk_->DrainJobs();
  return disk_->FileSize(name) == static_cast<int64_t>(size) && disk_->FreeSectorCount() == spare;
}

bool TImage::Delete(const std::string& name) {
  if (!disk_->DeleteFile(name)) return false;
  disk_->DrainJobs();
  return disk_->FindFile(name, false) == nullptr;
}

bool TImage::BreakChain(const std::string& name, uint16_t chunk) {
  TNodFlashFile* file = disk_->FindFile(name, false);
  if (file == nullptr) return false;
  uint16_t sector = 0;
  if (disk_->FindChunk(file->FileId(), chunk, sector) == nullptr) return false;
  const uint8_t zero[2] = {0, 0};
  // Programming flash to zero only clears bits, so the sector needs no erase and its other bytes
  // stay.
  return disk_->Program(zero, disk_->SectorAddress(sector) + 8, 2);
}

void TImage::SaveTo(const fs::path& image) {
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(disk_->Image()), static_cast<std::streamsize>(disk_->ImageSize()));
}

TTree::TTree(const std::string& container) {
  link_.BuildRootTree();
  root_ = link_.Root();
  TBuffer b;
  b.AppendStr(container);
  auto z = CreateZQ7(&b);
  // The order matters: loading is tried only when the root exists and the container has passed
  // Verify.
  loaded_ = root_ != nullptr && z && z->Verify() && LoadFromContainer(root_, z.get());
}

bool TTree::Mark(const std::string& marker, size_t blob) {
  if (Process() == nullptr) return false;
  if (Process()->FindOrCreateChild(&ClassTNodFolder, marker, true) == nullptr) return false;
  if (blob == 0) return true;
  TNod* big = Process()->FindOrCreateChild(&ClassTNodVarBLOB, "Big", true);
  if (big == nullptr) return false;
  std::string bytes(blob, '\0');
  // The seed is fixed, so a given size yields the same bytes in every run.
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  TBuffer data;
  if (!data.AppendStr(bytes)) return false;
  TZODValue v;
  ValueFromBlob(v, &data);
  return big->SetValue(v);
}

bool TTree::Has(const std::string& marker) const {
  return Process() != nullptr && Process()->FindChildByName(marker) != nullptr;
}

size_t TTree::BlobSize() const {
  auto* big = Process() != nullptr ? dynamic_cast<TNodVarBLOB*>(Process()->FindChildByName("Big")) : nullptr;
  return big != nullptr ? big->GetSize() : 0;
}

std::string TTree::Sealed() {
  auto z = CreateZQ7(nullptr);
  if (!SaveToContainer(root_, z.get(), true)) return std::string();
  return std::string(z->View());
}
