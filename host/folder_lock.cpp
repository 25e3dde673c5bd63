#include "host/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_files.h"
#include "kernel/conversions.h"

TFolderLock::~TFolderLock() {
  Release();
}

TFolderLock::TResult TFolderLock::Acquire(const std::string& folder, std::string& message) {
  Release();
  if (!THostFiles::MakeFolders(folder, message)) return TResult::kFailed;
  std::string path = folder + "/" + kLockFileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    message = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return TResult::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    char text[32] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (error != EWOULDBLOCK) {
      message = "cannot lock " + path + ": " + std::strerror(error);
      return TResult::kFailed;
    }
    std::string holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
    message = "the data folder " + folder + " is in use by another orvo" +
              (StrToInt(holder) > 0 ? " (process " + std::to_string(StrToInt(holder)) + ")" : std::string()) +
              "; stop it first or start with another --data-dir";
    return TResult::kInUse;
  }
  // The holder's process id, for the message of a second start; the lock holds without it.
  std::string pid = std::to_string(::getpid()) + "\n";
  bool noted =
      ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  message = noted ? std::string() : "the process id could not be noted in " + path;
  fd_ = fd;
  return TResult::kLocked;
}

void TFolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}
