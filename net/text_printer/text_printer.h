// The text printer (protocol 24): a write-only channel to a line printer on a connection (a serial port or
// a TCP printer port). Its producer finds the socket as the attached socket of its connection, asks
// `IsReady` and hands it one printed line at a time with `Print`; the socket sends what it holds on every
// tick, and what the circuit does not take stays for the next one. Bytes from the printer are discarded.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;

class TSocketTextPrinter : public TSocketMono {
 public:
  // Ready while fewer bytes than this wait.
  static constexpr uint32_t kReadyBelow = 50;

  explicit TSocketTextPrinter(const TConnectionRecord& record);
  ~TSocketTextPrinter() override;
  void Event(uint8_t kind) override;

  // True while the output buffer exists and holds fewer than 50 bytes.
  bool IsReady() const;
  // Appends the text (at most 255 characters) to the output; false when the socket is stopped.
  bool Print(std::string_view text);
  uint32_t Waiting() const;

 private:
  std::unique_ptr<TBuffer> output_;
};

class TMessagerieTextPrinter : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieTextPrinter";
  // Named in the current language (text 269283).
  static void GetInfo(TProtocolInfo& out);
};

// Text ids (assets/texts/net/text_printer.txt).
enum : int32_t { kTextTextPrinter = 269283 };
