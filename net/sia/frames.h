// The text side of the alarm-receiver reporting link (protocol 40): the messages a transmitter sends
// (an event in the DCS form or a supervision message), their CRC-16/ARC and length head, the cutting of the
// receiver's answers out of the received bytes and the reading of an answer. No nodes here.
//
// A message on the wire: LF, 4 hex digits of CRC, "0" and 3 hex digits of length, the body, CR. The body:
//   "SIA-DCS"0001L0#00001234[00001234|NBA0011^Label:State^]_hh:mm:ss,MM-DD-YYYY
// With a key the part after "[" (pad, "|", the data and the time stamp) is enciphered with AES in CBC mode
// (zero start vector) and sent as upper-case hex digits, and the body opens with "*; without a key the mark
// "*" is never sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"

// CRC-16/ARC (reflected 0x8005, initial value 0, no final XOR).
uint16_t SiaCrc16(std::string_view data);

// The text padded on the left with spaces to `width` (cut to its first `width` characters when longer),
// every space then turned into "0".
std::string SiaPadField(std::string_view text, size_t width);
// Label and state texts as the data block carries them: accented letters unaccented, every character other
// than space , - . 0-9 : A-Z a-z turned into a space.
std::string SiaCleanText(std::string_view text);

// What one message says.
struct TSiaMessage {
  bool Event = false;  // an event ("SIA-DCS"), else a supervision message ("NULL")
  uint16_t Sequence = 1;
  std::string Prefix;   // account prefix (at most 6 characters kept)
  std::string Account;  // account number (at most 8 characters kept)
  std::string Code;     // the two-letter event code
  uint16_t Reference = 0;
  std::string Label;
  std::string State;
  int32_t Utc = 0;  // the time of sending, seconds since 2000 (UTC)
};

// A cipher key of 16, 24 or 32 bytes; empty for none.
using TSiaKey = std::vector<uint8_t>;
// The key from its hex text (32, 48 or 64 hex digits, either case); false (and the key empty) otherwise.
bool SiaKeyFromHex(std::string_view hex, TSiaKey& key);

// The body of the message (without LF, head and CR). With a key of 16, 24 or 32 bytes, `pad` gives the
// bytes of the pad field (those of "|", "[" and "]" are replaced); it must hold at least 16 bytes.
std::string SiaBody(const TSiaMessage& message, const TSiaKey& key = {}, std::string_view pad = {});
// The whole frame of a body: LF, CRC, length, body, CR.
std::string SiaFrame(std::string_view body);
// The time stamp "_hh:mm:ss,MM-DD-YYYY" of a UTC time.
std::string SiaTimeStamp(int32_t utc);

// The enciphered part "pad|rest" as hex digits, and its reverse (empty when the hex or key is not right).
std::string SiaEncipher(std::string_view rest, const TSiaKey& key, std::string_view pad);
std::string SiaDecipher(std::string_view hex, const TSiaKey& key);

// Reassembles the receiver's answers: bytes are appended; what comes before the first LF is dropped; a line
// runs from the LF to the first CR after it. Without a CR a buffer of more than kMaxLine bytes is dropped.
class TSiaLineAssembler {
 public:
  static constexpr uint32_t kMaxLine = 100;
  TSiaLineAssembler() : buffer_(128, 64) {}
  // Appends the bytes; true and the line (LF .. CR) when one is complete.
  bool Push(const uint8_t* data, size_t size, std::string& line);
  void Clear() { buffer_.Reset(); }
  uint32_t Pending() const { return buffer_.Size(); }

 private:
  TBuffer buffer_;
};

// The outcome of an answer line.
enum class TSiaAnswer : uint8_t {
  kIgnored,      // no LF first, no quote at byte 9: not an answer
  kLengthError,  // counts as a negative answer
  kCrcError,     // counts as a negative answer
  kAck,
  kNak,  // also an ACK that names another sequence number
  kDuh,
  kEmpty,    // an empty token: ignored
  kUnknown,  // any other token: ignored
};

// Reads an answer line (LF first, CR last) to the message with the sequence number `sequence`. With
// `encrypted` an answer token with the mark "*" ("*ACK") counts as its plain token.
TSiaAnswer SiaReadAnswer(std::string_view line, uint16_t sequence, bool encrypted = false);
// The texts of the error outcomes as the trace shows them ("Length Error", "Checksum Error").
std::string_view SiaAnswerErrorText(TSiaAnswer answer);
