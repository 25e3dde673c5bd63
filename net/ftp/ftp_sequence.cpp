/*
 * Drives one FTP job as a state machine: Next takes the last reply code and fills in the command
 * to send. The usual path is login, binary type, the walk into the remote folder, PASV with a
 * short wait, then the listing or file transfer, and back to the folder step for the next file. A
 * send or reload works through a list filled beforehand, while a receive fills files_ and
 * remote_folders_ from the listings as it goes. Finish sets phase 9, after which Next asks for
 * nothing more.
 */
#include "net/ftp/ftp_sequence.h"

#include "host/host_files.h"
#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "net/ftp/frames.h"
#include "net/ftp/ftp_server.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/web_files.h"

namespace {

// The non-empty "/"-separated fields of a path.
std::vector<std::string> Fields(std::string_view path) {
  std::vector<std::string> out;
  size_t at = 0;
  // The test allows at == size, which happens after a trailing slash; the last field is then empty
  // and is dropped. So "/a//b/" gives "a" and "b".
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    std::string_view f =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!f.empty()) out.emplace_back(f);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

}  // namespace

bool TFTPCustomSeq::ConfineLocalPath(std::string_view path, std::string& out) {
  // The path is rebuilt field by field, so leading and double slashes and "." vanish: "/a//./b"
  // becomes "a/b". An empty path succeeds with an empty result, which means the data folder
  // itself. On false, out may hold the fields before the refused one and must not be used.
  out.clear();
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  for (const std::string& f : Fields(p)) {
    if (f == ".") continue;
    // A ':' anywhere in a field is refused, which covers drive names such as "C:".
    if (f == ".." || f.find(':') != std::string::npos) return false;
    for (char c : f)
      if (static_cast<unsigned char>(c) < 32) return false;
    if (!out.empty()) out += '/';
    out += f;
  }
  return true;
}

TFTPCustomSeq::TFTPCustomSeq(TNod* tree, bool for_set, bool local_disk_mode, uint32_t data_delay,
                             std::string_view pattern, std::string_view local_root,
                             std::string_view peer_root, std::string_view password, std::string_view login,
                             uint8_t operation)
    : tree_(tree),
      for_set_(for_set),
      operation_(operation),
      login_(CutText(login, 255)),
      password_(CutText(password, 255)),
      pattern_(CutText(pattern, 255)),
      data_delay_(data_delay),
      local_disk_mode_(local_disk_mode) {
  // The remote root is kept either empty or with a leading slash and no trailing one, so "/" +
  // name can simply be appended to it.
  std::string remote = NodePathToUrl(CutText(peer_root, 255));
  remote_root_.clear();
  for (const std::string& f : Fields(remote)) remote_root_ += "/" + f;
  if (local_disk_mode_) {
    // The local root of disk mode stays inside the data folder.
    std::string root;
    if (ConfineLocalPath(local_root, root)) {
      local_root_ = root;
      local_root_depth_ = Fields(root).size();
      THostFiles* files = FtpDiskFilesHook();
      // The data folder itself is written as ".", because an empty usable root means that there is
      // none. A root that does not exist also stays unusable, so a receive must create its folder
      // before this runs.
      if (files != nullptr && (root.empty() || files->DirectoryExists(root)))
        usable_local_root_ = root.empty() ? "." : root;
    }
  } else {
    local_root_ = CutText(local_root, 255);
    local_root_node_ = tree_ != nullptr && !local_root_.empty() ? FindByPath(tree_, local_root_) : nullptr;
    if (local_root_node_ != nullptr) {
      // The depth is counted on the URL path, not on the node path, because the local paths of the
      // files are URL paths too and RemoteFolderOf skips that many of their fields.
      usable_local_root_ = GetUrlPath(local_root_node_);
      local_root_depth_ = Fields(usable_local_root_).size();
    }
  }
}

bool TFTPCustomSeq::AddFile(std::string_view remote_name, std::string_view local_path) {
  // The limit covers files listed beforehand and those found in listings; beyond it the list stays
  // as it is.
  if (files_.size() >= kMaxFiles) return false;
  files_.push_back({CutText(remote_name, 255), CutText(local_path, 255)});
  return true;
}

bool TFTPCustomSeq::GetFile(int32_t index, TFtpFileEntry& out) const {
  if (index < 1 || static_cast<size_t>(index) > files_.size()) return false;
  out = files_[static_cast<size_t>(index - 1)];
  return true;
}

void TFTPCustomSeq::Finish(uint8_t result) {
  // Phase 9 has no case in Next, so later steps leave the command at 0. The result stays readable
  // until the owner drops the sequence.
  phase_ = 9;
  result_ = result;
  listing_parsed_ = false;
}

void TFTPCustomSeq::QueueDataCommand(uint8_t next_phase, uint8_t command, std::string_view argument,
                                     TFtpSeqCommand& out) {
  // PASV goes out first and the real command waits in pending_. Phase 3 checks the PASV reply,
  // phase 4 lets the delay pass, and then pending_ is sent and the phase becomes next_phase: 7 for
  // a listing, 8 for a file.
  out.Command = kFtpPasv;
  out.Argument.clear();
  phase_ = 3;
  phase_after_wait_ = next_phase;
  pending_.Command = command;
  pending_.Argument = CutText(argument, 255);
}

std::string TFTPCustomSeq::RemoteFolderOf(const TFtpFileEntry& entry) const {
  // The folders of the local path below the local root, mirrored below the remote root.
  std::string folder = remote_root_;
  // With local root "www" (depth 1) and remote root "/site", the file "www/img/a.png" belongs in
  // "/site/img". The bound i + 1 leaves out the file name.
  std::vector<std::string> fields = Fields(entry.LocalPath);
  for (size_t i = local_root_depth_; i + 1 < fields.size(); ++i) folder += "/" + fields[i];
  return folder;
}

void TFTPCustomSeq::GoToFolder(TFtpSeqCommand& out) {
  // A set sends everything to the remote root. Otherwise the next file decides the folder, and a
  // receive with no file left takes the next waiting folder and marks it as not yet listed.
  remote_folder_ = remote_root_;
  TFtpFileEntry entry;
  if (!for_set_) {
    if (GetFile(file_index_, entry)) {
      remote_folder_ = RemoteFolderOf(entry);
    } else if (operation_ == kFtpReceive) {
      if (!remote_folders_.empty()) {
        remote_folder_ = remote_folders_.front();
        remote_folders_.pop_front();
        listing_parsed_ = false;
      }
    } else {
      // The list is used up, so the folder is cleared to skip the walk, and StartTransfer ends the
      // job at once.
      remote_folder_.clear();
    }
  }
  if (remote_folder_.empty() || SameText(remote_folder_, last_remote_folder_)) {
    StartTransfer(out);
    return;
  }
  // Remembered so that further files of the same folder go on without another CWD.
  last_remote_folder_ = remote_folder_;
  remote_fields_ = Fields(remote_folder_);
  if (remote_fields_.empty()) {
    StartTransfer(out);
    return;
  }
  remote_depth_ = remote_fields_.size();
  // Counts the fields asked for so far, so remote_fields_[walk_index_ - 1] is the one whose reply
  // is awaited. For "/a/b" the commands are CWD "/a" and CWD "b", and the transfer starts when the
  // index reaches 2.
  walk_index_ = 1;
  phase_ = 5;
  out.Command = kFtpCwd;
  // The first folder is entered from the top, the following ones one below the other.
  out.Argument = "/" + remote_fields_[0];
}

void TFTPCustomSeq::AskBinary(TFtpSeqCommand& out) {
  // Files move byte for byte: without TYPE I most servers would convert line ends.
  phase_ = kPhaseBinary;
  out.Command = kFtpType;
  out.Argument = "I";
}

void TFTPCustomSeq::StartTransfer(TFtpSeqCommand& out) {
  // A receive must list a folder before it can take files from it; listing_parsed_ tells that this
  // is done for the current one.
  if (operation_ != kFtpReceive || listing_parsed_)
    NextFile(out);
  else
    QueueDataCommand(7, kFtpList, "", out);
}

void TFTPCustomSeq::NextFile(TFtpSeqCommand& out) {
  TFtpFileEntry entry;
  if (GetFile(file_index_, entry)) {
    // Moves on before the transfer is answered, so a file the server refuses is skipped and not
    // tried again. A reload fetches with RETR like a receive, but from the list filled beforehand.
    ++file_index_;
    QueueDataCommand(8, operation_ == kFtpSend ? kFtpStor : kFtpRetr,
                     entry.LocalPath + "|" + entry.RemoteName, out);
    return;
  }
  // A receive does not finish here, because remote folders may still wait; the phase stays as it
  // was and phase 7 relies on that.
  if (operation_ != kFtpReceive) Finish(kResultOk);
}

void TFTPCustomSeq::Next(int32_t code, TBuffer* listing, TFtpSeqCommand& out) {
  out = TFtpSeqCommand{};
  // Only the class of the reply matters in most phases: 226 becomes 200, and no reply stays 0.
  // Phases 0, 4, 7, 8 and the binary one put up with 0, but in phases 1, 2, 3, 5 and 6 it ends the
  // job, so there Next must be called only once the reply is in.
  int32_t cls = code / 100 * 100;
  switch (phase_) {
    case 0:
      if (cls == 200) {
        if (!login_.empty()) {
          phase_ = 1;
          out.Command = kFtpUser;
          out.Argument = login_;
        } else {
          AskBinary(out);
        }
      } else if (cls != 0) {
        Finish(kResultNoConnexion);
      }
      break;
    case 1:
      // A server that accepts the user name alone gets no password.
      if (cls == 200) {
        AskBinary(out);
      } else if (cls == 300) {
        phase_ = 2;
        out.Command = kFtpPass;
        out.Argument = password_;
      } else {
        Finish(kResultRefused);
      }
      break;
    case 2:
      if (cls == 200)
        AskBinary(out);
      else
        Finish(kResultRefused);
      break;
    case kPhaseBinary:
      // Whatever the answer, the folders come next: a server without TYPE still transfers.
      if (cls != 0 && cls != 100) GoToFolder(out);
      break;
    case 3:
      if (cls != 200) {
        Finish(kResultNo);
        break;
      }
      // The delay starts with the PASV reply; until it is over phase 4 ignores the code and keeps
      // asking to wait.
      SecTimerArm(wait_deadline_, static_cast<int32_t>(data_delay_));
      phase_ = 4;
      out.Command = kFtpSeqWait;
      break;
    case 4:
      if (SecTimerExpired(wait_deadline_)) {
        phase_ = phase_after_wait_;
        out = pending_;
      } else {
        out.Command = kFtpSeqWait;
      }
      break;
    case 5:
      if (cls == 200) {
        // The reply just received belongs to the last field, so the target folder is reached.
        if (walk_index_ >= remote_depth_) {
          StartTransfer(out);
        } else {
          out.Command = kFtpCwd;
          out.Argument = remote_fields_[walk_index_++];
        }
      } else if (cls == 500) {
        if (operation_ == kFtpReceive) {
          Finish(kResultErrorMedia);
        } else {
          // A send or reload creates the missing folder, and phase 6 then enters it with the same
          // walk_index_: CWD "b" fails, MKD "b", CWD "b" again. A receive has nothing to fetch
          // from a missing folder and ends instead.
          phase_ = 6;
          out.Command = kFtpMkd;
          out.Argument = walk_index_ == 1 ? "/" + remote_fields_[0] : remote_fields_[walk_index_ - 1];
        }
      } else {
        Finish(kResultErrorParam);
      }
      break;
    case 6:
      if (cls == 200) {
        phase_ = 5;
        out.Command = kFtpCwd;
        out.Argument = walk_index_ == 1 ? "/" + remote_fields_[0] : remote_fields_[walk_index_ - 1];
      } else {
        Finish(kResultErrorParam);
      }
      break;
    case 7:
      if (cls == 0 || cls == 100) break;
      if (cls != 200) {
        Finish(kResultNo);
        break;
      }
      if (operation_ == kFtpReceive) {
        if (ParseListing(listing))
          listing_parsed_ = true;
        else
          Finish(kResultErrorMedia);
      }
      if (phase_ != 9) NextFile(out);
      // Still being in phase 7 means that NextFile queued no file from this listing, so the next
      // waiting folder is tried. A queued file has set phase 3 and a failed listing phase 9.
      if (phase_ == 7) GoToFolder(out);
      break;
    case 8:
      if (cls == 0 || cls == 100) break;
      if (cls == 200 || code == 550)
        GoToFolder(out);  // a 550 skips the file
      else
        Finish(kResultNo);
      break;
    default:
      break;
  }
}

bool TFTPCustomSeq::ParseListing(TBuffer* listing) {
  // Without a usable local root there is nowhere to put the files, so the receive ends with an
  // error.
  if (usable_local_root_.empty()) {
    if (listing != nullptr) listing->Reset();
    return false;
  }
  // The local folder mirrors the remote folder below the remote root.
  std::string local_folder = usable_local_root_ == "." ? std::string() : usable_local_root_;
  std::vector<std::string> remote = Fields(remote_folder_);
  size_t root_depth = Fields(remote_root_).size();
  // Remote fields below the remote root are added to the local root: with "/site" as remote root,
  // "/site/img" goes to "data/img" for the local root "data". Each one is checked, since these
  // names can come from earlier listings.
  for (size_t i = root_depth; i < remote.size(); ++i) {
    if (!IsPlainFtpName(remote[i])) return false;
    local_folder += (local_folder.empty() && local_disk_mode_ ? "" : "/") + remote[i];
  }
  TNod* folder_node = nullptr;
  if (!local_disk_mode_) {
    local_folder_path_ = UrlToNodePath(local_folder);
    folder_node = tree_ != nullptr ? FindByPath(tree_, local_folder_path_) : nullptr;
  }
  TFtpPattern pattern(pattern_);
  bool recurse = !pattern_.empty();
  THostFiles* files = FtpDiskFilesHook();
  std::string_view text = listing != nullptr ? listing->View() : std::string_view();
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    bool directory = false;
    std::string name;
    // Lines without a name field (totals, blank lines) are skipped; names that are not plain never
    // become local names.
    if (!ParseFtpListingLine(CutText(line, 255), directory, name) || !IsPlainFtpName(name)) continue;
    std::string local = local_folder.empty() ? name : local_folder + "/" + name;
    if (!directory) {
      // The pattern filters files only; a sub-folder is walked whatever its name, provided a
      // pattern is set.
      if (pattern.Matches(name)) AddFile(name, local);
      continue;
    }
    if (!recurse) continue;
    if (local_disk_mode_) {
      // The local folder is made now, so it exists before files of that sub-folder are fetched.
      if (files != nullptr) files->MakeDirectories(local);
    } else if (folder_node != nullptr && WebFileHooks.Find(*folder_node, name) == nullptr) {
      WebFileHooks.CreateFolder(*folder_node, name);
    }
    // Folders join at the end and are taken from the front, so the tree is walked level by level.
    // Once kMaxFolders are waiting, further ones are not queued.
    if (remote_folders_.size() < kMaxFolders) remote_folders_.push_back(remote_folder_ + "/" + name);
  }
  // Reset only after the loop, because text is a view of the buffer's own bytes.
  if (listing != nullptr) listing->Reset();
  return true;
}
