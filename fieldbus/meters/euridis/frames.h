// The Euridis bus codec: the request to a meter (length byte, packed address, request code, CRC-16/ARC low
// byte first), the cutting of answers out of the received bytes, and the reading of a value out of the
// answer data. Every function is bounded: the accumulation buffer holds at most kEuridisBufferMax bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace euridis {

constexpr size_t kAddressBytes = 6;
constexpr size_t kAddressDigits = 12;
constexpr size_t kRequestSize = 12;
constexpr size_t kBufferMax = 512;
// Answer layout (after the length byte, before the CRC).
constexpr size_t kAnswerStatus = 7;
constexpr size_t kAnswerData = 9;
constexpr uint8_t kStatusValid = 2;
constexpr size_t kDataMax = 255;

using TAddress = std::array<uint8_t, kAddressBytes>;
using TRequest = std::array<uint8_t, kRequestSize>;

// The 12 address digits (a shorter text completed on the right with "9", a longer one cut) taken in pairs,
// last pair first, each pair read as two hexadecimal digits.
TAddress PackAddress(std::string_view digits);
// The request code of a meter kind: 0 -> 0x11, 2 and 4 -> 0x12, 3 -> 0x30, any other -> 0x70.
uint8_t RequestCode(int kind);
// The whole request with its CRC.
TRequest BuildRequest(const TAddress& address, int kind);
// CRC-16/ARC (reflected 0xA001, start 0) of the bytes.
uint16_t Crc(std::span<const uint8_t> bytes);

// The receive accumulation buffer: Append adds bytes (what does not fit is dropped), Cut looks for a frame
// at the start: while the first byte L is not above the buffered length, either the buffer is one frame (L
// its length, its CRC valid: an answer, the bytes between the length byte and the CRC) or its first byte is
// dropped. When the first byte waits for more bytes, a frame that ends the buffer further on is taken all
// the same: a corrupted byte does not hold up the answer behind it.
class TReassembly {
 public:
  void Append(std::span<const uint8_t> bytes);
  // True with an answer in `answer` (copied out; the buffer is then emptied); `dropped` counts the bytes
  // dropped on the way.
  bool Cut(std::array<uint8_t, kBufferMax>& answer, size_t& size, size_t& dropped);
  void Clear() { size_ = 0; }
  size_t Size() const { return size_; }
  std::span<const uint8_t> View() const { return {bytes_.data(), size_}; }

 private:
  std::array<uint8_t, kBufferMax> bytes_{};
  size_t size_ = 0;
};

// The unsigned little-endian integer of data bytes offset .. offset + count - 1 (at most 4 bytes count; the
// bytes past the fourth are not part of the value); false when the data hold fewer than offset + count bytes.
bool ValueAt(std::span<const uint8_t> data, size_t offset, size_t count, uint32_t& value);

// Whether the 5th and 6th address characters (the device code) disagree with the meter kind: codes 1, 5, 9
// and 15 go with kind 0, 3 with kind 1, 4 with kinds 2..4, 53 with kind 5; any other code disagrees. An
// address shorter than 6 characters (or empty) shows nothing.
bool AddressInconsistent(std::string_view address, int kind);

}  // namespace euridis
