// The wire format of PPP over asynchronous serial lines: the FCS-16, the HDLC-like framing with its byte
// stuffing (a bounded decoder fed one byte at a time and an encoder), the protocol field, control packets
// (code, identifier, length) with their options, and the one-line trace texts of the frame monitor. No nodes
// and no state beyond the decoder's: the codec the link, the tests and the fuzz target share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum : uint16_t {
  kPppIp = 0x0021,
  kPppIpcp = 0x8021,
  kPppCcp = 0x80FD,
  kPppLcp = 0xC021,
  kPppPap = 0xC023,
  kPppLqr = 0xC025,
  kPppChap = 0xC223,
};

// Control packet codes (LCP; IPCP uses 1..7).
enum : uint8_t {
  kPppConfigureRequest = 1,
  kPppConfigureAck = 2,
  kPppConfigureNak = 3,
  kPppConfigureReject = 4,
  kPppTerminateRequest = 5,
  kPppTerminateAck = 6,
  kPppCodeReject = 7,
  kPppProtocolReject = 8,
  kPppEchoRequest = 9,
  kPppEchoReply = 10,
  kPppIdentification = 12,
};

// Frame buffers hold the address byte up to the FCS: at most 1506 bytes are kept of a received frame.
constexpr size_t kPppFrameRoom = 1507;
constexpr size_t kPppFrameKept = 1506;
// A stuffed frame: every byte of a full buffer and its FCS escaped, and two flags.
constexpr size_t kPppStuffedRoom = 2 * (kPppFrameRoom + 2) + 2;

constexpr uint16_t kPppFcsStart = 0xFFFF;
constexpr uint16_t kPppFcsGood = 0xF0B8;
// RFC 1662 FCS-16 (reflected polynomial 0x8408) over the bytes, from a running value.
uint16_t PppFcs(uint16_t fcs, const uint8_t* data, size_t length);

enum class TPppRxEvent : uint8_t {
  kNone,     // byte taken, no frame ended
  kFrame,    // a good frame: Frame() and Length() hold it without its FCS
  kShort,    // 4 bytes or fewer between flags
  kAbort,    // the frame ended on an escape (0x7D 0x7E): aborted by the sender
  kBadFcs,   // the FCS does not match
  kTooLong,  // more than 1506 bytes: the bytes beyond were dropped
};

struct TPppRxCounters {
  uint32_t Frames = 0;
  uint32_t Short = 0;
  uint32_t Aborts = 0;
  uint32_t BadFcs = 0;
  uint32_t TooLong = 0;
};

// De-stuffs a byte stream into frames. Flags end frames; 0x7D escapes the next byte (0x7D 0x7D gives 0x5D);
// control characters are kept whatever the ACCM. After an event other than kNone, Frame() and Length() show
// the frame (or the dropped bytes) until the next byte is pushed.
class TPppDecoder {
 public:
  TPppRxEvent Push(uint8_t byte);
  const uint8_t* Frame() const { return rx_; }
  size_t Length() const { return held_; }
  void Reset();
  TPppRxCounters Counters;

 private:
  uint8_t rx_[kPppFrameRoom] = {};
  uint16_t length_ = 0;
  uint16_t held_ = 0;
  bool escape_ = false;
  bool overflow_ = false;
};

// Stuffs a frame (address byte on, without FCS) into out (room kPppStuffedRoom): flag, bytes and the
// complemented FCS least significant byte first, 0x7D and 0x7E always escaped, control characters escaped
// when all_controls is set or their bit of the ACCM is set, flag. Returns the bytes written.
size_t PppStuff(const uint8_t* frame, size_t length, uint32_t accm, bool all_controls, uint8_t* out);

// The protocol of a received frame and where its information field starts: the address and control bytes
// are skipped when the first byte is 0xFF; an odd first protocol byte is a compressed one-byte protocol.
// False when the frame ends before its protocol.
struct TPppPacket {
  uint16_t Protocol = 0;
  const uint8_t* Data = nullptr;
  size_t Length = 0;
};
bool ParsePppFrame(const uint8_t* frame, size_t length, TPppPacket& out);

// A control packet (LCP, IPCP, PAP, CHAP): code, identifier, length (4 and up, within the bytes; bytes
// beyond it are padding) and the data after the 4 header bytes.
struct TPppControl {
  uint8_t Code = 0;
  uint8_t Id = 0;
  uint16_t Length = 0;
  const uint8_t* Data = nullptr;
  size_t DataLength = 0;
};
bool ParsePppControl(const uint8_t* data, size_t length, TPppControl& out);

// Walks the options of a Configure packet: type, length (2 and up) and data. Next() is false at the end or
// at an option whose length runs past the data (Malformed() then says so).
class TPppOptions {
 public:
  TPppOptions(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  bool Next();
  bool Malformed() const { return malformed_; }
  uint8_t Type() const { return data_[at_]; }
  uint8_t Size() const { return data_[at_ + 1]; }
  const uint8_t* Option() const { return data_ + at_; }
  const uint8_t* Value() const { return data_ + at_ + 2; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t at_ = 0;
  size_t next_ = 0;
  bool malformed_ = false;
};
// True when every option of the data is well formed.
bool PppOptionsWellFormed(const uint8_t* data, size_t length);

// The trace line of a packet (protocol and information field). PAP passwords are never written: the trace
// shows asterisks in their place.
std::string PppTraceText(uint16_t protocol, const uint8_t* data, size_t length);
// The first 60 bytes in hexadecimal without separators.
std::string PppHex(const uint8_t* data, size_t length);
