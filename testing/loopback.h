// Test doubles of the communication core: a loopback protocol (echoes what it receives), a network host
// that records its trace lines, a circuit whose medium is a plain byte string, a network node whose medium is
// always up, and a connection that records the events of its sockets.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/ip_network.h"
#include "net/core/registry.h"
#include "net/core/socket.h"
#include "testing/clock.h"

namespace loopback {

constexpr uint8_t kLoopProtocol = 44;
constexpr uint8_t kMultiProtocol = 45;

inline std::string Take(TBuffer& b) {
  std::string s(reinterpret_cast<const char*>(b.Data()), b.Size());
  b.Reset();
  return s;
}

// Echoes every received frame; "BYE" ends the socket with 3 "End", "FAIL" with 12 "Refused".
class TSocketLoop : public TSocketMono {
 public:
  using TSocketMono::TSocketMono;
  static inline std::vector<std::string>* Journal = nullptr;
  void Event(uint8_t kind) override {
    TSocketMono::Event(kind);
    if (Journal) Journal->push_back("socket event " + std::to_string(kind));
    if (kind == kTeleEventTick) ++Ticks;
  }
  // The echo goes back from the receive buffer itself: no copy and no allocation per frame.
  uint8_t Receive(TBuffer& buffer) override {
    const std::string_view data = buffer.View();
    Log(kTraceRx, data);
    if (data == "BYE" || data == "FAIL") {
      const uint8_t reason = data == "BYE" ? kResultEnd : kResultRefused;
      buffer.Reset();
      Close(reason);
      return 0;
    }
    Log(kTraceTx, data);
    const uint8_t result = GetMessagerie()->Send(buffer);
    buffer.Reset();  // a frame the circuit could not take is dropped, not echoed again with the next one
    return result;
  }
  int Ticks = 0;
};

class TMessagerieLoop : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieLoop";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Loopback", kLoopProtocol, &SocketClassOf<TSocketLoop>, out);
  }
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpSelectable; }
};

// A messagerie that serves any number of sockets.
class TMessagerieMulti : public TMessagerie {
 public:
  using TMessagerie::TMessagerie;
  static constexpr const char* kClassName = "TMessagerieMulti";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Multi", kMultiProtocol, &SocketClassOf<TSocketLoop>, out);
  }
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override {
    return CreateSocket(Info().SocketClass, record, cnx);
  }
};

// Circuit whose medium is a byte string: Send moves the bytes to `wire`.
class TCvLoop : public TCv {
 public:
  using TCv::TCv;
  const char* ClassName() const override { return "TCvLoop"; }
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override {
    if (FirstMessagerie() == nullptr && CreateMessagerieFor(record, this) == nullptr) return 8;
    if (FirstMessagerie()->Record().Protocol() != record.Protocol()) return 5;
    uint8_t r = FirstMessagerie()->OpenSocket(cnx, record);
    if (r == 0) SetState(kRunRun);
    return r;
  }
  uint8_t Send(TBuffer& buffer, TMessagerie*) override {
    if (Blocked) return 2;  // a peer that does not read: the bytes wait
    Wire += Take(buffer);
    return 0;
  }
  void Event(uint8_t kind) override {
    TCv::Event(kind);
    if (kind == kTeleEventTick && FirstMessagerie() != nullptr && FirstMessagerie()->Hold == 0)
      FirstMessagerie()->Event(kTeleEventTick);
  }
  // Bytes arriving from the medium.
  uint8_t Deliver(const std::string& bytes) {
    Rx.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Receive(Rx);
  }
  std::string Wire;
  bool Blocked = false;
  TBuffer Rx{64, 64};
};

// A network node whose medium is always up; its connections are IP connections and its circuits loopback
// circuits. It counts the times its run state is applied.
class TUpNet : public TNodNetIP {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  TCv* CreateCv(const TConnectionRecord& record) override { return TCv::Create<TCvLoop>(record, this); }
  int Applied = 0;
};

struct TraceLine {
  uint8_t Kind;
  std::string Text;
};

class TTestNet : public TNetHost {
 public:
  ~TTestNet() override { CloseAll(17); }
  bool NetEnabled() const override { return Enabled; }
  uint8_t NetStatus() const override { return Status; }
  uint8_t NetError() const override { return Error; }
  bool MonitorOn() const override { return Monitor; }
  bool AddToRing(uint8_t kind, std::string_view line) override {
    Ring.push_back({kind, std::string(line)});
    return true;
  }
  TCv* CreateCv(const TConnectionRecord& record) override { return TCv::Create<TCvLoop>(record, this); }
  bool Has(const std::string& text) const {
    for (const auto& l : Ring)
      if (l.Text == text) return true;
    return false;
  }
  int IndexOf(const std::string& text) const {
    for (size_t i = 0; i < Ring.size(); ++i)
      if (Ring[i].Text == text) return static_cast<int>(i);
    return -1;
  }
  bool Enabled = true;
  uint8_t Status = kRunRun;
  uint8_t Error = 0;
  bool Monitor = true;
  std::vector<TraceLine> Ring;
};

class TTestCnx : public TCnxPort {
 public:
  explicit TTestCnx(std::string label = "Cnx", uint8_t protocol = kLoopProtocol)
      : label_(std::move(label)), protocol_(protocol) {}
  void OnSocketEvent(TNetSocket* socket, uint8_t kind, TSocketExchange& exchange) override {
    Events.push_back({kind, exchange.Result});
    if (kind == kSockAttached && Attached == nullptr) Attached = socket;
    if (kind == kSockClosed && socket == Attached) Attached = nullptr;
  }
  std::string CnxLabel() const override { return label_; }
  uint8_t CnxProtocol() const override { return protocol_; }
  void SetCnxProtocol(uint8_t p) override { protocol_ = p; }
  void TraceToRing(uint8_t kind, std::string_view text) override {
    Ring.push_back({kind, std::string(text)});
  }
  bool TraceRingOn() const override { return true; }  // Ring takes every line

  std::vector<std::pair<uint8_t, uint8_t>> Events;  // (event, exchange result)
  std::vector<TraceLine> Ring;
  TNetSocket* Attached = nullptr;

 private:
  std::string label_;
  uint8_t protocol_;
};

inline TConnectionRecord Record(uint8_t protocol, uint8_t kind = kCnxKindCustomer, int32_t wd = 0) {
  TConnectionRecord r;
  r.SetProtocol(protocol);
  r.SetKind(kind);
  r.SetWDServer(wd);
  r.SetTransport(kTransportDirect);
  return r;
}

// Registers the two test protocols for the life of a test.
struct Registered {
  TProtocolRegistration Loop{MessagerieClassOf<TMessagerieLoop>()};
  TProtocolRegistration Multi{MessagerieClassOf<TMessagerieMulti>()};
};

ORVO_NOD_CLASS(TUpNet);

}  // namespace loopback
