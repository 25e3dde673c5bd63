/*
 * Writes the query for one name and reads a datagram as the answer to it. Both directions pass the
 * name through DnsQueryName, so the question echoed by the server is compared with the same
 * normalised text that was sent. ParseDnsAnswer walks the datagram with one position that
 * ReadDnsName moves past each name, and checks the remaining size before it reads the fixed fields
 * behind that name.
 */
#include "net/dns/frames.h"

#include "kernel/buffer.h"
#include "kernel/fields.h"

namespace {

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool AppendU16(TBuffer& out, uint16_t v) {
  return out.AppendByte(static_cast<uint8_t>(v >> 8)) && out.AppendByte(static_cast<uint8_t>(v));
}

}  // namespace

bool DnsQueryName(std::string_view name, std::string& asked) {
  asked.clear();
  size_t encoded = 1;  // the root byte
  int labels = 0;
  while (labels < kDnsMaxLabels) {
    size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    // "a..b" is therefore asked as "a", while ".a" leaves no label and fails.
    if (label.empty()) break;
    if (label.size() > 63) return false;
    encoded += 1 + label.size();
    if (encoded > kDnsMaxName) return false;
    if (!asked.empty()) asked += '.';
    asked += label;
    ++labels;
    // Must leave before the remove_prefix below: npos + 1 wraps to 0 and the last label would be
    // read again.
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return labels > 0;
}

bool AppendDnsQuery(TBuffer& out, uint16_t id, std::string_view name) {
  std::string asked;
  // Checked before the first append, so a name that cannot be asked leaves the buffer as it was. A
  // failed append can leave part of a query in it.
  if (!DnsQueryName(name, asked)) return false;
  bool ok = AppendU16(out, id) && AppendU16(out, kDnsFlagRecursion) && AppendU16(out, 1) &&
            AppendU16(out, 0) && AppendU16(out, 0) && AppendU16(out, 0);
  std::string_view rest = asked;
  while (ok && !rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    // The length is at most 63, so its top two bits are clear and it cannot be read as a pointer.
    ok = out.AppendByte(static_cast<uint8_t>(label.size())) && out.AppendStr(label);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return ok && out.AppendByte(0) && AppendU16(out, kDnsTypeA) && AppendU16(out, kDnsClassIn);
}

bool ReadDnsName(const uint8_t* data, size_t size, size_t& pos, std::string& name) {
  name.clear();
  size_t at = pos;
  size_t resume = 0;  // where reading goes on after the first pointer; 0 while none was met
  int hops = 0;
  while (true) {
    if (at >= size) return false;
    uint8_t b = data[at];
    if (b == 0) {
      // 0 can stand for "no pointer met" because a resume position is at least 2. pos is written
      // only here, so a failed read leaves it unchanged.
      pos = resume != 0 ? resume : at + 1;
      return true;
    }
    if ((b & 0xC0) == 0xC0) {
      if (at + 1 >= size) return false;
      // Bytes C0 0C give target 12. The backward test alone does not end a loop, because labels
      // read after the jump can lead up to the same pointer again; the hop count does.
      size_t target = static_cast<size_t>((b & 0x3F) << 8 | data[at + 1]);
      // A pointer leads back to a name read earlier; one that does not cannot end.
      if (target >= at || ++hops > kDnsMaxPointerHops) return false;
      if (resume == 0) resume = at + 2;
      at = target;
      continue;
    }
    if ((b & 0xC0) != 0) return false;  // the reserved label kinds
    if (at + 1 + b > size) return false;
    // A name at the limit gets no more text, but the walk goes on to find where it ends.
    if (name.size() < kDnsMaxName) {
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(data + at + 1), b);
      name = CutText(name, kDnsMaxName);
    }
    at += 1 + b;
  }
}

TDnsAnswer ParseDnsAnswer(const uint8_t* data, size_t size, uint16_t id, std::string_view name) {
  TDnsAnswer a;
  if (data == nullptr || size < kDnsHeaderSize || U16(data) != id) return a;
  uint16_t flags = U16(data + 2);
  if ((flags & kDnsFlagResponse) == 0) {
    a.Kind = TDnsAnswer::kNotAnswer;
    return a;
  }
  uint16_t questions = U16(data + 4);
  uint16_t answers = U16(data + 6);
  size_t pos = kDnsHeaderSize;
  std::string asked;
  // "host." becomes "host" here, which matches the form without a trailing dot that ReadDnsName
  // builds.
  DnsQueryName(name, asked);
  std::string read;
  // The answer repeats our one question; an answer to another question is not ours.
  for (uint16_t i = 0; i < questions; ++i) {
    if (!ReadDnsName(data, size, pos, read) || pos + 4 > size) {
      a.Kind = TDnsAnswer::kMalformed;
      return a;
    }
    if (i == 0 &&
        (!SameText(read, asked) || U16(data + pos) != kDnsTypeA || U16(data + pos + 2) != kDnsClassIn))
      return a;
    pos += 4;
  }
  a.Code = static_cast<uint8_t>(flags & 0x000F);
  // Some servers leave the question out of an error answer; an address comes only with our question.
  if (questions == 0 && a.Code == 0) return a;
  if (a.Code != 0) {
    a.Kind = TDnsAnswer::kCode;
    return a;
  }
  // A datagram that runs out after an A record gives no address: nothing of it is trusted.
  auto malformed = [&a] {
    a.Kind = TDnsAnswer::kMalformed;
    a.HasAddress = false;
    a.Address = 0;
    return a;
  };
  for (uint16_t i = 0; i < answers; ++i) {
    // The 10 bytes are type, class, a four-byte time to live, which is not used, and the data
    // length.
    if (!ReadDnsName(data, size, pos, read) || pos + 10 > size) return malformed();
    uint16_t type = U16(data + pos);
    uint16_t cls = U16(data + pos + 2);
    uint16_t length = U16(data + pos + 8);
    pos += 10;
    if (pos + length > size) return malformed();
    // Records of other types are stepped over by their length, and the owner name in read is not
    // compared.
    if (type == kDnsTypeA && cls == kDnsClassIn && length > 3) {
      // Widened first, because a byte of 128 or more shifted by 24 would overflow an int. Bytes
      // 127 0 0 1 give 0x7F000001.
      a.Address = static_cast<uint32_t>(data[pos]) << 24 | static_cast<uint32_t>(data[pos + 1]) << 16 |
                  static_cast<uint32_t>(data[pos + 2]) << 8 | data[pos + 3];
      a.HasAddress = true;
    }
    pos += length;
  }
  a.Kind = TDnsAnswer::kAnswered;
  return a;
}
