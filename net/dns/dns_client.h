// The DNS client (protocol 12, "DNS"): one socket resolves one host name to one IPv4 address with a
// single query over UDP. The connection's owner writes the name into the exchange record when the socket
// is attached and reads the result code and the address when it closes: 0 "Ok" with the address, 1 "No"
// when the name does not exist, 7 for another server error, 8 for an empty name, 9 without usable answer,
// 13 when no answer came in time (30 s, 120 s on a modem network).
//
// Only the answer to our query counts: a datagram with another id or another question is ignored, and the
// circuit's UDP socket is connected to the server, so datagrams of other senders never reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

// The DNS part of the exchange record: the name (length byte and up to 255 characters), then the address
// (4 bytes, most significant first; 0 until an answer sets it).
constexpr size_t kDnsExchangeName = 0;
constexpr size_t kDnsExchangeAddress = 256;
std::string DnsExchangeName(const TSocketExchange& exchange);
void SetDnsExchangeName(TSocketExchange& exchange, std::string_view name);
uint32_t DnsExchangeAddress(const TSocketExchange& exchange);
void SetDnsExchangeAddress(TSocketExchange& exchange, uint32_t address);

class TSocketDNS : public TSocketMono {
 public:
  static constexpr int32_t kAnswerSeconds = 30;
  static constexpr int32_t kModemAnswerSeconds = 120;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  uint16_t QueryId() const { return query_id_; }

 private:
  void SendQuery();

  int32_t deadline_ = 0;
  uint16_t query_id_ = 0;
  bool pending_ = false;
  bool done_ = false;
  uint8_t result_ = 0;
  std::string name_;
};

class TMessagerieDNS : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieDNS";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() {
    return kCnxFlagNoAutoStart | kCnxFlagCustomerOnly | kCnxFlagNoDestAddress | kCnxFlagUdpForced;
  }
};
