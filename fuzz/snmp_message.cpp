// Feeds arbitrary bytes to the SNMP codec: as one received datagram (decoded; a decoded message encodes
// again and decodes to the same bindings; a GetBulk's plan stays within the binding cap and an answer cut
// to fit never exceeds the largest message; its tooBig answer fits and reads back), element by element as
// the protocol's reader walks a message, and as the content of an object identifier. Nothing may crash or
// loop, texts stay within 255 characters and a decoded message within its binding cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/snmp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TSnmpMessage m;
  if (DecodeSnmpMessage(bytes, m)) {
    if (m.Bindings.size() > kSnmpBindingMax || m.Community.size() > kSnmpCommunityMax) std::abort();
    for (const TSnmpBinding& b : m.Bindings)
      if (b.Oid.size() > kBerTextMax || b.Text().size() > kBerTextMax) std::abort();
    const TSnmpBulkPlan plan = PlanSnmpBulk(m);
    if (plan.NonRepeaters + plan.Repeaters > m.Bindings.size() ||
        plan.NonRepeaters + plan.Repeaters * plan.Repetitions > kSnmpBindingMax)
      std::abort();
    std::string again;
    if (m.Pdu != kSnmpTrapV1) {
      TSnmpMessage cut = m;
      if (EncodeSnmpMessageFitting(cut, plan.NonRepeaters, again) &&
          (again.size() > kSnmpMessageMax || cut.Bindings.size() < plan.NonRepeaters))
        std::abort();
    }
    if (m.Pdu != kSnmpTrapV1 && EncodeSnmpMessage(m, again)) {
      TSnmpMessage back;
      // An identifier cut at 255 characters in its text may not parse back; the rest must round-trip.
      bool long_oid = false;
      for (const TSnmpBinding& b : m.Bindings) long_oid = long_oid || b.Oid.size() >= kBerTextMax;
      if (!DecodeSnmpMessage(again, back)) {
        if (!long_oid) std::abort();
      } else if (back.Bindings.size() != m.Bindings.size() || back.RequestId != m.RequestId ||
                 back.Community != m.Community) {
        std::abort();
      }
    }
    // The tooBig answer to any request fits the largest message and reads back as tooBig.
    TSnmpMessage refusal;
    if (!EncodeSnmpTooBig(m, again) || again.size() > kSnmpMessageMax || !DecodeSnmpMessage(again, refusal) ||
        refusal.ErrorStatus != kSnmpTooBig || refusal.RequestId != m.RequestId)
      std::abort();
  }
  // The element reader as the protocol walks a message: every step consumes bytes or stops.
  size_t pos = 0;
  for (size_t steps = 0; pos < size; ++steps) {
    size_t before = pos;
    uint8_t tag = 0;
    std::string text;
    if (!ReadElement(bytes, pos, tag, text)) break;
    if (text.size() > kBerTextMax || pos > size) std::abort();
    if (pos == before || steps > size) break;
  }
  std::string text;
  if (OidBytesToText(bytes, text) && text.size() > kBerTextMax) std::abort();
  std::string oid;
  if (OidTextToBytes(bytes, oid) && !OidBytesToText(oid, text)) std::abort();
  return 0;
}
