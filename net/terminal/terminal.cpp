/*
 * Exchanges text between a circuit and the connection's owner by way of the exchange record.
 * Receive collects bytes in input_; each tick writes the record, notifies the owner, reads the
 * record back and sends the result through output_. The record also lends the owner pointers to
 * both buffers, which this socket owns from the start event to the stop event.
 */
#include "net/terminal/terminal.h"

#include <cstring>

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/connection_record.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/terminal/frames.h"

namespace {
TProtocolRegistration TerminalRegistration{MessagerieClassOf<TMessagerieTerminal>()};

// Offsets of the fields in the exchange record's protocol part.
constexpr size_t kOffLine = 0;
// The line takes bytes 0 to 255, a length byte and 255 characters, so the raw mode follows at 256.
constexpr size_t kOffRawMode = 256;
constexpr size_t kOffInput = 257;
constexpr size_t kOffOutput = kOffInput + sizeof(TBuffer*);

// A peer that sends faster than the owner reads: what passes this is dropped.
constexpr uint32_t kInputCap = 65536;

std::string_view Text(const TBuffer& b) {
  return b.View().substr(0, 255);
}
}  // namespace

TTerminalExchange ReadTerminalExchange(const TSocketExchange& exchange) {
  TTerminalExchange t;
  t.Line.assign(reinterpret_cast<const char*>(exchange.Part.data() + kOffLine + 1), exchange.Part[kOffLine]);
  t.RawMode = exchange.Part[kOffRawMode];
  // The pointers start at the odd offset 257, so they are copied bytewise instead of read through
  // a cast pointer.
  std::memcpy(&t.Input, exchange.Part.data() + kOffInput, sizeof t.Input);
  std::memcpy(&t.Output, exchange.Part.data() + kOffOutput, sizeof t.Output);
  return t;
}

void WriteTerminalExchange(TSocketExchange& exchange, const TTerminalExchange& terminal) {
  // Cut to 255 so that the size fits the single length byte; characters of a longer earlier line
  // may remain behind it, but the reader stops at the length.
  std::string line = CutText(terminal.Line, 255);
  exchange.Part[kOffLine] = static_cast<uint8_t>(line.size());
  std::memcpy(exchange.Part.data() + kOffLine + 1, line.data(), line.size());
  exchange.Part[kOffRawMode] = terminal.RawMode;
  std::memcpy(exchange.Part.data() + kOffInput, &terminal.Input, sizeof terminal.Input);
  std::memcpy(exchange.Part.data() + kOffOutput, &terminal.Output, sizeof terminal.Output);
}

void TMessagerieTerminal::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("Terminal", kProtocolTerminal, &SocketClassOf<TSocketTerminal>, out);
}

TSocketTerminal::TSocketTerminal(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketTerminal::~TSocketTerminal() = default;

void TSocketTerminal::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStop) {
    // The record is emptied before the buffers are freed, so the owner finds null pointers there
    // and not dangling ones.
    WriteTerminalExchange(Exchange(), TTerminalExchange());
    input_.reset();
    output_.reset();
    return;
  }
  if (kind != kTeleEventStart && kind != kTeleEventTick) return;
  TTerminalExchange t;
  if (kind == kTeleEventStart) {
    input_ = std::make_unique<TBuffer>(255, 256);
    output_ = std::make_unique<TBuffer>(255, 256);
    t.Input = input_.get();
    t.Output = output_.get();
  } else {
    t = ReadTerminalExchange(Exchange());
  }
  if (input_ == nullptr || output_ == nullptr) return;
  if (input_->Size() > 0 && t.RawMode == 0) {
    // With 600 bytes waiting, successive ticks hand over 255, 255 and 90.
    uint32_t n = input_->Size() < 255 ? input_->Size() : 255;
    input_->CutStr(0, n, t.Line, false);
  }
  WriteTerminalExchange(Exchange(), t);
  NotifyConnexion(kind == kTeleEventStart ? kSockAttached : kSockProtocolEvent);
  if (kind != kTeleEventTick) return;
  // Read again because the owner may have changed the line or the raw mode during the
  // notification; t still holds the values from before it.
  t = ReadTerminalExchange(Exchange());
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  if (t.RawMode != 0) {
    if (output_->Size() == 0) return;
    Log(kTraceTx, Text(*output_));
  } else {
    if (t.Line.empty()) return;
    Log(kTraceTx, t.Line);
    // Appended behind whatever an earlier Send left, so lines keep their order.
    output_->AppendStr(t.Line);
  }
  m->Send(*output_);
}

uint8_t TSocketTerminal::Receive(TBuffer& buffer) {
  uint8_t kind = Record().Kind();
  if (kind == kCnxKindMultiServer || kind == kCnxKindMonoServer || kind == kCnxKindServerAgent) {
    // Tested before anything is stored: a block that holds a switch sequence does not enter
    // input_, and no member may be used after the switch.
    if (uint8_t protocol = TerminalSwitchRequest(buffer.Data(), buffer.Size()); protocol != 0) {
      SwitchProtocol(protocol, false);  // this socket is gone
      return kResultOk;
    }
  }
  if (input_ == nullptr) return kResultErrorMemory;
  Log(kTraceRx, Text(buffer));
  // With 65000 bytes held the room is 536, so a block of 600 keeps its first 536 bytes and loses
  // 64.
  uint32_t room = input_->Size() < kInputCap ? kInputCap - input_->Size() : 0;
  if (buffer.Size() > room) Log(kTraceError, "Full: bytes dropped");
  input_->Append(buffer.Data(), buffer.Size() < room ? buffer.Size() : room);
  buffer.Reset();
  return kResultOk;
}
