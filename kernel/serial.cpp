/*
 * Carries bytes between protocol code and a device through two rings, one for each direction. A
 * concrete port's Receive fills the receive ring through PushRxByte, and the owner empties it with
 * GetByte, ReadAll or ReadLine. The Put methods fill the transmit ring, which a concrete Transmit
 * drains with PopTxByte or with TxBlock followed by TxConsume. Adding moves the write index,
 * taking moves the read index, and equal indexes mean that nothing waits.
 */
#include "kernel/serial.h"

#include <algorithm>
#include <new>

#include "kernel/buffer.h"
#include "kernel/fields.h"

namespace {

std::vector<uint8_t> MakeRing(uint32_t size) {
  try {
    // A failed allocation becomes an empty ring instead of an exception, so the constructor still
    // completes and Create can record result 11.
    return std::vector<uint8_t>(size);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

uint16_t SerialPortNumber(std::string_view name) {
  // The third character is not checked. "COM12" gives 12, "COM123" also gives 12, and "COM" has no
  // digits, so the clamp gives 1.
  if (name.size() < 2 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o')) return 0;
  int n = 0;
  for (size_t i = 3; i < 5 && i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    n = n * 10 + (name[i] - '0');
  return static_cast<uint16_t>(std::clamp(n, 1, 99));
}

uint32_t TSerial::TRing::Count() const {
  if (Bytes.empty()) return 0;
  // With 8 bytes, Read 6 and Write 2, the waiting bytes are at 6, 7, 0 and 1: 8 - 6 + 2 = 4.
  return Write >= Read ? Write - Read : static_cast<uint32_t>(Bytes.size()) - Read + Write;
}

TSerial::TSerial(std::string_view name, const TSerialNotify& notify, uint32_t rx_size, uint32_t tx_size,
                 const TSerialSettings& settings)
    : name_(CutText(name, 15)), number_(SerialPortNumber(name_)), settings_(settings), notify_(notify) {
  rx_.Bytes = MakeRing(rx_size);
  tx_.Bytes = MakeRing(tx_size);
}

TSerial::~TSerial() {
  notify_ = TSerialNotify();
}

void TSerial::Poll() {
  Receive();
  // Depends on what is waiting, not on what just arrived: bytes the owner leaves in the ring cause
  // another call at the next Poll. Transmit comes last so that an answer queued in the callback
  // can leave in the same cycle.
  if (notify_ && RxCount() > 0) notify_(this);
  Transmit();
}

void TSerial::ClearRx() {
  rx_.Read = rx_.Write = 0;
}

void TSerial::ClearTx() {
  tx_.Read = tx_.Write = 0;
}

void TSerial::PushRxByte(uint8_t b) {
  if (rx_.Empty()) return;
  rx_.Bytes[rx_.Write] = b;
  rx_.Write = rx_.Next(rx_.Write);
}

bool TSerial::PopTxByte(uint8_t& b) {
  if (tx_.Empty() || tx_.Read == tx_.Write) return false;
  b = tx_.Bytes[tx_.Read];
  tx_.Read = tx_.Next(tx_.Read);
  return true;
}

uint32_t TSerial::TxBlock(const uint8_t*& data) const {
  data = nullptr;
  if (tx_.Empty() || tx_.Read == tx_.Write) return 0;
  data = tx_.Bytes.data() + tx_.Read;
  // With 8 bytes, Read 6 and Write 2, this gives only the 2 bytes up to the end; after
  // TxConsume(2) the next call gives the 2 at the start.
  return tx_.Write > tx_.Read ? tx_.Write - tx_.Read : static_cast<uint32_t>(tx_.Bytes.size()) - tx_.Read;
}

void TSerial::TxConsume(uint32_t n) {
  if (tx_.Empty()) return;
  // Capped so that the read index cannot pass the write index, which would make old bytes count as
  // waiting.
  n = std::min(n, TxPending());
  tx_.Read = static_cast<uint32_t>((tx_.Read + n) % tx_.Bytes.size());
}

uint32_t TSerial::RxCount() const {
  return rx_.Count();
}

uint8_t TSerial::GetByte(uint8_t& b) {
  b = 0;
  if (rx_.Empty()) return 11;
  if (rx_.Read == rx_.Write) return 1;
  b = rx_.Bytes[rx_.Read];
  rx_.Read = rx_.Next(rx_.Read);
  ++received_;
  return 0;
}

uint8_t TSerial::PeekByte(uint8_t& b, uint32_t n) const {
  b = 0;
  if (rx_.Empty()) return 11;
  // n is an offset from the oldest waiting byte, so 0 looks at the byte GetByte would take next.
  if (RxCount() < n + 1) return 1;
  b = rx_.Bytes[(rx_.Read + n) % rx_.Bytes.size()];
  return 0;
}

uint8_t TSerial::ReadAll(TBuffer* buffer) {
  if (rx_.Empty() || buffer == nullptr) return 11;
  uint32_t n = RxCount();
  if (n == 0) return 1;
  uint32_t size = static_cast<uint32_t>(rx_.Bytes.size());
  // Waiting bytes that wrap are appended in two pieces. The read index moves only after both
  // succeed, so a failed append leaves them all in the ring.
  uint32_t first = std::min(n, size - rx_.Read);
  if (!buffer->Append(rx_.Bytes.data() + rx_.Read, first)) return 11;
  if (n > first && !buffer->Append(rx_.Bytes.data(), n - first)) return 11;
  rx_.Read = (rx_.Read + n) % size;
  received_ += static_cast<int32_t>(n);
  return 0;
}

bool TSerial::ReadLine(TBuffer* buffer, uint8_t terminator, bool drop_tabs, bool drop_controls) {
  if (rx_.Empty() || buffer == nullptr) return true;
  uint32_t n = RxCount();
  if (n == 0) return true;
  uint32_t size = static_cast<uint32_t>(rx_.Bytes.size());
  uint32_t end = 0;
  bool found = false;
  for (uint32_t i = 0; i < n; ++i)
    if (rx_.Bytes[(rx_.Read + i) % size] == terminator) {
      // The terminator belongs to the line and reaches the buffer too, unless drop_controls
      // filters it out.
      end = i + 1;
      found = true;
      break;
    }
  buffer->Reset();
  if (!found) return true;
  for (uint32_t i = 0; i < end; ++i) {
    uint8_t c = rx_.Bytes[(rx_.Read + i) % size];
    if (c == 9 && drop_tabs) continue;
    if (c < 32 && drop_controls) continue;
    buffer->AppendByte(c);
  }
  rx_.Read = (rx_.Read + end) % size;
  // Counts the bytes kept, not those the filters dropped.
  received_ += static_cast<int32_t>(buffer->Size());
  return false;
}

uint32_t TSerial::TxPending() const {
  return tx_.Count();
}

uint32_t TSerial::TxRoom() const {
  if (tx_.Empty()) return 0;
  // One place stays free, because a completely full ring would have equal indexes and look empty.
  return static_cast<uint32_t>(tx_.Bytes.size()) - TxPending() - 1;
}

uint8_t TSerial::PutByte(uint8_t b) {
  if (tx_.Empty()) return 11;
  tx_.Bytes[tx_.Write] = b;
  tx_.Write = tx_.Next(tx_.Write);
  ++transmitted_;
  return 0;
}

uint8_t TSerial::PutBytes(const void* data, uint32_t n) {
  if (data == nullptr) return 11;
  if (n == 0) return 0;
  if (tx_.Empty()) return 11;
  // All or nothing: without room for the whole block, no byte is queued.
  if (TxRoom() < n) return 2;
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < n; ++i)
    if (uint8_t r = PutByte(p[i]); r != 0) return r;
  return 0;
}

uint8_t TSerial::PutString(std::string_view s) {
  if (s.empty()) return 0;
  return PutBytes(s.data(), static_cast<uint32_t>(std::min<size_t>(s.size(), 255)));
}

uint8_t TSerial::PutBuffer(TBuffer* buffer) {
  if (buffer == nullptr) return 11;
  if (buffer->Size() == 0) return 0;
  if (tx_.Empty()) return 11;
  uint32_t room = TxRoom();
  if (room <= 1) return 2;
  // May queue only part of the buffer and still answers 0. The queued bytes are removed from it,
  // so the caller repeats the call while the buffer has content.
  uint32_t n = std::min(buffer->Size(), room - 1);
  for (uint32_t i = 0; i < n; ++i) PutByte(buffer->Data()[i]);
  buffer->DeleteRange(0, n, false);
  return 0;
}
