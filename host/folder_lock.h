// One program per data folder: the program holds an exclusive lock (flock) on the file "orvo.lock" in its
// data folder for as long as it runs, so that two programs never write over each other's files. The lock
// goes with the process: a killed program leaves nothing that blocks the next start.
#pragma once

#include <string>

class TFolderLock {
 public:
  enum class TResult { kLocked, kInUse, kFailed };
  static constexpr const char* kLockFileName = "orvo.lock";

  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Creates the folder when missing and locks it. kInUse when another program holds the lock, with a
  // message naming that program's process in `message`; kFailed (with the reason) when the lock file
  // cannot be made, which the opening of the folder then reports.
  TResult Acquire(const std::string& folder, std::string& message);
  void Release();

 private:
  int fd_ = -1;
};
