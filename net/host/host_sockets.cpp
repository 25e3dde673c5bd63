#include "net/host/host_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "host/log.h"
#include "host/options.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/core/messagerie.h"
#include "net/core/monitor.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/socket.h"
#include "nodes/node.h"

ORVO_NOD_CLASS_DEFINE(TNodNetIPWindows, TNodNetIP, NodInfoDefault(1, 0));

// A server whose connection names no address listens on the one the settings give (--listen), else on all
// interfaces (0).
uint32_t DefaultListenAddress() {
  return Hard() != nullptr ? StrToIp(Hard()->ConfigReadStr(kListenSection, kListenKey, "")) : 0;
}

namespace {

TEventLoop* TheLoop = nullptr;

constexpr int kProgressSeconds = 60;
constexpr int kListenBacklog = 1024;  // a burst of connections waits instead of being dropped
constexpr int kReadMax = 65536;

// Socket event names of the traces.
constexpr const char* kFdWriteName = "FD_WRITE";
constexpr const char* kFdAcceptName = "FD_ACCEPT";
constexpr const char* kFdConnectName = "FD_CONNECT";
constexpr const char* kFdCloseName = "FD_CLOSE";

constexpr uint16_t kAcceptPauseMs = 250;
constexpr int kAcceptsPerReadiness = 32;

std::unordered_map<uint32_t, uint32_t> ClientCounts;
uint32_t AcceptedTotal = 0;
uint32_t AcceptedOthers = 0;  // peers of servers other than the web server

// Peers let go or refused for want of room, said once a minute at most.
TLogGate RoomLog(60);

// Newcomers refused because their address holds its share: said once a minute at most for each address,
// with the number held back since. Addresses not heard of for a minute are forgotten when the table grows.
struct TRefusedAddress {
  int32_t LoggedAt = 0;
  uint32_t Held = 0;
};
constexpr int32_t kRefusedLogSeconds = 60;
constexpr size_t kRefusedAddressesKept = 1024;
std::unordered_map<uint32_t, TRefusedAddress> RefusedAddresses;

void LogAddressRefused(uint32_t address, uint8_t protocol) {
  const int32_t now = GetUptime();
  auto found = RefusedAddresses.find(address);
  if (found != RefusedAddresses.end()) {
    TRefusedAddress& known = found->second;
    if (now >= known.LoggedAt && now - known.LoggedAt < kRefusedLogSeconds) {
      ++known.Held;
      return;
    }
  }
  if (found == RefusedAddresses.end() && RefusedAddresses.size() >= kRefusedAddressesKept) {
    std::erase_if(RefusedAddresses, [now](const auto& entry) {
      return now < entry.second.LoggedAt || now - entry.second.LoggedAt >= kRefusedLogSeconds;
    });
    if (RefusedAddresses.size() >= kRefusedAddressesKept) RefusedAddresses.clear();
  }
  TRefusedAddress& entry = RefusedAddresses[address];
  std::string line = ProtocolName(protocol) + ": " + IpToStr(address) + " already holds " +
                     std::to_string(AcceptLimits.PerClient) +
                     " connections (COM.TCPMaxPerClient); a further one was refused";
  if (entry.Held > 0) line += " (and " + std::to_string(entry.Held) + " more since)";
  ShellLog(line);
  entry.LoggedAt = now;
  entry.Held = 0;
}

// Sends a refused peer the protocol's refusal and closes. The socket is new and its send buffer empty, so
// the few bytes go at once; what the peer already sent is read first, so that the close ends the
// connection in order instead of resetting it over the answer.
void Refuse(int fd, std::string_view refusal) {
  if (!refusal.empty()) {
    (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    char sink[2048];
    for (int i = 0; i < 8 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  ::close(fd);
}

bool Tracing(const TCv* cv) {
  return TraceEnabled && cv->GetNet() != nullptr && cv->GetNet()->MonitorOn();
}

// Up to 255 bytes of a frame for a trace line: control characters dropped (received) or shown as "_"
// (sent, then cut to 95 characters).
// Credentials in the frame are masked first (see MaskSecrets).
std::string FrameText(const uint8_t* data, size_t n, bool sent) {
  std::string s;
  const std::string masked =
      MaskSecrets(std::string_view(reinterpret_cast<const char*>(data), std::min<size_t>(n, 255)));
  n = masked.size();
  for (size_t i = 0; i < n; ++i) {
    char c = masked[i];
    if (static_cast<unsigned char>(c) < 32)
      if (sent)
        s += '_';
      else
        continue;
    else
      s += c;
  }
  return sent ? CutText(s, 95) : s;
}

// An address of 127.0.0.0/8 (host order).
bool IsLoopbackAddress(uint32_t address) {
  return (address >> 24) == 127;
}

void FillSockAddr(uint16_t port, uint32_t address, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  out.sin_addr.s_addr = htonl(address);
}

bool SetSocketFlag(int fd, int option, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, option, &v, sizeof v) == 0;
}

int GetSocketInt(int fd, int option) {
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(fd, SOL_SOCKET, option, &v, &len) != 0) return 0;
  return v;
}

}  // namespace

TAcceptLimits AcceptLimits;

uint32_t AcceptedConnexions() {
  return AcceptedTotal;
}

uint32_t AcceptedByOthers() {
  return AcceptedOthers;
}

uint32_t AcceptedConnexionsFrom(uint32_t address) {
  auto it = ClientCounts.find(address);
  return it == ClientCounts.end() ? 0 : it->second;
}

void SetHostSocketLoop(TEventLoop* loop) {
  TheLoop = loop;
}
TEventLoop* HostSocketLoop() {
  return TheLoop;
}

int SocketErrorCode(int e) {
  switch (e) {
    case 0:
      return 0;
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    case EAGAIN:
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    case EPIPE:
      return 10054;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      return 20000 + e;
  }
}

std::string SocketErrorText(int code) {
  struct TRow {
    int Code;
    const char* Text;
  };
  static constexpr TRow kRows[] = {
      {0, "Ok"},
      {10004, "Blocking Call Canceled"},
      {10009, "Bad File"},
      {10013, "Requested Broadcast Address"},
      {10014, "Param Size Fault"},
      {10022, "Invalide"},
      {10024, "No File Descriptors Available"},
      {10035, "Would Block"},
      {10036, "In Progress"},
      {10037, "Already"},
      {10038, "Not Socked"},
      {10039, "Destination Address Required"},
      {10040, "Message Size"},
      {10041, "Prototype"},
      {10042, "Option Not Supported"},
      {10043, "Protocol Not Supported"},
      {10044, "Socket Not Supported"},
      {10045, "Not Supported"},
      {10046, "Address Protocol Not Supported"},
      {10047, "Address Family Not Supported"},
      {10048, "Address In Use"},
      {10049, "Address Not Avail"},
      {10050, "Net Down"},
      {10051, "Net Unreach"},
      {10052, "Net Reset"},
      {10053, "Connexion Aborted"},
      {10054, "Connexion Reset"},
      {10055, "No Buffer Space"},
      {10056, "Already Connected"},
      {10057, "Not Connected"},
      {10058, "ShutDown"},
      {10059,
       "Too Many R\xE9"
       "f\xE9rence"},
      {10060, "Time-Out"},
      {10061, "Connexion Refused"},
      {10062, "Loop"},
      {10063, "Name Too Long"},
      {10064, "Host Down"},
      {10065, "Host Unreach"},
      {10066, "Not Empty"},
      {10067, "Proclim"},
      {10068, "Users"},
      {10069, "DQuot"},
      {10070, "Stale"},
      {10071, "Remote"},
      {10091, "Not Ready"},
      {10092, "Not Supported"},
      {10093, "Not Initialised"},
      {10101, "Deconnexion"},
      {11001, "Host Not Found"},
      {11002, "Try Again"},
      {11003, "No Recovery"},
      {11004, "No Data"},
  };
  for (const TRow& r : kRows)
    if (r.Code == code) return r.Text;
  return CutText("Socket (" + IntToStr(code) + ")", 63);
}

uint8_t ConnectErrorReason(int code) {
  switch (code) {
    case 10014:
    case 10039:
    case 10049:
      return kResultErrorParam;
    case 10048:
    case 10056:
      return kResultBusy;
    case 10055:
      return kResultFull;
    case 10060:
      return kResultTimeOut;
    case 10061:
      return kResultRefused;
    default:
      return kResultErrorMedia;
  }
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetIPWindows

TNodNetIPWindows::~TNodNetIPWindows() {
  // The circuits go while the socket table still exists.
  CloseAll(kResultAbort);
  CloseEventSet();
}

void TNodNetIPWindows::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNetIP::ApplyRunState(run, status, error);
  if (run) {
    if (events_ < 0) {
      events_ = ::epoll_create1(EPOLL_CLOEXEC);
      if (events_ < 0) {
        error = kResultErrorMemory;
        if (TraceEnabled) Log(kTraceError, "## Error When Open R\xE9seau TCP/IP", nullptr, 1);
        return;
      }
      if (TraceEnabled) Log(kTraceEvent, "=> Open  R\xE9seau TCP/IP", nullptr, 1);
    }
    RegisterWithLoop();
    status = kRunStart;
  } else if (events_ >= 0) {
    CloseEventSet();
    if (TraceEnabled)
      Log(kTraceEvent, "=> Close R\xE9seau TCP/IP " + ResultCodeText(kResultDisabled), nullptr, 1);
  }
}

namespace {

uint32_t ToEpollEvents(uint32_t events) {
  return (events & kFdRead ? EPOLLIN | EPOLLRDHUP : 0u) | (events & kFdWrite ? EPOLLOUT : 0u);
}

// The main loop the sockets go to: the registered one while it is open.
TEventLoop* OpenLoop() {
  return TheLoop != nullptr && TheLoop->Fd() >= 0 ? TheLoop : nullptr;
}

}  // namespace

void TNodNetIPWindows::RegisterWithLoop() {
  TEventLoop* target = OpenLoop();
  if (events_ < 0 || loop_ == target) return;
  // A loop that is no longer the registered one may be gone: its watches went with it.
  for (size_t fd = 0; fd < by_fd_.size(); ++fd)
    if (by_fd_[fd].Cv != nullptr) RemoveWatch(static_cast<int>(fd));
  loop_ = target;
  for (size_t fd = 0; fd < by_fd_.size(); ++fd)
    if (by_fd_[fd].Cv != nullptr) AddWatch(static_cast<int>(fd), by_fd_[fd].Events, by_fd_[fd].Cv);
}

void TNodNetIPWindows::CloseEventSet() {
  if (events_ < 0) return;
  for (size_t fd = 0; fd < by_fd_.size(); ++fd)
    if (by_fd_[fd].Cv != nullptr) RemoveWatch(static_cast<int>(fd));
  by_fd_.clear();
  loop_ = nullptr;
  ::close(events_);
  events_ = -1;
}

void TNodNetIPWindows::Poll() {
  RegisterWithLoop();
  DrainEvents();
}

int TNodNetIPWindows::DrainEvents() {
  if (events_ < 0 || loop_ != nullptr) return 0;
  epoll_event list[64];
  int n = ::epoll_wait(events_, list, 64, 0);
  for (int i = 0; i < n; ++i) {
    int fd = list[i].data.fd;
    // A circuit handled earlier in this batch may have closed this socket (and the number may be reused).
    if (fd < 0 || static_cast<size_t>(fd) >= by_fd_.size() || by_fd_[static_cast<size_t>(fd)].Cv == nullptr)
      continue;
    uint32_t e = 0;
    if (list[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) e |= kFdRead;
    if (list[i].events & EPOLLOUT) e |= kFdWrite;
    if (list[i].events & (EPOLLHUP | EPOLLERR)) e |= kFdError;
    by_fd_[static_cast<size_t>(fd)].Cv->OnSocketReady(e);
  }
  return std::max(n, 0);
}

bool TNodNetIPWindows::AddWatch(int fd, uint32_t events, TCvTCPWin* cv) {
  if (loop_ != nullptr) return loop_->Watch(fd, events, cv);
  epoll_event ev{};
  ev.events = ToEpollEvents(events);
  ev.data.fd = fd;
  return ::epoll_ctl(events_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void TNodNetIPWindows::SetWatch(int fd, uint32_t events) {
  if (events_ < 0 || fd < 0 || static_cast<size_t>(fd) >= by_fd_.size()) return;
  TSocketWatch& w = by_fd_[static_cast<size_t>(fd)];
  if (w.Cv == nullptr || w.Events == events) return;
  w.Events = events;
  if (loop_ != nullptr) {
    loop_->Modify(fd, events);
    return;
  }
  epoll_event ev{};
  ev.events = ToEpollEvents(events);
  ev.data.fd = fd;
  ::epoll_ctl(events_, EPOLL_CTL_MOD, fd, &ev);
}

void TNodNetIPWindows::RemoveWatch(int fd) {
  if (loop_ == nullptr) {
    if (events_ >= 0) ::epoll_ctl(events_, EPOLL_CTL_DEL, fd, nullptr);
  } else if (loop_ == TheLoop) {
    loop_->Unwatch(fd);
  }
}

bool TNodNetIPWindows::WatchSocket(int fd, TCvTCPWin* cv, bool want_write) {
  if (events_ < 0 || fd < 0) return false;
  const uint32_t events = kFdRead | (want_write ? kFdWrite : 0u);
  if (!AddWatch(fd, events, cv)) return false;
  if (static_cast<size_t>(fd) >= by_fd_.size()) by_fd_.resize(static_cast<size_t>(fd) + 1);
  by_fd_[static_cast<size_t>(fd)] = {cv, events};
  return true;
}

void TNodNetIPWindows::ModifySocket(int fd, bool want_write) {
  SetWatch(fd, kFdRead | (want_write ? kFdWrite : 0u));
}

void TNodNetIPWindows::PauseSocket(int fd) {
  SetWatch(fd, 0);
}

void TNodNetIPWindows::UnwatchSocket(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= by_fd_.size() || by_fd_[static_cast<size_t>(fd)].Cv == nullptr)
    return;
  RemoveWatch(fd);
  by_fd_[static_cast<size_t>(fd)] = {};
}

TCv* TNodNetIPWindows::CreateCv(const TConnectionRecord& record) {
  return TCv::Create<TCvTCPWin>(record, this);
}

// ---------------------------------------------------------------------------------------------------------
// TCvTCPWin

TCvTCPWin::TCvTCPWin(const TConnectionRecord& record, TNetHost* net) : TCvIP(record, net) {
  // A read fills the receive buffer's room up to what the host gives and no byte past that is looked at:
  // the room of a new connection is not cleared first (64 KB per connection that the cache would lose).
  rx_.SetUnclearedGrowth(true);
}

TCvTCPWin::~TCvTCPWin() {
  CloseSocket();
}

TNodNetIPWindows* TCvTCPWin::Node() const {
  return dynamic_cast<TNodNetIPWindows*>(GetNet());
}

void TCvTCPWin::CloseSocket() {
  UncountClient();
  // A server circuit that goes: its peers no longer count on it (they are closed with it or after it).
  for (TCv* agent : Agents())
    if (auto* peer = dynamic_cast<TCvTCPWin*>(agent); peer != nullptr && peer->counted_by_ == this)
      peer->counted_by_ = nullptr;
  peers_ = 0;
  accept_paused_ = false;
  if (sock_ < 0) return;
  if (TNodNetIPWindows* node = Node()) node->UnwatchSocket(sock_);
  ::shutdown(sock_, SHUT_RDWR);
  ::close(sock_);
  sock_ = -1;
  listening_ = connecting_ = writable_ = false;
}

void TCvTCPWin::Event(uint8_t kind) {
  TCvIP::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      sock_ = -1;
      ClearEndpoints();
      writable_ = false;
      progress_deadline_ = NowLocal() + kProgressSeconds;
      break;
    case kTeleEventStop:
      CloseSocket();
      rx_.Reset();
      rx_.Shrink(true);
      break;
    case kTeleEventTick:
      SendPending();
      ResumeAccepting();
      break;
    default:
      break;
  }
}

void TCvTCPWin::UpdateWatch() {
  if (TNodNetIPWindows* node = Node(); node != nullptr && sock_ >= 0 && !listening_)
    node->ModifySocket(sock_, connecting_ || (!writable_ && !IsTxDrained()));
}

uint8_t TCvTCPWin::OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port,
                            uint16_t dest_port) {
  udp_ = udp;
  ClearEndpoints();
  if (sock_ >= 0) return kResultOk;
  uint8_t result = kResultErrorMedia;
  TNodNetIPWindows* node = Node();
  if (node != nullptr && node->HasEventSet()) {
    int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      SetSocketFlag(fd, SO_KEEPALIVE, true);
      sock_ = fd;
      send_size_ = GetSocketInt(fd, SO_SNDBUF);
      sockaddr_in sa;
      switch (kind) {
        case kCnxKindCustomer: {
          // A client starts from the address the program listens on (--listen) when one is set, so that
          // its peers see it under that address; from its local port when the connection names one. A
          // loopback listen address is taken only toward a loopback peer: from it no other host is reached
          // (`make run` listens on 127.0.0.1 and still mails through the site's server).
          uint32_t own = DefaultListenAddress();
          if (IsLoopbackAddress(own) && !IsLoopbackAddress(address)) own = 0;
          if (host_port != 0 || own != 0) {
            FillSockAddr(host_port, own, sa);
            ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);  // a failing bind is ignored
          }
          if (address == 0 || dest_port == 0) {
            result = kResultErrorParam;  // nowhere to connect to
            break;
          }
          if (!node->WatchSocket(fd, this, true)) break;
          FillSockAddr(dest_port, address, sa);
          int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
          if (r == 0 || errno == EINPROGRESS || errno == EAGAIN) {
            connecting_ = !udp;
            writable_ = udp;
            result = kResultOk;
          } else {
            result = ConnectErrorReason(SocketErrorCode(errno));
          }
          break;
        }
        case kCnxKindMultiServer:
        case kCnxKindMonoServer: {
          if (address == 0) address = DefaultListenAddress();
          SetSocketFlag(fd, SO_REUSEADDR, true);
          FillSockAddr(host_port, address, sa);
          if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            int error = errno;
            if (Tracing(this))
              Log(kTraceError,
                  "## bind " + IntToStr(host_port) + ": " + SocketErrorText(SocketErrorCode(error)), nullptr);
            // The connection's error is 10 "Error Media"; the log gives the reason, once per address
            // and reason, not at every retry.
            NoteListen(address, host_port, error);
            break;
          }
          RefreshEndpoints();
          if (udp) {
            if (node->WatchSocket(fd, this, false)) {
              writable_ = true;
              result = kResultOk;
              NoteListen(address, GetEndpoints().Port, 0);
            }
            break;
          }
          if (!node->WatchSocket(fd, this, false)) break;
          if (::listen(fd, kListenBacklog) == 0) {
            listening_ = true;
            result = kResultOk;
            NoteListen(address, GetEndpoints().Port, 0);
          } else {
            int error = errno;
            NoteListen(address, host_port, error);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  if (result == kResultOk || result == kResultWait) {
    RefreshEndpoints();
    if (kind == kCnxKindCustomer) {
      // Until the connect completes the peer is the connect target.
      endpoints_.PeerAddress = address;
      endpoints_.PeerPort = dest_port;
    }
  } else if (TraceEnabled) {
    Log(kTraceError, "## Error OpenConnexion, " + ResultCodeText(result), nullptr);
  }
  return result;
}

namespace {
// The last outcome per server address and port.
struct TListenNote {
  uint32_t Address;
  uint16_t Port;
  int Error;
};
std::vector<TListenNote>& ListenNotes() {
  static std::vector<TListenNote> notes;
  return notes;
}
}  // namespace

int ListenOutcome(uint16_t port) {
  int outcome = -1;
  for (const TListenNote& n : ListenNotes())
    if (n.Port == port) outcome = n.Error;
  return outcome;
}

void TCvTCPWin::NoteListen(uint32_t address, uint16_t port, int error) {
  // A server that keeps failing the same way is logged once, and again when it listens or fails otherwise.
  std::vector<TListenNote>& notes = ListenNotes();
  auto it = std::find_if(notes.begin(), notes.end(),
                         [&](const TListenNote& n) { return n.Address == address && n.Port == port; });
  if (it != notes.end() && it->Error == error && error != 0) return;
  if (it == notes.end()) {
    if (notes.size() >= 64) notes.erase(notes.begin());
    notes.push_back({address, port, error});
  } else {
    it->Error = error;
  }
  TNod* net = GetNet() != nullptr ? GetNet()->HostNode() : nullptr;
  std::string who =
      (net != nullptr ? net->GetName() + ": " : std::string()) + ProtocolName(Record().Protocol());
  std::string where = IpToStr(address) + ":" + std::to_string(port);
  if (error == 0)
    ShellLog(who + " listening on " + where);
  else
    ShellLog(who + " cannot listen on " + where + ": " + std::strerror(error) + " (retrying)");
}

TIpEndpoint TCvTCPWin::GetEndpoints() const {
  TIpEndpoint e;
  if (sock_ < 0) return e;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return e;
  e.Address = ntohl(sa.sin_addr.s_addr);
  e.Port = ntohs(sa.sin_port);
  len = sizeof sa;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return e;
  e.PeerAddress = ntohl(sa.sin_addr.s_addr);
  e.PeerPort = ntohs(sa.sin_port);
  return e;
}

void TCvTCPWin::OnLinkClosed(uint8_t reason) {
  TCvIP::OnLinkClosed(reason);
  CloseSocket();
}

void TCvTCPWin::TraceEvent(const char* name, int code) {
  if (Tracing(this)) Log(kTraceEvent, std::string(name) + " (" + SocketErrorText(code) + ")", nullptr);
}

void TCvTCPWin::AdoptSocket(int fd) {
  sock_ = fd;
  send_size_ = GetSocketInt(fd, SO_SNDBUF);
  writable_ = true;
  if (TNodNetIPWindows* node = Node(); node == nullptr || !node->WatchSocket(fd, this, false)) {
    ::close(fd);
    sock_ = -1;
    return;
  }
  RefreshEndpoints();
}

void TCvTCPWin::OnSocketReady(uint32_t events) {
  if (sock_ < 0) return;
  if (listening_) {
    if (events & kFdError) {
      int code = SocketErrorCode(GetSocketInt(sock_, SO_ERROR));
      TraceEvent(kFdAcceptName, code);
      OnLinkClosed(kResultErrorMedia);
      return;
    }
    if (events & kFdRead) AcceptWaiting();
    return;
  }
  if (connecting_) {
    if (!(events & (kFdWrite | kFdError))) return;
    int code = SocketErrorCode(GetSocketInt(sock_, SO_ERROR));
    TraceEvent(kFdConnectName, code);
    if (code != 0) {
      OnLinkClosed(ConnectErrorReason(code));
      return;
    }
    connecting_ = false;
    RefreshEndpoints();
    SetState(kRunRun);
    if (sock_ < 0) return;
    events |= kFdWrite;
  }
  if (events & kFdWrite) {
    if (!writable_) TraceEvent(kFdWriteName, 0);
    SetState(kRunRun);
    writable_ = true;
    SendPending();
    UpdateWatch();
    if (sock_ < 0) return;
  }
  if (events & kFdRead) {
    if (udp_) {
      ReadOnce();
      return;
    }
    ReadOnce();
  }
}

bool TCvTCPWin::ReadOnce() {
  if (sock_ < 0) return false;
  uint32_t old = rx_.Size();
  // The room of the last read is normally still there: the buffer grows only when it is not.
  if (rx_.Capacity() - old < kReadMax && !rx_.Reserve(old + kReadMax)) {
    OnLinkClosed(kResultErrorMemory);
    return false;
  }
  ssize_t n;
  if (udp_) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    n = ::recvfrom(sock_, rx_.Data() + old, kReadMax, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0 && record_.Kind() != kCnxKindCustomer) {
      // A datagram server answers the sender of the last datagram.
      std::memcpy(peer_addr_, &from, sizeof from);
      have_peer_ = true;
      endpoints_.PeerAddress = ntohl(from.sin_addr.s_addr);
      endpoints_.PeerPort = ntohs(from.sin_port);
    }
  } else {
    n = ::recv(sock_, rx_.Data() + old, kReadMax, 0);
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return false;
    int code = SocketErrorCode(errno);
    if (udp_) return false;  // an ICMP error for an earlier datagram: nothing to close
    CloseEvent(code);
    return false;
  }
  if (n == 0) {
    if (!udp_) CloseEvent(0);
    return false;
  }
  heard_ = true;
  if (State() != kRunRun) return true;  // bytes outside the run state are dropped
  rx_.SetSize(old + static_cast<uint32_t>(n));
  if (Tracing(this))
    Log(kTraceRx,
        "(L:" + IntToStr(static_cast<int32_t>(n)) + ")\t" +
            FrameText(rx_.Data() + old, static_cast<size_t>(n), false),
        nullptr);
  Receive(rx_);
  return true;
}

void TCvTCPWin::CloseEvent(int code) {
  TraceEvent(kFdCloseName, code);
  if (code == 0 || code == 10054) {
    // Whatever the peer sent before it went is still delivered.
    while (sock_ >= 0 && code == 0) {
      uint32_t old = rx_.Size();
      if (!rx_.Reserve(old + kReadMax)) break;
      ssize_t n = ::recv(sock_, rx_.Data() + old, kReadMax, 0);
      if (n <= 0) break;
      if (State() != kRunRun) continue;
      rx_.SetSize(old + static_cast<uint32_t>(n));
      Receive(rx_);
    }
    OnLinkClosed(kResultEnd);
  } else if (code == 10053 || code == 10060) {
    OnLinkClosed(kResultTimeOut);
  } else {
    OnLinkClosed(kResultErrorMedia);
  }
}

void TCvTCPWin::PauseAccepting() {
  TNodNetIPWindows* node = Node();
  if (node == nullptr || sock_ < 0 || accept_paused_) return;
  node->PauseSocket(sock_);
  accept_paused_ = true;
  accept_paused_at_ = GetMsStamp();
}

void TCvTCPWin::ResumeAccepting() {
  if (!accept_paused_ || sock_ < 0) return;
  if ((GetMsStamp() + 60000u - accept_paused_at_) % 60000u < kAcceptPauseMs) return;
  accept_paused_ = false;
  if (TNodNetIPWindows* node = Node()) node->ModifySocket(sock_, false);
}

void TCvTCPWin::CountClient(uint32_t address, TCvTCPWin* server) {
  ++ClientCounts[address];
  ++AcceptedTotal;
  counted_ = true;
  counted_address_ = address;
  counted_web_ = server->ServesWeb();
  if (!counted_web_) ++AcceptedOthers;
  counted_by_ = server;
  ++server->peers_;
}

void TCvTCPWin::UncountClient() {
  if (!counted_) return;
  counted_ = false;
  --AcceptedTotal;
  if (!counted_web_) --AcceptedOthers;
  if (counted_by_ != nullptr && counted_by_->peers_ > 0) --counted_by_->peers_;
  counted_by_ = nullptr;
  auto it = ClientCounts.find(counted_address_);
  if (it != ClientCounts.end() && --it->second == 0) ClientCounts.erase(it);
}

bool TCvTCPWin::ServesWeb() const {
  return record_.Protocol() == kProtocolHttp;
}

bool TCvTCPWin::Introduced() const {
  if (!heard_) return false;
  TMessagerie* m = FirstMessagerie();
  TNetSocket* socket = m != nullptr ? m->FirstSocket() : nullptr;
  return socket != nullptr && socket->PeerIntroduced();
}

bool TCvTCPWin::MakeRoomForPeer() {
  const bool web = ServesWeb();
  const bool room = AcceptedTotal < AcceptLimits.Total && peers_ < AcceptLimits.ServerShare(web) &&
                    (web || AcceptedOthers < AcceptLimits.OthersShare());
  if (room) return true;
  // The agents are listed in the order they came: the first one that has not introduced itself goes.
  for (TCv* agent : Agents()) {
    auto* peer = dynamic_cast<TCvTCPWin*>(agent);
    if (peer == nullptr || !peer->counted_ || peer->counted_by_ != this || peer->Introduced()) continue;
    const std::string who = IpToStr(peer->counted_address_);
    const std::string counts = std::to_string(peers_) + " here, " + std::to_string(AcceptedTotal) + " in all";
    if (Tracing(this)) Log(kTraceError, "## Accept: " + who + " let go (no request or login yet)", nullptr);
    peer->OnLinkClosed(kResultFull);
    RoomLog.Log(ProtocolName(record_.Protocol()) + ": no room for another connection (" + counts +
                "): a peer that had not yet sent a request or logged in (" + who +
                ") was let go for a newcomer");
    return true;
  }
  RoomLog.Log(ProtocolName(record_.Protocol()) + ": no room for another connection (" +
              std::to_string(peers_) + " here, " + std::to_string(AcceptedTotal) +
              " in all); a newcomer was refused");
  return false;
}

// Takes the waiting peers, a bounded number per readiness (a flood neither fills the listen queue while the
// loop takes one peer per turn nor holds the loop for long).
void TCvTCPWin::AcceptWaiting() {
  for (int i = 0; i < kAcceptsPerReadiness && sock_ >= 0 && listening_ && !accept_paused_; ++i)
    if (!Accept()) break;
}

bool TCvTCPWin::Accept() {
  SetState(kRunRun);
  if (sock_ < 0) return false;
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  int fd = ::accept4(sock_, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      TraceEvent(kFdAcceptName, SocketErrorCode(errno));
      PauseAccepting();
    }
    return false;
  }
  TraceEvent(kFdAcceptName, 0);
  // The listening socket's own addresses never change; the accepted socket takes its own (AdoptSocket).
  if (record_.Kind() == kCnxKindMonoServer) {
    // One peer only: nothing listens any more.
    CloseSocket();
    AdoptSocket(fd);
    LastSend = LastReceive = GetUptime();
    return false;
  }
  if (IsAgent()) {
    ::close(fd);
    return false;
  }
  // Past the limit of its address, or without room on this server, the newcomer is told so and let go.
  uint32_t address = ntohl(from.sin_addr.s_addr);
  const bool over_share = AcceptedConnexionsFrom(address) >= AcceptLimits.PerClient;
  if (over_share || !MakeRoomForPeer()) {
    if (Tracing(this))
      Log(kTraceError, "## Accept refused: " + IpToStr(address) + " " + ResultCodeText(kResultFull), nullptr);
    if (over_share) LogAddressRefused(address, record_.Protocol());
    Refuse(fd, ProtocolClassOf(record_.Protocol()).Refusal);
    return true;
  }
  TConnectionRecord rec = record_;
  rec.SetKind(kCnxKindServerAgent);
  auto* agent = TCv::Create<TCvTCPWinAgent>(rec, GetNet());
  agent->InitAgent(this);
  agent->AdoptSocket(fd);
  agent->CountClient(address, this);
  agent->IncomingFlag = 1;
  TCnxPort* cnx = GetConnexion();
  if (cnx == nullptr || agent->Socket() < 0) {
    agent->CloseSocket();  // the agent, left without messagerie, goes at the network's next circuit run
    return true;
  }
  // A client sends its request with its connection: read at once, it is answered in this turn. Left to the
  // next wait, it would come after the tick that ends the batch, and a task running up to its budget there
  // would hold it a second time.
  if (agent->OpenAgent(cnx) == kResultOk) agent->ReadOnce();
  return true;
}

bool TCvTCPWin::SendPending() {
  if (!writable_ || !tx_ || sock_ < 0 || IsTxDrained()) return false;
  bool sent_any = false;
  size_t chunk = static_cast<size_t>(send_size_ > 0 ? send_size_ : 65536);
  while (!IsTxDrained()) {
    uint32_t pos = tx_->Position();
    size_t n = std::min<size_t>(chunk, tx_->Size() - pos);
    ssize_t r;
    if (udp_ && have_peer_)
      r = ::sendto(sock_, tx_->Data() + pos, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(peer_addr_),
                   sizeof(sockaddr_in));
    else
      r = ::send(sock_, tx_->Data() + pos, n, MSG_NOSIGNAL);
    if (r <= 0) {
      // Refused for now: the write readiness (or the next tick) tries again.
      if (r < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
        writable_ = false;
        UpdateWatch();
      }
      break;
    }
    if (Tracing(this))
      Log(kTraceTx,
          "(L:" + IntToStr(static_cast<int32_t>(r)) + ")\t" +
              FrameText(tx_->Data() + pos, static_cast<size_t>(r), true),
          nullptr);
    tx_->Seek(pos + static_cast<uint32_t>(r));
    sent_any = true;
  }
  if (IsTxDrained()) {
    tx_->Reset();
    tx_->Shrink(true);
  }
  return sent_any;
}

bool TCvTCPWin::CanSendNow() const {
  return !udp_ && writable_ && sock_ >= 0 && tx_ && IsTxDrained();
}

ssize_t TCvTCPWin::SendToHost(std::span<TBuffer* const> parts) {
  // One buffer (an echo, a protocol's answer) goes as it is; several in one gathering call.
  if (parts.size() == 1) return ::send(sock_, parts[0]->Data(), parts[0]->Size(), MSG_NOSIGNAL);
  iovec vector[kMaxSendParts];
  for (size_t i = 0; i < parts.size(); ++i) vector[i] = {parts[i]->Data(), parts[i]->Size()};
  msghdr message{};
  message.msg_iov = vector;
  message.msg_iovlen = parts.size();
  return ::sendmsg(sock_, &message, MSG_NOSIGNAL);
}

uint8_t TCvTCPWin::SendNow(std::span<TBuffer* const> parts) {
  parts = parts.first(std::min(parts.size(), kMaxSendParts));
  return TakeSent(parts, SendToHost(parts));
}

uint8_t TCvTCPWin::TakeSent(std::span<TBuffer* const> parts, ssize_t r) {
  if (r < 0) {
    // Refused for now: the whole frame waits in the transmit buffer for the write readiness.
    if (errno == EAGAIN || errno == ENOBUFS) {
      writable_ = false;
      UpdateWatch();
    }
    r = 0;
  }
  uint32_t sent = static_cast<uint32_t>(r);
  if (sent > 0 && Tracing(this)) {
    // The trace shows the frame as one piece, as the transmit buffer's sends do.
    std::string frame;
    for (const TBuffer* part : parts) frame.append(part->View());
    Log(kTraceTx,
        "(L:" + IntToStr(static_cast<int32_t>(sent)) + ")\t" +
            FrameText(reinterpret_cast<const uint8_t*>(frame.data()), sent, true),
        nullptr);
  }
  if (tx_->Size() != 0) tx_->Reset();  // drained: nothing of it is still to go
  for (const TBuffer* part : parts) {
    const uint32_t size = part->Size();
    const uint32_t taken = std::min(sent, size);
    sent -= taken;
    if (taken < size && !tx_->Append(part->Data() + taken, size - taken)) return kResultErrorMemory;
  }
  if (!IsTxDrained()) OnFrameQueued();
  return kResultOk;
}

uint8_t TCvTCPWin::Send(TBuffer& buffer, TMessagerie* messagerie) {
  const uint32_t size = buffer.Size();
  if (!CanSendNow() || size == 0) return TCvIP::Send(buffer, messagerie);
  TBuffer* parts[] = {&buffer};
  const ssize_t r = SendToHost(parts);
  // The usual answer (the host takes the whole frame, no trace to write) needs nothing more; any other is
  // settled as every send is.
  uint8_t result = kResultOk;
  if (r != static_cast<ssize_t>(size) || Tracing(this) || tx_->Size() != 0) result = TakeSent(parts, r);
  if (result == kResultOk) buffer.Reset();
  return result;
}

uint8_t TCvTCPWin::SendParts(std::span<TBuffer* const> parts, TMessagerie* messagerie) {
  size_t total = 0;
  for (const TBuffer* part : parts) total += part->Size();
  if (!CanSendNow() || total == 0 || parts.size() > kMaxSendParts) return TCvIP::SendParts(parts, messagerie);
  const uint8_t r = SendNow(parts);
  if (r == kResultOk)
    for (TBuffer* part : parts)
      part->TBuffer::Reset();  // the bytes only: a derived buffer keeps its other state
  return r;
}

bool TCvTCPWin::IsBusy() const {
  const_cast<TCvTCPWin*>(this)->SendPending();
  return !IsTxDrained();
}

bool TCvTCPWin::IsEmpty() const {
  if (!tx_) return true;
  uint32_t pending = TxPending();
  auto* self = const_cast<TCvTCPWin*>(this);
  if (pending < last_pending_) self->progress_deadline_ = NowLocal() + kProgressSeconds;
  self->last_pending_ = pending;
  if (FirstMessagerie() != nullptr) return false;
  // A circuit whose messagerie has gone keeps delivering its pending bytes while they make progress.
  return !(pending > 0 && sock_ >= 0 && NowLocal() < progress_deadline_);
}

void TCvTCPWin::OnFrameQueued() {
  progress_deadline_ = NowLocal() + kProgressSeconds;
  SendPending();
}

int TCvTCPWin::GetMaxFrame() const {
  return sock_ >= 0 ? GetSocketInt(sock_, SO_SNDBUF) : 0;
}
