// The peer auto-configuration on an answered call, with the test playing the peer on the far end of a
// pseudo-terminal pair, on the manual clock: a silent peer gets six kind requests 3 s apart and then the PPP
// start bytes, an ENQ is answered SOH "2C" EOT, a PPP peer gets the line with its frame, and an identified
// peer without a site ends the link with 9.
#include "net/modem/autoconf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "nodes/values.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/net/modem/modem_net.h"

namespace modem_test {
namespace {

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
          heard_ += pair_.ReadFar(64, 1);
          return done();
        },
        seconds);
  }

  TResourceRig rig_;
  TPtyPair pair_;
  TModemTestNet* net_ = nullptr;
  TNodProtocolAutoConf* auto_ = nullptr;
  std::string heard_;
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
  pair_.WriteFar("\x05");
  ASSERT_TRUE(Until([&] {
    return heard_.find(
               "\x01"
               "2C\x04") != std::string::npos;
  })) << heard_;
  // Even with parity on the question.
  heard_.clear();
  pair_.WriteFar("\x85");
  EXPECT_TRUE(Until([&] {
    return heard_.find(
               "\x01"
               "2C\x04") != std::string::npos;
  })) << heard_;
}

TEST_F(AutoConf, APppPeerKeepsItsFrameForPpp) {
  net_->BeginLink();
  ASSERT_TRUE(Until([&] { return heard_.size() >= 5; }));
  pair_.WriteFar(std::string("\x7E\xFF\x03\xC0\x21\x01\x01\x00\x04\x7E", 10));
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
  pair_.WriteFar(
      "\x01"
      "10\x04");
  ASSERT_TRUE(Until([&] {
    return heard_.find(AddEvenParity("   \x1B"
                                     "9z")) != std::string::npos;
  })) << heard_;
  EXPECT_EQ(auto_->PeerKind(), 3);
  pair_.WriteFar(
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
  pair_.WriteFar(
      "\x1B"
      "9{");
  ASSERT_TRUE(Until([&] { return heard_.find("\x01???\x04") != std::string::npos; })) << heard_;
  pair_.WriteFar("\x1BW?");
  ASSERT_TRUE(Until([&] { return heard_.find("\x1Bw00") != std::string::npos; })) << heard_;
  // The peer names the application this system is to run: DORIX (06).
  pair_.WriteFar("\x1BW06");
  ASSERT_TRUE(Until([&] { return auto_->HostProtocol() == 2; }));
  EXPECT_EQ(auto_->PeerProtocol(), 2);
}

}  // namespace
}  // namespace modem_test
