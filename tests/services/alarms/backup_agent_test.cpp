// The backup transmission agent on the manual clock: its settings (clamps and refused input), the silence
// delay taken from a publication's watchdog, the link it watches (a connection of the loopback protocol on
// an always-up network, whose sessions the test ends), the backup call after the second loss placed through
// the AT-modem simulator on a socat pseudo-terminal pair, the publication re-routed through CnxOnUse to the
// call and back to the LAN, the status resource's "InSecours", discrimination and the secondary agent.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/socket.h"
#include "net/dialup/modem_network.h"
#include "net/tcpip/ip_node.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/backup_agent.h"
#include "services/alarms/backup_texts.h"
#include "services/zop/publication.h"
#include "testing/alarms.h"
#include "testing/hard.h"
#include "testing/modem_call_fixture.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/values.h"
#include "tree/process/process_root.h"

namespace backup_agent_test {
namespace {

class BackupAgent : public TModemCallFixture {
 protected:
  void SetUp() override {
    TModemCallFixture::SetUp();
    TNodRessZOPExport::RingSize = 2000;
    // The LAN towards peer B: an always-up network whose connection speaks the loopback protocol.
    lan_ = static_cast<loopback::TUpNet*>(rig_.Root().FindOrCreateChild(&loopback::ClassTUpNet, "LAN", true));
    AlsoRun(lan_);
    lan_->SetValue(Bool(true));
    to_b_ = lan_->GetOrCreateConnexion("ToB");
    to_b_->SetChildValue(kCnxProtocol, Long(loopback::kLoopProtocol));
    to_b_->SetValue(Bool(true));
    lan_->RunStage(kNodStageStart);
    rig_.RunSeconds(4);  // the resource cycle starts at 3 s
  }

  void StartSimulator() { TModemCallFixture::StartSimulator({"--silent-after-connect"}); }
  // A GSM modem with neither auto-configuration nor PPP: a connected call lasts until the line is closed.
  void MakeModem() { TModemCallFixture::MakeModem({}); }

  TNodAgentTeleSecours* AddAgent() {
    auto* agent =
        dynamic_cast<TNodAgentTeleSecours*>(rig_.Folder().CreateAgent(TNodAgentTeleSecours::kClassId));
    if (agent != nullptr) SetAsBoolean(*agent, true);
    return agent;
  }
  TNodRessZOPExport* AddPublication(const std::string& name, int32_t watchdog, TNod* push_to) {
    TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
    auto* pub =
        static_cast<TNodRessZOPExport*>(registry->FindOrCreateChild(&ClassTNodRessZOPExport, name, true));
    SetChildLong(*pub, TNodRessZOPExport::kPushWatchDog, watchdog);
    SetChildText(*pub, TNodRessZOPExport::kPushCnx, push_to->GetPath());
    SetAsBoolean(*pub, true);
    return pub;
  }
  // Ends the monitored session as a peer that went away would.
  void LoseSession() {
    TNetSocket* session = to_b_->AttachedSocket();
    ASSERT_NE(session, nullptr);
    session->Close(kResultNoConnexion);
  }

  loopback::Registered protocols_;
  loopback::TUpNet* lan_ = nullptr;
  TNodConnexion* to_b_ = nullptr;
};

TEST_F(BackupAgent, SettingsAreClampedAndBadInputIsRefused) {
  TNodAgentTeleSecours* agent = AddAgent();
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->LineOffDelay(), 60);
  EXPECT_EQ(agent->DelayDiscr(), 300);
  EXPECT_TRUE(agent->GroupWords().empty());
  struct Case {
    int32_t id;
    int32_t written;
    int32_t stored;
  };
  const Case cases[] = {
      {TNodAgentTeleSecours::kLineOffDelay, 5, 10},  {TNodAgentTeleSecours::kLineOffDelay, 0, 10},
      {TNodAgentTeleSecours::kLineOffDelay, -7, 10}, {TNodAgentTeleSecours::kLineOffDelay, 120, 120},
      {TNodAgentTeleSecours::kDelayDiscr, 5, 10},    {TNodAgentTeleSecours::kDelayDiscr, 40000, 32767},
      {TNodAgentTeleSecours::kDelayDiscr, 600, 600}, {TNodAgentTeleSecours::kDestPort, 70000, 65535},
      {TNodAgentTeleSecours::kDestPort, -1, 0},      {TNodAgentTeleSecours::kDestPort, 8181, 8181},
  };
  for (const Case& c : cases) {
    SetChildLong(*agent, c.id, c.written);
    EXPECT_EQ(GetChildLong(*agent, c.id), c.stored) << c.id << " := " << c.written;
  }
  // The backup peer's address: a dotted IPv4 address or nothing; anything else leaves it as it was.
  struct IpCase {
    const char* written;
    const char* stored;
  };
  const IpCase ips[] = {{"192.168.1.20", "192.168.1.20"},
                        {"10.0.0.300", "192.168.1.20"},
                        {"peer.example", "192.168.1.20"},
                        {"1.2.3.4; rm", "192.168.1.20"},
                        {"", ""}};
  for (const IpCase& c : ips) {
    SetChildText(*agent, TNodAgentTeleSecours::kDestIP, c.written);
    EXPECT_EQ(agent->DestIP(), c.stored) << c.written;
  }
  SetChildText(*agent, TNodAgentTeleSecours::kPhoneNumber, std::string(40, '5'));
  EXPECT_EQ(agent->PhoneNumber(), std::string(31, '5'));
  // Writing false to ROnlyOnChange also clears LOnlyOnChange; writing true leaves it.
  SetChildBoolean(*agent, TNodAgentTeleSecours::kROnlyOnChange, true);
  SetChildBoolean(*agent, TNodAgentTeleSecours::kLOnlyOnChange, true);
  EXPECT_TRUE(agent->LOnlyOnChange());
  SetChildBoolean(*agent, TNodAgentTeleSecours::kROnlyOnChange, false);
  EXPECT_FALSE(agent->LOnlyOnChange());
  // Without a connection the agent does nothing and offers no protocol.
  rig_.RunSeconds(2);
  EXPECT_EQ(agent->MonitoredProtocol(), 0);
  EXPECT_EQ(agent->CurrentAction(), nullptr);
}

TEST_F(BackupAgent, ThePublicationWatchdogGivesTheSilenceDelay) {
  struct Case {
    int32_t watchdog;
    int32_t line_off;
  };
  for (const Case c : {Case{30, 45}, Case{10, 20}, Case{0, 10}, Case{100, 150}}) {
    TNodAgentTeleSecours* agent = AddAgent();
    TNodRessZOPExport* pub = AddPublication("Pub" + std::to_string(c.watchdog), c.watchdog,
                                            agent->ChildById(TNodAgentTeleSecours::kCnxOnUse));
    SetChildText(*agent, TNodAgentTeleSecours::kCnx, to_b_->GetPath());
    EXPECT_EQ(agent->Publication(), pub) << c.watchdog;
    EXPECT_EQ(agent->LineOffDelay(), c.line_off) << c.watchdog;
    EXPECT_FALSE(to_b_->AutoStart());
    SetChildText(*agent, TNodAgentTeleSecours::kCnx, "");
    pub->Destroy();
    agent->Destroy();
  }
}

TEST_F(BackupAgent, TheSecondLossCallsTheBackupAndTheLanBackReroutes) {
  StartSimulator();
  MakeModem();
  ASSERT_TRUE(RunUntil([&] { return net_->IsModemReady(); })) << Said();
  TNodAgentTeleSecours* agent = AddAgent();
  SetChildText(*agent, TNodAgentTeleSecours::kPhoneNumber, "0457");
  SetChildText(*agent, TNodAgentTeleSecours::kUser, "backup");
  SetChildText(*agent, TNodAgentTeleSecours::kPSW, "s3cret");
  TNodRessZOPExport* pub = AddPublication("ToPeerB", 30, agent->ChildById(TNodAgentTeleSecours::kCnxOnUse));
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* status = static_cast<TNodRessTeleSecours*>(
      registry->FindOrCreateChild(&ClassTNodRessTeleSecours, "Backup", true));
  SetAsBoolean(*status, true);
  SetChildText(*status, TNodRessTelegestion::kAgent, agent->GetPath());
  SetChildText(*agent, TNodAgentTeleSecours::kCnx, to_b_->GetPath());

  // The agent opened the link itself: the session runs and the publication goes over it.
  ASSERT_TRUE(RunUntil([&] { return agent->SessionOpen(); }, 5));
  EXPECT_EQ(agent->LineOffDelay(), 45);
  EXPECT_EQ(agent->ConnexionInUse(), to_b_);
  EXPECT_EQ(pub->PushConnexion(), to_b_);
  RunUntil([&] { return false; }, 2);
  EXPECT_EQ(status->GetStateText(), GetText(kTextInSurveillance));
  EXPECT_FALSE(status->InSecours());

  // First loss: no backup call, the link is opened again after 30 s.
  LoseSession();
  EXPECT_EQ(agent->FailureCount(), 1);
  RunUntil([&] { return agent->SessionOpen(); }, 40);
  ASSERT_TRUE(agent->SessionOpen());
  EXPECT_EQ(agent->CurrentAction(), nullptr);
  EXPECT_EQ(Said().find("ATD"), std::string::npos);

  // Second loss without traffic in between, and B stays unreachable: the backup call.
  LoseSession();
  lan_->SetValue(Bool(false));
  EXPECT_EQ(agent->FailureCount(), 2);
  TATActionTeleSecours* call = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    call = agent->CurrentAction();
    return call != nullptr && call->CallState() == kCallConnected && agent->ConnexionInUse() != to_b_;
  })) << Said()
      << (call != nullptr ? " phase " + std::to_string(call->Phase) + " result " +
                                std::to_string(call->Result) + " state " + std::to_string(call->CallState()) +
                                " attempts " + std::to_string(call->Attempts)
                          : std::string(" no call"))
      << " in use " << (agent->ConnexionInUse() ? agent->ConnexionInUse()->GetPath() : "-");
  EXPECT_NE(Said().find("cmd ATD0457"), std::string::npos);
  EXPECT_EQ(agent->FailureCount(), 0);
  EXPECT_EQ(call->CallRecord().Login(), "backup");
  EXPECT_EQ(call->CallRecord().PeerKind(), 9);
  EXPECT_EQ(call->CallRecord().Protocol(), loopback::kLoopProtocol);
  EXPECT_EQ(call->CallRecord().Transport(), kTransportDirect);  // no peer address: a plain data call
  // CnxOnUse and the publication follow the call.
  EXPECT_EQ(agent->ConnexionInUse(), net_->DialConnexion());
  EXPECT_EQ(pub->PushConnexion(), net_->DialConnexion());
  ASSERT_TRUE(RunUntil([&] { return status->InSecours(); }, 3));
  EXPECT_EQ(status->GetStateText(), GetText(kTextInBackup));
  EXPECT_FALSE(status->RawState());

  // The LAN comes back: the session runs again, CnxOnUse points at it, traffic ends the call.
  lan_->SetValue(Bool(true));
  ASSERT_TRUE(RunUntil([&] { return agent->SessionOpen(); }, 40));
  EXPECT_EQ(agent->ConnexionInUse(), to_b_);
  EXPECT_EQ(pub->PushConnexion(), to_b_);
  rig_.RunSeconds(1);
  auto* circuit = dynamic_cast<loopback::TCvLoop*>(to_b_->AttachedSocket()->GetCv());
  ASSERT_NE(circuit, nullptr);
  circuit->Deliver("hello");
  ASSERT_TRUE(RunUntil([&] { return call->Phase == kActionConfirmed; }, 3));
  ASSERT_TRUE(RunUntil([&] { return !net_->IsConnected(); }, 10)) << Said();
  ASSERT_TRUE(RunUntil([&] { return !status->InSecours(); }, 3));
  EXPECT_EQ(status->GetStateText(), GetText(kTextInSurveillance));
  EXPECT_FALSE(agent->BackupRequest());
}

TEST_F(BackupAgent, DisablingTheAgentEndsItsCallAndPointsBackAtTheLan) {
  TNodAgentTeleSecours* agent = AddAgent();
  SetChildText(*agent, TNodAgentTeleSecours::kPhoneNumber, "0457");
  SetChildText(*agent, TNodAgentTeleSecours::kCnx, to_b_->GetPath());
  ASSERT_TRUE(RunUntil([&] { return agent->SessionOpen(); }, 5));
  LoseSession();
  lan_->SetValue(Bool(false));
  RunUntil([&] { return false; }, 31);
  // The link could not be opened again: a session lost before, so a second loss is needed; without a
  // modem the call waits for one.
  EXPECT_EQ(agent->FailureCount(), 1);
  lan_->SetValue(Bool(true));
  ASSERT_TRUE(RunUntil([&] { return agent->SessionOpen(); }, 40));
  LoseSession();
  lan_->SetValue(Bool(false));
  ASSERT_TRUE(RunUntil([&] { return agent->CurrentAction() != nullptr; }, 3));
  TATActionTeleSecours* call = agent->CurrentAction();
  SetAsBoolean(*agent, false);
  EXPECT_EQ(agent->CurrentAction(), nullptr);
  EXPECT_EQ(call->Phase, kActionFailed);
  EXPECT_EQ(call->Result, kResultEnd);
  EXPECT_EQ(agent->ConnexionInUse(), to_b_);
  EXPECT_FALSE(agent->BackupRequest());
  EXPECT_EQ(agent->FailureCount(), 0);
}

TEST_F(BackupAgent, WithDiscriminationOnlyAWitnessChangeOfTheGroupsAsksForBackup) {
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* pump = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "Pump", true));
  auto* fan = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "Fan", true));
  for (TNodRess* r : {pump, fan}) SetAsBoolean(*r, true);
  auto* pump_groups = dynamic_cast<TNodPropAttribSet*>(pump->ChildById(kRessGroup));
  ASSERT_NE(pump_groups, nullptr);
  TAttribSet g3{};
  AttribSetInclude(g3, 3, true);
  pump_groups->SetSet(g3);
  TNodAgentTeleSecours* agent = AddAgent();
  SetChildBoolean(*agent, TNodAgentTeleSecours::kROnlyOnChange, true);
  auto* groups = dynamic_cast<TNodPropAttribSet*>(agent->ChildById(TNodAgentTeleSecours::kGroup));
  ASSERT_NE(groups, nullptr);
  groups->SetSet(g3);
  EXPECT_EQ(agent->GroupWords(), std::vector<uint8_t>{1});
  SetChildText(*agent, TNodAgentTeleSecours::kCnx, to_b_->GetPath());
  ASSERT_TRUE(RunUntil([&] { return agent->SessionOpen(); }, 5));
  RunUntil([&] { return false; }, 1);
  EXPECT_EQ(agent->WatchedPinCount(), 1u);  // the pump's witness, not the fan's

  // A loss alone asks for nothing.
  LoseSession();
  EXPECT_FALSE(agent->BackupRequest());
  // The fan's witness changes: nothing; the pump's: the backup request.
  fan->ChildChanged(kRessWitness);
  EXPECT_FALSE(agent->BackupRequest());
  pump->ChildChanged(kRessWitness);
  EXPECT_TRUE(agent->BackupRequest());
  EXPECT_FALSE(agent->DiscriminationPending());
}

TEST_F(BackupAgent, ASecondaryAgentStaysIdleWhileItsPrimaryHasNotGivenUp) {
  TNodAgentTeleSecours* primary = AddAgent();
  TNodAgentTeleSecours* secondary = AddAgent();
  SetChildText(*primary, TNodAgentTeleSecours::kCnx, to_b_->GetPath());
  SetChildText(*secondary, TNodAgentTeleSecours::kASupervise, primary->GetPath());
  EXPECT_EQ(secondary->PrimaryAgent(), primary);
  EXPECT_TRUE(secondary->IsIdle());
  EXPECT_FALSE(primary->IsIdle());
  // Naming itself as its own primary resolves nothing, but a named primary still keeps the agent idle.
  SetChildText(*primary, TNodAgentTeleSecours::kASupervise, primary->GetPath());
  EXPECT_EQ(primary->PrimaryAgent(), nullptr);
  EXPECT_TRUE(primary->IsIdle());
  SetChildText(*primary, TNodAgentTeleSecours::kASupervise, "");
  EXPECT_FALSE(primary->IsIdle());
}

}  // namespace
}  // namespace backup_agent_test
