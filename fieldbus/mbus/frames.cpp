/*
 * Builds M-Bus request frames and recognises the answers in received bytes. The Request functions
 * choose the control octet, address and data, then leave the framing to BuildShortFrame or
 * BuildLongFrame, which add start, length, checksum and stop octets. In the other direction,
 * TReassembly::Append collects chunks in a bounded buffer, and CutAnswer judges a run of bytes as
 * a complete answer, refused, ignored or, with a default TCut, still incomplete. CutAnswer keeps
 * no state between calls, so it must be given the run from its first byte each time.
 */
#include "fieldbus/mbus/frames.h"

#include "kernel/conversions.h"

namespace mbus {

namespace {

void PutId(uint32_t id, uint8_t* at) {
  // Lowest octet first: 0x12345678 is stored as 78 56 34 12.
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(id >> (8 * k));
}

}  // namespace

std::string HexBars(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0) text += '|';
    text += ByteToHex(bytes[k]);
  }
  return text;
}

uint8_t CheckSum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  // The sum wraps modulo 256: FF and 02 give 01.
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

void BuildShortFrame(uint8_t c, uint8_t a, TFrame& out) {
  out.Bytes[0] = kStartShort;
  out.Bytes[1] = c;
  out.Bytes[2] = a;
  // Same result as CheckSum over the control and address octets, carry dropped: 5B + FE = 159 hex
  // gives 59.
  out.Bytes[3] = static_cast<uint8_t>(c + a);
  out.Bytes[4] = kStop;
  out.Size = 5;
}

bool BuildLongFrame(uint8_t c, uint8_t a, uint8_t ci, std::span<const uint8_t> data, TFrame& out) {
  // Refused before anything is written, so out keeps its former content.
  if (data.size() > kLongDataMax) return false;
  // The length counts control, address and CI octets besides the data, and must fit one octet.
  const uint8_t l = static_cast<uint8_t>(data.size() + 3);
  out.Bytes[0] = kStartLong;
  out.Bytes[1] = l;
  out.Bytes[2] = l;
  out.Bytes[3] = kStartLong;
  out.Bytes[4] = c;
  out.Bytes[5] = a;
  out.Bytes[6] = ci;
  for (size_t k = 0; k < data.size(); ++k) out.Bytes[7 + k] = data[k];
  // Sums from the control octet to the last data octet, so it has to follow the copy. With 2 data
  // octets l is 5: octets 4 to 8 are summed, the checksum goes to 9, the stop to 10, and Size is
  // 11.
  out.Bytes[7 + data.size()] = CheckSum({out.Bytes.data() + 4, static_cast<size_t>(l)});
  out.Bytes[8 + data.size()] = kStop;
  out.Size = 9 + data.size();
  return true;
}

void RequestSndNke(uint8_t address, TFrame& out) {
  BuildShortFrame(kCtrlSndNke, address, out);
}

void RequestReqUd2(uint8_t control, uint8_t address, TFrame& out) {
  BuildShortFrame(control, address, out);
}

void RequestReset(uint8_t address, bool sub_code, TFrame& out) {
  const uint8_t zero = 0;
  // Without the sub-code the span has length 0 and the frame is 9 octets; with it, one zero octet
  // follows the CI and the frame is 10.
  BuildLongFrame(kCtrlSndUd, address, kCiReset, {&zero, sub_code ? 1u : 0u}, out);
}

void RequestReadoutSelection(uint8_t address, TFrame& out) {
  std::array<uint8_t, 14> data{};
  for (size_t k = 0; k < 12; ++k) data[k] = 0xFF;
  data[12] = 0x08;
  data[13] = 0x7E;
  BuildLongFrame(kCtrlSndUd, address, kCiData, data, out);
}

void RequestSetPrimary(uint8_t address, uint8_t new_address, TFrame& out) {
  // 01 announces an 8-bit integer and 7A the bus address, so the new address is the value of one
  // data record.
  const uint8_t data[] = {0x01, 0x7A, new_address};
  BuildLongFrame(kCtrlSndUdFcb, address, kCiData, data, out);
}

void RequestSetPrimarySecondary(uint32_t identification, uint8_t new_address, TFrame& out) {
  // The FF octets are wildcards for manufacturer, version and medium; PutId replaces the four
  // leading zeros with the identification.
  uint8_t data[11] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x7A, new_address};
  PutId(identification, data);
  BuildLongFrame(kCtrlSndUdFcb, kAddressSelected, kCiData, data, out);
}

void RequestSelect(uint32_t identification, uint16_t manufacturer, uint8_t version, uint8_t medium,
                   const uint32_t* fabrication, TFrame& out) {
  uint8_t data[14] = {};
  PutId(identification, data);
  data[4] = static_cast<uint8_t>(manufacturer);
  data[5] = static_cast<uint8_t>(manufacturer >> 8);
  data[6] = version;
  data[7] = medium;
  size_t n = 8;
  // The fabrication number is an optional record after the 8-octet secondary address: 0C for eight
  // BCD digits, 78 for the number. With a null pointer n stays 8 and the rest of the array is not
  // sent.
  if (fabrication != nullptr) {
    data[8] = 0x0C;
    data[9] = 0x78;
    PutId(*fabrication, data + 10);
    n = 14;
  }
  BuildLongFrame(kCtrlSndUd, kAddressSelected, kCiSelect, {data, n}, out);
}

void RequestResetSelected(TFrame& out) {
  BuildLongFrame(kCtrlSndUd, kAddressSelected, kCiReset, {}, out);
}

void RequestResetWithIdentification(uint32_t identification, TFrame& out) {
  uint8_t data[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  PutId(identification, data);
  BuildLongFrame(kCtrlSndUdFcb, kAddressSelected, kCiReset, data, out);
}

void RequestRadioList(TFrame& out) {
  const uint8_t data[] = {0xB1, 0x00};
  BuildLongFrame(kCtrlSndUd, kAddressSelected, kCiReset, data, out);
}

void RequestExport(uint8_t address, uint8_t position, const uint8_t* value, TFrame& out) {
  // A null value is not read: the fourth element becomes a filler and the span below ends after
  // the position.
  const uint8_t data[] = {0x0F, 0x7F, position, value != nullptr ? *value : uint8_t{0}};
  BuildLongFrame(kCtrlSndUdFcb, address, kCiData, {data, value != nullptr ? 4u : 3u}, out);
}

TCut CutAnswer(std::span<const uint8_t> b, TAnswer& out) {
  // Cleared first, so an incomplete, ignored or refused run leaves no fields of an earlier answer.
  out = TAnswer{};
  if (b.empty()) return {};
  if (b.size() == 1 && b[0] == kAck) {
    out.Kind = kAnswerAck;
    out.C = kAck;
    return {kCutAnswer, ""};
  }
  // Without a stop octet at the end the frame cannot be complete; this block only decides whether
  // waiting still makes sense.
  if (b.back() != kStop) {
    // A byte that starts no frame never completes one; nor do more bytes than the frame announced.
    if (b[0] != kStartShort && b[0] != kStartLong && b[0] != kStartExtended) return {kCutIgnored, ""};
    if (b[0] == kStartShort && b.size() > 5) return {kCutRefused, "#LEN# "};
    if (b[0] == kStartLong && b.size() >= 4 && b.size() > b[1] + size_t{6}) return {kCutRefused, "#LEN# "};
    if (b[0] == kStartExtended && b.size() >= 4 && b.size() > (b[1] | size_t{b[2]} << 8) + 8)
      return {kCutRefused, "#LEN# "};
    return {};
  }
  // A last octet equal to the stop value may still be data in mid-frame, so each case checks the
  // length itself and returns a default TCut when octets are due.
  switch (b[0]) {
    case kStartShort:
      if (b.size() < 5) return {};
      if (b.size() > 5) return {kCutRefused, "#LEN# "};
      if (CheckSum(b.subspan(1, 2)) != b[3]) return {kCutRefused, "#CS# "};
      out.Kind = kAnswerShort;
      out.C = b[1];
      out.A = b[2];
      return {kCutAnswer, ""};
    case kStartLong: {
      if (b.size() < 4) return {};
      const size_t l = b[1];
      // Both length octets must agree, and a length below 3 has no room for control, address and
      // CI; it would also make l - 3 wrap below.
      if (b[2] != b[1] || b[3] != kStartLong || l < 3) return {kCutRefused, "#LEN# "};
      if (b.size() < l + 6) return {};
      if (b.size() > l + 6) return {kCutRefused, "#LEN# "};
      if (CheckSum(b.subspan(4, l)) != b[4 + l]) return {kCutRefused, "#CS# "};
      out.Kind = kAnswerLong;
      out.C = b[4];
      out.A = b[5];
      out.CI = b[6];
      out.Data = b.subspan(7, l - 3);
      return {kCutAnswer, ""};
    }
    case kStartExtended: {
      if (b.size() < 4) return {};
      // Two octets, low first, not counting control and address: 02 01 means 258, so the content
      // is 260 octets and the frame 266.
      const size_t l = b[1] | static_cast<size_t>(b[2]) << 8;
      if (b[3] != kStartExtended) return {kCutRefused, "#LEN# "};
      if (b.size() < l + 8) return {};
      if (b.size() > l + 8) return {kCutRefused, "#LEN# "};
      const std::span<const uint8_t> content = b.subspan(4, l + 2);
      if (CheckSum(content) != b[6 + l]) return {kCutRefused, "#CS# "};
      out.Kind = kAnswerExtended;
      out.C = content[0];
      out.A = content[1];
      // Data starts after the first 0F found past the control octet. When there is none, the
      // answer is still accepted and Data keeps its cleared value.
      for (size_t k = 1; k < content.size(); ++k) {
        if (content[k] == 0x0F) {
          out.Data = content.subspan(k + 1);
          break;
        }
      }
      return {kCutAnswer, ""};
    }
    default:
      return {kCutIgnored, ""};
  }
}

bool TReassembly::Append(std::span<const uint8_t> chunk) {
  // A lone acknowledge restarts the buffer, so it stands there alone, as CutAnswer requires, and
  // fits even when the buffer was full.
  if (chunk.size() == 1 && chunk[0] == kAck) size_ = 0;
  // Compares with the free space, which cannot wrap because size_ stays within the buffer. A chunk
  // too large is dropped whole, together with what was collected before.
  if (chunk.size() > bytes_.size() - size_) {
    size_ = 0;
    return false;
  }
  for (uint8_t b : chunk) bytes_[size_++] = b;
  return true;
}

}  // namespace mbus
