// The Modbus protocol on a connection: six protocol numbers (master or slave, serial or TCP, and two
// device-specific serial masters) share one session class. A master polls the Modbus sites that listen to
// its connection, one request at a time with up to three attempts; a slave answers a remote master from
// the same kind of sites in the loop turn the request arrives in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/modbus/frames.h"
#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/relay/relay.h"

class TBuffer;
class TNodRessIESiteModBus;
struct TModbusExchange;

// Session states.
enum : uint8_t {
  kMBStateStart = 1,
  kMBStateTurnaround = 2,
  kMBStateReady = 3,
  kMBStateSend = 4,
  kMBStateWaitReply = 5,
  kMBStateSilent = 6,
  kMBStateWaitBridge = 7,
  kMBStateWakeUp = 8,
  kMBStateWakeUpPause = 9,
};

constexpr int32_t kMBDefaultReplyTimeout = 20;
// The connection property of a slave that lists the masters it answers (dotted IPv4 addresses separated by
// blanks or commas; empty: any master, as the listen address allows).
constexpr int32_t kCnxModbusPeers = 30;
constexpr uint16_t kMBTurnaroundMs = 100;
// RTU slave: bytes left waiting this long after their delivery belong to no frame any more (a request cut
// short, line noise); the next delivery starts afresh. The bytes of one frame follow each other within a
// few character times.
constexpr int64_t kMBFrameGapMs = 200;
constexpr size_t kMBWakeUpFrame = 240;

// The bridge that carries frames between two connections gets a reply to a frame it handed over (the frame
// as unit + PDU, an RTU frame with its check). It holds the connection relay's `ForwardToRelay`: the reply
// goes to the relay facing the session, or is dropped (false) when there is none.
extern THook<bool(TNetSocket& session, std::string_view frame)> ModbusBridgeForwardHook;

class TMessagerieModBus : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieModBus";
  static uint16_t GetConnexionFlags() { return 0; }
  // The rows of the connection page: the framing of a serial connection (its LogOn text), the reply time-out
  // of a client, the allowed masters of a TCP slave.
  static void BuildConfigPage(TNodConnexion* cnx);

  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t Receive(TBuffer& buffer) override;

  // True when a short RTU buffer (4 bytes or fewer) is a known non-Modbus reply to drop.
  virtual bool RecogniseFrame(std::span<const uint8_t> bytes) const {
    (void)bytes;
    return false;
  }
  // A valid frame carried slave address 0.
  virtual void OnAddressZero() {}

  bool Master() const { return master_; }
  bool Tcp() const { return tcp_; }
  bool Rtu() const { return rtu_; }
  const std::string& Prefix() const { return prefix_; }

 protected:
  void InitFlags();

 private:
  bool init_done_ = false;
  bool master_ = false;
  bool tcp_ = false;
  bool rtu_ = false;
  std::string prefix_;
};

class TMessagerieModBusMaster : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusMaster";
  static void GetInfo(TProtocolInfo& out);
};

class TMessagerieModBusSlave : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusSlave";
  static void GetInfo(TProtocolInfo& out);
};

class TMessagerieModBusTCPMaster : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusTCPMaster";
  static void GetInfo(TProtocolInfo& out);
};

class TMessagerieModBusTCPSlave : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusTCPSlave";
  static void GetInfo(TProtocolInfo& out);
  static void InitConnexion(TNodConnexion* cnx);
};

// A master whose device answers some requests with a 3-byte escape reply (ESC '9' 'r'), dropped.
class TMessagerieModBusMasterMeditel : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusMasterMeditel";
  static void GetInfo(TProtocolInfo& out);
  bool RecogniseFrame(std::span<const uint8_t> bytes) const override;
};

// A master that shares its bus with another master: it listens until the bus has been quiet for 1.5 s,
// talks for 2.5 s, then falls silent for 3 s.
class TMessagerieModBusMasterDeDietrich : public TMessagerieModBus {
 public:
  using TMessagerieModBus::TMessagerieModBus;
  static constexpr const char* kClassName = "TMessagerieModBusMasterDeDietrich";
  static void GetInfo(TProtocolInfo& out);
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t Receive(TBuffer& buffer) override;
  void Event(uint8_t kind) override;
  uint8_t Phase() const { return phase_; }

 private:
  uint8_t phase_ = 0;
  uint16_t timer_ = 0xFFFF;
  bool started_ = false;
};

// The session; as the far side of a connection relay it takes each delivery as one frame to send (the
// bridge hand-over) and gives the reply back to the relay.
class TSocketModBUS : public TSocketMono, public TRelayFrameSocket {
 public:
  explicit TSocketModBUS(const TConnectionRecord& record);
  ~TSocketModBUS() override;

  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  // The master step machine, once per tick.
  void Step();
  // Builds the frame of the record (a master's request, a slave's answer) and transmits it; false when
  // nothing was sent.
  bool SendExchange(TModbusExchange& exchange);
  // Hands the transmit buffer to the messagerie; the result code (2 "Wait" keeps the frame).
  uint8_t Transmit(std::string_view mark = "");
  // A frame handed over by the bridge: sent from the ready state, its reply goes back to the bridge.
  void TakeFrame(const TBuffer& buffer);
  void TakeRelayFrame(const TBuffer& frame) override { TakeFrame(frame); }
  // The reply time-out in seconds: the connection's WaitDelay when above 0, else 20.
  int32_t ModbusReplyTimeout() const;
  // The site at the stored path, unless a TCP reply names another transaction.
  TNodRessIESiteModBus* CurrentSite() const;
  bool SelectNextSite();

  uint8_t SessionState() const { return state_; }
  void SetSessionState(uint8_t state) { state_ = state; }
  uint8_t Attempts() const { return attempts_; }

 private:
  TMessagerieModBus* Modbus() const;
  TNod* ConnectionNode() const;
  void Trace(uint8_t kind, std::string_view text);
  void TraceFrame(uint8_t kind, std::string_view marker, std::span<const uint8_t> bytes);
  void HandleFrame(const modbus::TAdu& adu, std::span<const uint8_t> raw);
  void ServeFrame(const modbus::TAdu& adu);
  void ApplyAnswer(const modbus::TAdu& adu);
  modbus::TFraming Framing() const;
  void ArmReplyDeadline();
  // False when the connection lists the masters it answers and the peer is not among them.
  bool PeerAllowed();

  uint8_t state_ = kMBStateStart;
  uint16_t turnaround_timer_ = 0xFFFF;
  uint16_t wake_up_timer_ = 0xFFFF;
  std::string tx_;
  std::unique_ptr<TBuffer> tx_buffer_;
  std::string handover_;
  bool master_ = false;
  bool tcp_ = false;
  bool rtu_ = false;
  int32_t reply_deadline_ = 0;
  uint8_t slave_address_ = 0;
  uint16_t start_address_ = 0;
  uint8_t attempts_ = 0;
  uint32_t last_rx_size_ = 0;
  bool more_bytes_ = false;
  // RTU slave: when the last bytes were received (monotonic milliseconds).
  int64_t last_rx_ms_ = 0;
  uint8_t expected_function_ = 0;
  uint16_t transaction_ = 0;
  std::string site_path_;
  uint32_t site_position_ = 0;
  modbus::TAdu adu_;
  bool peer_checked_ = false;
  // Modbus() and ConnectionNode(): the messagerie and the connection they were cast from, and the casts.
  mutable TMessagerie* cast_messagerie_ = nullptr;
  mutable TMessagerieModBus* modbus_ = nullptr;
  mutable TCnxPort* cast_connection_ = nullptr;
  mutable TNod* connection_node_ = nullptr;
};
