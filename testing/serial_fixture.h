// A fixture for the tests of a protocol on a serial port: the event loop of the host sockets, the resource
// rig ticked at each loop turn, the serial network "COM" on the near end of a pseudo-terminal pair with its
// connection speaking the protocol under test, and the network's trace ring.
//
//   class MyLive : public TSerialLinkFixture {};
//   TEST_F(MyLive, X) {
//     TPtyPair pair;
//     TNodConnexion* cnx = Serial(pair, "COM1|2400|E|8|1", kProtocolMBus);
//     ASSERT_TRUE(RunUntil([&] { return ...; })) << Ring();
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/host/com_network.h"
#include "net/host/host_sockets.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "testing/deadline.h"
#include "testing/hard.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"

class TSerialLinkFixture : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetNetMonitor(true);
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
  }
  void TearDown() override {
    if (com_ != nullptr) com_->Destroy();
    if (hard_ != nullptr) hard_->Destroy();
    SetNetMonitor(false);
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  void LoopTick() override {
    rig_.RunMs(10);
    if (com_ != nullptr) {
      com_->RunStage(kNodStageRun);
      if (TNod* c = com_->ChildById(kNetComCnx)) c->RunStage(kNodStageRun);
    }
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  // The serial network on the near end of the pair ("COM1|speed|parity|bits|stop"), its connection
  // speaking the protocol, switched on; `configure` sets what the connection needs before it opens.
  TNodConnexion* Serial(TPtyPair& pair, std::string_view settings, uint8_t protocol,
                        const std::function<void(TNodConnexion*)>& configure = {}) {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pair.Near();
    com_ = static_cast<TNodNetCom*>(rig_.Add(ClassTNodNetCom, "COM", &rig_.Root()));
    com_->SetChildValue(kNetMonitor, Bool(true));
    com_->SetChildValue(kNetComPortSettings, Str(std::string(settings)));
    com_->SetValue(Bool(true));
    com_->RunStage(kNodStageRun);
    auto* c = static_cast<TNodConnexion*>(com_->ChildById(kNetComCnx));
    c->SetChildValue(kCnxProtocol, Long(protocol));
    if (configure) configure(c);
    c->SetValue(Bool(true));
    c->SetStatus(kCnxOpening);
    return c;
  }
  // Turns the loop until done or ms of real time passed.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    const double end = Deadline(ms / 1000.0);
    while (!done()) {
      if (Now() > end) return false;
      loop_.RunOnce(2);
    }
    return true;
  }
  // Turns the loop as RunUntil does; at each turn where `quiet` holds (no exchange with the peer in flight:
  // the program waits on a pause of its own), the manual clock moves on by up to `leap_ms` more in ticks of
  // 10 ms, stopping as soon as `quiet` no longer holds. The program's pauses pass at once, its exchanges keep
  // the real time the peer needs.
  bool RunLeaping(const std::function<bool()>& done, const std::function<bool()>& quiet, int ms = 10000,
                  int leap_ms = 200) {
    const double end = Deadline(ms / 1000.0);
    while (!done()) {
      if (Now() > end) return false;
      loop_.RunOnce(2);
      for (int t = 0; t < leap_ms / 10 && quiet() && !done(); ++t) LoopTick();
    }
    return true;
  }
  // Turns the loop without waiting, 10 ms of the manual clock a turn: the waits for answers that never come
  // pass in a fraction of their time.
  bool RunFast(const std::function<bool()>& done, int turns) {
    for (int i = 0; i < turns && !done(); ++i) {
      loop_.RunOnce(0);
      LoopTick();
    }
    return done();
  }
  // The network's trace ring as text.
  std::string Ring() {
    TZODValue v;
    com_->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }

  TResourceRig rig_;
  TEventLoop loop_;
  TMemHard* hard_ = nullptr;
  TNodNetCom* com_ = nullptr;
};
