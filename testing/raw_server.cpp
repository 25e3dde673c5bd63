/*
 * Plays the server side of a TCP link for one peer at a time, advancing only when polled. Both
 * sockets are non-blocking, so a round with nothing to accept, read or send returns at once.
 */
#include "testing/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/tcp_client.h"

TRawServer::TRawServer() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Port 0 lets the kernel pick a free port, which getsockname reads back; Port stays 0 if any
  // step fails.
  sockaddr_in sa = LoopbackAddress(0);
  socklen_t len = sizeof sa;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && listen(listen_, 4) == 0)
    Port = ntohs(sa.sin_port);
}

TRawServer::~TRawServer() {
  Hangup();
  if (listen_ >= 0) close(listen_);
}

void TRawServer::Hangup() {
  if (peer_ >= 0) close(peer_);
  peer_ = -1;
}

void TRawServer::Poll() {
  if (peer_ < 0) {
    peer_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer_ < 0) return;
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(peer_, buf, sizeof buf)) > 0) Received.append(buf, static_cast<size_t>(n));
  if (pieces_.empty()) return;
  std::string& piece = pieces_.front();
  ssize_t w = write(peer_, piece.data(), piece.size());
  // After a partial write the rest stays at the front for the next round.
  if (w > 0) piece.erase(0, static_cast<size_t>(w));
  if (piece.empty()) pieces_.pop_front();
}
