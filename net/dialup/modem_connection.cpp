/*
 * Opens an IP connection over repeated calls of Open: find the destination's address, ask the
 * network for a circuit, then, while the answer is Wait, watch PPP until it carries IP and ask
 * again. The place reached is kept in step_, and waiting_for_name_ stays set through the whole
 * sequence, not just the name search. Open turns each answer into a status and an error.
 */
#include "net/dialup/modem_connection.h"

#include "kernel/clock.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/dialup/modem_network.h"
#include "net/dns/name_cache.h"
#include "net/tcpip/ip_node.h"

ORVO_NOD_CLASS_DEFINE(TNodConnexionTCPNetU, TNodConnexionTCP,
                      NodInfo(kKindBoolean, 108, kNodDefaultIcon, kTextCnxTcpNetUCaption));

namespace {

constexpr uint8_t kProtocolDns = 12;
enum : uint8_t { kStepStart = 0, kStepName = 1, kStepLink = 2 };

// The modem network the connection opens on: its Net alias's target or the nearest one above.
TNodNetU* ModemNetOf(const TNodConnexion& cnx) {
  if (auto* net = dynamic_cast<TNodNetU*>(cnx.FindNet())) return net;
  for (TNod* n = cnx.Parent(); n != nullptr; n = n->Parent())
    if (auto* net = dynamic_cast<TNodNetU*>(n)) return net;
  return nullptr;
}

}  // namespace

bool TNodConnexionTCPNetU::GetRecord(TConnectionRecord& out) {
  if (!TNodConnexionTCP::GetRecord(out)) return false;
  if (out.Protocol() == kProtocolDns) {
    const TNodTCPIP* ip = IpLayerNode();
    out.SetAddress(ip != nullptr ? ip->DnsWanAddress : 0);
  }
  return true;
}

uint8_t TNodConnexionTCPNetU::OpenOnNetwork(uint32_t address) {
  TNodNet* net = FindNet();
  TConnectionRecord record;
  if (net == nullptr || !GetRecord(record)) return kResultErrorParam;
  // Zero keeps the address GetRecord supplied, which for a DNS connection is the server stored in
  // the IP node.
  if (address != 0) record.SetAddress(address);
  return net->OpenCv(this, record);
}

uint8_t TNodConnexionTCPNetU::RunStep() {
  auto* dest = dynamic_cast<TNodPropAddIPDNS*>(ChildById(kCnxDestIP));
  switch (step_) {
    case kStepStart: {
      uint32_t address = 0;
      if (dest != nullptr && !dest->GetAddress(address)) {
        // Begun at uptime 100, the deadline is 160: second 160 still waits, 161 gives up.
        name_deadline_ = GetUptime() + kNameWaitSecs;
        step_ = kStepName;
        return kResultWait;
      }
      step_ = kStepLink;
      return OpenOnNetwork(address);
    }
    case kStepName: {
      uint32_t address = 0;
      bool done = false;
      if (dest == nullptr) {
        done = true;
      } else if (TNameCache* cache = InstalledNameCache()) {
        done = cache->LookupName(dest->Text(), address);
      } else {
        done = dest->GetAddress(address) || dest->LookupFailed();
      }
      if (done) {
        // A search that ended without an address fails the opening at once, before the deadline.
        if (address == 0) return kResultNoConnexion;
        step_ = kStepLink;
        return OpenOnNetwork(address);
      }
      return GetUptime() > name_deadline_ ? kResultNoConnexion : kResultWait;
    }
    default: {
      TNodNetU* net = ModemNetOf(*this);
      if (net == nullptr) return kResultWait;
      TNodProtocolPPP* ppp = net->PppSlot();
      if (ppp == nullptr) return kResultNoConnexion;
      const uint8_t r = ppp->ResultCode;
      // End counts as waiting, because PPP has not begun while the call is still being made; only
      // a failure code ends the opening.
      if (r != kResultOk && r != kResultWait && r != kResultEnd) return kResultNoConnexion;
      if (ppp->Phase() != kPppPhaseIp || !net->LinkUp()) return kResultWait;
      uint32_t address = 0;
      if (dest != nullptr) dest->GetAddress(address);
      return OpenOnNetwork(address);
    }
  }
}

void TNodConnexionTCPNetU::Open() {
  if (open_guard_) return;
  open_guard_ = true;
  uint8_t result = kResultDisabled;
  // A circuit is already attached: its state is reported and the network is not asked for another.
  if (attached_ != nullptr) {
    result = kResultWait;
    if (status_ == kCnxOpen) {
      result = kResultOk;
      step_ = kStepStart;
      waiting_for_name_ = false;
    }
    SetError(result);
    open_guard_ = false;
    return;
  }
  if (Value()) {
    if (!waiting_for_name_) {
      waiting_for_name_ = true;
      step_ = kStepStart;
    }
    result = RunStep();
  }
  switch (result) {
    case kResultOk:
      waiting_for_name_ = false;
      step_ = kStepStart;
      SetStatus(kCnxOpening);
      SetStatus(kCnxOpen);
      break;
    // No restarts the sequence from the name, but the error shown is Wait, since the network may
    // serve a later try.
    case kResultNo:
      step_ = kStepStart;
      SetStatus(kCnxOpening);
      result = kResultWait;
      break;
    case kResultWait:
      SetStatus(kCnxOpening);
      break;
    case kResultErrorParam:
      SetStatus(kCnxOpening);
      result = kResultWait;
      break;
    default: {
      waiting_for_name_ = false;
      step_ = kStepStart;
      SetStatus(kCnxClosed);
      auto* dest = dynamic_cast<TNodPropAddIPDNS*>(ChildById(kCnxDestIP));
      if (TNameCache* cache = InstalledNameCache(); cache != nullptr && dest != nullptr && dest->IsHostName())
        cache->CancelLookup(dest->Text());
      break;
    }
  }
  SetError(result);
  // Keeps the cycles coming while the sequence is unfinished, after Wait and No alike.
  if (waiting_for_name_) SetCyclic(true);
  open_guard_ = false;
}
