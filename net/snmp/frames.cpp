/*
 * Translates SNMP messages between BER bytes and TSnmpMessage. Decoding works from the outside in:
 * the outer sequence, the PDU, the binding list and each binding are entered in turn, and
 * ReadHeader checks every length against the bytes of the enclosing range it is given. Encoding
 * works from the inside out, because a BER length stands before its content, so the content must
 * be complete first. Object identifiers are dotted text in the structures and are converted at the
 * edges. The functions share no state; everything passes through their arguments.
 */
#include "net/snmp/frames.h"

#include <algorithm>

#include "kernel/conversions.h"

namespace {

uint8_t ByteAt(std::string_view data, size_t pos) {
  // The cast keeps bytes of 0x80 and above from turning negative where char is signed. Callers
  // check pos first, as there is no bounds test here.
  return static_cast<uint8_t>(data[pos]);
}

void CutTo(std::string& text, size_t max) {
  if (text.size() > max) text.resize(max);
}

// Reads a primitive INTEGER element as a signed 32-bit value.
bool ReadInt32(std::string_view data, size_t& pos, int32_t& value) {
  uint8_t tag = 0;
  uint32_t length = 0;
  // Reads on a copy, so a refused element leaves pos where it was.
  size_t at = pos;
  if (!ReadHeader(data, at, tag, length) || tag != kBerInteger || length == 0 || length > 4) return false;
  // Starting from all ones extends the sign of short values: FB becomes -5, while 00 FB becomes
  // 251.
  uint32_t v = (ByteAt(data, at) & 0x80) != 0 ? 0xFFFFFFFFu : 0;
  for (uint32_t i = 0; i < length; ++i) v = (v << 8) | ByteAt(data, at + i);
  value = static_cast<int32_t>(v);
  pos = at + length;
  return true;
}

// Enters a constructed element of the tag: pos on its content, end behind it.
bool Enter(std::string_view data, size_t& pos, uint8_t want, size_t& end) {
  uint8_t tag = 0;
  uint32_t length = 0;
  // On a tag mismatch pos has already moved past the header, so a caller must give up on false and
  // not try another tag at the same position.
  if (!ReadHeader(data, pos, tag, length) || tag != want) return false;
  end = pos + length;
  return true;
}

// Reads one primitive element of any tag within [pos, end): its tag and content.
bool ReadPrimitive(std::string_view data, size_t& pos, size_t end, uint8_t& tag, std::string_view& content) {
  uint32_t length = 0;
  // Cutting the view at end, not at pos, keeps positions absolute while making end the limit for
  // the length check.
  if (!ReadHeader(data.substr(0, end), pos, tag, length)) return false;
  // A view into the received bytes, not a copy: it must not outlive them.
  content = data.substr(pos, length);
  pos += length;
  return true;
}

// Reads the binding list at pos within end. Past kSnmpBindingMax bindings the rest are still checked but
// no longer kept: the message is then marked as holding too many, its list kept as it came, and Bindings
// left empty.
bool DecodeBindings(std::string_view data, size_t pos, size_t end, TSnmpMessage& out) {
  size_t list_end = 0;
  std::string_view scope = data.substr(0, end);
  if (!Enter(scope, pos, kBerSequence, list_end)) return false;
  const size_t list_start = pos;
  std::vector<TSnmpBinding>& bindings = out.Bindings;
  TSnmpBinding b;
  while (pos < list_end) {
    // The 65th binding finds 64 stored and is the first one not kept.
    const bool keep = bindings.size() < kSnmpBindingMax;
    size_t bind_end = 0;
    if (!Enter(data.substr(0, list_end), pos, kBerSequence, bind_end)) return false;
    uint8_t tag = 0;
    std::string_view content;
    if (!ReadPrimitive(data, pos, bind_end, tag, content) || tag != kBerOid) return false;
    // OidBytesToText accepts empty content as an empty text, so an empty identifier has to be
    // refused here.
    if (content.empty() || !OidBytesToText(content, b.Oid)) return false;
    if (!ReadPrimitive(data, pos, bind_end, b.Tag, content)) return false;
    // A binding holds exactly a name and a value; further bytes inside it make the whole message
    // invalid.
    if (pos != bind_end) return false;
    if (keep) {
      b.Content = std::string(content);
      bindings.push_back(std::move(b));
      // The moved-from strings have no defined content, so the next round starts with a fresh
      // binding.
      b = TSnmpBinding();
    } else {
      out.TooManyBindings = true;
    }
  }
  if (pos != list_end) return false;
  if (out.TooManyBindings) {
    bindings.clear();
    out.BindingList = std::string(data.substr(list_start, list_end - list_start));
  }
  return true;
}

// The message around a binding list already encoded (the content of its SEQUENCE); false past
// kSnmpMessageMax.
bool WrapMessage(const TSnmpMessage& message, std::string_view list, std::string& out) {
  std::string pdu;
  AppendElement(pdu, kBerInteger, BerIntegerContent(message.RequestId));
  AppendElement(pdu, kBerInteger, BerIntegerContent(message.ErrorStatus));
  AppendElement(pdu, kBerInteger, BerIntegerContent(message.ErrorIndex));
  AppendElement(pdu, kBerSequence, list);
  std::string body;
  AppendElement(body, kBerInteger, BerIntegerContent(message.Version));
  AppendElement(body, kBerOctetString, message.Community);
  AppendElement(body, message.Pdu, pdu);
  // The message is written to out even when it is too large; use it only after a true result.
  out.clear();
  AppendElement(out, kBerSequence, body);
  return out.size() <= kSnmpMessageMax;
}

}  // namespace

// ---- BER primitives

void EncodeSubIdentifier(uint32_t value, std::string& out) {
  // Five groups of seven bits hold any 32-bit value.
  char groups[5];
  int n = 0;
  // The loop runs at least once, so 0 still gives one byte. Groups are collected lowest first and
  // written in reverse: 300 is collected as 2C, 02 and written as 82 2C.
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 0) {
    --n;
    out.push_back(static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0)));
  }
}

bool DecodeSubIdentifier(std::string_view data, size_t& pos, uint32_t& value) {
  // The 64-bit accumulator lets the value exceed 32 bits for a moment, so the test below sees the
  // overflow instead of a wrapped number.
  uint64_t v = 0;
  size_t at = pos;
  while (at < data.size()) {
    uint8_t b = ByteAt(data, at++);
    v = (v << 7) | (b & 0x7F);
    if (v > 0xFFFFFFFFu) return false;
    if ((b & 0x80) == 0) {
      value = static_cast<uint32_t>(v);
      pos = at;
      return true;
    }
  }
  // The data ended while bit 7 still announced another byte; pos is unchanged.
  return false;
}

bool DecodeLength(std::string_view data, size_t& pos, uint32_t& length) {
  if (pos >= data.size()) return false;
  uint8_t first = ByteAt(data, pos);
  if (first < 0x80) {
    length = first;
    ++pos;
    return true;
  }
  // The low seven bits count the length bytes that follow: 82 01 2C has two and gives 300. A lone
  // 80 has none and gives 0.
  size_t n = first & 0x7F;
  if (n > 4 || pos + 1 + n > data.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | ByteAt(data, pos + 1 + i);
  length = v;
  pos += 1 + n;
  return true;
}

bool ReadHeader(std::string_view data, size_t& pos, uint8_t& tag, uint32_t& length) {
  if (pos >= data.size()) return false;
  size_t at = pos;
  uint8_t t = ByteAt(data, at++);
  if ((t & 0x1F) == 0x1F) return false;
  uint32_t n = 0;
  // Compares with the bytes that remain rather than adding the length to the position, so a huge
  // length cannot wrap around.
  if (!DecodeLength(data, at, n) || n > data.size() - at) return false;
  tag = t;
  length = n;
  pos = at;
  return true;
}

bool ReadElement(std::string_view data, size_t& pos, uint8_t& tag, std::string& text) {
  tag = kBerNull;
  text.clear();
  if (pos >= data.size()) return true;
  size_t at = pos;
  uint32_t length = 0;
  if (!ReadHeader(data, at, tag, length)) {
    // ReadHeader leaves tag alone when it fails, so the raw byte is fetched for the caller here.
    tag = ByteAt(data, pos);
    return false;
  }
  std::string_view content = data.substr(at, length);
  if ((tag & kBerConstructed) != 0) {
    text.assign(content.substr(0, kBerTextMax));
    // Only the header is consumed, so repeated calls walk through nested elements one after
    // another, without the caller tracking depth.
    pos = at;
    return true;
  }
  text = BerValueText(tag, content);
  pos = at + length;
  return true;
}

std::string BerValueText(uint8_t tag, std::string_view content) {
  std::string text;
  switch (tag) {
    case kBerBoolean:
    case kBerInteger:
    case kBerEnumerated: {
      if (content.empty()) return "0";
      // Seeds the sign: FF 38 gives -200. Of content longer than eight bytes, the last eight
      // count.
      uint64_t v = (ByteAt(content, 0) & 0x80) != 0 ? ~uint64_t{0} : 0;
      for (char c : content) v = (v << 8) | static_cast<uint8_t>(c);
      return Int64ToStr(static_cast<int64_t>(v));
    }
    case kBerCounter32:
    case kBerGauge32:
    case kBerTimeTicks:
    case kBerUInteger32: {
      // Application integers are unsigned (a counter past 2^31 is not negative).
      uint32_t v = 0;
      // The leading 00 of a five-byte value is shifted out, so 00 FF FF FF FF gives 4294967295.
      for (char c : content) v = (v << 8) | static_cast<uint8_t>(c);
      return UIntToStr(v);
    }
    case kBerNull:
      return text;
    case kBerOid:
      // A failed conversion can leave the arcs read so far, which are cleared so that no partial
      // identifier is shown.
      if (!OidBytesToText(content, text)) text.clear();
      return text;
    case kBerIpAddress:
      for (size_t i = 0; i < content.size() && text.size() < kBerTextMax; ++i) {
        if (i > 0) text += '.';
        text += IntToStr(static_cast<uint8_t>(content[i]));
      }
      // The loop tests the size before adding a number, so the last one may run over the limit.
      CutTo(text, kBerTextMax);
      return text;
    default:
      return std::string(content.substr(0, kBerTextMax));
  }
}

bool OidBytesToText(std::string_view content, std::string& text) {
  text.clear();
  size_t pos = 0;
  size_t count = 0;
  while (pos < content.size()) {
    uint32_t v = 0;
    if (!DecodeSubIdentifier(content, pos, v)) return false;
    if (count == 0) {
      // The first sub-identifier holds the first two arcs: 40 * first + second, the first at most 2.
      uint32_t first = v < 40 ? 0 : (v < 80 ? 1 : 2);
      // 2B is 43 and gives 1.3; 88 37 is 1079 and gives 2.999, since only the first arc 2 allows a
      // second arc above 39.
      text = UIntToStr(first) + "." + UIntToStr(v - 40 * first);
      count = 2;
    } else {
      if (++count > kOidSubIdMax) return false;
      // Once the text is full the arcs are still decoded and counted, so a fault further on is
      // refused all the same.
      if (text.size() < kBerTextMax) text += "." + UIntToStr(v);
    }
  }
  CutTo(text, kBerTextMax);
  return true;
}

bool ParseOid(std::string_view text, std::vector<uint32_t>& arcs) {
  // On a false result arcs may hold the part parsed so far.
  arcs.clear();
  if (!text.empty() && text[0] == '.') text.remove_prefix(1);
  if (text.empty()) return false;
  size_t pos = 0;
  while (true) {
    uint64_t v = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + static_cast<uint64_t>(text[pos] - '0');
      // Tested after each digit, so the 64-bit value cannot overflow however long the number is.
      if (v > 0xFFFFFFFFu) return false;
      ++pos;
      ++digits;
    }
    // No digits means an empty arc, as in "1..3" or after the trailing dot of "1.3.".
    if (digits == 0 || arcs.size() >= kOidSubIdMax) return false;
    arcs.push_back(static_cast<uint32_t>(v));
    if (pos == text.size()) break;
    if (text[pos] != '.') return false;
    ++pos;
  }
  if (arcs.size() < 2 || arcs[0] > 2) return false;
  // Folded as 40 * first + second, 1.40 would give 80, the same as 2.0.
  if (arcs[0] < 2 && arcs[1] >= 40) return false;
  // 80 plus the second arc must fit 32 bits, so 2.4294967215 is the highest accepted.
  if (arcs[0] == 2 && arcs[1] > 0xFFFFFFFFu - 80) return false;
  return true;
}

bool OidTextToBytes(std::string_view text, std::string& out) {
  std::vector<uint32_t> arcs;
  if (!ParseOid(text, arcs)) return false;
  out.clear();
  EncodeSubIdentifier(arcs[0] * 40 + arcs[1], out);
  for (size_t i = 2; i < arcs.size(); ++i) EncodeSubIdentifier(arcs[i], out);
  return true;
}

bool NormalizeOid(std::string_view text, std::string& out) {
  std::vector<uint32_t> arcs;
  if (!ParseOid(text, arcs)) return false;
  out.clear();
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) out += '.';
    // Printing the parsed numbers also removes leading zeros: ".1.3.06" becomes "1.3.6".
    out += UIntToStr(arcs[i]);
  }
  return true;
}

int CompareOid(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  // Compares numbers, not text, so 1.3.9 comes before 1.3.10.
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void AppendLength(std::string& out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  // Collected low byte first and written in reverse: 128 becomes 81 80 and 300 becomes 82 01 2C.
  char bytes[8];
  int n = 0;
  while (length != 0 && n < 8) {
    bytes[n++] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  out.push_back(static_cast<char>(0x80 | n));
  while (n > 0) out.push_back(bytes[--n]);
}

void AppendElement(std::string& out, uint8_t tag, std::string_view content) {
  out.push_back(static_cast<char>(tag));
  AppendLength(out, content.size());
  out.append(content);
}

std::string BerIntegerContent(int64_t value) {
  std::string out;
  auto v = static_cast<uint64_t>(value);
  int n = 8;
  // Drop leading bytes that only repeat the sign of the next one.
  while (n > 1) {
    // A 00 or FF goes only if the next byte shows the same sign: 128 stays 00 80, while -128
    // shrinks to 80. The last byte is always kept, so 0 gives 00.
    uint8_t top = static_cast<uint8_t>(v >> ((n - 1) * 8));
    uint8_t next_bit = static_cast<uint8_t>((v >> ((n - 2) * 8)) & 0x80);
    if ((top == 0x00 && next_bit == 0) || (top == 0xFF && next_bit != 0))
      --n;
    else
      break;
  }
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
  return out;
}

std::string BerUnsignedContent(uint32_t value) {
  // Widening to 64 bits first keeps the value positive, so 4294967295 takes five bytes, 00 FF FF
  // FF FF.
  return BerIntegerContent(static_cast<int64_t>(value));
}

// ---- SNMP messages

bool DecodeSnmpMessage(std::string_view data, TSnmpMessage& out) {
  // DecodeBindings appends to the list and only ever sets TooManyBindings, so both must start out
  // clean when a message object is used again.
  out = TSnmpMessage();
  size_t pos = 0;
  size_t end = 0;
  if (!Enter(data, pos, kBerSequence, end) || end != data.size()) return false;
  int32_t version = 0;
  // The version number itself is not checked here. An SNMPv3 message fails at the next element,
  // which is a SEQUENCE instead of the community.
  if (!ReadInt32(data, pos, version)) return false;
  out.Version = version;
  uint8_t tag = 0;
  std::string_view content;
  if (!ReadPrimitive(data, pos, end, tag, content) || tag != kBerOctetString ||
      content.size() > kSnmpCommunityMax)
    return false;
  out.Community = std::string(content);
  size_t pdu_end = 0;
  uint32_t pdu_length = 0;
  if (!ReadHeader(data, pos, tag, pdu_length) || tag < kSnmpGetRequest || tag > kSnmpReport) return false;
  out.Pdu = tag;
  pdu_end = pos + pdu_length;
  // The PDU has to end where the message ends, so nothing may follow it.
  if (pdu_end != end) return false;
  std::string_view pdu = data.substr(0, pdu_end);
  if (tag == kSnmpTrapV1) {
    // enterprise, agent address, generic trap, specific trap, time stamp: read past.
    for (int i = 0; i < 5; ++i)
      if (!ReadPrimitive(pdu, pos, pdu_end, tag, content)) return false;
  } else {
    if (!ReadInt32(pdu, pos, out.RequestId) || !ReadInt32(pdu, pos, out.ErrorStatus) ||
        !ReadInt32(pdu, pos, out.ErrorIndex))
      return false;
  }
  return DecodeBindings(data, pos, pdu_end, out);
}

bool EncodeSnmpMessage(const TSnmpMessage& message, std::string& out) {
  std::string list;
  std::string bind;
  std::string oid;
  for (const TSnmpBinding& b : message.Bindings) {
    if (!OidTextToBytes(b.Oid, oid)) return false;
    bind.clear();
    AppendElement(bind, kBerOid, oid);
    AppendElement(bind, b.Tag, b.Content);
    AppendElement(list, kBerSequence, bind);
    // Stops a long list early; the exact limit, with headers and community included, is tested by
    // WrapMessage.
    if (list.size() > kSnmpMessageMax) return false;
  }
  return WrapMessage(message, list, out);
}

bool EncodeSnmpTooBig(const TSnmpMessage& request, std::string& out) {
  TSnmpMessage answer;
  answer.Version = request.Version;
  answer.Community = request.Community;
  answer.Pdu = kSnmpGetResponse;
  answer.RequestId = request.RequestId;
  answer.ErrorStatus = kSnmpTooBig;
  answer.ErrorIndex = 0;
  if (request.Version == kSnmpVersion1) {
    // Bindings is empty in this case, so the list is echoed from its raw bytes. In the other case
    // the decoded bindings are encoded again.
    if (request.TooManyBindings) {
      if (WrapMessage(answer, request.BindingList, out)) return true;
    } else {
      answer.Bindings = request.Bindings;
      if (EncodeSnmpMessage(answer, out)) return true;
      answer.Bindings.clear();
    }
  }
  // Reached for SNMPv2c, and for SNMPv1 when the answer with its bindings could not be built.
  return WrapMessage(answer, {}, out);
}

bool EncodeSnmpMessageFitting(TSnmpMessage& message, size_t kept, std::string& out) {
  while (!EncodeSnmpMessage(message, out)) {
    // An identifier that does not parse also fails the encoding. If it lies past kept it may be
    // dropped with the surplus; within kept it ends here with false.
    if (message.Bindings.size() <= kept) return false;
    // What does not fit is left out: one binding is at most a few hundred bytes, so halving the surplus
    // comes to the size in a few steps.
    const size_t surplus = message.Bindings.size() - kept;
    // Shortens the caller's message itself. A surplus of 10 goes to 5, 2, 1 and 0, so the loop
    // ends, though it may drop more than strictly needed.
    message.Bindings.resize(kept + surplus / 2);
  }
  return true;
}

TSnmpBulkPlan PlanSnmpBulk(const TSnmpMessage& request) {
  TSnmpBulkPlan plan;
  const size_t bindings = std::min(request.Bindings.size(), kSnmpBindingMax);
  // The sign is tested before the cast, since a negative count would become a huge size_t and make
  // every binding a non-repeater.
  plan.NonRepeaters =
      request.ErrorStatus > 0 ? std::min(static_cast<size_t>(request.ErrorStatus), bindings) : 0;
  plan.Repeaters = bindings - plan.NonRepeaters;
  if (plan.Repeaters == 0 || request.ErrorIndex <= 0) {
    plan.Repeaters = 0;
    return plan;
  }
  const size_t room = kSnmpBindingMax - plan.NonRepeaters;
  // With three bindings, one non-repeater and 50 repetitions asked, 63 places are left for two
  // repeaters: 31 repetitions, 63 bindings in all.
  plan.Repetitions = std::min(static_cast<size_t>(request.ErrorIndex), room / plan.Repeaters);
  if (plan.Repetitions == 0) plan.Repeaters = 0;
  return plan;
}

bool MakeSnmpV2TrapBindings(uint32_t uptime_hundredths, std::string_view notification,
                            std::vector<TSnmpBinding>& out) {
  TSnmpBinding id{kSnmpOidTrapOid, kBerOid, ""};
  // Converted before out is cleared, so a refused identifier leaves the caller's list as it was.
  if (!OidTextToBytes(notification, id.Content)) return false;
  out.clear();
  // The up-time must stay first and the notification second; callers add their objects behind
  // these two.
  out.push_back({kSnmpOidSysUpTime, kBerTimeTicks, BerUnsignedContent(uptime_hundredths)});
  out.push_back(std::move(id));
  return true;
}
