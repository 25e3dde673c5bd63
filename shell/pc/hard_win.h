// The hardware object of the PC on the host's file system: the program's folders and files (confined to the
// application folder given by --data-dir, which stands for the program folder), the profile file with its
// settings (the window positions), restart by rebuilding the tree, and the debug log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/debug_log.h"
#include "host/host_files.h"
#include "host/profile_file.h"
#include "kernel/hard.h"
#include "tree/console/monitor.h"

// NOLINTNEXTLINE(readability-identifier-naming): the platform's own class name
class THard_Win : public THard {
 public:
  THard_Win() = default;
  ~THard_Win() override;

  // Opens the application folder named by the command line (creating it and its "param" folder) and the
  // profile file. Does not call InitHook.
  void Init() override;
  void Done() override;
  // False when the application folder could not be made or written; OpenError() tells why.
  bool FilesReady() const { return files_.IsOpen(); }
  const std::string& OpenError() const { return open_error_; }

  void Restart() override;
  std::string GetAppDir() override;
  std::string GetParamDir() override;
  std::string GetDataDir() override { return GetParamDir(); }

  bool StorageReady() override { return true; }
  uint64_t DiskFree() override { return files_.DiskFree(); }
  bool FileExists(const std::string& name, bool create) override { return files_.FileExists(name, create); }
  uint32_t FileSize(const std::string& name) override { return files_.FileSize(name); }
  bool WriteFile(const std::string& name, TBuffer& buffer) override;
  bool AppendFile(const std::string& name, TBuffer& buffer) override;
  bool ReadFile(const std::string& name, TBuffer& buffer) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override {
    return files_.RenameFile(old_name, new_name);
  }
  bool EmptyFile(const std::string& name) override { return files_.EmptyFile(name); }
  bool DeleteFile(const std::string& name) override { return files_.DeleteFile(name); }
  int32_t FileDate(const std::string& name) override { return files_.FileDate(name); }
  std::string GetAppName() override;
  std::string GetAppFileDir() override;
  bool DirectoryExists(const std::string& folder) override { return files_.DirectoryExists(folder); }
  bool MakeDirectories(const std::string& folder) override { return files_.MakeDirectories(folder); }
  bool DeleteDirectory(const std::string& folder) override { return files_.DeleteDirectory(folder); }
  void ListDirectory(const std::string& folder, TBuffer& buffer, bool folders, bool recurse,
                     const std::string& pattern) override;

  bool ConfigReadBool(const std::string& section, const std::string& key, bool def) override;
  void ConfigWriteBool(const std::string& section, const std::string& key, bool value) override;
  int32_t ConfigReadInt(const std::string& section, const std::string& key, int32_t def) override;
  void ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) override;
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override;
  void ConfigWriteStr(const std::string& section, const std::string& key, const std::string& value) override;
  void ConfigRewind() override;
  bool ConfigNextKey(const std::string& section, std::string& entry, int max_length) override;
  bool ConfigDeleteKey(const std::string& section, const std::string& key) override;

  void DebugLogStart() override;
  void DebugLogLine(const std::string& text1, const std::string& text2, double ole_date) override;
  void DebugLogFlush(bool write) override;

  // The console device "Windows" (registered by Init, first, so it is device 1): it has no command.
  bool ConsoleDevice(TMonitor& console, uint8_t mode, std::string& text);

  THostFiles& Files() { return files_; }
  // The profile file; nil when the application folder could not be opened.
  TProfileFile* Profile() { return profile_.get(); }

 private:
  THostFiles files_;
  std::string open_error_;
  std::unique_ptr<TProfileFile> profile_;
  std::unique_ptr<TDebugLog> debug_log_;
  std::unique_ptr<std::vector<std::string>> keys_;
};

// The running hardware object as the PC hardware; nil when there is none or it is another kind.
THard_Win* HardWin();
