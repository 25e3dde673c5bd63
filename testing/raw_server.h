// A TCP server on a loopback port for the tests of client protocols: it accepts one peer, keeps what the
// peer sends and sends what the test queues, one piece per round. The test calls Poll from its main
// loop's wait (no thread, no sleep).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class TRawServer {
 public:
  TRawServer();
  ~TRawServer();
  TRawServer(const TRawServer&) = delete;
  TRawServer& operator=(const TRawServer&) = delete;

  // One round: accept the peer, read what it sent, send the next queued piece.
  void Poll();
  // Queues a piece to send (after the pieces queued before it).
  void Queue(std::string piece) { pieces_.push_back(std::move(piece)); }
  // Closes the peer's connection (the listening socket stays).
  void Hangup();

  bool Connected() const { return peer_ >= 0; }
  bool Drained() const { return pieces_.empty(); }
  uint16_t Port = 0;
  std::string Received;

 private:
  std::deque<std::string> pieces_;
  int listen_ = -1;
  int peer_ = -1;
};
