// Host-socket circuits: all IP traffic on the LAN runs through the host's non-blocking sockets. The network
// node of class `TNodNetIPWindows` registers every socket of its circuits on the program's main loop (one
// epoll set and one wait for every ready socket of the program) with the circuit that owns the socket as its
// watcher: the loop hands each readiness straight to that circuit, which translates it into the socket events
// of the circuits (read, write, accept, connect, close) with their socket error codes. Without a main loop
// the sockets are watched by an event set of the node's own (an epoll descriptor, created when the network
// starts) that the node drains at the start of every tick; the sockets move over when a main loop comes or
// goes.
//
// Each circuit (`TCvTCPWin`) owns one socket: a connecting stream socket for a Customer connection, a
// listening stream socket or a bound datagram socket for a server connection, or an accepted stream socket
// for a peer of a Multi-Server (`TCvTCPWinAgent`).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "net/core/ip_network.h"

class TCvTCPWin;

// The loop the LAN networks register their event set with (the program's main loop); nil for none.
void SetHostSocketLoop(TEventLoop* loop);
TEventLoop* HostSocketLoop();

// Limits of the connections that the TCP servers of the program accept: per client address and in total
// (settings COM.TCPMaxPerClient, 64, and COM.TCPMaxConnexions, 1024, read when the program's window is
// shown), and a share of the total per server. A server other than the web server holds at most a quarter
// of the total, and all of them together at most three quarters: the last quarter stays for the web
// server, whose servers may use the whole total.
//
// A newcomer past its client address's limit is closed as soon as it is accepted. A newcomer that finds its
// server without room (its share, the others' three quarters or the total used up) takes the place of that
// server's peer that has not introduced itself (no request head finished, no login; TNetSocket::
// PeerIntroduced), the longest connected first; only when every peer of the server has, is the newcomer
// closed. Both are said in the log (at most once a minute) and in the monitor's traces.
struct TAcceptLimits {
  uint32_t PerClient = 64;
  uint32_t Total = 1024;
  // Connections a server may hold, and those all servers other than the web server may hold together.
  uint32_t ServerShare(bool web) const { return web ? Total : std::max<uint32_t>(Total / 4, 1); }
  uint32_t OthersShare() const { return std::max<uint32_t>(Total - Total / 4, 1); }
};
extern TAcceptLimits AcceptLimits;
// The last outcome of a server's listening on the port (any address): 0 listening, an errno when it could
// not, -1 when no server tried that port yet.
int ListenOutcome(uint16_t port);
// Accepted connections open now, in total, from one client address, and of servers other than the web
// server.
uint32_t AcceptedConnexions();
uint32_t AcceptedConnexionsFrom(uint32_t address);
uint32_t AcceptedByOthers();

// The address the program listens on and its clients start from: the --listen setting; 0 when none.
uint32_t DefaultListenAddress();

// Socket error codes of the traces (the host's errno values are translated to these numbers).
int SocketErrorCode(int host_errno);
// Trace text of a socket error code ("Ok" for 0, "Socket (" code ")" for unknown codes).
std::string SocketErrorText(int code);
// Close reason of a failed connect: 8 "Error Param", 5 "Busy", 6 "Full", 13 "Time-Out", 12 "Refused",
// else 10 "Error Media".
uint8_t ConnectErrorReason(int code);

class TNodNetIPWindows : public TNodNetIP {
 public:
  ~TNodNetIPWindows() override;
  const TNodClass& Class() const override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  void Poll() override;
  TCv* CreateCv(const TConnectionRecord& record) override;
  std::string GetInfoText() const override { return "TCP/IP Windows"; }

  // The event set of the running network (-1 while stopped).
  bool HasEventSet() const { return events_ >= 0; }
  // Delivers every readiness waiting in the node's own event set (none while the sockets are watched on
  // the main loop); answers how many were delivered.
  int DrainEvents();

  // Socket registration of the circuits.
  bool WatchSocket(int fd, TCvTCPWin* cv, bool want_write);
  void ModifySocket(int fd, bool want_write);
  // Stops readiness reports of a socket until the next ModifySocket.
  void PauseSocket(int fd);
  void UnwatchSocket(int fd);

 private:
  struct TSocketWatch {
    TCvTCPWin* Cv = nullptr;
    uint32_t Events = 0;  // kFdRead / kFdWrite
  };

  void CloseEventSet();
  // Moves the sockets to the main loop now registered (or back to the node's own set without one).
  void RegisterWithLoop();
  bool AddWatch(int fd, uint32_t events, TCvTCPWin* cv);
  void SetWatch(int fd, uint32_t events);
  void RemoveWatch(int fd);

  int events_ = -1;
  TEventLoop* loop_ = nullptr;  // where the sockets are watched; nil: in events_
  std::vector<TSocketWatch> by_fd_;
};

class TCvTCPWin : public TCvIP, public TFdOwner {
 public:
  TCvTCPWin(const TConnectionRecord& record, TNetHost* net);
  ~TCvTCPWin() override;
  const char* ClassName() const override { return "TCvTCPWin"; }

  void Event(uint8_t kind) override;
  bool IsBusy() const override;
  bool IsEmpty() const override;
  void Flush() override { SendPending(); }
  int GetMaxFrame() const override;
  uint8_t OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port, uint16_t dest_port) override;
  void OnLinkClosed(uint8_t reason) override;
  void OnFrameQueued() override;
  // A writable stream socket with nothing queued sends the frame (all its parts in one gathering send)
  // straight from the caller's buffers; what the host does not take joins the transmit buffer.
  uint8_t Send(TBuffer& buffer, TMessagerie* messagerie) override;
  uint8_t SendParts(std::span<TBuffer* const> parts, TMessagerie* messagerie) override;
  TIpEndpoint GetEndpoints() const override;
  // Logs that the server listens on the address and port (error 0) or why it cannot (an errno).
  void NoteListen(uint32_t address, uint16_t port, int error);

  // A readiness of the circuit's socket (kFdRead / kFdWrite / kFdError bits).
  void OnSocketReady(uint32_t events);
  // The main loop hands the readiness of the socket to its circuit directly.
  void FdReady(int fd, uint32_t events) override {
    (void)fd;
    OnSocketReady(events);
  }
  // Sends what the transmit buffer holds; answers whether bytes were sent.
  bool SendPending();
  // Whether a frame may go to the host at once: a writable stream socket with nothing queued.
  bool CanSendNow() const;
  // Sends up to kMaxSendParts buffers in one call from where they are; the rest joins the transmit buffer.
  uint8_t SendNow(std::span<TBuffer* const> parts);
  // Settles the host's answer `r` to sending `parts` (a count of bytes taken, or -1 with errno set): the
  // trace of what went, the rest of the frame queued in the transmit buffer, the write readiness watched
  // when the host refused.
  uint8_t TakeSent(std::span<TBuffer* const> parts, ssize_t r);
  int Socket() const { return sock_; }
  bool Listening() const { return listening_; }

 protected:
  friend class TNodNetIPWindows;
  // Takes an accepted socket as the circuit's own.
  void AdoptSocket(int fd);
  void CloseSocket();
  void AcceptWaiting();
  // Accepts one peer; false when none was waiting (or accepting must wait).
  bool Accept();
  // Accepting pauses for a moment when the program is out of descriptors (the waiting peer would keep the
  // listening socket ready, and the loop would spin on it).
  void PauseAccepting();
  void ResumeAccepting();
  // The counts of accepted connections (of the server circuit `server`).
  void CountClient(uint32_t address, TCvTCPWin* server);
  void UncountClient();
  // The web server's listening circuits (HTTP) have the room the others leave.
  bool ServesWeb() const;
  // Room for one more peer on this listening circuit, made by letting go of a peer that has not introduced
  // itself when there is none; false when no room can be made.
  bool MakeRoomForPeer();
  // A peer that has not introduced itself: it sent nothing yet, or its protocol says it has not.
  bool Introduced() const;
  // The host's answer to sending the buffers as they are, in one call.
  ssize_t SendToHost(std::span<TBuffer* const> parts);
  // Reads once; answers whether bytes came.
  bool ReadOnce();
  void CloseEvent(int code);
  void TraceEvent(const char* name, int code);
  void UpdateWatch();
  TNodNetIPWindows* Node() const;

  int sock_ = -1;
  bool listening_ = false;
  bool connecting_ = false;
  bool writable_ = false;
  uint32_t last_pending_ = 0;
  int32_t progress_deadline_ = 0;
  int send_size_ = 0;
  bool accept_paused_ = false;
  uint16_t accept_paused_at_ = 0;  // millisecond stamp
  bool counted_ = false;
  uint32_t counted_address_ = 0;
  bool counted_web_ = false;
  TCvTCPWin* counted_by_ = nullptr;  // the server circuit whose peer this is (nil once that one closed)
  uint32_t peers_ = 0;               // a server circuit: its peers counted now
  bool heard_ = false;               // a peer: bytes came from it
  bool have_peer_ = false;           // datagram server: the sender of the last datagram is known
  uint8_t peer_addr_[16] = {};
  TBuffer rx_{4096, 4096};
};

class TCvTCPWinAgent : public TCvTCPWin {
 public:
  using TCvTCPWin::TCvTCPWin;
  const char* ClassName() const override { return "TCvTCPWinAgent"; }
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override {
    (void)record;
    return OpenAgent(cnx);
  }
};

ORVO_NOD_CLASS(TNodNetIPWindows);
