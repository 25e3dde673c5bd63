// The script driver protocol on a live LAN: a TCP client of the test talks to a script resource stand-in
// found through the connection's listeners; the resource takes what its receive buffer has room for, its
// queued bytes are sent, and its end request closes the session with 3 "End".
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/script_driver/script_driver.h"
#include "nodes/named.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

// A script resource stand-in: a folder with a receive buffer of limited room and a transmit buffer.
class TTestScriptPort : public TNodFolder, public TScriptDriverPort {
 public:
  const TNodClass& Class() const override;
  bool GetTransmit(TBuffer*& out) override {
    out = &Tx;
    return !EndRequested;
  }
  uint8_t TakeReceived(TBuffer& received) override {
    uint32_t room = Rx.Size() < Room ? Room - Rx.Size() : 0;
    uint32_t n = received.Size() < room ? received.Size() : room;
    Rx.Append(received.Data(), n);
    received.DeleteRange(0, n, false);
    return kResultOk;
  }
  void SessionEnded() override { ++Ended; }
  TBuffer Rx{64, 64};
  TBuffer Tx{64, 64};
  uint32_t Room = 10;
  bool EndRequested = false;
  int Ended = 0;
};
ORVO_NOD_CLASS(TTestScriptPort);
ORVO_NOD_CLASS_DEFINE(TTestScriptPort, TNodFolder, NodInfoDefault(0, 0));

// The resource's link to its connection: a child that listens to the connection.
class TTestScriptLink : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void Heard(TNod*, int) {}
};
ORVO_NOD_CLASS(TTestScriptLink);
ORVO_NOD_CLASS_DEFINE(TTestScriptLink, TNodFolder, NodInfoDefault(0, 0));

namespace {

class ScriptDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    KeepLiveTrace(*lan_);
    lan_->Top->RunStage(kNodStageStart);
    // Port 0: the server binds a port the kernel chooses, which no other program can take before it.
    cnx_ = AddLiveCustomer(*lan_, "Script", kProtocolScriptDriver, 0);
    cnx_->ChildById(kCnxKind)->SetValue(Long(kCnxKindMonoServer));
    cnx_->ChildById(kCnxHotePort)->SetValue(Long(0));
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    lan_.reset();
  }
  // The resource stand-in, listening to the connection through one of its children (as a link does).
  TTestScriptPort* Bind() {
    auto* script = static_cast<TTestScriptPort*>(TNod::Create(ClassTTestScriptPort, "Script", lan_->Top));
    auto* link = static_cast<TTestScriptLink*>(TNod::Create(ClassTTestScriptLink, "Link", script));
    cnx_->Subscribe(TNod::NodeListener<&TTestScriptLink::Heard>(link));
    return script;
  }
  bool Connect() {
    cnx_->SetStatus(kCnxOpening);
    // A probe connection would be the one peer of the Mono-Server: the first accepted one is the client.
    return lan_->RunUntil([&] {
      return (port_ = lan_->ServerPort()) != 0 && (client_ = ConnectLoopback(port_)) >= 0;
    }) && lan_->RunUntil([&] { return cnx_->Status() == kCnxOpen || cnx_->Status() == kCnxClosed; });
  }
  bool ReadUntil(std::string& got, const std::string& want, int ms = 5000) {
    return lan_->RunUntil(
        [&] {
          char buf[4096];
          ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          return got.find(want) != std::string::npos;
        },
        ms);
  }

  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
  uint16_t port_ = 0;
  int client_ = -1;
};

TEST_F(ScriptDriver, BytesGoToTheScriptWithinItsRoomAndItsOutputIsSent) {
  TTestScriptPort* script = Bind();
  ASSERT_TRUE(Connect());
  std::string sent = "0123456789ABCDEFGHIJKLMNO";  // 25 bytes for 10 bytes of room
  (void)!write(client_, sent.data(), sent.size());
  ASSERT_TRUE(lan_->RunUntil([&] { return script->Rx.Size() == 10; }));
  EXPECT_EQ(script->Rx.View(), "0123456789");
  // The rest waits with the circuit and comes with the next delivery.
  script->Rx.Reset();
  (void)!write(client_, "!", 1);
  ASSERT_TRUE(lan_->RunUntil([&] { return script->Rx.Size() == 10; }));
  EXPECT_EQ(script->Rx.View(), "ABCDEFGHIJ");
  script->Tx.AppendStr("ANSWER\r");
  std::string got;
  ASSERT_TRUE(ReadUntil(got, "ANSWER\r"));
  EXPECT_EQ(script->Tx.Size(), 0u);
  // A password the script sends reaches the peer, and the trace shows it masked.
  script->Tx.AppendStr("PASS s3cret-Pw\r\n");
  ASSERT_TRUE(ReadUntil(got, "PASS s3cret-Pw\r\n"));
  std::string trace = LiveTrace(*lan_);
  EXPECT_NE(trace.find("PASS ****"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
  // The script ends the exchange: the session closes with 3 "End", pending output unsent.
  script->Tx.AppendStr("unsent");
  script->EndRequested = true;
  ASSERT_TRUE(lan_->RunUntil([&] { return cnx_->Status() == kCnxClosed; }));
  EXPECT_EQ(cnx_->Error(), kResultEnd);
  EXPECT_FALSE(ReadUntil(got, "unsent", 300));
  // The resource heard that the session ended (it empties its buffers then).
  EXPECT_EQ(script->Ended, 1);
}

TEST_F(ScriptDriver, WithoutScriptTheSessionClosesWithErrorParam) {
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(lan_->RunUntil([&] { return cnx_->Status() == kCnxClosed; }));
  EXPECT_EQ(cnx_->Error(), kResultErrorParam);
}

}  // namespace
