// The hardware object of the PC edition: the settings file "Config.ini", the application file (the stored
// object tree) with its backup copy, and every file other parts store through the hardware object live on
// the emulated flash disk of the hardware node. Folders, restart, the profile file and the debug log stay
// those of the PC hardware.
//
// The application file is the user's configuration; saving never puts it at risk:
// - a save writes the new file under a working name (the application file's name + ".new") and only once
//   that file is complete does the backup go, the current file become the backup and the new file take
//   the application file's name; a save that fails (no room, a write error) leaves the application file
//   and its backup as they were, drops the working file and is reported loudly (log, the system page's
//   file status, the program's exit status at close);
// - when the new file does not fit the free room, the backup is dropped before the write (the current
//   file, the last good one, stays until the new one is complete);
// - a save turns the current application file into the backup only when that file reads back complete;
//   a damaged or missing one is dropped and the backup is kept;
// - a load that finds the application file missing or damaged loads the backup and reports it;
// - every write goes through the flash jobs, whose sectors become valid only when complete, and the flash
//   image reaches the host only as a whole file (see shell/flash_disk.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "kernel/buffer.h"
#include "shell/pc/hard_win.h"

class TNod;
class TNodFlashDisk;
class TNodHard;
struct TFlashImageRead;

// NOLINTNEXTLINE(readability-identifier-naming): the platform's own class name
class THard_DM250 : public THard_Win {
 public:
  static constexpr const char* kSettingsFile = "Config.ini";
  static constexpr const char* kBackupExt = "BAK";

  THard_DM250() = default;
  ~THard_DM250() override;

  bool ReadAppFile(TBuffer& buffer) override;
  bool WriteAppFile(TBuffer& buffer) override;
  bool RefuseAppFile() override;
  // The identity record lives in the flash disk's hardware header, never in the application file.
  bool StoreIdentity() override;
  bool RecallIdentity() override;
  // A failure the last application-file operation recorded (a refused file, a save that could not
  // start); else the state of the application file's flash file.
  uint8_t GetFileStatus() override;
  bool StorageReady() override { return true; }
  // True while a flash write is queued or an appended tail waits for its file.
  bool WritePending() override;
  uint64_t DiskFree() override;
  // The flash disk's admission rule. Every writer is admitted against what the disk holds, what is being
  // written (queued write jobs, bytes claimed on their way to a file) and room for the tree (with the bytes
  // claimed on their way into it): the disk keeps room for
  // two copies of the application file at the tree's estimated size (the current file, kept until the
  // next save is complete, and the file that save writes; a larger file already stored counts at its
  // size), plus a floor of 5,242,880 bytes (an eighth of a smaller disk) that no writer takes. The backup
  // file counts as room (a save that needs it drops it). With F the free bytes, S the stored application
  // file, K its backup, P the bytes being written, E the tree's estimate and R the floor, the room is:
  //   kFile: min(F + S + K - P - R - 2 max(S, E),  F - P - R)   (a file must also fit the free sectors)
  //   kTree: (F + S + K - P - R) / 2 - max(S, E)                 (bytes joining the tree count twice)
  // and 0 without a flash disk. The floors of the file operations (a whole write keeps 5,242,880 bytes
  // free, WriteFile and AppendFile the content + 1,000,000) stay beneath it.
  uint64_t StoreRoom(TStoreUse use) override;
  // True when the rule admits a file that becomes `size` bytes, counting only what it adds to a stored
  // file of that name.
  bool AdmitsFile(const std::string& name, uint64_t size);
  // The estimate of the tree's application file that the rule uses (taken again at most once a second,
  // and whenever a claim is released).
  uint64_t TreeEstimate();
  bool FileExists(const std::string& name, bool create) override;
  uint32_t FileSize(const std::string& name) override;
  bool WriteFile(const std::string& name, TBuffer& buffer) override;
  // Appends to a flash-disk file. While the file's previous write is still queued the bytes wait in a
  // pending tail of that file, which the next cycle (CycleWork) writes once the file is free: several
  // appends in a row cost one write. False when the disk has no room or memory for the bytes runs out
  // (the drop is logged).
  bool AppendFile(const std::string& name, TBuffer& buffer) override;
  // Writes the pending tails of files whose previous write has completed.
  void CycleWork() override;
  // Reads a flash-disk file; "Config.ini" comes without its secret settings (host/settings_file.h).
  bool ReadFile(const std::string& name, TBuffer& buffer) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  bool EmptyFile(const std::string& name) override;
  bool DeleteFile(const std::string& name) override;
  int32_t FileDate(const std::string& name) override;
  std::string GetAppName() override { return "orvo-Data-PC.Q7APP"; }
  std::string GetAppFileDir() override { return std::string(); }
  bool DirectoryExists(const std::string&) override { return false; }
  bool MakeDirectories(const std::string&) override { return false; }

  void ConfigClear() override;
  bool ConfigReload() override;
  bool ConfigSave() override;
  bool ConfigReadBool(const std::string& section, const std::string& key, bool def) override;
  void ConfigWriteBool(const std::string& section, const std::string& key, bool value) override;
  int32_t ConfigReadInt(const std::string& section, const std::string& key, int32_t def) override;
  void ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) override;
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override;
  void ConfigWriteStr(const std::string& section, const std::string& key, const std::string& value) override;
  void ConfigRewind() override { read_position_ = 0; }
  bool ConfigNextKey(const std::string& section, std::string& entry, int max_length) override;
  bool ConfigDeleteKey(const std::string& section, const std::string& key) override;

  // Makes sure the settings image exists. With the tree running it is "Config.ini" of the flash disk; before
  // the first tree is built it is read from the flash image file (so that the start-up reads the stored
  // settings), and is an empty image when there is no image file yet.
  bool LoadSettings();
  // The settings writes of the command line (--set, --http-port): written into the settings image like any
  // settings write and saved to "Config.ini" as soon as the flash disk runs (at once when it does). When the
  // image file cannot be read before the disk runs (a damaged one), they are written once the disk has
  // started.
  void ApplyCommandLineSettings(const std::vector<TSettingWrite>& writes);
  // Called when a tree's flash disk has started: writes the command line's settings still waiting and saves
  // settings written before it existed.
  void FlashDiskStarted();

  // Takes a save under way to its end at once (the disk's jobs run out, then each of the save's steps): the
  // program closes and no cycle will take the steps on. Called while the tree still runs (a file is renamed
  // only then).
  void FinishSave();
  // A save of the application file could not be done: logged with `why`, shown as the file status, and
  // the program ends with a failure status unless a later save succeeds.
  void SaveFailed(const std::string& why);
  // True when the last save of this run failed.
  bool LastSaveFailed() const { return last_save_failed_; }
  // Why the last save failed ("" when it did not).
  const std::string& SaveFailure() const { return save_failure_; }
  // The working name a save writes the new application file under ("Structure.ZQ7.new").
  static std::string SaveWorkName(const std::string& name);

  // What the last ReadAppFile loaded: the application file, its backup, or nothing.
  enum class TLoadedFrom { kNothing, kAppFile, kBackup };
  TLoadedFrom LoadedFrom() const { return loaded_from_; }
  // Backup name of an application file name ("Structure.ZQ7" -> "Structure.BAK").
  static std::string BackupName(const std::string& name);
  const TBuffer* SettingsImage() const { return settings_.get(); }
  // The image file as the settings were read from it before the tree's disk existed (nil when it was not
  // read, or was handed over already): the hardware node's disk takes it over when the file is unchanged.
  std::unique_ptr<TFlashImageRead> TakeImageRead();

 private:
  TNodFlashDisk* Disk() const;
  bool PeekSettingsFromImageFile();
  // The steps of a save under way (WriteAppFile starts it, CycleWork takes it on).
  enum class TSaveStep : uint8_t { kIdle, kMakingRoom, kWriting, kDroppingBackup, kRenaming };
  void SaveCycle(TNodFlashDisk& disk);
  bool StartSaveWrite(TNodFlashDisk& disk);
  void RotateSavedFile(TNodFlashDisk& disk);
  void SaveSucceeded();
  TSaveStep save_step_ = TSaveStep::kIdle;
  TBuffer save_content_;      // the new file's content while the backup makes room for it
  bool save_rotate_ = false;  // the current file becomes the backup once the new one is complete
  bool last_save_failed_ = false;
  bool failed_since_start_ = false;  // a save failed since the one under way started
  std::string save_failure_;
  uint64_t tree_estimate_ = 0;
  const TNod* estimate_top_ = nullptr;
  uint32_t estimate_changes_ = 0;
  int32_t estimate_second_ = -1;

  std::unique_ptr<TBuffer> settings_;
  std::unique_ptr<TFlashImageRead> image_read_;
  uint32_t read_position_ = 0;
  bool settings_save_pending_ = false;
  std::vector<TSettingWrite> waiting_settings_;  // command-line writes that wait for the disk (see above)
  TLoadedFrom loaded_from_ = TLoadedFrom::kNothing;
  uint16_t failed_app_file_id_ = 0;  // file ID of an application file the last load could not use
  bool refuse_app_file_ = false;     // the next ReadAppFile passes over the application file to its backup

  // Bytes appended to a file while its previous write was queued, in the order they came.
  struct TPendingTail {
    std::string Name;
    TBuffer Bytes;
  };
  TPendingTail* FindTail(const std::string& name);
  void DropTail(const std::string& name);
  // Writes the stored content followed by the tail (and `more`, when given) as the file; false when the
  // disk refuses it.
  bool WriteWithTail(TNodFlashDisk& disk, const std::string& name, const TBuffer* tail, const TBuffer* more);
  std::vector<std::unique_ptr<TPendingTail>> tails_;
};

// The running hardware object as the PC edition's; nil when there is none or it is another kind.
THard_DM250* HardDM250();
