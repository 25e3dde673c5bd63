// DNS messages (RFC 1035) of the resolver: one query for the A record of a name, and the reading of its
// answer. The reader never leaves the datagram, follows name pointers only backwards and at most
// kDnsMaxPointerHops times, and cuts decoded names at 255 characters; it allocates nothing but the names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

constexpr size_t kDnsHeaderSize = 12;
constexpr int kDnsMaxLabels = 100;
constexpr int kDnsMaxPointerHops = 16;
constexpr size_t kDnsMaxName = 255;
constexpr uint16_t kDnsFlagResponse = 0x8000;
constexpr uint16_t kDnsFlagRecursion = 0x0100;
constexpr uint16_t kDnsTypeA = 1;
constexpr uint16_t kDnsClassIn = 1;
constexpr uint8_t kDnsCodeNoSuchName = 3;

// The name as it is asked: split at "." into at most 100 labels, an empty field ending the list (so a
// trailing dot adds nothing), joined again with ".". False when no label is left, a label is longer than
// 63 characters or the encoded name would pass 255 bytes: such a name cannot be asked.
bool DnsQueryName(std::string_view name, std::string& asked);

// Appends the query for the A record of `name` (DnsQueryName): header with the id and recursion desired,
// one question of type A, class IN. False for a name that cannot be asked or when the buffer cannot grow.
bool AppendDnsQuery(TBuffer& out, uint16_t id, std::string_view name);

// Reads the name at `pos` (advanced past it: past the first pointer, or past the final 0). False when the
// name runs out of the message, loops, points forward or hops more than kDnsMaxPointerHops times.
bool ReadDnsName(const uint8_t* data, size_t size, size_t& pos, std::string& name);

// What one received datagram says.
struct TDnsAnswer {
  enum TKind : uint8_t {
    kIgnored,    // too short, or not the answer to our query (other id, other question)
    kNotAnswer,  // our id, but without the response bit
    kCode,       // the server answered with a non-zero response code (Code)
    kAnswered,   // response code 0: HasAddress tells whether an A record of class IN came
    kMalformed,  // our answer, but it runs out of the datagram or its names loop
  };
  TKind Kind = kIgnored;
  uint8_t Code = 0;
  bool HasAddress = false;
  uint32_t Address = 0;  // the last A record's address, first dotted byte most significant
};

// Reads a datagram as the answer to the query `id` for `name` (names compared without case).
TDnsAnswer ParseDnsAnswer(const uint8_t* data, size_t size, uint16_t id, std::string_view name);
