// Protocol sockets: one conversation with one peer on behalf of one connection node.
//
// A socket is made only by its messagerie (`TMessagerie::CreateSocket`), is attached to its connection at
// once (event 1) and started (`Event(1)`), gets `Event(3)` on every network tick while its messagerie runs,
// receives bytes through `TSocketMono::Receive`, sends through its messagerie and ends with `Close(reason)`;
// the reason reaches the connection node as its Error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/tele.h"

class TBuffer;
class TCv;
class TMessagerie;
class TNetHost;
class TNetSocket;
class TSocketMono;
class TNod;
class TRemoteAction;
struct TNodClass;

// Socket events told to the connection node.
enum : uint8_t { kSockClosed = 0, kSockAttached = 1, kSockRuns = 2, kSockProtocolEvent = 3 };

// The exchange record a socket shares with the owner callback of its connection node: the result (close
// reason or result of the socket's job), the protocol number, then the protocol's own part, whose layout
// belongs to the protocol. When the connection has no owner callback, byte 0 of the protocol part is
// cleared after every event.
struct TSocketExchange {
  static constexpr size_t kPartSize = 512;
  uint8_t Result = 0;
  uint8_t Protocol = 0;
  std::array<uint8_t, kPartSize> Part{};
};

// What the framework needs of the node that asked for a socket (the connection node implements it).
class TCnxPort {
 public:
  virtual ~TCnxPort() = default;
  // Kind 0 closed, 1 attached, 2 runs, 3 protocol event.
  virtual void OnSocketEvent(TNetSocket* socket, uint8_t kind, TSocketExchange& exchange) = 0;
  // The connection's label (its node label, at most 63 characters).
  virtual std::string CnxLabel() const = 0;
  // The protocol number of the connection's record.
  virtual uint8_t CnxProtocol() const = 0;
  // Sets the connection's protocol (used when a socket hands its connection to another protocol).
  virtual void SetCnxProtocol(uint8_t protocol) = 0;
  // Adds a line to the connection's own trace ring when it keeps one.
  virtual void TraceToRing(uint8_t kind, std::string_view text) { (void)kind, (void)text; }
  // Whether the connection keeps a trace ring now (TraceToRing records).
  virtual bool TraceRingOn() const { return false; }
  // The node the connection's sessions work on (link path, else the Domain alias target), or nil.
  virtual TNod* GetLinkTarget() const { return nullptr; }
};

class TNetSocket : public TObjTele {
 public:
  explicit TNetSocket(const TConnectionRecord& record);
  ~TNetSocket() override;

  // Makes a socket of the class for a connection on a messagerie and attaches, traces and starts it.
  static TNetSocket* Create(TSocketClass socket_class, const TConnectionRecord& record, TCnxPort* cnx,
                            TMessagerie* messagerie);

  void Close(uint8_t reason) override;

  // Whether the peer of a server socket has shown what it came for: finished its first request head, or
  // logged in. A server without room for a newcomer lets go of a peer that has not (the longest connected
  // first) rather than refuse the newcomer. The base says yes: a protocol that does not tell is judged by
  // whether its peer sent anything at all.
  virtual bool PeerIntroduced() const { return true; }
  // The socket as a single-socket messagerie's receiver (nil for other sockets): the receive path asks
  // this for every frame instead of a run-time type check.
  virtual TSocketMono* AsMono() { return nullptr; }

  void NotifyConnexion(uint8_t event);
  // Trace line through the messagerie, the circuit and the network node (cut at 127 characters). The
  // switch is looked at here, so that a frame's trace with tracing off costs one test.
  void Log(uint8_t kind, std::string_view text) {
    if (TraceEnabled) LogLine(kind, text);
  }
  // Whether a line given to Log would reach anything (the connection's trace ring or the network's
  // monitor): a protocol asks before it spends time on the text of a frame.
  bool TraceWanted() const { return TraceEnabled && TraceReaches(); }

  TMessagerie* GetMessagerie() const { return messagerie_; }
  TCv* GetCv() const;
  TNetHost* GetNet() const;
  TCnxPort* GetConnexion() const { return cnx_; }
  // The connection goes away before the socket: the socket runs on without one.
  void ForgetConnexion() { cnx_ = nullptr; }
  TNetSocket* ParentSocket() const { return parent_; }
  uint32_t OpenTime() const { return open_time_; }
  TSocketExchange& Exchange() { return exchange_; }

  // The node the socket's connection links to; without connection node the root of the tree.
  TNod* GetLinkNode() const;
  // The node at a path relative to the link node; nil without link node or when the path names nothing.
  TNod* FindLinkedPath(std::string_view path) const;

  // The queued remote-management action whose id the connection record carries; nullptr for id 0 or when
  // no such action is queued.
  TRemoteAction* GetAction() const;
  // The node that action works for when it is a user; nullptr otherwise.
  TNod* GetUser() const;

  // The node of the class that the connection serves: the node of the socket's action when that is of the
  // class; else found through the aliases that name the connection node (a site's "Connexion" alias): each
  // alias listening on the connection whose ancestor is of the class counts, in listener order from 0; an
  // alias without such an ancestor is searched the same way through the aliases that name it, depth first.
  // Nil without a connection node or past the last one.
  TNod* FindLinkedNodeAt(const TNodClass& cls, int index) const;
  TNod* FindLinkedNode(const TNodClass& cls) const { return FindLinkedNodeAt(cls, 0); }

  // Opens a circuit for another record (no connection node) on the same network node; the new socket
  // records this one as its parent. 1 "No" without network, 7 "Error Unknown" while another opening runs.
  uint8_t OpenSubConnexion(const TConnectionRecord& record);
  // Hands the connection to another protocol on the same circuit; this socket is closed and freed. With
  // `whole_connection` the connection node takes the protocol too; without, only this circuit changes.
  void SwitchProtocol(uint8_t protocol, bool whole_connection = true);

 protected:
  std::string ProtocolNameOf() const;

 private:
  void LogLine(uint8_t kind, std::string_view text);
  bool TraceReaches() const;
  friend class TMessagerie;
  void ForgetAsParent();
  uint32_t open_time_ = 0;
  TMessagerie* messagerie_ = nullptr;
  TCnxPort* cnx_ = nullptr;
  TNetSocket* parent_ = nullptr;
  bool is_parent_ = false;  // a socket was opened through this one
  TSocketExchange exchange_;
};

// Socket of a single-socket messagerie: receives the bytes of its circuit.
class TSocketMono : public TNetSocket {
 public:
  using TNetSocket::TNetSocket;
  // Takes the bytes it can use out of the buffer; the base empties it and answers 1 "No".
  virtual uint8_t Receive(TBuffer& buffer);
  TSocketMono* AsMono() override { return this; }
};
