#include "fieldbus/meters/euridis/frames.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/conversions.h"

namespace euridis {

TAddress PackAddress(std::string_view digits) {
  std::array<char, kAddressDigits> text{};
  text.fill('9');
  std::copy_n(digits.begin(), std::min(digits.size(), kAddressDigits), text.begin());
  TAddress out{};
  for (size_t i = 0; i < kAddressBytes; ++i) {
    const size_t pair = (kAddressBytes - 1 - i) * 2;
    const int high = DecodeHexDigit(text[pair], kHexAnyCase);
    const int low = DecodeHexDigit(text[pair + 1], kHexAnyCase);
    out[i] = static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
  }
  return out;
}

uint8_t RequestCode(int kind) {
  switch (kind) {
    case 0:
      return 0x11;
    case 2:
    case 4:
      return 0x12;
    case 3:
      return 0x30;
    default:
      return 0x70;
  }
}

uint16_t Crc(std::span<const uint8_t> bytes) {
  return Crc16Update(0, bytes.data(), bytes.size());
}

TRequest BuildRequest(const TAddress& address, int kind) {
  TRequest r{};
  r[0] = static_cast<uint8_t>(kRequestSize);
  std::copy(address.begin(), address.end(), r.begin() + 1);
  r[7] = 0x00;
  r[8] = 0x01;
  r[9] = RequestCode(kind);
  const uint16_t crc = Crc(std::span<const uint8_t>(r.data(), kRequestSize - 2));
  r[10] = static_cast<uint8_t>(crc & 0xFF);
  r[11] = static_cast<uint8_t>(crc >> 8);
  return r;
}

void TReassembly::Append(std::span<const uint8_t> bytes) {
  const size_t n = std::min(bytes.size(), kBufferMax - size_);
  std::copy_n(bytes.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += n;
}

bool TReassembly::Cut(std::array<uint8_t, kBufferMax>& answer, size_t& size, size_t& dropped) {
  size = 0;
  dropped = 0;
  while (size_ > 0 && bytes_[0] <= size_) {
    // The length byte counts the whole frame: leading zero bytes leave a CRC-16/ARC unchanged, so a valid
    // CRC alone would take them for a frame.
    if (size_ >= 3 && bytes_[0] == size_ && Crc16Update(0, bytes_.data(), size_) == 0) {
      size = size_ - 3;
      std::copy_n(bytes_.begin() + 1, size, answer.begin());
      size_ = 0;
      return true;
    }
    std::copy(bytes_.begin() + 1, bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.begin());
    --size_;
    ++dropped;
  }
  // The first byte waits for more, but a stray or corrupted byte may never be followed by that many: a frame
  // that closes the buffer further on is taken, the bytes before it dropped.
  for (size_t at = 1; size_ >= 3 && at + 3 <= size_; ++at) {
    if (bytes_[at] != size_ - at || Crc16Update(0, bytes_.data() + at, size_ - at) != 0) continue;
    size = size_ - at - 3;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at + 1), size, answer.begin());
    dropped += at;
    size_ = 0;
    return true;
  }
  // A full buffer that never forms a frame would stop every later reception: it is emptied.
  if (size_ == kBufferMax) {
    dropped += size_;
    size_ = 0;
  }
  return false;
}

bool ValueAt(std::span<const uint8_t> data, size_t offset, size_t count, uint32_t& value) {
  value = 0;
  if (offset + count > data.size()) return false;
  for (size_t i = std::min<size_t>(count, 4); i > 0; --i) value = (value << 8) | data[offset + i - 1];
  return true;
}

bool AddressInconsistent(std::string_view address, int kind) {
  if (address.size() < 6) return false;
  const char a = address[4], b = address[5];
  if (a < '0' || a > '9' || b < '0' || b > '9') return true;
  switch ((a - '0') * 10 + (b - '0')) {
    case 1:
    case 5:
    case 9:
    case 15:
      return kind != 0;
    case 3:
      return kind != 1;
    case 4:
      return kind < 2 || kind > 4;
    case 53:
      return kind != 5;
    default:
      return true;
  }
}

}  // namespace euridis
