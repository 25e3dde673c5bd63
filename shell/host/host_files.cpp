/*
 * Runs file and folder operations below one data folder, which Open fixes first. A name passes
 * through SplitName, which checks its text, and Resolve, which walks its folders from rootFd_
 * without following symbolic links; the operation then works on the last part relative to the
 * folder reached. Whole-file writes fill a temporary file beside the target and rename it into
 * place, so a reader sees the old contents or the new. THostFileWriter does the same in pieces:
 * Begin, Write as often as needed, Sync, then Commit or Abort.
 */
#include "shell/host/host_files.h"
#include "kernel/fields.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr int kMaxDepth = 64;  // folder levels walked by listing and removal
constexpr int64_t kSecs1970To2000 = 946684800;
constexpr const char* kTempPrefix = ".orvo-tmp-";  // temporary files of whole-file writes

// A write may take fewer bytes than asked, so the rest is offered again; a result of 0 counts as
// failure, since retrying could loop for ever. Size 0 succeeds without touching p.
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

// dirFd may be the borrowed rootFd_, which must stay open for the others; ownsFd marks a
// descriptor that Resolve opened on the way.
THostFiles::TTarget::~TTarget() {
  if (ownsFd && dirFd >= 0) ::close(dirFd);
}

THostFiles::~THostFiles() {
  Close();
}

void THostFiles::Close() {
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  appDir_.clear();
}

bool THostFiles::Open(const std::string& dataDir, std::string& error) {
  Close();
  if (dataDir.empty()) {
    error = "the data folder name is empty";
    return false;
  }
  // Create every missing level.
  std::string path;
  // For /srv/app the turns give an empty path, which is skipped, then /srv and /srv/app. EEXIST
  // passes even for a plain file; the open with O_DIRECTORY below refuses that case.
  size_t pos = 0;
  while (pos <= dataDir.size()) {
    size_t next = dataDir.find('/', pos);
    if (next == std::string::npos) next = dataDir.size();
    path = dataDir.substr(0, next);
    if (!path.empty() && ::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      error = "cannot create the data folder " + dataDir + ": " + std::strerror(errno);
      return false;
    }
    pos = next + 1;
  }
  int fd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the data folder " + dataDir + ": " + std::strerror(errno);
    return false;
  }
  // A file must be creatable in it.
  std::string probe = ".orvo-probe-" + std::to_string(::getpid());
  int pfd = ::openat(fd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (pfd < 0) {
    error = "the data folder " + dataDir + " is not writable: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::close(pfd);
  ::unlinkat(fd, probe.c_str(), 0);
  // Absolute names are later compared with this resolved path, so a name spelled through a
  // symbolic link to the folder is refused.
  char* real = ::realpath(dataDir.c_str(), nullptr);
  if (!real) {
    error = "cannot resolve the data folder " + dataDir + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  appDir_ = real;
  std::free(real);
  if (appDir_.empty() || appDir_.back() != '/') appDir_ += '/';
  rootFd_ = fd;
  if (::mkdirat(rootFd_, "param", kFolderMode) != 0 && errno != EEXIST) {
    error = "cannot create the param folder in " + dataDir + ": " + std::strerror(errno);
    Close();
    return false;
  }
  // Temporary files of whole-file writes that a killed program left behind hold nothing the files
  // themselves lack.
  RemoveTempFiles(rootFd_);
  int param = ::openat(rootFd_, "param", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (param >= 0) {
    RemoveTempFiles(param);
    ::close(param);
  }
  return true;
}

void THostFiles::RemoveTempFiles(int dirFd) {
  // A separate descriptor is needed because closedir closes the one given to fdopendir, while
  // dirFd stays the caller's.
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  // Names are gathered before anything is deleted, so the folder does not change under readdir.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(d);
}

// Cuts a name into its parts: param\a.cfg and param//./a.cfg both give param and a.cfg, and an
// empty name gives no parts, meaning the application folder. A part .. is refused rather than
// worked out, and so is a NUL, because c_str() would cut the name there.
bool THostFiles::SplitName(std::string_view name, std::vector<std::string>& parts) const {
  parts.clear();
  if (name.find('\0') != std::string_view::npos) return false;
  std::string s = Normalise(name);
  std::string_view rest = s;
  if (!rest.empty() && rest.front() == '/') {
    // Absolute: only inside the application folder.
    std::string_view root = appDir_;
    // With appDir_ /srv/app/, the name /srv/app is the folder itself, /srv/app/x becomes x, and
    // /srv/app2/x is refused because the compared root ends in a slash.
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

// Leaves the folder that holds the last part in dirFd and the last part itself, not yet looked up,
// in leaf. For param/x/log.txt it opens param, then x, closes param, and leaf is log.txt. An empty
// leaf stands for the application folder. The target must be fresh, since a descriptor it already
// owned would be overwritten unclosed.
bool THostFiles::Resolve(std::string_view name, bool createFolders, TTarget& target) {
  if (rootFd_ < 0) return false;
  std::vector<std::string> parts;
  if (!SplitName(name, parts)) return false;
  target.dirFd = rootFd_;
  target.ownsFd = false;
  target.leaf.clear();
  if (parts.empty()) return true;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    // O_PATH is enough for calls made relative to the folder, but such a descriptor cannot itself
    // be listed or flushed.
    int fd = ::openat(target.dirFd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && createFolders) {
      if (::mkdirat(target.dirFd, part, kFolderMode) == 0 || errno == EEXIST)
        fd = ::openat(target.dirFd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (target.ownsFd) ::close(target.dirFd);
    target.dirFd = fd;
    target.ownsFd = fd >= 0;
    if (fd < 0) return false;
  }
  target.leaf = parts.back();
  return true;
}

bool THostFiles::FileExists(std::string_view name, bool create) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  int fd = ::openat(t.dirFd, t.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
  }
  // errno still belongs to the failed open here. Other failures, such as a symbolic link refused
  // by O_NOFOLLOW, answer false and create nothing.
  if (!create || errno != ENOENT) return false;
  fd = ::openat(t.dirFd, t.leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

uint32_t THostFiles::FileSize(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return 0;
  struct stat st;
  if (::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(st.st_size);
}

bool THostFiles::WriteFile(std::string_view name, const void* data, size_t size) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  struct stat st;
  // A missing target is fine, but an existing one must be a regular file: the rename would
  // otherwise put the file in place of a symbolic link.
  if (::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems. tempCounter_ moves on with each attempt, so a name already taken is not tried
    // again.
    temp = kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
    fd = ::openat(t.dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The contents are flushed before the rename, so that after a power loss the name does not lead
  // to a file with missing data. The new file gets kFileMode less the umask, whatever mode the old
  // one had.
  bool ok = WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even when writing failed; it can itself
  // report a late write error.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::renameat(t.dirFd, temp.c_str(), t.dirFd, t.leaf.c_str()) == 0;
  if (!ok) ::unlinkat(t.dirFd, temp.c_str(), 0);
  return ok;
}

bool THostFiles::AppendFile(std::string_view name, const void* data, size_t size) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  int fd =
      ::openat(t.dirFd, t.leaf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  struct stat st;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, static_cast<const char*>(data), size);
  ok = (::close(fd) == 0) && ok;
  return ok;
}

// The size is taken once: a file above maxBytes is refused whole, and bytes appended after the
// fstat are not read.
bool THostFiles::ReadFile(std::string_view name, std::string& out, size_t maxBytes) {
  out.clear();
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  int fd = ::openat(t.dirFd, t.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= maxBytes;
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

// Unlike in ReadFile, a file larger than the room for it is no failure: 10000 bytes into a
// capacity of 4096 give got 4096 and fileSize 10000, from which the caller sees that there is
// more.
bool THostFiles::ReadInto(std::string_view name, void* out, size_t capacity, size_t& got,
                          uint64_t& fileSize) {
  got = 0;
  fileSize = 0;
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  int fd = ::openat(t.dirFd, t.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
  if (ok) {
    fileSize = static_cast<uint64_t>(st.st_size);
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

bool THostFiles::RenameFile(std::string_view oldName, std::string_view newName) {
  TTarget from, to;
  if (!Resolve(oldName, false, from) || from.leaf.empty()) return false;
  if (!Resolve(newName, false, to) || to.leaf.empty()) return false;
  struct stat st;
  if (::fstatat(from.dirFd, from.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  return ::renameat(from.dirFd, from.leaf.c_str(), to.dirFd, to.leaf.c_str()) == 0;
}

bool THostFiles::EmptyFile(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  int fd = ::openat(t.dirFd, t.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return ok;
}

bool THostFiles::DeleteFile(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return false;
  return ::unlinkat(t.dirFd, t.leaf.c_str(), 0) == 0;
}

int32_t THostFiles::FileDate(std::string_view name) {
  TTarget t;
  if (!Resolve(name, false, t) || t.leaf.empty()) return 0;
  struct stat st;
  if (::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A file changed one day after the start of 2000 has st_mtime 946771200 and gives 86400. Earlier
  // times give 0, the same answer as a missing file, and very late ones stop at INT32_MAX instead
  // of wrapping negative.
  int64_t secs = static_cast<int64_t>(st.st_mtime) - kSecs1970To2000;
  if (secs < 0) return 0;
  if (secs > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(secs);
}

uint64_t THostFiles::DiskFree() {
  if (rootFd_ < 0) return 0;
  struct statvfs vs;
  if (::fstatvfs(rootFd_, &vs) != 0) return 0;
  return static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
}

bool THostFiles::DirectoryExists(std::string_view folder) {
  if (folder.empty()) return false;
  TTarget t;
  if (!Resolve(folder, false, t)) return false;
  if (t.leaf.empty()) return true;
  struct stat st;
  return ::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool THostFiles::MakeDirectories(std::string_view path) {
  TTarget t;
  if (!Resolve(path, true, t)) return false;
  if (t.leaf.empty()) return true;
  if (::mkdirat(t.dirFd, t.leaf.c_str(), kFolderMode) == 0) return true;
  struct stat st;
  // EEXIST is success only when the thing there is a folder; errno is read before fstatat can
  // overwrite it.
  return errno == EEXIST && ::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

// Deletes the contents first, since AT_REMOVEDIR works on an empty folder only. Failures inside
// are not tallied: whatever stays behind makes the final unlinkat fail, here and in the folders
// above. Symbolic links are sorted with the files, so the link goes and what it points to stays.
// Each level keeps a descriptor open, which kMaxDepth bounds.
bool THostFiles::RemoveTree(int parentFd, const std::string& leaf, int depth) {
  if (depth > kMaxDepth) return false;
  int fd = ::openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (S_ISDIR(st.st_mode) ? folders : files).push_back(std::move(n));
  }
  for (const std::string& n : files) ::unlinkat(fd, n.c_str(), 0);
  for (const std::string& n : folders) RemoveTree(fd, n, depth + 1);
  ::closedir(dir);
  return ::unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool THostFiles::DeleteDirectory(std::string_view path) {
  TTarget t;
  if (!Resolve(path, false, t) || t.leaf.empty()) return false;  // never the application folder itself
  return RemoveTree(t.dirFd, t.leaf, 0);
}

// Appends a folder's entries in readdir order, unsorted, then goes into its subfolders. The name
// filters files but not folders; symbolic links and other special entries are left out, as is
// anything starting with .orvo-, which covers the temporary files.
void THostFiles::ListInto(int dirFd, const std::string& prefix, std::vector<std::string>& out,
                          bool listFolders, bool recurse, std::string_view name, int depth) {
  if (depth > kMaxDepth) return;
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (struct dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n.rfind(".orvo-", 0) == 0) continue;
    struct stat st;
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (listFolders) out.push_back(prefix + n + "/");
      if (recurse) folders.push_back(std::move(n));
    } else if (S_ISREG(st.st_mode)) {
      if (name.empty() || SameText(name, n)) out.push_back(prefix + n);
    }
  }
  for (const std::string& n : folders) {
    int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    ListInto(sub, prefix + n + "/", out, listFolders, recurse, name, depth + 1);
    ::close(sub);
  }
  ::closedir(dir);
}

void THostFiles::ListDirectory(std::string_view folder, std::vector<std::string>& out, bool listFolders,
                               bool recurse, std::string_view name) {
  TTarget t;
  if (!Resolve(folder, false, t)) return;
  int fd = t.leaf.empty()
               ? ::openat(t.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : ::openat(t.dirFd, t.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Results carry the folder as the caller wrote it, with forward slashes, so they can be passed
  // back as names: param gives param/a.cfg, and an empty folder gives a.cfg. They are added to
  // out, which is not cleared.
  std::string prefix = Normalise(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  ListInto(fd, prefix, out, listFolders, recurse, name, 0);
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------------------
// THostFileWriter

namespace {

// The name is fixed per target, so RemoveLeftover can find it after a restart. Two writers on one
// target would share it, so there may be one at a time.
std::string WriterTempName(const std::string& leaf) {
  return kTempPrefix + leaf;
}

}  // namespace

bool THostFileWriter::Begin(THostFiles& files, std::string_view name) {
  Abort();
  THostFiles::TTarget t;
  if (!files.Resolve(name, false, t) || t.leaf.empty()) return false;
  struct stat st;
  if (::fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  // t closes its descriptor at the end of Begin, or merely borrows rootFd_, so the writer keeps a
  // duplicate of its own.
  int dir = ::fcntl(t.dirFd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return false;
  std::string temp = WriterTempName(t.leaf);
  ::unlinkat(dir, temp.c_str(), 0);
  int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    ::close(dir);
    return false;
  }
  dirFd_ = dir;
  fd_ = fd;
  leaf_ = t.leaf;
  temp_ = temp;
  written_ = 0;
  lastPiece_ = 0;
  return true;
}

// A failed Write may leave part of the piece in the temporary file, so Abort must follow, not
// Commit.
bool THostFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) return false;
  // The write-back of the previous piece (started one piece ago, mostly done by now) is awaited, and that of
  // these bytes started without waiting: the final flush then has little left to do.
  if (written_ > lastPiece_)
    ::sync_file_range(fd_, static_cast<off_t>(lastPiece_), static_cast<off_t>(written_ - lastPiece_),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  // With pieces of 100 bytes, the second call waits for bytes 0 to 99 and starts 100 to 199; the
  // third waits for those.
  lastPiece_ = written_;
  ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  written_ += size;
  return true;
}

bool THostFileWriter::Sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

// Does not flush the contents: Sync has to come before it, as it needs fd_ open. The writer is
// idle afterwards, whatever the answer.
bool THostFileWriter::Commit(bool flushFolder) {
  if (fd_ < 0) return false;
  bool ok = ::close(fd_) == 0;
  fd_ = -1;
  ok = ok && ::renameat(dirFd_, temp_.c_str(), dirFd_, leaf_.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dirFd_, temp_.c_str(), 0);
  } else if (flushFolder) {
    // The rename itself reaches the storage with the folder.
    int d = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // dirFd_ can stem from an O_PATH open, which fsync refuses, hence the new descriptor. A failed
    // flush leaves the answer true, as the rename has already happened.
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  ::close(dirFd_);
  dirFd_ = -1;
  return ok;
}

void THostFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dirFd_, temp_.c_str(), 0);
  }
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

// Must not run while a writer for this name is open, as it would delete that writer's temporary
// file.
void THostFileWriter::RemoveLeftover(THostFiles& files, std::string_view name) {
  THostFiles::TTarget t;
  if (!files.Resolve(name, false, t) || t.leaf.empty()) return;
  ::unlinkat(t.dirFd, WriterTempName(t.leaf).c_str(), 0);
}
