/*
 * Turns raw IPv4, TCP and UDP bytes into structs and back, and merges byte ranges of fragments. On
 * receipt ParseIpHeader comes first: the header it fills gives the transport parsers the addresses
 * for their pseudo-header sum, and its fragment fields decide whether there is a transport header
 * to read and a checksum to verify. The writers put every other field and the data in place before
 * they compute the checksum, since it covers them. The functions keep no state; only
 * TFragmentRanges holds data between calls.
 */
#include "net/tcpip/frames.h"

#include <cstring>

#include "kernel/conversions.h"
#include "kernel/net_text.h"

uint8_t IpProtocolCode(uint8_t number) {
  switch (number) {
    case 17:
      return kIpCodeUdp;
    case 6:
      return kIpCodeTcp;
    case 1:
      return kIpCodeIcmp;
    default:
      return kIpCodeUnknown;
  }
}

uint8_t IpProtocolNumber(uint8_t code) {
  // Indexed by the internal code, so the order must follow the kIpCode values: 1 gives 17 (UDP), 2
  // gives 6 (TCP), 3 gives 1 (ICMP). Index 0 and codes past the table give 0.
  static constexpr uint8_t kNumbers[] = {0, 17, 6, 1};
  return code < sizeof kNumbers ? kNumbers[code] : 0;
}

// Adds the data as big-endian 16-bit words, folds the carries back into the low 16 bits and
// inverts the result. Words 0xFFFF and 0x0003 add up to 0x10002, fold to 0x0003 and give 0xFFFC.
// start_sum brings in words that are not in the data, such as the pseudo-header.
uint16_t InternetChecksum(const uint8_t* data, size_t length, uint32_t start_sum) {
  uint64_t sum = start_sum;
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (i < length) sum += static_cast<uint32_t>(data[i]) << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

uint32_t PseudoHeaderSum(uint32_t source, uint32_t destination, uint8_t protocol_code, uint16_t length) {
  // The sum is left unfolded, because InternetChecksum folds it together with the data. length is
  // that of the transport header and its data, without the IP header.
  return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) +
         IpProtocolNumber(protocol_code) + length;
}

bool ParseIpHeader(const uint8_t* data, size_t length, TIpHeader& out, TIpRefusal* why) {
  // Cleared first, so a refused header leaves only default values in out.
  out = TIpHeader{};
  TIpRefusal refusal = TIpRefusal::kNone;
  if (length < kIpHeaderSize) {
    refusal = TIpRefusal::kShort;
  } else if ((data[0] >> 4) != 4) {
    refusal = TIpRefusal::kVersion;
  } else {
    // The low nibble counts 4-byte words: 0x45 means 20 bytes, 0x46 means 24 with one word of
    // options. It is checked against length before the checksum reads that many bytes.
    const uint16_t header_length = static_cast<uint16_t>((data[0] & 0x0F) * 4);
    const uint16_t total = GetU16BE(data + 2);
    if (header_length < kIpHeaderSize || header_length > length) {
      refusal = TIpRefusal::kShort;
    } else if (InternetChecksum(data, header_length, 0) != 0) {
      // The sum over a header with its own checksum in place is 0 exactly when the stored one is right.
      refusal = TIpRefusal::kChecksum;
    } else if (total > length || total < header_length) {
      // Only a total larger than the bytes at hand, or smaller than the header, is refused. Extra
      // bytes after the datagram are accepted, and DataLength leaves them out because it is
      // computed from the total.
      refusal = TIpRefusal::kLength;
    } else {
      out.Precedence = data[1] & 0x07;
      out.Delay = (data[1] & 0x08) != 0;
      out.Throughput = (data[1] & 0x10) != 0;
      out.Reliability = (data[1] & 0x20) != 0;
      out.Identification = GetU16BE(data + 4);
      const uint16_t flags = GetU16BE(data + 6);
      out.DontFragment = (flags & 0x4000) != 0;
      out.MoreFragments = (flags & 0x2000) != 0;
      // The field counts units of 8 bytes: 185 stands for offset 1480.
      out.FragmentOffset = static_cast<uint32_t>(flags & 0x1FFF) * 8;
      out.TimeToLive = data[8];
      out.Protocol = IpProtocolCode(data[9]);
      out.Source = GetU32BE(data + 12);
      out.Destination = GetU32BE(data + 16);
      out.TotalLength = total;
      out.HeaderLength = header_length;
      out.DataLength = static_cast<uint16_t>(total - header_length);
    }
  }
  if (why != nullptr) *why = refusal;
  return refusal == TIpRefusal::kNone;
}

// Writes a 20-byte header without options. The total length comes from piece_length; TotalLength,
// HeaderLength and DataLength of the struct are ignored, so one header can serve for several
// pieces once its offset and fragment flag are set.
void WriteIpHeader(uint8_t* out, const TIpHeader& header, uint16_t piece_length) {
  std::memset(out, 0, kIpHeaderSize);
  out[0] = 0x45;
  out[1] = static_cast<uint8_t>((header.Precedence & 0x07) | (header.Delay ? 0x08 : 0) |
                                (header.Throughput ? 0x10 : 0) | (header.Reliability ? 0x20 : 0));
  PutU16BE(out + 2, static_cast<uint16_t>(kIpHeaderSize + piece_length));
  PutU16BE(out + 4, header.Identification);
  // The offset goes out in units of 8 bytes, so it must be a multiple of 8; a remainder would be
  // lost.
  PutU16BE(out + 6,
           static_cast<uint16_t>((header.FragmentOffset / 8 & 0x1FFF) | (header.MoreFragments ? 0x2000 : 0) |
                                 (header.DontFragment ? 0x4000 : 0)));
  out[8] = header.TimeToLive;
  out[9] = IpProtocolNumber(header.Protocol);
  PutU32BE(out + 12, header.Source);
  PutU32BE(out + 16, header.Destination);
  // Comes last: the checksum field is still zero from the memset and every other field is in
  // place.
  PutU16BE(out + 10, InternetChecksum(out, kIpHeaderSize, 0));
}

std::string IpHeaderTraceText(const TIpHeader& h) {
  std::string t = "IPv4  P=" + IntToStr(h.Precedence) + "  Service=";
  t += h.Delay ? 'R' : 'r';
  t += '/';
  t += h.Throughput ? 'D' : 'd';
  t += '/';
  t += h.Reliability ? 'E' : 'e';
  t += ' ';
  t += " Id=" + IntToStrPad(h.Identification, 5) + " LenTotal=" + IntToStrPad(h.TotalLength, 5) + "  Frag=";
  // A capital letter marks a set flag, a small one a clear flag: don't-fragment alone shows as
  // A/d.
  t += h.DontFragment ? 'A' : 'a';
  t += '/';
  t += h.MoreFragments ? 'D' : 'd';
  t += '/';
  t += IntToStrPad(static_cast<int32_t>(h.FragmentOffset), 5) + " Data=" + IntToStrPad(h.DataLength, 5) +
       " LTime=" + IntToStrPad(h.TimeToLive, 3) + "  Src=" + IpToStr(h.Source) +
       "  Dest=" + IpToStr(h.Destination);
  return t;
}

// ---------------------------------------------------------------------------------------------------------
// TCP

namespace {

bool IsNonFirstFragment(const TIpHeader& ip) {
  return ip.FragmentOffset != 0;
}

}  // namespace

bool ParseTcpSegment(const uint8_t* data, size_t length, const TIpHeader& ip, TTcpSegment& out) {
  out = TTcpSegment{};
  out.Precedence = ip.Precedence;
  // A later fragment does not start with a TCP header. All its bytes count as data, and ports,
  // addresses and sequence numbers keep their defaults, so callers must look at NonFirstFragment
  // before using them.
  if (IsNonFirstFragment(ip)) {
    out.NonFirstFragment = true;
    out.DataLength = static_cast<uint32_t>(length);
    return true;
  }
  if (length < 20 || length > kIpMaxDatagram) return false;
  // The checksum covers the whole segment, so a first fragment with more to follow cannot be
  // verified here and is accepted unchecked.
  if (!ip.MoreFragments) {
    const uint32_t start =
        PseudoHeaderSum(ip.Source, ip.Destination, kIpCodeTcp, static_cast<uint16_t>(length));
    if (InternetChecksum(data, length, start) != 0) return false;
  }
  out.Source = ip.Source;
  out.Destination = ip.Destination;
  out.SourcePort = GetU16BE(data);
  out.DestinationPort = GetU16BE(data + 2);
  out.Sequence = GetU32BE(data + 4);
  out.Acknowledgement = GetU32BE(data + 8);
  out.HeaderLength = static_cast<uint16_t>((data[12] >> 4) * 4);
  out.Flags = data[13] & 0x3F;
  out.Window = GetU16BE(data + 14);
  out.Urgent = GetU16BE(data + 18);
  // A header length that reaches or passes the end of the segment gives no data instead of
  // wrapping below zero.
  out.DataLength = length > out.HeaderLength ? static_cast<uint32_t>(length - out.HeaderLength) : 0;
  // Options are read only while their kind is 2, the maximum segment size; another kind ends the
  // loop. The bytes 02 04 05 B4 give 1460.
  for (size_t at = 20; at < out.HeaderLength && at + 4 <= length && data[at] == 2; at += 4) {
    out.HasMss = true;
    out.Mss = GetU16BE(data + at + 2);
  }
  return true;
}

size_t TcpHeaderLengthFor(uint8_t flags) {
  // A SYN carries the 4-byte segment size option after the 20 fixed bytes.
  return (flags & kTcpSyn) != 0 ? 24 : 20;
}

// out needs room for TcpHeaderLengthFor(s.Flags) plus data_length bytes. The data size comes from
// the argument, not from s.DataLength, and mss is used only with SYN.
size_t WriteTcpSegment(uint8_t* out, const TTcpSegment& s, uint16_t mss, const uint8_t* data,
                       uint32_t data_length) {
  const size_t header = TcpHeaderLengthFor(s.Flags);
  std::memset(out, 0, header);
  PutU16BE(out, s.SourcePort);
  PutU16BE(out + 2, s.DestinationPort);
  PutU32BE(out + 4, s.Sequence);
  PutU32BE(out + 8, s.Acknowledgement);
  // The header length goes into the high nibble in 4-byte words: 20 gives 0x50, 24 gives 0x60.
  out[12] = static_cast<uint8_t>(header / 4 << 4);
  out[13] = s.Flags & 0x3F;
  PutU16BE(out + 14, s.Window);
  if (header == 24) {
    out[20] = 2;
    out[21] = 4;
    PutU16BE(out + 22, mss);
  }
  if (data_length > 0) std::memcpy(out + header, data, data_length);
  const size_t total = header + data_length;
  // The sum takes the total as 16 bits, so header and data together must stay within 65535 bytes.
  const uint32_t start = PseudoHeaderSum(s.Source, s.Destination, kIpCodeTcp, static_cast<uint16_t>(total));
  PutU16BE(out + 16, InternetChecksum(out, total, start));
  return total;
}

std::string TcpSegmentTraceText(const TTcpSegment& s) {
  if (s.NonFirstFragment) return "TCP  Fragments de donnees";
  std::string t = "TCP  Src=" + IpToStr(s.Source) + ":" + IntToStr(s.SourcePort) +
                  "  Dest=" + IpToStr(s.Destination) + ":" + IntToStr(s.DestinationPort) +
                  "  Wind=" + IntToStrPad(s.Window, 5) + "  Seq=" + UIntToStr10(s.Sequence);
  // The 14 dashes are as wide as "ACK=" with a ten-digit number.
  t += s.Has(kTcpAck) ? "  ACK=" + UIntToStr10(s.Acknowledgement) : std::string("  --------------");
  if (s.Has(kTcpUrg)) t += "  URG=" + IntToStrPad(s.Urgent, 5);
  if (s.Has(kTcpPsh)) t += "  PUSH";
  if (s.Has(kTcpRst)) t += "  RESET";
  if (s.Has(kTcpSyn)) t += "  SYN";
  if (s.Has(kTcpFin)) t += "  FIN";
  if (s.DataLength != 0) t += "  Data(" + IntToStr(static_cast<int32_t>(s.DataLength)) + ")";
  return t;
}

std::string TcpStateName(uint8_t state) {
  static const char* const names[] = {"",           "LISTEN",     "SYN_SENT",   "SYN_RECEIV",
                                      "ETABLISHED", "FIN_WAIT_1", "FIN_WAIT_2", "CLOSE_WAIT",
                                      "CLOSING",    "LAST_ACK",   "TIME_WAIT"};
  // State 0 and values above 10 give a blank name; padding to 12 keeps the width constant.
  std::string name = state < 11 ? names[state] : "";
  name.resize(12, ' ');
  return name;
}

// ---------------------------------------------------------------------------------------------------------
// UDP

bool ParseUdp(const uint8_t* data, size_t length, const TIpHeader& ip, TUdpDatagram& out) {
  out = TUdpDatagram{};
  out.Precedence = ip.Precedence;
  if (IsNonFirstFragment(ip)) {
    out.NonFirstFragment = true;
    out.DataLength = static_cast<uint32_t>(length);
    return true;
  }
  if (length < 8 || length > kIpMaxDatagram) return false;
  const uint16_t stored = GetU16BE(data + 6);
  // In UDP over IPv4 a stored checksum of 0 means that the sender computed none. As with TCP, a
  // first fragment cannot be verified on its own.
  if (!ip.MoreFragments && stored != 0) {
    const uint32_t start =
        PseudoHeaderSum(ip.Source, ip.Destination, kIpCodeUdp, static_cast<uint16_t>(length));
    if (InternetChecksum(data, length, start) != 0) return false;
  }
  out.Source = ip.Source;
  out.Destination = ip.Destination;
  out.SourcePort = GetU16BE(data);
  out.DestinationPort = GetU16BE(data + 2);
  const uint16_t field = GetU16BE(data + 4);
  // The length field includes the 8 header bytes: 20 means 12 bytes of data. In a first fragment
  // it describes the whole datagram, so the count is capped at what is present; a field below 8
  // gives none.
  uint32_t n = field >= 8 ? field - 8u : 0u;
  if (n > length - 8) n = static_cast<uint32_t>(length - 8);
  out.DataLength = n;
  return true;
}

size_t WriteUdpDatagram(uint8_t* out, const TUdpDatagram& d, const uint8_t* data) {
  const uint16_t total = static_cast<uint16_t>(8 + d.DataLength);
  PutU16BE(out, d.SourcePort);
  PutU16BE(out + 2, d.DestinationPort);
  PutU16BE(out + 4, total);
  // out is not cleared beforehand, so the checksum field has to be zeroed before the sum runs over
  // it.
  PutU16BE(out + 6, 0);
  if (d.DataLength > 0) std::memcpy(out + 8, data, d.DataLength);
  const uint32_t start = PseudoHeaderSum(d.Source, d.Destination, kIpCodeUdp, total);
  PutU16BE(out + 6, InternetChecksum(out, total, start));
  return total;
}

// ---------------------------------------------------------------------------------------------------------
// Fragment ranges

bool TFragmentRanges::Add(uint32_t start, uint32_t end) {
  // end is exclusive, so an empty or reversed range covers nothing and counts as added.
  if (end <= start) return true;
  // Every held range the new one overlaps or touches is folded into it and removed; what is left stays
  // disjoint, so one pass over the held ranges is enough.
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    // Touching is enough: with 0..1480 held, adding 1480..2960 gives the single range 0..2960. A
    // range that fills a gap folds both neighbours.
    if (start_[i] <= end && end_[i] >= start) {
      if (start_[i] < start) start = start_[i];
      if (end_[i] > end) end = end_[i];
    } else {
      // kept never runs ahead of i, so moving a range down overwrites no entry that is still to be
      // read.
      start_[kept] = start_[i];
      end_[kept] = end_[i];
      ++kept;
    }
  }
  // This happens only when the table was full and nothing was folded. Each entry was then copied
  // onto itself and count_ is untouched, so a refused range leaves the set as it was.
  if (kept == kMaxRanges) return false;
  count_ = kept;
  start_[count_] = start;
  end_[count_] = end;
  ++count_;
  return true;
}
