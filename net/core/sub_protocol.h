// Link sub-protocols: the protocols a modem network runs one after the other on its one serial line (the
// AT-command modem driver, the peer auto-configuration, PPP). A sub-protocol is a Boolean property node under
// its network, switched on or off by its value. While it is the active one it receives the bytes of the line,
// is stepped on every network cycle, reports a result code to the network and shows its phase as a text.
//
// The network starts one with `Begin` (giving it the procedures that write to the line and tell the room of
// the line's transmit queue), calls `Tick` on every cycle and `Halt` when the link ends; it reads
// `ResultCode` after each cycle: 2 "Wait" while running, 3 "End" when idle, 0 "Ok" or a failure code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/method.h"
#include "nodes/properties.h"

class TSerial;

// What a sub-protocol needs of the network that runs it beyond the trace: the incoming-call mark and the
// interface number in the own IP layer. The modem network implements it.
class TSubProtocolHost {
 public:
  virtual bool IsIncomingCall() const = 0;
  virtual void SetIncomingCall(bool incoming) = 0;
  virtual uint8_t GetInterfaceIndex() const = 0;

 protected:
  ~TSubProtocolHost() = default;
};

// Writes a block of bytes to the serial line.
using TSubProtocolWrite = TMethodOf<void(const uint8_t*, uint16_t)>;
// The free room of the line's transmit queue.
using TSubProtocolRoom = TMethodOf<uint16_t()>;

// Child id of the phase text.
constexpr int32_t kSubProtocolPhase = 1;
// Page code of the status lines on the network's monitor page.
constexpr int32_t kSubProtocolStatusPage = 7;

class TNodSubProtocol : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;

  // Halts, sets ResultCode to 3 "End", keeps the trace switch and both procedures and, when the value is
  // true, starts running.
  void Begin(bool trace, const TSubProtocolRoom& room, const TSubProtocolWrite& write);
  // Every network cycle: while running, a step when the value is true, else Halt.
  void Tick();
  // Stops, clears the running mark and both procedures.
  void Halt();

  // ---- the operations a sub-protocol class overrides (the base does nothing)
  virtual void Start() {}
  virtual void Step() {}
  virtual void Stop() {}
  // Bytes wait on the line: the sub-protocol takes them from the port's receive ring.
  virtual void ReceiveSerial(TSerial* serial) { (void)serial; }
  // Its lines on the network's pages; the base writes the phase on the status lines (page code 7), through
  // the framework's pages (net/core/page_hooks.h).
  virtual void WriteStatusPage();
  virtual std::string GetStatusText() const { return "..."; }

  bool Running() const { return running_; }
  bool Tracing() const { return trace_; }
  void SetTracing(bool on) { trace_ = on; }
  // The owner network's incoming-call mark and interface number (false and 0 without such an owner).
  bool IsIncomingCall() const;
  void SetIncomingCall(bool incoming);
  uint8_t GetInterfaceIndex() const;
  // A trace line to the owner network (0 sent, 1 received, 2 error, 3 event) when the system-wide trace
  // switch and the trace switch given at Begin are both on.
  void Trace(uint8_t kind, std::string_view text);

  TSubProtocolWrite WriteProc;
  TSubProtocolRoom RoomProc;
  uint8_t ResultCode = 3;

 private:
  TSubProtocolHost* Host() const;

  bool running_ = false;
  bool trace_ = false;
};

ORVO_NOD_CLASS(TNodSubProtocol);

// Text ids.
enum : uint32_t {
  kTextSubProtocolPhase = 43618,
  kTextSubProtocolState = 8102,
};
