// The paging-centre link of protocol 25 over a modem call: the message block that carries one page, its
// checksum, the parity applied to every byte sent, and the reassembly of the centre's lines. Bounded: a
// block of at most 255 bytes with its checksum and CR, a line buffer of 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : uint8_t {
  kTapStx = 0x02,
  kTapEtx = 0x03,
  kTapEot = 0x04,
  kTapAck = 0x06,
  kTapCr = 0x0D,
  kTapNak = 0x15,
  kTapEsc = 0x1B,
  kTapRs = 0x1E,
};

// Parity modes of the session: 0 bytes as they are, 2 seven data bits with even parity in bit 7.
enum : uint8_t { kTapParityNone = 0, kTapParityEven = 2 };

// A block, checksum and CR included, is at most this long.
constexpr size_t kTapBlockMax = 255;

// The three checksum characters of the block text (STX to ETX): the sum of the 7-bit values of its bytes,
// bits 11..8, 7..4 and 3..0 each OR 0x30.
std::string TapChecksum(std::string_view text);
// The block text STX, pager id, CR, message, CR, ETX. Control bytes in the id and the message become
// spaces (a CR would end the field); the message, then the id, is shortened so that the whole block with
// its checksum and CR stays within 255 bytes: ETX and the checksum are always there.
std::string TapBlockText(std::string_view pager_id, std::string_view message);
// The whole block: the text, its checksum and CR.
std::string TapBlock(std::string_view text);
// The login: ESC, "PG1", the password, CR.
std::string TapLogin(std::string_view password);
// The byte as sent in the mode: in mode 2 bit 7 is set when the low seven bits hold an odd count of ones.
uint8_t TapWithParity(uint8_t byte, uint8_t mode);
void TapApplyParity(std::string& bytes, uint8_t mode);

// Cuts the centre's bytes into lines at CR. In mode 2 bit 7 of each received byte is cleared. Without a CR
// within 512 bytes the buffer is dropped.
class TTapLineAssembler {
 public:
  static constexpr size_t kCapacity = 512;
  void Push(const uint8_t* data, size_t size, uint8_t mode);
  // The next line without its CR; false when no CR is there.
  bool Next(std::string& line);
  void Clear() { buffer_.clear(); }
  size_t Pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// The outcome of a centre's line for the session.
enum class TTapReply : uint8_t { kOther, kIdPrompt, kAck, kNegative, kGoAhead, kDisconnect };
TTapReply TapReadReply(std::string_view line);
