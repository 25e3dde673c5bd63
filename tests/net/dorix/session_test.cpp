// The DORIX server session on a loopback circuit with the manual clock: the test is the client, writing
// lines into the circuit and reading what the session sends. Frame numbers, addresses of the station and
// of others, and the watchdog that closes an idle server.
#include "net/dorix/session.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/binding.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace dorix_session_test {

std::string Line(const std::string& fields) {
  dorix::TFrame frame;
  frame.LeadingCr = true;
  std::string out;
  dorix::FrameLine(fields, frame, out);
  return out;
}

// The call of the action queue that opened the connection, as the session sees it.
class TCallOfQueue : public TRemoteAction {
 public:
  uint32_t RemoteActionId() const override { return 9; }
  TNod* RemoteActionTarget() const override { return nullptr; }
};
TCallOfQueue QueuedCall;
int WatchdogArmings = 0;
TRemoteAction* FindQueuedCall(uint32_t id) {
  return id == 9 ? &QueuedCall : nullptr;
}
void CountArming(TSocketDorix&) {
  ++WatchdogArmings;
}

class DorixSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    saved_identity_ = SiteSettings().Identity;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "DORIX", net_));
  }
  void TearDown() override { SiteSettings().Identity = saved_identity_; }
  // Opens the connection; with an action id, as the action of that id opens it.
  void Open(uint8_t protocol, int32_t cycle_wd = 0, uint32_t action_id = 0) {
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(protocol));
    cnx_->ChildById(kCnxKind)->SetValue(Long(2));
    SetChildLong(*cnx_, kCnxDorixCycleWD, cycle_wd);
    cnx_->SetValue(Bool(true));
    if (action_id != 0) {
      TConnectionRecord record = cnx_->StoredRecord();
      record.SetActionId(action_id);
      cnx_->OpenWithRecord(0, record);
    } else {
      cnx_->SetStatus(kCnxOpening);
    }
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
    Run(20);
  }
  TSocketDorix* Session() { return dynamic_cast<TSocketDorix*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  // Sends a line and answers what came back (bit 7 cleared).
  std::string Ask(const std::string& bytes) {
    Cv()->Wire.clear();
    Cv()->Deliver(bytes);
    Run(20);
    std::string out = Cv()->Wire;
    for (char& c : out) c = static_cast<char>(c & 0x7F);
    return out;
  }
  void Run(int64_t ms) { rig_.RunMs(ms); }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  std::string saved_identity_;
};

TEST_F(DorixSession, AnswersCarryTheRequestNumberAndDorixPlusNumbersEveryAnswer) {
  Open(kProtocolDorix);
  EXPECT_EQ(Ask(Line("#00042\tHELP?")).rfind("#00042\tHELP=\t1\tACCES\t", 0), 0u);
  // Without a number a DORIX answer has none.
  EXPECT_EQ(Ask(Line("HELP?")).rfind("HELP=\t1\t", 0), 0u);
  // A status line from the peer is not served.
  EXPECT_EQ(Ask(Line("STATUT\t000\tOk")), "");
}

TEST_F(DorixSession, ADorixPlusServerAnswersAnUnnumberedRequestWithNumberZero) {
  Open(kProtocolDorixPlus);
  EXPECT_EQ(Ask(Line("HELP?")).rfind("#00000\tHELP=", 0), 0u);
  EXPECT_EQ(Ask(Line("#00007\tHELP?")).rfind("#00007\tHELP=", 0), 0u);
}

TEST_F(DorixSession, OnlyLinesForThisStationAreServedAndAnsweredWithTheirAddress) {
  SiteSettings().Identity = "STATION-NUMBER-ONE";  // 18 characters: the first 15 are the address
  Open(kProtocolDorix);
  const std::string answer = Ask(Line("\"STATION-NUMBER-\"\tHELP?"));
  EXPECT_EQ(answer.rfind("\"STATION-NUMBER-\"\tHELP=", 0), 0u) << answer;
  EXPECT_EQ(Ask(Line("\"STATION-NUMBER-ONE\"\tHELP?")), "");
  EXPECT_EQ(Ask(Line("\"OTHER\"\tHELP?")), "");
  // A broadcast is never served.
  EXPECT_EQ(Ask(Line("*\tHELP?")), "");
  // An unaddressed line is served without an address.
  EXPECT_EQ(Ask(Line("HELP?")).rfind("HELP=", 0), 0u);
}

TEST_F(DorixSession, AnIdleServerClosesCycleWDPlus60SecondsAfterItsLastAnswer) {
  Open(kProtocolDorix, 30);
  ASSERT_NE(Ask(Line("HELP?")), "");
  Run(85000);
  ASSERT_NE(Session(), nullptr);
  ASSERT_NE(Ask(Line("HELP?")), "");  // an answer re-arms the watchdog
  Run(85000);
  ASSERT_NE(Session(), nullptr);
  Run(6000);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultTimeOut);
}

TEST_F(DorixSession, ABadCheckIsTracedAndNotAnswered) {
  Open(kProtocolDorix);
  EXPECT_EQ(Ask("\rHELP?\tA\r"), "");
  // The next good line is answered.
  EXPECT_NE(Ask(Line("HELP?")), "");
}

TEST_F(DorixSession, EveryCommandServedForACallOfTheQueueReArmsItsWatchdog) {
  TScopedHook find(RemoteActionHooks.FindById, &FindQueuedCall);
  TScopedHook arm(DorixActionHooks.ArmWatchdog, &CountArming);
  WatchdogArmings = 0;
  Open(kProtocolDorix, 0, 9);
  ASSERT_EQ(Session()->GetAction(), &QueuedCall);
  const struct {
    const char* Line;
    int Armings;
  } cases[] = {
      {"HELP?", 1},           {"IDENT?", 2}, {"help?", 3},  // keywords ignore case
      {"NOPE?", 3},                                         // not a command: answered 133, nothing exchanged
      {"STATUT\t000\tOk", 3},                               // a status line is not served
      {"EVEN?", 4},                                         // refused (no user) but served
  };
  for (const auto& c : cases) {
    Ask(Line(c.Line));
    EXPECT_EQ(WatchdogArmings, c.Armings) << c.Line;
  }
}

TEST_F(DorixSession, ASessionWithoutACallArmsNoWatchdog) {
  TScopedHook arm(DorixActionHooks.ArmWatchdog, &CountArming);
  WatchdogArmings = 0;
  Open(kProtocolDorix);
  EXPECT_NE(Ask(Line("HELP?")), "");
  EXPECT_EQ(WatchdogArmings, 0);
}

}  // namespace dorix_session_test
