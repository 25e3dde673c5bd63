// The SMS-centre agent and its session on the alarm rig: the agent's call action is made for a user, and
// the session runs on a circuit whose medium is a byte string, with the test as the centre. The submission
// for the user's next event, its accented letters in the GSM alphabet, the centre's positive, negative and
// odd results, answers that are no result or fail their checksum, three unanswered sends 12 s apart, a
// recipient that is no number, nothing pending, and a session without its action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "net/ucp/frames.h"
#include "net/ucp/session.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/ucp_agent.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/loopback.h"
#include "testing/process.h"

namespace alarms_ucp_test {

using namespace loopback;

const std::string kStx(1, kUcpStx);
const std::string kEtx(1, kUcpEtx);

// A result of the centre: "01/", a length, "/R/30/", the acknowledgement and the rest, its checksum right.
std::string Result(char ack, char kind = 'R') {
  std::string text = std::string("01/00024/") + kind + "/30/" + ack + "//0612:";
  return kStx + text + ByteToHex(UcpChecksum(text)) + kEtx;
}

class UcpAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    agent_ = dynamic_cast<TNodATARTCMessEMI_UCP*>(rig_.Folder().CreateAgent(TNodATARTCMessEMI_UCP::kClassId));
    ASSERT_NE(agent_, nullptr);
    SetChildText(*agent_, TNodATARTCMess::kHyperText, "AB");
    bob_ = rig_.AddUser("Bob", "bob@x.test");
  }
  // The call action for Bob, its link up.
  TATAction* Call(const std::string& recipient = "0612") {
    TNodPropUserDiffArg* link = rig_.Link(*bob_, *agent_, recipient);
    TJrnlEvent event;
    TATAction* action = agent_->CreateEventAction(*bob_, *link, event);
    action->SetStepFlag(0, kStepAsked);
    return action;
  }
  TCvLoop* Open(uint32_t action_id) {
    TConnectionRecord record = Record(kProtocolEmiUcp, kCnxKindMonoServer);
    record.SetActionId(action_id);
    EXPECT_EQ(net_.OpenCv(&cnx_, record), 0);
    return static_cast<TCvLoop*>(net_.FirstCv());
  }
  void Tick(TCvLoop* cv, int n = 1) {
    for (int i = 0; i < n; ++i) cv->Event(kTeleEventTick);
  }
  std::string Take(TCvLoop* cv) {
    std::string wire = cv->Wire;
    cv->Wire.clear();
    return wire;
  }
  // The centre of our own run over the bytes the session sent: its line for the first frame and its answer.
  static TCaptured Centre(const std::string& wire, bool nak = false) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/ucp/ucp_centre.py"};
    if (nak) args.push_back("--nak");
    args.push_back(StrToHex(wire, false));
    return RunCaptured(args);
  }
  int Closed() const {
    for (const auto& e : cnx_.Events)
      if (e.first == kSockClosed) return e.second;
    return -1;
  }
  bool Traced(const std::string& text) const {
    for (const auto& l : cnx_.Ring)
      if (l.Text == text) return true;
    return false;
  }

  TAlarmRig rig_;
  TNodATARTCMessEMI_UCP* agent_ = nullptr;
  TNodUser* bob_ = nullptr;
  TTestCnx cnx_{"UCP", kProtocolEmiUcp};
  TTestNet net_;
};

TEST_F(UcpAgent, ClassProtocolAndRecipient) {
  EXPECT_EQ(agent_->ProtocolNumber(), kProtocolEmiUcp);
  EXPECT_TRUE(agent_->NeedsRecipientAddress());
  EXPECT_EQ(std::string(agent_->Class().Name), "TNodATARTCMessEMI_UCP");
}

TEST_F(UcpAgent, MessageAcknowledgedIsMarkedSentAndTheCallEndsWell) {
  const int32_t id = rig_.Post("Fault");
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);  // link up, fetch, send
  EXPECT_EQ(Take(cv), kStx + "01/00034/O/30/0612/////////4142/30" + kEtx);
  EXPECT_EQ(action->StepFlags[0], kStepRunning);
  cv->Deliver(Result('A'));
  Tick(cv);
  EXPECT_TRUE(Traced("Rx=Ack"));
  EXPECT_EQ(action->StepFlags[0], kStepDone);
  EXPECT_EQ(Closed(), kResultOk);
  EXPECT_EQ(bob_->LastEventIdTx(), id);
  EXPECT_TRUE(Take(cv).empty());  // one message a call
}

// The centre of our own (tests/net/ucp/ucp_centre.py, written from the interface description) reads what the
// session sent and answers: positively, then negatively with --nak.
TEST_F(UcpAgent, AgainstTheCentreOfOurOwn) {
  for (const bool nak : {false, true}) {
    const int32_t id = rig_.Post(nak ? "Fault 2" : "Fault 1");
    TTestCnx cnx{"UCP", kProtocolEmiUcp};
    TTestNet net;
    TATAction* action = Call();
    TConnectionRecord record = Record(kProtocolEmiUcp, kCnxKindMonoServer);
    record.SetActionId(static_cast<uint32_t>(action->Id));
    ASSERT_EQ(net.OpenCv(&cnx, record), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    Tick(cv, 3);
    const TCaptured centre = Centre(cv->Wire, nak);
    ASSERT_EQ(centre.Status, 0) << centre.Err;
    const size_t nl = centre.Out.find('\n');
    ASSERT_NE(nl, std::string::npos) << centre.Out;
    EXPECT_EQ(centre.Out.substr(0, nl), "OK AdC=0612 OAdC= AMsg=AB");
    const std::string answer_hex = centre.Out.substr(nl + 1, centre.Out.find('\n', nl + 1) - nl - 1);
    std::string answer;
    for (size_t i = 0; i + 1 < answer_hex.size(); i += 2)
      answer.push_back(static_cast<char>(std::stoi(answer_hex.substr(i, 2), nullptr, 16)));
    cv->Deliver(answer);
    Tick(cv);
    EXPECT_EQ(action->StepFlags[0], nak ? kStepFailed : kStepDone);
    EXPECT_EQ(cnx.Events.back().second, nak ? kResultEnd : kResultOk);
    if (!nak) {
      EXPECT_EQ(bob_->LastEventIdTx(), id);
    }
  }
}

// The message goes in the GSM alphabet, which the centre reads: accented letters of the alphabet as they
// are, the others as their base letters, the euro sign and brackets through the extension table.
TEST_F(UcpAgent, TheCentreReadsAccentedLettersThroughTheGsmAlphabet) {
  SetChildText(*agent_, TNodATARTCMess::kHyperText,
               "\xC9t\xE9: \xC7"
               "a co\xFBte 5\x80 \xE0 No\xEBl, \xD8re \xC5se \xDF \xFC \xF1 [@_$]");
  rig_.Post("Fault");
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);
  const TCaptured centre = Centre(Take(cv));
  ASSERT_EQ(centre.Status, 0) << centre.Err;
  EXPECT_EQ(centre.Out.substr(0, centre.Out.find('\n')),
            "OK AdC=0612 OAdC= AMsg=\u00C9t\u00E9: \u00C7a coute 5\u20AC \u00E0 Noel, \u00D8re \u00C5se "
            "\u00DF \u00FC \u00F1 [@_$]")
      << centre.Out;
}

TEST_F(UcpAgent, RefusalsAndOddAnswers) {
  const struct {
    std::string Answer;
    const char* Trace;  // nullptr: the answer is ignored, the session waits on
  } cases[] = {
      {Result('N'), "## Error Rx=Nak"},
      {Result('X'), "## Error Rx=?? \"X\""},
      {Result('A', 'O'), nullptr},  // an operation, not a result
      {kStx + "01/00024/R/30/A//0612:00" + kEtx, nullptr},
  };
  for (const auto& c : cases) {
    rig_.Post("Fault " + c.Answer);
    TTestCnx cnx{"UCP", kProtocolEmiUcp};
    TTestNet net;
    TATAction* action = Call();
    TConnectionRecord record = Record(kProtocolEmiUcp, kCnxKindMonoServer);
    record.SetActionId(static_cast<uint32_t>(action->Id));
    ASSERT_EQ(net.OpenCv(&cnx, record), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    Tick(cv, 3);
    ASSERT_FALSE(cv->Wire.empty());
    cv->Deliver(c.Answer);
    Tick(cv);
    bool closed = false, traced = false;
    for (const auto& e : cnx.Events) closed = closed || e.first == kSockClosed;
    for (const auto& l : cnx.Ring) traced = traced || (c.Trace != nullptr && l.Text == c.Trace);
    if (c.Trace != nullptr) {
      EXPECT_TRUE(traced) << c.Trace;
      EXPECT_TRUE(closed);
      EXPECT_EQ(action->StepFlags[0], kStepFailed);
      EXPECT_EQ(cnx.Events.back().second, kResultEnd);
    } else {
      EXPECT_FALSE(closed) << c.Answer;
      EXPECT_EQ(action->StepFlags[0], kStepRunning);
    }
    EXPECT_EQ(bob_->LastEventIdTx(), 0);
  }
}

TEST_F(UcpAgent, WrongChecksumIsTracedAndIgnored) {
  rig_.Post("Fault");
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);
  cv->Deliver(kStx + "01/00024/R/30/A//0612:00" + kEtx);
  Tick(cv);
  EXPECT_TRUE(Traced("## Error CheckSum \"01/00024/R/30/A//0612:00\""));
  EXPECT_EQ(Closed(), -1);
  cv->Deliver(Result('A'));
  Tick(cv);
  EXPECT_EQ(Closed(), kResultOk);
}

TEST_F(UcpAgent, UnansweredMessageIsSentThreeTimesTwelveSecondsApart) {
  rig_.Post("Fault");
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);
  const std::string first = Take(cv);
  ASSERT_FALSE(first.empty());
  for (int send = 2; send <= 4; ++send) {
    rig_.Clock().Tick(11000);
    Tick(cv, 2);
    EXPECT_TRUE(Take(cv).empty()) << send;  // not before 12 s
    rig_.Clock().Tick(1000);
    Tick(cv, 2);  // the time-out, then the resend (or the end)
    if (send <= 3) {
      EXPECT_EQ(Take(cv), first) << send;
    }
  }
  Tick(cv);
  EXPECT_TRUE(Traced("## Error Time-Out"));
  EXPECT_TRUE(Traced("## Error End-Tenta"));
  EXPECT_EQ(Closed(), kResultEnd);
  EXPECT_EQ(action->StepFlags[0], kStepFailed);
}

TEST_F(UcpAgent, RecipientThatIsNoNumberIsRefused) {
  for (const char* recipient : {"06/12", "0612/////////41", "", "12ab"}) {
    rig_.Post(std::string("Fault ") + recipient);
    TTestCnx cnx{"UCP", kProtocolEmiUcp};
    TTestNet net;
    TATAction* action = Call(recipient);
    TConnectionRecord record = Record(kProtocolEmiUcp, kCnxKindMonoServer);
    record.SetActionId(static_cast<uint32_t>(action->Id));
    ASSERT_EQ(net.OpenCv(&cnx, record), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    Tick(cv, 4);
    EXPECT_TRUE(cv->Wire.empty()) << recipient;
    EXPECT_EQ(action->StepFlags[0], kStepFailed) << recipient;
    bool traced = false;
    for (const auto& l : cnx.Ring) traced = traced || l.Text == "## Error Bad-Address";
    EXPECT_TRUE(traced) << recipient;
  }
}

TEST_F(UcpAgent, LongMessageIsCutToTheFields) {
  SetChildText(*agent_, TNodATARTCMess::kHyperText, std::string(200, 'x'));
  rig_.Post("Fault");
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);
  const std::string wire = Take(cv);
  std::string hex;
  for (int i = 0; i < 121; ++i) hex += "78";  // "x": 121 of 200 characters fit beside the address
  EXPECT_NE(wire.find("0612/////////" + hex + "/"), std::string::npos);
  EXPECT_EQ(wire.substr(4, 5), "00272");  // 255 + 17
}

TEST_F(UcpAgent, NothingPendingEndsWell) {
  TATAction* action = Call();
  TCvLoop* cv = Open(static_cast<uint32_t>(action->Id));
  Tick(cv, 3);
  EXPECT_TRUE(cv->Wire.empty());
  EXPECT_EQ(action->StepFlags[0], kStepDone);
  EXPECT_EQ(Closed(), kResultOk);
}

TEST_F(UcpAgent, WithoutItsActionTheSessionCloses) {
  rig_.Post("Fault");
  TCvLoop* cv = Open(9999);
  Tick(cv);
  EXPECT_TRUE(cv->Wire.empty());
  EXPECT_EQ(Closed(), kResultErrorMemory);
}

}  // namespace alarms_ucp_test
