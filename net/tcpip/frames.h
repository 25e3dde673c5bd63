// The wire formats of the own IPv4 stack: the Internet checksum, the IPv4 header, TCP segments and UDP
// datagrams, each read with its length checked before every field, and the one-line trace texts of the
// frame monitor. No nodes and no state: the codec the stack, the links and the fuzz target share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Stack protocol codes, used inside the stack in place of IP protocol numbers.
enum : uint8_t { kIpCodeUnknown = 0, kIpCodeUdp = 1, kIpCodeTcp = 2, kIpCodeIcmp = 3 };

uint8_t IpProtocolCode(uint8_t number);  // 17 -> UDP, 6 -> TCP, 1 -> ICMP, else unknown
uint8_t IpProtocolNumber(uint8_t code);  // the reverse; 0 for unknown

// RFC 1071 over the big-endian words of the data, added to a start sum (an odd last byte is a high byte).
uint16_t InternetChecksum(const uint8_t* data, size_t length, uint32_t start_sum);
// Start sum of the TCP and UDP checksums: the pseudo-header of source, destination, protocol and length.
uint32_t PseudoHeaderSum(uint32_t source, uint32_t destination, uint8_t protocol_code, uint16_t length);

constexpr size_t kIpHeaderSize = 20;
constexpr size_t kIpMaxDatagram = 65535;

// The description of an IPv4 header, received or to send.
struct TIpHeader {
  uint8_t Precedence = 0;  // low three bits of the type-of-service byte
  bool Delay = false;
  bool Throughput = false;
  bool Reliability = false;
  uint16_t Identification = 0;
  bool DontFragment = false;
  bool MoreFragments = false;
  uint32_t FragmentOffset = 0;  // bytes
  uint8_t TimeToLive = 0;
  uint8_t Protocol = kIpCodeUnknown;  // stack code
  uint32_t Source = 0;
  uint32_t Destination = 0;
  uint16_t TotalLength = 0;
  uint16_t HeaderLength = 0;
  uint16_t DataLength = 0;
  uint8_t Slot = 0;
  bool IsFragment() const { return MoreFragments || FragmentOffset != 0; }
};

// Why a received frame was refused; the layer counts each kind.
enum class TIpRefusal : uint8_t { kNone, kShort, kVersion, kChecksum, kLength };

// Checks and describes a received header: at least 20 bytes, version 4, a header length of 20..60 within
// the bytes, a right header checksum and a total length between the header length and what arrived.
bool ParseIpHeader(const uint8_t* data, size_t length, TIpHeader& out, TIpRefusal* why = nullptr);
std::string IpHeaderTraceText(const TIpHeader& header);
// Writes the 20-byte header of one piece (no options) with its checksum.
void WriteIpHeader(uint8_t* out, const TIpHeader& header, uint16_t piece_length);

// ---------------------------------------------------------------------------------------------------------
// TCP

constexpr uint8_t kTcpUrg = 0x20, kTcpAck = 0x10, kTcpPsh = 0x08, kTcpRst = 0x04, kTcpSyn = 0x02,
                  kTcpFin = 0x01;

struct TTcpSegment {
  uint8_t Precedence = 0;
  uint32_t Source = 0;
  uint16_t SourcePort = 0;
  uint32_t Destination = 0;
  uint16_t DestinationPort = 0;
  uint32_t Sequence = 0;
  uint32_t Acknowledgement = 0;
  uint16_t Urgent = 0;
  uint8_t Flags = 0;
  uint16_t Window = 0;
  uint16_t HeaderLength = 0;
  bool HasMss = false;
  uint16_t Mss = 0;
  uint32_t DataLength = 0;
  bool NonFirstFragment = false;
  bool Has(uint8_t flag) const { return (Flags & flag) != 0; }
};

// Reads a segment of a complete datagram; checks its checksum (unless more fragments follow).
bool ParseTcpSegment(const uint8_t* data, size_t length, const TIpHeader& ip, TTcpSegment& out);
// Writes header (20 bytes, 24 with SYN: one MSS option) and data; returns the segment length.
size_t WriteTcpSegment(uint8_t* out, const TTcpSegment& segment, uint16_t mss, const uint8_t* data,
                       uint32_t data_length);
size_t TcpHeaderLengthFor(uint8_t flags);
std::string TcpSegmentTraceText(const TTcpSegment& segment);
// The state names of the trace, padded with blanks to 12 characters ("" padded for 0 and unknown states).
std::string TcpStateName(uint8_t state);

// ---------------------------------------------------------------------------------------------------------
// UDP

constexpr size_t kUdpHeaderSize = 8;
// The most data one datagram carries: the largest IP datagram less the IP and UDP headers.
constexpr uint32_t kUdpMaxData = kIpMaxDatagram - kIpHeaderSize - kUdpHeaderSize;

struct TUdpDatagram {
  uint8_t Precedence = 0;
  uint32_t Source = 0;
  uint16_t SourcePort = 0;
  uint32_t Destination = 0;
  uint16_t DestinationPort = 0;
  uint32_t DataLength = 0;
  bool NonFirstFragment = false;
};

bool ParseUdp(const uint8_t* data, size_t length, const TIpHeader& ip, TUdpDatagram& out);
// Writes the 8-byte header and the data with the checksum; returns 8 + data length.
size_t WriteUdpDatagram(uint8_t* out, const TUdpDatagram& datagram, const uint8_t* data);

// ---------------------------------------------------------------------------------------------------------
// Fragment ranges: the byte ranges of a datagram held so far, at most 32 disjoint ones.

class TFragmentRanges {
 public:
  static constexpr int kMaxRanges = 32;
  // Joins [start, end) with every range it overlaps or touches; false when it would be a 33rd range.
  bool Add(uint32_t start, uint32_t end);
  bool Complete() const { return count_ == 1 && start_[0] == 0; }
  int Count() const { return count_; }
  uint32_t End(int i) const { return end_[i]; }
  uint32_t Start(int i) const { return start_[i]; }

 private:
  int count_ = 0;
  uint32_t start_[kMaxRanges] = {};
  uint32_t end_[kMaxRanges] = {};
};
