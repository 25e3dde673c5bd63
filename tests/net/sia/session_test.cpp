// The transmitter session on a circuit whose medium is a byte string, with a stand-in for the alarm action
// that opened it and the manual clock: one message per session, acknowledged, refused, negative, answered
// badly or not at all (three sends 10 s apart), and what it tells the action each time.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel/hook.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "net/sia/frames.h"
#include "net/sia/session.h"
#include "testing/clock.h"
#include "testing/loopback.h"

namespace sia_session_test {

using namespace loopback;

constexpr uint32_t kActionId = 7;

// The action as the session sees it: its phase, events, sequence number and what it was told.
class TFakeAction : public TRemoteAction, public TSiaTransmission {
 public:
  uint32_t RemoteActionId() const override { return kActionId; }
  TNod* RemoteActionTarget() const override { return nullptr; }
  bool SiaInitializing() const override { return true; }
  void SiaSetStepFlag(uint8_t state) override { Flags.push_back(state); }
  void SiaAttemptNow() override { ++AttemptsNow; }
  bool SiaNextEvent(TJrnlEvent& event) override {
    if (Events.empty()) return false;
    event = Events.front();
    return true;
  }
  void SiaMarkSent(int32_t id) override { Sent.push_back(id); }
  uint16_t SiaSequence() const override { return Sequence; }
  void SiaAdvanceSequence() override { ++Sequence; }
  void SiaRearmSupervision() override { ++Rearmed; }
  void SiaCodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference) override {
    code = event.Kind == kJrnlDisappearance ? "BR" : "BA";
    reference = 17;
  }

  std::deque<TJrnlEvent> Events;
  std::vector<uint8_t> Flags;
  std::vector<int32_t> Sent;
  uint16_t Sequence = 5;
  int Rearmed = 0;
  int AttemptsNow = 0;
};

TFakeAction* CurrentAction = nullptr;
TRemoteAction* FindAction(uint32_t id) {
  return id == kActionId ? CurrentAction : nullptr;
}

class SiaSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(1000);
    CurrentAction = &action_;
  }
  void TearDown() override { CurrentAction = nullptr; }
  TCvLoop* Open(uint32_t action_id = kActionId) {
    TConnectionRecord record = Record(kProtocolSia);
    record.SetActionId(action_id);
    EXPECT_EQ(net_.OpenCv(&cnx_, record), 0);
    return static_cast<TCvLoop*>(net_.FirstCv());
  }
  void Tick(TCvLoop* cv) { cv->Event(kTeleEventTick); }
  // The wire's messages, cut at their CR, and emptied.
  std::vector<std::string> Sent(TCvLoop* cv) {
    std::vector<std::string> out;
    for (size_t from = 0, cr; (cr = cv->Wire.find('\r', from)) != std::string::npos; from = cr + 1)
      out.push_back(cv->Wire.substr(from, cr + 1 - from));
    cv->Wire.clear();
    return out;
  }
  // The close reason the connection was told, or -1 while the session runs.
  int Closed() const {
    for (const auto& e : cnx_.Events)
      if (e.first == kSockClosed) return e.second;
    return -1;
  }
  bool Traced(uint8_t kind, const std::string& text) const {
    for (const auto& l : cnx_.Ring)
      if (l.Kind == kind && l.Text == text) return true;
    return false;
  }
  static TJrnlEvent Event(int32_t id, uint8_t kind) {
    TJrnlEvent e;
    e.ID = id;
    e.Kind = kind;
    e.Caption.Set("Pump");
    e.State.Set("Fault");
    return e;
  }

  TScopedHook<decltype(RemoteActionHooks.FindById)> hook_{RemoteActionHooks.FindById, &FindAction};
  Registered registered_;
  TFakeAction action_;
  TTestCnx cnx_{"SIA", kProtocolSia};
  TTestNet net_;
};

TEST_F(SiaSession, EventAcknowledgedAdvancesTheSequenceAndMarksTheEventSent) {
  action_.Events.push_back(Event(42, kJrnlDisappearance));
  TCvLoop* cv = Open();
  Tick(cv);
  std::vector<std::string> sent = Sent(cv);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"SIA-DCS\"0005L0#00000000[00000000|NBR0011^Pump:Fault^]_"), std::string::npos)
      << sent[0];
  EXPECT_EQ(action_.Flags, std::vector<uint8_t>({2}));
  EXPECT_EQ(action_.Rearmed, 1);
  cv->Deliver(SiaFrame("\"ACK\"0005L0#00000000[]"));
  Tick(cv);
  EXPECT_EQ(action_.Sent, std::vector<int32_t>({42}));
  EXPECT_EQ(action_.Sequence, 6);
  EXPECT_EQ(action_.Flags, std::vector<uint8_t>({2, 3}));
  EXPECT_EQ(Closed(), kResultOk);
}

TEST_F(SiaSession, UnansweredMessageIsSentThreeTimesTenSecondsApart) {
  TCvLoop* cv = Open();
  Tick(cv);
  ASSERT_EQ(Sent(cv).size(), 1u);
  for (int send = 2; send <= 3; ++send) {
    SetTestUptime(1000 + 10 * (send - 1) - 1);
    Tick(cv);
    EXPECT_TRUE(Sent(cv).empty()) << send;  // not before 10 s
    SetTestUptime(1000 + 10 * (send - 1));
    Tick(cv);  // the time-out
    Tick(cv);  // the resend
    std::vector<std::string> sent = Sent(cv);
    ASSERT_EQ(sent.size(), 1u) << send;
    EXPECT_NE(sent[0].find("\"NULL\"0005L0#00000000[]_"), std::string::npos);  // same sequence number
  }
  SetTestUptime(1030);
  Tick(cv);
  EXPECT_TRUE(Sent(cv).empty());
  EXPECT_EQ(Closed(), kResultEndTenta);
  EXPECT_TRUE(Traced(kTraceError, "Rx Time-Out"));
  EXPECT_EQ(action_.Sequence, 5);
  EXPECT_EQ(action_.Flags, std::vector<uint8_t>({2}));
}

TEST_F(SiaSession, NegativeAndBadAnswersResendRefusalEnds) {
  const struct {
    std::string Answer;
    bool Resent;
    const char* Trace;
  } cases[] = {
      {SiaFrame("\"NAK\"0000R0L0A0[]_07:08:09,03-05-2024"), true, nullptr},
      {SiaFrame("\"ACK\"0004L0#00000000[]"), true, nullptr},  // the sequence of another message
      {"\n0000000E\"ACK\"0005L0#12\r", true, "Checksum Error"},
      {"\n12340012\"ACK\"0005L0#\r", true, "Length Error"},
      {SiaFrame("\"HUH\"0005L0#00000000[]"), false, nullptr},  // unknown: ignored, the deadline runs on
      {"ACK\r", false, nullptr},
  };
  for (const auto& c : cases) {
    TTestCnx cnx{"SIA", kProtocolSia};  // outlives the network, which tells it of the close
    TTestNet net;
    TConnectionRecord record = Record(kProtocolSia);
    record.SetActionId(kActionId);
    ASSERT_EQ(net.OpenCv(&cnx, record), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    Tick(cv);
    cv->Wire.clear();
    cv->Deliver(c.Answer);
    Tick(cv);
    Tick(cv);
    EXPECT_EQ(!Sent(cv).empty(), c.Resent) << c.Answer;
    if (c.Trace != nullptr) {
      bool traced = false;
      for (const auto& l : cnx.Ring) traced = traced || l.Text == c.Trace;
      EXPECT_TRUE(traced) << c.Trace;
    }
  }
  // "DUH": refused, no resend.
  TCvLoop* cv = Open();
  Tick(cv);
  cv->Wire.clear();
  cv->Deliver(SiaFrame("\"DUH\"0005L0#00000000[]"));
  Tick(cv);
  EXPECT_TRUE(Sent(cv).empty());
  EXPECT_EQ(Closed(), kResultEnd);
  EXPECT_EQ(action_.Flags.back(), 4);
}

TEST_F(SiaSession, WithoutItsActionTheSessionSendsNothing) {
  TCvLoop* cv = Open(99);
  Tick(cv);
  Tick(cv);
  EXPECT_TRUE(cv->Wire.empty());
}

}  // namespace sia_session_test
