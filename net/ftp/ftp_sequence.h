// The FTP client's transfer sequence: one job of a file-transfer resource (send, receive or reload) that
// the FTP socket of a Customer connection runs step by step. The sequence logs in, enters (and when
// sending creates) the remote folders, asks for a data connection before each transfer or listing, parses
// the listings of a receive against its pattern (walking sub-folders when a pattern is set) and ends with
// a result code.
//
// Local paths are "/"-separated: in disk mode below the program's data folder, in node mode URL paths of
// the object tree. A name taken from a remote listing becomes a local name only when it is a plain name
// (no "/", "\", "." or ".."), so a listing never reaches outside the local root.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TNod;

// What the sequence asks the socket to do next: a command index of the server's table (frames.h) and
// its argument; 1 and 28 ask for nothing now, 0 is no command. The arguments of RETR, STOR and LIST are
// "local|remote".
struct TFtpSeqCommand {
  uint8_t Command = 0;
  std::string Argument;
};
constexpr uint8_t kFtpSeqWait = 28;

struct TFtpFileEntry {
  std::string RemoteName;
  std::string LocalPath;
};

enum : uint8_t { kFtpSend = 1, kFtpReceive = 2, kFtpReload = 3 };

class TFTPCustomSeq {
 public:
  // At most this many files in a job, and remote folders waiting to be listed.
  static constexpr size_t kMaxFiles = 10000;
  static constexpr size_t kMaxFolders = 1000;
  // The phase after the login that asks for binary transfers (TYPE I).
  static constexpr uint8_t kPhaseBinary = 10;

  // `tree` is a node of the tree the node-mode local root is found in (the resource); `for_set`: the job
  // sends a node set (remote folders are not derived from local paths). A disk-mode local root that would
  // leave the data folder ("..", absolute) leaves the sequence without a usable local root.
  TFTPCustomSeq(TNod* tree, bool for_set, bool local_disk_mode, uint32_t data_delay, std::string_view pattern,
                std::string_view local_root, std::string_view peer_root, std::string_view password,
                std::string_view login, uint8_t operation);

  bool AddFile(std::string_view remote_name, std::string_view local_path);
  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  // Entry number `index` (1-based); false for 0 or past the end.
  bool GetFile(int32_t index, TFtpFileEntry& out) const;
  void ClearFiles() { files_.clear(); }

  // One step: the last final reply code (0 when none came) and the listing of the last LIST.
  void Next(int32_t code, TBuffer* listing, TFtpSeqCommand& out);

  uint8_t Phase() const { return phase_; }
  uint8_t Result() const { return result_; }
  uint8_t Operation() const { return operation_; }
  bool LocalDiskMode() const { return local_disk_mode_; }
  // Node mode: the node path of the local folder the last listing fills.
  const std::string& LocalFolderPath() const { return local_folder_path_; }
  const std::string& UsableLocalRoot() const { return usable_local_root_; }
  const std::string& RemoteRoot() const { return remote_root_; }

  // A disk-mode path normalised below the data folder ("/"-separated, no leading "/"); false for a path
  // with "..", a drive name or control characters.
  static bool ConfineLocalPath(std::string_view path, std::string& out);

 private:
  void Finish(uint8_t result);
  void QueueDataCommand(uint8_t next_phase, uint8_t command, std::string_view argument, TFtpSeqCommand& out);
  void AskBinary(TFtpSeqCommand& out);
  void GoToFolder(TFtpSeqCommand& out);
  void StartTransfer(TFtpSeqCommand& out);
  void NextFile(TFtpSeqCommand& out);
  bool ParseListing(TBuffer* listing);
  std::string RemoteFolderOf(const TFtpFileEntry& entry) const;

  TNod* tree_;
  bool for_set_;
  uint8_t operation_;
  std::string login_;
  std::string password_;
  std::string remote_root_;
  std::string local_root_;
  size_t local_root_depth_ = 0;
  std::string usable_local_root_;
  TNod* local_root_node_ = nullptr;
  uint8_t phase_ = 0;
  uint8_t phase_after_wait_ = 0;
  TFtpSeqCommand pending_;
  uint8_t result_ = 0;
  std::vector<TFtpFileEntry> files_;
  int32_t file_index_ = 1;
  size_t remote_depth_ = 0;
  size_t walk_index_ = 0;
  std::vector<std::string> remote_fields_;
  std::string remote_folder_;
  std::string last_remote_folder_;
  std::string local_folder_path_;
  std::string pattern_;
  bool listing_parsed_ = false;
  std::deque<std::string> remote_folders_;
  int32_t wait_deadline_ = 0;
  uint32_t data_delay_;
  bool local_disk_mode_;
};
