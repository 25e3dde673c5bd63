// The name server the DNS tests ask: dnsmasq on loopback, answering "x.test" with 10.1.2.3 and "nx.test" with
// no such name, and nothing else (no upstream servers, no hosts file).
#pragma once

#include <cstdint>

#include "testing/process.h"

// Starts dnsmasq in `dnsmasq` on a free UDP port of 127.0.0.1 (again on another one when the port was taken
// before its bind) and answers that port once it has started; 0 when it could not start (its output says
// why). Example:
//   TProcess dnsmasq;
//   const uint16_t port = StartTestNameServer(dnsmasq);
//   ASSERT_NE(port, 0) << dnsmasq.Output();
uint16_t StartTestNameServer(TProcess& dnsmasq);
