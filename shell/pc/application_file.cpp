#include "shell/pc/application_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "host/log.h"
#include "host/settings_file.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "nodes/persistence.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/hard_nodes.h"

namespace {

// Room that WriteFile and AppendFile keep on the flash disk besides the content.
constexpr uint64_t kFileRoomReserve = 1000000;

// A buffer that holds an application file which is a container of the kind the tree stores, when the
// caller's buffer is such a container; true for any other buffer.
bool ContainerValid(TBuffer& buffer) {
  auto* container = dynamic_cast<TZQ7*>(&buffer);
  return container == nullptr || container->Verify();
}

bool CopyInto(const TBuffer& from, TBuffer& to) {
  to.Resize(0, true);
  return from.Size() == 0 || to.Append(from.Data(), from.Size());
}

}  // namespace

THard_DM250* HardDM250() {
  return dynamic_cast<THard_DM250*>(Hard());
}

THard_DM250::~THard_DM250() = default;

TNodFlashDisk* THard_DM250::Disk() const {
  TNodHard* node = GlobalHardNode();
  return node != nullptr ? node->FlashDisk() : nullptr;
}

bool THard_DM250::StoreIdentity() {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) return false;
  uint8_t record[kIdentityRecordSize];
  IdentityRecordToBytes(CurrentIdentity(),
                        std::span<uint8_t, kIdentityRecordSize>(record, kIdentityRecordSize));
  SaveIdentityRecord(disk, record);
  return true;
}

bool THard_DM250::RecallIdentity() {
  uint8_t record[kIdentityRecordSize];
  if (ReadIdentityRecord(Disk(), record))
    return RecallIdentityFromBytes(std::span<const uint8_t>(record, kIdentityRecordSize));
  DefaultIdentityRecord(CurrentIdentity());
  StoreIdentity();
  return false;
}

std::string THard_DM250::BackupName(const std::string& name) {
  return ChangeFileExt(name, kBackupExt);
}

// ---------------------------------------------------------------------------------------------------------
// Application file

bool THard_DM250::ReadAppFile(TBuffer& buffer) {
  TNodHard* node = GlobalHardNode();
  TNodFlashDisk* disk = Disk();
  if (node == nullptr || disk == nullptr) return false;
  FlashDiskStarted();
  // A save of an earlier tree that never ended is forgotten; its working file is reused by the next save.
  save_step_ = TSaveStep::kIdle;
  save_content_.Resize(0, true);
  std::string name = ConfigReadStr("SYSTEM", "FILE_ZQ7", node->AppFileName());
  node->SetAppFileName(name);
  name = node->AppFileName();
  failed_app_file_id_ = 0;
  TNodFlashFile* file = disk->FindFile(name, false);
  std::string why;
  bool refused = refuse_app_file_;
  refuse_app_file_ = false;
  if (file == nullptr) {
    why = "is missing";
  } else if (refused) {
    why = "holds records that were refused";
  } else if (!file->ReadInto(0, &buffer) || buffer.Size() == 0) {
    why =
        buffer.Size() == 0 && file->FileState() == kFileOk ? "is empty" : "cannot be read (it is incomplete)";
  } else if (!ContainerValid(buffer)) {
    why = "does not hold a valid configuration";
  } else {
    buffer.Seek(0);
    loaded_from_ = TLoadedFrom::kAppFile;
    SetFileStatus(kResultOk);
    return true;
  }
  if (file != nullptr) failed_app_file_id_ = file->FileId();
  // The backup copy stands in for a missing or damaged application file.
  std::string backup = BackupName(name);
  TNodFlashFile* copy = disk->FindFile(backup, false);
  if (copy != nullptr) {
    bool had = buffer.Size() > 0;
    std::unique_ptr<TBuffer> kept;
    if (had) kept = buffer.Clone();
    if (copy->ReadInto(0, &buffer) && buffer.Size() > 0 && ContainerValid(buffer)) {
      ShellLog("application file: " + name + " " + why + "; its backup " + backup + " was loaded instead");
      buffer.Seek(0);
      loaded_from_ = TLoadedFrom::kBackup;
      SetFileStatus(kResultOk);
      return true;
    }
    buffer.Resize(0, true);
    if (kept) buffer.Append(kept->Data(), kept->Size());
  }
  if (file != nullptr || copy != nullptr)
    ShellLog("application file: " + name + " " + why + " and no usable backup " + backup + " was found");
  loaded_from_ = TLoadedFrom::kNothing;
  buffer.Seek(0);
  return buffer.Size() > 0;
}

std::string THard_DM250::SaveWorkName(const std::string& name) {
  return CutText(name, 123) + ".new";
}

bool THard_DM250::WriteAppFile(TBuffer& buffer) {
  SetFileStatus(kResultErrorMemory);
  TNodHard* node = GlobalHardNode();
  TNodFlashDisk* disk = Disk();
  if (node == nullptr || disk == nullptr) return false;
  if (save_step_ != TSaveStep::kIdle) {
    SaveFailed("a save is still under way");
    return false;
  }
  const std::string name = node->AppFileName();
  TNodFlashFile* current = disk->FindFile(name, false);
  TNodFlashFile* work = disk->FindFile(SaveWorkName(name), false);
  if ((current != nullptr && current->FileState() == kFileBusy) ||
      (work != nullptr && work->FileState() == kFileBusy)) {
    SaveFailed("the application file is being written");
    return false;
  }
  if (!CopyInto(buffer, save_content_)) {
    SaveFailed("no memory for its content");
    return false;
  }
  // Only a complete application file that was not refused at load becomes the backup; otherwise the
  // backup is the last good version and stays.
  save_rotate_ = current != nullptr && current->FileId() != failed_app_file_id_ && current->Intact() &&
                 current->ContentSize() > 0;
  // Sectors the new file needs beyond what a working file left by an interrupted save already holds.
  const uint64_t payload = disk->PayloadPerSector();
  const uint64_t needed = (save_content_.Size() + kFlashFileHeader + payload - 1) / payload;
  const uint64_t reusable = work != nullptr ? work->Chunks() : 0;
  TNodFlashFile* backup = disk->FindFile(BackupName(name), false);
  if (save_rotate_ && backup != nullptr && needed >= disk->FreeSectorCount() + reusable) {
    // The backup makes room; the write starts once its sectors are erased.
    disk->DeleteFile(BackupName(name));
    save_step_ = TSaveStep::kMakingRoom;
  } else if (!StartSaveWrite(*disk)) {
    return false;
  }
  failed_since_start_ = false;
  SetFileStatus(kResultOk);  // from now on the status is that of the save under way
  return true;
}

bool THard_DM250::StartSaveWrite(TNodFlashDisk& disk) {
  TNodHard* node = GlobalHardNode();
  TNodFlashFile* work = node != nullptr ? disk.FindFile(SaveWorkName(node->AppFileName()), true) : nullptr;
  if (work == nullptr || !work->Write(save_content_)) {
    save_content_.Resize(0, true);
    SaveFailed("its working file could not be written");
    return false;
  }
  save_step_ = TSaveStep::kWriting;
  return true;
}

void THard_DM250::SaveCycle(TNodFlashDisk& disk) {
  TNodHard* node = GlobalHardNode();
  if (node == nullptr) return;
  const std::string name = node->AppFileName();
  switch (save_step_) {
    case TSaveStep::kIdle:
      return;
    case TSaveStep::kMakingRoom:
      if (disk.IsIdle()) StartSaveWrite(disk);
      return;
    case TSaveStep::kWriting: {
      TNodFlashFile* work = disk.FindFile(SaveWorkName(name), false);
      if (work != nullptr && (work->FileState() == kFileBusy || disk.JobUsesId(work->FileId()))) return;
      if (work == nullptr || work->FileState() != kFileOk || !work->Intact()) {
        const std::string why = work == nullptr ? std::string("its working file is gone")
                                                : "writing it ended with " +
                                                      ResultCodeText(FlashFileStateResult(work->FileState()));
        const uint8_t status =
            work != nullptr ? FlashFileStateResult(work->FileState()) : uint8_t{kResultErrorMedia};
        if (work != nullptr) disk.DeleteFile(SaveWorkName(name));
        save_step_ = TSaveStep::kIdle;
        SaveFailed(why);
        SetFileStatus(status);
        return;
      }
      // The new file is complete: the backup goes first, so that the renames find free sectors.
      if (save_rotate_ && disk.FindFile(BackupName(name), false) != nullptr)
        disk.DeleteFile(BackupName(name));
      save_step_ = TSaveStep::kDroppingBackup;
      return;
    }
    case TSaveStep::kDroppingBackup:
      if (disk.IsIdle()) RotateSavedFile(disk);
      return;
    case TSaveStep::kRenaming: {
      TNodFlashFile* saved = disk.FindFile(name, false);
      if (saved != nullptr && (saved->FileState() == kFileBusy || !disk.IsIdle())) return;
      save_step_ = TSaveStep::kIdle;
      if (saved == nullptr || saved->FileState() != kFileOk) {
        SaveFailed("the new file could not take the name " + name);
        return;
      }
      SaveSucceeded();
      return;
    }
  }
}

void THard_DM250::FinishSave() {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) return;
  // A save takes at most five steps (making room, writing, dropping the backup, renaming, done).
  for (int step = 0; step < 8 && save_step_ != TSaveStep::kIdle; ++step) {
    disk->DrainJobs();
    SaveCycle(*disk);
  }
}

void THard_DM250::RotateSavedFile(TNodFlashDisk& disk) {
  TNodHard* node = GlobalHardNode();
  const std::string name = node->AppFileName();
  if (disk.FindFile(name, false) != nullptr) {
    if (save_rotate_)
      disk.RenameFile(name, BackupName(name));
    else
      disk.DeleteFile(name);  // a damaged or refused file never becomes the backup
  }
  failed_app_file_id_ = 0;
  if (!disk.RenameFile(SaveWorkName(name), name)) {
    save_step_ = TSaveStep::kIdle;
    SaveFailed("the new file could not take the name " + name);
    return;
  }
  save_step_ = TSaveStep::kRenaming;
}

void THard_DM250::SaveSucceeded() {
  // A save refused while this one ran stays a failure: the tree it would have saved is newer.
  if (failed_since_start_) return;
  last_save_failed_ = false;
  save_failure_.clear();
  SetFileStatus(kResultOk);
}

void THard_DM250::SaveFailed(const std::string& why) {
  last_save_failed_ = true;
  failed_since_start_ = true;
  save_failure_ = why;
  TNodHard* node = GlobalHardNode();
  const std::string name = node != nullptr ? node->AppFileName() : std::string("the application file");
  ShellLog("saving the application file failed: " + why + "; " + name + " and its backup are kept");
  if (FileStatus() == kResultOk || FileStatus() == kResultBusy) SetFileStatus(kResultErrorUnknown);
}

bool THard_DM250::RefuseAppFile() {
  TNodHard* node = GlobalHardNode();
  TNodFlashDisk* disk = Disk();
  if (node == nullptr || disk == nullptr) return false;
  const std::string name = node->AppFileName();
  if (loaded_from_ != TLoadedFrom::kAppFile) {
    ShellLog("application file: the backup " + BackupName(name) + " holds records that were refused");
    return false;
  }
  TNodFlashFile* file = disk->FindFile(name, false);
  if (file != nullptr) failed_app_file_id_ = file->FileId();
  if (disk->FindFile(BackupName(name), false) == nullptr) {
    ShellLog("application file: " + name + " holds records that were refused and there is no backup " +
             BackupName(name));
    return false;
  }
  refuse_app_file_ = true;
  return true;
}

uint8_t THard_DM250::GetFileStatus() {
  // A failure recorded since the last read or started write (a refused file, a save that failed) stays
  // visible; a save under way is busy; otherwise the status is that of the application file's flash file.
  if (FileStatus() != kResultOk) return FileStatus();
  if (save_step_ != TSaveStep::kIdle) return kResultBusy;
  TNodHard* node = GlobalHardNode();
  TNodFlashDisk* disk = Disk();
  if (node == nullptr || disk == nullptr) return kResultEnd;
  TNodFlashFile* file = disk->FindFile(node->AppFileName(), false);
  return file != nullptr ? file->GetState() : uint8_t{kResultEnd};
}

bool THard_DM250::WritePending() {
  TNodFlashDisk* disk = Disk();
  return disk != nullptr && (disk->AnyFileBusy() || !tails_.empty() || save_step_ != TSaveStep::kIdle);
}

// ---------------------------------------------------------------------------------------------------------
// Files

uint64_t THard_DM250::DiskFree() {
  TNodFlashDisk* disk = Disk();
  return disk != nullptr ? disk->FreeBytes() : 0;
}

uint64_t THard_DM250::TreeEstimate() {
  TNodHard* node = GlobalHardNode();
  TNod* top = node != nullptr ? node->Root() : nullptr;
  const int32_t second = GetUptime();
  if (top != estimate_top_ || StoreChanges() != estimate_changes_ || second != estimate_second_) {
    tree_estimate_ = top != nullptr ? EstimateSavedSize(top) : 0;
    estimate_top_ = top;
    estimate_changes_ = StoreChanges();
    estimate_second_ = second;
  }
  return tree_estimate_;
}

uint64_t THard_DM250::StoreRoom(TStoreUse use) {
  TNodHard* node = GlobalHardNode();
  TNodFlashDisk* disk = Disk();
  if (node == nullptr || disk == nullptr) return 0;
  const std::string name = node->AppFileName();
  const uint64_t free = disk->FreeBytes();
  const uint64_t stored = static_cast<uint64_t>(std::max<int64_t>(0, disk->FileSize(name)));
  const uint64_t backup = static_cast<uint64_t>(std::max<int64_t>(0, disk->FileSize(BackupName(name))));
  // The floor: 5,242,880 bytes, an eighth of a smaller disk.
  const uint64_t capacity = static_cast<uint64_t>(disk->MemberCount()) * disk->PayloadPerSector();
  const uint64_t floor = std::min<uint64_t>(kFlashWriteReserve, capacity / 8);
  const uint64_t writing =
      disk->PendingWriteBytes() + save_content_.Size() + StoreClaimed(TStoreUse::kFile) + floor;
  // Bytes claimed on their way into the tree are part of it.
  const uint64_t tree = std::max(stored, TreeEstimate() + StoreClaimed(TStoreUse::kTree));
  // What the disk can give once the save's rotation has dropped the backup, less what is on its way.
  const uint64_t all = free + stored + backup;
  const uint64_t spare = all - std::min(all, writing);
  if (use == TStoreUse::kTree) return spare / 2 - std::min(spare / 2, tree);
  const uint64_t rule = spare - std::min(spare, 2 * tree);
  const uint64_t sectors = free - std::min(free, writing);
  return std::min(rule, sectors);
}

bool THard_DM250::AdmitsFile(const std::string& name, uint64_t size) {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) return false;
  const int64_t stored = disk->FileSize(name);
  const uint64_t adds = stored > 0 ? size - std::min(size, static_cast<uint64_t>(stored)) : size;
  return adds <= StoreRoom(TStoreUse::kFile);
}

bool THard_DM250::FileExists(const std::string& name, bool create) {
  TNodFlashDisk* disk = Disk();
  return disk != nullptr && disk->FindFile(name, create) != nullptr;
}

uint32_t THard_DM250::FileSize(const std::string& name) {
  TNodFlashDisk* disk = Disk();
  int64_t size = disk != nullptr ? disk->FileSize(name) : -1;
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

bool THard_DM250::WriteFile(const std::string& name, TBuffer& buffer) {
  TNodFlashDisk* disk = Disk();
  // Only the flash disk's room counts: the PC's fixed memory-free figure says nothing about the host.
  if (disk == nullptr || disk->FreeBytes() <= static_cast<uint64_t>(buffer.Size()) + kFileRoomReserve ||
      !AdmitsFile(name, buffer.Size()))
    return false;
  TBuffer content;
  if (!CopyInto(buffer, content)) return false;
  // Bytes appended before a whole write are replaced by it.
  if (!disk->WriteFile(name, content)) return false;
  DropTail(name);
  return true;
}

bool THard_DM250::AppendFile(const std::string& name, TBuffer& buffer) {
  TNodFlashDisk* disk = Disk();
  TPendingTail* tail = FindTail(name);
  uint64_t waiting = tail != nullptr ? tail->Bytes.Size() : 0;
  if (disk == nullptr || disk->FreeBytes() <= waiting + buffer.Size() + kFileRoomReserve) return false;
  const int64_t stored = disk->FileSize(name);
  if (!AdmitsFile(name, static_cast<uint64_t>(std::max<int64_t>(0, stored)) + waiting + buffer.Size()))
    return false;
  TNodFlashFile* existing = disk->FindFile(name, false);
  bool busy =
      existing != nullptr && (existing->FileState() == kFileBusy || disk->JobUsesId(existing->FileId()));
  if (!busy) {
    bool ok = WriteWithTail(*disk, name, tail != nullptr ? &tail->Bytes : nullptr, &buffer);
    if (ok && tail != nullptr) DropTail(name);
    return ok;
  }
  if (tail == nullptr) {
    tails_.push_back(std::make_unique<TPendingTail>());
    tail = tails_.back().get();
    tail->Name = name;
  }
  if (buffer.Size() > 0 && !tail->Bytes.Append(buffer.Data(), buffer.Size())) {
    ShellLog("flash disk: " + std::to_string(buffer.Size()) + " bytes appended to " + name +
             " were dropped: no memory");
    return false;
  }
  return true;
}

THard_DM250::TPendingTail* THard_DM250::FindTail(const std::string& name) {
  for (auto& t : tails_)
    if (SameText(t->Name, name)) return t.get();
  return nullptr;
}

void THard_DM250::DropTail(const std::string& name) {
  for (auto it = tails_.begin(); it != tails_.end(); ++it) {
    if (SameText((*it)->Name, name)) {
      tails_.erase(it);
      return;
    }
  }
}

bool THard_DM250::WriteWithTail(TNodFlashDisk& disk, const std::string& name, const TBuffer* tail,
                                const TBuffer* more) {
  TBuffer content;
  TNodFlashFile* existing = disk.FindFile(name, false);
  if (existing != nullptr && existing->FileState() != kFileInit && !existing->ReadInto(0, &content))
    return false;
  for (const TBuffer* part : {tail, more}) {
    if (part != nullptr && part->Size() > 0 && !content.Append(part->Data(), part->Size())) return false;
  }
  return disk.WriteFile(name, content);
}

void THard_DM250::CycleWork() {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) return;  // a tree being rebuilt: the tails wait for its disk
  SaveCycle(*disk);
  for (size_t i = 0; i < tails_.size();) {
    TPendingTail& tail = *tails_[i];
    TNodFlashFile* file = disk->FindFile(tail.Name, false);
    if (file != nullptr && (file->FileState() == kFileBusy || disk->JobUsesId(file->FileId()))) {
      ++i;
      continue;
    }
    if (!WriteWithTail(*disk, tail.Name, &tail.Bytes, nullptr))
      ShellLog("flash disk: " + std::to_string(tail.Bytes.Size()) + " bytes appended to " + tail.Name +
               " were dropped: the file could not be written");
    tails_.erase(tails_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool THard_DM250::ReadFile(const std::string& name, TBuffer& buffer) {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr || !disk->ReadFile(name, buffer)) return false;
  // The settings read as a file (by a peer, a script) come without their secrets; the settings operations
  // read the image itself.
  if (SameText(name, kSettingsFile)) DropSecretSettings(buffer);
  return true;
}

bool THard_DM250::RenameFile(const std::string& old_name, const std::string& new_name) {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr || !disk->RenameFile(old_name, new_name)) return false;
  if (TPendingTail* tail = FindTail(old_name)) tail->Name = new_name;  // the waiting bytes follow the file
  return true;
}

bool THard_DM250::EmptyFile(const std::string& name) {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr || disk->FindFile(name, false) == nullptr) return false;
  TBuffer empty;
  if (!disk->WriteFile(name, empty)) return false;
  DropTail(name);
  return true;
}

bool THard_DM250::DeleteFile(const std::string& name) {
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr || !disk->DeleteFile(name)) return false;
  DropTail(name);
  return true;
}

int32_t THard_DM250::FileDate(const std::string& name) {
  TNodFlashDisk* disk = Disk();
  TNodFlashFile* file = disk != nullptr ? disk->FindFile(name, false) : nullptr;
  return file != nullptr ? static_cast<int32_t>(file->Date()) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Settings

bool THard_DM250::PeekSettingsFromImageFile() {
  if (!FilesReady()) return false;
  std::string path = Files().AppDir() + kFlashImageFileName;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // No image file yet: the settings start empty.
    settings_ = std::make_unique<TBuffer>(256, 256);
    return true;
  }
  const TIdentityRecord& id = CurrentIdentity();
  uint64_t size = uint64_t{id.FlashSectorCount} * id.FlashSectorSize;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) return false;
  auto read = std::make_unique<TFlashImageRead>();
  if (!ReadFlashImageFile(Files(), size, *read)) return false;
  // A memory-only disk of its own over the bytes read finds the settings file; it saves nothing.
  TNod* top = TNod::Create(ClassTNodFolder, "Peek", nullptr);
  TNodFlashDisk* disk = CreateFlashDisk(top, 5, "FlashDisk", static_cast<uint16_t>(id.FlashSectorCount),
                                        id.FlashSectorSize, nullptr, read.get());
  bool ok = false;
  if (disk != nullptr && disk->Image() != nullptr) {
    top->RunStage(kNodStageStart);
    auto image = std::make_unique<TBuffer>(256, 256);
    TNodFlashFile* file = disk->FindFile(kSettingsFile, false);
    if (file == nullptr || file->ReadInto(0, image.get())) {
      settings_ = std::move(image);
      ok = true;
    }
    // The bytes, when the peek changed nothing in them, are kept for the hardware node's disk, so that the
    // image file is read once.
    if (ok && disk->GiveBackImage(read->Bytes)) image_read_ = std::move(read);
  }
  top->Destroy();
  return ok;
}

std::unique_ptr<TFlashImageRead> THard_DM250::TakeImageRead() {
  return std::move(image_read_);
}

bool THard_DM250::LoadSettings() {
  if (settings_) return true;
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) return PeekSettingsFromImageFile();
  TNodFlashFile* file = disk->FindFile(kSettingsFile, true);
  if (file == nullptr) return false;
  auto image = std::make_unique<TBuffer>(256, 256);
  if (!file->ReadInto(0, image.get())) {
    // A stored settings file that cannot be read now is not replaced by an empty one.
    if (file->FileState() == kFileBusy || disk->JobUsesId(file->FileId())) return false;
    image->Resize(0, true);
  }
  settings_ = std::move(image);
  return true;
}

void THard_DM250::ApplyCommandLineSettings(const std::vector<TSettingWrite>& writes) {
  if (writes.empty()) return;
  if (!LoadSettings()) {
    // An image file that cannot be read before the disk runs (damaged: the disk sets it aside) holds no
    // settings yet: the writes go into settings of their own that the start-up reads, and are written again
    // into the disk's settings once it runs, so that none of them is lost.
    waiting_settings_ = writes;
    settings_ = std::make_unique<TBuffer>(256, 256);
  }
  // Writes that leave the settings as they are (a start that repeats its options) change nothing on the
  // disk, so that the image file is not saved again for them.
  const std::string before(settings_->View());
  for (const TSettingWrite& w : writes) ConfigWriteStr(w.Section, w.Key, w.Value);
  if (waiting_settings_.empty() && settings_->View() == before) return;
  if (!ConfigSave()) settings_save_pending_ = true;
}

void THard_DM250::FlashDiskStarted() {
  if (!waiting_settings_.empty() && Disk() != nullptr) {
    settings_.reset();
    if (LoadSettings()) {
      for (const TSettingWrite& w : waiting_settings_) ConfigWriteStr(w.Section, w.Key, w.Value);
      waiting_settings_.clear();
      settings_save_pending_ = true;
    }
  }
  if (settings_save_pending_ && Disk() != nullptr && ConfigSave()) settings_save_pending_ = false;
}

void THard_DM250::ConfigClear() {
  if (LoadSettings()) settings_->Resize(0, true);
}

bool THard_DM250::ConfigReload() {
  settings_.reset();
  return LoadSettings();
}

bool THard_DM250::ConfigSave() {
  if (!LoadSettings()) return false;
  TNodFlashDisk* disk = Disk();
  if (disk == nullptr) {
    settings_save_pending_ = true;
    return false;
  }
  TNodFlashFile* file = disk->FindFile(kSettingsFile, true);
  TBuffer content;
  if (file == nullptr || !CopyInto(*settings_, content)) return false;
  return file->Write(content);
}

std::string THard_DM250::ConfigReadStr(const std::string& section, const std::string& key,
                                       const std::string& def) {
  read_position_ = 0;
  if (!LoadSettings()) return SettingsCleanValue(def);
  return SettingsRead(*settings_, section, key, def);
}

bool THard_DM250::ConfigReadBool(const std::string& section, const std::string& key, bool def) {
  return StrToBool(ConfigReadStr(section, key, SettingsBoolText(def)));
}

int32_t THard_DM250::ConfigReadInt(const std::string& section, const std::string& key, int32_t def) {
  return StrToInt(ConfigReadStr(section, key, std::to_string(def)));
}

void THard_DM250::ConfigWriteStr(const std::string& section, const std::string& key,
                                 const std::string& value) {
  read_position_ = 0;
  if (LoadSettings()) SettingsWrite(*settings_, section, key, value);
}

void THard_DM250::ConfigWriteBool(const std::string& section, const std::string& key, bool value) {
  ConfigWriteStr(section, key, SettingsBoolText(value));
}

void THard_DM250::ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) {
  ConfigWriteStr(section, key, std::to_string(value));
}

bool THard_DM250::ConfigNextKey(const std::string& section, std::string& entry, int max_length) {
  if (!LoadSettings()) return false;
  return SettingsNextKey(*settings_, read_position_, section, entry, max_length);
}

bool THard_DM250::ConfigDeleteKey(const std::string& section, const std::string& key) {
  read_position_ = 0;
  if (!LoadSettings()) return false;
  SettingsDelete(*settings_, section, key);
  return true;
}
