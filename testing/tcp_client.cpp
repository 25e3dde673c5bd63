#include "testing/tcp_client.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "testing/deadline.h"

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

uint16_t FreePort(int type) {
  // The kernel may pick a port it picked a moment ago: a test asking for two ports (a program's web server
  // and its TELNET server) before either is bound would give both the same one. A port this process was
  // already given is asked again, a few times.
  static std::mutex lock;
  static std::set<uint16_t> given;
  std::lock_guard<std::mutex> hold(lock);
  uint16_t port = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in sa = LoopbackAddress(0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    port = ntohs(sa.sin_port);
    if (given.insert(port).second) break;
  }
  return port;
}

int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Listening(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

bool WaitListening(uint16_t port, double seconds) {
  const double end = Deadline(seconds);
  while (!Listening(port)) {
    if (Now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
