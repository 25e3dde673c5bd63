// The central-site transfer between two sessions of our own: a transmitter (the session on a server
// connection, working for the user of its call) and a central site (a client connection that an E-Tusca
// site names), their circuits' byte strings carried across by the test on the manual clock. Poll, report,
// receipt and ACK; the events journaled for the site; the empty report that ends both sides; a poll again
// without receipt; a wrong check; unanswered polls; the report of a resource with its number and class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/remote_action.h"
#include "net/tusca/frames.h"
#include "net/tusca/session.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/ucp_agent.h"
#include "services/dorix/dorix_site.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/loopback.h"
#include "testing/values.h"

namespace dorix_tusca_test {

using namespace loopback;

const std::string kEsc(1, kTuscaEsc);

// The bytes of a wire with bit 7 cleared.
std::string Seven(std::string wire) {
  for (char& c : wire) c = static_cast<char>(c & 0x7F);
  return wire;
}

class Tusca : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    net_ = static_cast<TUpNet*>(rig_.Root().FindOrCreateChild(&ClassTUpNet, "LAN", true));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    client_ =
        static_cast<TNodConnexionTCP*>(net_->FindOrCreateChild(&ClassTNodConnexionTCP, "Central", true));
    site_ = static_cast<TNodRessIEETusca*>(
        ResourceRegistry()->FindOrCreateChild(&ClassTNodRessIEETusca, "Transmitter", true));
    ASSERT_NE(site_, nullptr);
    SetChildText(*site_, kIESiteConnexion, client_->GetPath());
    SetChildBoolean(*site_, kIESiteBuild, false);
    // Both sides share one journal here: the events the central site records are not for Bob.
    SetChildLong(*site_, TNodRessIESiteTele::kDiffZN, TNodRessIESiteTele::kDiffNone);
    rig_.RunSeconds(4);  // resources run from 3 s on
    // The transmitter works for Bob, through a call action of an agent (one of the alarm calls).
    agent_ = dynamic_cast<TNodATARTCMess*>(rig_.Folder().CreateAgent(TNodATARTCMessEMI_UCP::kClassId));
    bob_ = rig_.AddUser("Bob", "bob@x.test");
    TNodPropUserDiffArg* link = rig_.Link(*bob_, *agent_, "0612");
    TJrnlEvent none;
    action_ = agent_->CreateEventAction(*bob_, *link, none);
    action_->SetStepFlag(0, kStepAsked);
  }
  void OpenServer() {
    TConnectionRecord record = Record(kProtocolTusca, kCnxKindMonoServer);
    record.SetActionId(static_cast<uint32_t>(action_->Id));
    ASSERT_EQ(server_net_.OpenCv(&server_cnx_, record), 0);
    ServerCv()->Event(kTeleEventTick);  // the session takes its role
  }
  void OpenClient() {
    client_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolTusca));
    client_->ChildById(kCnxKind)->SetValue(Long(kCnxKindCustomer));
    client_->SetValue(Bool(true));
    client_->SetStatus(kCnxOpening);
    ASSERT_NE(ClientCv(), nullptr);
  }
  TCvLoop* ServerCv() { return static_cast<TCvLoop*>(server_net_.FirstCv()); }
  TCvLoop* ClientCv() { return static_cast<TCvLoop*>(net_->FirstCv()); }
  // One 100 ms turn: both sides tick, then what each sent reaches the other (and the transcript).
  void Turn() {
    rig_.Clock().Tick(100);
    if (TCvLoop* cv = ServerCv()) cv->Event(kTeleEventTick);
    if (TCvLoop* cv = ClientCv()) cv->Event(kTeleEventTick);
    Carry(ClientCv(), ServerCv(), "C ");
    Carry(ServerCv(), ClientCv(), "S ");
  }
  void Carry(TCvLoop* from, TCvLoop* to, const std::string& side) {
    if (from == nullptr || from->Wire.empty()) return;
    const std::string sent = from->Wire;
    from->Wire.clear();
    log_.push_back(side + Seven(sent));
    transcript_ += side + Seven(sent) + "|";
    if (to != nullptr && !cut_) to->Deliver(sent);
    // What the other side answered at once goes back in the same turn.
    if (to != nullptr && !to->Wire.empty() && !cut_) Carry(to, from, side == "C " ? "S " : "C ");
  }
  void Turns(int n) {
    for (int i = 0; i < n; ++i) Turn();
  }
  int ServerClosed() const {
    for (const auto& e : server_cnx_.Events)
      if (e.first == kSockClosed) return e.second;
    return -1;
  }
  // The events the journal holds for the node, oldest first.
  std::vector<TJrnlEvent> EventsOf(TNod* node) {
    std::vector<TJrnlEvent> out;
    TJournal* journal = RunningJournal();
    for (int32_t id = 1; id <= journal->LastId(); ++id) {
      TJrnlEvent e;
      if (journal->ReadEvent(e, id) && e.SourceNode == node) out.push_back(e);
    }
    return out;
  }

  TAlarmRig rig_;
  TUpNet* net_ = nullptr;
  TNodConnexionTCP* client_ = nullptr;
  TNodRessIEETusca* site_ = nullptr;
  TNodATARTCMess* agent_ = nullptr;
  TNodUser* bob_ = nullptr;
  TATAction* action_ = nullptr;
  TTestCnx server_cnx_{"Transmitter", kProtocolTusca};
  TTestNet server_net_;
  std::vector<std::string> log_;
  std::string transcript_;
  bool cut_ = false;
};

TEST_F(Tusca, PollReportReceiptAckThenTheEmptyReportEndsBothSides) {
  const int32_t first = rig_.Post("Fault");
  const int32_t second = rig_.Post("Fault again");
  OpenServer();
  OpenClient();
  Turns(2);
  // P (check "R"), the 140-character report of the first event, R, ACK.
  ASSERT_GE(log_.size(), 4u) << transcript_;
  EXPECT_EQ(log_[0], "C " + kEsc + "5PNR\r");
  EXPECT_EQ(log_[1].size(), 2u + kTuscaReportLength + 1u);
  EXPECT_EQ(log_[1].substr(0, 11), "S " + kEsc + "5QN[" + IntToZeroFilled(first % 10000, 4));
  EXPECT_NE(log_[1].find("[Fault           ]"), std::string::npos);
  EXPECT_EQ(log_[2], "C " + TuscaReceipt());
  EXPECT_EQ(log_[3], "S \x06");
  EXPECT_EQ(bob_->LastEventIdTx(), first);
  Turns(20);
  EXPECT_EQ(bob_->LastEventIdTx(), second);
  // The empty report: the action is confirmed, the central site says goodbye and ends 4 s later.
  EXPECT_EQ(action_->StepFlags[0], kStepDone);
  EXPECT_EQ(action_->Phase, kActionConfirmed);
  bool closing = false;
  for (const auto& l : log_) closing = closing || l == "C " + std::string("    ") + kEsc + "9g";
  EXPECT_TRUE(closing) << transcript_;
  Turns(45);
  EXPECT_EQ(client_->Error(), kResultEnd);
  const std::vector<TJrnlEvent> got = EventsOf(site_);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].State.Str(), "Fault");
  EXPECT_EQ(got[1].State.Str(), "Fault again");
  EXPECT_EQ(got[0].Caption.Str(), "Pump");
  EXPECT_EQ(got[0].Kind, kJrnlApparition);
  EXPECT_EQ(got[1].Kind, kJrnlApparition);
  // Nothing more after the session ended: the server times out 15 s after its last frame.
  Turns(160);
  EXPECT_EQ(ServerClosed(), kResultTimeOut);
}

TEST_F(Tusca, ResourceReportCarriesItsNumberClassAndGroup) {
  TNodRess* pump =
      static_cast<TNodRess*>(ResourceRegistry()->FindOrCreateChild(&ClassTNodRess, "Pump", true));
  TJrnlEvent event;
  event.Kind = kJrnlApparition;
  event.State.Set("On");
  event.Caption.Set("Pump");
  event.Diffusion = 1;
  AttribSetInclude(event.Groups, 3, true);
  AttribSetInclude(event.Groups, 0, true);
  AttribSetInclude(event.Groups, 5, true);
  event.DateOrg = EncodeDateTime(2026, 12, 15, 8, 30, 5);
  const int32_t id = RunningJournal()->RecordEvent(pump, event);
  ASSERT_GT(id, 0);
  OpenServer();
  ServerCv()->Deliver(TuscaWithParity(TuscaPoll()));
  const std::string q = Seven(ServerCv()->Wire);
  ASSERT_EQ(q.size(), kTuscaReportLength + 1);
  EXPECT_EQ(q.substr(10, 14), "[151226083005]");
  EXPECT_EQ(q[48], 'A');
  EXPECT_EQ(q[51], '0');  // the first of the groups
  // The number the source address carries (the resource's label index when it names none): a resource
  // without one is 999.
  ASSERT_EQ(pump->LabelIndex(), -1);
  EXPECT_EQ(q.substr(54, 4), "999 ");
  EXPECT_EQ(q.substr(58, 7), "TNodRes");
  EXPECT_EQ(q.back(), '\r');
}

TEST_F(Tusca, PollAgainWithoutReceiptGetsTheSameEvent) {
  rig_.Post("Fault");
  OpenServer();
  for (int i = 0; i < 2; ++i) {
    ServerCv()->Wire.clear();
    ServerCv()->Deliver(TuscaWithParity(TuscaPoll()));
    EXPECT_NE(Seven(ServerCv()->Wire).find("[Fault"), std::string::npos) << i;
  }
  EXPECT_EQ(bob_->LastEventIdTx(), 0);
}

TEST_F(Tusca, WrongCheckIsDiscardedAndUnansweredPollsEndTheCentralSite) {
  rig_.Post("Fault");
  OpenServer();
  ServerCv()->Deliver(TuscaWithParity(kEsc + "5PNS\r"));
  EXPECT_TRUE(ServerCv()->Wire.empty());
  // The central site: a report with a wrong check makes it poll again after 10 s; three polls unanswered
  // end it with 15.
  cut_ = true;
  OpenClient();
  Turns(2);
  ASSERT_EQ(log_.size(), 1u) << transcript_;
  std::string bad = TuscaReportFrame(nullptr);
  bad.back() = static_cast<char>(bad.back() == 'A' ? 'B' : 'A');
  ClientCv()->Deliver(bad + "\r");
  Turns(98);
  EXPECT_EQ(log_.size(), 1u);  // not before 10 s
  Turns(4);
  EXPECT_EQ(log_.size(), 2u);
  Turns(210);
  EXPECT_EQ(log_.size(), 3u);
  EXPECT_EQ(client_->Error(), kResultEndTenta);
}

TEST_F(Tusca, ServerWithoutUserSendsTheEmptyReportAndNoAck) {
  rig_.Post("Fault");
  TConnectionRecord record = Record(kProtocolTusca, kCnxKindMultiServer);
  ASSERT_EQ(server_net_.OpenCv(&server_cnx_, record), 0);
  ServerCv()->Event(kTeleEventTick);
  ServerCv()->Deliver(TuscaWithParity(TuscaPoll()));
  EXPECT_EQ(Seven(ServerCv()->Wire), TuscaReportFrame(nullptr) + "\r");
  ServerCv()->Wire.clear();
  ServerCv()->Deliver(TuscaWithParity(TuscaReceipt()));
  EXPECT_TRUE(ServerCv()->Wire.empty());
}

}  // namespace dorix_tusca_test
