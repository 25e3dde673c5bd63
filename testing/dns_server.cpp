/*
 * Hands StartOnFreePort the dnsmasq command line for a port, the word to wait for in its output
 * and the socket type to try.
 */
#include "testing/dns_server.h"

#include <sys/socket.h>

#include <string>
#include <vector>

uint16_t StartTestNameServer(TProcess& dnsmasq) {
  return StartOnFreePort(
      dnsmasq,
      [](uint16_t port) {
        return std::vector<std::string>{"dnsmasq",
                                        "--keep-in-foreground",
                                        "--log-facility=-",
                                        "--port=" + std::to_string(port),
                                        "--listen-address=127.0.0.1",
                                        "--bind-interfaces",
                                        "--no-resolv",
                                        "--no-hosts",
                                        "--conf-file=/dev/null",
                                        "--pid-file=",
                                        "--user=",
                                        "--address=/x.test/10.1.2.3",
                                        "--address=/nx.test/"};
      },
      "started", SOCK_DGRAM);
}
