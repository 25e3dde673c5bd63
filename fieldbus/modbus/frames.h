// The Modbus codec: request and answer PDUs, the three framings (RTU with CRC-16, ASCII with LRC, TCP with
// the 7-byte MBAP header) and the cutting of frames out of a stream of received bytes. Bounded and free of
// nodes: every length is checked against the bytes present, nothing is allocated, and a stream of any
// content only ever keeps at most one frame's worth of bytes waiting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace modbus {

enum TFraming : uint8_t { kFramingRtu = 0, kFramingAscii = 1, kFramingTcp = 2 };

// Unit identifier + PDU: the frame without header or check. Room for the longest frame the framings can
// announce (a byte count of 255 after address, quantity and count), so no announced frame is cut.
constexpr size_t kAduMax = 264;
// Data bytes of a PDU after function code and byte count.
constexpr size_t kDataMax = 255;
// TCP: MBAP header (transaction, protocol, length) before the unit identifier.
constexpr size_t kMbapHeader = 6;
// ASCII: ':' + two digits per byte of ADU and LRC + CR LF.
constexpr size_t kAsciiMax = 1 + 2 * (kAduMax + 1) + 2;
// Largest quantities a request may ask (bits, registers) by function code.
constexpr uint16_t kMaxReadBits = 2000;
constexpr uint16_t kMaxReadRegisters = 125;
constexpr uint16_t kMaxWriteBits = 1968;
constexpr uint16_t kMaxWriteRegisters = 123;

// Exception codes.
enum : uint8_t {
  kExceptionFunction = 1,
  kExceptionAddress = 2,
  kExceptionData = 3,
  kExceptionBusy = 4,
};

// One unit identifier + PDU, held in place.
struct TAdu {
  std::array<uint8_t, kAduMax> Bytes{};
  size_t Size = 0;
  uint16_t Transaction = 0;  // TCP only

  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
  uint8_t Unit() const { return Size > 0 ? Bytes[0] : 0; }
  uint8_t Function() const { return Size > 1 ? Bytes[1] : 0; }
};

// A request or an answer in the byte-count-prefixed form of the exchange record.
struct TPdu {
  uint8_t Unit = 0;
  uint8_t Function = 0;
  uint16_t Start = 0;
  uint16_t Quantity = 0;
  uint8_t ByteCount = 0;  // data bytes that follow
  std::array<uint8_t, kDataMax> Data{};
};

uint16_t Crc16(std::span<const uint8_t> bytes);
uint8_t Lrc(std::span<const uint8_t> bytes);

// ---- building frames
// A master's request PDU (unit first) from the record; false for a function code without request form.
bool BuildRequest(const TPdu& pdu, TAdu& out);
// A slave's answer PDU: the normal answer; false for a function without answer form.
bool BuildAnswer(const TPdu& pdu, TAdu& out);
// An exception answer: function OR 0x80 and the code.
void BuildException(uint8_t unit, uint8_t function, uint8_t code, TAdu& out);
// The ADU in the framing: RTU appends the CRC (low byte first), ASCII writes ':' hex LRC CR LF, TCP puts
// the MBAP header before it. The output holds at most kAsciiMax bytes.
void WrapFrame(TFraming framing, const TAdu& adu, std::string& out);

// ---- cutting frames out of received bytes
enum TCutResult : uint8_t {
  kCutNeedMore = 0,  // no whole frame yet: keep the bytes
  kCutFrame = 1,     // a checked frame; `consumed` bytes belong to it
  kCutRefused = 2,   // refused with a marker; `consumed` bytes are to be dropped
  kCutIgnored = 3,   // a recognised non-Modbus reply: `consumed` bytes are to be dropped silently
};

struct TCut {
  TCutResult Result = kCutNeedMore;
  size_t Consumed = 0;
  const char* Marker = "";  // "#CRC# " and the like for refused frames
};

// What the cutter expects: answers (a master) or requests (a slave).
enum TRole : uint8_t { kRoleMaster = 0, kRoleSlave = 1 };

// Cuts the first frame out of the bytes. TCP frames are reassembled by their MBAP length (several frames in
// one read, or one frame over several reads); RTU frames by the length their function code gives, except
// that a request to a slave of a function without a length here (one it does not serve, or 17 without
// data) ends where its check first matches, so that it can be answered; ASCII frames run from ':' to CR.
// `short_reply` tells whether a short RTU buffer (4 bytes or fewer) is a known non-Modbus reply to drop.
TCut CutFrame(TFraming framing, TRole role, std::span<const uint8_t> bytes, TAdu& adu,
              bool (*short_reply)(std::span<const uint8_t>) = nullptr);

// ---- requests seen by a slave
// Reads a request ADU into the record. On a malformed request (quantity 0 or over the function's limit,
// a byte count that does not match, bytes missing, or more bytes than the function's layout holds) answers
// the exception code to send (3); on a function the slave does not serve (17 without data included: the
// report of the server's identity), 1; else 0.
uint8_t ParseRequest(const TAdu& adu, TPdu& pdu);

// ---- answers seen by a master
// Reads an answer ADU to the request `asked` into the record: 0 when it is a normal answer that fits,
// 0x80 | code for an exception answer, 0xFF with the marker when it does not fit the request.
uint8_t ParseAnswer(const TAdu& adu, const TPdu& asked, TPdu& pdu, const char*& marker);

// The frame as trace text: hexadecimal with '|' between bytes.
std::string HexTrace(std::span<const uint8_t> bytes);

}  // namespace modbus
