/*
 * Gives the program file access inside one data folder and replaces whole files through a
 * temporary file and a rename. Open must succeed first; after that each name passes through
 * SplitName and Resolve, which yield a folder descriptor and a last name part for the system
 * calls. THostFileWriter writes one file in pieces, either directly (Begin, Write, Sync, Commit)
 * or through a helper thread (BeginInBackground, Queue, CommitInBackground, Finish). In the second
 * form the two threads share two staging slots and a set of flags under one mutex. Abort ends
 * either form, and the target keeps its old content until the rename.
 */
#include "host/host_files.h"
#include "kernel/fields.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Files and folders made here are open to their owner only.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr int kMaxDepth = 64;  // folder levels walked by listing and removal
// 10957 days of 86400 seconds; FileDate subtracts it to count from the start of 2000.
constexpr int64_t kSecs1970To2000 = 946684800;
constexpr const char* kTempPrefix = ".orvo-tmp-";  // temporary files of whole-file writes
constexpr int kHelperNice = 10;                    // scheduling priority of the background writer's helper

// One write may take only part of the bytes, so the loop goes on from where it stopped. A signal
// is retried; a result of 0 counts as failure, which keeps the loop from running forever. Size 0
// succeeds without a write.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string Normalise(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

// Closes only a subfolder descriptor that Resolve opened. For names directly in the data folder
// DirFd is the borrowed root_fd_, which must stay open.
THostFiles::TTarget::~TTarget() {
  if (OwnsFd && DirFd >= 0) ::close(DirFd);
}

THostFiles::~THostFiles() {
  Close();
}

void THostFiles::Close() {
  if (root_fd_ >= 0) ::close(root_fd_);
  root_fd_ = -1;
  app_dir_.clear();
}

// Makes the folder if needed, proves it writable with a probe file, and only then stores the path
// and descriptor, so a failure before that point leaves the object closed. Each error text is
// built before the descriptor is closed, since close may change errno.
bool THostFiles::Open(const std::string& data_dir, std::string& error) {
  Close();
  if (data_dir.empty()) {
    error = "the data folder name is empty";
    return false;
  }
  if (!MakeFolders(data_dir, error)) return false;
  int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the data folder " + data_dir + ": " + std::strerror(errno);
    return false;
  }
  // A file must be creatable in it.
  std::string probe = ".orvo-probe-" + std::to_string(::getpid());
  int pfd = ::openat(fd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (pfd < 0) {
    error = "the data folder " + data_dir + " is not writable: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::close(pfd);
  ::unlinkat(fd, probe.c_str(), 0);
  char* real = ::realpath(data_dir.c_str(), nullptr);
  if (!real) {
    error = "cannot resolve the data folder " + data_dir + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  app_dir_ = real;
  std::free(real);
  // SplitName relies on the closing slash: with "/srv/data/" the name "/srv/database" does not
  // match as a prefix.
  if (app_dir_.empty() || app_dir_.back() != '/') app_dir_ += '/';
  root_fd_ = fd;
  if (::mkdirat(root_fd_, "param", kFolderMode) != 0 && errno != EEXIST) {
    error = "cannot create the param folder in " + data_dir + ": " + std::strerror(errno);
    Close();
    return false;
  }
  // Temporary files of whole-file writes that a killed program left behind hold nothing the files
  // themselves lack.
  RemoveTempFiles(root_fd_);
  int param = ::openat(root_fd_, "param", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (param >= 0) {
    RemoveTempFiles(param);
    ::close(param);
  }
  return true;
}

// Creates each level in turn: "/srv/data" tries "/srv" and then "/srv/data", and the empty piece
// before the first slash is skipped. An existing entry of any type passes here; Open then fails on
// it if it is not a folder.
bool THostFiles::MakeFolders(const std::string& folder, std::string& error) {
  std::string path;
  size_t pos = 0;
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    path = folder.substr(0, next);
    if (!path.empty() && ::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      error = "cannot create the data folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    pos = next + 1;
  }
  return true;
}

void THostFiles::RemoveTempFiles(int dir_fd) {
  // A descriptor of its own, because closedir closes the one given to fdopendir while dir_fd stays
  // with the caller.
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  // The names are collected first, since deleting entries during readdir can disturb the reading.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dir_fd, name.c_str(), 0);
  }
  ::closedir(d);
}

// Cuts a name into parts below the data folder. Empty parts and "." vanish, so "a//./b" gives "a"
// and "b", while ".." fails anywhere. No parts at all means the data folder itself.
bool THostFiles::SplitName(std::string_view name, std::vector<std::string>& parts) const {
  parts.clear();
  // The system calls would end the name at the NUL and so act on a different one.
  if (name.find('\0') != std::string_view::npos) return false;
  std::string s = Normalise(name);
  std::string_view rest = s;
  if (!rest.empty() && rest.front() == '/') {
    // Absolute: only inside the application folder.
    std::string_view root = app_dir_;
    // The folder named without its closing slash: "/srv/data" has 9 characters, app_dir_
    // "/srv/data/" has 10.
    if (rest.size() + 1 == root.size() && root.substr(0, rest.size()) == rest) {
      rest = {};
    } else if (rest.substr(0, root.size()) == root) {
      rest.remove_prefix(root.size());
    } else {
      return false;
    }
  } else if (rest.size() >= 2 && rest[1] == ':') {
    return false;  // drive name
  }
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t next = rest.find('/', pos);
    if (next == std::string_view::npos) next = rest.size();
    std::string_view part = rest.substr(pos, next - pos);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (part.size() > NAME_MAX) return false;
      parts.emplace_back(part);
    }
    pos = next + 1;
  }
  return true;
}

// Walks to the folder that holds the last part, opening each level relative to the one before and
// refusing symbolic links. For "param/x/y.txt" it opens "param", then "x", closes "param" and
// returns with Leaf "y.txt". The last part is neither opened nor checked. An empty Leaf with a
// true result means the data folder itself, so callers that need a file must test for it.
bool THostFiles::Resolve(std::string_view name, bool create_folders, TTarget& target) {
  if (root_fd_ < 0) return false;
  std::vector<std::string> parts;
  if (!SplitName(name, parts)) return false;
  target.DirFd = root_fd_;
  target.OwnsFd = false;
  target.Leaf.clear();
  if (parts.empty()) return true;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    // An O_PATH descriptor serves as a base for further calls but cannot be read or flushed; code
    // that needs either opens "." through it.
    int fd = ::openat(target.DirFd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create_folders) {
      // EEXIST is accepted because another process may have made the entry meanwhile; the second
      // open still insists on a folder.
      if (::mkdirat(target.DirFd, part, kFolderMode) == 0 || errno == EEXIST)
        fd = ::openat(target.DirFd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // The previous level is closed only now, after the next was opened through it. On failure
    // DirFd becomes -1 and OwnsFd false, so the destructor closes nothing twice.
    if (target.OwnsFd) ::close(target.DirFd);
    target.DirFd = fd;
    target.OwnsFd = fd >= 0;
    if (fd < 0) return false;
  }
  target.Leaf = parts.back();
  return true;
}

// True only for a regular file that can be opened for reading. With create set, a missing file is
// made empty and counts as existing; a missing folder is not made.
bool THostFiles::FileExists(std::string_view name, bool create) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
  }
  // errno still comes from the failed open. Any reason other than a missing file, such as a
  // symbolic link or denied access, must not lead to creation.
  if (!create || errno != ENOENT) return false;
  fd = ::openat(t.DirFd, t.Leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// 0 stands for an empty file as well as for a missing or non-regular one. Larger sizes are capped:
// 5 GiB gives 4294967295.
uint32_t THostFiles::FileSize(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return 0;
  struct stat st;
  if (::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(st.st_size);
}

// Replaces the file as a whole: the data goes to a temporary file in the same folder, which is
// then renamed over the target. Readers see the old or the new content, never a mixture, and a
// failure leaves the old file in place. The folder is not flushed, so after a power loss the old
// content may be back.
bool THostFiles::WriteFile(std::string_view name, const void* data, size_t size) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  struct stat st;
  if (::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  std::string temp;
  int fd = -1;
  // Only a name that is already taken is worth another try, with the next counter value; other
  // errors end the call.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(++temp_counter_);
    fd = ::openat(t.DirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The flush comes before the rename, so that the final name does not point to data that has not
  // reached the storage.
  bool ok = WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  // The close stands first in the expression so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::renameat(t.DirFd, temp.c_str(), t.DirFd, t.Leaf.c_str()) == 0;
  if (!ok) ::unlinkat(t.DirFd, temp.c_str(), 0);
  return ok;
}

// Adds to the end and creates a missing file. Unlike WriteFile it works on the file itself, so a
// failure halfway can leave part of the data appended.
bool THostFiles::AppendFile(std::string_view name, const void* data, size_t size) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  int fd =
      ::openat(t.DirFd, t.Leaf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  struct stat st;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, static_cast<const char*>(data), size);
  ok = (::close(fd) == 0) && ok;
  return ok;
}

// A file larger than max_bytes fails instead of being cut, and the check comes before the memory
// is taken. Bytes added after the size was read are left out.
bool THostFiles::ReadFile(std::string_view name, std::string& out, size_t max_bytes) {
  out.clear();
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= max_bytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t r = ::read(fd, out.data() + got, out.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);  // a file that shrank meanwhile reads as what was there
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

// Reads at most capacity bytes, and a longer file is no error: with capacity 100 and a file of 250
// bytes, got is 100, file_size 250 and the result true. After a read error the result is false,
// but got still counts the bytes that arrived.
bool THostFiles::ReadInto(std::string_view name, void* out, size_t capacity, size_t& got,
                          uint64_t& file_size) {
  got = 0;
  file_size = 0;
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
  if (ok) {
    file_size = static_cast<uint64_t>(st.st_size);
    char* p = static_cast<char*>(out);
    while (got < capacity) {
      ssize_t r = ::read(fd, p + got, capacity - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
  }
  ::close(fd);
  return ok;
}

// On success the caller owns the descriptor, and status describes that same open file rather than
// a later lookup of the name.
int THostFiles::OpenForReading(std::string_view name, struct stat& status) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return -1;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens an existing file for overwriting and hands over two descriptors, the file and its folder,
// both to be closed by the caller. On failure folder_fd is -1 and nothing stays open.
int THostFiles::OpenInPlace(std::string_view name, int& folder_fd, std::string& leaf) {
  folder_fd = -1;
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return -1;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The folder is opened last, so a failed condition leaves only fd to close. It needs a fresh
  // descriptor because the one in t goes away with t or belongs to this object.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (folder_fd = ::openat(t.DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    ::close(fd);
    folder_fd = -1;
    return -1;
  }
  leaf = t.Leaf;
  return fd;
}

// Only a regular file can be the source. An existing target file is replaced, and the target's
// folder must already exist.
bool THostFiles::RenameFile(std::string_view old_name, std::string_view new_name) {
  TTarget from, to;
  if (!Resolve(old_name, false, from) || from.Leaf.empty()) return false;
  if (!Resolve(new_name, false, to) || to.Leaf.empty()) return false;
  struct stat st;
  if (::fstatat(from.DirFd, from.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  return ::renameat(from.DirFd, from.Leaf.c_str(), to.DirFd, to.Leaf.c_str()) == 0;
}

bool THostFiles::EmptyFile(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  int fd = ::openat(t.DirFd, t.Leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return ok;
}

bool THostFiles::DeleteFile(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return false;
  return ::unlinkat(t.DirFd, t.Leaf.c_str(), 0) == 0;
}

// Modification time in seconds since the start of 2000, so a Unix time of 946684860 gives 60.
// Earlier times give 0, the same as a missing file, and the upper limit is reached in 2068.
int32_t THostFiles::FileDate(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.Leaf.empty()) return 0;
  struct stat st;
  if (::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  int64_t secs = static_cast<int64_t>(st.st_mtime) - kSecs1970To2000;
  if (secs < 0) return 0;
  if (secs > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(secs);
}

uint64_t THostFiles::DiskFree() {
  if (root_fd_ < 0) return 0;
  struct statvfs vs;
  if (::fstatvfs(root_fd_, &vs) != 0) return 0;
  // Counts the blocks open to ordinary users, without the reserved ones. The cast makes the
  // product 64 bits wide: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
}

bool THostFiles::DirectoryExists(std::string_view folder) {
  // Resolve would take the empty name for the data folder itself, which "." may name but an empty
  // string may not.
  if (folder.empty()) return false;
  TTarget t;
  if (!Resolve(folder, false, t)) return false;
  if (t.Leaf.empty()) return true;
  struct stat st;
  return ::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Resolve creates the parents but not the last part, which is made here. An existing entry is a
// success only if it is a folder.
bool THostFiles::MakeDirectories(std::string_view path) {
  TTarget t;
  if (!Resolve(path, true, t)) return false;
  if (t.Leaf.empty()) return true;
  if (::mkdirat(t.DirFd, t.Leaf.c_str(), kFolderMode) == 0) return true;
  struct stat st;
  // errno must be tested first, since fstatat may change it.
  return errno == EEXIST && ::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

// Deletes the contents, then the folder. Failures on single entries are not collected; whatever
// remains makes the final removal fail, and that gives the result. Folders nested deeper than
// kMaxDepth stay, and so do the folders above them.
bool THostFiles::RemoveTree(int parent_fd, const std::string& leaf, int depth) {
  if (depth > kMaxDepth) return false;
  int fd = ::openat(parent_fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> files, folders;
  while (struct dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    // Links are not followed: a link to a folder counts as a file, so the link goes and the
    // contents of its target stay.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (S_ISDIR(st.st_mode) ? folders : files).push_back(std::move(n));
  }
  for (const std::string& n : files) ::unlinkat(fd, n.c_str(), 0);
  for (const std::string& n : folders) RemoveTree(fd, n, depth + 1);
  ::closedir(dir);
  return ::unlinkat(parent_fd, leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool THostFiles::DeleteDirectory(std::string_view path) {
  TTarget t;
  if (!Resolve(path, false, t) || t.Leaf.empty()) return false;  // never the application folder itself
  return RemoveTree(t.DirFd, t.Leaf, 0);
}

// Appends the entries of one folder, then those of its subfolders. Folder names end in "/". The
// name filter applies to files only, so folders are listed and searched whatever they are called.
void THostFiles::ListInto(int dir_fd, const std::string& prefix, std::vector<std::string>& out,
                          bool list_folders, bool recurse, std::string_view name, int depth) {
  if (depth > kMaxDepth) return;
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (struct dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    // Hides the probe and temporary files made by this code.
    if (n == "." || n == ".." || n.rfind(".orvo-", 0) == 0) continue;
    struct stat st;
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (list_folders) out.push_back(prefix + n + "/");
      if (recurse) folders.push_back(std::move(n));
    } else if (S_ISREG(st.st_mode)) {
      if (name.empty() || SameText(name, n)) out.push_back(prefix + n);
    }
  }
  for (const std::string& n : folders) {
    int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    ListInto(sub, prefix + n + "/", out, list_folders, recurse, name, depth + 1);
    ::close(sub);
  }
  ::closedir(dir);
}

// Adds to out without clearing it. Results carry the folder as the caller gave it, with slashes
// normalised, so they can be passed back to the other methods: "param" yields "param/a.txt". A
// folder that cannot be opened adds nothing.
void THostFiles::ListDirectory(std::string_view folder, std::vector<std::string>& out, bool list_folders,
                               bool recurse, std::string_view name) {
  TTarget t;
  if (!Resolve(folder, false, t)) return;
  int fd = t.Leaf.empty()
               ? ::openat(t.DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : ::openat(t.DirFd, t.Leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string prefix = Normalise(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  ListInto(fd, prefix, out, list_folders, recurse, name, 0);
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------------------
// THostFileWriter

namespace {

// The name is fixed for each target, without process number or counter, so that a later Begin or
// RemoveLeftover finds what an interrupted run left. For the same reason only one writer at a time
// may work on a given file.
std::string WriterTempName(const std::string& leaf) {
  return kTempPrefix + leaf;
}

}  // namespace

// The helper of the background form and what it shares with the writer's thread: two staging slots
// filled in turn by Queue and written in turn by the helper, and the file under way (its requests and
// outcome), all under Lock. The helper lives as long as the writer and serves one file after the other, so
// that its thread and staging memory are made once.
struct THostFileWriter::THelper {
  // Full passes the slot between the threads: while false the writer's thread may fill Bytes and
  // Size, while true they belong to the helper.
  struct TSlot {
    uint8_t* Bytes = nullptr;
    size_t Size = 0;
    bool Full = false;
  };
  std::mutex Lock;
  std::condition_variable Wake;   // the helper waits for a file, a piece, the commit, the stop or the end
  std::condition_variable Freed;  // the writer's thread waits for the slots, a free slot or the file's end
  // Set before the thread starts and not changed afterwards, so it is read without the lock.
  size_t Piece = 0;               // bytes per slot
  TSlot Slots[2];
  int Next = 0;        // the slot Queue fills next
  int Head = 0;        // the slot the helper writes next
  bool Ready = false;  // the slots are mapped (and the helper no longer touches them unless full)
  bool Quit = false;   // the writer goes away: the helper ends
  // The file under way.
  bool Busy = false;  // handed to the helper by BeginInBackground, until Finish or Abort collects it
  // The two requests come from the writer's thread; the three flags after them are the helper's
  // answers. Failed can appear while pieces are still being queued, but Ok is final only once
  // Ended is set.
  bool CommitAsked = false;
  bool StopAsked = false;
  bool Failed = false;
  bool Ended = false;
  bool Ok = false;
  // Borrowed from the writer, which may close it only after Ended.
  int DirFd = -1;
  std::string Temp, Leaf;
  std::thread Thread;

  void Run();
  // Writes the file under way: creates the temporary file, writes the pieces as they come, then flushes and
  // renames it on the commit (or removes it on the stop). Called and returning with Lock held.
  void WriteFile(std::unique_lock<std::mutex>& lock, bool staged);
  // True when the slots are ready and every queued piece is written (or the file is given up or ended).
  bool Drained() const { return Failed || Ended || (Ready && !Slots[0].Full && !Slots[1].Full); }
};

// Body of the helper thread: prepares the staging memory, then serves one file after another until
// Quit.
void THostFileWriter::THelper::Run() {
  // The helper yields to the main loop: a tick that wakes up takes the core at once, and the helper never
  // takes the main loop's core while a tick runs.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHelperNice);
  // The staging memory: two pieces on huge pages where the system has them, touched here once so that
  // the writer's thread never waits for its page faults.
  constexpr size_t kHugePage = size_t{2} << 20;
  // The extra huge page leaves room to align the start. With pieces of 1.5 MiB, 3 MiB is rounded
  // up to 4 and 6 are mapped; alignment skips less than 2, so 4 always remain.
  const size_t length = (2 * Piece + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  uint8_t* staging = nullptr;
  if (map != MAP_FAILED) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(map) + kHugePage - 1) / kHugePage * kHugePage;
    ::madvise(reinterpret_cast<void*>(start), length - (start - reinterpret_cast<uintptr_t>(map)),
              MADV_HUGEPAGE);
    staging = reinterpret_cast<uint8_t*>(start);
    std::memset(staging, 0, 2 * Piece);
  }
  std::unique_lock<std::mutex> lock(Lock);
  Slots[0].Bytes = staging;
  Slots[1].Bytes = staging != nullptr ? staging + Piece : nullptr;
  // Set with or without memory, because Queue waits for Ready without looking at Failed.
  Ready = true;
  Freed.notify_all();
  for (;;) {
    // A finished file stays Busy until it is collected; without the test of Ended it would be
    // written a second time.
    Wake.wait(lock, [this] { return Quit || (Busy && !Ended); });
    if (Quit) break;
    WriteFile(lock, staging != nullptr);
  }
  lock.unlock();
  if (map != MAP_FAILED) ::munmap(map, length);
}

void THostFileWriter::THelper::WriteFile(std::unique_lock<std::mutex>& lock, bool staged) {
  // Copied under the lock, so that the file operations below can run without it.
  const int dir = DirFd;
  const std::string temp = Temp, leaf = Leaf;
  lock.unlock();
  ::unlinkat(dir, temp.c_str(), 0);
  int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  lock.lock();
  bool ok = fd >= 0 && staged;
  // The writer's thread learns here whether the temporary file could be made, since
  // BeginInBackground returned before that was known.
  Failed = !ok;
  Freed.notify_all();
  // A failure is reported through Failed; the file is ended only once the writer's thread has said that it
  // queues nothing more (the commit or the stop).
  for (;;) {
    Wake.wait(lock, [this] { return StopAsked || CommitAsked || Slots[Head].Full; });
    // The stop is tested first and so wins over queued pieces and over a commit.
    if (StopAsked) {
      ok = false;
      break;
    }
    TSlot& slot = Slots[Head];
    // The slots are used strictly in turn, so an empty slot at Head means that the other one is
    // empty too.
    if (!slot.Full) break;  // the commit, with every piece written
    lock.unlock();
    // After a failure the slots are still emptied, only without writing, so that nobody waits for
    // a free slot in vain.
    bool written = ok && WriteAll(fd, reinterpret_cast<const char*>(slot.Bytes), slot.Size);
    if (written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // the write-back starts at once
    lock.lock();
    slot.Full = false;
    Head ^= 1;
    if (!written) ok = false;
    Failed = !ok;
    Freed.notify_all();
  }
  lock.unlock();
  // From here on a stop request is no longer looked at, so a commit that has got this far runs to
  // its end.
  if (ok) ok = ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0;
  if (!ok) ::unlinkat(dir, temp.c_str(), 0);
  lock.lock();
  Ok = ok;
  Failed = !ok;
  Ended = true;
  Freed.notify_all();
}

THostFileWriter::THostFileWriter() = default;

// Abort must come first: while a file is under way the helper waits for a commit or a stop and
// does not look at Quit, so the join would never return.
THostFileWriter::~THostFileWriter() {
  Abort();
  StopHelper();
}

void THostFileWriter::StopHelper() {
  if (!helper_) return;
  {
    std::lock_guard<std::mutex> lock(helper_->Lock);
    helper_->Quit = true;
  }
  helper_->Wake.notify_one();
  helper_->Thread.join();
  helper_.reset();
}

// Keeps the running helper if the piece size is the same. Otherwise the file under way is given up
// and a new helper is made, because the slots are sized once.
bool THostFileWriter::StartHelper(size_t piece_capacity) {
  if (helper_ && helper_->Piece == piece_capacity) return true;
  if (piece_capacity == 0) return false;
  Abort();
  StopHelper();
  auto helper = std::make_unique<THelper>();
  helper->Piece = piece_capacity;
  THelper* h = helper.get();
  try {
    // The thread holds the plain pointer, which stays valid when the unique_ptr is moved into
    // helper_.
    helper->Thread = std::thread([h] { h->Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  helper_ = std::move(helper);
  return true;
}

// Gives up any file still under way, then creates the temporary file beside the target. The target
// need not exist, but its folder must, and anything other than a regular file is refused.
bool THostFileWriter::Begin(THostFiles& files, std::string_view name) {
  Abort();
  THostFiles::TTarget t;
  if (!files.Resolve(name, false, t) || t.Leaf.empty()) return false;
  struct stat st;
  if (::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  // The writer needs its own copy of the folder descriptor until the rename, as the one in t is
  // closed on return or belongs to files.
  int dir = ::fcntl(t.DirFd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return false;
  std::string temp = WriterTempName(t.Leaf);
  ::unlinkat(dir, temp.c_str(), 0);
  int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    ::close(dir);
    return false;
  }
  dir_fd_ = dir;
  fd_ = fd;
  leaf_ = t.Leaf;
  temp_ = temp;
  written_ = 0;
  return true;
}

// written_ is the offset at which this piece starts. Commit does not know of earlier failures, so
// a caller that gets false here must use Abort.
bool THostFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) return false;
  // The write-back of these bytes starts now; nothing waits for it here (the final flush does).
  ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  written_ += size;
  return true;
}

// Commit does not flush the data itself. Call this before it if the new content must be on the
// storage before the rename.
bool THostFileWriter::Sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

namespace {

void FlushFolder(int dir_fd) {
  // The folder is opened afresh because dir_fd may be an O_PATH descriptor, which fsync refuses.
  // Failures are ignored, since the rename has already taken place.
  int d = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

}  // namespace

// Closes the temporary file and renames it over the target. If either step fails, the temporary
// file is removed and the target stays as it was. The writer is finished in both cases, and a
// second call returns false.
bool THostFileWriter::Commit(bool flush_folder) {
  if (fd_ < 0) return false;
  bool ok = ::close(fd_) == 0;
  fd_ = -1;
  ok = ok && ::renameat(dir_fd_, temp_.c_str(), dir_fd_, leaf_.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dir_fd_, temp_.c_str(), 0);
  } else if (flush_folder) {
    // The rename itself reaches the storage with the folder.
    FlushFolder(dir_fd_);
  }
  ::close(dir_fd_);
  dir_fd_ = -1;
  return ok;
}

// Hands the file to the helper and returns without waiting for the temporary file to be created. A
// failure there shows up later in Queue or Finish.
bool THostFileWriter::BeginInBackground(THostFiles& files, std::string_view name, size_t piece_capacity) {
  Abort();
  THostFiles::TTarget t;
  if (piece_capacity == 0 || !files.Resolve(name, false, t) || t.Leaf.empty()) return false;
  struct stat st;
  if (::fstatat(t.DirFd, t.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  // Done before the descriptor is duplicated, so a failed start leaves nothing to close.
  if (!StartHelper(piece_capacity)) return false;
  int dir = ::fcntl(t.DirFd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return false;
  THelper& h = *helper_;
  {
    std::lock_guard<std::mutex> lock(h.Lock);
    h.DirFd = dir;
    h.Temp = WriterTempName(t.Leaf);
    h.Leaf = t.Leaf;
    h.Busy = true;
    // The helper is idle here because Abort has collected the previous file, and the lock lets it
    // see the new state as a whole.
    h.CommitAsked = h.StopAsked = h.Failed = h.Ended = h.Ok = false;
    h.Next = h.Head = 0;
    h.Slots[0].Full = h.Slots[1].Full = false;
  }
  h.Wake.notify_one();
  // fd_ stays -1, so Write, Sync and Commit refuse to work while the helper has the file.
  dir_fd_ = dir;
  leaf_ = t.Leaf;
  temp_ = WriterTempName(t.Leaf);
  written_ = 0;
  return true;
}

THostFileWriter::TQueue THostFileWriter::Queue(const void* data, size_t size, bool wait) {
  const std::span<const uint8_t> part(static_cast<const uint8_t*>(data), size);
  return Queue(std::span<const std::span<const uint8_t>>(&part, 1), wait);
}

// Copies all parts, joined, into one slot, so the caller may reuse its memory on return. Together
// they must fit one piece. With two slots, a third piece has to wait until the helper has written
// the first; without wait the answer is then kBusy, nothing is taken, and the caller tries again.
THostFileWriter::TQueue THostFileWriter::Queue(std::span<const std::span<const uint8_t>> parts, bool wait) {
  size_t size = 0;
  for (const std::span<const uint8_t>& part : parts) size += part.size();
  // InBackground takes the lock itself, so it must be called before the lock is held here; the
  // mutex cannot be locked twice by one thread.
  if (!InBackground() || size > helper_->Piece) return TQueue::kFailed;
  THelper& h = *helper_;
  std::unique_lock<std::mutex> lock(h.Lock);
  if (h.Failed || h.CommitAsked) return TQueue::kFailed;
  if (!h.Ready) {
    if (!wait) return TQueue::kBusy;
    h.Freed.wait(lock, [&] { return h.Ready; });
    if (h.Failed) return TQueue::kFailed;
  }
  THelper::TSlot& slot = h.Slots[h.Next];
  if (slot.Full) {
    if (!wait) return TQueue::kBusy;
    h.Freed.wait(lock, [&] { return !slot.Full || h.Failed; });
    if (h.Failed) return TQueue::kFailed;
  }
  // The helper leaves a slot alone until it is marked full.
  lock.unlock();
  uint8_t* to = slot.Bytes;
  for (const std::span<const uint8_t>& part : parts) {
    // An empty part may carry a null pointer, which memcpy must not be given even for 0 bytes.
    if (!part.empty()) std::memcpy(to, part.data(), part.size());
    to += part.size();
  }
  lock.lock();
  slot.Size = size;
  // Set last and under the lock, since it gives the slot to the helper.
  slot.Full = true;
  h.Next ^= 1;
  lock.unlock();
  h.Wake.notify_one();
  written_ += size;
  return TQueue::kQueued;
}

// Only leaves the request: the helper first writes the pieces still queued, then flushes and
// renames. Queue refuses further pieces from now on, and Finish reports the outcome.
void THostFileWriter::CommitInBackground() {
  if (!InBackground()) return;
  {
    std::lock_guard<std::mutex> lock(helper_->Lock);
    helper_->CommitAsked = true;
  }
  helper_->Wake.notify_one();
}

// Stays true after the helper has ended the file, until Finish or Abort has collected it.
bool THostFileWriter::InBackground() const {
  if (!helper_) return false;
  std::lock_guard<std::mutex> lock(helper_->Lock);
  return helper_->Busy;
}

// Waits without collecting the result, so Finish or Abort is still due. Before the commit a
// failure also ends the wait, as Drained covers it.
void THostFileWriter::AwaitHelper() {
  if (!helper_) return;
  THelper& h = *helper_;
  std::unique_lock<std::mutex> lock(h.Lock);
  if (!h.Busy) return;
  // After the commit (or the stop) the file's end is awaited; before, every queued piece.
  h.Freed.wait(lock, [&] { return (h.CommitAsked || h.StopAsked) ? h.Ended : h.Drained(); });
}

// Collects the outcome once; a further call gives kFailed. Without wait it serves as a poll. Even
// a file that has failed stays pending until CommitInBackground was called or Abort ends it,
// because the helper ends no file before one of the two requests.
THostFileWriter::TFinish THostFileWriter::Finish(bool wait, bool flush_folder) {
  if (!InBackground()) return TFinish::kFailed;
  THelper& h = *helper_;
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock(h.Lock);
    if (!h.Ended && (!wait || !h.CommitAsked)) return TFinish::kPending;  // without the commit: never ends
    h.Freed.wait(lock, [&] { return h.Ended; });
    ok = h.Ok;
    h.Busy = false;
  }
  // The folder is flushed on the calling thread, not by the helper.
  if (ok && flush_folder) FlushFolder(dir_fd_);
  ::close(dir_fd_);
  dir_fd_ = -1;
  return ok ? TFinish::kDone : TFinish::kFailed;
}

// Gives up the file under way in either form; with none it does nothing. A background file whose
// commit is already being carried out may still be completed, in which case the new content stays.
void THostFileWriter::Abort() {
  if (InBackground()) {
    THelper& h = *helper_;
    {
      std::unique_lock<std::mutex> lock(h.Lock);
      h.StopAsked = true;
      h.Wake.notify_one();
      // The helper uses the folder descriptor until Ended, so closing it below has to wait for
      // that.
      h.Freed.wait(lock, [&] { return h.Ended; });
      h.Busy = false;
    }
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir_fd_, temp_.c_str(), 0);
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

// Serves folders that THostFiles::Open does not clear, as it looks only at the data folder and
// "param". Not to be called while a writer works on the same file, since it would delete that
// writer's temporary file.
void THostFileWriter::RemoveLeftover(THostFiles& files, std::string_view name) {
  THostFiles::TTarget t;
  if (!files.Resolve(name, false, t) || t.Leaf.empty()) return;
  ::unlinkat(t.DirFd, WriterTempName(t.Leaf).c_str(), 0);
}
