// The telemetry site against a fake agent on the manual clock: the call requests and their taking, Stop
// (17 "Abort"), the clock-synchronisation rules, the journal events forwarded from the station with their
// diffusion, the process-class outputs, and the status page's call and stop buttons.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/alarms/action.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/tele_site.h"
#include "services/alarms/tele_site_texts.h"
#include "services/journal/journal_ram.h"
#include "testing/alarms.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

namespace tele_site_test {

// An agent that calls one site: it takes the site's call request, queues an action for it and reports
// "Calling" on the site, as a telemetry agent does.
class TFakeCallAgent : public TNodAgentTelegestion {
 public:
  const TNodClass& Class() const override;
  void CyclicWork() override {
    if (Site == nullptr || !Site->TakeCallRequest()) return;
    auto* action = new TATAction();
    action->Create(this, nullptr, Site);
    ++Calls;
    Site->SetAgentStatus("Calling", 1, 2, NowLocal(), NowLocal());
  }
  TNodRessIESiteTele* Site = nullptr;
  int Calls = 0;
};
ORVO_NOD_CLASS_DEFINE(TFakeCallAgent, TNodAgentTelegestion, NodInfoDefault(kKindBoolean, 0));

// A telemetry site with the process-class outputs.
class TTestTeleSite : public TNodRessIESiteTeleZOPImport {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    if (stage == kNodStageCreate) SetSiteClassOptions(kTeleHasClassOutputs);
    TNodRessIESiteTeleZOPImport::HandleStage(stage);
  }
};
ORVO_NOD_CLASS_DEFINE(TTestTeleSite, TNodRessIESiteTeleZOPImport, NodInfoDefault(kKindBoolean, 0));

class TeleSite : public ::testing::Test {
 protected:
  void SetUp() override {
    TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
    site_ = static_cast<TTestTeleSite*>(registry->FindOrCreateChild(&ClassTTestTeleSite, "Station", true));
    SetAsBoolean(*site_, true);
    agent_ =
        static_cast<TFakeCallAgent*>(rig_.Folder().FindOrCreateChild(&ClassTFakeCallAgent, "T001", true));
    SetAsBoolean(*agent_, true);
    agent_->Site = site_;
    rig_.RunSeconds(4);  // the resource cycle starts at 3 s
  }
  TNod& Child(int32_t id) { return *site_->ChildById(id); }
  TATAction* RunningAction() { return rig_.Folder().FindAction(nullptr, site_, 0x0F); }

  TAlarmRig rig_;
  TTestTeleSite* site_ = nullptr;
  TFakeCallAgent* agent_ = nullptr;
};

TEST_F(TeleSite, ACallRequestWaitsForAPhoneNumberAndIsTakenOnce) {
  EXPECT_EQ(GetAsText(Child(TNodRessIESiteTele::kAgentStatus)), "??");
  site_->RequestCall();
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->Calls, 0);  // not callable without a number: the request stays
  EXPECT_TRUE(site_->CallRequested());
  EXPECT_EQ(site_->PeerLabel(), GetText(kTextWaitingForAgent));
  SetAsText(Child(TNodRessIESiteTele::kPhoneNumber), "0 1-23;rm x#");
  EXPECT_EQ(site_->PhoneNumber(), "0123#");  // only dial characters
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->Calls, 1);
  EXPECT_FALSE(site_->CallRequested());
  EXPECT_EQ(site_->AgentStatus(), "Calling");
  EXPECT_EQ(site_->PeerLabel(), "Calling");
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->Calls, 1);

  // The Call input asks while it is true; Synchro rising with AutoStart asks while not connected.
  SetAsBoolean(Child(TNodRessIESiteTele::kCall), true);
  rig_.RunSeconds(0.5);
  EXPECT_GE(agent_->Calls, 2);
  SetAsBoolean(Child(TNodRessIESiteTele::kCall), false);
  const int calls = agent_->Calls;
  SetAsBoolean(Child(TNodRessIESiteTele::kAutoStart), true);
  site_->SetSynchro(true);
  EXPECT_TRUE(site_->CallRequested());
  rig_.RunSeconds(0.5);
  EXPECT_EQ(agent_->Calls, calls + 1);
}

TEST_F(TeleSite, StopEndsTheRunningActionWithAbort) {
  SetAsText(Child(TNodRessIESiteTele::kPhoneNumber), "0123");
  site_->RequestCall();
  rig_.RunSeconds(1);
  TATAction* action = RunningAction();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(site_->HasRunningAction());
  site_->RequestCall();  // a new request is pending too: Stop clears it
  site_->StopCall();
  EXPECT_EQ(action->Phase, kActionFailed);
  EXPECT_EQ(action->Result, kResultAbort);
  EXPECT_EQ(ResultCodeText(kResultAbort), "Abort");
  EXPECT_FALSE(site_->CallRequested());
  EXPECT_FALSE(site_->HasRunningAction());
  site_->StopCall();  // nothing runs: nothing happens
}

TEST_F(TeleSite, ClockSynchronisationRules) {
  const int32_t now = NowLocal();
  struct {
    int32_t Offset;
    bool Asks;
  } const hellos[] = {{0, false}, {59, false}, {-59, false}, {60, true}, {-60, true}, {3600, true}};
  for (const auto& h : hellos) {
    site_->OnRemoteHello("Remote", "", 0, now + h.Offset);
    EXPECT_EQ(site_->TakeSyncRequest(), h.Asks) << h.Offset;
    EXPECT_FALSE(site_->TakeSyncRequest());  // taken once
  }
  // Without DateSyncro neither a hello nor RequestSync asks.
  SetAsBoolean(Child(TNodRessIESiteTele::kDateSyncro), false);
  site_->OnRemoteHello("Remote", "", 0, now + 3600);
  site_->RequestSync();
  EXPECT_FALSE(site_->TakeSyncRequest());
  SetAsBoolean(Child(TNodRessIESiteTele::kDateSyncro), true);

  // Never due before the first synchronisation, whatever the wait.
  SetAsLong(Child(TNodRessIESiteTeleZOPImport::kDateSynchroMaxWait), 5);
  EXPECT_EQ(site_->LastDateSynchro(), TNodRessIESiteTele::kNeverSynced);
  EXPECT_FALSE(site_->IsSyncDue());
  site_->RequestSync();
  site_->MarkSynced();
  EXPECT_FALSE(site_->SyncRequested());
  EXPECT_EQ(site_->LastDateSynchro(), NowUtc());
  const int32_t synced = NowUtc();
  rig_.RunSeconds(290);
  EXPECT_FALSE(site_->IsSyncDue());
  while (NowUtc() < synced + 299) rig_.RunMs(10);
  EXPECT_FALSE(site_->IsSyncDue());
  while (NowUtc() < synced + 300) rig_.RunMs(10);
  EXPECT_TRUE(site_->IsSyncDue());
  // A wait of 0 never falls due; a time in the past stores now instead.
  SetAsLong(Child(TNodRessIESiteTeleZOPImport::kDateSynchroMaxWait), 0);
  EXPECT_FALSE(site_->IsSyncDue());
  SetAsLong(Child(TNodRessIESiteTeleZOPImport::kLastDateSynchro), 1000);
  EXPECT_EQ(site_->LastDateSynchro(), NowUtc());
  SetAsLong(Child(TNodRessIESiteTeleZOPImport::kDateSynchroMaxWait), -3);
  EXPECT_EQ(site_->DateSynchroMaxWait(), 0);
}

TEST_F(TeleSite, HelloTitlesIdentityAndOptions) {
  struct {
    const char* Title;
    const char* After;
  } const cases[] = {{"", "Remote"}, {"?", "Remote"}, {"Site ?", "Remote"}, {"Mine", "Mine"}};
  for (const auto& c : cases) {
    SetAsText(*site_->ChildById(kRessTitle), c.Title);
    site_->OnRemoteHello("Remote", "Hello", 0, NowLocal());
    EXPECT_EQ(site_->Title(), c.After) << c.Title;
  }
  EXPECT_EQ(site_->PeerLabel(), "Hello");
  // The ZOP-import variant trims and cuts the identity; its remote identity is the login.
  SetAsText(Child(TNodRessIESiteTele::kIdentity), "  station-7  ");
  EXPECT_EQ(site_->GetIdentity(), "station-7");
  site_->SetRemoteIdentity("peer-login");
  EXPECT_EQ(site_->GetRemoteIdentity(), "peer-login");
  site_->SetPassword("0123456789abcdefXYZ");
  EXPECT_EQ(site_->Password(), "0123456789abcde");
  // RecordJrnlAll only with RecordJrnl.
  SetAsBoolean(Child(TNodRessIESiteTele::kRecordJrnlAll), true);
  SetAsBoolean(Child(TNodRessIESiteTele::kRecordJrnl), false);
  EXPECT_FALSE(GetAsBoolean(Child(TNodRessIESiteTele::kRecordJrnlAll)));
  std::array<uint8_t, 15> flags{};
  site_->GetOptionFlags(flags);
  EXPECT_EQ(flags[0], 0);  // RecordJrnl off
  EXPECT_EQ(flags[2], 1);  // RecordLine
  EXPECT_EQ(flags[4], 1);  // RecordStatus
  EXPECT_EQ(&site_->GetAddressClass(), &ClassTNodPropIEAddressZOP);
  EXPECT_TRUE(GetAsBoolean(Child(kIESiteBuildBySrc)));
  // Connected dropping empties the running action's text.
  SetAsText(Child(TNodRessIESiteTele::kActRunning), "Collecting the log");
  site_->MarkExchangeDone();
  MarkDisconnected(*site_);
  EXPECT_EQ(GetAsText(Child(TNodRessIESiteTele::kActRunning)), "");
}

TEST_F(TeleSite, RemoteEventsAreRecordedWithTheDiffusionOfDiffZN) {
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* pump = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "Pump", true));
  SetAsBoolean(*pump, true);
  SetAsText(*site_->ChildById(kRessTitle), "  North station ");
  rig_.RunSeconds(1);
  struct {
    int8_t DiffZN;
    uint8_t Kind;
    uint8_t Diffused;
  } const cases[] = {{1, kJrnlApparition, 1}, {1, kJrnlDisappearance, 0}, {2, kJrnlDisappearance, 1},
                     {2, kJrnlSystem, 0},     {0, kJrnlApparition, 0},    {1, kJrnlPulse, 1}};
  int32_t time = NowLocal() - 100;
  for (const auto& c : cases) {
    SetAsLong(Child(TNodRessIESiteTele::kDiffZN), c.DiffZN);
    const int32_t before = rig_.Journal().LastId();
    site_->PostRemoteEvent("/remote/R1", "Remote pump", TAttribSet{}, false, *pump, c.Kind, "ON", ++time);
    ASSERT_EQ(rig_.Journal().LastId(), before + 1) << int(c.DiffZN) << " " << int(c.Kind);
    TJrnlEvent e;
    ASSERT_TRUE(rig_.Journal().ReadEvent(e, rig_.Journal().LastId()));
    EXPECT_EQ(e.Diffusion, c.Diffused) << int(c.DiffZN) << " " << int(c.Kind);
    EXPECT_EQ(e.Kind, c.Kind);
    EXPECT_EQ(e.Site.Str(), "North station");
    EXPECT_EQ(e.Caption.Str(), "Remote pump");
    EXPECT_EQ(e.State.Str(), "ON");
    EXPECT_EQ(e.DateOrg, time);
    EXPECT_EQ(e.Action.Str(), "URLOrg=/remote/R1|");
  }
  // Kind 0, and a site out of service, record nothing.
  const int32_t before = rig_.Journal().LastId();
  site_->PostRemoteEvent("/r", "x", TAttribSet{}, false, *pump, kJrnlKindNone, "ON", 0);
  SetAsBoolean(*site_, false);
  rig_.RunSeconds(1);
  site_->PostRemoteEvent("/r", "x", TAttribSet{}, false, *pump, kJrnlApparition, "ON", 0);
  EXPECT_EQ(rig_.Journal().LastId(), before);
}

TEST_F(TeleSite, ProcessClassPointsLightTheOutputsOfTheirClass) {
  auto add_point = [&](const char* name, int cls) {
    auto* p = static_cast<TNodRessIEProcessClass*>(
        site_->FindOrCreateChild(&ClassTNodRessIEProcessClass, name, true));
    SetAsBoolean(*p, true);
    SetAsLong(*p->ChildById(kRessClass), cls);
    return p;
  };
  TNodRessIEProcessClass* a = add_point("A", 3);
  TNodRessIEProcessClass* b = add_point("B", 3);
  add_point("C", 5);
  rig_.RunSeconds(1);
  auto output = [&](int n) { return GetAsBoolean(Child(TNodRessIESiteTele::kC0 + n)); };
  a->SetRawState(true);
  b->SetRawState(true);
  rig_.RunSeconds(1);
  ASSERT_TRUE(a->Witness());
  EXPECT_TRUE(output(3));
  EXPECT_FALSE(output(5));
  a->SetRawState(false);
  rig_.RunSeconds(1);
  EXPECT_TRUE(output(3));  // B of class 3 is still on
  b->SetRawState(false);
  rig_.RunSeconds(1);
  EXPECT_FALSE(output(3));
  // A change of class moves the lit output.
  a->SetRawState(true);
  rig_.RunSeconds(1);
  EXPECT_TRUE(output(3));
  SetAsLong(*a->ChildById(kRessClass), 7);
  EXPECT_FALSE(output(3));
  EXPECT_TRUE(output(7));
  // Classes outside 0..9 are ignored.
  site_->UpdateClassBit(true, 12);
  EXPECT_EQ(site_->ClassBits(), 1u << 7);
}

TEST_F(TeleSite, StatusPageOffersCallThenStopAndRunsThem) {
  SetAsText(Child(TNodRessIESiteTele::kPhoneNumber), "0123");
  webtest::TWebClient web(&rig_.Root());
  const std::string url = GetUrlPath(site_) + "-10";
  std::string page = web.Get(url, 3).Body;
  EXPECT_NE(page.find("Appel&nbsp;du&nbsp;site"), std::string::npos) << page;
  EXPECT_NE(page.find("Ip.name='BP_3'"), std::string::npos) << page;
  EXPECT_NE(page.find(">" + GetText(kTextTeleCall) + "<"), std::string::npos) << page;
  EXPECT_NE(page.find("Informations&nbsp;derni"), std::string::npos);
  web.Post(url, "BP_3=1", 3);
  EXPECT_TRUE(site_->CallRequested());
  rig_.RunSeconds(1);
  page = web.Get(url, 3).Body;
  EXPECT_NE(page.find(">" + GetText(kTextTeleStop) + "<"), std::string::npos) << page;
  EXPECT_NE(page.find("Calling"), std::string::npos);
  web.Post(url, "BP_4=1", 3);
  EXPECT_FALSE(site_->HasRunningAction());
  // Below the installer level the page offers no call.
  page = web.Get(url, 1).Body;
  EXPECT_EQ(page.find("BP_4"), std::string::npos);
  EXPECT_EQ(page.find("BP_3"), std::string::npos);
}

}  // namespace tele_site_test
