/*
 * Turns a serial byte stream into checked PPP frames, frames back into stuffed bytes, and packets
 * into one-line trace texts. On receipt, bytes go through the decoder's Push until it reports a
 * frame; ParsePppFrame then finds the protocol and its data, and ParsePppControl and TPppOptions
 * split control packets further. The parsers copy nothing: their results point into the caller's
 * buffer, which must outlive them. The trace functions run the same parsers, so a line shows what
 * the parsers accepted.
 */
#include "net/ppp/frames.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/net_text.h"
#include "net/tcpip/frames.h"

namespace {

// Each entry is the FCS of one byte value, shifted through bit by bit at compile time. For b = 1
// the eight steps give 8408, 4204, 2102, 1081, 8C48, 4624, 2312 and finally 0x1189.
constexpr std::array<uint16_t, 256> MakeFcsTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t v = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i)
      v = (v & 1) != 0 ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
    table[b] = v;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kFcsTable = MakeFcsTable();

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x7D;

std::string_view AsText(const uint8_t* data, size_t length) {
  return std::string_view(reinterpret_cast<const char*>(data), length);
}

std::string Quoted(const uint8_t* data, size_t length) {
  std::string out = "\"";
  out.append(AsText(data, length));
  out.push_back('"');
  return out;
}

// Names are padded to nine characters so that trace columns line up. IPCP borrows the LCP names
// for codes 1 to 7, except 6, which has its own spelling. The range checks keep code - 1 inside
// each table.
std::string CodeName(uint16_t protocol, uint8_t code) {
  static constexpr const char* kLcp[] = {"Option!  ", "OptionACK", "OptionNAK", "OptionREJ", "End!     ",
                                         "EndAck   ", "CodeREJ  ", "ProtREJ  ", "Echo!    ", "EchoACK  ",
                                         "DiscReq  ", "Ident    ", "TimeRem  "};
  static constexpr const char* kPap[] = {"Request  ", "ACK      ", "NAK      "};
  static constexpr const char* kChap[] = {"Challenge", "Reponse  ", "Success  ", "Failure  "};
  if (protocol == kPppLcp && code >= 1 && code <= 13) return kLcp[code - 1];
  if (protocol == kPppIpcp && code >= 1 && code <= 7) return code == 6 ? "EndACK   " : kLcp[code - 1];
  if (protocol == kPppPap && code >= 1 && code <= 3) return kPap[code - 1];
  if (protocol == kPppChap && code >= 1 && code <= 4) return kChap[code - 1];
  return "?"
         "?(" +
         IntToStrPad(code, 3) +
         ")?"
         "?";
}

std::string LcpOptionText(const TPppOptions& o) {
  std::string out;
  switch (o.Type()) {
    case 1:
      out = "MRU";
      break;
    case 2:
      out = "ACCM";
      break;
    case 3:
      out = "ProtAuth";
      break;
    case 4:
      out = "ProtQual";
      break;
    case 5:
      out = "MagicNumber";
      break;
    case 7:
      out = "ProtCompress";
      break;
    case 8:
      out = "AddCompress";
      break;
    case 9:
      out = "FCS";
      break;
    case 10:
      out = "SDP";
      break;
    case 13:
      out = "Callback";
      break;
    case 15:
      out = "CompFrames";
      break;
    case 17:
      out = "Multilink MRRU";
      break;
    case 19:
      out = "Multilink Endpoint Discriminator";
      break;
    case 23:
      out = "Link Discriminator for BACP";
      break;
    default:
      out = "???" + IntToStr(o.Type());
      break;
  }
  // Size() counts the type and length bytes too, so an option of size 2 has no value and gets no
  // brackets.
  if (o.Size() > 2) out += "[" + PppHex(o.Value(), o.Size() - 2u) + "]";
  return out;
}

std::string IpcpOptionText(const TPppOptions& o) {
  const char* label = nullptr;
  switch (o.Type()) {
    case 3:
      label = "IPAddress  [";
      break;
    case 129:
      label = "IPPrimDNS  [";
      break;
    case 130:
      label = "IPPrimNBNS [";
      break;
    case 131:
      label = "IPSecDNS   [";
      break;
    case 132:
      label = "IPSecNBNS  [";
      break;
    default:
      break;
  }
  const std::string hex = o.Size() > 2 ? " [" + PppHex(o.Value(), o.Size() - 2u) + "]" : std::string();
  if (label != nullptr && o.Size() >= 6) return label + IpToStr(GetU32BE(o.Value())) + "]";
  if (o.Type() == 1) return "IPAddresses ?" + hex;
  if (o.Type() == 2) return "IPCompression" + hex;
  return "???" + IntToStr(o.Type()) + (o.Size() > 2 ? "[" + PppHex(o.Value(), o.Size() - 2u) + "]" : "");
}

std::string ControlText(std::string_view head, uint16_t protocol, const TPppControl& c) {
  std::string out(head);
  out +=
      CodeName(protocol, c.Code) + " Id:" + IntToStrPad(c.Id, 3) + " Len:" + IntToStrPad(c.Length, 5) + " ";
  // Only the four Configure codes carry an option list; other codes show their data as
  // hexadecimal. The walk ends at the first malformed option, leaving the ones before it in the
  // text.
  if (c.Code >= 1 && c.Code <= 4 && protocol != kPppPap && protocol != kPppChap) {
    out += "Options: ";
    TPppOptions o(c.Data, c.DataLength);
    while (o.Next()) out += (protocol == kPppLcp ? LcpOptionText(o) : IpcpOptionText(o)) + " ";
    return out;
  }
  out += "[" + PppHex(c.Data, c.DataLength) + "]";
  return out;
}

std::string PapText(const TPppControl& c) {
  std::string out = "PPP/PAP  " + CodeName(kPppPap, c.Code) + " Id:" + IntToStrPad(c.Id, 3) +
                    " Len:" + IntToStrPad(c.Length, 5) + " ";
  const uint8_t* p = c.Data;
  const size_t n = c.DataLength;
  if (c.Code == 1) {
    // The password is never shown, nor its length, not even from a request that does not read right.
    const bool readable = n >= 1 && n >= 1u + p[0];
    return out + "Log:" + (readable ? Quoted(p + 1, p[0]) : std::string("\"\"")) + " PSW:\"********\"";
  }
  // The message is prefixed by its length byte. Testing n >= 1 first keeps p[0] from being read
  // out of empty data; with p[0] = 3, at least 4 bytes must be there.
  if ((c.Code == 2 || c.Code == 3) && n >= 1 && n >= 1u + p[0]) return out + "Info:" + Quoted(p + 1, p[0]);
  return out + "[" + PppHex(p, n) + "]";
}

std::string ChapText(const TPppControl& c) {
  std::string out = "PPP/CHAP " + CodeName(kPppChap, c.Code) + " Id:" + IntToStrPad(c.Id, 3) +
                    " Len:" + IntToStrPad(c.Length, 5) + " ";
  const uint8_t* p = c.Data;
  const size_t n = c.DataLength;
  // The data is a size byte, the value, then a name filling the rest. With n = 20 and p[0] = 16,
  // the value is bytes 1 to 16 and the name the last 3 bytes; the name may be empty.
  if ((c.Code == 1 || c.Code == 2) && n >= 1 && n >= 1u + p[0]) {
    out += c.Code == 1 ? "Challenge:" : "Reponse:";
    out += "\"" + StrToHex(AsText(p + 1, p[0]), true) + "\" Who:" + Quoted(p + 1 + p[0], n - 1 - p[0]);
    return out;
  }
  if (c.Code == 3 || c.Code == 4) return out + (c.Code == 3 ? "Success:" : "Echec:") + Quoted(p, n);
  return out + "[" + PppHex(p, n) + "]";
}

std::string IpText(const uint8_t* data, size_t length) {
  TIpHeader ip;
  if (!ParseIpHeader(data, length, ip)) return "PPP/IP Error ####";
  // Only unfragmented TCP is decoded further; anything else, or a segment that does not parse,
  // gets the IP header text.
  if (ip.Protocol == kIpCodeTcp && !ip.IsFragment()) {
    TTcpSegment segment;
    // Bytes past the IP total length are padding and must not count as TCP data, while a packet
    // cut short is limited to what is held.
    const size_t end = std::min<size_t>(ip.TotalLength, length);
    if (ParseTcpSegment(data + ip.HeaderLength, end - ip.HeaderLength, ip, segment))
      return "PPP/" + TcpSegmentTraceText(segment);
  }
  return "PPP/" + IpHeaderTraceText(ip);
}

}  // namespace

// Can be called piecewise by passing the last result back in. From 0xFFFF, a byte 0xFF selects
// entry 0 and gives 0x00FF.
uint16_t PppFcs(uint16_t fcs, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i)
    fcs = static_cast<uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ data[i]) & 0xFF]);
  return fcs;
}

// Drops the frame in progress but leaves Counters running.
void TPppDecoder::Reset() {
  length_ = held_ = 0;
  escape_ = overflow_ = false;
}

TPppRxEvent TPppDecoder::Push(uint8_t byte) {
  held_ = 0;
  if (byte == kEscape) {
    if (!escape_) {
      escape_ = true;
      return TPppRxEvent::kNone;
    }
    // A doubled escape stands for the escape byte XORed with 0x20.
    byte = static_cast<uint8_t>(kEscape ^ 0x20);
    escape_ = false;
  } else if (byte == kFlag) {
    // A flag with nothing before it is an opening or repeated flag, so it raises no event and
    // clears a pending escape.
    if (length_ == 0 && !overflow_) {
      escape_ = false;
      return TPppRxEvent::kNone;
    }
    TPppRxEvent event;
    held_ = length_;
    // The order decides which single counter moves: 3 bytes followed by 0x7D 0x7E count as short,
    // not as an abort, and an aborted frame that also overflowed counts as an abort.
    if (length_ <= 4) {
      event = TPppRxEvent::kShort;
      ++Counters.Short;
    } else if (escape_) {
      event = TPppRxEvent::kAbort;
      ++Counters.Aborts;
    } else if (overflow_) {
      event = TPppRxEvent::kTooLong;
      // The FCS runs over the received FCS bytes as well, which leaves the fixed value kPppFcsGood
      // when the frame is intact.
      ++Counters.TooLong;
    } else if (PppFcs(kPppFcsStart, rx_, length_) != kPppFcsGood) {
      event = TPppRxEvent::kBadFcs;
      ++Counters.BadFcs;
    } else {
      event = TPppRxEvent::kFrame;
      ++Counters.Frames;
      // Hides the 2 FCS bytes; as length_ is above 4 here, at least 3 bytes remain.
      held_ = static_cast<uint16_t>(length_ - 2);
    }
    length_ = 0;
    escape_ = overflow_ = false;
    return event;
  } else if (escape_) {
    byte ^= 0x20;
    escape_ = false;
  }
  // Once full, further bytes are dropped until a flag ends the frame, so rx_ is never overrun.
  if (length_ < kPppFrameKept)
    rx_[length_++] = byte;
  else
    overflow_ = true;
  return TPppRxEvent::kNone;
}

size_t PppStuff(const uint8_t* frame, size_t length, uint32_t accm, bool all_controls, uint8_t* out) {
  // Longer input is cut, which bounds the output to kPppStuffedRoom; out itself is not checked.
  length = std::min(length, kPppFrameRoom);
  const uint16_t fcs = static_cast<uint16_t>(~PppFcs(kPppFcsStart, frame, length));
  size_t n = 0;
  out[n++] = kFlag;
  auto put = [&](uint8_t b) {
    // The test b < 0x20 must come first, since shifting 1u by 32 or more is undefined. With bit 17
    // of accm set, 0x11 goes out as 0x7D 0x31.
    const bool control = b < 0x20 && (all_controls || (accm & (1u << b)) != 0);
    if (b == kFlag || b == kEscape || control) {
      out[n++] = kEscape;
      out[n++] = static_cast<uint8_t>(b ^ 0x20);
    } else {
      out[n++] = b;
    }
  };
  for (size_t i = 0; i < length; ++i) put(frame[i]);
  // The FCS passes through put as well, because either of its bytes may equal a flag or an escape.
  put(static_cast<uint8_t>(fcs & 0xFF));
  put(static_cast<uint8_t>(fcs >> 8));
  out[n++] = kFlag;
  return n;
}

// FF 03 C0 21 gives protocol 0xC021 with data from offset 4; a lone leading 21 gives 0x0021 with
// data from offset 1. An empty information field is accepted.
bool ParsePppFrame(const uint8_t* frame, size_t length, TPppPacket& out) {
  size_t at = 0;
  if (length >= 2 && frame[0] == 0xFF) at = 2;
  if (at >= length) return false;
  if ((frame[at] & 1) != 0) {
    out.Protocol = frame[at];
    at += 1;
  } else {
    if (at + 2 > length) return false;
    out.Protocol = GetU16BE(frame + at);
    at += 2;
  }
  out.Data = frame + at;
  out.Length = length - at;
  return true;
}

bool ParsePppControl(const uint8_t* data, size_t length, TPppControl& out) {
  if (length < 4) return false;
  const uint16_t declared = GetU16BE(data + 2);
  // Checked before out is written, so a refused packet leaves it untouched; the lower bound also
  // keeps declared - 4 from wrapping.
  if (declared < 4 || declared > length) return false;
  out.Code = data[0];
  out.Id = data[1];
  out.Length = declared;
  out.Data = data + 4;
  out.DataLength = declared - 4u;
  return true;
}

// Type(), Size() and Value() may be read only after this returns true. For 01 04 05 DC, at_ is 0
// and next_ becomes 4, the end. A malformed option stops the walk for good.
bool TPppOptions::Next() {
  if (malformed_ || next_ >= length_) return false;
  at_ = next_;
  // The first test guards the read of the length byte in the other two. A length below 2 is
  // refused, as a length of 0 would never advance.
  if (at_ + 2 > length_ || data_[at_ + 1] < 2 || at_ + data_[at_ + 1] > length_) {
    malformed_ = true;
    return false;
  }
  next_ = at_ + data_[at_ + 1];
  return true;
}

// Empty data counts as well formed.
bool PppOptionsWellFormed(const uint8_t* data, size_t length) {
  TPppOptions o(data, length);
  while (o.Next()) {
  }
  return !o.Malformed();
}

std::string PppHex(const uint8_t* data, size_t length) {
  return StrToHex(AsText(data, std::min<size_t>(length, 60)), false);
}

std::string PppTraceText(uint16_t protocol, const uint8_t* data, size_t length) {
  TPppControl c;
  switch (protocol) {
    case kPppIp:
      return IpText(data, length);
    case kPppCcp:
      return "PPP/CCP  [" + PppHex(data, length) + "]";
    case kPppLqr:
      return "PPP/LQR  [" + PppHex(data, length) + "]";
    case kPppLcp:
      if (ParsePppControl(data, length, c)) return ControlText("PPP/LCP  ", protocol, c);
      break;
    case kPppIpcp:
      if (ParsePppControl(data, length, c)) return ControlText("PPP/IPCP ", protocol, c);
      break;
    case kPppPap:
      if (ParsePppControl(data, length, c)) return PapText(c);
      break;
    case kPppChap:
      if (ParsePppControl(data, length, c)) return ChapText(c);
      break;
    default:
      break;
  }
  return "PPP/???  [" + PppHex(data, length) + "]";
}
