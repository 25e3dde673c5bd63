// The hardware abstraction: the one object through which the kernel and the node tree reach everything that
// depends on the platform (folders, files, settings, the application file, restart, the periodic hardware
// tick, storage figures, the debug log). Every virtual operation has a safe default (nothing done, false, 0
// or an empty text); a platform derives from THard and overrides what it can do.
#pragma once

#include <cstdint>
#include <string>

class TBuffer;

class THard {
 public:
  // Reset values of the load statistics; nothing on the PC changes them afterwards.
  static constexpr uint32_t kStatMemory = 1000000;
  static constexpr uint64_t kStatDisk = 10000000;
  static constexpr uint32_t kStatFiles = 10000;

  // The virtual constructor: builds an object of class T, makes it the process-wide hardware object, runs
  // its Init and resets the kernel counters. Only one hardware object exists at a time: creating a second
  // one while the first still lives is a programming fault.
  template <class T>
  static THard* Create() {
    T* hard = new T();
    hard->AfterConstruct();
    return hard;
  }
  using Creator = THard* (*)();

  virtual ~THard();
  // Done, then the global reference is cleared and the object freed.
  void Destroy();

  virtual void Init() { InitHook(); }
  virtual void Done() {}
  virtual bool SetMode(uint8_t /*mode*/) { return false; }
  virtual std::string GetAppDir() { return {}; }
  virtual std::string GetDataDir() { return {}; }
  virtual std::string GetParamDir() { return {}; }
  // Prefix the alarm agent puts in front of its data file name.
  virtual std::string GetAuxDir() { return {}; }

  // Called by the kernel tick every 10 ms: CycleWork, the 10-second reset of the load statistics and a
  // delayed restart whose time has come.
  void Tick();
  virtual void Restart() {}
  // Delayed restart: fires on the first tick at which the uptime exceeds now + seconds. A later call
  // replaces an earlier deadline; a deadline that comes out as 0 schedules nothing.
  void RestartIn(int32_t seconds);
  virtual void CycleWork() {}
  virtual void InitHook() {}

  // Application file and storage.
  virtual bool ReadAppFile(TBuffer& /*buffer*/) { return false; }
  virtual bool WriteAppFile(TBuffer& /*buffer*/) { return false; }
  // The application file the last ReadAppFile gave holds records the tree refused: the platform treats it
  // as damaged, so that the next ReadAppFile gives its backup and a save does not make it the backup.
  // True when there is a backup to try.
  virtual bool RefuseAppFile() { return false; }
  virtual uint8_t GetFileStatus() { return file_status_; }
  virtual bool StorageReady() { return false; }
  virtual bool WritePending() { return false; }
  virtual uint64_t DiskFree() { return 0; }

  // Storage admission: the one rule every writer of the storage asks before it takes bytes in (an upload,
  // a file put by a peer or a module, a page's upload, the program's own files). `kFile` bytes become a
  // file of the storage; `kTree` bytes join the object tree and reach the storage with the next save of
  // the application file. StoreRoom answers how many more bytes the storage admits for that use now;
  // a writer refuses what exceeds it (FTP with 552, a protocol with its own refusal). Bytes a writer holds
  // in memory on their way (an upload still arriving) are claimed (TStoreClaim below), so that every other
  // writer counts them. The base admits the free disk less the claims; the flash disk of the PC edition
  // states its own rule (shell/pc/application_file.h).
  enum class TStoreUse : uint8_t { kFile, kTree };
  virtual uint64_t StoreRoom(TStoreUse use);
  // Bytes claimed by writers that hold them on their way; StoreChanges counts the claims released (the
  // bytes were stored or dropped), so that a cached figure of the storage knows it must be taken again.
  uint64_t StoreClaimed() const { return store_claimed_[0] + store_claimed_[1]; }
  uint64_t StoreClaimed(TStoreUse use) const { return store_claimed_[static_cast<int>(use)]; }
  uint32_t StoreChanges() const { return store_changes_; }
  // The device identity record (kernel/identity.h) kept by the platform apart from the application file:
  // StoreIdentity stores the current record; RecallIdentity makes the stored record current (true), or, when
  // none can be read, resets the current record to the default and stores that (false). The base keeps
  // nothing and answers false to both.
  virtual bool StoreIdentity() { return false; }
  virtual bool RecallIdentity() { return false; }

  // Files.
  virtual bool FileExists(const std::string& /*name*/, bool /*create*/) { return false; }
  virtual uint32_t FileSize(const std::string& /*name*/) { return 0; }
  virtual bool WriteFile(const std::string& /*name*/, TBuffer& /*buffer*/) { return false; }
  virtual bool AppendFile(const std::string& /*name*/, TBuffer& /*buffer*/) { return false; }
  virtual bool ReadFile(const std::string& /*name*/, TBuffer& /*buffer*/) { return false; }
  virtual bool RenameFile(const std::string& /*old_name*/, const std::string& /*new_name*/) { return false; }
  virtual bool EmptyFile(const std::string& /*name*/) { return false; }
  virtual bool DeleteFile(const std::string& /*name*/) { return false; }
  virtual int32_t FileDate(const std::string& /*name*/) { return 0; }
  // File kind index of the name's extension (1..26, 0 for an unknown extension; case ignored).
  virtual uint8_t FileKindOf(const std::string& name);
  virtual std::string GetAppName() { return {}; }
  virtual std::string GetAppFileDir() { return {}; }
  virtual bool DirectoryExists(const std::string& /*folder*/) { return false; }
  virtual bool MakeDirectories(const std::string& /*folder*/) { return false; }
  virtual bool DeleteDirectory(const std::string& /*folder*/) { return false; }
  virtual void NotifyFileDeleted(const std::string& /*name*/) {}
  virtual void NotifyAppFileReplaced(const std::string& /*old_name*/, const std::string& /*new_name*/) {}
  virtual void ListDirectory(const std::string& /*folder*/, TBuffer& /*buffer*/, bool /*folders*/,
                             bool /*recurse*/, const std::string& /*pattern*/) {}
  // The path up to its last folder separator ("\" or "/"), without it; empty when it holds none.
  virtual std::string ExtractFileDir(const std::string& path);

  // Settings file. The base reads answer false, 0 or the empty text whatever default is passed; the
  // platform overrides answer the default when the key is missing.
  virtual void ConfigClear() {}
  virtual bool ConfigReload() { return false; }
  virtual bool ConfigSave() { return false; }
  virtual bool ConfigReadBool(const std::string& /*section*/, const std::string& /*key*/, bool /*def*/) {
    return false;
  }
  virtual void ConfigWriteBool(const std::string& /*section*/, const std::string& /*key*/, bool /*value*/) {}
  virtual int32_t ConfigReadInt(const std::string& /*section*/, const std::string& /*key*/, int32_t /*def*/) {
    return 0;
  }
  virtual void ConfigWriteInt(const std::string& /*section*/, const std::string& /*key*/, int32_t /*value*/) {
  }
  virtual std::string ConfigReadStr(const std::string& /*section*/, const std::string& /*key*/,
                                    const std::string& /*def*/) {
    return {};
  }
  virtual void ConfigWriteStr(const std::string& /*section*/, const std::string& /*key*/,
                              const std::string& /*value*/) {}
  virtual void ConfigRewind() {}
  // After ConfigRewind: the successive entries of one section as "KEY=VALUE"; false at the end.
  virtual bool ConfigNextKey(const std::string& /*section*/, std::string& /*entry*/, int /*max_length*/) {
    return false;
  }
  virtual bool ConfigDeleteKey(const std::string& /*section*/, const std::string& /*key*/) { return false; }

  // Debug log.
  virtual void DebugLogStart() {}
  virtual void DebugLogLine(const std::string& /*text1*/, const std::string& /*text2*/, double /*ole_date*/) {
  }
  virtual void DebugLogFlush(bool /*write*/) {}

  // Non-virtual helpers.
  void ResetLoadStats();
  uint32_t GetStatBase() const { return mem_total_; }
  uint32_t GetStatValue() const { return mem_free_; }
  // Free memory in percent of the total (0..100); 0 when the total is below 100 bytes.
  uint8_t StatPercent() const;
  // Free disk in percent of the disk size (0..100); 0 when the size is below 100 bytes.
  uint8_t DiskFreePercent() const;
  void SetDebugText(const std::string& text);
  const std::string& GetDebugText() const { return debug_text_; }
  bool CopyFile(const std::string& source, const std::string& target, bool append);
  // Appends exactly the text's bytes (no terminator, no line end); false for an empty text.
  bool AppendTextToFile(const std::string& name, const std::string& text);
  static std::string StripFileExt(const std::string& name);
  static std::string ExtractFileExt(const std::string& name);
  static std::string ChangeFileExt(const std::string& name, const std::string& ext);

  // Fields other parts read and set.
  uint8_t LocateState() const { return locate_state_; }
  void SetLocateState(uint8_t state) { locate_state_ = state; }
  uint8_t Mode() const { return mode_; }
  uint8_t FileStatus() const { return file_status_; }
  void SetFileStatus(uint8_t status) { file_status_ = status; }
  bool Watchdog() const { return watchdog_; }
  void SetWatchdog(bool on) { watchdog_ = on; }
  int32_t RestartDeadline() const { return restart_deadline_; }
  uint32_t MemTotal() const { return mem_total_; }
  uint32_t MemFree() const { return mem_free_; }
  uint64_t DiskSize() const { return disk_size_; }
  uint64_t DiskFreeFigure() const { return disk_free_; }
  uint32_t FilesTotal() const { return files_total_; }
  uint32_t FilesFree() const { return files_free_; }

 protected:
  THard() = default;
  THard(const THard&) = delete;
  THard& operator=(const THard&) = delete;

  // Load statistics; protected so that a platform can report real figures.
  uint32_t mem_total_ = 0;
  uint32_t mem_free_ = 0;
  uint64_t disk_size_ = 0;
  uint64_t disk_free_ = 0;
  uint32_t files_total_ = 0;
  uint32_t files_free_ = 0;

 private:
  void AfterConstruct();

  uint8_t locate_state_ = 0;
  std::string debug_text_;
  uint8_t mode_ = 0;
  int32_t stats_deadline_ = 0;
  uint8_t file_status_ = 0;
  bool watchdog_ = false;
  int32_t restart_deadline_ = 0;
  uint64_t store_claimed_[2] = {0, 0};  // by TStoreUse
  uint32_t store_changes_ = 0;
  friend class TStoreClaim;
};

// Bytes a writer holds on their way into the storage (see THard::StoreRoom). The claim follows what the
// writer holds: Grow asks the storage to admit the growth and, admitted, holds the new total; Release
// gives the bytes back once they are stored or dropped. A claim ends released.
//   TStoreClaim claim(THard::TStoreUse::kTree);
//   if (!claim.Grow(held + chunk.Size())) refuse();   // 552: the storage keeps room for the tree
//   ...store...; claim.Release();
class TStoreClaim {
 public:
  explicit TStoreClaim(THard::TStoreUse use) : use_(use) {}
  ~TStoreClaim() { Release(); }
  TStoreClaim(const TStoreClaim&) = delete;
  TStoreClaim& operator=(const TStoreClaim&) = delete;

  // Holds `total` bytes when the storage admits the growth past what is held; false (nothing changed)
  // otherwise. A smaller total always holds. Without a hardware object nothing is admitted.
  bool Grow(uint64_t total);
  // Room left for this claim to grow: what the storage admits besides every claim, this one included.
  uint64_t Room() const;
  void Release();
  uint64_t Held() const { return held_; }

 private:
  THard::TStoreUse use_;
  uint64_t held_ = 0;
  THard* hard_ = nullptr;  // the hardware object the bytes are claimed from
};

// True when the storage admits `bytes` more for the use now (THard::StoreRoom): what a page or a script asks
// before it takes an upload into the tree. A process without a ready storage (no hardware object, or one
// whose storage is not ready: tools, tests) bounds nothing here.
//   if (!StoreAdmits(THard::TStoreUse::kTree, file->Size())) return kNodeFileNoRoom;
bool StoreAdmits(THard::TStoreUse use, uint64_t bytes);

// The one hardware object of the process; nil before its creation and after its destruction.
THard* Hard();
