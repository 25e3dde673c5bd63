/*
 * Resolves one host name per socket, driven by events. The start event takes the name from the
 * exchange record and arms the deadline; the next tick sends the query. Receive only records the
 * outcome in the exchange, `result_` and `done_`, and a later tick closes the socket with that
 * result. The name must therefore be in the record before the start event.
 */
#include "net/dns/dns_client.h"

#include <sodium.h>

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/dns/frames.h"

namespace {
TProtocolRegistration DnsRegistration{MessagerieClassOf<TMessagerieDNS>()};
}  // namespace

std::string DnsExchangeName(const TSocketExchange& exchange) {
  const uint8_t* p = exchange.Part.data() + kDnsExchangeName;
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void SetDnsExchangeName(TSocketExchange& exchange, std::string_view name) {
  // The length byte plus 255 characters fill bytes 0 to 255, so the longest name ends just before
  // the address at 256.
  std::string text = CutText(name, 255);
  uint8_t* p = exchange.Part.data() + kDnsExchangeName;
  p[0] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) p[1 + i] = static_cast<uint8_t>(text[i]);
}

uint32_t DnsExchangeAddress(const TSocketExchange& exchange) {
  const uint8_t* p = exchange.Part.data() + kDnsExchangeAddress;
  // Each byte is widened before its shift, since a first byte of 128 or more shifted by 24 would
  // overflow a signed int.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void SetDnsExchangeAddress(TSocketExchange& exchange, uint32_t address) {
  uint8_t* p = exchange.Part.data() + kDnsExchangeAddress;
  // For 0xC0A8010A the shifts 24, 16, 8 and 0 store C0, A8, 01, 0A.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
}

void TMessagerieDNS::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("DNS", kProtocolDns, &SocketClassOf<TSocketDNS>, out);
}

void TSocketDNS::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    name_ = DnsExchangeName(Exchange());
    std::string asked;
    if (name_.empty() || !DnsQueryName(name_, asked)) {
      // An empty name, or one that no query can carry (a label of more than 63 characters).
      result_ = kResultErrorParam;
      done_ = true;
      Log(kTraceError, name_.empty() ? std::string("Domaine Name ?") : name_ + " ?");
      return;
    }
    // Stays the result when a reply is no answer or carries no address.
    result_ = kResultNoConnexion;
    pending_ = true;
    done_ = false;
    auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion());
    // The wait counts from the start event, not from the sending; a connection that fails the cast
    // gets the shorter delay.
    SecTimerArm(deadline_, cnx != nullptr && cnx->IsOnModemNetwork() ? kModemAnswerSeconds : kAnswerSeconds);
    return;
  }
  if (kind != kTeleEventTick) return;
  if (pending_) {
    SendQuery();
  } else if (!done_ && SecTimerExpired(deadline_)) {
    done_ = true;
    result_ = kResultTimeOut;
    Log(kTraceError, name_ + " Time-Out");
  }
  // Tested after the branches above, so a query that could not be built or a timeout closes within
  // the same tick.
  if (done_) {
    done_ = false;
    pending_ = false;
    Close(result_);
  }
}

void TSocketDNS::SendQuery() {
  // Cleared before anything can fail: the query goes out once and is not repeated.
  pending_ = false;
  // An id that a third party cannot guess (never 0).
  do {
    randombytes_buf(&query_id_, sizeof query_id_);
  } while (query_id_ == 0);
  TBuffer query(512, 256);
  if (!AppendDnsQuery(query, query_id_, name_)) {
    result_ = kResultErrorMemory;
    done_ = true;
    return;
  }
  Log(kTraceTx, IpToStr(Record().Address()) + "=>Who is " + name_);
  // Without a messagerie nothing is sent, and the deadline ends the wait.
  if (TMessagerie* m = GetMessagerie()) m->Send(query);
}

uint8_t TSocketDNS::Receive(TBuffer& buffer) {
  // Before the query is made, or once an outcome is set, the datagram is not parsed.
  TDnsAnswer a =
      done_ || pending_ ? TDnsAnswer() : ParseDnsAnswer(buffer.Data(), buffer.Size(), query_id_, name_);
  buffer.Reset();
  switch (a.Kind) {
    case TDnsAnswer::kIgnored:
      return kResultOk;  // not the answer to our query: keep waiting
    case TDnsAnswer::kNotAnswer:
      break;
    case TDnsAnswer::kCode:
      if (a.Code == kDnsCodeNoSuchName) {
        SetDnsExchangeAddress(Exchange(), 0);
        result_ = kResultNo;
        Log(kTraceError, name_ + " Unknown");
      } else {
        result_ = kResultErrorUnknown;
        Log(kTraceError, name_ + " Error");
      }
      break;
    case TDnsAnswer::kAnswered:
      if (a.HasAddress) {
        SetDnsExchangeAddress(Exchange(), a.Address);
        result_ = kResultOk;
      }
      Log(kTraceRx, name_ + "=" + IpToStr(a.HasAddress ? a.Address : 0));
      break;
    case TDnsAnswer::kMalformed:
      result_ = kResultNoConnexion;
      Log(kTraceError, name_ + " Error");
      break;
  }
  done_ = true;
  return kResultOk;
}
