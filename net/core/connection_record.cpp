/*
 * Moves typed values in and out of the fixed 400-byte settings record. The integer and string
 * helpers do the offset work for the accessors and check no offset themselves, so callers must
 * pass offsets whose field lies inside the record. The call-request functions use those accessors
 * to fill a record for an outgoing call.
 */
#include "net/core/connection_record.h"

#include <algorithm>

// The caller must provide room for 400 bytes at out; nothing here checks it.
void TConnectionRecord::StoreTo(uint8_t* out) const {
  std::copy(bytes_.begin(), bytes_.end(), out);
}

bool TConnectionRecord::LoadFrom(const uint8_t* data, size_t size) {
  if (data == nullptr || size != kSize) return false;
  std::copy(data, data + kSize, bytes_.begin());
  return true;
}

uint16_t TConnectionRecord::GetU16(size_t off) const {
  return static_cast<uint16_t>(bytes_[off] | (bytes_[off + 1] << 8));
}

uint32_t TConnectionRecord::GetU32(size_t off) const {
  // Each byte is widened before shifting, since a top byte of 0x80 or more shifted by 24 would
  // overflow a signed int.
  return static_cast<uint32_t>(bytes_[off]) | (static_cast<uint32_t>(bytes_[off + 1]) << 8) |
         (static_cast<uint32_t>(bytes_[off + 2]) << 16) | (static_cast<uint32_t>(bytes_[off + 3]) << 24);
}

void TConnectionRecord::PutU16(size_t off, uint16_t v) {
  bytes_[off] = static_cast<uint8_t>(v);
  bytes_[off + 1] = static_cast<uint8_t>(v >> 8);
}

void TConnectionRecord::PutU32(size_t off, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) bytes_[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string TConnectionRecord::GetStr(size_t off, size_t width) const {
  // A length byte that claims more than the field holds (a record from outside) is cut to the field.
  size_t n = std::min<size_t>(bytes_[off], width - 1);
  return std::string(reinterpret_cast<const char*>(&bytes_[off + 1]), n);
}

void TConnectionRecord::PutStr(size_t off, size_t width, std::string_view s) {
  // One byte of the width goes to the length: a 20-character password in the 16-byte field keeps
  // 15, and the fill below is then empty.
  size_t n = std::min(s.size(), width - 1);
  bytes_[off] = static_cast<uint8_t>(n);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n),
            bytes_.begin() + static_cast<std::ptrdiff_t>(off + 1));
  // The rest of the field is zeroed so that equal settings give equal records.
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(off + 1 + n),
            bytes_.begin() + static_cast<std::ptrdiff_t>(off + width), 0);
}

void ClearCallRequest(TConnectionRecord& record) {
  record.Clear();
}

void InitCallRequest(int32_t net_class_id, uint8_t protocol, std::string_view identity,
                     std::string_view login, std::string_view password, std::string_view logon, uint8_t kind,
                     uint8_t peer_kind, TConnectionRecord& record) {
  // Clearing first also zeroes ports, address and transport, so callers set those afterwards.
  record.Clear();
  record.SetNetClassId(net_class_id);
  record.SetProtocol(protocol);
  record.SetIdentity(identity);
  record.SetLogin(login);
  record.SetPSW(password);
  record.SetLogOn(logon);
  record.SetKind(kind);
  record.SetPeerKind(peer_kind);
  record.SetActionId(0);
}
