// The LAN network of a stand-alone tree on real loopback sockets, with a main loop of its own: the loop's
// ticks run the network and its connections as the program's scheduler does, and the host sockets use the
// loop while the object lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/event_loop.h"
#include "net/host/host_sockets.h"
#include "testing/tree.h"

class TLiveLan final : public TLoopClient {
 public:
  // Opens the loop and gives it to the host sockets, then makes the top (named `top_name`) and its network
  // "LAN", switched on. The caller adds what else the tree holds, then starts the top.
  explicit TLiveLan(std::string_view top_name);
  ~TLiveLan();
  TLiveLan(const TLiveLan&) = delete;
  TLiveLan& operator=(const TLiveLan&) = delete;

  // False when the loop could not be opened.
  bool Opened() const { return opened_; }

  // One scheduler pass over the network and its connections.
  void RunNetwork();
  // Runs the loop, `step_ms` at the most per round, until the condition holds; false after `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms = 5000, int step_ms = 5);

  // The port that the network's first server circuit has bound (a server connection given port 0 binds one
  // the kernel chooses, which no other program can take before it); 0 without a server circuit.
  uint16_t ServerPort() const;

  void LoopTick() override { RunNetwork(); }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override {
    if (OnFault) OnFault(message);
  }

  TEventLoop Loop;
  TFolderTop* Top = nullptr;
  TNodNetIPWindows* Net = nullptr;
  std::function<void(const char*)> OnFault;  // told what left a tick with an exception

 private:
  bool opened_ = false;
};
