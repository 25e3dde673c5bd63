/*
 * Turns received bytes into APDUs and their fields, and builds the six octets that start each
 * frame sent. CutApdu looks at the front of a buffer and tells the caller how much to drop; a
 * whole APDU then goes to ReadControl and, for an I-frame, to ReadAsduHeader, which gives the
 * offset where the objects begin. The functions keep no state, so sequence numbers, buffers and
 * octet sizes belong to the caller.
 */
#include "fieldbus/iec104/frames.h"

#include <algorithm>

namespace iec104 {

TCut CutApdu(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (bytes[0] != kStartOctet) {
    const auto start = std::find(bytes.begin(), bytes.end(), kStartOctet);
    // With no start octet present, find gives the end and all the bytes are dropped.
    return {kCutSkipped, static_cast<size_t>(start - bytes.begin())};
  }
  if (bytes.size() < 2) return {};
  const size_t length = bytes[1];
  if (length > kLengthMax) return {kCutRefused, 1};
  if (bytes.size() < 2 + length) return {};
  // A length of 3 makes five octets, under the minimum, and is reported with its size so that the
  // caller can drop it whole.
  return {length + 2 < kApduMin ? kCutShort : kCutApdu, length + 2};
}

TControl ReadControl(std::span<const uint8_t> apdu) {
  TControl c;
  if (apdu.size() < kApduMin) return c;
  const auto word = [&](size_t at) { return static_cast<uint16_t>(apdu[at] | apdu[at + 1] << 8); };
  if ((apdu[2] & 1) == 0) {
    c.Kind = kFrameI;
    c.SendSeq = static_cast<uint16_t>(word(2) >> 1);
    c.ReceiveSeq = static_cast<uint16_t>(word(4) >> 1);
  } else if ((apdu[2] & 3) == 1) {
    c.Kind = kFrameS;
    c.ReceiveSeq = static_cast<uint16_t>(word(4) >> 1);
  } else {
    c.Kind = kFrameU;
    c.Function = apdu[2];
  }
  return c;
}

TShortFrame BuildU(uint8_t function) {
  return {kStartOctet, 4, function, 0, 0, 0};
}

TShortFrame BuildS(uint16_t receive_seq) {
  // The number sits above bit 0: 300 becomes 600, sent as 0x58 0x02.
  const auto nr = static_cast<uint16_t>((receive_seq % kSequenceModulo) << 1);
  return {kStartOctet, 4, 1, 0, static_cast<uint8_t>(nr), static_cast<uint8_t>(nr >> 8)};
}

TShortFrame BuildIHeader(size_t asdu_size, uint16_t send_seq, uint16_t receive_seq) {
  const auto ns = static_cast<uint16_t>((send_seq % kSequenceModulo) << 1);
  const auto nr = static_cast<uint16_t>((receive_seq % kSequenceModulo) << 1);
  // The size is capped before the control field is added, so the sum is at most 249 + 4 = 253 and
  // fits the octet.
  const auto length = static_cast<uint8_t>(std::min(asdu_size, kLengthMax - 4) + 4);
  return {kStartOctet,
          length,
          static_cast<uint8_t>(ns),
          static_cast<uint8_t>(ns >> 8),
          static_cast<uint8_t>(nr),
          static_cast<uint8_t>(nr >> 8)};
}

bool ReadNumber(std::span<const uint8_t> bytes, size_t at, size_t size, uint32_t& out) {
  // The offset is tested before the subtraction, which would otherwise wrap round for an offset
  // past the end.
  if (size > 4 || at > bytes.size() || bytes.size() - at < size) return false;
  out = 0;
  for (size_t i = size; i > 0; --i) out = out << 8 | bytes[at + i - 1];
  return true;
}

size_t PutNumber(std::span<uint8_t> out, size_t at, uint32_t value, size_t size) {
  for (size_t i = 0; i < size && at < out.size(); ++i, ++at) out[at] = static_cast<uint8_t>(value >> (8 * i));
  return at;
}

bool ReadAsduHeader(std::span<const uint8_t> apdu, const TLayout& layout, TAsduHeader& out) {
  if (layout.CauseSize < 1 || layout.CauseSize > 2 || layout.CommonSize < 1 || layout.CommonSize > 2)
    return false;
  if (apdu.size() < kApduMin + layout.HeaderSize()) return false;
  size_t at = kApduMin;
  out.Type = apdu[at++];
  out.Qualifier = apdu[at++];
  out.Cause = apdu[at++];
  out.Originator = layout.CauseSize == 2 ? apdu[at++] : 0;
  uint32_t common = 0;
  ReadNumber(apdu, at, layout.CommonSize, common);
  at += layout.CommonSize;
  out.Common = static_cast<uint16_t>(common);
  out.Broadcast = out.Common == layout.Broadcast();
  out.ObjectAt = at;
  return true;
}

size_t ReceivedElementSize(uint8_t type) {
  switch (type) {
    case kTypeSetPointScaled:
      return 3;
    case kTypeSetPointFloat:
      return 5;
    case kTypeBitstringCommand:
      return 4;
    case kTypeClockSync:
      return 7;
    default:
      return 1;
  }
}

}  // namespace iec104
