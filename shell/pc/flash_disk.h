// The emulated flash disk: the controller's NOR flash kept in memory and mirrored to one image file on the
// host ("param/orvo-Data-PC.Flash" under the application folder).
//
// The emulation keeps the flash rules, so that files have the controller's layout: fixed-size sectors, an
// erased byte reads 0xFF, programming only clears bits, each member sector starts with a 10-byte header
// (file ID, chunk number, used bytes, flags; little-endian) and a file is a chain of sectors whose chunk 0
// carries a 132-byte file header (name with "." stored as "~", date). The disk is a node (TNodFlashDisk,
// created by the hardware node) and each file a child node (TNodFlashFile), rebuilt from the sectors at
// every start. Changes are flash jobs (shell/flash_jobs.h) that run one step per 10 ms cycle.
//
// Safety rules of this implementation:
// - the image file is always replaced whole through a temporary file that is flushed and renamed, so a
//   crash leaves the previous or the new image, never a mix; a failed save is reported and retried;
// - while running, a save is spread over the cycles so that no tick of the main loop waits for the whole
//   image: it takes a consistent snapshot (a block of the image that is about to change before its piece
//   was handed over is copied first, copy on write), hands a piece per cycle to the helper thread of the
//   host file writer, which writes, flushes and renames the file (touching nothing of the tree) while the
//   cycles go on; at stop a save in
//   progress is completed, and the image is written once more only when it changed since that
//   snapshot (or was never written);
// - an existing image file that cannot be read, has the wrong size or does not hold a flash image is
//   renamed aside (never overwritten) and reported; what could be read of it is kept;
// - a sector is programmed with the state "being written" and becomes valid only in the step that completes
//   it; the start-up scan discards sectors left "being written" by an interrupted save;
// - at stop, queued jobs are run to their end before the image is saved, so a restart or quit loses none.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "kernel/buffer.h"
#include "nodes/named.h"
#include "shell/pc/flash_journal.h"
#include "web/files/user_files.h"

class TFlashAgent;
class THTMLBuffer;
class TMonitor;
class TNodFlashFile;

// Layout constants.
constexpr uint32_t kFlashSectorHeader = 10;
constexpr uint32_t kFlashFileHeader = 132;
constexpr uint16_t kFlashMaxMembers = 4064;
constexpr uint16_t kFlashMaxChunks = 2048;
constexpr uint32_t kFlashSystemBlockOffset = 0xF0000;
constexpr uint32_t kFlashSystemBlockSize = 65536;
constexpr uint32_t kFlashWriteReserve = 5242880;  // WriteFile keeps this many bytes free
constexpr uint32_t kFlashSavePiece = 2u << 20;    // bytes of the image handed to the host per cycle
// Bytes of the image copied at once before their first change while a save holds them (a piece is this many
// blocks): small, so that a change during a save copies little into memory that is cheap to get.
constexpr uint32_t kFlashSaveBlock = 64u << 10;
static_assert(kFlashSavePiece % kFlashSaveBlock == 0);
static_assert(kFlashSaveBlock == kFlashJournalBlock);
constexpr size_t kFlashSpareCopies = 32;  // block copies kept between saves for the next changes
// Host name of the image file, relative to the application folder.
inline constexpr const char* kFlashImageFileName = "param/orvo-Data-PC.Flash";

// Sector states (bits 0..2 of the flags word).
enum : uint8_t {
  kSectorDiscarded = 0,
  kSectorValid = 4,
  kSectorWriting = 6,
  kSectorFree = 7,
};
constexpr uint16_t kFlagsLast = 0xFFFC;  // valid, last chunk
constexpr uint16_t kFlagsMore = 0xFFF4;  // valid, more chunks follow
constexpr uint16_t kFlagsStateMask = 0x0007;
constexpr uint16_t kFlagsLastBit = 0x0008;

// File states (TNodFlashFile::State).
enum : uint8_t {
  kFileInit = 0,
  kFileOk = 1,
  kFileBusy = 2,
  kFileErrMem = 3,
  kFileErrWri = 4,
  kFileErrPLo = 5,
  kFileErrFul = 6,
  kFileErrID = 7,
  kFileErrFou = 8,
};
// The 7-character console text and the system-wide result code of a file state.
const char* FlashFileStateText(uint8_t state);
uint8_t FlashFileStateResult(uint8_t state);

// Disk states.
enum : uint8_t {
  kDiskNotStarted = 0,
  kDiskIdle = 1,
  kDiskBusy = 2,
  kDiskStopped = 3,
};

struct TFlashSectorHeader {
  uint16_t FileId = 0xFFFF;
  uint16_t Chunk = 0xFFFF;
  uint32_t Used = 0xFFFFFFFF;
  uint16_t Flags = 0xFFFF;
  uint8_t State() const { return static_cast<uint8_t>(Flags & kFlagsStateMask); }
  bool Last() const { return (Flags & kFlagsLastBit) != 0; }
};
TFlashSectorHeader ReadSectorHeader(const uint8_t* sector);
void WriteSectorHeader(uint8_t* sector, const TFlashSectorHeader& header);

// Chain map of a file: its sectors in chunk order, and the marks the jobs set on them.
enum : uint8_t {
  kChainNoChunk0 = 0,
  kChainComplete = 1,
  kChainBroken = 5,
  kChainNoId = 7,
};
enum : uint8_t {
  kMarkUntouched = 0,
  kMarkUnchanged = 1,
  kMarkInPlace = 2,
  kMarkReplaced = 3,
};
struct TFlashChainEntry {
  int16_t Sector = 0;
  uint8_t Mark = kMarkUntouched;
};
struct TFlashChainMap {
  uint16_t Count = 0;
  uint32_t Total = 0;
  uint8_t Status = kChainNoId;
  std::vector<TFlashChainEntry> Entries;
};

// True when programming `fresh` over `current` only clears bits; `identical` tells whether nothing changes.
bool CanProgram(const uint8_t* fresh, const uint8_t* current, uint32_t length, bool& identical);

// The name stored in a file header: "." becomes "~", cut to 127 characters.
std::string FlashStoredName(const std::string& file_name);
// A node name for a file name: shorter than 20 characters gives itself with "." turned into "~"; a longer
// one "FILE" + a number unused below the parent + "~" + the extension (at most 7), cut to 19.
std::string FlashFileNodeName(const TNod* parent, const std::string& file_name);

// Memory for the image: mapped with transparent huge pages where the host
// offers them, so that touching 64 MiB takes a few dozen page faults instead of thousands; or a private
// mapping of the image file, whose pages are read when first touched (a start reads the sector headers and
// the files it opens, not the whole erased image) and copied when first changed (the file itself is only
// ever replaced, through a temporary file renamed over it, never written through the mapping).
class TFlashMemory {
 public:
  TFlashMemory() = default;
  ~TFlashMemory() { Release(); }
  TFlashMemory(TFlashMemory&& other) noexcept { *this = std::move(other); }
  TFlashMemory& operator=(TFlashMemory&& other) noexcept;
  TFlashMemory(const TFlashMemory&) = delete;
  TFlashMemory& operator=(const TFlashMemory&) = delete;

  // Replaces the memory by `size` bytes of `fill` (nothing on size 0); false (empty) when it cannot be had.
  bool Assign(size_t size, uint8_t fill);
  // Replaces the memory by a private mapping of the first `size` bytes of the open file; false (empty) when
  // it cannot be mapped.
  bool MapFile(int fd, size_t size);
  void Release();
  // The standard container names, so that range-for and the standard algorithms take the memory.
  // NOLINTBEGIN(readability-identifier-naming)
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  // NOLINTEND(readability-identifier-naming)

 private:
  void* map_ = nullptr;
  size_t map_size_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The image file's bytes as read at one moment, with what identified the file then: a disk that finds the
// same file unchanged takes the bytes over instead of reading the file again (the start-up reads the settings
// out of the image before the tree and its disk exist).
struct TFlashImageRead {
  TFlashMemory Bytes;
  struct stat File {};
  // True when `now` is the same file, unchanged since the read (device, inode, size, modification time).
  bool SameFile(const struct stat& now) const;
};
// Maps the image file kept in `files` (read on demand); false when it cannot be opened or mapped, is not a
// regular file or does not hold exactly `size` bytes.
bool ReadFlashImageFile(THostFiles& files, size_t size, TFlashImageRead& read);

// The disk is the store of its files for every user: a web file put into it (by FTP, a page, a formula) is
// one of its flash files, found by the console, the pages and whoever reads a file through the hardware
// object.
class TNodFlashDisk : public TNodFolder, public TWebFileStore {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // TWebFileStore: FindFile with create.
  TNod* StoreFile(std::string_view name) override;

  // Sets the geometry and loads the image from the image file kept in `files` (nil: memory only). The bytes
  // of `read`, when given, are taken over instead: by a memory-only disk always, else when they are those
  // of the image file as it is now. Called once by CreateFlashDisk.
  void Setup(uint16_t sector_count, uint32_t sector_size, THostFiles* files, TFlashImageRead* read);
  // Hands the image over to `out` when nothing changed it since the disk took it and no job waits to
  // change it (a memory-only disk that only read); the disk then holds no image. False (the disk keeps it)
  // otherwise.
  bool GiveBackImage(TFlashMemory& out);

  // ---- geometry and image
  uint8_t* Image() { return image_.empty() ? nullptr : image_.data(); }
  uint32_t ImageSize() const { return image_size_; }
  uint16_t SectorCount() const { return sector_count_; }
  uint32_t SectorSize() const { return sector_size_; }
  uint32_t PayloadPerSector() const { return sector_size_ - kFlashSectorHeader; }
  uint16_t SystemBlockSector() const { return system_sector_; }
  uint16_t MemberCount() const { return member_count_; }
  uint16_t HighestMember() const { return highest_member_; }
  bool IsMember(uint32_t sector) const;
  uint8_t DiskState() const { return state_; }
  bool LastEraseFailed() const { return last_erase_failed_; }
  void SetLastEraseFailed(bool on) { last_erase_failed_ = on; }
  // True while the image file does not hold the current image (changes not saved, or a save under way).
  bool ImageChanged() const { return image_changed_ || save_step_ != kSaveIdle; }
  // True while a save of the image file is under way.
  bool Saving() const { return save_step_ != kSaveIdle; }
  uint16_t VendorId() const { return vendor_id_; }
  uint16_t DeviceId() const { return device_id_; }

  // ---- flash primitives
  uint8_t* SectorAddress(uint32_t sector);
  bool SectorFlags(uint32_t sector, uint16_t& flags);
  TFlashSectorHeader SectorHeader(uint32_t sector);
  bool IsErased(uint32_t sector);
  bool FindFreeSector(uint16_t& sector);
  uint32_t FreeSectorCount();
  uint64_t FreeBytes();
  uint32_t JobCount() const;
  bool IsIdle() const { return state_ == kDiskIdle && jobs_ == nullptr; }
  bool Program(const uint8_t* source, uint8_t* target, uint32_t length);
  void EraseStart(uint8_t* sector_address);
  bool EraseDone(uint8_t* sector_address, bool& success);
  bool EraseSector(uint8_t* sector_address);
  bool EraseAll();
  void ReadIds();
  bool DiscardSector(uint32_t sector);
  void RebuildSectorSet();

  // ---- files
  TNodFlashFile* FindFile(const std::string& name, bool create);
  TNodFlashFile* FindFileById(uint16_t id);
  uint16_t NewFileId();
  // Header of the first valid member sector with the file ID and chunk; nullptr (sector 0) when none.
  const uint8_t* FindChunk(uint16_t id, uint16_t chunk, uint16_t& sector);
  // Builds the chain map; true when complete. A broken chain is purged: by a queued delete job, or at once
  // with `purge_now` (a job about to write the file must not have its new version purged afterwards).
  bool GetFileChain(uint16_t id, TFlashChainMap& map, bool purge_now = false);
  // Discards every member sector that carries the file ID (the delete job's work).
  void PurgeFileId(uint16_t id);
  bool WriteFile(const std::string& name, TBuffer& content);
  bool ReadFile(const std::string& name, TBuffer& buffer);
  bool DeleteFile(const std::string& name);
  int64_t FileSize(const std::string& name);
  bool RenameFile(const std::string& old_name, const std::string& new_name);
  bool WriteSystemBlock(const TBuffer& block);
  bool WriteSystemImage(const TBuffer& image, uint16_t& sectors);
  void ScanFiles();

  // ---- jobs
  TFlashAgent* Jobs() const { return jobs_; }
  void LinkJob(TFlashAgent* job);
  void UnlinkJob(TFlashAgent* job);
  // True when a queued job works on the file ID.
  bool JobUsesId(uint16_t id) const;
  // True when an erase job for the sector is queued.
  bool EraseQueued(uint32_t sector) const;
  // Drops the references of queued jobs to a file node that goes away.
  void ForgetFile(TNodFlashFile* file);
  // One step of the first queued job (the disk's cycle does this every 10 ms).
  void RunJobStep();
  // Runs every queued job to its end (stop, and tests).
  void DrainJobs();
  // True when any file node reports a pending write (state 2).
  bool AnyFileBusy() const;
  // Content bytes the queued write jobs have still to program.
  uint64_t PendingWriteBytes() const;

  // ---- console device (registered at creation, so it is device 2 after a normal start)
  bool ConsoleDevice(TMonitor& console, uint8_t mode, std::string& text);
  // Checks and repairs the disk: drops the files whose chain is broken, queues an erase for every sector
  // whose state does not fit (a line per file and sector written into `report`).
  void Repair(std::string& report);

  // ---- image file
  // Writes the whole image to the image file now (a save under way is dropped and done again whole);
  // false (reported) when that failed.
  bool SaveImage();
  // The save rule of the cycle: at most every 10 s of uptime while the image changes, a save then goes on
  // one step per cycle (a piece of the image), then the flush and the rename run on a helper thread and a
  // later cycle collects their outcome.
  void SaveTick();
  // Returns when the helper thread of a save under way has written the pieces handed to it and, once it
  // has them all, has flushed and renamed the file (the next cycle then completes the save).
  void AwaitSaveHelper();
  // Completes a save under way at once; then, when the image changed since (or was never written), saves it
  // whole. False when a save failed.
  bool FlushImage();
  // What happened to the image file at load ("" when it loaded cleanly): shown by the pages.
  const std::string& LoadReport() const { return load_report_; }
  // Sweep step of the cycle (erases discarded sectors once after each start).
  void SweepStep();

 protected:
  ~TNodFlashDisk() override;

 private:
  void LoadImage(TFlashImageRead* read);
  bool HeaderPlausible(uint32_t sector) const;
  // Copy on write: called before the bytes [at, at + length) of the image change.
  void BeforeImageWrite(const uint8_t* at, size_t length);
  bool StartSave();
  // With `wait`, the helper thread is awaited where it is busy, instead of answered as still under way.
  bool SaveStep(bool wait);
  void SaveFailed();
  void SaveDone();
  // A block copy that the save no longer needs is kept for the next change (up to kFlashSpareCopies), so
  // that a change during a save seldom waits for fresh memory, and a cycle seldom gives memory back.
  void DropCopy(std::unique_ptr<uint8_t[]>& copy);
  void DropCopies();

  enum : uint8_t {
    kSaveIdle,
    kSaveWriting,
    kSaveFinishing,
    kSaveJournal,
    kSaveJournalFinishing,
    kSaveApplying
  };
  // Begins a journal save of the changed blocks when the image file holds the image of the last save and
  // few blocks changed since; false for a whole save.
  bool StartJournalSave();
  bool JournalStep(bool wait);
  // Completes the image file with a journal a cut save may have left, before a save that needs it whole.
  bool SettleJournal();
  void AddSectors(uint32_t from, uint32_t to);
  void Report(const std::string& text);
  void ConsoleInfo(TMonitor& console);
  void ConsoleDir(TMonitor& console);
  void ConsoleMap(TMonitor& console);
  void ConsoleWrite(TMonitor& console);

  TFlashMemory image_;  // sector n at offset n x sector size
  uint32_t image_size_ = 0;
  uint16_t system_sector_ = 0;
  uint16_t sector_count_ = 0;
  uint32_t sector_size_ = 0;
  uint16_t member_count_ = 0;
  uint16_t highest_member_ = 0;
  std::vector<bool> members_;
  uint16_t vendor_id_ = 0;
  uint16_t device_id_ = 0;
  uint8_t state_ = kDiskNotStarted;
  bool last_erase_failed_ = false;
  bool rescan_ = false;
  uint16_t sweep_ = 0;
  TFlashAgent* jobs_ = nullptr;
  bool image_changed_ = false;
  int32_t next_save_ = 0;
  THostFiles* files_ = nullptr;
  std::string load_report_;
  bool save_failed_ = false;
  // The save under way: its temporary file, the next piece to hand over, and the blocks copied before
  // they changed (nil for a block that has not changed since the save began).
  std::unique_ptr<THostFileWriter> writer_;
  uint8_t save_step_ = kSaveIdle;
  bool save_flush_folder_ = false;
  uint32_t save_piece_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> save_copies_;  // kFlashSaveBlock bytes each
  std::vector<std::unique_ptr<uint8_t[]>> spare_copies_;
  // Blocks (kFlashJournalBlock bytes) changed since the image file last received them, and whether the
  // image file holds the image as the last save (or the load) left it, as `base_status_` identifies it.
  std::vector<bool> dirty_;
  bool base_ok_ = false;
  struct stat base_status_ {};
  // The journal save under way: the journal's bytes, how many were handed over, and its helper; a journal
  // may be on the host that the image file does not hold yet (a journal save cut or failed).
  std::vector<uint8_t> journal_;
  size_t journal_queued_ = 0;
  bool journal_on_host_ = false;
  TFlashJournalApply apply_;
};

// A file of the flash disk: a web file whose content is the stored version, so that it is served under
// its path with the content kind of its name (else of its content).
class TNodFlashFile : public TNodForWEB {
 public:
  const TNodClass& Class() const override;
  void SetName(std::string_view name) override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  uint32_t GetValueSize() override { return size_; }
  void WritePage() override;

  std::string GetFileName() const override { return file_name_; }
  // Renames the file (a rename job when it is stored); nothing for an empty name or a node not running.
  void SetFileName(std::string_view name) override;
  uint32_t ContentSize() const override { return size_; }
  int32_t FileDate() const override { return static_cast<int32_t>(date_); }

  // Reads the stored version: mode 0 into the buffer (nil: a buffer is made), mode 1 checks only.
  // A read is refused while the disk is stopped or a queued job works on this file.
  bool ReadInto(int mode, TBuffer* buffer);
  // Queues a write of the content (moved out of the given buffer); false while a write is pending.
  bool Write(TBuffer& content);
  uint8_t GetState() const { return FlashFileStateResult(state_); }

  uint8_t FileState() const { return state_; }
  void SetFileState(uint8_t state) { state_ = state; }
  bool Loaded() const { return loaded_; }
  uint16_t FileId() const { return file_id_; }
  void SetFileId(uint16_t id) { file_id_ = id; }
  uint32_t Date() const { return date_; }
  void SetDate(uint32_t date) { date_ = date; }
  uint16_t Chunks() const { return chunks_; }
  void SetChunks(uint16_t chunks) { chunks_ = chunks; }
  void SetSize(uint32_t size) { size_ = size; }
  TNodFlashDisk* Disk() const { return disk_; }
  // True when the stored version reads back complete (a check read).
  bool Intact();

 private:
  friend class TNodFlashDisk;
  uint8_t state_ = kFileInit;
  bool loaded_ = false;
  uint16_t file_id_ = 0;
  uint32_t date_ = 0;
  TNodFlashDisk* disk_ = nullptr;
  uint16_t chunks_ = 0;
  uint32_t size_ = 0;
  std::string file_name_;
};

class TNodFlashDiskXXX : public TNodFlashDisk {
 public:
  const TNodClass& Class() const override;
};
// The disk with its "Disk Management" page (shell/pc/flash_pages.cpp).
class TNodFlashDiskApp : public TNodFlashDiskXXX {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
  // Every cycle also starts the restart that button 5 asked for, once the disk has written what it had.
  void HandleStage(uint8_t stage) override;

  uint8_t FileFilter() const { return filter_; }
  bool RestartPending() const { return restart_pending_; }
  bool DeletingAll() const { return delete_all_; }

 private:
  void ApplyQueryActions(THTMLBuffer& page, int32_t code);
  bool ApplyUpload(THTMLBuffer& page, int32_t code, std::string& outcome);
  void ApplyPostedActions(THTMLBuffer& page, int32_t& code);
  void DeleteOneOfAll();
  void KillFile(THTMLBuffer& page, TNodFlashFile& file);
  void WriteFilesView(THTMLBuffer& page);
  void WriteConfigView(THTMLBuffer& page, int32_t code, const std::string& outcome);
  void WriteConfigList(THTMLBuffer& page, int32_t code);
  void WriteInfoPanel(THTMLBuffer& page, int32_t code);
  void WriteRestartView(THTMLBuffer& page);
  void WriteTabs(THTMLBuffer& page, int32_t code);

  // Starts the asked-for restart when nothing waits to be written; true when it did.
  bool RestartWhenWritten();

  uint8_t filter_ = 0;
  bool delete_all_ = false;
  bool restart_pending_ = false;  // button 5 was posted: restart once the settings are written
};

// True when the storage admission of the running hardware object (shell/pc/application_file.h) admits a
// file of the disk that becomes `size` bytes; a disk that is not the running hardware's (tests, tools)
// admits what its own floors admit.
bool FlashAdmitsFile(const TNodFlashDisk* disk, const std::string& name, uint64_t size);

// True once a flash disk could not save its image at stop (the program then ends with status 1).
bool FlashStopSaveFailed();

ORVO_NOD_CLASS(TNodFlashDisk);
ORVO_NOD_CLASS(TNodFlashDiskXXX);
ORVO_NOD_CLASS(TNodFlashDiskApp);
ORVO_NOD_CLASS(TNodFlashFile);

// Declares the built-in disk child of the hardware node, sets its geometry and loads its image from the
// image file in `files` (nil: memory only, for tests). Nil without a parent or with a geometry outside the
// limits (sector size 4096..1 MiB, at most 4064 member sectors).
// `read`: the image's bytes read already (see TNodFlashDisk::Setup).
TNodFlashDisk* CreateFlashDisk(TNod* parent, int32_t id, const std::string& name, uint16_t sector_count,
                               uint32_t sector_size, THostFiles* files, TFlashImageRead* read = nullptr);

// Stores an application package (a ".Q7APP" file that passes the package check) on the disk and makes it
// the start application of the next start (settings key SYSTEM.APP_START, saved); false when refused or
// when the write could not be queued. The content moves out of `package` once the write is queued.
bool StoreAppPackage(TNodFlashDisk* disk, TBuffer& package, const std::string& file_name);

// Queues the hardware header job with the 52-byte record and makes it the kernel's current record.
void SaveIdentityRecord(TNodFlashDisk* disk, const uint8_t* record);
// The identity record kept in the hardware header: the one the newest queued header job writes, else the
// one stored in the image. False when there is none (an erased or foreign header, or no image).
bool ReadIdentityRecord(TNodFlashDisk* disk, uint8_t* record);
// Takes the identity record the disk holds (ReadIdentityRecord) as the unit's identity, keeping the flash
// geometry the disk was made with; false, the identity unchanged, when the disk holds none.
bool RecallDiskIdentity(TNodFlashDisk* disk);
