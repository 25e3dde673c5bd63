// The TELNET protocol (number 1, "TELNET"): every accepted connection gets one TSocketMonitor, which owns
// one maintenance console (tree/console/monitor.h). At connect the server offers to echo and to suppress
// go-ahead, so that a terminal sends each key at once and shows no password (net/telnet/frames.h); the
// peer's answers are honoured. The bytes the peer types go to the console one by one (TELNET command
// sequences taken out and answered first), and what the console prints goes back through the socket.
// The console is stepped on every tick while fewer than 256 bytes of its output wait to be sent, so a peer
// that does not read stops the console's long answers without holding the loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/telnet/frames.h"

class TBuffer;
class TMonitor;

class TSocketMonitor : public TSocketMono {
 public:
  // The console is stepped only while fewer bytes than this wait to be sent.
  static constexpr uint32_t kPollBelow = 256;
  // A peer that leaves more than this unread is closed with 6 "Full".
  static constexpr uint32_t kOutputCap = 65536;

  explicit TSocketMonitor(const TConnectionRecord& record);
  ~TSocketMonitor() override;

  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;
  // Once the console's login succeeded.
  bool PeerIntroduced() const override;

  TMonitor* Console() const { return console_.get(); }
  uint32_t Waiting() const;

 private:
  void ConsoleOutput(std::string_view text);
  void UpdateContext();
  // Hands the waiting output to the circuit; what it cannot take stays for the next tick.
  uint8_t SendOutput();

  std::unique_ptr<TBuffer> output_;
  std::unique_ptr<TMonitor> console_;
  TTelnetFilter filter_;
  std::string replies_;
  bool echoing_ = true;
};

class TMessagerieMonitor : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieMonitor";
  static constexpr std::string_view kRefusal = "Too many connections, try again later.\r\n";
  static void GetInfo(TProtocolInfo& out);
};
