// The extension bus link codec: frames between STX and ETX whose body (command byte, length byte, module
// identifier, payload) and CRC-16/MODBUS travel escaped (0x02, 0x03 and 0x10 as 0x10 and the byte with bit 7
// set), the statistics record of the bus and of each module, and the receiving state machine of one link.
// Free of nodes and bounded: the receive buffer and the pending frame are fixed 255-byte strings, nothing is
// allocated per frame, and a frame on the wire never exceeds 255 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace halvobus {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
// Body bytes kept by the receiver (CRC included), and the escaped body plus CRC a sender may put out.
constexpr size_t kBodyMax = 255;
constexpr size_t kEscapedMax = 253;
constexpr size_t kWireMax = kEscapedMax + 2;

// Bits of the command byte.
constexpr uint8_t kCommandCode = 0x1F;
constexpr uint8_t kNoZid = 0x20;
constexpr uint8_t kReply = 0x40;

// Link modes.
enum : uint8_t { kModeSlave = 0, kModeMasterOff = 1, kModeMasterOn = 2 };

// Application command codes.
enum : uint8_t {
  kCmdInitIdent = 0,
  kCmdIdentify = 1,
  kCmdAcknowledge = 2,
  kCmdStatus = 3,
  kCmdPoll = 4,
  kCmdWriteDigital = 6,
  kCmdWriteAnalog = 8,
  kCmdPortConfig = 9,
  kCmdKeyReader = 10,
  kCmdConfigure = 11,
  kCmdToken = 12,
  kCmdTime = 14,
  kCmdTunnel = 16,
  kCmdWinkOn = 27,
  kCmdWinkOff = 28,
  kCmdData31 = 31,
};

// The statistics record of the link and of each module; every counter stops at 4,000,000,000.
struct THalvoBusStats {
  static constexpr uint32_t kMax = 4000000000u;
  uint8_t Valid = 0;
  uint32_t RxFrames = 0;
  uint32_t TxFrames = 0;
  uint32_t Framing = 0;
  uint32_t Parity = 0;
  uint32_t Overrun = 0;
  uint32_t Crc = 0;
  uint32_t Length = 0;
  uint32_t Reserved = 0;
  uint16_t MaxDelayMs = 0;
  uint32_t ModOther = 0;
  uint32_t ModEeprom = 0;
  uint32_t ModFrameLength = 0;
  uint32_t ModControl = 0;
  uint32_t ModBusy = 0;
  uint32_t ModUnknownZid = 0;

  static void Count(uint32_t& counter) {
    if (counter < kMax) ++counter;
  }
  // A fresh record: in use (or not), every counter 0.
  static THalvoBusStats Fresh(bool valid) {
    THalvoBusStats s;
    s.Valid = valid ? 1 : 0;
    return s;
  }
  bool HasErrors() const;
  friend bool operator==(const THalvoBusStats&, const THalvoBusStats&) = default;
};

// A length-prefixed byte string of up to 255 bytes, used in place.
struct TBusBytes {
  std::array<uint8_t, kBodyMax> Bytes{};
  uint8_t Size = 0;

  bool Empty() const { return Size == 0; }
  void Clear() { Size = 0; }
  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
  bool Push(uint8_t b) {
    if (Size >= kBodyMax) return false;
    Bytes[Size++] = b;
    return true;
  }
  bool Append(std::span<const uint8_t> bytes);
};

uint16_t BusCrc(std::span<const uint8_t> bytes);
// The four bytes of a ZID, most significant first, and back.
std::array<uint8_t, 4> ZidToBytes(uint32_t zid);
uint32_t BytesToZid(const uint8_t* bytes);
// A request or reply body: command, L = payload length + 4, ZID, payload (the CRC is added when sent). A
// payload that does not fit is cut to what the body holds.
void BuildBusFrame(TBusBytes& body, uint8_t command, uint32_t zid, std::span<const uint8_t> payload);
// A body without identifier: command (bit 5 set by the caller), L = payload length, payload.
void BuildBroadcast(TBusBytes& body, uint8_t command, std::span<const uint8_t> payload);
// The ZID of a body (0 when it carries none or is too short).
uint32_t FrameZid(std::span<const uint8_t> body);

// The wire form of a body: STX, body and CRC escaped, ETX. 0 when the escaped body and CRC exceed 253 bytes.
size_t EncodeWire(std::span<const uint8_t> body, std::array<uint8_t, kWireMax>& wire);
// The text of a ZID as the pages show it: low and high 16 bits in 5 digits joined by "-".
std::string ZidText(uint32_t zid);
// Hexadecimal text of bytes, blank-separated, cut to at most max_chars characters.
std::string BusHex(std::span<const uint8_t> bytes, size_t max_chars);

// What the link asks of its owner: the answer to a good frame, the next request, the all-or-nothing queued
// write of a wire frame.
class THalvoBusLinkOwner {
 public:
  virtual ~THalvoBusLinkOwner() = default;
  virtual void OnFrame(std::span<const uint8_t> body, TBusBytes& answer) = 0;
  virtual void OnRequestFrame(TBusBytes& request) = 0;
  virtual bool PutWire(std::span<const uint8_t> wire) = 0;
};

// The receive and send side of one link.
class THalvoBusLink {
 public:
  explicit THalvoBusLink(THalvoBusLinkOwner* owner) : owner_(owner) {
    LinkStats = THalvoBusStats::Fresh(true);
    ModuleStats = THalvoBusStats::Fresh(false);
  }

  // Open: receive state idle, buffer and pending frame emptied.
  void Restart();
  // One received byte at the uptime now (seconds); false when the processing of the received bytes ends
  // for this poll (the byte is taken all the same).
  bool Receive(uint8_t byte, int32_t now);
  // Sends the pending frame, asking the owner for a request when none waits.
  void Transmit();
  // Mode 2 falls back to 1, the hold flag is cleared.
  void ResetLink(int32_t now);

  uint8_t Mode = kModeMasterOff;
  uint32_t OwnZid = 0;
  bool Hold = false;
  int32_t LastReceiveTime = 0;
  // Frames with a bad CRC (the port's receive error count).
  uint32_t RxErrors = 0;
  THalvoBusStats LinkStats;
  THalvoBusStats ModuleStats;
  TBusBytes Pending;

  uint8_t State() const { return state_; }

 private:
  void Drop(uint32_t* counter);
  void Complete();

  THalvoBusLinkOwner* owner_;
  uint8_t state_ = 0;
  bool escape_ = false;
  uint8_t expected_ = 0;
  TBusBytes rx_;
  TBusBytes answer_;
};

}  // namespace halvobus
