// The own IPv4 stack: the IP layer (interface table, the lists of sockets and datagrams, NAT port
// forwarding, counters), its datagrams (reassembly, fragmentation, ICMP echo), UDP and TCP sockets. It
// carries IP over links that are not the host's (PPP over modems and serial lines); the host's sockets keep
// serving the LAN. It never touches a wire: a link hands every received datagram to `ReceiveDatagram` and,
// whenever it can send, takes the next frame of its interface with `TakeFrame`. Everything runs on the one
// program thread, from the layer's pass, the link's receive path and the owners' calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/method.h"
#include "kernel/net_text.h"
#include "kernel/object_queue.h"
#include "net/tcpip/frames.h"

class TIpLayer;
class TTCPIPSocket;

// What the stack needs from a network whose link carries its datagrams: the interface's address and mask,
// whether its link is up, and a way to bring it down at a flush. The IP network node over the own stack
// implements it; so do the test links (a TUN device, an in-process pair).
class TIpInterface {
 public:
  virtual ~TIpInterface() = default;
  virtual uint32_t InterfaceAddress() const = 0;
  virtual uint32_t InterfaceMask() const = 0;
  virtual bool InterfaceUp() const = 0;
  virtual void InterfaceDown() {}
};

// Base of everything the stack keeps in its lists.
class TTCPIPItem : public TObjQueue {
 public:
  TTCPIPItem(TIpLayer& layer, uint8_t slot) : layer_(layer), slot_(slot) {}
  virtual bool Run() { return false; }

  bool Live() const { return live_; }
  void SetLive(bool live) { live_ = live; }
  int32_t ReleaseTime() const { return release_time_; }
  void SetReleaseTime(int32_t t) { release_time_ = t; }
  uint8_t Slot() const { return slot_; }
  TIpLayer& Layer() const { return layer_; }

 protected:
  TIpLayer& layer_;
  bool live_ = true;
  int32_t release_time_ = 0;
  uint8_t slot_ = 0;
};

// The payload bytes of a datagram being reassembled, stored at their offsets, and the ranges held.
class TFragmentBuffer : public TBuffer {
 public:
  TFragmentBuffer(uint32_t initial, uint32_t step) : TBuffer(initial, step) {}
  // Stores a piece; false when it cannot (a 33rd range, a datagram beyond 65535 bytes, no memory).
  bool AddPiece(const uint8_t* data, uint32_t length, uint32_t offset);
  bool Complete() const { return ranges_.Complete(); }
  const TFragmentRanges& Ranges() const { return ranges_; }

 private:
  TFragmentRanges ranges_;
};

class TIPDatagram : public TTCPIPItem {
 public:
  TIPDatagram(TIpLayer& layer, uint8_t slot) : TTCPIPItem(layer, slot) {}
  TIpHeader Header;
};

// A received datagram whose fragments are being gathered. Its protocol's entry takes the whole payload.
class TIPDatagramRx : public TIPDatagram {
 public:
  TIPDatagramRx(TIpLayer& layer, uint8_t slot, const TIpHeader& header);
  ~TIPDatagramRx() override;
  bool Run() override;
  void AddPiece(const uint8_t* payload, const TIpHeader& header);
  // Hands the complete payload to the protocol (the header kept is that of the first piece that arrived).
  void Deliver(const uint8_t* data, uint32_t length);

 private:
  bool last_seen_ = false;
  std::unique_ptr<TFragmentBuffer> fragments_;
};

// A datagram waiting to be sent, written piece by piece by the link.
class TIPDatagramTx : public TIPDatagram {
 public:
  TIPDatagramTx(TIpLayer& layer, uint8_t slot, std::unique_ptr<TBuffer> payload, uint8_t protocol,
                uint8_t precedence, TTCPIPSocket* socket, uint32_t destination, uint32_t source);
  ~TIPDatagramTx() override;
  bool Run() override;
  // Writes the next piece, header and payload, into out (room for the MTU); 0 on failure.
  size_t WriteFrame(uint8_t* out);
  TTCPIPSocket* Socket() const { return socket_; }
  // The socket is going: the datagram is left unsent.
  void ForgetSocket() {
    socket_ = nullptr;
    live_ = false;
  }
  const TBuffer* Payload() const { return payload_.get(); }

 private:
  std::unique_ptr<TBuffer> payload_;
  TTCPIPSocket* socket_;
};

// Owner notices of a socket.
enum : uint8_t {
  kSocketCreated = 0,
  kSocketStateChanged = 1,
  kSocketPeerAsks = 2,
  kSocketDataIn = 3,
  kSocketTxReady = 4,
  kSocketReleased = 5,
  kSocketDestroyed = 6,
};
enum : uint8_t { kSocketUdp = 1, kSocketTcp = 2 };

using TSocketCallback = TMethodOf<void(TTCPIPSocket*, uint8_t)>;

// One end of a TCP connection or a UDP association. The owner writes into the transmit buffer and reads the
// receive buffer at its notices; it must drop its reference at notice 5 or 6. The layer frees the socket.
class TTCPIPSocket : public TTCPIPItem {
 public:
  TTCPIPSocket(TIpLayer& layer, uint8_t slot, const TIpEndpoint& endpoints, uint8_t protocol, bool active,
               TSocketCallback callback);
  ~TTCPIPSocket() override;
  // Creation work that calls virtual operations (max payload, notice 0, the first interface check).
  void Start();

  virtual void EnterState(uint8_t /*state*/) {}
  virtual void CheckInterface();
  virtual TBuffer* GetRxBuffer() { return rx_.get(); }
  virtual uint32_t GetMaxPayload() const;
  virtual void Close() { Release(); }
  virtual void Abort() { Release(); }
  virtual std::string WriteTrace() const;

  void SetState(uint8_t state);
  uint8_t State() const { return state_; }
  void Notify(uint8_t kind);
  void Release();
  void AbortNow() { Release(); }
  void CountBytes(uint32_t received, uint32_t sent);
  bool HasNoPendingDatagram() const;
  void DropPendingDatagrams();
  uint32_t InitialSequence() const;
  void SetCallback(TSocketCallback callback) { callback_ = callback; }

  TBuffer* RxBuffer() { return rx_.get(); }
  TBuffer* TxBuffer() { return tx_.get(); }
  const TIpEndpoint& Endpoints() const { return endpoints_; }
  void SetLocalAddress(uint32_t address) { endpoints_.Address = address; }
  bool Active() const { return active_; }
  uint8_t Protocol() const { return protocol_; }
  uint32_t BytesReceived() const { return bytes_rx_; }
  uint32_t BytesSent() const { return bytes_tx_; }
  bool Accepted = false;

 protected:
  uint8_t state_ = 0;
  TSocketCallback callback_;
  bool active_;
  uint8_t protocol_;
  TIpEndpoint endpoints_;
  uint32_t bytes_rx_ = 0;
  uint32_t bytes_tx_ = 0;
  std::unique_ptr<TBuffer> rx_;
  std::unique_ptr<TBuffer> tx_;
  uint32_t max_payload_ = 0;
};

// Moves unread bytes of an owner's buffer into the socket's transmit buffer (at least 256 bytes of room);
// a buffer read to its end is emptied.
void PushToSocket(TTCPIPSocket* socket, TBuffer* buffer);

class TUDPSocket : public TTCPIPSocket {
 public:
  using TTCPIPSocket::TTCPIPSocket;
  bool Run() override;
  void Receive(const TUdpDatagram& datagram, const uint8_t* data);
};

// A segment waiting for acknowledgement in its socket's retransmission queue.
class TTCPSegmentTx : public TObjQueue {
 public:
  TTCPSegmentTx(const TTcpSegment& segment, std::unique_ptr<TBuffer> data, bool ack_only);
  TTcpSegment Segment;
  std::unique_ptr<TBuffer> Data;
  int32_t FirstSend;
  int32_t NextSend;
  uint8_t MaxTries;
  uint8_t Tries = 0;
  bool AckOnly;
  // The sequence space the segment takes: its data, plus one for SYN and for FIN.
  uint32_t SequenceLength() const;
};

enum : uint8_t {
  kTcpClosed = 0,
  kTcpListen = 1,
  kTcpSynSent = 2,
  kTcpSynReceived = 3,
  kTcpEstablished = 4,
  kTcpFinWait1 = 5,
  kTcpFinWait2 = 6,
  kTcpCloseWait = 7,
  kTcpClosing = 8,
  kTcpLastAck = 9,
  kTcpTimeWait = 10,
};

// 0 equal, 1 when a is after b, 2 when before (modulo 2^32).
int SeqCompare(uint32_t a, uint32_t b);

class TTCPSocket : public TTCPIPSocket {
 public:
  static constexpr uint32_t kReceiveWindow = 10000;
  TTCPSocket(TIpLayer& layer, uint8_t slot, const TIpEndpoint& endpoints, bool active,
             TSocketCallback callback);
  ~TTCPSocket() override;

  bool Run() override;
  void EnterState(uint8_t state) override;
  void CheckInterface() override;
  uint32_t GetMaxPayload() const override;
  void Close() override;
  void Abort() override;
  std::string WriteTrace() const override;

  void SegmentArrives(const TTcpSegment& segment, const uint8_t* data);
  int32_t Rto() const { return rto_; }
  int32_t QueuedSegments();
  uint16_t ReceiveWindow() const { return rcv_wnd_; }
  uint32_t SendWindow() const { return snd_wnd_; }
  void SetRto(int32_t rto) { rto_ = rto; }

 private:
  void UpdateWindow();
  bool FinHasLeft() const;
  void SendData();
  void Retransmit();
  void ProcessAcks();
  bool QueueSegment(const TTcpSegment& segment, std::unique_ptr<TBuffer> data, bool ack_only, uint8_t tries);
  void QueueControl(uint32_t sequence, uint32_t ack, uint8_t flags);
  void QueueAck();
  void EmptyQueue();
  void SendReset(const TTcpSegment& segment);
  void ResetAndRelease(uint32_t sequence);
  TTcpSegment Blank(uint32_t sequence, uint32_t ack, uint8_t flags) const;
  void ArrivesListen(const TTcpSegment& s);
  void ArrivesSynSent(const TTcpSegment& s);
  void ArrivesOther(const TTcpSegment& s, const uint8_t* data);
  void TakeData(const TTcpSegment& s, const uint8_t* data, bool& all_taken);

  uint32_t snd_una_ = 0, snd_nxt_ = 0, snd_wnd_ = 0, snd_wl1_ = 0, snd_wl2_ = 0, iss_ = 0;
  uint32_t fin_seq_ = 0;
  bool ack_pending_ = false, fin_requested_ = false, fin_sent_ = false;
  uint32_t rcv_nxt_ = 0;
  uint16_t rcv_wnd_ = 0;
  uint16_t advertised_ = 0xFFFF;  // the window of the last segment sent
  uint32_t irs_ = 0;
  bool fin_received_ = false;
  bool peer_mss_known_ = false;
  uint16_t peer_mss_ = 0;
  TObjQueue* queue_ = nullptr;
  int32_t rto_ = 15;
  bool low_window_ = false;
};

// Builds one TCP segment and queues it as a datagram; slot 0 routes by the destination (or the source).
bool SendTcpSegment(TIpLayer& layer, uint8_t slot, const TTcpSegment& segment, TTCPIPSocket* socket,
                    bool route_by_destination, const uint8_t* data, const TBuffer* data_buffer);
bool SendUdpDatagram(TIpLayer& layer, const TUdpDatagram& datagram, TTCPIPSocket* socket, TBuffer* buffer,
                     bool route_by_destination, const uint8_t* data);
void DeliverTcp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length);
void DeliverUdp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length);
void DeliverIcmp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length);
// Hands a complete datagram's payload to its protocol's entry.
void DeliverPayload(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length);

// NAT port forwarding: a rule sends what reaches a public port on to a target; a session remembers one
// forwarded flow by its session port 65435..65534.
struct TNatRule {
  uint16_t PublicPort = 0;
  uint32_t TargetAddress = 0;
  uint16_t TargetPort = 0;
  bool Enabled = false;
  uint8_t Protocol = 0;  // 0 TCP & UDP, 1 TCP, 2 UDP
};
// The addresses and ports of one received packet.
struct TIpFlow {
  uint32_t Source = 0;
  uint16_t SourcePort = 0;
  uint32_t Destination = 0;
  uint16_t DestinationPort = 0;
};

// The flow's addresses and ports put into a segment or datagram description.
template <class T>
void PutFlow(const TIpFlow& flow, T& out) {
  out.Source = flow.Source;
  out.SourcePort = flow.SourcePort;
  out.Destination = flow.Destination;
  out.DestinationPort = flow.DestinationPort;
}

struct TNatSession {
  uint32_t SourceAddress = 0;
  uint16_t SourcePort = 0;
  uint32_t DestinationAddress = 0;
  uint16_t DestinationPort = 0;
  uint32_t TargetAddress = 0;
  uint16_t TargetPort = 0;
  uint8_t Protocol = 0;  // 1 TCP, 2 UDP
  int32_t Expiry = 0;
};

// What the layer drops and counts besides the protocol counters above, for the page and the tests.
struct TIpDrops {
  uint32_t Short = 0;        // shorter than a header, or a header beyond the bytes
  uint32_t BadChecksum = 0;  // IP header, TCP, UDP or ICMP checksum wrong
  uint32_t BadLength = 0;    // total length beyond what arrived or below the header
  uint32_t NotForUs = 0;     // another destination while NAT is off
  uint32_t Reassembly = 0;   // fragments that could not be stored, timed out or evicted
  uint32_t Unknown = 0;      // other protocols
  uint32_t Unsent = 0;       // datagrams to send dropped while the link took none
};

class TIpLayer {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kNatRules = 10;
  static constexpr int kNatSessions = 100;
  static constexpr uint16_t kFirstNatPort = 65435;
  // Bounds of the working tables: a fragment storm or a SYN flood evicts the oldest state first.
  static constexpr int kMaxReassemblies = 64;
  static constexpr int kMaxLiveSockets = 256;
  static constexpr int kMaxDeadSockets = 256;
  static constexpr int kMaxTxDatagrams = 1024;

  TIpLayer();
  ~TIpLayer();
  TIpLayer(const TIpLayer&) = delete;
  TIpLayer& operator=(const TIpLayer&) = delete;

  // Settings.
  int32_t Mtu = 1500;
  uint8_t TimeToLive = 60;
  uint32_t RxBufferSize = 8192;
  uint32_t TxBufferSize = 8192;
  bool NatEnabled = false;

  // Interface table, slots 1..32.
  uint8_t AttachInterface(TIpInterface* net);
  void DetachInterface(TIpInterface* net);
  TIpInterface* GetInterface(uint8_t slot) const;
  uint32_t GetInterfaceAddress(uint8_t slot) const;
  bool IsInterfaceUp(uint8_t slot) const;
  uint8_t RouteTo(uint32_t address) const;
  void SetInterfaceLocalAddress(uint32_t address, uint8_t slot);

  // The link side.
  uint32_t ReceiveDatagram(const uint8_t* data, size_t length, uint8_t slot);
  // The next piece of the first live datagram of the slot, into out (room for the MTU); 0 when none.
  size_t TakeFrame(uint8_t slot, uint8_t* out);
  bool HasFrame(uint8_t slot) const;
  uint32_t LastSource() const { return last_source_; }

  // The timed work: the pending flush, then every item's Run and the sweep of dead items.
  void Pass();
  void RequestFlush(uint8_t slot, bool with_sockets);
  void Flush(uint8_t slot, bool with_sockets);

  // Sockets.
  uint8_t OpenSocket(uint8_t slot, const TIpEndpoint& endpoints, TTCPIPSocket*& out, TSocketCallback callback,
                     bool passive, uint8_t protocol);
  TTCPIPSocket* FindSocket(uint8_t slot, const TIpEndpoint& key, uint8_t protocol, bool wildcard) const;
  uint16_t AllocatePort(uint32_t local_address, uint8_t protocol);
  int32_t SocketCount() const;
  void SetNextPort(uint16_t port) { next_port_ = port; }

  // NAT.
  TNatRule NatRules[kNatRules];
  TNatSession NatSessions[kNatSessions];
  // protocol 1 TCP, 2 UDP; may rewrite the flow of a received packet in place, and says whether it handled
  // it (a handled packet that was not rewritten is dropped).
  bool ApplyNat(TIpFlow& flow, bool& changed, uint8_t protocol);
  std::string NatRulesText() const;
  void SetNatRulesText(std::string_view text);
  void CompactNatRules();

  // Datagrams.
  uint16_t NextIpIdentification();
  TObjQueue*& SocketList() { return sockets_; }
  TObjQueue*& RxList() { return rx_; }
  TObjQueue*& TxList() { return tx_; }
  TObjQueue* SocketHead() const { return sockets_; }
  TObjQueue* TxHead() const { return tx_; }
  TObjQueue* RxHead() const { return rx_; }
  void LinkItem(TObjQueue*& list, TTCPIPItem* item);
  void UnlinkItem(TObjQueue*& list, TTCPIPItem* item);
  int32_t TxCount() const { return tx_count_; }

  // Counters.
  int32_t DatagramsReceived = 0;
  int32_t DatagramsCreated = 0;
  uint32_t BytesReceived = 0;
  uint32_t BytesSent = 0;
  TIpDrops Drops;
  void CountBytes(uint32_t received, uint32_t sent);
  std::string GetInfoText(std::string_view label) const;

 private:
  void EvictOldestReassembly();
  void LimitDeadSockets();
  bool MakeRoomForSocket();

  TIpInterface* slots_[kSlots + 1] = {};
  bool flush_pending_ = false;
  uint8_t flush_slot_ = 0;
  bool flush_sockets_ = false;
  bool flushing_ = false;
  TObjQueue* sockets_ = nullptr;
  TObjQueue* rx_ = nullptr;
  TObjQueue* tx_ = nullptr;
  int32_t tx_count_ = 0;
  uint16_t ident_ = 0;
  uint16_t next_port_ = 10000;
  uint32_t last_source_ = 0;
};
