/*
 * Runs the FTP control connection and its data connection as two sockets driven by start, tick and
 * stop events. On the server side a tick advances a state machine that greets, runs commands,
 * waits for a password verdict, opens data channels and closes. Replies gather in tx_, and file
 * bytes pass through file_in_ and file_out_, which the data socket fills and drains by calling its
 * parent. An upload is stored when its data connection closes, or at STOR if that connection has
 * already ended. File commands act on the node tree or on a shared disk folder, as chosen at
 * start.
 */
#include "net/ftp/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/host_files.h"
#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "net/core/circuit.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/ftp/ftp_resources.h"
#include "net/ftp/ftp_texts.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "nodes/web_files.h"
#include "tree/console/monitor.h"

namespace {
// Registration is a side effect of constructing these two objects; the code below never refers to
// them.
TProtocolRegistration FtpRegistration{MessagerieClassOf<TMessagerieFTP>()};
TProtocolRegistration FtpDataRegistration{MessagerieClassOf<TMessagerieFTPData>()};

// The pointer starts at byte 3 of Part, which need not suit a pointer's alignment, so both
// accessors below copy it with memcpy instead of casting.
constexpr size_t kSequenceOffset = 3;

// Failed logins per client address, apart from the console's.
TLoginBackoff& FtpLoginBackoff() {
  // One object for all control connections, so an address that reconnects between attempts keeps
  // its count.
  static TLoginBackoff backoff;
  return backoff;
}

// The name a node shows in FTP: a web file's file name, else its display name.
std::string FtpNameOf(TNod* node) {
  if (TWebFile* web = AsWebFile(node)) return web->GetFileName();
  return node->GetDisplayName();
}

// Secrets are never served as files.
bool HoldsSecret(TNod* node) {
  if (node->IsOfClass(ClassTNodPropCnxPassword)) return true;
  // The id counts only together with the owner's class, and a node without a parent fails the test
  // before its owner is looked at.
  TNod* owner = node->Parent();
  return owner != nullptr && owner->IsOfClass(ClassTNodRessFTP) && node->Id() == kFtpRessPSW;
}

// The upload bytes the server connections hold together.
uint64_t HeldUploads = 0;

// A node listed as a folder: a folder, a web folder or a node with children, but never a web file (its
// properties are not entries).
bool ListsAsFolder(TNod* node) {
  TWebFile* web = AsWebFile(node);
  if (web != nullptr) return web->IsWebFolder();
  return node->FirstChild() != nullptr || node->IsOfClass(ClassTNodFolder);
}

// The local time a node shows: a file's own time (its last write, kept over restarts), else the node's last
// change (the load of the tree for a node unchanged since).
int32_t NodeTime(TNod* node) {
  if (TWebFile* web = AsWebFile(node))
    if (const int32_t date = web->FileDate(); date != 0) return date;
  const uint32_t stamp = node->ChangeStamp();
  // With neither a file date nor a change stamp the present time is shown, so a listing line still
  // gets a time.
  return stamp != 0 ? static_cast<int32_t>(stamp) : NowLocal();
}

// The entry of a name in a folder: the child of its node name, else (unless exact) the web file of that file
// name without regard to ASCII case; nullptr when none.
TNod* FolderEntry(TNod& folder, std::string_view name, bool exact) {
  std::string node_name, extension;
  // The node name match is tried first and wins: if one child bears the node name and another has
  // the same file name, the first is returned. With exact set, the file names are not searched at
  // all.
  if (WebFileNameToNodeName(name, node_name, extension))
    if (TNod* child = FindByPath(&folder, "." + node_name)) return child;
  if (exact) return nullptr;
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling())
    if (TWebFile* web = AsWebFile(c); web != nullptr && SameText(web->GetFileName(), name)) return c;
  return nullptr;
}

// A folder that has no value of its own to fetch: a plain folder or a web folder (a node with properties
// is listed as a folder and as a file, and its value is fetched as the file).
bool FolderOnly(TNod* node) {
  TWebFile* web = AsWebFile(node);
  return web != nullptr ? web->IsWebFolder() : node->IsOfClass(ClassTNodFolder);
}

// A free TCP port on the address (the listener of a passive data connection); 0 when none.
uint16_t FreeTcpPort(uint32_t address) {
  // The address is in host byte order. Binding to port 0 lets the system pick the port, and
  // getsockname reads it back. The socket is closed before returning, so the number is not
  // reserved; the caller has to open its listener on it right away.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = 0;
  uint16_t port = 0;
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

// Disk mode reaches the host's files through this hook. It is asked anew for each store, command
// and listing, and its result is tested for null each time.
THook<THostFiles*()> FtpDiskFilesHook;

// Returns the raw pointer as it was copied in by SetExchangeSequence. It means something only for
// an exchange that call has filled, and no ownership passes.
TFTPCustomSeq* ExchangeSequence(const TSocketExchange& exchange) {
  TFTPCustomSeq* seq = nullptr;
  std::memcpy(&seq, exchange.Part.data() + kSequenceOffset, sizeof seq);
  return seq;
}

void SetExchangeSequence(TSocketExchange& exchange, TFTPCustomSeq* sequence) {
  std::memcpy(exchange.Part.data() + kSequenceOffset, &sequence, sizeof sequence);
}

// ---------------------------------------------------------------------------------------------------------
// The messageries

void TMessagerieFTP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("FTP", kProtocolFtp, &SocketClassOf<TSocketFTP>, out);
}

// Declares the shared folder with an empty text. TSocketFTP::Event takes an empty text as "serve
// the node tree", so a connection uses disk mode only once a folder has been entered.
void TMessagerieFTP::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  if (TNod* p =
          cnx->DeclareProperty(kFtpSharedFolder, ClassTNodPropString, kNodDeclared, kTextFtpSharedFolder))
    SetAsText(*p, "");
}

// The page's current node is switched to the connection for the one row and put back afterwards,
// so the rest of the page goes on with the node it had. Client connections get no row, since only
// the server side reads the shared folder.
void TMessagerieFTP::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr || cnx->StoredRecord().Kind() == kCnxKindCustomer) return;
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  page->WriteChildRowById(kTextFtpSharedFolderLabel, kFtpSharedFolder);
  page->CurrentNode = saved;
}

void TMessagerieFTPData::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("FTPData", kProtocolFtpData, &SocketClassOf<TSocketFTPData>, out);
}

// One data socket at a time: while this messagerie has a socket, a further opening is answered
// with busy and nothing is created.
uint8_t TMessagerieFTPData::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  if (FirstSocket() != nullptr) return kResultBusy;
  return CreateSocket(&SocketClassOf<TSocketFTPData>, record, cnx);
}

// ---------------------------------------------------------------------------------------------------------
// The data socket

TSocketFTP* TSocketFTPData::Control() const {
  // Null when the parent is missing or is no FTP control socket, so callers test the result before
  // use.
  return dynamic_cast<TSocketFTP*>(ParentSocket());
}

// Relays its own life to the control socket, which holds all the transfer state. The base class
// handles the event first; without a control socket nothing more happens.
void TSocketFTPData::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  TSocketFTP* control = Control();
  if (control == nullptr) return;
  switch (kind) {
    case kTeleEventStart:
      control->DataAttached(this);
      break;
    case kTeleEventTick:
      control->DataTick();
      break;
    case kTeleEventStop:
      control->DataClosed(this);
      break;
    default:
      break;
  }
}

uint8_t TSocketFTPData::Receive(TBuffer& buffer) {
  TSocketFTP* control = Control();
  if (control == nullptr) {
    // With no control socket to take them, the bytes are discarded, so the buffer comes back empty
    // as it does after a normal receive.
    buffer.Reset();
    return kResultErrorMemory;
  }
  return control->DataReceived(buffer);
}

// ---------------------------------------------------------------------------------------------------------
// The FTP socket: both sides

TSocketFTP::TSocketFTP(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketFTP::~TSocketFTP() {
  // Returns this connection's share in case it is still counted. After a stop event on the server
  // side held_ is already 0 and nothing changes. The min keeps the unsigned total from wrapping
  // below zero.
  HeldUploads -= std::min(HeldUploads, held_);
}

void TSocketFTP::Reply(int32_t code) {
  ReplyText(code, FtpReplyText(code));
}

// Brings the accounts in line with the present size of file_in_, so it has to run after each
// change of that buffer. In tree mode the storage claim follows the size; if it cannot grow that
// far, it is set to no more than it already holds.
void TSocketFTP::CountHeld() {
  const uint64_t now = file_in_ != nullptr ? file_in_->Size() : 0;
  // What is held for the tree stays claimed (admitted by UploadRoom before it was taken in).
  if (!disk_mode_ && !store_claim_.Grow(now)) store_claim_.Grow(std::min(now, store_claim_.Held()));
  if (IsClient()) return;
  // The old share is taken out before the new one goes in: with a total of 500, a former share of
  // 200 and 300 bytes now held, the total becomes 600.
  HeldUploads = HeldUploads - std::min(HeldUploads, held_) + now;
  held_ = now;
}

// Returns the smallest of three rooms: this upload's cap, the cap over all server uploads and, in
// tree mode, the storage's room. With a cap of 100, a total cap of 150, 30 bytes held here and 100
// by others, the first leaves 70 and the second 20, so 20 is the answer. The flash flag is set
// only when the storage is the tightest limit; it later picks the wording of the 552 reply.
uint64_t TSocketFTP::UploadRoom(bool& flash) const {
  flash = false;
  const uint64_t held = file_in_ != nullptr ? file_in_->Size() : 0;
  uint64_t room = max_upload_ - std::min<uint64_t>(max_upload_, held);
  // The other connections' uploads count against the total.
  const uint64_t others = HeldUploads - std::min(HeldUploads, held_);
  const uint64_t total = others + held;
  room = std::min(room, max_upload_total_ - std::min<uint64_t>(max_upload_total_, total));
  // A file stored into the tree is saved with it onto the storage: the storage's admission bounds it.
  if (!disk_mode_)
    if (THard* hard = Hard(); hard != nullptr && hard->StorageReady()) {
      const uint64_t store_room = store_claim_.Room();
      if (store_room < room) {
        room = store_room;
        flash = true;
      }
    }
  return room;
}

std::string TSocketFTP::IntToText(int32_t n) {
  return IntToStr(n);
}

// The side follows from the record's kind alone: a customer connection is the client, the other
// kinds take the server path.
bool TSocketFTP::IsClient() const {
  return record_.Kind() == kCnxKindCustomer;
}

TNodConnexion* TSocketFTP::ConnexionNode() const {
  return dynamic_cast<TNodConnexion*>(GetConnexion());
}

// Gives 0 when the connection does not run over IP. The login backoff is keyed by this value, and
// TakePort compares the address of a PORT command with it.
uint32_t TSocketFTP::PeerAddress() const {
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  return ip != nullptr ? ip->GetEndpoints().PeerAddress : 0;
}

uint32_t TSocketFTP::LocalAddress() const {
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  return ip != nullptr ? ip->GetEndpoints().Address : 0;
}

void TSocketFTP::Trace(uint8_t kind, std::string_view text) {
  if (TraceEnabled) Log(kind, text);
}

void TSocketFTP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart: {
      if (!IsClient()) {
        if (TNodConnexion* cnx = ConnexionNode())
          shared_folder_ = CutText(GetChildText(*cnx, kFtpSharedFolder), 255);
        // A non-empty shared folder puts the connection in disk mode, and nothing here switches it
        // back. From then on current_dir_ is a path below that folder, with "/" as its top; in
        // tree mode it is a node path.
        if (!shared_folder_.empty()) {
          current_dir_ = "/";
          disk_mode_ = true;
        }
        if (THard* hard = Hard()) {
          int32_t cap =
              hard->ConfigReadInt("COM", "FTPMaxUpload", static_cast<int32_t>(kFtpDefaultMaxUpload));
          // A configured value of zero or less is ignored and the present limit stays, so a bad
          // setting cannot turn uploads off or become a huge unsigned number.
          if (cap > 0) max_upload_ = static_cast<uint32_t>(cap);
          cap = hard->ConfigReadInt("COM", "FTPMaxUploadTotal",
                                    static_cast<int32_t>(kFtpDefaultMaxUploadTotal));
          if (cap > 0) max_upload_total_ = static_cast<uint32_t>(cap);
        }
      }
      tx_ = std::make_unique<TBuffer>(256, 256);
      file_in_ = std::make_unique<TBuffer>(256, 1048576);
      file_out_ = std::make_unique<TBuffer>(256, 1048576);
      rx_.clear();
      // The greeting is not sent here but by the first tick, through ServerStep.
      state_ = kStateGreeting;
      preliminary_ = false;
      waiting_reply_ = false;
      SecTimerArm(idle_deadline_, kIdleSeconds);
      break;
    }
    case kTeleEventTick:
      // OpenDataChannel sets opening_ while it works; a tick that arrives during that call is
      // skipped, so Step does not enter the dialogue a second time.
      if (!opening_) Step();
      break;
    case kTeleEventStop:
      // data_ is cleared before Close, so a stop event from the data socket no longer matches in
      // DataClosed, and a half-received upload is not stored while this socket is going down.
      if (TSocketFTPData* data = data_) {
        data_ = nullptr;
        data->Close(kResultEnd);
      }
      tx_.reset();
      file_in_.reset();
      // Runs after file_in_ is released, so it counts 0 bytes and gives back this connection's
      // share of the upload total.
      CountHeld();
      file_out_.reset();
      rx_.clear();
      // The characters are overwritten first because clear() alone only sets the length and may
      // leave them in memory.
      login_password_.assign(login_password_.size(), '\0');
      login_password_.clear();
      break;
    default:
      break;
  }
}

uint8_t TSocketFTP::Receive(TBuffer& buffer) {
  // tx_ exists only between the start and stop events, so bytes that arrive outside that span are
  // dropped.
  if (tx_ == nullptr) {
    buffer.Reset();
    return kResultErrorMemory;
  }
  // Only collects; ReadCommandAndRun cuts the lines out on later ticks. Beyond the cap the oldest
  // bytes go and the newest are kept, so what then comes first can be the tail of a longer line.
  rx_.append(buffer.View());
  buffer.Reset();
  // A peer that sends without ever ending its line is cut off at the cap; lines wait one per tick.
  if (rx_.size() > kFtpPendingCap * 4) rx_.erase(0, rx_.size() - kFtpPendingCap * 4);
  return kResultOk;
}

// Queues a command with its line end in tx_ and notes that a reply is due; the sending is done
// elsewhere. An empty text queues nothing and leaves waiting_reply_ as it was.
void TSocketFTP::SendLine(std::string_view text) {
  if (text.empty() || tx_ == nullptr) return;
  waiting_reply_ = true;
  tx_->AppendStr(text);
  tx_->AppendCRLF();
  if (TraceEnabled) {
    // A password never reaches a trace.
    std::string shown = SameText(text.substr(0, 5), "PASS ") ? std::string("PASS ****") : std::string(text);
    Log(kTraceTx, CutText(shown + "\r\n", 127));
  }
}

void TSocketFTP::Step() {
  // An idle connection goes through the quitting state, so a server still sends its 221 before it
  // closes. The closing state is left out because the expired timer would otherwise push it back
  // to quitting and repeat the 221.
  if (state_ != kStateClosing && SecTimerExpired(idle_deadline_)) {
    close_reason_ = kResultTimeOut;
    state_ = kStateQuitting;
  }
  if (tx_ == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  if (IsClient()) {
    ClientStep();
    return;
  }
  if (record_.Kind() == kCnxKindNone) {
    Close(kResultEnd);
    return;
  }
  ServerStep();
}

// Ends a transfer over two calls, with the later stage written first. Once all is sent, the lower
// block queues 226 and sets kXferCloseData; the next call finds that mark in the upper block and
// closes. ServerStep flushes tx_ before it calls this, so the 226 is passed on for sending before
// the data connection is closed.
void TSocketFTP::EndDataChannel() {
  if (data_ != nullptr && transfer_ == kXferCloseData) {
    file_in_->Reset();
    CountHeld();
    file_out_->Reset();
    // The pointer is cleared before Close so that DataClosed ignores this socket and does not try
    // to store anything.
    TSocketFTPData* data = data_;
    data_ = nullptr;
    data->Close(kResultOk);
    transfer_ = kXferNone;
  }
  // send_done_ says only that file_out_ has been handed over. The carrier must have drained as
  // well, or closing now could cut off the end of the file.
  if (data_ != nullptr && send_done_) {
    auto* cv = dynamic_cast<TCvIP*>(data_->GetCv());
    if (cv == nullptr || cv->IsTxDrained()) {
      send_done_ = false;
      if (!IsClient()) Reply(226);
      transfer_ = kXferCloseData;
    }
  }
}

// Replaces any present data connection with a new one to or on the given address. The opening_
// flag refuses a nested call with kResultNo and holds back Step. The new socket reaches data_
// through its start event and DataAttached, not through the return value, so data_ can still be
// null after a good result.
uint8_t TSocketFTP::OpenDataChannel(uint32_t address, uint16_t port, bool passive) {
  if (opening_) return kResultNo;
  opening_ = true;
  send_done_ = false;
  if (TSocketFTPData* data = data_) {
    data_ = nullptr;
    data->Close(kResultOk);
  }
  TConnectionRecord rec;
  ClearCallRequest(rec);
  rec.SetProtocol(kProtocolFtpData);
  rec.SetLogOn("");
  if (TNetHost* net = GetNet())
    if (auto* node = dynamic_cast<TNod*>(net)) rec.SetNetClassId(static_cast<int32_t>(node->GetClassId()));
  rec.SetTransport(1);
  if (passive) {
    // Who dials decides the kind: in passive mode this end listens on a host port, otherwise it
    // calls the destination port as a customer, even when the control connection is the server's.
    rec.SetKind(kCnxKindMonoServer);
    rec.SetAddress(address);
    rec.SetHostPort(port);
  } else {
    rec.SetKind(kCnxKindCustomer);
    rec.SetAddress(address);
    rec.SetDestPort(port);
  }
  if (TNetHost* net = GetNet()) net->LastCreatedSocket = nullptr;
  uint8_t result = OpenSubConnexion(rec);
  opening_ = false;
  return result;
}

// Opens a listener and returns its port and address for the 227 reply. A port of 0 means there is
// none to announce. After kResultErrorUnknown the caller tries again on its next tick, with a
// newly picked port.
uint8_t TSocketFTP::OpenPassiveListener(uint16_t& port, std::string& address) {
  // The listener takes the control connection's own address and a port the host has free.
  uint32_t local = LocalAddress();
  port = FreeTcpPort(local);
  if (port == 0) return kResultErrorMedia;
  uint8_t result = OpenDataChannel(local, port, true);
  if (result == kResultOk || result == kResultWait) {
    auto* cv = data_ != nullptr ? dynamic_cast<TCvIP*>(data_->GetCv()) : nullptr;
    // The port is read back from the opened socket instead of trusting the one asked for, and it
    // is 0 if no data socket has attached yet.
    port = cv != nullptr ? cv->GetEndpoints().Port : 0;
  } else if (result != kResultErrorUnknown) {
    port = 0;
  }
  address = IpToStr(local);
  return result;
}

// Starts a clean slate for receiving: bytes of an earlier data connection that no STOR claimed are
// dropped here. file_out_ is left alone because it may already hold what is to be sent.
void TSocketFTP::DataAttached(TSocketFTPData* data) {
  data_ = data;
  data_run_traced_ = false;
  stored_size_ = -1;
  upload_overflow_ = false;
  overflow_flash_ = false;
  if (file_in_) file_in_->Reset();
  CountHeld();
  if (TraceEnabled) {
    std::string line = "Data Open";
    if (file_out_ && file_out_->Size() > 0) line += " (Start Send=" + SizeBytesText(file_out_->Size()) + ")";
    Log(kTraceEvent, line);
  }
}

void TSocketFTP::DataTick() {
  // Only the sending transfers go on. While none has been started, an empty file_out_ must not set
  // send_done_, or EndDataChannel would end a connection that still waits for its command.
  if (transfer_ != kXferDownload && transfer_ != kXferListing && transfer_ != kXferClientUpload) return;
  if (data_ == nullptr || file_out_ == nullptr) return;
  if (file_out_->Size() > 0) {
    // Taken before Send, which takes bytes out of the buffer; the trace should show the full size
    // at the start.
    uint32_t size = file_out_->Size();
    if (TMessagerie* m = data_->GetMessagerie(); m != nullptr && m->Send(*file_out_) == kResultOk) {
      SecTimerArm(idle_deadline_, kIdleSeconds);
      if (!data_run_traced_) {
        data_run_traced_ = true;
        Trace(kTraceEvent, "Data Run (Start Send=" + SizeBytesText(size) + ")");
      }
    }
  }
  // Reached when Send has taken everything. If some bytes remain, the next tick goes on with them.
  if (file_out_->Size() == 0) send_done_ = true;
}

// Takes a block whole or not at all: with room for 1000 bytes, a block of 1460 is dropped, and so
// is all that was received before it. Returns with the buffer emptied in either case. A client is
// limited to 1048576000 bytes, less what it holds, while a server asks UploadRoom.
uint8_t TSocketFTP::DataReceived(TBuffer& buffer) {
  uint8_t result = kResultOk;
  bool flash = false;
  uint64_t room = file_in_ == nullptr ? 0
                  : IsClient()        ? 1048576000u - std::min(1048576000u, file_in_->Size())
                                      : UploadRoom(flash);
  // A download of the client into the tree is bound by the storage's admission too.
  if (IsClient() && !disk_mode_ && file_in_ != nullptr)
    if (THard* hard = Hard(); hard != nullptr && hard->StorageReady())
      room = std::min(room, store_claim_.Room());
  if (file_in_ != nullptr && !upload_overflow_ && room >= buffer.Size() &&
      file_in_->Append(buffer.Data(), buffer.Size())) {
    if (!data_run_traced_) {
      data_run_traced_ = true;
      Trace(kTraceEvent, "Data Run (Start Receive)");
    }
    SecTimerArm(idle_deadline_, kIdleSeconds);
  } else {
    // Past the cap the bytes are dropped; what follows of this data connection is dropped too.
    if (file_in_ != nullptr) {
      file_in_->Reset();
      file_in_->Shrink(true);
    }
    // The client gives up the transfer by queueing an ABOR, once for each overflow.
    if (IsClient() && !upload_overflow_) forced_command_ = kFtpAbor;
    if (!upload_overflow_) overflow_flash_ = flash;
    // The flag has to stay set, since emptying file_in_ makes room again and the next block would
    // otherwise be stored as if it were the start of the file.
    upload_overflow_ = true;
    result = kResultTooBig;
  }
  CountHeld();
  Exchange().Result = result;
  NotifyConnexion(kSockProtocolEvent);
  buffer.Reset();
  // The server reports success even after an overflow, so the client can send to the end; the
  // refusal follows as a 552 from UploadRefused when the upload is to be stored.
  return result == kResultTooBig && !IsClient() ? static_cast<uint8_t>(kResultOk) : result;
}

void TSocketFTP::DataClosed(TSocketFTPData* data) {
  // A socket that has been replaced or let go no longer matches data_, and its end must not touch
  // the transfer that is now running.
  if (data != data_) return;
  // The transfer kind decides whether to store. If the data connection ends before STOR has been
  // read, the kind is not yet an upload, and the bytes stay in file_in_ for the STOR handler.
  if (transfer_ == kXferUpload) {
    if (!UploadRefused()) {
      if (disk_mode_)
        StoreToDisk();
      else
        StoreIntoNode();
    }
  } else if (transfer_ == kXferClientDownload) {
    if (disk_mode_)
      StoreToDisk();
    else
      StoreIntoNode();
  }
  transfer_ = kXferNone;
  if (TraceEnabled) {
    std::string line = "Data Close";
    // stored_size_ stays at -1 when nothing was stored, and the trace then leaves the size out.
    if (stored_size_ >= 0) line += " (End Receive FileSize=" + SizeBytesText(stored_size_) + ")";
    Log(kTraceEvent, line);
  }
  data_ = nullptr;
}

// Asked before both ways of storing, at the close of the data connection and at a late STOR. When
// it returns true, the 552 has been queued and the buffer emptied, so the caller must not store.
// The flag is used up by the call.
bool TSocketFTP::UploadRefused() {
  if (!upload_overflow_) return false;
  upload_overflow_ = false;
  file_in_->Reset();
  CountHeld();
  ReplyText(552, overflow_flash_ ? "Requested file action aborted. The file does not fit the flash disk."
                                 : FtpReplyText(552));
  store_announced_ = false;
  return true;
}

TNod* TSocketFTP::TreeRoot() const {
  TNetHost* net = GetNet();
  return net != nullptr ? net->RootNode() : nullptr;
}

// The current folder is kept as a path and looked up at each use, so a folder deleted meanwhile
// leaves no dangling pointer; the root takes its place.
TNod* TSocketFTP::CurrentNode() const {
  TNod* root = TreeRoot();
  if (root == nullptr) return nullptr;
  TNod* node = current_dir_.empty() ? nullptr : FindByPath(root, current_dir_);
  return node != nullptr ? node : root;
}

// Walks the path one segment at a time from the current folder, or from the root if it begins with
// "/". For "/a/b/" the outer slashes are stripped, then "a" is looked up in the root and "b" in
// "a". A path of slashes alone gives the root. With a missing or refused segment the result is
// null.
TNod* TSocketFTP::ResolvePath(std::string_view path, bool exact) const {
  TNod* start = CurrentNode();
  if (start == nullptr) return nullptr;
  if (!path.empty() && path.front() == '/') {
    start = TreeRoot();
    if (path.find_first_not_of('/') == std::string_view::npos) return start;
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  TNod* node = start;
  while (node != nullptr) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    // "." and ".." and names with "\" or control characters name nothing: paths never climb.
    if (!IsPlainFtpName(segment)) return nullptr;
    node = FolderEntry(*node, segment, exact);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // On the server side a node above the user's read level is returned as null, just like a missing
  // one, so callers need not tell the two apart.
  if (node != nullptr && !IsClient() && node->GetReadLevel() > user_level_) return nullptr;
  return node;
}

// Builds the path from the node upwards, putting each name in front, and stops at the root, whose
// name is left out. A node b in a folder a gives "/a/b", with the quotes part of the result. The
// text is cut to 254 characters so that it is at most 256 long with them.
std::string TSocketFTP::FtpPathOf(TNod* node) const {
  if (node == nullptr) return {};
  std::string text;
  for (TNod* n = node; n != nullptr; n = n->Parent()) {
    std::string name = FtpNameOf(n);
    if (name == ":" || n->Parent() == nullptr) break;
    text = "/" + name + text;
  }
  if (text.empty()) text = "/";
  return "\"" + CutText(text, 254) + "\"";
}

bool TSocketFTP::StoreToDisk() {
  stored_size_ = -1;
  bool ok = false;
  THostFiles* files = FtpDiskFilesHook();
  if (files != nullptr && !file_name_.empty()) {
    if (files->WriteFile(file_name_, file_in_->Data(), file_in_->Size())) {
      if (!IsClient()) {
        // When STOR came after the data connection had ended, no 150 has gone out yet, so it is
        // sent here ahead of the 226.
        if (!store_announced_) Reply(150);
        Reply(226);
      }
      stored_size_ = static_cast<int32_t>(file_in_->Size());
      ok = true;
    } else if (!IsClient()) {
      Reply(452);
    }
  }
  store_announced_ = false;
  // Whatever the outcome, the received bytes are released and the accounts updated, so a failed
  // store does not keep counting against the upload limits.
  file_in_->Reset();
  file_in_->Shrink(true);
  CountHeld();
  return ok;
}

// Writes the received bytes into the node that file_name_ names, creating it if needed, and
// replies on the server side; a client stores without replies or level checks. Tests run from the
// folder to the name to the level, and the first that fails gives the reply.
bool TSocketFTP::StoreIntoNode() {
  stored_size_ = -1;
  bool ok = false;
  TNod* folder = CurrentNode();
  std::string leaf = file_name_;
  // A name with folders stores into the folder it names.
  if (size_t slash = leaf.find_last_of('/'); slash != std::string::npos && folder != nullptr) {
    // The slash is kept in the folder part so that a file at the top still names a folder:
    // "/a.txt" gives "/" and "a.txt", while "docs/a.txt" gives "docs/" and "a.txt".
    folder = ResolvePath(leaf.substr(0, slash + 1).empty() ? "/" : leaf.substr(0, slash + 1), false);
    leaf = leaf.substr(slash + 1);
  }
  std::string node_name, extension;
  bool clean = WebFileNameToNodeName(leaf, node_name, extension);
  if (folder == nullptr || leaf.empty()) {
    if (!IsClient()) Reply(530);
  } else if (!IsPlainFtpName(leaf)) {
    if (!IsClient()) Reply(553);
  } else if (leaf.size() <= 19 && leaf[0] >= '0' && leaf[0] <= '9' && SameText(extension, "ZQ7")) {
    // Named like a saved configuration: refused.
    if (!IsClient()) Reply(501);
  } else {
    TNod* target = nullptr;
    // A child matches by its node name or by its web file name, without regard to case, and the
    // search ends at the first child that matches. A match means its value is replaced instead of
    // a second entry being made.
    for (TNod* c = folder->FirstChild(); c != nullptr && target == nullptr; c = c->NextSibling()) {
      if (clean && SameText(c->GetName(), node_name)) target = c;
      TWebFile* web = AsWebFile(c);
      if (web != nullptr && SameText(web->GetFileName(), leaf)) target = c;
    }
    // Replacing an entry takes that entry's write level; a new one takes the folder's.
    bool allowed = IsClient() || (target != nullptr ? target->GetWriteLevel() <= user_level_
                                                    : folder->GetWriteLevel() <= user_level_);
    if (!allowed) {
      if (!IsClient()) ReplyLevelTooLow();
    } else {
      // The node is created only after the level check, so a refused upload leaves no empty entry
      // behind.
      if (target == nullptr) target = WebFileHooks.CreateFile(*folder, leaf);
      if (target == nullptr) {
        if (!IsClient()) Reply(421);
      } else {
        TZODValue v;
        ValueFromBlob(v, file_in_.get());
        if (target->SetValue(v)) {
          if (!IsClient()) {
            if (!store_announced_) Reply(150);
            Reply(226);
          }
          stored_size_ = static_cast<int32_t>(file_in_->Size());
          ok = true;
        } else if (!IsClient()) {
          Reply(452);
        }
      }
    }
  }
  store_announced_ = false;
  file_in_->Reset();
  file_in_->Shrink(true);
  CountHeld();
  return ok;
}

// ---------------------------------------------------------------------------------------------------------
// Server dialogue

void TSocketFTP::ResetLogin() {
  // Type 1, structure 0 and mode 0 are what TYPE A, STRU F and MODE S set in RunCommand. Clearing
  // logged_in_ is what shuts off the commands marked in kNeedsLogin.
  user_name_.clear();
  logged_in_ = false;
  user_level_ = 4;
  type_ = 1;
  structure_ = 0;
  mode_ = 0;
}

// Handles one state per tick, then flushes the queued replies and moves the data channel on.
// Opening a data channel has states of its own, so that it can be tried again on later ticks while
// further commands stay unread.
void TSocketFTP::ServerStep() {
  switch (state_) {
    case kStateGreeting:
      ResetLogin();
      if (SiteSettings().Identity.empty())
        Reply(220);
      else
        ReplyText(220, CutText(SiteSettings().Identity, 63));
      state_ = kStateCommands;
      restart_offset_ = 0;
      break;
    case kStateCommands:
      ReadCommandAndRun();
      break;
    case kStateChecking:
      CheckLoginStep();
      break;
    case kStateQuitting:
      state_ = kStateClosing;
      Reply(221);
      break;
    case kStateClosing:
      // Waits until the data connection is gone and the last reply has left tx_; closing earlier
      // would lose the 221.
      if (data_ == nullptr && tx_->Size() == 0) {
        Close(kResultOk);
        return;
      }
      break;
    case kStatePassiveDue: {
      uint16_t port = 0;
      std::string address;
      uint8_t r = OpenPassiveListener(port, address);
      if (r == kResultErrorUnknown) break;  // the network opens for another socket: again next tick
      if ((r == kResultOk || r == kResultWait) && port != 0) {
        for (char& c : address)
          if (c == '.') c = ',';
        // The port goes out as its high and low byte: 50000 becomes 195,80, since 195 * 256 + 80 =
        // 50000.
        ReplyText(227, "(" + address + "," + IntToStr(port / 256) + "," + IntToStr(port % 256) + ")");
      } else {
        Reply(500);
      }
      state_ = kStateCommands;
      break;
    }
    case kStateActiveDue: {
      uint8_t r = OpenDataChannel(data_address_, data_port_, false);
      if (r == kResultErrorUnknown) break;
      if (r == kResultOk || r == kResultWait) {
        // The PORT command is answered only here, once the opening has begun. A failure is
        // answered with 500 and ends the session.
        Reply(200);
        state_ = kStateCommands;
      } else {
        Reply(500);
        state_ = kStateQuitting;
      }
      break;
    }
    default:
      break;
  }
  if (tx_ != nullptr && tx_->Size() > 0 && GetMessagerie() != nullptr) {
    GetMessagerie()->Send(*tx_);
    // A stop event during Send releases tx_ and the file buffers, which EndDataChannel would go on
    // to use.
    if (tx_ == nullptr) return;
  }
  EndDataChannel();
}

// Runs at most one command per call, so a state set by one command, such as a password check, is
// handled before the next line is read. An empty line ends the reading until the next tick.
void TSocketFTP::ReadCommandAndRun() {
  std::string line, argument;
  TFtpCommand command = kFtpNone;
  while (CutFtpCommandLine(rx_, line)) {
    if (line.empty()) break;
    Trace(kTraceRx,
          CutText((SameText(line.substr(0, 5), "PASS ") ? std::string("PASS ****") : line) + "\r\n", 127));
    command = FtpCommandOf(line, argument);
    // A NOOP followed by another complete line is dropped without a reply.
    if (command == kFtpNoop && rx_.find('\r') != std::string::npos) {
      command = kFtpNone;
      continue;
    }
    break;
  }
  if (command == kFtpNone) return;
  // An accepted RNFR holds only for an RNTO that comes next; another command in between drops it.
  if (command != kFtpRnfr && command != kFtpRnto) rename_from_.clear();
  SecTimerArm(idle_deadline_, kIdleSeconds);
  // The restart offset holds only for a RETR that follows at once (which clears it after use).
  if (command != kFtpRetr) restart_offset_ = 0;
  RunCommand(command, argument);
  if (command == kFtpRetr) restart_offset_ = 0;
}

void TSocketFTP::Login(const std::string& password) {
  // An address that failed too often is refused unchecked until its wait is over.
  if (FtpLoginBackoff().WaitMs(PeerAddress(), ReadMonotonicMsNow()) > 0) {
    logged_in_ = false;
    Reply(530);
    return;
  }
  // The password is checked off the loop: the dialogue waits for the verdict (CheckLoginStep), and the
  // commands that follow stay unread until it is in.
  login_password_ = password;
  state_ = kStateChecking;
  // Asked once at once, so a verdict that is already known needs no further tick; a pending one
  // leaves the state at checking, and ServerStep asks again.
  CheckLoginStep();
}

// Polls for the verdict with the same name, password and address each time, which is why the
// password is kept until the answer is no longer pending and wiped right after.
void TSocketFTP::CheckLoginStep() {
  const uint32_t address = PeerAddress();
  const TLoginAnswer answer = UserServices.CheckLogin(user_name_, login_password_, address);
  if (answer.Verdict == TLoginVerdict::kPending) return;
  login_password_.assign(login_password_.size(), '\0');
  login_password_.clear();
  state_ = kStateCommands;
  TLoginBackoff& backoff = FtpLoginBackoff();
  // An accepted password is not enough: the user must also be an enabled account. Otherwise the
  // attempt goes the way of a wrong password and counts as a failure of the address.
  TUserAccount* account = answer.Verdict == TLoginVerdict::kAccepted ? AsUserAccount(answer.User) : nullptr;
  if (account != nullptr && account->Enabled()) {
    logged_in_ = true;
    user_level_ = account->Level();
    backoff.Succeeded(address);
    Reply(230);
    return;
  }
  logged_in_ = false;
  if (answer.Verdict == TLoginVerdict::kBusy) {
    // Nothing was checked (the checks per second are spent or too many wait): no failure of the address.
    ReplyText(530, "Not logged in: too many logins at once, try again later.");
    return;
  }
  backoff.Failed(address, ReadMonotonicMsNow());
  Reply(530);
}

bool TSocketFTP::PeerIntroduced() const {
  return logged_in_ || IsClient();
}

// The target is stored only after all the checks have passed, so a refused PORT leaves the earlier
// address and port as they were.
bool TSocketFTP::TakePort(const std::string& argument) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!ParseFtpHostPort(argument, address, port) || port == 0) return false;
  // The data connection goes to the client itself, never to a third address.
  if (address != PeerAddress()) return false;
  data_address_ = address;
  data_port_ = port;
  return true;
}

// First checks the login, then handles the commands that work alike in both modes, and passes the
// rest to DiskCommand or NodeCommand. QUIT, PORT and PASV only set a state here; ServerStep does
// the work and replies.
void TSocketFTP::RunCommand(TFtpCommand command, const std::string& argument) {
  // Indexed by the command's number, so the entries must stand in the order of TFtpCommand; a new
  // command needs its entry at the same position, or the login test of those after it shifts.
  static constexpr bool kNeedsLogin[kFtpCommandCount] = {
      false, false, false, false, true,  true, false, false, true, true, true,  true,  true,  true, true,
      true,  true,  true,  true,  false, true, true,  true,  true, true, false, false, false, true, true};
  if (kNeedsLogin[command] && !logged_in_) {
    Reply(530);
    return;
  }
  switch (command) {
    case kFtpUnknown:
      Reply(502);
      return;
    case kFtpUser:
      ResetLogin();
      user_name_ = CutText(argument, 63);
      Reply(331);
      return;
    case kFtpPass:
      Login(CutText(argument, 63));
      return;
    case kFtpRein:
      ResetLogin();
      Reply(220);
      return;
    case kFtpQuit:
      state_ = kStateQuitting;
      return;
    case kFtpPort:
      if (!TakePort(argument)) {
        Reply(501);
        return;
      }
      state_ = kStateActiveDue;
      return;
    case kFtpPasv:
      state_ = kStatePassiveDue;
      return;
    case kFtpType: {
      char c = argument.empty() ? '\0' : static_cast<char>(UpperCase(argument.substr(0, 1))[0]);
      char d = argument.size() > 1 ? static_cast<char>(UpperCase(argument.substr(1, 1))[0]) : '\0';
      if (c == 'A') {
        // A second character T or C selects a variant, counted from the base of its type: "A"
        // gives 1 and "AT" 2, "E" gives 4 and "EC" 6.
        type_ = d == 'T' ? 2 : d == 'C' ? 3 : 1;
      } else if (c == 'E') {
        type_ = d == 'T' ? 5 : d == 'C' ? 6 : 4;
      } else if (c == 'I') {
        type_ = 7;
      } else if (c == 'L') {
        type_ = 8;
        byte_size_ = static_cast<int16_t>(StrToWord(argument.substr(1, 10)));
      } else {
        Reply(501);
        return;
      }
      Reply(200);
      return;
    }
    case kFtpStru:
    case kFtpMode: {
      std::string_view letters = command == kFtpStru ? "FRP" : "SBC";
      // The value is the letter's position: STRU R gives 1 and MODE C gives 2. An empty argument
      // is caught before its first letter is read.
      size_t at =
          argument.empty() ? std::string_view::npos : letters.find(UpperCase(argument.substr(0, 1))[0]);
      if (at == std::string_view::npos) {
        Reply(501);
        return;
      }
      (command == kFtpStru ? structure_ : mode_) = static_cast<uint8_t>(at);
      Reply(200);
      return;
    }
    case kFtpRest:
      restart_offset_ = static_cast<uint32_t>(StrToIntClamped(argument, 0, 2147483647));
      Reply(350);
      return;
    case kFtpAbor:
      // Dropping the unsent bytes and setting send_done_ lets EndDataChannel finish the transfer
      // in its normal way, which sends the 226 and then closes. A partly received upload is thrown
      // away there instead of being stored.
      if (data_ != nullptr && transfer_ >= kXferUpload) {
        if (auto* cv = dynamic_cast<TCvIP*>(data_->GetCv())) cv->ClearTx();
        if (file_out_) file_out_->Reset();
        send_done_ = true;
      } else {
        Reply(226);
      }
      return;
    case kFtpSyst:
      ReplyText(215, "UNIX Type: L8 Version: ZOS");
      return;
    case kFtpOpts:
    case kFtpNoop:
      Reply(200);
      return;
    case kFtpList:
    case kFtpNlst:
      StartListing(command, argument);
      return;
    default:
      break;
  }
  if (disk_mode_)
    DiskCommand(command, argument);
  else
    NodeCommand(command, argument);
}

// Expects the whole file in file_out_ and an open data connection, both checked by the callers.
// The restart offset cuts off the front: of 1000 bytes with an offset of 400, the last 600 are
// sent, and an offset of 1000 or more sends none. DataTick does the sending.
void TSocketFTP::StartDownload() {
  if (restart_offset_ >= file_out_->Size())
    file_out_->Reset();
  else if (restart_offset_ > 0)
    file_out_->DeleteRange(0, restart_offset_, false);
  restart_offset_ = 0;
  transfer_ = kXferDownload;
  send_done_ = file_out_->Size() == 0;
  Reply(150);
}

// ---- node tree

void TSocketFTP::NodeCommand(TFtpCommand command, const std::string& argument) {
  switch (command) {
    case kFtpCwd: {
      // ".." is handled apart because ResolvePath refuses it. The folder is kept by its node path,
      // while the reply shows the path made of FTP names, and the two can differ.
      TNod* target = argument == ".." ? (CurrentNode() != nullptr ? CurrentNode()->Parent() : nullptr)
                                      : ResolvePath(argument, false);
      if (target != nullptr && target->GetReadLevel() <= user_level_) {
        current_dir_ = target->GetPath();
        ReplyText(250, FtpPathOf(target));
      } else {
        Reply(550);
      }
      return;
    }
    case kFtpCdup: {
      TNod* node = CurrentNode();
      TNod* parent = node != nullptr ? node->Parent() : nullptr;
      // The root has no parent, so going up from there is refused and the current folder stays.
      if (parent == nullptr || parent->GetReadLevel() > user_level_) {
        Reply(421);
        return;
      }
      current_dir_ = parent->GetPath();
      ReplyText(250, FtpPathOf(parent));
      return;
    }
    case kFtpSize:
    case kFtpRetr: {
      TNod* target = ResolvePath(argument, false);
      TBuffer* content = nullptr;
      // The tests run in order and the first that applies gives the reply. The data connection
      // matters only for RETR; SIZE works without one.
      if (command == kFtpRetr && data_ == nullptr) {
        Reply(426);
      } else if (target == nullptr || FolderOnly(target)) {
        // A folder is no file: it has no size and nothing to fetch.
        Reply(550);
      } else if ((target->Flags() & kNodValueReadable) == 0 || HoldsSecret(target)) {
        Reply(530);
      } else if ((content = GetAsBuffer(*target)) == nullptr) {
        // A value that cannot be read now (a flash file while its write runs) is not sent as an empty file.
        Reply(450);
      } else if (command == kFtpSize) {
        // The size of what RETR sends (a value that is not a blob is sent as its text).
        ReplyText(213, " " + std::to_string(content->Size()));
      } else {
        file_out_->Reset();
        // The content is copied, so what is sent no longer depends on the node once the transfer
        // has begun.
        file_out_->Append(content->Data(), content->Size());
        StartDownload();
      }
      return;
    }
    case kFtpStor:
      NodeStore(argument);
      return;
    case kFtpRnfr: {
      TNod* target = ResolvePath(argument, false);
      if (target == nullptr) {
        // A missing source is this command's failure; 421 would tell the client that the server closes.
        Reply(550);
      } else if ((target->Flags() & kNodBuiltIn) != 0) {
        Reply(530);
      } else if (target->GetWriteLevel() > user_level_) {
        ReplyLevelTooLow();
      } else {
        // Keeps the path and not the node, because the node may be gone by the time RNTO arrives;
        // NodeRename looks it up again.
        rename_from_ = target->GetPath();
        Reply(350);
      }
      return;
    }
    case kFtpRnto:
      NodeRename(argument);
      return;
    case kFtpDele:
    case kFtpRmd: {
      TNod* target = ResolvePath(argument, false);
      // The root has no parent and cannot be deleted; the lines below rely on the parent being
      // there.
      if (target == nullptr || target->Parent() == nullptr) {
        Reply(521);
        return;
      }
      // A built-in node can be removed only when its parent is a web file node; elsewhere the
      // built-in flag forbids it.
      bool removable = AsWebFile(target->Parent()) != nullptr || (target->Flags() & kNodBuiltIn) == 0;
      if (removable && target->GetWriteLevel() <= user_level_ &&
          target->Parent()->GetWriteLevel() <= user_level_) {
        // If the current folder goes with it, current_dir_ no longer names a node, and CurrentNode
        // falls back to the root.
        target->Destroy();
        Reply(250);
      } else if (removable) {
        ReplyLevelTooLow();
      } else {
        Reply(530);
      }
      return;
    }
    case kFtpMkd: {
      // A path names the folder to make in: its parent folder is resolved as STOR resolves a file's.
      std::string_view path = argument;
      while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
      // "/a/b/" has lost its last slash by now and splits into the folder "/a" and the name "b";
      // "/b" splits at position 0 and takes the root as its folder.
      const size_t slash = path.find_last_of('/');
      TNod* folder = slash == std::string_view::npos
                         ? CurrentNode()
                         : ResolvePath(slash == 0 ? "/" : path.substr(0, slash), false);
      const std::string leaf(slash == std::string_view::npos ? path : path.substr(slash + 1));
      TNod* made = nullptr;
      // A name that already resolves is refused, so an existing entry is not made anew. The
      // various failures all end in the same 521.
      if (folder != nullptr && IsPlainFtpName(leaf) && user_level_ >= folder->GetWriteLevel() &&
          ResolvePath(path, false) == nullptr)
        made = WebFileHooks.CreateFolder(*folder, leaf);
      if (made != nullptr)
        ReplyText(257, FtpPathOf(made));
      else
        Reply(521);
      return;
    }
    case kFtpPwd:
      ReplyText(257, FtpPathOf(CurrentNode()));
      return;
    case kFtpMdtm: {
      TNod* target = ResolvePath(argument, false);
      if (target == nullptr)
        Reply(550);
      else
        ReplyText(213, FtpTimeValText(LocalToUtc(NodeTime(target))));
      return;
    }
    default:
      Reply(502);
      return;
  }
}

// Builds the whole listing in file_out_ first and leaves the sending to DataTick. An empty listing
// is still a success and sets send_done_ at once.
void TSocketFTP::StartListing(TFtpCommand command, const std::string& argument) {
  if (data_ == nullptr) {
    Reply(426);
    return;
  }
  file_out_->Reset();
  const std::string_view path = FtpListPath(argument);
  const bool names = command == kFtpNlst;
  if (!(disk_mode_ ? DiskList(path, names) : NodeList(path, names))) {
    file_out_->Reset();
    Reply(550);
    // With no listing to send, the mark lets EndDataChannel close the waiting data connection
    // after the 550 has been passed on.
    transfer_ = kXferCloseData;
    return;
  }
  transfer_ = kXferListing;
  send_done_ = file_out_->Size() == 0;
  Reply(125);
}

bool TSocketFTP::NodeList(std::string_view path, bool names) {
  TNod* target = path.empty() ? CurrentNode() : ResolvePath(path, false);
  if (target == nullptr) return false;
  // Read once so that the lines of one listing are all set against the same moment.
  const int32_t now = NowLocal();
  // A folder lists its entries; any other node is listed as its own entry.
  if (!ListsAsFolder(target)) {
    NodeListEntry(target, names, now);
    return true;
  }
  for (TNod* c = target->FirstChild(); c != nullptr; c = c->NextSibling()) NodeListEntry(c, names, now);
  return true;
}

void TSocketFTP::NodeListEntry(TNod* node, bool names, int32_t now) {
  // The node that holds a web file's name is left out of listings, as it describes the entry and
  // is not one itself.
  if (NodClassInheritsNamed(&node->Class(), "TNodPropWEBFileName")) return;
  // What the user may not read is not listed.
  if (node->GetReadLevel() > user_level_) return;
  const std::string name = CutText(FtpNameOf(node), 127);
  if (names) {
    file_out_->AppendStr(FtpNameLine(name));
    return;
  }
  TWebFile* web_file = AsWebFile(node);
  const bool web_folder = web_file != nullptr && web_file->IsWebFolder();
  const bool plain_folder = node->IsOfClass(ClassTNodFolder);
  const bool directory = ListsAsFolder(node);
  const uint32_t size = node->GetValueSize();
  const int32_t time = NodeTime(node);
  file_out_->AppendStr(FtpListingLine(directory, size, time, now, name));
  // A node with children that is no real folder gets two lines of the same name: first as a
  // directory, to enter its properties, then as a file, to fetch its value. A name listing shows
  // it once.
  if (directory && !plain_folder && !web_folder)
    file_out_->AppendStr(FtpListingLine(false, size, time, now, name));
}

void TSocketFTP::NodeStore(const std::string& argument) {
  // Kept for StoreIntoNode, which may run much later, when the data connection closes.
  file_name_ = CutText(argument, 255);
  restart_offset_ = 0;
  if (data_ != nullptr) {
    transfer_ = kXferUpload;
    // Tells the storing code that 150 has gone out, so that it sends only the final reply.
    store_announced_ = true;
    Reply(150);
    return;
  }
  // The data connection already ended: its bytes wait in the file-in buffer.
  if (!UploadRefused()) StoreIntoNode();
}

// Finishes a rename begun by RNFR. The new name may match an entry of the folder only if that
// entry is the node itself, which allows a change of case such as readme.txt to README.TXT.
void TSocketFTP::NodeRename(const std::string& argument) {
  if (rename_from_.empty()) {
    // RNTO must follow an accepted RNFR.
    Reply(503);
    return;
  }
  TNod* root = TreeRoot();
  TNod* node = root == nullptr ? nullptr : FindByPath(root, rename_from_);
  // Cleared before the further checks, so one RNFR serves a single RNTO even if that fails.
  rename_from_.clear();
  if (node == nullptr) {
    // The source went away since RNFR.
    Reply(550);
    return;
  }
  // A path names the new name in a folder: that folder must be the node's own (a rename moves nothing).
  std::string leaf = argument;
  if (size_t slash = argument.find_last_of('/'); slash != std::string::npos) {
    TNod* folder =
        ResolvePath(slash == 0 ? std::string_view("/") : std::string_view(argument).substr(0, slash), false);
    leaf = argument.substr(slash + 1);
    if (folder == nullptr || folder != node->Parent()) {
      Reply(553);
      return;
    }
  }
  if (!IsPlainFtpName(leaf)) {
    Reply(553);
    return;
  }
  // The name of another entry of the folder is not taken over.
  if (TNod* other = node->Parent() != nullptr ? FolderEntry(*node->Parent(), leaf, false) : nullptr;
      other != nullptr && other != node) {
    Reply(553);
    return;
  }
  TWebFile* web = AsWebFile(node);
  if (web != nullptr && WebFileStoreOf(node->Parent()) != nullptr) {
    // A store's file renames itself, its node name with it.
    web->SetFileName(leaf);
    Reply(250);
    return;
  }
  if (web != nullptr) {
    std::string node_name, extension;
    // If the name converts to a node name and the node takes it, the separate file name is
    // cleared. Otherwise the node keeps its name and the text given is set as its file name.
    if (WebFileNameToNodeName(leaf, node_name, extension) && node->Rename(node_name))
      web->SetFileName("");
    else
      web->SetFileName(leaf);
    Reply(250);
    return;
  }
  Reply(node->Rename(PathToNodeName(leaf)) ? 250 : 553);
}

// ---- disk

bool TSocketFTP::DiskPath(std::string_view argument, std::string& out, std::string* ftp_path) const {
  // Separators are "/" ("\" read as one); a leading "/" starts at the shared folder. "." is skipped; "..",
  // drive names and control characters are refused, so a path never leaves the shared folder.
  std::string path = (!argument.empty() && (argument.front() == '/' || argument.front() == '\\'))
                         ? std::string()
                         : current_dir_;
  // With current_dir_ "/a", the argument "b\c" gives the FTP path "/a/b/c", and the host path is
  // the shared folder followed by that. When false is returned, neither output has been written,
  // so callers must test the result before using them.
  std::string arg(argument);
  for (char& c : arg)
    if (c == '\\') c = '/';
  size_t at = 0;
  while (at <= arg.size()) {
    size_t slash = arg.find('/', at);
    std::string seg = arg.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    at = slash == std::string::npos ? arg.size() + 1 : slash + 1;
    if (seg.empty() || seg == ".") continue;
    // A ".." is refused even where it would stay inside the shared folder; DiskCommand works out
    // the parent folder itself.
    if (seg == ".." || seg.find(':') != std::string::npos) return false;
    for (char c : seg)
      if (static_cast<unsigned char>(c) < 32) return false;
    // The test keeps "/" from growing a second slash when the current folder is the top.
    if (path.empty() || path.back() != '/') path += '/';
    path += seg;
  }
  if (path.empty()) path = "/";
  if (ftp_path != nullptr) *ftp_path = path;
  std::string root = shared_folder_;
  for (char& c : root)
    if (c == '\\') c = '/';
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The top maps to the shared folder without a trailing slash, because the root has already lost
  // its own.
  out = path == "/" ? root : root + path;
  return true;
}

bool TSocketFTP::DiskWriteAllowed() const {
  // Writing into the shared folder takes the connection's own write level.
  TNodConnexion* cnx = ConnexionNode();
  // Without a connection node there is no level to compare with, and writing is refused.
  return cnx != nullptr && cnx->GetWriteLevel() <= user_level_;
}

void TSocketFTP::DiskCommand(TFtpCommand command, const std::string& argument) {
  THostFiles* hard = FtpDiskFilesHook();
  std::string path, ftp_path;
  // Resolved once for all the commands, so those that use the path test valid first. CWD and CDUP
  // may replace it with the parent's path.
  bool valid = DiskPath(argument, path, &ftp_path);
  switch (command) {
    case kFtpCwd:
    case kFtpCdup: {
      if (command == kFtpCdup || argument == "..") {
        // The parent of the current folder; the shared folder's top is its own parent.
        size_t slash = current_dir_.find_last_of('/');
        // The parent is what stands before the last slash: "/a/b" gives "/a", and "/a", with its
        // slash at 0, gives "/".
        valid = DiskPath(slash == 0 || slash == std::string::npos ? "/" : current_dir_.substr(0, slash), path,
                         &ftp_path);
      }
      if (hard != nullptr && valid && hard->DirectoryExists(path)) {
        current_dir_ = ftp_path;
        ReplyText(250, "\"" + CutText(ftp_path, 254) + "\"");
      } else {
        Reply(550);
      }
      return;
    }
    case kFtpSize:
      if (hard != nullptr && valid && hard->FileExists(path, false))
        ReplyText(213, " " + std::to_string(hard->FileSize(path)));
      else
        Reply(550);
      return;
    case kFtpRetr:
      // The steps of the second condition run in order, from the file's existence to reading it
      // and copying it into the emptied file_out_. The first that fails ends in 550 with nothing
      // left to send.
      if (data_ == nullptr) {
        Reply(426);
      } else if (std::string content;
                 hard == nullptr || !valid || !hard->FileExists(path, false) ||
                 !hard->ReadFile(path, content) || !file_out_->SetSize(0) ||
                 !file_out_->Append(content.data(), static_cast<uint32_t>(content.size()))) {
        file_out_->Reset();
        Reply(550);
      } else {
        StartDownload();
      }
      return;
    case kFtpStor:
      if (hard == nullptr) return;
      if (!valid || !DiskWriteAllowed()) {
        if (!valid)
          Reply(553);
        else
          ReplyLevelTooLow();
        // A refused upload leaves the client with an open data connection, so it is marked for
        // closing.
        if (data_ != nullptr) transfer_ = kXferCloseData;
        return;
      }
      // In disk mode this is the full host path, which StoreToDisk writes to as it stands; in tree
      // mode the same field holds the name as the client gave it.
      file_name_ = path;
      restart_offset_ = 0;
      if (data_ != nullptr) {
        transfer_ = kXferUpload;
        store_announced_ = true;
        Reply(150);
      } else if (!UploadRefused()) {
        StoreToDisk();
      }
      return;
    case kFtpRnfr:
      if (hard == nullptr || !valid || !hard->FileExists(path, false)) {
        Reply(hard == nullptr ? 421 : 550);
      } else if (!DiskWriteAllowed()) {
        ReplyLevelTooLow();
      } else {
        rename_from_ = path;
        Reply(350);
      }
      return;
    case kFtpRnto: {
      // Taken over and cleared first, so the RNFR is used up whatever the outcome. The source is
      // checked again because it may have gone since.
      std::string from = rename_from_;
      rename_from_.clear();
      if (hard == nullptr)
        Reply(421);
      else if (from.empty())
        Reply(503);
      else if (!hard->FileExists(from, false))
        Reply(550);
      else
        Reply(valid && DiskWriteAllowed() && hard->RenameFile(from, path) ? 250 : 553);
      return;
    }
    case kFtpDele:
    case kFtpRmd:
      if (hard != nullptr && valid && DiskWriteAllowed() && hard->FileExists(path, false) &&
          hard->DeleteFile(path))
        Reply(250);
      else
        Reply(521);
      return;
    case kFtpMkd:
      // An empty argument is refused on its own, as DiskPath would resolve it to the current
      // folder and the command would seem to succeed.
      if (hard != nullptr && valid && !argument.empty() && DiskWriteAllowed() && hard->MakeDirectories(path))
        ReplyText(257, "\"" + CutText(ftp_path, 254) + "\"");
      else
        Reply(521);
      return;
    case kFtpPwd:
      ReplyText(257, "\"" + CutText(current_dir_, 254) + "\"");
      return;
    case kFtpMdtm: {
      const int32_t date =
          hard != nullptr && valid && hard->FileExists(path, false) ? hard->FileDate(path) : 0;
      // A date of 0 stands for a missing file or one without a time. The date goes out
      // unconverted, while DiskList turns the same value into local time.
      if (date != 0)
        ReplyText(213, FtpTimeValText(date));
      else
        Reply(550);
      return;
    }
    default:
      Reply(502);
      return;
  }
}

// Returns false only for a path that is refused or names nothing, which StartListing answers with
// 550. A true result may still leave file_out_ empty.
bool TSocketFTP::DiskList(std::string_view path, bool names) {
  THostFiles* hard = FtpDiskFilesHook();
  std::string target;
  // Without the host's files the listing is empty.
  if (hard == nullptr) return true;
  if (!DiskPath(path, target)) return false;
  const int32_t now = NowLocal();
  // Makes one line from a host path, showing only the part after the last separator. An entry with
  // no name there is skipped.
  auto entry_line = [&](const std::string& entry, bool directory) {
    size_t slash = entry.find_last_of("/\\");
    std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    if (name.empty()) return;
    if (names) {
      file_out_->AppendStr(FtpNameLine(name));
      return;
    }
    // A file shows its own time; a folder, which has none here, the time of the listing.
    const int32_t date = directory ? 0 : hard->FileDate(entry);
    const uint32_t size = directory ? 0 : hard->FileSize(entry);
    file_out_->AppendStr(FtpListingLine(directory, size, date != 0 ? UtcToLocal(date) : now, now, name));
  };
  if (!hard->DirectoryExists(target)) {
    // The current folder gone meanwhile lists nothing; a file is listed as its own entry.
    if (path.empty()) return true;
    if (!hard->FileExists(target, false)) return false;
    entry_line(target, false);
    return true;
  }
  std::vector<std::string> entries;
  hard->ListDirectory(target + "/", entries, true, false, "");
  for (std::string entry : entries) {
    // A trailing separator marks a folder. It is noted and then removed, since entry_line would
    // otherwise find an empty name after it and leave the folder out.
    bool directory = !entry.empty() && (entry.back() == '/' || entry.back() == '\\');
    if (directory) entry.pop_back();
    entry_line(entry, directory);
  }
  return true;
}
