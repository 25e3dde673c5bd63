// The connection relay on a live LAN: a TCP client of the test and a socat server on the far side pass
// bytes both ways through two relay connections; a frame socket on the far side gets each delivery as a
// frame and answers through the relay; the time without exchange closes a side.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/relay/relay.h"
#include "nodes/aliases.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/tree.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace {

constexpr uint8_t kFrameProtocol = 46;

// A far side that takes frames (as a Modbus gateway does) and answers each with its bytes reversed.
class TSocketFrames : public TSocketMono, public TRelayFrameSocket {
 public:
  using TSocketMono::TSocketMono;
  void TakeRelayFrame(const TBuffer& frame) override {
    Frames.push_back(std::string(frame.View()));
    std::string reply(frame.View().rbegin(), frame.View().rend());
    ForwardToRelay(*this, reply);
  }
  static inline std::vector<std::string> Frames;
};

class TMessagerieFrames : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieFrames";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Frames", kFrameProtocol, &SocketClassOf<TSocketFrames>, out);
  }
};

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    TSocketFrames::Frames.clear();
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    KeepLiveTrace(*lan_);
    lan_->Top->RunStage(kNodStageStart);
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    lan_.reset();
  }

  // The near side: a Mono-Server relay facing `far`, on a port the kernel chooses.
  TNodConnexionTCP* Near(TNodConnexion* far, int32_t wait_delay = 0) {
    auto* c = AddLiveCustomer(*lan_, "Near", kProtocolCnxToCnx, 0);
    c->ChildById(kCnxKind)->SetValue(Long(kCnxKindMonoServer));
    c->ChildById(kCnxHotePort)->SetValue(Long(0));
    c->ChildById(kCnxWaitDelay)->SetValue(Long(wait_delay));
    Face(c, far);
    Face(far, c);
    c->SetStatus(kCnxOpening);
    near_port_ = 0;  // known once the server has bound it
    return c;
  }
  static void Face(TNodConnexion* c, TNodConnexion* other) {
    // From the alias under the connection: "..." is the network, then the other connection by name.
    static_cast<TNodAlias*>(c->ChildById(kCnxDomain))->SetPath("..." + other->GetName());
    ASSERT_EQ(c->GetLinkTarget(), other);
  }
  bool Connect() {
    // A probe connection would be the one peer of the Mono-Server: the first accepted one is the client.
    return lan_->RunUntil([&] {
      if (near_port_ == 0) near_port_ = lan_->ServerPort();
      return near_port_ != 0 && (client_ = ConnectLoopback(near_port_)) >= 0;
    });
  }
  void Write(const std::string& s) { (void)!write(client_, s.data(), s.size()); }
  // Reads from the client until it holds `want` (the loop runs meanwhile).
  bool ReadUntil(std::string& got, const std::string& want) {
    return lan_->RunUntil([&] {
      char buf[4096];
      ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      return got.find(want) != std::string::npos;
    });
  }

  std::unique_ptr<TLiveLan> lan_;
  uint16_t near_port_ = 0;
  int client_ = -1;
};

TEST_F(Relay, PassesBytesBothWaysBetweenAClientAndASocatServer) {
  TProcess socat;
  ASSERT_TRUE(
      socat.Start({"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,fork", "EXEC:sed -u s/ping/pong/"}));
  const uint16_t far_port = socat.WaitListeningPort(30);
  ASSERT_NE(far_port, 0) << socat.Output();
  auto* far = AddLiveCustomer(*lan_, "Far", kProtocolCnxToCnx, far_port);
  auto* near = Near(far);
  far->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan_->RunUntil([&] { return far->Status() == kCnxOpen; }))
      << int(far->Status()) << " " << int(far->Error()) << LiveTrace(*lan_);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(lan_->RunUntil([&] { return near->Status() == kCnxOpen; }));
  std::string got;
  Write("ping 1\n");
  ASSERT_TRUE(ReadUntil(got, "pong 1\n")) << got << LiveTrace(*lan_);
  Write("ping 2\nping 3\n");
  ASSERT_TRUE(ReadUntil(got, "pong 3\n")) << got;
  EXPECT_EQ(got, "pong 1\npong 2\npong 3\n");
  std::string trace = LiveTrace(*lan_);
  EXPECT_NE(trace.find("ping 1"), std::string::npos);
  // WaitDelay 0: hours without exchange close nothing.
  SetTestUptime(GetUptime() + 100000);
  EXPECT_FALSE(lan_->RunUntil([&] { return near->Status() != kCnxOpen || far->Status() != kCnxOpen; }, 200));
}

TEST_F(Relay, FrameSocketGetsDeliveriesAsFramesAndAnswersThroughTheRelay) {
  TProtocolRegistration frames{MessagerieClassOf<TMessagerieFrames>()};
  TProcess sink;  // the far side's medium: a TCP peer that only listens
  ASSERT_TRUE(sink.Start({"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,fork", "EXEC:sleep 600"}));
  const uint16_t far_port = sink.WaitListeningPort(30);
  ASSERT_NE(far_port, 0) << sink.Output();
  auto* far = AddLiveCustomer(*lan_, "Far", kFrameProtocol, far_port);
  far->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan_->RunUntil([&] { return far->Status() == kCnxOpen; }));
  auto* near = Near(far, 5);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(lan_->RunUntil([&] { return near->Status() == kCnxOpen; }));
  std::string request("\x01\x03\x00\x00\x00\x02", 6);
  Write(request);
  std::string got;
  ASSERT_TRUE(ReadUntil(got, std::string("\x02\x00\x00\x00\x03\x01", 6)));
  ASSERT_EQ(TSocketFrames::Frames.size(), 1u);
  EXPECT_EQ(TSocketFrames::Frames[0], request);
  EXPECT_NE(LiveTrace(*lan_).find("MODBUS:01|03|00|00|00|02"), std::string::npos) << LiveTrace(*lan_);

  // WaitDelay 5: an exchange re-arms the time, then 5 s of silence close the near side with 13.
  SetTestUptime(GetUptime() + 4);
  Write("x");
  ASSERT_TRUE(ReadUntil(got, std::string("\x01x", 2)));
  SetTestUptime(GetUptime() + 4);
  EXPECT_FALSE(lan_->RunUntil([&] { return near->Status() != kCnxOpen; }, 200));
  SetTestUptime(GetUptime() + 1);
  ASSERT_TRUE(lan_->RunUntil([&] { return near->Status() != kCnxOpen; }));
  EXPECT_EQ(near->Error(), kResultTimeOut);
}

// The relay's rows on the connection page: the other connection to choose (the connections of the hardware
// node and the resource folder; this tree has neither) and the time without exchange.
TEST(RelayPage, ConnectionPageOffersTheOtherConnectionAndTheTimeWithoutExchange) {
  SetTestUptime(100);
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, ":", nullptr));
  top->SetReadLevel(0);
  top->SetWriteLevel(3);
  auto* net = static_cast<loopback::TUpNet*>(TNod::Create(loopback::ClassTUpNet, "LAN", top));
  auto* near = net->GetOrCreateConnexion("Near");
  net->GetOrCreateConnexion("Far");
  near->SetChildValue(kCnxProtocol, Long(kProtocolCnxToCnx));
  near->SetChildValue(kCnxWaitDelay, Long(30));
  top->RunStage(kNodStageStart);
  {
    webtest::TWebClient client(top);
    std::string page = client.Get("/LAN/Near", 3).Body;
    EXPECT_NE(page.find("name=\":LAN.Near.Domain\""), std::string::npos) << page;
    EXPECT_NE(page.find(GetText(kTextRelayWaitDelay).substr(0, 5)), std::string::npos) << page;
    EXPECT_NE(page.find("name=\":LAN.Near.WaitDelay\""), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"30\""), std::string::npos) << page;
  }
  top->Destroy();
}

}  // namespace
