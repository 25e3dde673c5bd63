// The paging-system session on a circuit whose medium is a byte string, with a stand-in for the pager call
// action and the manual clock: the bid, the record and EOT byte for byte; a silent paging system (three
// bids 12 s apart, then 13), NAKs (three give 8, each traced with its reason), a NAK count broken by
// another reply, received bytes that move the wait, and a session without its action.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/hook.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "net/espa/frames.h"
#include "net/espa/session.h"
#include "testing/clock.h"
#include "testing/loopback.h"

namespace espa_session_test {

using namespace loopback;
using namespace std::string_literals;

// Open puts this id in the connection record unless told otherwise, and FindEspaAction answers for
// no other id. Opening with 77 therefore gives a session whose lookup returns null.
constexpr uint32_t kActionId = 9;

// The action as the session sees it: the calls it hands out (each once the session asks again, as a user
// whose event stays pending), and what it was told.
class TFakeEspaAction : public TRemoteAction {
 public:
  uint32_t RemoteActionId() const override { return kActionId; }
  TNod* RemoteActionTarget() const override { return nullptr; }
  // The front call is never popped: the same text comes back on each ask until Transmitted or
  // Ended is set, so a bid repeated after a time-out fetches the same message. The text is cleared
  // first, so a false return leaves it empty.
  bool RemoteNextMessage(std::string& text) override {
    ++Fetches;
    text.clear();
    if (Ended || Transmitted || Calls.empty()) return false;
    text = Calls.front().Fields[1];
    return true;
  }
  std::string RemoteRecipient() const override { return Calls.empty() ? "" : Calls.front().Fields[0]; }
  // Maps a setting id to the fields behind address and text: kEspaSettingBeep reads Fields[2], the
  // next id Fields[3], and so on. This relies on the ids up to kEspaSettingPriority being
  // consecutive. An id out of that range, or no call at all, gives 0.
  int32_t RemoteAgentSetting(int32_t id) const override {
    if (Calls.empty() || id < kEspaSettingBeep || id > kEspaSettingPriority) return 0;
    return StrToInt(Calls.front().Fields[2 + id - kEspaSettingBeep]);
  }
  // Keeps the whole history, not just the last state, because the tests compare the order: a 2 for
  // each bid and a 4 when the action fails.
  void SetRemoteExchangeState(uint8_t state) override { Flags.push_back(state); }
  void RemoteMessageTransmitted() override { Transmitted = true; }
  // Once Ended is set, RemoteNextMessage refuses, so a failed action cannot start another bid; the
  // session then has just its EOT and its close left to do.
  void RemoteActionFail(uint8_t result) override {
    Ended = true;
    Result = result;
  }

  std::deque<TEspaCall> Calls;
  std::vector<uint8_t> Flags;
  bool Transmitted = false;
  bool Ended = false;
  uint8_t Result = 0;
  int Fetches = 0;
};

// FindEspaAction is a free function and cannot see the fixture, so the action reaches it through
// this global. It must point to a living action while a session runs; TearDown clears it before
// action_ is destroyed.
TFakeEspaAction* CurrentEspaAction = nullptr;
TRemoteAction* FindEspaAction(uint32_t id) {
  return id == kActionId ? CurrentEspaAction : nullptr;
}

// The literal is split after \x05 because a hex escape swallows the hex digits that follow it:
// written in one piece, "\x052" would be one escape and the digit 2 would be lost.
const std::string EspaBidBytes =
    "1\x05"
    "2\x05"s;

class EspaSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    // With the start at 1000, silent waits of 12 s run out at 1012, 1024 and 1036, the times used
    // in the tests below.
    SetTestUptime(1000);
    CurrentEspaAction = &action_;
    TEspaCall call;
    call.Fields = {"1234", "ABC", "1", "1", "1", "1"};
    action_.Calls.push_back(call);
  }
  void TearDown() override { CurrentEspaAction = nullptr; }
  TCvLoop* Open(uint32_t action_id = kActionId) {
    TConnectionRecord record = Record(kProtocolEspa);
    record.SetActionId(action_id);
    EXPECT_EQ(net_.OpenCv(&cnx_, record), 0);
    return static_cast<TCvLoop*>(net_.FirstCv());
  }
  void Tick(TCvLoop* cv) { cv->Event(kTeleEventTick); }
  // Hands over what was sent since the last call and empties the wire, so a check sees the bytes
  // of the latest step alone. Calls that ignore the result just discard the bid.
  std::string Take(TCvLoop* cv) {
    std::string out = cv->Wire;
    cv->Wire.clear();
    return out;
  }
  // Gives the result carried by the first close event, or -1 while the session is still open.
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
  // The closing 0x6D is the XOR of the bytes after SOH up to and including ETX, so a change to a
  // field here needs a new last byte too.
  static std::string Record1234() {
    return "\x01"
           "1\x02"
           "1\x1f"
           "1234\x1e"
           "2\x1f"
           "ABC\x1e"
           "3\x1f"
           "1\x1e"
           "4\x1f"
           "1\x1e"
           "5\x1f"
           "1\x1e"
           "6\x1f"
           "1\x03\x6d"s;
  }

  // Members are destroyed in reverse order: the net goes first, while the connection, the action
  // and the hook it may use still exist. Keep net_ last and hook_ first.
  TScopedHook<decltype(RemoteActionHooks.FindById)> hook_{RemoteActionHooks.FindById, &FindEspaAction};
  Registered registered_;
  TFakeEspaAction action_;
  TTestCnx cnx_{"ESPA", kProtocolEspa};
  TTestNet net_;
};

TEST_F(EspaSession, BidRecordAndEotAreSentByteForByte) {
  TCvLoop* cv = Open();
  Tick(cv);
  EXPECT_EQ(Take(cv), EspaBidBytes);
  EXPECT_EQ(action_.Flags, std::vector<uint8_t>({2}));
  EXPECT_TRUE(Traced(kTraceTx, "1<ENQ>2<ENQ>"));
  cv->Deliver("\x06");
  Tick(cv);
  EXPECT_EQ(Take(cv), Record1234());
  EXPECT_FALSE(action_.Transmitted);
  // The second ACK counts at delivery: Transmitted is set with no tick in between, whereas the
  // record and the EOT wait for the next tick.
  cv->Deliver("\x06");
  EXPECT_TRUE(action_.Transmitted);
  EXPECT_TRUE(Traced(kTraceRx, "<Ack>"));
  EXPECT_TRUE(Traced(kTraceRx, "Mess:06"));
  Tick(cv);
  EXPECT_EQ(Take(cv), "\x04");
  EXPECT_TRUE(Traced(kTraceTx, "<Eot>"));
  EXPECT_EQ(Closed(), -1);
  Tick(cv);  // nothing more to send
  EXPECT_EQ(Take(cv), "");
  EXPECT_EQ(Closed(), kResultEnd);
  // A normal end closes the circuit without calling RemoteActionFail.
  EXPECT_FALSE(action_.Ended);
}

TEST_F(EspaSession, ThreeSilentBidsTwelveSecondsApartEndTheActionWithTimeOut) {
  TCvLoop* cv = Open();
  Tick(cv);
  EXPECT_EQ(Take(cv), EspaBidBytes);
  // Bid 2 is checked silent at 1011 and sent again at 1012, bid 3 at 1023 and 1024.
  for (int bid = 2; bid <= 3; ++bid) {
    SetTestUptime(1000 + 12 * (bid - 1) - 1);
    Tick(cv);
    EXPECT_EQ(Take(cv), "") << bid;  // not before 12 s
    SetTestUptime(1000 + 12 * (bid - 1));
    Tick(cv);  // the time-out
    Tick(cv);  // a new bid with a freshly fetched message
    EXPECT_EQ(Take(cv), EspaBidBytes) << bid;
  }
  // The third time-out, 1000 + 3 * 12, ends the action in this one tick instead of leading to
  // another bid.
  SetTestUptime(1036);
  Tick(cv);
  EXPECT_TRUE(action_.Ended);
  EXPECT_EQ(action_.Result, kResultTimeOut);
  EXPECT_EQ(action_.Flags, std::vector<uint8_t>({2, 2, 2, 4}));
  EXPECT_TRUE(Traced(kTraceError, "Rx Time-Out"));
  Tick(cv);
  EXPECT_EQ(Take(cv), "\x04");
  Tick(cv);
  // The circuit itself closes with the normal end; the time-out result goes to the action alone.
  EXPECT_EQ(Closed(), kResultEnd);
}

TEST_F(EspaSession, AnUnansweredRecordIsSentAgainUnchanged) {
  TCvLoop* cv = Open();
  Tick(cv);
  EXPECT_EQ(Take(cv), EspaBidBytes);
  cv->Deliver("\x06");
  Tick(cv);
  EXPECT_EQ(Take(cv), Record1234());
  // The clock stood at 1000 through the bid and its ACK, so the wait for the record's reply also
  // runs out at 1012. The retry repeats the record and not the bid, and counts as one failure.
  SetTestUptime(1012);
  Tick(cv);
  Tick(cv);
  EXPECT_EQ(Take(cv), Record1234());
  EXPECT_EQ(static_cast<TSocketESPA*>(cnx_.Attached)->Failures(), 1);
}

TEST_F(EspaSession, ThreeNaksEndTheActionWithErrorParamAndTraceTheirReasons) {
  // The last row holds four NAKs, but the ENQ between them clears the count, so it reaches 2 twice
  // and never 3.
  struct {
    const char* Name;
    std::vector<std::string> Replies;  // to the record, one after another
    bool Ended;
    const char* Trace;
  } cases[] = {
      {"three naks", {"2\x15", "1\x15", "3\x15"}, true, "<Nak> Busy"},
      {"naks without reason", {"\x15", "\x15", "\x15"}, true, "<Nak>"},
      {"another reply resets the count", {"2\x15", "2\x15", "\x05", "2\x15", "2\x15"}, false, "<Nak> Busy"},
  };
  for (const auto& c : cases) {
    // Each row gets its own action, connection and net, so that no NAK count or trace line carries
    // over from the row before.
    TFakeEspaAction action;
    action.Calls = action_.Calls;
    CurrentEspaAction = &action;
    TTestCnx cnx{"ESPA", kProtocolEspa};
    TTestNet net;
    TConnectionRecord record = Record(kProtocolEspa);
    record.SetActionId(kActionId);
    ASSERT_EQ(net.OpenCv(&cnx, record), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    Tick(cv);
    cv->Deliver("\x06");
    Tick(cv);
    for (const std::string& reply : c.Replies) {
      // Cleared before the reply, so the comparison below sees what this reply alone brought out.
      cv->Wire.clear();
      cv->Deliver(reply);
      Tick(cv);
      if (!action.Ended && reply.back() == '\x15') {
        EXPECT_EQ(cv->Wire, Record1234()) << c.Name;  // sent again
      }
    }
    EXPECT_EQ(action.Ended, c.Ended) << c.Name;
    if (c.Ended) {
      EXPECT_EQ(action.Result, kResultErrorParam) << c.Name;
      EXPECT_EQ(action.Flags.back(), 4) << c.Name;
    }
    bool traced = false;
    for (const auto& l : cnx.Ring) traced = traced || (l.Kind == kTraceRx && l.Text == c.Trace);
    EXPECT_TRUE(traced) << c.Name;
    if (!c.Ended) {
      // The surviving session is still waiting for its reply: an ACK now completes the record as
      // usual.
      cv->Deliver("\x06");
      EXPECT_TRUE(action.Transmitted);
    }
    // The row's action dies at the end of this pass, so the global goes back to the fixture's.
    CurrentEspaAction = &action_;
  }
}

// The bid sent at 1000 would time out at 1012. Bytes that form no reply push that to 1014: 1013 is
// still quiet, at 1014 the first tick takes the time-out and the second bids again.
TEST_F(EspaSession, ReceivedBytesMoveTheWaitTwoSecondsLater) {
  TCvLoop* cv = Open();
  Tick(cv);
  Take(cv);
  cv->Deliver("zz");  // no reply, but the paging system is alive
  SetTestUptime(1013);
  Tick(cv);
  EXPECT_EQ(Take(cv), "");
  SetTestUptime(1014);
  Tick(cv);
  Tick(cv);
  EXPECT_EQ(Take(cv), EspaBidBytes);
}

TEST_F(EspaSession, ARecordWithAWrongBccFromThePagingSystemIsDropped) {
  TCvLoop* cv = Open();
  Tick(cv);
  Take(cv);
  std::string wrong = Record1234();
  // The right check byte is 0x6D, so zero makes the record fail. The session sends no NAK for it
  // and goes on waiting for the answer to its bid.
  wrong.back() = '\x00';
  cv->Deliver(wrong);
  Tick(cv);
  EXPECT_EQ(Take(cv), "");
  EXPECT_EQ(static_cast<TSocketESPA*>(cnx_.Attached)->Step(), TSocketESPA::kStepWaitBid);
}

TEST_F(EspaSession, WithoutItsActionTheSessionEndsAtOnce) {
  TCvLoop* cv = Open(77);
  Tick(cv);
  EXPECT_EQ(cv->Wire, "");
  EXPECT_EQ(Closed(), kResultEnd);
}

}  // namespace espa_session_test
