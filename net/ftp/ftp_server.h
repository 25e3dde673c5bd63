// The FTP protocols: "FTP" (number 10), the control connection, and "FTPData" (number 11), its data
// channel. A server socket logs a user of the system in and then serves either the object tree (web files
// and folders, the values of the nodes the user may read) or, when its connection names a shared folder,
// the files of that folder below the program's data folder. For each listing or transfer it opens one data
// connection on the same network node: passive (a listener on the control connection's own address) or
// active (to the port the client named, on the client's own address only). The data socket hands every
// byte to its FTP socket; downloads are sent whole, uploads are gathered and stored when the data
// connection ends. An upload is refused with 552 once it passes the cap of one connection
// (COM.FTPMaxUpload, default 64 MiB), once the uploads held by all connections together pass their cap
// (COM.FTPMaxUploadTotal, default 256 MiB), or, into the object tree, once it would not fit the free room
// of the flash disk that keeps the tree. Listings show each entry's own time; SIZE and MDTM give a file's
// size and time, so that a mirror can tell what changed. Every reply carries its text.
//
// The same socket class is the client side when its connection is a Customer: it then runs the transfer
// sequence its connection's owner hands it through the exchange record (net/ftp/ftp_sequence.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/hard.h"
#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/ftp/frames.h"

class TBuffer;
class THostFiles;
class TFTPCustomSeq;
class TNod;
class TNodConnexion;
class TSocketFTPData;

// The connection's property naming the shared folder (server connections only).
enum : int32_t { kFtpSharedFolder = 30 };

// The files disk mode serves: the host files of the program's data folder (the program installs it; empty,
// disk mode finds nothing). The shared folder is a folder below the data folder.
extern THook<THostFiles*()> FtpDiskFilesHook;

// Upload caps when the settings name none (COM.FTPMaxUpload and COM.FTPMaxUploadTotal, bytes).
constexpr uint32_t kFtpDefaultMaxUpload = 64u << 20;
constexpr uint32_t kFtpDefaultMaxUploadTotal = 256u << 20;

// The exchange record's FTP part: three bytes left alone, then the client's transfer sequence.
TFTPCustomSeq* ExchangeSequence(const TSocketExchange& exchange);
void SetExchangeSequence(TSocketExchange& exchange, TFTPCustomSeq* sequence);

class TSocketFTP : public TSocketMono {
 public:
  static constexpr int32_t kIdleSeconds = 120;
  // Server dialogue states.
  enum : uint8_t {
    kStateGreeting = 0,
    kStateCommands = 1,
    kStateQuitting = 2,
    kStateClosing = 3,
    kStatePasvSent = 4,  // client
    kStatePassiveDue = 5,
    kStateActiveDue = 6,
    kStateChecking = 7,  // the password of PASS is checked
  };
  // Transfer states.
  enum : uint8_t {
    kXferNone = 0,
    kXferCloseData = 1,
    kXferUpload = 2,
    kXferDownload = 3,
    kXferListing = 4,
    kXferClientUpload = 5,
    kXferClientDownload = 6,
    kXferClientListing = 7,
  };

  explicit TSocketFTP(const TConnectionRecord& record);
  ~TSocketFTP() override;

  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;
  // Once a user logged in (a client socket always).
  bool PeerIntroduced() const override;

  // ---- the data channel's events
  void DataAttached(TSocketFTPData* data);
  void DataTick();
  uint8_t DataReceived(TBuffer& buffer);
  void DataClosed(TSocketFTPData* data);

  uint8_t DialogueState() const { return state_; }
  bool DiskMode() const { return disk_mode_; }
  const std::string& CurrentDirectory() const { return current_dir_; }
  bool LoggedIn() const { return logged_in_; }
  uint32_t LastReplyCode() const { return last_reply_; }

 private:
  // ---- both sides
  bool IsClient() const;
  void SendLine(std::string_view text);
  // The code with its standard text.
  void Reply(int32_t code);
  // 530 with the text of a missing access level (the user is logged in).
  void ReplyLevelTooLow() { ReplyText(530, kFtpLevelTooLowText); }
  void ReplyText(int32_t code, std::string_view text) { SendLine(IntToText(code) + " " + std::string(text)); }
  static std::string IntToText(int32_t n);
  uint8_t OpenDataChannel(uint32_t address, uint16_t port, bool passive);
  uint8_t OpenPassiveListener(uint16_t& port, std::string& address);
  void EndDataChannel();
  TNod* TreeRoot() const;
  TNod* CurrentNode() const;
  TNod* ResolvePath(std::string_view path, bool exact) const;
  std::string FtpPathOf(TNod* node) const;
  bool StoreToDisk();
  bool StoreIntoNode();
  uint32_t PeerAddress() const;
  uint32_t LocalAddress() const;
  TNodConnexion* ConnexionNode() const;
  void Trace(uint8_t kind, std::string_view text);

  // ---- server
  void Step();
  void ServerStep();
  void ReadCommandAndRun();
  void ResetLogin();
  void RunCommand(TFtpCommand command, const std::string& argument);
  void Login(const std::string& password);
  // Collects the verdict of the password check; the dialogue stays at kStateChecking until it is in.
  void CheckLoginStep();
  bool TakePort(const std::string& argument);
  void NodeCommand(TFtpCommand command, const std::string& argument);
  // LIST and NLST: the entries of a folder, or the one line of a file, into the file-out buffer.
  void StartListing(TFtpCommand command, const std::string& argument);
  bool NodeList(std::string_view path, bool names);
  void NodeListEntry(TNod* node, bool names, int32_t now);
  void NodeStore(const std::string& argument);
  void NodeRename(const std::string& argument);
  void DiskCommand(TFtpCommand command, const std::string& argument);
  // The path of a disk-mode argument below the shared folder (normalised, "/"-separated, relative to the
  // data folder); false for a path that would leave the shared folder.
  bool DiskPath(std::string_view argument, std::string& out, std::string* ftp_path = nullptr) const;
  bool DiskWriteAllowed() const;
  bool DiskList(std::string_view path, bool names);
  void StartDownload();
  bool UploadRefused();
  // The bytes an upload may still add to the file-in buffer: what the caps and, into the tree, the
  // storage's admission leave; `flash` tells whether the storage is the bound.
  uint64_t UploadRoom(bool& flash) const;
  // Keeps the file-in bytes of this server socket counted in the total of all connections.
  void CountHeld();

  // ---- client (net/ftp/ftp_client.cpp)
  void ClientStep();
  int32_t ReadReply();
  // Asks the sequence for its next command and sends it; `code` is the final reply not yet shown to it
  // (0: none).
  void RunSequenceCommand(int32_t code);

  uint8_t state_ = kStateGreeting;
  uint8_t forced_command_ = 0;
  bool waiting_reply_ = false;
  uint32_t last_reply_ = 0;
  int32_t unread_reply_ = 0;
  std::string shared_folder_;
  std::unique_ptr<TBuffer> tx_;
  std::string rx_;
  std::string user_name_;
  bool logged_in_ = false;
  std::string login_password_;  // kept while its check runs
  uint8_t user_level_ = 4;
  int32_t idle_deadline_ = 0;
  uint8_t type_ = 1;
  int16_t byte_size_ = 0;
  uint8_t structure_ = 0;
  uint8_t mode_ = 0;
  uint32_t data_address_ = 0;
  uint16_t data_port_ = 0;
  std::unique_ptr<TBuffer> file_in_;
  std::unique_ptr<TBuffer> file_out_;
  TSocketFTPData* data_ = nullptr;
  uint8_t transfer_ = kXferNone;
  bool send_done_ = false;
  uint32_t restart_offset_ = 0;
  std::string file_name_;
  std::string current_dir_;
  bool disk_mode_ = false;
  std::string rename_from_;
  bool preliminary_ = false;
  bool opening_ = false;
  bool data_run_traced_ = false;
  int32_t stored_size_ = -1;
  uint8_t close_reason_ = 0;
  // Server: the upload of the current data connection passed a cap (its bytes are dropped, 552); the
  // flash was the bound.
  bool upload_overflow_ = false;
  bool overflow_flash_ = false;
  // Server: the file-in bytes counted in the total of all connections.
  uint64_t held_ = 0;
  // The file-in bytes bound for the tree, claimed from the storage so that every other writer counts them
  // (kernel/hard.h): an upload grows only while the storage admits it.
  TStoreClaim store_claim_{THard::TStoreUse::kTree};
  // Server: "150 " was already sent for the STOR now waiting for the end of its data connection.
  bool store_announced_ = false;
  uint32_t max_upload_ = kFtpDefaultMaxUpload;
  uint32_t max_upload_total_ = kFtpDefaultMaxUploadTotal;
};

class TSocketFTPData : public TSocketMono {
 public:
  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;
  TSocketFTP* Control() const;
};

class TMessagerieFTP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieFTP";
  // The control connection's greeting when there is no room for the client.
  static constexpr std::string_view kRefusal = "421 Service not available, closing control connection.\r\n";
  static void GetInfo(TProtocolInfo& out);
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
};

class TMessagerieFTPData : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieFTPData";
  static void GetInfo(TProtocolInfo& out);
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
};
