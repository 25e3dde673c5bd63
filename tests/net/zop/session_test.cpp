// The ZOP session on a loopback circuit with the manual clock: the test is the peer, writing frames into
// the circuit and reading what the session sends. The Ping cadence, the escape and the time-outs, the
// references of answers, the Pong states and the requests a peer may make before and without a login.
#include "net/zop/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace zop_session_test {

std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

std::string PStr(const std::string& s) {
  return std::string(1, static_cast<char>(s.size())) + s;
}

class ZopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    ZopNextStartReference = 5;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "ZOP", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolZop));
  }
  void Open() {
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  TSocketZOP* Session() { return dynamic_cast<TSocketZOP*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  // The peer sends one message.
  void Send(const std::string& message) {
    zop::TSegmenter s;
    s.Message() = message;
    s.Start();
    std::string frame;
    bool header = false;
    while (s.Next(1024, frame, header)) Cv()->Deliver(frame);
  }
  // The messages the session sent since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    if (Cv() == nullptr) return out;
    peer_.Feed(reinterpret_cast<const uint8_t*>(Cv()->Wire.data()), Cv()->Wire.size());
    Cv()->Wire.clear();
    for (zop::TStep s; (s = peer_.Step()) != zop::TStep::kIdle;)
      if (s == zop::TStep::kMessage) out.push_back(peer_.Message());
    return out;
  }
  void Run(int64_t ms) { rig_.RunMs(ms); }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  zop::TReassembler peer_;
};

TEST_F(ZopSession, PingsASecondAfterStartThenEscapesAndClosesAfterThreeTimeOuts) {
  Open();
  EXPECT_EQ(Session()->OwnReference(), 5);
  Run(900);
  EXPECT_TRUE(Take().empty());
  Run(200);
  auto sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  // Ping, reference 6: own identity (none set: "*"), no credentials, no option letters.
  EXPECT_EQ(sent[0], Bytes({0x86}) + PStr("*") + PStr("") + PStr(""));
  EXPECT_EQ(Session()->State(), kZopStateWaiting);
  // No answer in 15 s: the escape (nothing was ever received), a new Ping 2 s later.
  Run(15000);
  EXPECT_EQ(Cv()->Wire, "\x1BW20");
  Cv()->Wire.clear();
  EXPECT_EQ(Session()->RetryCount(), 1);
  Run(2100);
  sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(sent[0][0]), 0x87);
  Run(17100);
  ASSERT_NE(Session(), nullptr);
  EXPECT_EQ(Session()->RetryCount(), 2);
  Run(15100);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultTimeOut);
}

TEST_F(ZopSession, APongWithTheOwnReferenceMakesThePeerKnownOthersAreIgnored) {
  Open();
  Run(1100);
  ASSERT_EQ(Take().size(), 1u);  // Ping, reference 6
  // A Pong of another reference is ignored; a Status of another reference is no answer.
  Send(Bytes({0xB3}) + PStr("PEER") + Bytes({0}));
  Send(Bytes({0xF2, 0x00}));
  Run(20);
  EXPECT_EQ(Session()->State(), kZopStateWaiting);
  EXPECT_TRUE(Session()->PeerIdentity().empty());
  Send(Bytes({0xB6}) + PStr("PEER") + Bytes({0}));
  Run(20);
  EXPECT_EQ(Session()->State(), kZopStateIdle);
  EXPECT_EQ(Session()->PeerIdentity(), "PEER");
  EXPECT_EQ(Session()->PeerState(), 1);
  EXPECT_EQ(Session()->AccessLevel(), 1);
  // Once the peer is known no Ping is repeated.
  Run(20000);
  EXPECT_TRUE(Take().empty());
  EXPECT_NE(Session(), nullptr);
}

TEST_F(ZopSession, ARefusedPongWithoutCredentialsToSendClosesTheSession) {
  Open();
  Run(1100);
  Take();
  Send(Bytes({0xB6}) + PStr("PEER") + Bytes({3}));
  Run(20);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultRefused);
}

TEST_F(ZopSession, ARefusedPongIsAnsweredWithAPingCarryingTheConnectionCredentials) {
  cnx_->ChildById(kCnxLogin)->SetValue(Str("Admin"));
  Open();
  Run(1100);
  Take();
  Send(Bytes({0xB6}) + PStr("PEER") + Bytes({3}));
  Run(20);
  const auto sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Bytes({0x87}) + PStr("*") + PStr("Admin") + PStr(""));
  // Status 0 after the credentials: peer state 2; a refusal after credentials closes.
  Send(Bytes({0xB7}) + PStr("PEER") + Bytes({0}));
  Run(20);
  EXPECT_EQ(Session()->PeerState(), 2);
}

TEST_F(ZopSession, RequestsBeforeALoginAndTheKindsThatAreNotInterpreted) {
  // No subscription here: the subscription folder's hook is taken out for this test.
  TScopedHook no_subscription(ZopPeerHooks.HandlePublication,
                              static_cast<decltype(ZopPeerHooks.HandlePublication)::Function>(nullptr));
  Open();
  struct {
    const char* Name;
    std::string Request;
    std::string Answer;  // empty: none
  } const cases[] = {
      {"ReadValue without login", Bytes({0x31}) + PStr("System"), Bytes({0xF1, 3})},
      {"WriteValue without login", Bytes({0x42}) + PStr("System") + Bytes({0x37, 1, 'x'}), Bytes({0xF2, 3})},
      {"ReadZOD without login", Bytes({0x13, 0x80}) + PStr("System"), Bytes({0xF3, 3})},
      {"Edite without login", Bytes({0x94, 3, 0, 0, 0, 0}) + PStr("System") + PStr("X"), Bytes({0xF4, 3})},
      {"a publication before any Ping", Bytes({0x45}) + PStr("ZOPImport") + Bytes({0x38, 0, 0, 0, 1, 'x'}),
       Bytes({0xF5, 3})},
      {"ReadValue cut short", Bytes({0x36, 9, 'S'}), Bytes({0xF6, 8})},
      {"an agent request", Bytes({0xA7, 1}) + PStr("Agent"), Bytes({0xF7, 2})},
      {"LinkStart", Bytes({0x58, 0, 0}), ""},
      {"LinkValue", Bytes({0x69, 0, 0}), ""},
      {"LinkStop", Bytes({0x7A, 0, 0}), ""},
      {"LinkAck", Bytes({0xCB, 0, 0}), ""},
      {"kind 0", Bytes({0x0C, 0, 0}), ""},
      {"a Ping", Bytes({0x8D}) + PStr("PEER") + PStr("") + PStr(""), Bytes({0xBD}) + PStr("*") + Bytes({0})},
      {"a publication of another kind than Blob",
       Bytes({0x4E}) + PStr("ZOPImport") + Bytes({0x34, 0, 0, 0, 1}), Bytes({0xFE, 8})},
      {"a publication without subscription",
       Bytes({0x4F}) + PStr("ZOPImport") + Bytes({0x38, 0, 0, 0, 1, 'x'}), Bytes({0xFF, 3})},
  };
  for (const auto& c : cases) {
    Send(c.Request);
    Run(10);
    const auto sent = Take();
    if (c.Answer.empty()) {
      EXPECT_TRUE(sent.empty()) << c.Name;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.Name;
      EXPECT_EQ(sent[0], c.Answer) << c.Name;
    }
  }
  EXPECT_EQ(Session()->AccessLevel(), 1);
}

TEST_F(ZopSession, APublicationGoesToTheSubscriptionOnceThePeerPinged) {
  static int calls;
  calls = 0;
  TScopedHook publication(
      ZopPeerHooks.HandlePublication, +[](TNod*, TSocketZOP&, const TZODValue& record) -> uint8_t {
        ++calls;
        return record.Kind == kKindBlob ? 0 : 3;
      });
  Open();
  Send(Bytes({0x81}) + PStr("PEER") + PStr("") + PStr(""));
  Send(Bytes({0x42}) + PStr("ZOPImport") + Bytes({0x38, 0, 0, 0, 2, 'a', 'b'}));
  Run(10);
  const auto sent = Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], Bytes({0xF2, 0}));
  EXPECT_EQ(calls, 1);
}

}  // namespace zop_session_test
