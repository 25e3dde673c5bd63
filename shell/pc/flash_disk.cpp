/*
 * Keeps a flash disk as an image in memory, cut into sectors that each carry a small header and
 * one chunk of a file, and shows the stored files as child nodes. File writes, renames and
 * deletions are queued as jobs, and each run cycle advances the first job by one step. Changes to
 * the running image pass through BeforeImageWrite first, which marks the changed blocks and
 * preserves old bytes for a save in progress. Saves bring the image to a host file in steps,
 * either whole or as a journal of the changed blocks. Setup must load the image before the start
 * stage builds the sector set and scans for files; the stop stage finishes the jobs, then saves,
 * then releases the image.
 */
#include "shell/pc/flash_disk.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "host/host_files.h"
#include "host/log.h"
#include "host/settings_file.h"
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/hooks.h"
#include "kernel/identity.h"
#include "kernel/version.h"
#include "shell/pc/application_file.h"
#include "shell/pc/flash_jobs.h"
#include "shell/pc/hard_nodes.h"
#include "tree/console/monitor.h"

namespace {

constexpr int kFileKindAppPackage = 6;  // "Q7APP"
constexpr uint32_t kTextFlashDisk = 900900;
constexpr uint32_t kTextFile = 900901;
// Where a system image holds its own length, as a little-endian 32-bit value. The sectors that
// this length covers are kept out of the file area.
constexpr uint32_t kSystemImageLengthOffset = 72;
// A length at or above this counts as no system image. Erased flash reads as 0xFFFFFFFF in the
// length field and so falls under the same rule.
constexpr uint32_t kSystemImageLimit = 983040;

// Values are put together byte by byte, low byte first, so the stored layout does not depend on
// the host's byte order and p needs no alignment.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodFlashDisk, TNodFolder, NodInfo(kKindNil, 0, kNodDefaultIcon, kTextFlashDisk));
ORVO_NOD_CLASS_DEFINE(TNodFlashDiskXXX, TNodFlashDisk, NodInfo(kKindNil, 0, kNodDefaultIcon, kTextFlashDisk));
ORVO_NOD_CLASS_DEFINE(TNodFlashDiskApp, TNodFlashDiskXXX,
                      NodInfo(kKindNil, 0, kNodDefaultIcon, kTextFlashDisk));
ORVO_NOD_CLASS_DEFINE(TNodFlashFile, TNodForWEB, NodInfo(kKindBlob, 42, kNodDefaultIcon, kTextFile));

// Every text is seven characters wide, which keeps the columns of the console's file list aligned.
// The order follows the state numbers and must match the table in FlashFileStateResult.
const char* FlashFileStateText(uint8_t state) {
  static constexpr const char* kTexts[] = {"Init...", "Ok     ", "Busy...", "#ErrMem", "#ErrWri",
                                           "#ErrPLo", "#ErrFul", "#ErrID ", "#ErrFou"};
  return state < 9 ? kTexts[state] : "#Err???";
}

uint8_t FlashFileStateResult(uint8_t state) {
  static constexpr uint8_t kResults[] = {kResultWait,        kResultOk,         kResultBusy,
                                         kResultErrorMemory, kResultRefused,    kResultErrorMedia,
                                         kResultFull,        kResultErrorParam, kResultEnd};
  return state < 9 ? kResults[state] : uint8_t{kResultErrorUnknown};
}

// The header takes ten bytes: file ID at 0, chunk number at 2, used bytes at 4 and flags at 8.
// SectorFlags and DiscardSector reach the flags at offset 8 directly, so a change of layout must
// include them.
TFlashSectorHeader ReadSectorHeader(const uint8_t* sector) {
  TFlashSectorHeader h;
  h.FileId = Get16(sector);
  h.Chunk = Get16(sector + 2);
  h.Used = Get32(sector + 4);
  h.Flags = Get16(sector + 8);
  return h;
}

void WriteSectorHeader(uint8_t* sector, const TFlashSectorHeader& h) {
  Put16(sector, h.FileId);
  Put16(sector + 2, h.Chunk);
  Put32(sector + 4, h.Used);
  Put16(sector + 8, h.Flags);
}

// Follows the rule of flash memory that programming can clear bits but not set them. 0x0F over
// 0xFF passes, since 0x0F & ~0xFF is 0; 0xF0 over 0x0F leaves 0xF0 and fails, so that sector needs
// an erase first. identical stays true when no byte differs, also for length 0.
bool CanProgram(const uint8_t* fresh, const uint8_t* current, uint32_t length, bool& identical) {
  identical = true;
  for (uint32_t i = 0; i < length; ++i) {
    if (fresh[i] == current[i]) continue;
    identical = false;
    if ((fresh[i] & ~current[i]) != 0) return false;
  }
  return true;
}

// Dots are stored as '~', and ScanFiles and SetName turn each '~' back into a dot. A '~' in the
// original name therefore also comes back as a dot.
std::string FlashStoredName(const std::string& file_name) {
  std::string name = CutText(file_name, 127);
  std::replace(name.begin(), name.end(), '.', '~');
  return name;
}

// A name shorter than 20 characters becomes the node name itself when no sibling has it. Otherwise
// the first unused FILE0001 to FILE9999 is taken, followed by '~' and the extension if there is
// one. An empty result means that no name was left, and FindFile then fails.
std::string FlashFileNodeName(const TNod* parent, const std::string& file_name) {
  if (file_name.size() < 20) {
    std::string name = MakeNodeName(FlashStoredName(file_name));
    if (!name.empty() && (parent == nullptr || parent->FindChildByName(name) == nullptr)) return name;
  }
  std::string ext = THard::ExtractFileExt(file_name);
  // The "x" gives MakeNodeName a letter to start with even when the extension is empty; substr(1)
  // takes it off again.
  ext = MakeNodeName("x" + ext).substr(1);
  ext = CutText(ext, 7);
  for (int n = 1; n <= 9999; ++n) {
    std::string name = CutText("FILE" + IntToStrPad(n, 4) + (ext.empty() ? "" : "~" + ext), kNodeNameMax);
    if (parent == nullptr || parent->FindChildByName(name) == nullptr) return name;
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------------------------
// TNodFlashDisk

// ---------------------------------------------------------------------------------------------------------
// TFlashMemory

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

// The own mapping is released first, or it would be lost. The exchange leaves the other object
// empty, so one mapping never has two owners, and the self test keeps an object from releasing
// what it is about to take.
TFlashMemory& TFlashMemory::operator=(TFlashMemory&& other) noexcept {
  if (this != &other) {
    Release();
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// The size is rounded up to whole huge pages and one more is added: 1 MiB gives 2 MiB + 2 MiB = 4
// MiB. Size 0 succeeds and leaves the object empty. On failure the former memory is already gone.
bool TFlashMemory::Assign(size_t size, uint8_t fill) {
  Release();
  if (size == 0) return true;
  // One huge page more than needed, so that the bytes can start on a huge-page boundary.
  size_t length = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return false;
  // Rounding up to the boundary skips less than one huge page, which the extra page makes up for.
  // data_ can therefore lie behind map_, and Release has to unmap from map_.
  uintptr_t start = (reinterpret_cast<uintptr_t>(map) + kHugePage - 1) / kHugePage * kHugePage;
  ::madvise(reinterpret_cast<void*>(start), length - (start - reinterpret_cast<uintptr_t>(map)),
            MADV_HUGEPAGE);
  map_ = map;
  map_size_ = length;
  data_ = reinterpret_cast<uint8_t*>(start);
  size_ = size;
  // Fresh anonymous memory reads as zeros: it is only touched for another fill.
  if (fill != 0) std::memset(data_, fill, size_);
  return true;
}

// The mapping is private: writes change the memory of this process and do not reach the file,
// which is updated by the saves alone. The caller may close fd afterwards. size must not exceed
// the file, as touching pages past its end raises a bus error.
bool TFlashMemory::MapFile(int fd, size_t size) {
  Release();
  if (size == 0 || fd < 0) return false;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  map_ = map;
  map_size_ = size;
  data_ = static_cast<uint8_t*>(map);
  size_ = size;
  return true;
}

void TFlashMemory::Release() {
  if (map_ != nullptr) ::munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
  data_ = nullptr;
  size_ = 0;
}

// ---------------------------------------------------------------------------------------------------------

TNodFlashDisk::~TNodFlashDisk() {
  // The console binding goes first, so that no command reaches a disk being destroyed. The loop
  // below relies on a deleted job taking itself off the list; otherwise jobs_ would not move on.
  UnregisterMonitorDevice(TMonitorDevice::Bind<&TNodFlashDisk::ConsoleDevice>(this));
  while (jobs_ != nullptr) delete jobs_;
}

namespace {
// Belongs to the program, not to a disk: it is set in the stop stage and not cleared again, so the
// result can still be asked for once the disk node is gone.
bool StopSaveFailed = false;
}  // namespace

bool FlashStopSaveFailed() {
  return StopSaveFailed;
}

void TNodFlashDisk::Report(const std::string& text) {
  ShellLog("flash disk: " + text);
}

// Device, inode, size and modification time down to the nanosecond must all agree. A read that
// failed has no bytes and matches no file.
bool TFlashImageRead::SameFile(const struct stat& now) const {
  return !Bytes.empty() && S_ISREG(now.st_mode) && now.st_dev == File.st_dev && now.st_ino == File.st_ino &&
         now.st_size == File.st_size && now.st_mtim.tv_sec == File.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == File.st_mtim.tv_nsec;
}

// Maps the image file ahead of Setup, which can then take the bytes over. Recovery has to come
// before the file is opened, because it may write to it. Size 0 opens nothing and returns false.
bool ReadFlashImageFile(THostFiles& files, size_t size, TFlashImageRead& read) {
  read.Bytes.Release();
  // A journal left by a cut save completes the file before anything reads it.
  std::string report;
  const bool whole = size == 0 || RecoverFlashImage(files, size, report);
  if (!report.empty()) ShellLog("flash disk: " + report);
  if (!whole) return false;
  struct stat status;
  const int fd = size == 0 ? -1 : files.OpenForReading(kFlashImageFileName, status);
  if (fd < 0) return false;
  // The size is compared before mapping, since MapFile relies on the file being as long as the
  // mapping.
  const bool ok = static_cast<uint64_t>(status.st_size) == size && read.Bytes.MapFile(fd, size);
  ::close(fd);
  read.File = status;
  return ok;
}

void TNodFlashDisk::Setup(uint16_t sector_count, uint32_t sector_size, THostFiles* files,
                          TFlashImageRead* read) {
  sector_count_ = sector_count;
  sector_size_ = sector_size;
  image_size_ = static_cast<uint32_t>(sector_count) * sector_size;
  // For 64 KiB sectors this is sector 15, starting at 983040; for 128 KiB it is sector 7, starting
  // at 917504. With other sizes sector 0 takes the part, and the file area starts at sector 1.
  system_sector_ = sector_size == 65536 ? 15 : sector_size == 131072 ? 7 : 0;
  files_ = files;
  // The member set and the change marks need their size before LoadImage runs, because loading may
  // already start a save that works with the marks.
  members_.assign(kFlashMaxMembers, false);
  dirty_.assign(image_size_ / kFlashJournalBlock, false);
  member_count_ = 0;
  highest_member_ = 0;
  LoadImage(read);
}

// Passes the image on without a copy, and only if it is still as loaded: no host file, no change,
// no queued job and no save. Afterwards this disk has no image, and its sector functions behave as
// if it had no content.
bool TNodFlashDisk::GiveBackImage(TFlashMemory& out) {
  if (files_ != nullptr || image_changed_ || jobs_ != nullptr || save_step_ != kSaveIdle || image_.empty())
    return false;
  out = std::move(image_);
  return true;
}

// A member is a sector that files may use. The bounds are tested before members_ is indexed, so
// any sector number may be passed.
bool TNodFlashDisk::IsMember(uint32_t sector) const {
  return sector < members_.size() && sector < sector_count_ && members_[sector];
}

// Returns nullptr for a sector outside the member set and once the image is released. File code
// goes through here, which is what keeps it away from the system sectors.
uint8_t* TNodFlashDisk::SectorAddress(uint32_t sector) {
  if (!IsMember(sector) || image_.empty()) return nullptr;
  return image_.data() + static_cast<size_t>(sector) * sector_size_;
}

// Flags of 0 also belong to a discarded sector, so the return value, not the flags, tells whether
// the sector exists.
bool TNodFlashDisk::SectorFlags(uint32_t sector, uint16_t& flags) {
  const uint8_t* p = SectorAddress(sector);
  flags = p ? Get16(p + 8) : 0;
  return p != nullptr;
}

TFlashSectorHeader TNodFlashDisk::SectorHeader(uint32_t sector) {
  const uint8_t* p = SectorAddress(sector);
  return p ? ReadSectorHeader(p) : TFlashSectorHeader{0, 0, 0, 0};
}

// Looks at every byte, not just the header, and works for sectors outside the member set as well.
bool TNodFlashDisk::IsErased(uint32_t sector) {
  if (sector >= sector_count_ || image_.empty()) return false;
  const uint8_t* p = image_.data() + static_cast<size_t>(sector) * sector_size_;
  for (uint32_t i = 0; i < sector_size_; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Takes the lowest free member. Discarded sectors do not qualify until they are erased. When none
// is free, sector is 0 and the result false; 0 alone is no answer.
bool TNodFlashDisk::FindFreeSector(uint16_t& sector) {
  for (uint32_t s = 0; s <= highest_member_; ++s) {
    uint16_t flags;
    if (SectorFlags(s, flags) && (flags & kFlagsStateMask) == kSectorFree) {
      sector = static_cast<uint16_t>(s);
      return true;
    }
  }
  sector = 0;
  return false;
}

// Counts sectors whose header says free. A deleted file therefore gives its space back when its
// sectors are erased, not when the deletion is queued.
uint32_t TNodFlashDisk::FreeSectorCount() {
  uint32_t n = 0;
  for (uint32_t s = 0; s <= highest_member_; ++s) {
    uint16_t flags;
    if (SectorFlags(s, flags) && (flags & kFlagsStateMask) == kSectorFree) ++n;
  }
  return n;
}

uint64_t TNodFlashDisk::FreeBytes() {
  return static_cast<uint64_t>(FreeSectorCount()) * PayloadPerSector();
}

uint32_t TNodFlashDisk::JobCount() const {
  uint32_t n = 0;
  for (TFlashAgent* j = jobs_; j != nullptr; j = j->NextJob()) ++n;
  return n;
}

// Refuses a target outside the image. BeforeImageWrite must run before the copy, or a save in
// progress would preserve the new bytes instead of the old ones. Whether the bits could be
// programmed on real flash is not tested here; that is CanProgram's part.
bool TNodFlashDisk::Program(const uint8_t* source, uint8_t* target, uint32_t length) {
  if (image_.empty() || target < image_.data() || target + length > image_.data() + image_.size())
    return false;
  BeforeImageWrite(target, length);
  std::memmove(target, source, length);
  image_changed_ = true;
  return true;
}

void TNodFlashDisk::EraseStart(uint8_t*) {}

// The return value says that the erase has ended, success says how. A bad address ends at once
// without success, so EraseSector's loop does not wait forever.
bool TNodFlashDisk::EraseDone(uint8_t* sector_address, bool& success) {
  success = false;
  if (image_.empty() || sector_address < image_.data() ||
      sector_address + sector_size_ > image_.data() + image_.size())
    return true;
  BeforeImageWrite(sector_address, sector_size_);
  std::memset(sector_address, 0xFF, sector_size_);
  image_changed_ = true;
  success = true;
  return true;
}

// Erases at once instead of through a job. IdleHook runs before each poll, so other work may
// happen during this call. A null address comes back as false.
bool TNodFlashDisk::EraseSector(uint8_t* sector_address) {
  EraseStart(sector_address);
  bool success = false;
  for (;;) {
    IdleHook();
    if (EraseDone(sector_address, success)) break;
  }
  return success;
}

bool TNodFlashDisk::EraseAll() {
  // Marks every block as changed, which takes the next save past the limit of StartJournalSave and
  // makes it a whole one.
  BeforeImageWrite(image_.data(), image_.size());
  std::fill(image_.begin(), image_.end(), 0xFF);
  image_changed_ = true;
  return true;
}

void TNodFlashDisk::ReadIds() {
  vendor_id_ = 0;
  device_id_ = 0;
}

// Zeroing the flags clears bits and so needs no erase first. From then on the sector no longer
// counts as valid, even if the queued erase job does not get to run; SweepStep picks such sectors
// up after the next start.
bool TNodFlashDisk::DiscardSector(uint32_t sector) {
  uint8_t* p = SectorAddress(sector);
  if (p == nullptr) return false;
  const uint8_t zero[2] = {0, 0};
  if (!Program(zero, p + 8, 2)) return false;
  new TFlashAgentClearSector(this, static_cast<uint16_t>(sector));
  return true;
}

// Both ends are included. Sectors that are members already are skipped, so repeated calls do not
// count them twice.
void TNodFlashDisk::AddSectors(uint32_t from, uint32_t to) {
  for (uint32_t s = from; s <= to; ++s) {
    if (s >= kFlashMaxMembers) return;
    if (members_[s]) continue;
    members_[s] = true;
    ++member_count_;
    if (s > highest_member_) highest_member_ = static_cast<uint16_t>(s);
  }
}

// Opens two ranges to files: from behind the system image up to the system sector, and from there
// to the last sector but one. With 32 sectors of 64 KiB and a length of 200000, b is 200000 /
// 65536 + 1 = 4, which gives 4 to 14 and 16 to 30. With no system image the first range starts at
// 1.
void TNodFlashDisk::RebuildSectorSet() {
  if (image_.empty() || sector_size_ == 0) return;
  uint32_t length = Get32(image_.data() + kSystemImageLengthOffset);
  if (length >= kSystemImageLimit) length = 0;
  uint32_t b = length / sector_size_ + 1;
  if (system_sector_ >= 1 && b <= static_cast<uint32_t>(system_sector_) - 1)
    AddSectors(b, system_sector_ - 1u);
  if (sector_count_ >= 2) AddSectors(system_sector_ + 1u, sector_count_ - 2u);
}

// A header that this disk could have written: erased, discarded, valid or being written with sane fields.
bool TNodFlashDisk::HeaderPlausible(uint32_t sector) const {
  const uint8_t* p = image_.data() + static_cast<size_t>(sector) * sector_size_;
  TFlashSectorHeader h = ReadSectorHeader(p);
  // A discarded sector has lost just its flags; its other fields may hold anything.
  if (h.Flags == 0) return true;
  // State and last-chunk mark sit in the low four bits; the other twelve stay as erased in each
  // header of this disk.
  if ((h.Flags & 0xFFF0) != 0xFFF0) return false;
  switch (h.State()) {
    case kSectorFree:
      return h.FileId == 0xFFFF && h.Chunk == 0xFFFF && h.Used == 0xFFFFFFFF && (h.Flags & kFlagsLastBit);
    case kSectorValid:
    case kSectorWriting:
      // Chunk 0 starts with the file header, so its used count cannot be smaller than that header.
      // IDs 0 and 0xFFFF stand for no file.
      return h.FileId != 0 && h.FileId != 0xFFFF && h.Chunk < kFlashMaxChunks &&
             h.Used <= sector_size_ - kFlashSectorHeader && (h.Chunk != 0 || h.Used >= kFlashFileHeader);
    default:
      return false;
  }
}

// Fills image_ from the first source that fits: without host files the caller's bytes or erased
// memory, else the caller's earlier read, a new mapping of the file, or a plain read of what the
// file holds. The headers are then tested, and a damaged file is set aside before anything new is
// saved under its name.
void TNodFlashDisk::LoadImage(TFlashImageRead* read) {
  load_report_.clear();
  const bool have_read = read != nullptr && read->Bytes.size() == image_size_ && image_size_ > 0;
  if (files_ == nullptr || image_size_ == 0) {
    if (have_read)
      image_ = std::move(read->Bytes);
    else
      image_.Assign(image_size_, 0xFF);
    return;
  }
  std::string path = files_->AppDir() + kFlashImageFileName;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  bool fresh = !exists;
  // A temporary file left by a save that was cut short holds nothing that the image file lacks; a journal
  // left by one completes the image file.
  THostFileWriter::RemoveLeftover(*files_, kFlashImageFileName);
  if (std::string report; !RecoverFlashImage(*files_, image_size_, report)) {
    load_report_ = report + ": the disk runs in memory only and saves nothing";
    Report(load_report_);
    // Clearing files_ is what switches saving off: SaveTick, StartSave, SaveImage and FlushImage
    // all test it.
    files_ = nullptr;
    image_.Assign(image_size_, 0xFF);
    return;
  }
  size_t got = 0;
  uint64_t file_size = 0;
  bool damaged = false;
  std::string why;
  if (exists && have_read && read->SameFile(st)) {
    // The file was read a moment ago and has not changed since: its bytes are taken over.
    image_ = std::move(read->Bytes);
    got = image_size_;
    file_size = image_size_;
    base_ok_ = true;
    base_status_ = st;
  } else if (TFlashImageRead mapped; exists && ReadFlashImageFile(*files_, image_size_, mapped)) {
    image_ = std::move(mapped.Bytes);
    got = image_size_;
    file_size = image_size_;
    base_ok_ = true;
    base_status_ = mapped.File;
  } else {
    // Fresh memory reads as zeros: the read fills what the file holds, the rest is erased flash.
    if (!image_.Assign(image_size_, 0)) return;
    if (exists && (!S_ISREG(st.st_mode) ||
                   !files_->ReadInto(kFlashImageFileName, image_.data(), image_size_, got, file_size))) {
      damaged = true;
      why = "it cannot be read";
      got = 0;
    } else if (exists && file_size != image_size_) {
      damaged = true;
      why = "its size is " + std::to_string(file_size) + " bytes instead of " + std::to_string(image_size_);
    }
    std::fill(image_.begin() + std::min<size_t>(got, image_size_), image_.end(), 0xFF);
  }
  // The member sectors of what was read must carry headers this disk could have written; other content is
  // not a flash image of this geometry (or is damaged) and is not used.
  uint32_t length = Get32(image_.data() + kSystemImageLengthOffset);
  if (length >= kSystemImageLimit) length = 0;
  // The same bounds as in RebuildSectorSet, worked out here because the member set is not built
  // until the start stage.
  uint32_t first = length / sector_size_ + 1;
  uint32_t bad = 0;
  for (uint32_t s = first; s + 1 < sector_count_ && s < kFlashMaxMembers; ++s) {
    if (s == system_sector_) continue;
    if (!HeaderPlausible(s)) {
      ++bad;
      // This write bypasses BeforeImageWrite and leaves no change marks. Clearing base_ok_
      // afterwards makes up for it, as it forces the next save to be whole.
      std::memset(image_.data() + static_cast<size_t>(s) * sector_size_, 0xFF, sector_size_);
    }
  }
  if (bad > 0) base_ok_ = false;  // the sectors cleared here differ from the file
  if (exists && bad > 0) {
    damaged = true;
    if (!why.empty()) why += "; ";
    why += std::to_string(bad) + " sectors do not hold flash data";
  }
  if (damaged) {
    base_ok_ = false;
    // The file is kept under another name, never overwritten; the disk goes on with what could be used.
    std::string aside;
    // Finds the first unused name from .damaged-1 to .damaged-999. If all are taken, aside stays
    // empty and the disk goes on in memory only.
    for (int n = 1; n < 1000 && aside.empty(); ++n) {
      std::string candidate = std::string(kFlashImageFileName) + ".damaged-" + std::to_string(n);
      struct stat cs;
      if (::lstat((files_->AppDir() + candidate).c_str(), &cs) != 0) aside = candidate;
    }
    if (!aside.empty() && files_->RenameFile(kFlashImageFileName, aside)) {
      load_report_ = "the image file " + std::string(kFlashImageFileName) + " was set aside as " + aside +
                     " (" + why + ")";
      // If nothing could be read, the disk counts as new and gets an identity record; otherwise
      // the part that was read is saved below.
      fresh = got == 0;
      image_changed_ = true;
    } else {
      load_report_ = "the image file " + std::string(kFlashImageFileName) + " is damaged (" + why +
                     ") and could not be set aside: the disk runs in memory only and saves nothing";
      files_ = nullptr;
      fresh = false;
    }
    Report(load_report_);
  }
  if (fresh) {
    // The new erased image reaches the host with the first save (10 s after start, or at stop): a start
    // stays quick, and an image file that is not there yet holds nothing to lose.
    image_changed_ = true;
    uint8_t record[kIdentityRecordSize];
    IdentityRecordToBytes(CurrentIdentity(),
                          std::span<uint8_t, kIdentityRecordSize>(record, kIdentityRecordSize));
    // Queues a job before the disk has started, which is why the start stage looks at jobs_ when
    // it chooses between busy and idle.
    SaveIdentityRecord(this, record);
  } else if (damaged && files_ != nullptr) {
    // The damaged file has just been renamed, so no image file exists under the usual name; it is
    // written now instead of in a later round.
    SaveImage();
  }
}

// Copy on write for the save under way: a block of a piece not yet handed to the helper is copied before its
// first change, so that the file receives the image as it was when the save began.
void TNodFlashDisk::BeforeImageWrite(const uint8_t* at, size_t length) {
  if (length == 0 || image_.empty()) return;
  size_t offset = static_cast<size_t>(at - image_.data());
  // Every journal block touched by the range is marked, the last one included: a write of 2 bytes
  // that starts on the last byte of block 0 marks blocks 0 and 1.
  for (size_t block = offset / kFlashJournalBlock;
       block <= (offset + length - 1) / kFlashJournalBlock && block < dirty_.size(); ++block)
    dirty_[block] = true;
  if (save_step_ != kSaveWriting) return;
  // Pieces already given to the helper need no copies. save_piece_ counts them, so with 4 blocks
  // to a piece and 3 pieces handed over, copying would begin at block 12.
  size_t first =
      std::max<size_t>(offset / kFlashSaveBlock, size_t{save_piece_} * (kFlashSavePiece / kFlashSaveBlock));
  size_t last = (offset + length - 1) / kFlashSaveBlock;
  for (size_t block = first; block <= last && block < save_copies_.size(); ++block) {
    std::unique_ptr<uint8_t[]>& copy = save_copies_[block];
    // The first copy holds the bytes from the start of the save; a second one would replace them
    // with newer bytes.
    if (copy) continue;
    size_t from = block * kFlashSaveBlock;
    size_t n = std::min<size_t>(kFlashSaveBlock, image_.size() - from);
    if (!spare_copies_.empty()) {
      copy = std::move(spare_copies_.back());
      spare_copies_.pop_back();
    } else {
      copy.reset(new (std::nothrow) uint8_t[kFlashSaveBlock]);
    }
    if (!copy) {
      // Without the copy the save would not hold one moment of the image: it is given up and retried.
      SaveFailed();
      // Leaving is required: SaveFailed has emptied save_copies_, so copy no longer refers to
      // anything.
      return;
    }
    std::memcpy(copy.get(), image_.data() + from, n);
  }
}

// Begins a save of the image as it is now.
bool TNodFlashDisk::StartSave() {
  if (files_ == nullptr || image_.empty()) return false;
  if (!writer_) writer_ = std::make_unique<THostFileWriter>();
  // A journal from an earlier save must be worked into the image file before another save begins,
  // or it could later be applied over newer content.
  if (!SettleJournal()) {
    SaveFailed();
    return false;
  }
  // The journal save is tried first. Its false may simply mean that it does not suit this case, so
  // the whole save follows without an error.
  if (StartJournalSave()) return true;
  if (!writer_->BeginInBackground(*files_, kFlashImageFileName, kFlashSavePiece)) {
    SaveFailed();
    return false;
  }
  DropCopies();
  // One slot for each save block, rounded up so that a shorter last block has one too. A slot
  // stays empty until its block changes.
  save_copies_.resize((image_.size() + kFlashSaveBlock - 1) / kFlashSaveBlock);
  save_piece_ = 0;
  save_step_ = kSaveWriting;
  image_changed_ = false;  // from here on, a change is one that this save does not hold
  std::fill(dirty_.begin(), dirty_.end(), false);
  return true;
}

// Completes the image file from a journal that an earlier save left behind. On false the journal
// stays noted as pending, and StartSave gives up for this round.
bool TNodFlashDisk::SettleJournal() {
  if (!journal_on_host_) return true;
  // The journal, when there is one, was complete: written into the image file, the file is the image of
  // that save (the blocks changed since are still marked).
  struct stat before;
  const std::string path = files_->AppDir() + kFlashJournalFileName;
  const bool had_journal = ::lstat(path.c_str(), &before) == 0;
  std::string report;
  if (!RecoverFlashImage(*files_, image_size_, report)) return false;
  if (!report.empty()) Report(report);
  journal_on_host_ = false;
  struct stat now;
  // The file becomes the base for later journals again only if a journal was there and recovery
  // had nothing to report. In other cases base_ok_ keeps its value, and after a failed save that
  // means a whole save.
  if (had_journal && report.empty() && ::lstat((files_->AppDir() + kFlashImageFileName).c_str(), &now) == 0) {
    base_ok_ = true;
    base_status_ = now;
  }
  return true;
}

// A journal holds only differences, so it is valid against one exact file. If the image file is
// not the one last read or saved here, judged by device, inode, size and time, the result is false
// and the caller saves everything.
bool TNodFlashDisk::StartJournalSave() {
  struct stat now;
  if (!base_ok_ || image_size_ % kFlashJournalBlock != 0 ||
      ::lstat((files_->AppDir() + kFlashImageFileName).c_str(), &now) != 0 ||
      now.st_dev != base_status_.st_dev || now.st_ino != base_status_.st_ino ||
      now.st_size != base_status_.st_size || now.st_mtim.tv_sec != base_status_.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != base_status_.st_mtim.tv_nsec)
    return false;
  std::vector<uint32_t> changed;
  for (uint32_t block = 0; block < dirty_.size(); ++block)
    if (dirty_[block]) changed.push_back(block);
  // Past an eighth of the image a whole save costs about as much and leaves no journal to read.
  if (changed.size() > dirty_.size() / 8) return false;
  if (!writer_->BeginInBackground(*files_, kFlashJournalFileName, kFlashSavePiece)) return false;
  // The journal takes its own copy of the changed blocks, so later writes need no copies as in a
  // whole save. The marks are cleared after that, and a block written from now on is marked again
  // for the next save.
  journal_ = EncodeFlashJournal(image_.data(), image_.size(), changed);
  journal_queued_ = 0;
  for (uint32_t block : changed) dirty_[block] = false;
  save_step_ = kSaveJournal;
  image_changed_ = false;
  return true;
}

// One step of a journal save: a piece of the journal to the file writer's helper, the journal's rename, then
// its blocks into the image file on the apply helper.
bool TNodFlashDisk::JournalStep(bool wait) {
  switch (save_step_) {
    case kSaveJournal: {
      const size_t n = std::min<size_t>(kFlashSavePiece, journal_.size() - journal_queued_);
      THostFileWriter::TQueue queued = writer_->Queue(journal_.data() + journal_queued_, n, wait);
      // journal_queued_ is not advanced, so the next cycle offers the same piece again.
      if (queued == THostFileWriter::TQueue::kBusy) return true;
      if (queued == THostFileWriter::TQueue::kFailed) break;
      journal_queued_ += n;
      if (journal_queued_ < journal_.size()) return true;
      writer_->CommitInBackground();
      save_step_ = kSaveJournalFinishing;
      return true;
    }
    case kSaveJournalFinishing: {
      // The apply helper flushes the folder (the journal's rename) before it writes into the image.
      THostFileWriter::TFinish outcome = writer_->Finish(wait, false);
      if (outcome == THostFileWriter::TFinish::kPending) return true;
      // Set before the outcome is tested: even after a failure the journal may be on the host, and
      // the next save then has to settle it first.
      journal_on_host_ = true;
      if (outcome == THostFileWriter::TFinish::kFailed ||
          !apply_.Start(*files_, std::move(journal_), image_size_))
        break;
      save_step_ = kSaveApplying;
      return true;
    }
    case kSaveApplying: {
      struct stat image;
      TFlashJournalApply::TOutcome outcome = apply_.Poll(wait, image);
      if (outcome == TFlashJournalApply::TOutcome::kPending) return true;
      if (outcome != TFlashJournalApply::TOutcome::kDone) break;
      journal_on_host_ = false;
      // The image file now has a new modification time. Without recording it, the next save would
      // not recognise its own file and would be whole.
      base_status_ = image;
      SaveDone();
      return true;
    }
    default:
      return true;
  }
  SaveFailed();
  return false;
}

// One step of the save under way: a piece of the image handed to the helper thread, or the outcome of its
// flush and rename once it has every piece. False when it failed.
bool TNodFlashDisk::SaveStep(bool wait) {
  // Relies on the order of the save steps: kSaveJournal and everything after it belong to the
  // journal save. SaveImage and SaveFailed make the same comparison.
  if (save_step_ >= kSaveJournal) return JournalStep(wait);
  switch (save_step_) {
    case kSaveWriting: {
      // The piece as it was when the save began: the image, and the copies of the blocks changed since.
      const size_t first = size_t{save_piece_} * (kFlashSavePiece / kFlashSaveBlock);
      const size_t end = std::min(first + kFlashSavePiece / kFlashSaveBlock, save_copies_.size());
      std::vector<std::span<const uint8_t>> parts;
      for (size_t block = first; block < end; ++block) {
        const size_t from = block * kFlashSaveBlock;
        const size_t n = std::min<size_t>(kFlashSaveBlock, image_.size() - from);
        const uint8_t* bytes = save_copies_[block] ? save_copies_[block].get() : image_.data() + from;
        // Blocks that lie next to each other in memory are joined into one span. A changed block
        // comes from its copy and so normally breaks the run.
        if (!parts.empty() && parts.back().data() + parts.back().size() == bytes)
          parts.back() = std::span<const uint8_t>(parts.back().data(), parts.back().size() + n);
        else
          parts.emplace_back(bytes, n);
      }
      THostFileWriter::TQueue queued = writer_->Queue(parts, wait);
      if (queued == THostFileWriter::TQueue::kBusy) return true;  // the helper is behind: the next cycle
      if (queued == THostFileWriter::TQueue::kFailed) break;
      // The old bytes of this piece are no longer needed, and their buffers return to the spare
      // stock.
      for (size_t block = first; block < end; ++block) DropCopy(save_copies_[block]);
      // Counting the piece also tells BeforeImageWrite that its blocks need no more copies. The
      // save moves on when the pieces handed over cover all blocks.
      if (++save_piece_ * (kFlashSavePiece / kFlashSaveBlock) < save_copies_.size()) return true;
      // The helper holds the whole image: the changes from here on are no longer copied for it.
      DropCopies();
      writer_->CommitInBackground();
      save_step_ = kSaveFinishing;
      return true;
    }
    case kSaveFinishing: {
      // The folder is flushed only by a save at stop (see FlushImage): a cycle does not wait for it.
      THostFileWriter::TFinish outcome = writer_->Finish(wait, save_flush_folder_);
      if (outcome == THostFileWriter::TFinish::kFailed) break;
      if (outcome == THostFileWriter::TFinish::kDone) {
        const std::string path = files_->AppDir() + kFlashImageFileName;
        // Records the file just written as the base for journal saves. If it cannot be examined,
        // the next save is whole.
        base_ok_ = ::lstat(path.c_str(), &base_status_) == 0;
        SaveDone();
      }
      return true;
    }
    default:
      return true;
  }
  SaveFailed();
  return false;
}

// Waits for the helper at work without changing the save step; the outcome is still collected by
// the next SaveStep.
void TNodFlashDisk::AwaitSaveHelper() {
  if (save_step_ == kSaveApplying) apply_.Await();
  if (save_step_ != kSaveIdle && save_step_ != kSaveApplying && writer_) writer_->AwaitHelper();
}

// Keeps up to kFlashSpareCopies buffers for reuse, so that a busy save does not allocate for every
// block. Buffers beyond that are freed by the reset.
void TNodFlashDisk::DropCopy(std::unique_ptr<uint8_t[]>& copy) {
  if (copy && spare_copies_.size() < kFlashSpareCopies) spare_copies_.push_back(std::move(copy));
  copy.reset();
}

void TNodFlashDisk::DropCopies() {
  for (std::unique_ptr<uint8_t[]>& copy : save_copies_) DropCopy(copy);
  save_copies_.clear();
}

void TNodFlashDisk::SaveDone() {
  save_step_ = kSaveIdle;
  DropCopies();
  if (save_failed_) Report("the image file is saved again");
  save_failed_ = false;
}

// The previous image file stays; the changes wait for the next round of the save rule.
void TNodFlashDisk::SaveFailed() {
  // Both helpers are brought to an end before the state is reset, so that neither goes on with
  // data that is dropped below.
  if (writer_) writer_->Abort();
  struct stat ignored;
  apply_.Poll(true, ignored);
  // The blocks this save held are no longer marked: the next save is whole (after the journal, if this one
  // left it on the host, completes the image file).
  if (save_step_ >= kSaveJournal) journal_on_host_ = true;
  journal_.clear();
  base_ok_ = false;
  // Must come after the test of save_step_ above, which decides whether a journal may be left on
  // the host.
  save_step_ = kSaveIdle;
  DropCopies();
  image_changed_ = true;
  // Reported once for a series of failures; SaveDone reports the recovery and clears the flag.
  if (!save_failed_)
    Report("the image file " + std::string(kFlashImageFileName) +
           " could not be saved (the previous image file is kept); retrying every 10 s");
  save_failed_ = true;
}

// Saves the present image and returns when that is done. A whole save in progress is dropped and
// started again, because it holds an older state of the image.
bool TNodFlashDisk::SaveImage() {
  if (files_ == nullptr || image_.empty()) return false;
  // A journal save under way is completed rather than cut (its journal may already be on the host).
  while (save_step_ >= kSaveJournal)
    if (!SaveStep(true)) break;
  if (save_step_ != kSaveIdle) base_ok_ = false;  // the whole save cut here had taken the marks
  if (writer_) writer_->Abort();
  save_step_ = kSaveIdle;
  if (!StartSave()) return false;
  save_flush_folder_ = true;
  bool ok = true;
  while (ok && save_step_ != kSaveIdle) ok = SaveStep(true);
  save_flush_folder_ = false;
  return ok;
}

// Finishes the save in progress and saves again only if the image changed after that save began.
// With nothing left to write, the result tells whether the last save had failed.
bool TNodFlashDisk::FlushImage() {
  if (files_ == nullptr || image_.empty()) return false;
  save_flush_folder_ = true;
  while (save_step_ != kSaveIdle)
    if (!SaveStep(true)) break;
  save_flush_folder_ = false;
  if (image_changed_) return SaveImage();
  return !save_failed_;
}

// Called in each run cycle and does one step without waiting, so a large image does not hold up
// the program. No new save begins while one is in progress.
void TNodFlashDisk::SaveTick() {
  if (files_ != nullptr && !writer_) {
    // The helper thread of the saves starts with the first cycle (once the program serves), so that it has
    // its staging memory ready well before the first save.
    writer_ = std::make_unique<THostFileWriter>();
    writer_->StartHelper(kFlashSavePiece);
  }
  if (save_step_ != kSaveIdle) {
    SaveStep(false);
    return;
  }
  int32_t uptime = GetUptime();
  // Because of the <=, a round at uptime 100 sets 110 and the next one comes at 111.
  if (uptime <= next_save_) return;
  next_save_ = uptime + 10;
  // A failed save keeps the changed flag, so that the next round tries again.
  if (image_changed_ && !image_.empty()) StartSave();
}

// Looks at one sector in each cycle and erases those discarded without an erase job, such as
// leftovers of an earlier run. After the highest member it rests until rescan_ is set again.
void TNodFlashDisk::SweepStep() {
  if (rescan_) {
    rescan_ = false;
    sweep_ = 0;
  }
  if (sweep_ > highest_member_) return;
  uint16_t flags;
  // A sector whose erase job is queued is left to that job.
  if (SectorFlags(sweep_, flags) && (flags & kFlagsStateMask) == kSectorDiscarded && !EraseQueued(sweep_))
    EraseSector(SectorAddress(sweep_));
  ++sweep_;
}

void TNodFlashDisk::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      RegisterMonitorDevice(TMonitorDevice::Bind<&TNodFlashDisk::ConsoleDevice>(this));
      break;
    case kNodStageStart:
      ReadIds();
      // Jobs may be waiting already, for example the identity record queued by LoadImage. A state
      // other than kDiskNotStarted is left as it is.
      if (state_ == kDiskNotStarted) state_ = jobs_ != nullptr ? kDiskBusy : kDiskIdle;
      SetCyclic(true);
      // The image file was just read or written whole: the first save waits the full 10 s, which keeps
      // the start of the program free of a second large write.
      next_save_ = GetUptime() + 10;
      // The sector set must exist before the scan: until then SectorAddress returns nullptr for
      // every sector and no file would be found.
      RebuildSectorSet();
      ScanFiles();
      rescan_ = true;
      break;
    case kNodStageRun:
      SaveTick();
      SweepStep();
      RunJobStep();
      break;
    case kNodStageStop:
      // Queued jobs are finished before the image is saved: a restart or a quit loses no write.
      DrainJobs();
      // Set before the image goes, so that file nodes refuse reads and writes from here on and do
      // not delete their sectors when the tree is freed.
      state_ = kDiskStopped;
      if (!image_.empty()) {
        // A save under way is completed; the image is written again only when it changed since.
        if (files_ != nullptr && !FlushImage()) {
          Report("the image file could not be saved at stop");
          StopSaveFailed = true;
        }
        image_.Release();
      }
      break;
    default:
      break;
  }
}

// A job queued after the stop stage does not turn the stopped disk busy again.
void TNodFlashDisk::LinkJob(TFlashAgent* job) {
  jobs_ = static_cast<TFlashAgent*>(job->Link(jobs_, true));
  if (state_ != kDiskStopped) state_ = kDiskBusy;
}

void TNodFlashDisk::UnlinkJob(TFlashAgent* job) {
  jobs_ = static_cast<TFlashAgent*>(job->Unlink(jobs_));
}

bool TNodFlashDisk::EraseQueued(uint32_t sector) const {
  for (TFlashAgent* j = jobs_; j != nullptr; j = j->NextJob()) {
    auto* clear = dynamic_cast<TFlashAgentClearSector*>(j);
    if (clear != nullptr && clear->Sector() == sector) return true;
  }
  return false;
}

// ID 0 means that a file has no ID yet, so it matches no job.
bool TNodFlashDisk::JobUsesId(uint16_t id) const {
  if (id == 0) return false;
  for (TFlashAgent* j = jobs_; j != nullptr; j = j->NextJob())
    if (j->FileId() == id) return true;
  return false;
}

// Jobs hold a pointer to their file node. A node that is freed has to be taken out of them, or a
// later step would use it after its end.
void TNodFlashDisk::ForgetFile(TNodFlashFile* file) {
  for (TFlashAgent* j = jobs_; j != nullptr; j = j->NextJob())
    if (j->File() == file) j->ForgetFile();
}

// Advances just the first job; the others wait. A Step that returns false means the job is
// finished, and deleting it takes it off the list. The disk turns idle in the cycle after the last
// job.
void TNodFlashDisk::RunJobStep() {
  if (jobs_ == nullptr) {
    if (state_ == kDiskBusy) state_ = kDiskIdle;
    return;
  }
  state_ = kDiskBusy;
  TFlashAgent* job = jobs_;
  if (!job->Step()) delete job;
}

void TNodFlashDisk::DrainJobs() {
  // Every job ends after a bounded number of steps; the bound only guards against a broken job.
  for (uint64_t steps = 0; jobs_ != nullptr && steps < 100000000; ++steps) {
    TFlashAgent* job = jobs_;
    if (!job->Step()) delete job;
  }
  if (state_ == kDiskBusy) state_ = kDiskIdle;
}

bool TNodFlashDisk::AnyFileBusy() const {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* f = dynamic_cast<TNodFlashFile*>(c);
    if (f != nullptr && f->FileState() == kFileBusy) return true;
  }
  return false;
}

uint64_t TNodFlashDisk::PendingWriteBytes() const {
  uint64_t bytes = 0;
  for (TFlashAgent* job = jobs_; job != nullptr; job = job->NextJob())
    if (auto* write = dynamic_cast<TFlashAgentWrite*>(job)) bytes += write->RemainingBytes();
  return bytes;
}

// Finds a file by its full name and, with create, makes a node for it. nullptr covers an empty
// name, a file that is not there, a refused name and a failed creation, so callers must test the
// result.
TNodFlashFile* TNodFlashDisk::FindFile(const std::string& name_in, bool create) {
  std::string name = CutText(name_in, 127);
  if (name.empty()) return nullptr;
  std::string ext = THard::ExtractFileExt(name);
  // Names with extension ZQ7, fewer than 20 characters and a leading digit are refused, for
  // finding as well as for creating.
  if (SameText(ext, "ZQ7") && name.size() < 20 && name[0] >= '0' && name[0] <= '9') return nullptr;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* f = dynamic_cast<TNodFlashFile*>(c);
    if (f != nullptr && SameText(f->GetFileName(), name)) return f;
  }
  if (!create) return nullptr;
  std::string node_name = FlashFileNodeName(this, name);
  if (node_name.empty()) return nullptr;
  TNod* child = FindOrCreateChild(&ClassTNodFlashFile, node_name, false);
  auto* file = dynamic_cast<TNodFlashFile*>(child);
  if (file == nullptr) return nullptr;
  // The node name may be shortened or numbered, so the real file name is set after SetName has
  // derived one from it.
  file->file_name_ = name;
  // On a disk that is already starting or running, a new node has to go through its start stage
  // here; that is where it gets its file ID.
  if (State() == kNodStateStarting || State() == kNodStateRunning) file->RunStage(kNodStageStart);
  return file;
}

TNod* TNodFlashDisk::StoreFile(std::string_view name) {
  return FindFile(std::string(name), true);
}

TNodFlashFile* TNodFlashDisk::FindFileById(uint16_t id) {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* f = dynamic_cast<TNodFlashFile*>(c);
    if (f != nullptr && f->FileId() == id) return f;
  }
  return nullptr;
}

// Gives out 1 to 0xFFFE; 0 means no ID and 0xFFFF is what erased flash reads as. IDs still used by
// a job are passed over, since a waiting delete job would otherwise purge the new file. 0 is
// returned when none is left.
uint16_t TNodFlashDisk::NewFileId() {
  for (uint32_t id = 1; id < 0xFFFF; ++id) {
    if (FindFileById(static_cast<uint16_t>(id)) == nullptr && !JobUsesId(static_cast<uint16_t>(id)))
      return static_cast<uint16_t>(id);
  }
  return 0;
}

// Sectors of a file lie in no fixed order, so each chunk is looked up over all members. Only valid
// sectors count; one still being written or discarded is passed over.
const uint8_t* TNodFlashDisk::FindChunk(uint16_t id, uint16_t chunk, uint16_t& sector) {
  for (uint32_t s = 0; s <= highest_member_; ++s) {
    const uint8_t* p = SectorAddress(s);
    if (p == nullptr) continue;
    TFlashSectorHeader h = ReadSectorHeader(p);
    if (h.FileId == id && h.Chunk == chunk && h.State() == kSectorValid) {
      sector = static_cast<uint16_t>(s);
      return p;
    }
  }
  sector = 0;
  return nullptr;
}

// Follows chunks 0, 1, 2 and so on up to the one marked last and adds up the content size. This is
// no pure query: a chain that starts but does not end properly is deleted, at once or through a
// job. A missing chunk 0 is reported without deleting anything.
bool TNodFlashDisk::GetFileChain(uint16_t id, TFlashChainMap& map, bool purge_now) {
  map.Count = 0;
  map.Total = 0;
  map.Status = kChainNoId;
  map.Entries.clear();
  if (id == 0) return false;
  map.Status = kChainBroken;
  uint32_t limit = std::min<uint32_t>(sector_count_, kFlashMaxChunks);
  bool last = false;
  for (uint32_t i = 0; i < limit; ++i) {
    uint16_t sector;
    const uint8_t* p = FindChunk(id, static_cast<uint16_t>(i), sector);
    if (p == nullptr) {
      map.Status = i == 0 ? kChainNoChunk0 : kChainBroken;
      break;
    }
    TFlashSectorHeader h = ReadSectorHeader(p);
    // Used is cut to what a sector can hold, so a damaged header cannot lead a reader past the
    // sector's end.
    uint32_t used = std::min(h.Used, PayloadPerSector());
    // The file header in chunk 0 is not content: a file of two chunks has the size (used0 -
    // kFlashFileHeader) + used1.
    map.Total += i == 0 ? (used < kFlashFileHeader ? 0 : used - kFlashFileHeader) : used;
    map.Entries.push_back({static_cast<int16_t>(sector), kMarkUntouched});
    map.Count = static_cast<uint16_t>(map.Entries.size());
    map.Status = kChainComplete;
    if (h.Last()) {
      last = true;
      break;
    }
  }
  // A chain without its last chunk is broken as well.
  if (map.Status == kChainComplete && !last) map.Status = kChainBroken;
  if (map.Status == kChainBroken) {
    if (purge_now)
      PurgeFileId(id);
    else
      new TFlashAgentDelete(this, id);
  }
  return map.Status == kChainComplete;
}

void TNodFlashDisk::PurgeFileId(uint16_t id) {
  if (id == 0) return;
  for (uint32_t s = 0; s <= highest_member_; ++s) {
    const uint8_t* p = SectorAddress(s);
    if (p == nullptr) continue;
    TFlashSectorHeader h = ReadSectorHeader(p);
    if (h.FileId != id || h.State() == kSectorFree) continue;
    // DiscardSector zeroes the flags and queues the erase. A sector with zero flags needs just the
    // erase job, unless one is waiting.
    if (h.Flags != 0)
      DiscardSector(s);
    else if (!EraseQueued(s))
      new TFlashAgentClearSector(this, static_cast<uint16_t>(s));
  }
}

bool TNodFlashDisk::WriteFile(const std::string& name, TBuffer& content) {
  // Tested before FindFile, so a refused write leaves no new node behind. The sectors of an
  // existing version of the file are not counted as free.
  if (FreeBytes() <= static_cast<uint64_t>(content.Size()) + kFlashWriteReserve) return false;
  TNodFlashFile* file = FindFile(name, true);
  return file != nullptr && file->Write(content);
}

bool TNodFlashDisk::ReadFile(const std::string& name, TBuffer& buffer) {
  TNodFlashFile* file = FindFile(name, false);
  return file != nullptr && file->ReadInto(0, &buffer);
}

bool TNodFlashDisk::DeleteFile(const std::string& name) {
  TNodFlashFile* file = FindFile(name, false);
  if (file == nullptr) return false;
  // Freeing the node queues the job that deletes the sectors, see the free stage of TNodFlashFile.
  DeleteChild(file);
  return true;
}

int64_t TNodFlashDisk::FileSize(const std::string& name) {
  TNodFlashFile* file = FindFile(name, false);
  return file != nullptr ? static_cast<int64_t>(file->ContentSize()) : -1;
}

bool TNodFlashDisk::RenameFile(const std::string& old_name, const std::string& new_name) {
  if (new_name.empty() || FindFile(new_name, false) != nullptr) return false;
  TNodFlashFile* file = FindFile(old_name, false);
  if (file == nullptr) return false;
  file->SetFileName(new_name);
  return true;
}

// Stores the block twice, at its fixed offset and at the very end of the image. It needs an idle
// disk, because it erases and writes directly instead of through jobs.
bool TNodFlashDisk::WriteSystemBlock(const TBuffer& block) {
  if (state_ != kDiskIdle || block.Size() != kFlashSystemBlockSize) return false;
  if (image_size_ < kFlashSystemBlockOffset + kFlashSystemBlockSize || sector_size_ == 0) return false;
  // EraseSector calls IdleHook, so other code may run in between; the busy state keeps a second
  // system write out.
  state_ = kDiskBusy;
  uint8_t* base = image_.data();
  uint32_t a = kFlashSystemBlockOffset / sector_size_;
  uint32_t b = (image_size_ - kFlashSystemBlockSize) / sector_size_;
  bool ok = EraseSector(base + static_cast<size_t>(a) * sector_size_);
  // The call stands before "&& ok" so that it runs even if the step before it failed; both copies
  // are attempted in any case.
  ok = EraseSector(base + static_cast<size_t>(b) * sector_size_) && ok;
  ok = Program(block.Data(), base + kFlashSystemBlockOffset, kFlashSystemBlockSize) && ok;
  ok = Program(block.Data(), base + image_size_ - kFlashSystemBlockSize, kFlashSystemBlockSize) && ok;
  state_ = kDiskIdle;
  return ok;
}

// Replaces the system image at the start of the flash. The length comes from the image itself:
// 200000 bytes with 64 KiB sectors give n = 4, so sectors 0 to 3 are erased. n may not exceed
// system_sector_, which keeps the system sector untouched. sectors stays 0 if the image is
// refused.
bool TNodFlashDisk::WriteSystemImage(const TBuffer& image, uint16_t& sectors) {
  sectors = 0;
  if (state_ != kDiskIdle) return false;
  state_ = kDiskBusy;
  // The size test also has to come before Get32, which reads the length from inside the image.
  if (image.Size() <= 65535 || image.Size() >= kSystemImageLimit) {
    state_ = kDiskIdle;
    return false;
  }
  uint32_t length = Get32(image.Data() + kSystemImageLengthOffset);
  uint32_t n = length / sector_size_ + 1;
  if (length == 0 || length > image.Size() || n < 1 || n > system_sector_) {
    state_ = kDiskIdle;
    return false;
  }
  sectors = static_cast<uint16_t>(n);
  for (uint32_t s = 0; s < n; ++s) {
    IdleHook();
    EraseSector(image_.data() + static_cast<size_t>(s) * sector_size_);
  }
  bool ok = Program(image.Data(), image_.data(), length);
  RebuildSectorSet();
  state_ = kDiskIdle;
  return ok;
}

// Builds the file nodes from the sectors that hold chunk 0, as the file name is stored there.
// Later chunks are reached through the chain when the file is read.
void TNodFlashDisk::ScanFiles() {
  for (uint32_t s = 0; s <= highest_member_; ++s) {
    const uint8_t* p = SectorAddress(s);
    if (p == nullptr) continue;
    TFlashSectorHeader h = ReadSectorHeader(p);
    // A sector left "being written" by an interrupted save holds no complete chunk.
    if (h.State() == kSectorWriting && (h.Flags & 0xFFF0) == 0xFFF0) {
      DiscardSector(s);
      continue;
    }
    if (h.FileId == 0 || h.FileId == 0xFFFF || h.Chunk != 0 || h.State() != kSectorValid) continue;
    // A second chunk 0 with the ID of a known file cannot belong to its chain and is erased.
    if (FindFileById(h.FileId) != nullptr) {
      new TFlashAgentClearSector(this, static_cast<uint16_t>(s));
      continue;
    }
    const uint8_t* area = p + kFlashSectorHeader;
    // The file header starts with a length byte and the name. The cap of 127 keeps a damaged
    // length inside the 128 bytes before the date.
    std::string name(reinterpret_cast<const char*>(area + 1), std::min<uint8_t>(area[0], 127));
    std::replace(name.begin(), name.end(), '~', '.');
    TNodFlashFile* file = FindFile(name, true);
    if (file == nullptr) continue;
    if (file->Loaded() && file->FileId() != h.FileId) {
      // Two stored files of one name: the first one found is kept, the other is left untouched.
      Report("two files are named " + name + "; the one with ID " + std::to_string(h.FileId) + " is ignored");
      continue;
    }
    // The stored ID must replace the one given at the node's start before ReadInto looks for the
    // chain; mode 1 then fills in size, date and state without copying content.
    file->SetFileId(h.FileId);
    file->ReadInto(1, nullptr);
  }
}

TNodFlashDisk* CreateFlashDisk(TNod* parent, int32_t id, const std::string& name, uint16_t sector_count,
                               uint32_t sector_size, THostFiles* files, TFlashImageRead* read) {
  if (parent == nullptr) return nullptr;
  // RebuildSectorSet keeps the system sector and the last sector away from files, so with fewer
  // than three sectors there would be no room for any.
  if (sector_size < 4096 || sector_size > 1048576 || sector_count < 3) return nullptr;
  // image_size_ has 32 bits, so the product is tested in 64 bits before Setup computes it.
  if (static_cast<uint64_t>(sector_count) * sector_size > 0xFFFFFFFFull) return nullptr;
  TNod* node =
      parent->DeclareNamedChild(id, ClassTNodFlashDiskApp, kNodNewFlags | kNodBuiltIn, CutText(name, 19));
  auto* disk = dynamic_cast<TNodFlashDisk*>(node);
  if (disk == nullptr) return nullptr;
  disk->Setup(sector_count, sector_size, files, read);
  return disk;
}

// The record takes effect in memory at once, while the copy on the disk waits for the job.
// ReadIdentityRecord therefore looks through the queued jobs first.
void SaveIdentityRecord(TNodFlashDisk* disk, const uint8_t* record) {
  if (disk == nullptr || record == nullptr) return;
  new TFlashAgentQ7HH(disk, record);
  IdentityRecordFromBytes(std::span<const uint8_t>(record, kIdentityRecordSize), CurrentIdentity());
}

bool ReadIdentityRecord(TNodFlashDisk* disk, uint8_t* record) {
  if (disk == nullptr || record == nullptr) return false;
  const uint8_t* found = nullptr;
  // The walk does not stop at the first hit: with several header jobs queued, the last one in the
  // list counts.
  for (TFlashAgent* job = disk->Jobs(); job != nullptr; job = job->NextJob())
    if (auto* header = dynamic_cast<TFlashAgentQ7HH*>(job)) found = header->Record();
  uint32_t size = disk->SectorSize();
  if (found == nullptr) {
    // Where the header job writes it: 64 KiB before the end of the last sector.
    if (disk->Image() == nullptr || size < 65536 || size > 1048576 || disk->ImageSize() < 1048576)
      return false;
    // 32 sectors of 64 KiB give 31 * 65536 = 2031616, the start of the last sector; 16 sectors of
    // 128 KiB give 15 * 131072 + 65536, the same place.
    found = disk->Image() + static_cast<size_t>(disk->SectorCount() - 1u) * size + size - 65536;
  }
  // The marker and the size are tested before anything is copied, so record is left unchanged when
  // the function fails.
  TIdentityRecord check;
  if (!IdentityRecordFromBytes(std::span<const uint8_t>(found, kIdentityRecordSize), check) ||
      check.Marker != kIdentityMarker || check.RecordSize != kIdentityRecordSize)
    return false;
  std::memcpy(record, found, kIdentityRecordSize);
  return true;
}

bool RecallDiskIdentity(TNodFlashDisk* disk) {
  uint8_t record[kIdentityRecordSize];
  TIdentityRecord stored;
  if (!ReadIdentityRecord(disk, record) ||
      !IdentityRecordFromBytes(std::span<const uint8_t>(record, kIdentityRecordSize), stored))
    return false;
  TIdentityRecord& id = CurrentIdentity();
  // The sector count and size of the current identity are kept, so a stored record does not change
  // the geometry in use.
  stored.FlashSectorCount = id.FlashSectorCount;
  stored.FlashSectorSize = id.FlashSectorSize;
  id = stored;
  return true;
}

// The admission rule belongs to the machine's own disk; for any other disk, or without the
// machine's nodes, every file is admitted.
bool FlashAdmitsFile(const TNodFlashDisk* disk, const std::string& name, uint64_t size) {
  THard_DM250* hard = HardDM250();
  TNodHard* node = GlobalHardNode();
  if (hard == nullptr || node == nullptr || node->FlashDisk() != disk) return true;
  return hard->AdmitsFile(name, size);
}

// The extension, the package and the admission are tested before FindFile may create a node, so a
// refused package leaves nothing behind.
bool StoreAppPackage(TNodFlashDisk* disk, TBuffer& package, const std::string& file_name) {
  if (disk == nullptr || !SameText(THard::ExtractFileExt(file_name), FileKindExt(kFileKindAppPackage)) ||
      !AppPackageValid(&package) || !FlashAdmitsFile(disk, file_name, package.Size()))
    return false;
  TNodFlashFile* file = disk->FindFile(file_name, true);
  if (file == nullptr || !file->Write(package)) return false;
  // The package becomes the start application of the next start.
  if (THard* hard = Hard()) {
    hard->ConfigWriteStr("SYSTEM", "APP_START", file->GetFileName());
    hard->ConfigSave();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// TNodFlashFile

void TNodFlashFile::SetName(std::string_view name) {
  TNodForWEB::SetName(name);
  // The file name follows the node name only the first time. Later renames of the node keep it,
  // since it may be longer than a node name can be.
  if (file_name_.empty()) file_name_ = GetName();
  std::replace(file_name_.begin(), file_name_.end(), '~', '.');
}

void TNodFlashFile::HandleStage(uint8_t stage) {
  TNodForWEB::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      loaded_ = false;
      state_ = kFileInit;
      disk_ = nullptr;
      // Goes up the parents to the nearest disk. Without one disk_ stays nullptr, and reading and
      // writing are refused.
      for (TNod* p = Parent(); p != nullptr && disk_ == nullptr; p = p->Parent())
        disk_ = dynamic_cast<TNodFlashDisk*>(p);
      break;
    }
    case kNodStageStart:
      MakeTransient();
      // A provisional ID for a new file; for a file found on the disk ScanFiles replaces it with
      // the stored one.
      if (file_id_ == 0 && disk_ != nullptr) file_id_ = disk_->NewFileId();
      break;
    case kNodStageFree:
      if (disk_ != nullptr) {
        // Must come before the node is gone, as queued jobs may still point to it. The delete job
        // below is given the ID, not the node.
        disk_->ForgetFile(this);
        // Removing a file from a running disk deletes its sectors; a disk that stops (the tree is freed)
        // keeps its files.
        if (disk_->DiskState() == kDiskIdle || disk_->DiskState() == kDiskBusy)
          if (file_id_ != 0) new TFlashAgentDelete(disk_, file_id_);
      }
      break;
    default:
      break;
  }
}

std::string TNodFlashFile::GetLabel() const {
  return CutText(file_name_, 63);
}

bool TNodFlashFile::GetValue(TZODValue& value) {
  if (state_ == kFileBusy) return false;
  ResetScratchBuffer();
  TBuffer* scratch = ScratchBuffer();
  if (scratch == nullptr || !ReadInto(0, scratch)) return false;
  // The settings file leaves the program (a download, a web or FTP read) without its secrets.
  if (SameText(file_name_, THard_DM250::kSettingsFile)) DropSecretSettings(*scratch);
  ValueFromBlob(value, scratch);
  return true;
}

bool TNodFlashFile::SetValue(const TZODValue& value) {
  TBuffer* bytes = ValueAsBuffer(value);
  TBuffer copy;
  // The bytes are copied first, so the admission test and the write work on the node's own buffer.
  // A value without bytes leads to an empty file.
  if (bytes != nullptr && bytes->Size() > 0 && !copy.Append(bytes->Data(), bytes->Size())) return false;
  if (!FlashAdmitsFile(disk_, file_name_, copy.Size())) return false;
  return Write(copy);
}

// Does nothing unless the node is running. The node name and the file name change at once; the
// stored name follows through a job.
void TNodFlashFile::SetFileName(std::string_view name_in) {
  std::string name = CutText(name_in, 127);
  if (name.empty() || State() != kNodStateRunning) return;
  if (!SameText(FlashStoredName(name), GetName())) {
    std::string node_name = FlashFileNodeName(Parent(), name);
    if (!node_name.empty()) Rename(node_name);
  }
  if (name == file_name_) return;
  file_name_ = name;
  // A file still in its initial state has nothing stored, so the new name simply waits for its
  // first write. Otherwise the file stays busy until the rename job is done.
  if (state_ != kFileInit && disk_ != nullptr) {
    new TFlashAgentRename(this);
    state_ = kFileBusy;
  }
}

// Mode 0 reads the content into buffer; mode 1 checks the chain and refreshes size, date, chunk
// count and state. The buffer is emptied first, so it holds no old content after a failure.
bool TNodFlashFile::ReadInto(int mode, TBuffer* buffer) {
  if (buffer != nullptr) buffer->Resize(0, true);
  if (disk_ == nullptr || disk_->DiskState() == kDiskStopped || disk_->Image() == nullptr) return false;
  // Reading waits only for jobs that work on this file; other jobs do not touch its sectors.
  if (disk_->JobUsesId(file_id_)) return false;
  // Set in advance for the return below where no memory can be reserved; the other ways out set a
  // state of their own.
  state_ = kFileErrMem;
  TFlashChainMap map;
  disk_->GetFileChain(file_id_, map);
  if (map.Status != kChainComplete) {
    state_ = map.Status;
    return false;
  }
  // An empty file reserves nothing and still succeeds, but mode 0 needs a buffer in any case.
  if (mode == 0 && (buffer == nullptr || (map.Total > 0 && !buffer->Reserve(map.Total)))) return false;
  state_ = kFileOk;
  chunks_ = map.Count;
  size_ = map.Total;
  loaded_ = true;
  uint32_t payload = disk_->PayloadPerSector();
  for (uint16_t i = 0; i < map.Count; ++i) {
    const uint8_t* p = disk_->SectorAddress(static_cast<uint32_t>(map.Entries[i].Sector));
    if (p == nullptr) continue;
    uint32_t used = std::min(ReadSectorHeader(p).Used, payload);
    const uint8_t* data;
    uint32_t n;
    if (i == 0) {
      // The date follows the 128 bytes of the name field, and the content starts behind the whole
      // file header.
      date_ = Get32(p + kFlashSectorHeader + 128);
      data = p + kFlashSectorHeader + kFlashFileHeader;
      n = used < kFlashFileHeader ? 0 : used - kFlashFileHeader;
    } else {
      data = p + kFlashSectorHeader;
      n = used;
    }
    if (mode == 0 && n > 0 && !buffer->Append(data, n)) {
      // The part read so far is dropped, so a caller does not take it for the whole file.
      buffer->Resize(0, true);
      state_ = kFileErrMem;
      return false;
    }
  }
  return true;
}

// Only queues the write; true means accepted, not stored. Setting the busy state makes a second
// write fail until the job has finished.
bool TNodFlashFile::Write(TBuffer& content) {
  if (state_ == kFileBusy || disk_ == nullptr || disk_->DiskState() == kDiskStopped) return false;
  new TFlashAgentWrite(this, content);
  state_ = kFileBusy;
  return true;
}

// Checks by reading without a buffer, which also refreshes the node's state and size. It returns
// false as well while a job works on this file, so false does not prove damage.
bool TNodFlashFile::Intact() {
  return ReadInto(1, nullptr);
}
