// The alarm calls over modems on the manual clock, against the AT-modem simulator on a socat pseudo-terminal
// pair: the DTMF pager agent (its filtered settings, its messages, the dial string of a tone call), the PSTN
// call whose exchange a test protocol session confirms, a second call that waits for the held modem and
// gets 21 "No Modem" (an SMS: 13), the SMS agent (sent, cut to 160 characters, a job that stays pending
// for 900 s) and the tele-supervision of a site (its call pin, a hang-up with items pending, the status
// shown on the site), and the calls of the PC agents: the number of each attempt (main, then the non-empty
// backups) and the exchange with a central site of our own (tests/services/alarms/central_site.py) that
// the simulator hands the line after CONNECT.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/protocols.h"
#include "net/core/socket.h"
#include "net/dialup/modem_network.h"
#include "net/modem/frames.h"
#include "net/tcpip/ip_node.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/dtmf_agent.h"
#include "services/alarms/modem_action.h"
#include "services/alarms/modem_texts.h"
#include "services/alarms/morla_agent.h"
#include "services/alarms/morla_appointment.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/pc_agent.h"
#include "services/alarms/pstn_agent.h"
#include "services/alarms/sms_agent.h"
#include "services/alarms/tele_site.h"
#include "services/alarms/telesupervision_agent.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/hard.h"
#include "testing/loopback.h"
#include "testing/modem_call_fixture.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

namespace modem_agents_test {

// A PSTN call agent that speaks the loopback test protocol.
class TLoopCallAgent : public TNodAgentTARTC {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodAgentTARTC::HandleStage(stage);
    if (stage == kNodStageCreate) SetProtocolNumber(loopback::kLoopProtocol);
  }
};
ORVO_NOD_CLASS_DEFINE(TLoopCallAgent, TNodAgentTARTC, NodInfoDefault(kKindBoolean, 0));

// A modem driver whose SMS jobs are taken and stay pending.
class TPendingSmsDriver : public TNodSubProtocol, public TModemDriver {
 public:
  const TNodClass& Class() const override;
  TNodSubProtocol& SubProtocol() override { return *this; }
  bool IsModemIdle() const override { return true; }
  bool Dial(const std::string& number) override {
    (void)number;
    return false;
  }
  bool IsConnected() const override { return false; }
  bool IsInCall() const override { return false; }
  std::string GetStatusLetters() const override { return "V."; }
  uint8_t Signal() const override { return 50; }
  uint8_t GPRSEnabled() const override { return 0; }
  std::string GprsNumber() const override { return {}; }
  std::string GprsLogOn() const override { return {}; }
  std::string GprsPassword() const override { return {}; }
  bool CanQueueSms() const override { return ticket_ == 0; }
  int32_t QueueSms(const TSmsRecord& record) override {
    Queued.push_back(record.Text());
    ticket_ = static_cast<int32_t>(Queued.size());
    return ticket_;
  }
  void CancelSms(int32_t& ticket) override {
    if (ticket == ticket_) ticket_ = 0;
    ticket = 0;
  }
  uint8_t GetSmsResult(int32_t& ticket) override { return ticket != 0 && ticket == ticket_ ? 2 : 4; }

  std::vector<std::string> Queued;

 private:
  int32_t ticket_ = 0;
};
ORVO_NOD_CLASS_DEFINE(TPendingSmsDriver, TNodSubProtocol, NodInfoDefault(kKindBoolean, 0));

// A telemetry site of the ZOP kind.
class TCalledSite : public TNodRessIESiteTeleZOPImport {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS_DEFINE(TCalledSite, TNodRessIESiteTeleZOPImport, NodInfoDefault(kKindBoolean, 0));

namespace {

class ModemAgents : public TModemCallFixture {
 protected:
  void SetUp() override {
    TModemCallFixture::SetUp();
    TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
    pump_ = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "Pump", true));
    SetAsBoolean(*pump_, true);
    SetAsText(*pump_->ChildById(kRessTitle), "Pump#345");
    user_ = rig_.AddUser("Bob", "");
    rig_.RunSeconds(4);  // the resource cycle starts at 3 s
  }

  // A GSM modem network sending SMS; with `exchange` off no exchange follows a connected call (no
  // auto-configuration, no PPP): the call lasts until the line is closed.
  TNodNetU* MakeModem(bool exchange) {
    return TModemCallFixture::MakeModem({.AutoConf = exchange, .Ppp = exchange, .SmsTx = true});
  }
  // A PSTN call of the loopback protocol to "01 23" for the pump's event, connected on a modem whose line it
  // holds (no exchange follows); DelayWDExch when given. nullptr when the call did not connect.
  TATActionTeleAlarmRTC* ConnectLoopCall(int32_t delay_wd_exch = 0) {
    StartSimulator({"--silent-after-connect"});
    MakeModem(false);
    if (!RunUntil([&] { return ModemIdle(); })) return nullptr;
    auto* caller =
        static_cast<TLoopCallAgent*>(rig_.Folder().FindOrCreateChild(&ClassTLoopCallAgent, "T009", true));
    SetAsBoolean(*caller, true);
    SetChildText(*caller, TNodAgentTARTC::kPhoneNumber, "01 23");
    if (delay_wd_exch > 0) SetChildLong(*caller, TNodAgentTelegestion::kDelayWDExch, delay_wd_exch);
    rig_.Link(*user_, *caller, "", 1);
    PostPumpEvent("Fault");
    TATActionTeleAlarmRTC* call = nullptr;
    const bool connected = RunUntil([&] {
      call = ActionOf<TATActionTeleAlarmRTC>(caller);
      return call != nullptr && call->CallState() == kCallConnected;
    });
    return connected ? call : nullptr;
  }
  bool ModemIdle() { return net_ != nullptr && !net_->RestartPending() && net_->IsModemReady(); }
  std::string ModemState() {
    return "error " + std::to_string(net_->NetError()) + " port " + std::to_string(net_->Port() != nullptr) +
           " step " + std::to_string(net_->LinkStep()) + " status " + std::to_string(net_->NetStatus()) +
           " state " + std::to_string(net_->State()) + "\n" + Said();
  }

  // An apparition event of the pump, to be diffused.
  int32_t PostPumpEvent(const std::string& state) { return PostApparition(*pump_, "Pump", state); }

  TNodRess* pump_ = nullptr;
  TNodUser* user_ = nullptr;
  loopback::Registered protocols_;
};

TEST_F(ModemAgents, PagerSettingsAreFilteredAndMessagesBuilt) {
  auto* pager = AddAgent<TNodAgentRTCPagerDTMF>(TNodAgentRTCPagerDTMF::kClassId);
  ASSERT_NE(pager, nullptr);
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kPhoneNumber, "01 23-45p");
  EXPECT_EQ(pager->PhoneNumber(), "012345");
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kPhoneNumber, "0123\r;ATH\"9,W@P+77777777777777777");
  EXPECT_EQ(pager->PhoneNumber(), "0123AT9,W@P777777777");  // no CR, ";", quote, "H" or "+"; 20 at most
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kIdentity, "12AB#x9");
  EXPECT_EQ(pager->Identity(), "12AB#9");
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kFormat, "5");
  EXPECT_EQ(pager->Format(), 2);

  TJrnlEvent apparition;
  apparition.ID = 7;
  apparition.Kind = kJrnlApparition;
  apparition.SourceNode = pump_;
  TJrnlEvent gone = apparition;
  gone.SourceNode = nullptr;
  struct {
    int8_t Format;
    const char* Identity;
    const char* Title;
    const TJrnlEvent* Event;
    const char* Message;
  } cases[] = {
      {0, "12", "Pump#345", &apparition, "12*345*2"},
      {1, "12", "Pump#345", &apparition, "12*345*2"},
      {2, "12", "Pump#345", &apparition, "123452"},
      {2, "12", "Pump#345", &gone, "120000"},      // the source is gone: code 000, status 0
      {1, "12", "Pump", &apparition, "12*000*2"},  // no code in the title
      {1, "1234567890", "X#123456789012345678", &apparition, "1234567890*12345"},  // cut to 16
  };
  for (const auto& c : cases) {
    SetChildSmall(*pager, TNodAgentRTCPagerDTMF::kFormat, c.Format);
    SetChildText(*pager, TNodAgentRTCPagerDTMF::kIdentity, c.Identity);
    SetAsText(*pump_->ChildById(kRessTitle), c.Title);
    EXPECT_EQ(pager->BuildMessage(*c.Event), c.Message) << c.Format << " " << c.Title;
  }
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kPhoneNumber, "0123456789");
  SetChildSmall(*pager, TNodAgentRTCPagerDTMF::kFormat, 1);
  EXPECT_EQ(pager->BuildDialString("12*345*2"), "T0123456789,12*345*2#;");
  SetChildSmall(*pager, TNodAgentRTCPagerDTMF::kFormat, 0);
  EXPECT_EQ(pager->BuildDialString("12*345*2"), "T0123456789&,12*345*2#;");
  EXPECT_NE(TNodAgentRTCPagerDTMF::FormatChoiceText(2).find("="), std::string::npos);
}

TEST_F(ModemAgents, APagerCallDialsTheTonesAndMarksTheEventSent) {
  StartSimulator();
  MakeModem(true);
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); })) << ModemState();
  auto* pager = AddAgent<TNodAgentRTCPagerDTMF>(TNodAgentRTCPagerDTMF::kClassId);
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kPhoneNumber, "0123456789");
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kIdentity, "12");
  SetChildSmall(*pager, TNodAgentRTCPagerDTMF::kFormat, 1);
  rig_.Link(*user_, *pager, "pager");
  const int32_t id = PostPumpEvent("Fault");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(RunUntil([&] { return SimSaid("dial-only"); })) << Said();
  EXPECT_NE(Said().find("dial-only T0123456789,12*345*2#;"), std::string::npos) << Said();
  auto* call = ActionOf<TATActionRTCPagerDTMF>(pager);
  ASSERT_NE(call, nullptr);
  EXPECT_NE(call->GetStatusText().find(":12*345*2"), std::string::npos) << call->GetStatusText();
  // Once the modem is back in command mode the call is over: the event went.
  ASSERT_TRUE(RunUntil([&] { return call->Phase == kActionConfirmed; }, 60)) << call->GetStatusText();
  EXPECT_GE(user_->LastEventIdTx(), id);
  EXPECT_EQ(call->StepFlags[0], kStepDone);
  // The modem is released and serves again.
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); }, 60)) << Said();
  EXPECT_EQ(call->HeldModem(), nullptr);
}

TEST_F(ModemAgents, ASecondCallWaitsForTheHeldModemAndGetsNoModem) {
  // A PSTN call connects; its protocol session finds the action through the call record.
  TATActionTeleAlarmRTC* call = ConnectLoopCall(3);
  ASSERT_NE(call, nullptr) << ModemState();
  EXPECT_NE(Said().find("cmd ATD0123"), std::string::npos);
  EXPECT_EQ(call->StepFlags[0], kStepAsked);
  EXPECT_EQ(call->HeldModem(), net_);
  TNetSocket* session = net_->DialConnexion()->AttachedSocket();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetAction(), call);

  // A pager call of another agent finds no free modem: 21 after 60 s, no attempt counted.
  TNodUser* ann = rig_.AddUser("Ann", "");
  auto* pager = AddAgent<TNodAgentRTCPagerDTMF>(TNodAgentRTCPagerDTMF::kClassId);
  SetChildText(*pager, TNodAgentRTCPagerDTMF::kPhoneNumber, "0456");
  rig_.Link(*ann, *pager, "pager");
  auto* sms_agent = AddAgent<TNodAgentTeleAlarmSMS>(TNodAgentTeleAlarmSMS::kClassId);
  TNodUser* joe = rig_.AddUser("Joe", "");
  rig_.Link(*joe, *sms_agent, "+33612345678");
  // Bob has had his call: the new event is for Ann and Joe.
  user_->MarkEventSent(PostPumpEvent("Fault again"));
  TATActionRTCPagerDTMF* page = nullptr;
  TATActionTeleAlarmSMS* sms = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    page = ActionOf<TATActionRTCPagerDTMF>(pager);
    sms = ActionOf<TATActionTeleAlarmSMS>(sms_agent);
    return page != nullptr && sms != nullptr && page->Phase == kActionInitializing;
  }));
  EXPECT_EQ(page->GetStatusText(), GetText(kTextSearchingModem) + "...");
  EXPECT_FALSE(page->IsModemUsable(net_, nullptr));
  rig_.RunSeconds(58);
  EXPECT_EQ(page->Phase, kActionInitializing);
  ASSERT_TRUE(rig_.RunUntil([&] { return page->Phase == kActionWaiting; }, 10000));
  EXPECT_EQ(page->Attempts, 0);
  EXPECT_EQ(page->Result, kResultNoModem);
  // The SMS counts its attempt: 13 "Time-Out", then a retry.
  ASSERT_TRUE(RunUntil([&] { return sms->Phase == kActionRetryWait; }, 10));
  EXPECT_EQ(sms->Attempts, 1);
  EXPECT_EQ(call->CallState(), kCallConnected);

  // The session confirms the exchange: the call ends DelayWDExch seconds after the last watchdog arming.
  call->SetStepFlag(0, kStepDone);
  call->ArmWatchdog();
  rig_.RunSeconds(1.5);
  EXPECT_EQ(call->Phase, kActionInitializing);
  ASSERT_TRUE(RunUntil([&] { return call->Phase == kActionConfirmed; }, 10));
  // The modem is released; the waiting pager call takes it and sends its tones.
  EXPECT_TRUE(RunUntil([&] { return call->HeldModem() == nullptr; }, 10));
  ASSERT_TRUE(RunUntil([&] { return SimSaid("dial-only T0456"); }, 120)) << Said();
}

TEST_F(ModemAgents, ACallWhoseCarrierGoesEndsAndTheModemServesAgain) {
  TATActionTeleAlarmRTC* call = ConnectLoopCall();
  ASSERT_NE(call, nullptr) << ModemState();
  const uint16_t attempts = call->Attempts;

  // The far end hangs up: the modem says NO CARRIER. The driver ends the call at once (the link closes
  // with 9), the attempt ends with it, and the modem is free for the next call.
  Inject("drop");
  ASSERT_TRUE(RunUntil([&] { return SimSaid("carrier lost"); }, 10)) << Said();
  ASSERT_TRUE(RunUntil([&] { return call->CallState() != kCallConnected; }, 5)) << ModemState();
  // The attempt ended unconfirmed: the call is tried again after DelayTenta.
  EXPECT_EQ(call->Phase, kActionRetryWait) << call->GetStatusText();
  EXPECT_EQ(call->Attempts, attempts + 1);
  ASSERT_TRUE(RunUntil([&] { return call->HeldModem() == nullptr; }, 10)) << ModemState();
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); }, 60)) << ModemState();
}

TEST_F(ModemAgents, AnSmsIsSentCutTo160CharactersAndAMissingAddressIsReported) {
  StartSimulator();
  MakeModem(true);
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); })) << ModemState();
  auto* agent = AddAgent<TNodAgentTeleAlarmSMS>(TNodAgentTeleAlarmSMS::kClassId);
  EXPECT_EQ(GetChildText(*agent, TNodAgentTeleAlarmSMS::kHyperText),
            "^2^R<<^8>>^RRess: ^4^R" + GetText(kTextActionStatus) + ": ^5");
  TNodPropUserDiffArg* arg = rig_.Link(*user_, *agent, "+33612345678");
  const int32_t id = PostPumpEvent(std::string(200, 'x'));
  TATActionTeleAlarmSMS* sms = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    sms = ActionOf<TATActionTeleAlarmSMS>(agent);
    return sms != nullptr && sms->Phase == kActionConfirmed;
  })) << Said();
  EXPECT_EQ(sms->Record().Text().size(), 160u);
  EXPECT_EQ(sms->Record().Recipient(), "+33612345678");
  EXPECT_NE(Said().find("pdu "), std::string::npos);
  EXPECT_GE(user_->LastEventIdTx(), id);
  EXPECT_EQ(arg->State(), kResultOk);
  EXPECT_NE(sms->GetStatusText().find("+33612345678\r"), std::string::npos);

  // A user without an address: 8 with "Address ?" on the argument.
  TNodUser* ann = rig_.AddUser("Ann", "");
  TNodPropUserDiffArg* ann_arg = rig_.Link(*ann, *agent, "");
  PostPumpEvent("Again");
  ASSERT_TRUE(RunUntil([&] { return ann_arg->State() == kResultErrorParam; }, 10));
  EXPECT_NE(ann_arg->StateText().find(" ?"), std::string::npos);
}

TEST_F(ModemAgents, AnSmsJobThatStaysPendingEndsItsAttemptAfter900Seconds) {
  // A modem whose driver takes the job and never reports it.
  MakeModem(true);
  net_->ReleaseModemSlot(dynamic_cast<TModemDriver*>(net_->HayesSlot()));
  auto* driver =
      static_cast<TPendingSmsDriver*>(net_->FindOrCreateChild(&ClassTPendingSmsDriver, "Pending", true));
  ASSERT_TRUE(net_->ClaimModemSlot(driver));
  auto* agent = AddAgent<TNodAgentTeleAlarmSMS>(TNodAgentTeleAlarmSMS::kClassId);
  rig_.Link(*user_, *agent, "0611");
  PostPumpEvent("Pending");
  TATActionTeleAlarmSMS* sms = nullptr;
  ASSERT_TRUE(rig_.RunUntil(
      [&] {
        sms = ActionOf<TATActionTeleAlarmSMS>(agent);
        return sms != nullptr && sms->Phase == kActionTransmitted;
      },
      5000));
  rig_.RunSeconds(895);
  EXPECT_EQ(sms->Phase, kActionTransmitted);
  rig_.RunSeconds(10);
  EXPECT_EQ(sms->Phase, kActionRetryWait);
  EXPECT_EQ(sms->Attempts, 1);
  EXPECT_EQ(driver->Queued.size(), 1u);
  EXPECT_EQ(sms->Ticket(), 0);  // withdrawn
  net_->ReleaseModemSlot(driver);
}

TEST_F(ModemAgents, ASiteCallDialsAndAHangUpWithItemsPendingIsRetried) {
  StartSimulator({"--silent-after-connect"});
  MakeModem(false);
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); })) << ModemState();
  auto* agent = AddAgent<TNodAgentTeleReleve>(TNodAgentTeleReleve::kClassId);
  SetChildSmall(*agent, TNodAgentTeleReleve::kProtocol, 5);
  EXPECT_EQ(agent->Protocol(), 0);
  SetChildSmall(*agent, TNodAgentTeleReleve::kProtocol, kProtocolZop);
  EXPECT_EQ(agent->Protocol(), kProtocolZop);
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* site =
      static_cast<TNodRessIESiteTele*>(registry->FindOrCreateChild(&ClassTCalledSite, "Station", true));
  SetAsBoolean(*site, true);
  SetAsText(*site->ChildById(TNodRessIESiteTele::kPhoneNumber), "0789");
  SetAsText(*site->ChildById(TNodRessIESiteTele::kAgent), agent->GetPath());
  rig_.RunSeconds(1);

  SetAsBoolean(*site->ChildById(TNodRessIESiteTele::kCall), true);
  TATActionTeleReleve* call = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    call = ActionOf<TATActionTeleReleve>(agent);
    return call != nullptr && call->CallState() == kCallConnected;
  })) << Said();
  SetAsBoolean(*site->ChildById(TNodRessIESiteTele::kCall), false);
  EXPECT_NE(Said().find("cmd ATD0789"), std::string::npos);
  for (int flag : std::initializer_list<int>{kStepFlagLog, kStepFlagHistorical, kStepFlagStatus, kStepFlagZop,
                                             kStepFlagExchangeEnd})
    EXPECT_EQ(call->StepFlags[static_cast<size_t>(flag)], kStepAsked) << flag;
  const std::string talking = GetText(kTextCommunication) + "... (" + GetText(kTextFlagLog) + "?";
  RunUntil([&] { return site->AgentStatus().find(talking) != std::string::npos; }, 2);
  EXPECT_NE(site->AgentStatus().find(talking), std::string::npos) << site->AgentStatus();

  // The peer marks the journal collected; the line drops with the rest pending: 15, then a retry.
  MarkTeleCollectionStep(call, kStepFlagLog, kStepDone);
  MarkTeleCollectionStep(call, 7, kStepDone);  // not asked: stays hidden
  EXPECT_EQ(call->StepFlags[7], kStepHidden);
  net_->RequestState(kResultNoConnexion);
  ASSERT_TRUE(RunUntil([&] { return call->Phase == kActionRetryWait; }, 10));
  EXPECT_EQ(call->Attempts, 1);
  // The modem is let go in the passes that follow (a turn may look between them).
  RunUntil([&] { return call->HeldModem() == nullptr; }, 2);
  EXPECT_EQ(call->HeldModem(), nullptr);
  RunUntil([&] { return site->AgentTenta() == 1; }, 2);
  EXPECT_EQ(site->AgentTenta(), 1);
  EXPECT_NE(site->AgentStatus().find(GetText(kTextWaitingBeforeRetry)), std::string::npos)
      << site->AgentStatus();

  // The next attempt connects; the modem then vanishes: the attempt ends (7, retried) and holds nothing.
  ASSERT_TRUE(RunUntil([&] { return call->CallState() == kCallConnected; }, 120)) << Said();
  EXPECT_EQ(call->Attempts, 1);
  net_->Destroy();
  net_ = nullptr;
  ASSERT_TRUE(rig_.RunUntil([&] { return call->Phase == kActionRetryWait; }, 2000));
  EXPECT_EQ(call->Attempts, 2);
  EXPECT_EQ(call->HeldModem(), nullptr);
}

TEST_F(ModemAgents, TheCallLinkCallsEveryCallableSiteOnce) {
  auto* agent = AddAgent<TNodAgentTeleReleve>(TNodAgentTeleReleve::kClassId);
  SetChildSmall(*agent, TNodAgentTeleReleve::kProtocol, kProtocolDorixPlus);
  EXPECT_EQ(agent->Protocol(), kProtocolDorixPlus);
  SetChildSmall(*agent, TNodAgentTeleReleve::kProtocol, kProtocolDorix);
  for (int32_t id : {TNodAgentTeleReleve::kJrnl, TNodAgentTeleReleve::kStatus, TNodAgentTeleReleve::kLine})
    SetChildBoolean(*agent, id, false);
  TNod* go = ProcessRoot()->FindOrCreateChild(&ClassTNodVarBoolean, "CallAll", true);
  SetAsText(*agent->ChildById(TNodAgentTeleReleve::kCall)->ChildById(kAliasLink), go->GetPath());
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  std::vector<TNodRessIESiteTele*> sites;
  for (const char* name : {"North", "South", "West"}) {
    auto* site = static_cast<TNodRessIESiteTele*>(registry->FindOrCreateChild(&ClassTCalledSite, name, true));
    SetAsBoolean(*site, true);
    SetAsText(*site->ChildById(TNodRessIESiteTele::kAgent), agent->GetPath());
    sites.push_back(site);
  }
  SetAsText(*sites[0]->ChildById(TNodRessIESiteTele::kPhoneNumber), "0101");
  SetAsText(*sites[1]->ChildById(TNodRessIESiteTele::kPhoneNumber), "0202");  // West has no number
  rig_.RunSeconds(1);
  SetAsBoolean(*go, true);
  rig_.RunSeconds(0.1);
  EXPECT_EQ(rig_.Folder().ActionCount(), 2);
  SetAsBoolean(*go, false);
  rig_.RunSeconds(0.1);
  SetAsBoolean(*go, true);
  rig_.RunSeconds(0.1);
  EXPECT_EQ(rig_.Folder().ActionCount(), 2);  // each site has its unfinished call already
  auto* call = ActionOf<TATActionTeleReleve>(agent);
  ASSERT_NE(call, nullptr);
  for (int flag = 0; flag < TATActionTeleReleve::kCallFlags; ++flag)
    EXPECT_EQ(call->StepFlags[static_cast<size_t>(flag)],
              flag == kStepFlagExchangeEnd ? kStepAsked : kStepHidden)
        << flag;
  // The calls show on their sites.
  rig_.RunSeconds(1);
  EXPECT_EQ(sites[0]->AgentStatus(), GetText(kTextSearchingModem) + "...");
}

TEST_F(ModemAgents, AnEmptyNumberFailsEachAttemptWith8AndTheLastWith15) {
  auto* caller =
      static_cast<TLoopCallAgent*>(rig_.Folder().FindOrCreateChild(&ClassTLoopCallAgent, "T009", true));
  SetAsBoolean(*caller, true);
  SetChildLong(*caller, TNodAgentTelegestion::kMaxTenta, 3);
  SetChildLong(*caller, TNodAgentTelegestion::kDelayTenta, 10);
  TNodPropUserDiffArg* arg = rig_.Link(*user_, *caller, "");
  PostPumpEvent("Fault");
  TATActionTeleAlarmRTC* call = nullptr;
  for (uint16_t attempts : {1, 2}) {
    ASSERT_TRUE(rig_.RunUntil(
        [&] {
          call = ActionOf<TATActionTeleAlarmRTC>(caller);
          return call != nullptr && call->Attempts == attempts;
        },
        20000))
        << attempts;
    EXPECT_EQ(call->Phase, kActionRetryWait);
    EXPECT_EQ(arg->State(), kResultErrorParam) << attempts;  // reported to the recipient each time
    arg->SetState(kResultNo, "");
  }
  ASSERT_TRUE(rig_.RunUntil([&] { return call->Phase == kActionFailed; }, 20000));
  EXPECT_EQ(call->Result, kResultEndTenta);
  EXPECT_EQ(arg->State(), kResultEndTenta);
}

TEST_F(ModemAgents, PcAgentTakesOnlyItsProtocolsAndKeepsDialCharactersInItsBackups) {
  auto* pc = AddAgent<TNodATARTCPC>(TNodATARTCPC::kClassId);
  ASSERT_NE(pc, nullptr);
  const struct {
    int32_t Written, Stored;
  } protocols[] = {{5, 0}, {29, 29}, {2, 2}, {14, 14}, {0, 0}, {48, 0}, {-1, 0}, {44, 0}, {3, 0}};
  for (const auto& c : protocols) {
    SetChildSmall(*pc, TNodATARTCPC::kProtocol, static_cast<int8_t>(c.Written));
    EXPECT_EQ(pc->ProtocolNumber(), c.Stored) << c.Written;
    EXPECT_EQ(GetChildLong(*pc, TNodATARTCPC::kProtocol), c.Stored) << c.Written;
    EXPECT_TRUE(SetHas(pc->GetProtocolSet(), c.Stored)) << c.Written;
  }
  SetChildText(*pc, TNodATARTCPC::kPhoneNumberAlt2, "02 34\r;ATH\"56789012345678901234567890123");
  EXPECT_EQ(pc->NumberAt(2), "0234AT5678901234567890123456789");  // dial characters, 31 at most
  EXPECT_EQ(pc->NumberAt(4), "");

  // The agent's parameters tab: the backups and the protocol choice follow the telephone number.
  webtest::TWebClient client(&rig_.Root());
  const std::string page = AsRead(client.Get(GetUrlPath(pc), 3).Body);
  const size_t phone = page.find(GetText(kTextPhoneNumberRow));
  const size_t first = page.find(GetText(kTextBackupNumber1));
  const size_t third = page.find(GetText(kTextBackupNumber3));
  const size_t protocol = page.find(GetText(kTextProtocolRow), third);
  ASSERT_NE(phone, std::string::npos) << page;
  ASSERT_NE(first, std::string::npos) << page;
  EXPECT_LT(phone, first);
  EXPECT_NE(page.find(GetText(kTextBackupNumber2)), std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(protocol, std::string::npos) << page;
  EXPECT_NE(page.find("0234AT5678"), std::string::npos);
}

TEST_F(ModemAgents, EachAttemptOfAPcCallDialsTheNextNonEmptyNumber) {
  auto* pc = AddAgent<TNodATARTCPC>(TNodATARTCPC::kClassId);
  auto* ferudo = AddAgent<TNodATARTCFerudo>(TNodATARTCFerudo::kClassId);
  ASSERT_NE(ferudo, nullptr);
  EXPECT_EQ(NodClassIdOf(ferudo->Class()), 124u);
  EXPECT_EQ(NodClassIdOf(pc->Class()), 114u);
  EXPECT_EQ(NodClassLabel(pc->Class()), GetText(kTextPcAgentClass));
  EXPECT_EQ(NodClassLabel(ferudo->Class()), GetText(kTextFerudoAgentClass));
  struct {
    const char* Numbers[4];  // main, backups 1..3
    std::vector<std::string> Dialled;
  } cases[] = {
      {{"0101", "0202", "0303", "0404"}, {"0101", "0202", "0303", "0404", "0101"}},
      {{"", "", "0303", ""}, {"0303", "0303", "0303"}},  // index 2, then 3 wraps back to 2
      {{"0101", "", "0303", ""}, {"0101", "0303", "0101"}},
      {{"", "0202", "", ""}, {"0202", "0202"}},
      {{"", "", "", ""}, {"", ""}},  // nothing: the empty main number stays
  };
  for (TNodATARTCPC* agent : {pc, static_cast<TNodATARTCPC*>(ferudo)}) {
    for (const auto& c : cases) {
      SetChildText(*agent, TNodAgentTARTC::kPhoneNumber, c.Numbers[0]);
      for (int32_t i = 0; i < 3; ++i)
        SetChildText(*agent, TNodATARTCPC::kPhoneNumberAlt1 + i, c.Numbers[i + 1]);
      TJrnlEvent event;
      TATAction* made = agent->CreateEventAction(*user_, *rig_.Link(*user_, *agent, ""), event);
      auto* call = dynamic_cast<TATActionTeleAlarmRTCPC*>(made);
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(dynamic_cast<TATActionTeleAlarmRTCFerudo*>(made) != nullptr, agent == ferudo);
      std::vector<std::string> dialled;
      for (size_t n = 0; n < c.Dialled.size(); ++n) {
        if (n > 0) call->OnRetry();
        TConnectionRecord record;
        call->GetCallParameters(record);
        dialled.push_back(record.PhoneNumber());
        EXPECT_EQ(record.Kind(), kCnxKindMonoServer);
        EXPECT_EQ(record.ActionId(), static_cast<uint32_t>(call->Id));
      }
      EXPECT_EQ(dialled, c.Dialled) << c.Numbers[0] << "|" << c.Numbers[1] << "|" << c.Numbers[2] << "|"
                                    << c.Numbers[3];
      if (c.Dialled.back().empty()) {
        EXPECT_EQ(call->NumberIndex, 0);
      }
      rig_.Folder().DeleteActions(agent, nullptr);
    }
  }
}

TEST_F(ModemAgents, APcCallDialsTheMainNumberThenTheBackupsAndTheCentralSiteConfirms) {
  user_->SetPassword("Central-Pw-2");
  StartSimulator({"--data-peer", ORVO_TEST_SOURCE_DIR "/tests/services/alarms/central_site.py", "--",
                  "--credentials", "Bob:Central-Pw-2"});
  MakeModem(true);
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); })) << ModemState();
  auto* pc = AddAgent<TNodATARTCPC>(TNodATARTCPC::kClassId);
  SetChildText(*pc, TNodAgentTARTC::kPhoneNumber, "0106");    // no carrier
  SetChildText(*pc, TNodATARTCPC::kPhoneNumberAlt2, "0206");  // no carrier
  SetChildText(*pc, TNodATARTCPC::kPhoneNumberAlt3, "0301");  // answers
  SetChildSmall(*pc, TNodATARTCPC::kProtocol, kProtocolDorix);
  SetChildLong(*pc, TNodAgentTelegestion::kDelayTenta, 10);
  SetChildLong(*pc, TNodAgentTelegestion::kMaxTenta, 5);
  rig_.Link(*user_, *pc, "");
  const int32_t id = PostPumpEvent("Fault");
  TATActionTeleAlarmRTCPC* call = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        call = ActionOf<TATActionTeleAlarmRTCPC>(pc);
        quiet_ms_ = call != nullptr && call->CallState() == kCallConnected ? 0 : 90;
        return call != nullptr && call->Phase == kActionConfirmed;
      },
      600))
      << (call != nullptr ? call->GetStatusText() : "") << "\n"
      << Said();
  EXPECT_EQ(call->Attempts, 2);
  EXPECT_EQ(call->NumberIndex, 3);
  EXPECT_EQ(call->StepFlags[0], kStepDone);
  EXPECT_GE(user_->LastEventIdTx(), id);
  const std::string said = Said();
  const size_t main = said.find("cmd ATD0106");
  const size_t backup2 = said.find("cmd ATD0206");
  const size_t backup3 = said.find("cmd ATD0301");
  ASSERT_NE(main, std::string::npos) << said;
  ASSERT_NE(backup2, std::string::npos) << said;
  ASSERT_NE(backup3, std::string::npos) << said;
  EXPECT_LT(main, backup2);
  EXPECT_LT(backup2, backup3);
  for (const char* step : {"CONNECTED", "ANSWER IDENT=", "ANSWER STATUT|000|Ok", "EVENT ", "|Pump", "ACKED",
                           "ANSWER STATUT|001|End", "DONE"})
    EXPECT_NE(said.find(step, backup3), std::string::npos) << step << "\n" << said;
  EXPECT_EQ(said.find("ENQ"), std::string::npos);  // a PC supervisor gets no call prompt
}

TEST_F(ModemAgents, AFerudoCallPromptsTheSupervisorWithEnqBeforeItSpeaks) {
  StartSimulator(
      {"--data-peer", ORVO_TEST_SOURCE_DIR "/tests/services/alarms/central_site.py", "--", "--wait-enq"});
  MakeModem(true);
  ASSERT_TRUE(RunUntil([&] { return ModemIdle(); })) << ModemState();
  auto* ferudo = AddAgent<TNodATARTCFerudo>(TNodATARTCFerudo::kClassId);
  SetChildText(*ferudo, TNodAgentTARTC::kPhoneNumber, "0301");
  SetChildSmall(*ferudo, TNodATARTCPC::kProtocol, kProtocolDorixPlus);
  rig_.Link(*user_, *ferudo, "");
  const int32_t id = PostPumpEvent("Fault");
  TATActionTeleAlarmRTCFerudo* call = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        call = ActionOf<TATActionTeleAlarmRTCFerudo>(ferudo);
        quiet_ms_ = call != nullptr && call->CallState() == kCallConnected ? 0 : 90;
        return call != nullptr && call->Phase == kActionConfirmed;
      },
      120))
      << (call != nullptr ? call->GetStatusText() : "") << "\n"
      << Said();
  EXPECT_GE(user_->LastEventIdTx(), id);
  const std::string said = Said();
  const size_t enq = said.find("ENQ");
  ASSERT_NE(enq, std::string::npos) << said;
  EXPECT_LT(enq, said.find("ANSWER IDENT="));
  EXPECT_NE(said.find("DONE", enq), std::string::npos) << said;
}

}  // namespace
TEST_F(ModemAgents, AppointmentStationsGetTheirFirstAppointmentBySmsThroughTheGsmModem) {
  StartSimulator();
  MakeModem(true);
  // Two receiving modems on simulators of their own; usable once their lines are up.
  TPtyPair rx_pairs[2];
  TProcess rx_sims[2];
  TNodNetU* rx[2] = {};
  const char* numbers[2] = {"0140000001", "0140000002"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(rx_pairs[i].Ready());
    const std::string com = "COM" + std::to_string(7 + i);
    static_cast<TMemHard*>(Hard())->Settings["SERIAL." + com] = rx_pairs[i].Near();
    const std::filesystem::path control = control_ / ("rx" + std::to_string(i));
    std::filesystem::create_directories(control);
    ASSERT_TRUE(rx_sims[i].Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py",
                                  rx_pairs[i].Far(), control.string()}));
    ASSERT_TRUE(rx_sims[i].WaitFor("ready"));
    rx[i] = static_cast<TNodNetU*>(
        GlobalHardNode()->FindOrCreateChild(&ClassTNodNetU, "Rx" + std::to_string(i), true));
    SetChildText(*rx[i], kModemNetFormat, com + "|9600|N|8|1");
    SetChildText(*rx[i], kModemNetModemNumber, numbers[i]);
    SetAsBoolean(*rx[i]->ChildById(kModemNetAutoConf), false);
    SetAsBoolean(*rx[i]->ChildById(kModemNetPpp), false);
    rx[i]->SetValue(Bool(true));
  }
  // A 10 ms turn of the three modems; while an answer may be on its way to one of them (from its write until
  // bytes come back), the turn then waits up to 2 ms for the lines.
  TNodNetU* const modems[3] = {net_, rx[0], rx[1]};
  TAnswerWatch answers[3];
  auto tick_all = [&] {
    bool waiting[3] = {};
    for (int m = 0; m < 3; ++m)
      waiting[m] = modems[m]->Port() != nullptr && modems[m]->Port()->TxPending() > 0;
    Tick();
    for (TNodNetU* n : rx) n->RunStage(kNodStageRun);
    bool awaited = false;
    std::vector<pollfd> lines;
    for (int m = 0; m < 3; ++m) {
      TSerial* port = modems[m]->Port();
      if (port == nullptr) continue;
      awaited |= answers[m].Awaited(port->TransmittedCount(), port->ReceivedCount(),
                                    waiting[m] || port->TxPending() > 0);
      if (auto* device = dynamic_cast<TSerialDevice*>(port); device != nullptr && device->Fd() >= 0)
        lines.push_back({device->Fd(), POLLIN, 0});
    }
    if (awaited) poll(lines.data(), lines.size(), 2);
  };
  auto run_until = [&](auto done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      tick_all();
    }
    return done();
  };
  ASSERT_TRUE(run_until([&] { return ModemIdle() && rx[0]->NetStatus() != 0 && rx[1]->NetStatus() != 0; }))
      << ModemState();

  auto* agent = AddAgent<TNodAgentTeleMorla>(TNodAgentTeleMorla::kClassId);
  ASSERT_NE(agent, nullptr);
  SetChildText(*agent, TNodAgentTeleMorla::kModemRx1, rx[0]->GetPath());
  SetChildText(*agent, TNodAgentTeleMorla::kModemRx1 + 1, rx[1]->GetPath());
  SetChildText(*agent, TNodAgentTeleMorla::kModemSMS, net_->GetPath());
  SetChildText(*agent, TNodAgentTeleMorla::kAPTLabel, "APsud");
  TNodRessIESiteMorla* stations[2] = {};
  for (int i = 0; i < 2; ++i) {
    stations[i] = CreateMorlaSite("Station" + std::to_string(i + 1), nullptr);
    ASSERT_NE(stations[i], nullptr);
    SetChildText(*stations[i], TNodRessIESiteTele::kPhoneNumber, "061234567" + std::to_string(i + 1));
    SetChildText(*stations[i], TNodRessIESiteMorla::kAPTAgent, agent->GetPath());
  }
  const int32_t t = agent->NextCycleStart();
  ASSERT_NE(t, 0);
  // One SMS at a time: the second waits until the modem took the first off its stack.
  ASSERT_TRUE(run_until([&] { return net_->SmsServices().TxCount() >= 2; })) << Said();
  for (int i = 0; i < 2; ++i) {
    const MorlaAppointment& agreed = stations[i]->Appointment()->Schedule();
    EXPECT_EQ(agreed.Date, t) << i;  // the same slot, one station per receiving modem
    EXPECT_EQ(agreed.Phone, numbers[i]) << i;
    EXPECT_TRUE(agreed.SMS) << i;
    int octets = 0;
    const std::string pdu =
        EncodeSmsSubmit("061234567" + std::to_string(i + 1),
                        "ZIP>APT!;" + FormatSecs(t, 8) + ";1;00;APsud;" + numbers[i] + ";6", octets);
    EXPECT_NE(Said().find("pdu " + pdu), std::string::npos) << i << " " << Said();
  }
  for (TProcess& sim : rx_sims) sim.Stop(5);
  for (TNodNetU* n : rx) n->Destroy();
  agent->Destroy();
}

}  // namespace modem_agents_test
