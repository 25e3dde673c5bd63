// Client connections of the live LAN (testing/live_lan.h) for the tests of client protocols: a Customer
// connection to a loopback port, and the network's trace ring as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "testing/live_lan.h"

class TNodConnexionTCP;

// A Customer connection of the protocol to 127.0.0.1:port (UDP when asked), enabled, not opened; its
// opening is the test's `SetStatus(kCnxOpening)`.
TNodConnexionTCP* AddLiveCustomer(TLiveLan& lan, std::string_view name, uint8_t protocol, uint16_t port,
                                  bool udp = false);
// Switches the network's trace ring on (every trace line of its circuits and sockets is kept).
void KeepLiveTrace(TLiveLan& lan);
// The network's trace ring as its text export.
std::string LiveTrace(TLiveLan& lan);
