// The peer auto-configuration on an answered call, with the test playing the peer on the far end of a
// pseudo-terminal pair, on the manual clock: a silent peer gets six kind requests 3 s apart and then the PPP
// start bytes, an ENQ is answered SOH "2C" EOT, a PPP peer gets the line with its frame, and an identified
// peer without a site ends the link with 9; while a remote-management call of this system is under way on the
// dial connection, the identity given is the one it calls under, and a station announcing the protocol that
// call already runs with a station joins it without a new request.
#include "net/modem/autoconf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "nodes/values.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/net/modem/modem_net.h"

namespace modem_test {
namespace {

// A remote-management call as the action queue shows it to the framework.
class TCallUnderWay : public TRemoteAction {
 public:
  uint32_t RemoteActionId() const override { return 7; }
  TNod* RemoteActionTarget() const override { return nullptr; }
  bool RemoteActionUnderWay() const override { return UnderWay; }
  std::string RemoteActionSiteName() override { return "CALLER-SITE"; }
  bool UnderWay = true;
};
TCallUnderWay* TheCall = nullptr;
TRemoteAction* FindTheCall(uint32_t id) {
  return id == 7 ? TheCall : nullptr;
}

// The circuit that carries the exchange: it takes what it is given.
class TExchangeSink : public TModemExchange {
 public:
  void PushByte(uint8_t) override {}
  bool StartData() override { return true; }
  uint8_t ExchangeProtocol() const override { return kProtocolDorix; }
  TNodConnexion* ExchangeConnexion() const override { return Cnx; }
  TNodConnexion* Cnx = nullptr;
};

class AutoConf : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    ASSERT_TRUE(pair_.Ready());
    ASSERT_TRUE(pair_.OpenFar());
    net_ = static_cast<TModemTestNet*>(rig_.Add(ClassTModemTestNet, "Modem"));
    net_->SetChildValue(kNetMonitor, Bool(true));
    auto_ = static_cast<TNodProtocolAutoConf*>(rig_.Add(ClassTNodProtocolAutoConf, "AutoConf", net_));
    ASSERT_TRUE(net_->OpenLine(pair_.Near()));
    net_->SetIncomingCall(true);  // an answered call: the peer is asked who it is
    net_->DialModeValue = kDialIp;
  }
  template <class F>
  bool Until(F done, int seconds = 60) {
    return RunUntil(
        *net_, rig_,
        [&] {
          Hear();
          return done();
        },
        [&] {
          // The test plays the peer: what it wrote may still be on its way to the program.
          const TSerial* port = net_->Port();
          return sent_watch_.Awaited(sent_, port != nullptr ? port->ReceivedCount() : 0, false);
        },
        seconds);
  }
  // Reads what came to the far end. Bytes the program has written but the far end has not read yet are
  // awaited (a loaded machine can hold a pseudo-terminal's bytes for a while), so that the clock never moves
  // on while they are on their way and the test stamps each request at the time it was written.
  void Hear() {
    const TSerial* port = net_->Port();
    const int64_t written = port != nullptr ? port->TransmittedCount() - port->TxPending() : 0;
    const bool new_bytes = written > awaited_;
    awaited_ = std::max(awaited_, written);
    const bool on_their_way = new_bytes && written > heard_count_;
    const std::string came = on_their_way
                                 ? pair_.ReadFar(static_cast<size_t>(written - heard_count_), kInFlightMs)
                                 : pair_.ReadFar(64, 0);
    heard_ += came;
    heard_count_ += static_cast<int64_t>(came.size());
  }
  // Writes the bytes to the far end, as the peer.
  void Send(const std::string& bytes) {
    pair_.WriteFar(bytes);
    sent_ += static_cast<int64_t>(bytes.size());
  }

  TResourceRig rig_;
  TPtyPair pair_;
  TModemTestNet* net_ = nullptr;
  TNodProtocolAutoConf* auto_ = nullptr;
  // The longest real time bytes written by the program are awaited at the far end.
  static constexpr int kInFlightMs = 5000;
  std::string heard_;
  int64_t heard_count_ = 0;  // all the bytes the far end read (heard_ may be cleared)
  int64_t awaited_ = 0;      // the program's written bytes awaited so far
  int64_t sent_ = 0;         // the bytes the test wrote as the peer
  TAnswerWatch sent_watch_;
};

TEST_F(AutoConf, ASilentPeerGetsSixKindRequestsThenThePppStartAndTheLineGoesToPpp) {
  const std::string request = AddEvenParity("   \x03\x05");
  ASSERT_EQ(request, "\xA0\xA0\xA0\x03\x05");
  net_->BeginLink();
  std::vector<int32_t> times;
  ASSERT_TRUE(Until([&] {
    while (heard_.size() >= request.size() * (times.size() + 1) &&
           heard_.compare(request.size() * times.size(), request.size(), request) == 0)
      times.push_back(GetUptime());
    return net_->PppRunning;
  })) << heard_.size();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 6 * request.size() + 3; }));
  EXPECT_EQ(heard_, request + request + request + request + request + request + "\xFF\x03\xC0");
  ASSERT_EQ(times.size(), 6u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 3, 1) << i;
  EXPECT_EQ(auto_->Tries(), 6);
  EXPECT_FALSE(auto_->Running());
}

TEST_F(AutoConf, AnswersEnqWithItsKindWhateverTheState) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  heard_.clear();
  Send("\x05");
  ASSERT_TRUE(Until([&] {
    return heard_.find(
               "\x01"
               "2C\x04") != std::string::npos;
  })) << heard_;
  // Even with parity on the question.
  heard_.clear();
  Send("\x85");
  EXPECT_TRUE(Until([&] {
    return heard_.find(
               "\x01"
               "2C\x04") != std::string::npos;
  })) << heard_;
}

TEST_F(AutoConf, APppPeerKeepsItsFrameForPpp) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  Send(std::string("\x7E\xFF\x03\xC0\x21\x01\x01\x00\x04\x7E", 10));
  ASSERT_TRUE(Until([&] { return net_->PppRunning; }));
  EXPECT_TRUE(auto_->PppSeen());
  ASSERT_TRUE(Until([&] { return net_->PppBytes.size() >= 10; }));
  EXPECT_EQ(net_->PppBytes.substr(0, 4), "\x7E\xFF\x03\xC0");
}

TEST_F(AutoConf, AnIdentifiedPeerWithoutASiteEndsTheLinkWith9InMode0) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  heard_.clear();
  // Kind "10" (a station): the identity question follows, three blanks first, even parity.
  Send(
      "\x01"
      "10\x04");
  ASSERT_TRUE(Until([&] {
    return heard_.find(AddEvenParity("   \x1B"
                                     "9z")) != std::string::npos;
  })) << heard_;
  EXPECT_EQ(auto_->PeerKind(), 3);
  Send(
      "\x01"
      "STATION-7\x04");
  ASSERT_TRUE(Until([&] { return net_->Closed >= 0; }));
  EXPECT_EQ(net_->Closed, kResultNoConnexion);
  EXPECT_EQ(auto_->PeerIdentity(), "STATION-7");
  EXPECT_EQ(auto_->HostProtocol(), 2);
  EXPECT_FALSE(net_->PppRunning);
}

TEST_F(AutoConf, AnswersIdentityVersionAndApplicationQuestions) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  heard_.clear();
  Send(
      "\x1B"
      "9{");
  ASSERT_TRUE(Until([&] { return heard_.find("\x01???\x04") != std::string::npos; })) << heard_;
  Send("\x1BW?");
  ASSERT_TRUE(Until([&] { return heard_.find("\x1Bw00") != std::string::npos; })) << heard_;
  // The peer names the application this system is to run: DORIX (06).
  Send("\x1BW06");
  ASSERT_TRUE(Until([&] { return auto_->HostProtocol() == 2; }));
  EXPECT_EQ(auto_->PeerProtocol(), 2);
}

class AutoConfDuringACall : public AutoConf {
 protected:
  void SetUp() override {
    AutoConf::SetUp();
    TheCall = &call_;
    RemoteActionHooks.FindById.Install(&FindTheCall);
    cnx_ = static_cast<TNodConnexion*>(rig_.Add(ClassTNodConnexion, "Dial", net_));
    cnx_->StoredRecord().SetActionId(7);
    net_->DialCnx = cnx_;
    exchange_.Cnx = cnx_;
    net_->Exchange = &exchange_;
  }
  void TearDown() override {
    RemoteActionHooks.FindById.Remove();
    TheCall = nullptr;
  }
  std::string Identity(const std::string& id) { return "\x01" + id + "\x04"; }

  TCallUnderWay call_;
  TExchangeSink exchange_;
  TNodConnexion* cnx_ = nullptr;
};

TEST_F(AutoConfDuringACall, GivesTheIdentityTheCallIsPlacedUnderWhileItIsUnderWay) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  heard_.clear();
  Send(
      "\x1B"
      "9z");
  ASSERT_TRUE(Until([&] { return heard_.find(Identity("CALLER-SITE    ")) != std::string::npos; })) << heard_;
  // The call ended: the system's own identity again (none is set here: blanks).
  call_.UnderWay = false;
  heard_.clear();
  Send(
      "\x1B"
      "9z");
  ASSERT_TRUE(Until([&] { return heard_.find(Identity(std::string(15, ' '))) != std::string::npos; }))
      << heard_;
}

TEST(AutoConfCall, AStationJoinsTheCallThatRunsItsProtocolWithAStation) {
  const struct {
    bool UnderWay;
    uint8_t ConnectionProtocol, Status, Transport, PeerKind;
    bool Joins;
  } cases[] = {
      {true, kProtocolDorix, 2, 0, 2, true},
      {false, kProtocolDorix, 2, 0, 2, false},  // no call, or the call ended
      {true, kProtocolZop, 2, 0, 2, false},     // the call runs another protocol
      {true, kProtocolDorix, 1, 0, 2, false},   // not yet connected
      {true, kProtocolDorix, 2, 1, 2, false},   // over another transport
      {true, kProtocolDorix, 2, 0, 3, false},   // with another kind of peer
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        JoinsRunningCall(c.UnderWay, kProtocolDorix, c.ConnectionProtocol, c.Status, c.Transport, c.PeerKind),
        c.Joins)
        << c.UnderWay << " " << int{c.ConnectionProtocol} << " " << int{c.Status} << " " << int{c.Transport}
        << " " << int{c.PeerKind};
}

TEST_F(AutoConfDuringACall, AStationAnnouncingAProtocolGetsANewRequestOtherwise) {
  // The dial connection runs nothing: a request is opened for DORIX, and without a session that opens the
  // link ends with 9.
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  Send("\x1BW06");
  ASSERT_TRUE(Until([&] { return net_->Closed >= 0; }));
  EXPECT_EQ(net_->Closed, kResultNoConnexion);
  EXPECT_EQ(cnx_->StoredRecord().Protocol(), kProtocolDorix);
}

// A placed call hands its line to the exchange at once. The exchange ends with 13 once the line stayed quiet:
// 20 s after its start when no byte moved, Tempo seconds after the last byte otherwise, whichever way the
// bytes went (a long exchange is not cut while it runs).
TEST_F(AutoConfDuringACall, AnExchangeLastsWhileBytesMoveAndEndsAfterTempoQuietSeconds) {
  const struct {
    const char* What;
    bool Peer;  // the peer speaks; otherwise this side does
    int Every;  // seconds between the bytes; 0: none
  } cases[] = {{"a quiet exchange", false, 0}, {"the peer speaks", true, 8}, {"this side speaks", false, 8}};
  SetChildLong(*auto_, TNodProtocolAutoConf::kTempo, 10);
  net_->SetIncomingCall(false);
  net_->DialModeValue = kDialDirect;
  // Cycles of 100 ms without waiting for the line, for the seconds or until the link closed.
  auto pass = [&](int seconds) {
    for (int t = 0; t < seconds * 10 && net_->Closed < 0; ++t) {
      rig_.RunMs(100);
      net_->Cycle();
    }
  };
  for (const auto& c : cases) {
    net_->Closed = -1;
    net_->BeginLink();
    ASSERT_TRUE(Until([&] { return auto_->State() == TNodProtocolAutoConf::kExchange; })) << c.What;
    int32_t last = GetUptime();
    // Bytes every 8 s for 32 s: well past the first 20 s.
    for (int i = 1; c.Every > 0 && i <= 4; ++i) {
      pass(c.Every);
      ASSERT_LT(net_->Closed, 0) << c.What << " cut after " << i * c.Every << " s";
      const uint32_t before = net_->LineTraffic();
      if (c.Peer)
        Send("data");
      else
        net_->Port()->PutString("data");
      ASSERT_TRUE(Until([&] { return net_->LineTraffic() >= before + 4; }, 5)) << c.What;
      last = GetUptime();
    }
    pass(60);
    EXPECT_EQ(net_->Closed, kResultTimeOut) << c.What;
    const int32_t quiet = GetUptime() - last;
    const int32_t wait = c.Every == 0 ? 20 : 10;
    EXPECT_GE(quiet, wait - 1) << c.What;
    EXPECT_LE(quiet, wait + 2) << c.What;
  }
}

}  // namespace
}  // namespace modem_test
