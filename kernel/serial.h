// The abstract serial port: a named port with its line settings, a receive ring and a transmit ring of
// bytes, an owner that is told when bytes have arrived, and the operations a concrete port implements
// (open, move bytes between the device and the rings, close). Protocol code only talks to the rings.
//
// Results are codes of the system-wide result list: 0 Ok, 1 No (nothing there), 2 Wait (no room),
// 11 Error Memory (a ring is missing). A ring of n bytes holds at most n - 1 waiting bytes; a receive ring
// that is overrun loses data (when the write index catches up with the read index the waiting bytes count as
// none).
//
// Concrete ports are made with `TSerial::Create<T>(...)`, which constructs the port and then opens it (the
// open result is kept); a concrete port closes its device in its own destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/method.h"

class TBuffer;
class TSerial;

// Called as notify(port) when received bytes are waiting after a receive.
using TSerialNotify = TMethodOf<void(TSerial*)>;

struct TSerialSettings {
  uint8_t Speed = 0;       // speed code, translated by the concrete port
  uint8_t Parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t DataBits = 1;    // 1 for 8 data bits, otherwise 7
  uint8_t StopBits = 0;    // 1 for 2 stop bits, otherwise 1
  uint8_t LineOption = 0;  // passed through to the concrete port
};

class TSerial {
 public:
  static constexpr uint32_t kMaxEvents = 4000000000u;

  TSerial(std::string_view name, const TSerialNotify& notify, uint32_t rx_size, uint32_t tx_size,
          const TSerialSettings& settings);
  virtual ~TSerial();
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  // Constructs a port of class T and opens it when its name is not empty and both rings exist (the open
  // result is kept; 11 otherwise).
  template <class T, class... A>
  static std::unique_ptr<T> Create(A&&... args) {
    auto port = std::make_unique<T>(std::forward<A>(args)...);
    port->open_result_ = (!port->name_.empty() && port->RingsReady()) ? port->Open() : uint8_t{11};
    return port;
  }

  virtual uint8_t Open() { return 1; }
  // Moves bytes from the device into the receive ring.
  virtual uint8_t Receive() { return 1; }
  // Moves bytes from the transmit ring to the device.
  virtual uint8_t Transmit() { return 1; }
  virtual void Close() {}
  // Receive, then the owner notification when received bytes are waiting, then Transmit.
  virtual void Poll();
  virtual void ClearRx();
  virtual void ClearTx();
  virtual bool Control(int value) {
    (void)value;
    return true;
  }

  // ---- for concrete ports
  void PushRxByte(uint8_t b);
  bool PopTxByte(uint8_t& b);
  // The waiting transmit bytes that lie in one piece from the read index (a device write takes them
  // directly), and the taking of the first n of them.
  uint32_t TxBlock(const uint8_t*& data) const;
  void TxConsume(uint32_t n);

  // ---- receive side
  uint32_t RxCount() const;
  uint8_t GetByte(uint8_t& b);
  uint8_t PeekByte(uint8_t& b, uint32_t n) const;
  uint8_t ReadAll(TBuffer* buffer);
  // Takes one line ending with the terminator into the buffer (false); true when no whole line waits.
  bool ReadLine(TBuffer* buffer, uint8_t terminator, bool drop_tabs, bool drop_controls);

  // ---- transmit side
  uint32_t TxPending() const;
  uint32_t TxRoom() const;
  uint8_t PutByte(uint8_t b);
  uint8_t PutString(std::string_view s);
  uint8_t PutBytes(const void* data, uint32_t n);
  uint8_t PutBuffer(TBuffer* buffer);

  void CountEvent() {
    if (events_ < kMaxEvents) ++events_;
  }
  void ClearEvents() { events_ = 0; }

  const std::string& Name() const { return name_; }
  uint16_t PortNumber() const { return number_; }
  const TSerialSettings& Settings() const { return settings_; }
  uint8_t OpenResult() const { return open_result_; }
  uint32_t EventCount() const { return events_; }
  int32_t ReceivedCount() const { return received_; }
  int32_t TransmittedCount() const { return transmitted_; }
  uint8_t PortState = 0;

 protected:
  bool RingsReady() const { return !rx_.Empty() && !tx_.Empty(); }

 private:
  struct TRing {
    std::vector<uint8_t> Bytes;
    uint32_t Read = 0;
    uint32_t Write = 0;
    bool Empty() const { return Bytes.empty(); }
    uint32_t Count() const;
    uint32_t Next(uint32_t i) const { return i + 1 == Bytes.size() ? 0 : i + 1; }
  };

  uint8_t open_result_ = 11;
  uint32_t events_ = 0;
  std::string name_;
  uint16_t number_ = 0;
  TSerialSettings settings_;
  TRing rx_;
  int32_t received_ = 0;
  TRing tx_;
  int32_t transmitted_ = 0;
  TSerialNotify notify_;
};

// The port number of a port name: for names starting with "CO" (either case) the number in the 4th and 5th
// characters limited to 1..99, else 0.
uint16_t SerialPortNumber(std::string_view name);
