// The line terminal (protocol 7, "Terminal"): the connection as lines of text for the connection's owner.
// Every tick the received bytes are cut into a line of up to 255 characters, handed to the owner through
// the exchange record, and the line as the owner leaves it is sent back (an owner that wants to send
// nothing empties it). An owner may switch to raw mode and work on the input and output buffers itself.
//
// On a listening connection (Multi-Server, Mono-Server, Server Agent) a peer may ask for another protocol
// with ESC "W06" (DORIX), ESC "W20" (ZOP) or ESC "W03" (Tusca). The switch applies to that peer's circuit
// only: the connection node keeps its protocol, so one peer cannot change what the connection offers to
// the next ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;

// The terminal part of the exchange record, read and written field by field: the line (length byte and up
// to 255 characters), the raw mode, the input and output buffers.
struct TTerminalExchange {
  std::string Line;
  uint8_t RawMode = 0;
  TBuffer* Input = nullptr;
  TBuffer* Output = nullptr;
};
TTerminalExchange ReadTerminalExchange(const TSocketExchange& exchange);
void WriteTerminalExchange(TSocketExchange& exchange, const TTerminalExchange& terminal);

class TSocketTerminal : public TSocketMono {
 public:
  explicit TSocketTerminal(const TConnectionRecord& record);
  ~TSocketTerminal() override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

 private:
  std::unique_ptr<TBuffer> input_;
  std::unique_ptr<TBuffer> output_;
};

class TMessagerieTerminal : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieTerminal";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpSelectable; }
};
