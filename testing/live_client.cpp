/*
 * Sets up the client side of a live LAN test by writing the child values of the network's nodes,
 * and reads the trace back the same way.
 */
#include "testing/live_client.h"

#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "testing/values.h"

TNodConnexionTCP* AddLiveCustomer(TLiveLan& lan, std::string_view name, uint8_t protocol, uint16_t port,
                                  bool udp) {
  auto* c = static_cast<TNodConnexionTCP*>(lan.Net->GetOrCreateConnexion(std::string(name)));
  c->ChildById(kCnxProtocol)->SetValue(Long(protocol));
  c->ChildById(kCnxKind)->SetValue(Long(kCnxKindCustomer));
  c->ChildById(kCnxHotePort)->SetValue(Long(0));
  c->ChildById(kCnxDestPort)->SetValue(Long(port));
  c->ChildById(kCnxDestIP)->SetValue(Str("127.0.0.1"));
  c->ChildById(kCnxUDP)->SetValue(Bool(udp));
  // The connection itself is switched on last, when its protocol, ports and address are already
  // set.
  c->SetValue(Bool(true));
  return c;
}

void KeepLiveTrace(TLiveLan& lan) {
  TraceEnabled = true;
  // The factory is installed before the monitor value is set, so it is in place when the network
  // reacts.
  MakeTraceRing.Install(&MakeNetMonitor);
  lan.Net->SetChildValue(kNetMonitor, Bool(true));
}

std::string LiveTrace(TLiveLan& lan) {
  TZODValue v;
  lan.Net->GetChildValue(kNetMonitorExport, v);
  // An export without a buffer gives an empty string; otherwise the text is copied out of the
  // value.
  TBuffer* b = ValueAsBuffer(v);
  return b != nullptr ? std::string(b->View()) : std::string();
}
