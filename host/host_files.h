// Folders and files of the program on the host, confined to the application folder (--data-dir).
//
// Names come in the system's stored form: "\" separates folders ("param\orvo-Data-PC.INI") and becomes "/"
// here. A name is relative to the application folder, or absolute when it starts with AppDir() itself. Every
// other absolute name, a drive name ("C:..."), a ".." component or a symbolic link anywhere on the way is
// refused: the operation answers false / 0 / nothing like any other file error, so no outside input can reach
// a file outside the folder. Folders are walked one component at a time without following links.
//
// Files written whole (WriteFile) go to a temporary file in the same folder, are flushed and then renamed
// over the old file, so a crash leaves either the old or the new content, never a mix. Temporary files left
// in the application folder and its "param" folder by a killed program are removed by Open.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class THostFiles {
 public:
  // Largest file ReadFile loads whole (a bigger file reads as a failure).
  static constexpr size_t kMaxReadBytes = size_t{256} << 20;

  THostFiles() = default;
  ~THostFiles();
  THostFiles(const THostFiles&) = delete;
  THostFiles& operator=(const THostFiles&) = delete;

  // Creates the folder with all missing levels, checks that a file can be created in it and creates its
  // "param" folder. False with a message in `error` when the folder cannot be made or written.
  bool Open(const std::string& data_dir, std::string& error);
  void Close();
  // Creates the folder with all missing levels; false with a message in `error`.
  static bool MakeFolders(const std::string& folder, std::string& error);
  bool IsOpen() const { return root_fd_ >= 0; }

  // The absolute application folder, ending with "/".
  const std::string& AppDir() const { return app_dir_; }
  // AppDir() + "param/": the settings folder.
  std::string ParamDir() const { return app_dir_ + "param/"; }

  // Opening the file for reading works; else, with `create`, creating it empty works.
  bool FileExists(std::string_view name, bool create);
  // Size in bytes; 0 when the file cannot be opened (or is larger than 4 GiB - 1, which saturates).
  uint32_t FileSize(std::string_view name);
  // Replaces the file with the bytes (temporary file, flush, rename). The folder must exist.
  bool WriteFile(std::string_view name, const void* data, size_t size);
  bool WriteFile(std::string_view name, std::string_view bytes) {
    return WriteFile(name, bytes.data(), bytes.size());
  }
  // Appends the bytes at the end of the file, creating it when missing.
  bool AppendFile(std::string_view name, const void* data, size_t size);
  // The whole file into `out` (emptied first and on failure).
  bool ReadFile(std::string_view name, std::string& out, size_t max_bytes = kMaxReadBytes);
  // Reads up to `capacity` bytes from the start of the file straight into `out`; `got` is the number read
  // and `fileSize` the file's whole size (larger than `got` when the file is longer). False when the file
  // cannot be opened or read, or is not a regular file.
  bool ReadInto(std::string_view name, void* out, size_t capacity, size_t& got, uint64_t& file_size);
  // Opens a regular file for reading: its descriptor (the caller closes it) and its status in `status`;
  // -1 when it cannot be opened or is not a regular file.
  int OpenForReading(std::string_view name, struct stat& status);
  // Opens an existing regular file for writing in place, and a descriptor of its folder in `folder_fd`, so
  // that a helper thread can write, flush and remove files beside it with no name resolved again; -1 (and
  // no folder) when either cannot be opened. The caller closes both.
  int OpenInPlace(std::string_view name, int& folder_fd, std::string& leaf);
  bool RenameFile(std::string_view old_name, std::string_view new_name);
  // Truncates an existing file to 0 bytes; false when it cannot be opened.
  bool EmptyFile(std::string_view name);
  // Removes a file; false when that fails (a missing file included).
  bool DeleteFile(std::string_view name);
  // Modification time in seconds since 2000-01-01 00:00 UTC; 0 when the file does not exist.
  int32_t FileDate(std::string_view name);
  // Free bytes of the file system that holds the application folder.
  uint64_t DiskFree();

  // False for an empty name; else whether the folder exists.
  bool DirectoryExists(std::string_view folder);
  // Creates the folder with all missing levels.
  bool MakeDirectories(std::string_view path);
  // Removes the folder with everything in it; the answer is whether the folder itself was removed.
  bool DeleteDirectory(std::string_view path);
  // Appends the entries of `folder` to `out`: folders as folder + name + "/" when `listFolders` is set,
  // files as folder + name when `name` is empty or equals the file name ignoring letter case; with `recurse`
  // the same for every sub-folder after the entries of the folder itself. Links are skipped.
  void ListDirectory(std::string_view folder, std::vector<std::string>& out, bool list_folders, bool recurse,
                     std::string_view name);

 private:
  // An open parent folder and the last component of a resolved name (empty for the application folder).
  struct TTarget {
    int DirFd = -1;
    bool OwnsFd = false;
    std::string Leaf;
    ~TTarget();
  };

  bool Resolve(std::string_view name, bool create_folders, TTarget& target);
  bool SplitName(std::string_view name, std::vector<std::string>& parts) const;
  void ListInto(int dir_fd, const std::string& prefix, std::vector<std::string>& out, bool list_folders,
                bool recurse, std::string_view name, int depth);
  bool RemoveTree(int parent_fd, const std::string& leaf, int depth);
  static void RemoveTempFiles(int dir_fd);

  friend class THostFileWriter;

  int root_fd_ = -1;
  std::string app_dir_;
  uint32_t temp_counter_ = 0;
};

// A file replaced whole by content written a piece at a time (a large file saved over several ticks of the
// main loop). The pieces go to a temporary file beside the target (".orvo-tmp-" + the file's name, so that
// one left behind by a killed program is found again and removed); Sync flushes it and Commit renames it
// over the target and flushes the folder. Until Commit the target keeps its previous content; Abort (and
// the destructor) removes the temporary file.
//
// In the background form (BeginInBackground) the main loop never waits for the storage: a helper thread
// creates the temporary file, writes the pieces handed to it by Queue (copied into the writer's own
// staging memory first, so the caller's bytes may change as soon as Queue returns), then flushes and
// renames the file (CommitInBackground); Finish collects the outcome. The helper touches nothing but the
// writer's staging memory, descriptors and names. It is started once (StartHelper, or the first
// BeginInBackground), maps and touches its staging memory itself, and then serves one file after the other
// until the writer goes away, so that no save pays for starting a thread or for fresh memory.
class THostFileWriter {
 public:
  THostFileWriter();
  ~THostFileWriter();
  THostFileWriter(const THostFileWriter&) = delete;
  THostFileWriter& operator=(const THostFileWriter&) = delete;

  // Creates the temporary file for `name` (a leftover one is removed first). The target's folder must exist.
  bool Begin(THostFiles& files, std::string_view name);
  bool Active() const { return fd_ >= 0; }
  // Appends the bytes to the temporary file.
  bool Write(const void* data, size_t size);
  // Flushes the temporary file to the storage.
  bool Sync();
  // Renames the temporary file over the target; the writer is then inactive. With `flushFolder` the rename
  // itself is flushed to the storage too (without, a power cut soon after may bring back the previous
  // content, which is as complete as the new one).
  bool Commit(bool flush_folder = true);

  // Starts the helper thread of the background form ahead of its first file, for pieces of at most
  // `piece_capacity` bytes (it maps and touches its staging memory of two pieces itself); true when it
  // runs.
  bool StartHelper(size_t piece_capacity);
  // Begin in the background form, for pieces of at most `piece_capacity` bytes (the helper is started
  // first when it does not run yet). False when the target's folder cannot be had or the helper cannot be
  // started.
  bool BeginInBackground(THostFiles& files, std::string_view name, size_t piece_capacity);
  enum class TQueue : uint8_t { kQueued, kBusy, kFailed };
  // Hands the next piece to the helper: queued, busy (the staging memory is full and `wait` was not
  // asked: the caller tries again later) or failed (the file could not be created or written; Finish
  // then answers failed).
  TQueue Queue(const void* data, size_t size, bool wait);
  // The same for a piece made of several byte ranges, copied one after the other.
  TQueue Queue(std::span<const std::span<const uint8_t>> parts, bool wait);
  // No more pieces: the helper flushes the file and renames it over the target once the queued pieces
  // are written.
  void CommitInBackground();
  enum class TFinish : uint8_t { kPending, kDone, kFailed };
  // The outcome of the background form: pending while the helper runs (with `wait`, never), then done
  // (the target holds the new content; with `flushFolder` the rename is flushed to the storage too) or
  // failed (the target keeps its previous content and the temporary file is gone). The writer is then
  // inactive.
  TFinish Finish(bool wait, bool flush_folder);
  // True while the background form runs and Finish has not collected its outcome.
  bool InBackground() const;
  // Returns when the helper has written every queued piece and, after CommitInBackground, has ended (so
  // that Finish answers at once).
  void AwaitHelper();

  // Drops the temporary file; the target is untouched. A file under way on the helper is stopped first (a
  // rename it already made stays); the helper itself keeps running for the next file.
  void Abort();
  // Removes a temporary file of `name` left by an earlier run.
  static void RemoveLeftover(THostFiles& files, std::string_view name);
  // Bytes written since Begin (handed to Queue, in the background form).
  uint64_t Written() const { return written_; }

 private:
  struct THelper;
  // Ends the helper thread, if there is one (its file is finished or aborted first).
  void StopHelper();
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string leaf_, temp_;
  uint64_t written_ = 0;
  std::unique_ptr<THelper> helper_;
};
