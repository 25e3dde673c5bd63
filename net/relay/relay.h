// The connection relay (protocol 13, "CnxToCnx"): what the peer of one connection sends is sent to the
// peer of another, in both directions. Each of the two connections runs this protocol and names the other
// one as its Domain; each side sends what the other received on its own tick. The other side may instead
// be a socket that takes whole frames (a Modbus gateway, `TRelayFrameSocket`): it gets each received
// delivery as one frame and answers through `TSocketCnxToCnx::Forward`.
//
// A side closes with 13 "Time-Out" after its connection's WaitDelay seconds without exchange (never when
// WaitDelay is below 1). Bytes received while the other side is down are dropped, not kept for later;
// so are bytes beyond kOutputCap waiting for a side that does not send them on.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodConnexion;

// A socket that takes a relay's deliveries as whole frames (the Modbus gateway); it answers with
// `TSocketCnxToCnx::Forward` on the relay that `RelayFacing` finds for it.
class TRelayFrameSocket {
 public:
  virtual void TakeRelayFrame(const TBuffer& frame) = 0;

 protected:
  ~TRelayFrameSocket() = default;
};

class TSocketCnxToCnx : public TSocketMono {
 public:
  // WaitDelay below 1: in practice no time-out.
  static constexpr int32_t kNoTimeOut = 1893455999;
  static constexpr uint32_t kOutputCap = 1u << 20;

  explicit TSocketCnxToCnx(const TConnectionRecord& record);
  ~TSocketCnxToCnx() override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  // Moves the buffer's bytes to the end of the bytes this side sends to its peer (nothing after stop).
  void Forward(TBuffer& buffer);
  // The socket of the other connection when it is a relay or a frame socket; nil otherwise.
  TNetSocket* Peer() const;
  uint32_t Pending() const;

 private:
  // Appends to the output, up to the cap; false when bytes were dropped.
  bool TakeOutput(TBuffer& buffer);

  bool first_tick_ = false;
  std::unique_ptr<TBuffer> output_;
  int32_t inactivity_ = 0;
  int32_t deadline_ = 0;
};

// The relay whose other side is the socket (a frame socket answering), or nil.
TSocketCnxToCnx* RelayFacing(const TNetSocket& socket);
// Hands a frame socket's answer to the relay facing it; false when there is none.
bool ForwardToRelay(TNetSocket& socket, std::string_view frame);

class TMessagerieCnxToCnx : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieCnxToCnx";
  static void GetInfo(TProtocolInfo& out);
  // The other connection (the Domain) and the time without exchange (WaitDelay).
  static void BuildConfigPage(TNodConnexion* cnx);
};

// Text ids (assets/texts/net/relay.txt).
enum : int32_t {
  kTextRelayWaitDelay = 266181,
};
