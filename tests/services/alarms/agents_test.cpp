// The agents: the clamped settings, the label, the control links, the status, their creation in the folder,
// the alarm agent's poll of its user links (one per 100 ms, OldOfEvent, the holds) and the resource that
// mirrors an agent's status into an alarm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/version.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/mail_agent.h"
#include "services/alarms/status_resource.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "tree/process/process_root.h"

namespace alarms_agents_test {

// The status resource of the test: it supervises e-mail agents.
class TTestAgentStatus : public TNodRessTelegestion {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& AcceptedAgentClass() const override { return ClassTNodAgentTeleAlarmMail; }
};
ORVO_NOD_CLASS_DEFINE(TTestAgentStatus, TNodRessTelegestion, NodInfoDefault(kKindBoolean, 0));

class Agents : public ::testing::Test {
 protected:
  void SetUp() override { agent_ = rig_.AddMailAgent(); }
  TNod& Prop(TNod& node, int32_t id) { return *node.ChildById(id); }
  int32_t Long(int32_t id) { return GetAsLong(Prop(*agent_, id)); }
  void Set(int32_t id, int32_t v) { SetAsLong(Prop(*agent_, id), v); }

  TAlarmRig rig_;
  TNodAgentTeleAlarmMail* agent_ = nullptr;
};

TEST_F(Agents, SettingsAreClampedToTheirRanges) {
  using A = TNodAgentTelegestion;
  struct {
    int32_t Id;
    int32_t Written;
    int32_t Kept;
  } const cases[] = {
      {A::kDelayOk, 5, 10},
      {A::kDelayOk, 3000000, 2419200},
      {A::kDelayError, 9, 10},
      {A::kDelayTenta, 700000, 604800},
      {A::kMaxTenta, 0, 1},
      {A::kMaxTenta, 2000000, 1000000},
      {A::kDelayWDExch, 200, 120},
      {A::kDelayWDExch, -1, 0},
      {TNodAgentTeleAlarm::kOldOfEvent, -5, 0},
      {TNodAgentTeleAlarm::kOldOfEvent, 40000000, 31536000},
  };
  for (const auto& c : cases) {
    Set(c.Id, c.Written);
    EXPECT_EQ(Long(c.Id), c.Kept) << c.Id << " " << c.Written;
  }
  // DelayDisabled is bounded by the DelayError of the moment it is written, and stays when that drops.
  Set(A::kDelayError, 1000);
  Set(A::kDelayDisabled, 5000);
  EXPECT_EQ(Long(A::kDelayDisabled), 1000);
  Set(A::kDelayError, 500);
  EXPECT_EQ(Long(A::kDelayDisabled), 1000);
}

TEST_F(Agents, DefaultsLabelAndProtocolSet) {
  using A = TNodAgentTelegestion;
  const std::pair<int32_t, int32_t> defaults[] = {{A::kDelayOk, 60},        {A::kDelayError, 3600},
                                                  {A::kDelayTenta, 60},     {A::kMaxTenta, 3},
                                                  {A::kDelayDisabled, 600}, {A::kDelayWDExch, 2}};
  for (const auto& [id, v] : defaults) EXPECT_EQ(Long(id), v) << id;
  EXPECT_TRUE(GetAsBoolean(Prop(*agent_, TNodAgentTeleAlarm::kHoldOnError)));
  EXPECT_EQ(agent_->GetName(), "T001");
  EXPECT_EQ(agent_->GetLabel(), "T001");
  SetAsText(Prop(*agent_, A::kTitle), "On-call mail");
  EXPECT_EQ(agent_->GetLabel(), "On-call mail");
  EXPECT_EQ(agent_->ChildById(A::kModemSet), nullptr);  // the PC has no modem sets
  TSet48 smtp{};
  SetAdd(smtp, 9);
  EXPECT_EQ(agent_->GetProtocolSet(), smtp);
  EXPECT_EQ(GetChildText(*agent_, TNodAgentTeleAlarmMail::kHyperObject), "Notification de   \"^8\"");
  EXPECT_EQ(GetChildText(*agent_, TNodAgentTeleAlarmMail::kHyperText), "^1^T^2^T^3^T^4^T^5^T^6^R");
}

TEST_F(Agents, TheFolderMakesAgentsOfAgentClassesOnlyNamedAfterTheFirstFreeNumber) {
  TNodFolderTelegestion& folder = rig_.Folder();
  EXPECT_EQ(folder.CreateAgent(12), nullptr);  // the process root: no agent
  // A class this build does not have (a placeholder): every agent class is built, so any listed one.
  uint32_t placeholder = 1;
  while (placeholder < 1000 && !NodClassById(placeholder).Placeholder) ++placeholder;
  ASSERT_LT(placeholder, 1000u);
  EXPECT_EQ(folder.CreateAgent(placeholder), nullptr);
  EXPECT_EQ(folder.CreateAgent(0), nullptr);
  TNodAgentTelegestion* second = folder.CreateAgent(TNodAgentTeleAlarmMail::kClassId);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetName(), "T002");
  EXPECT_EQ(second->State(), kNodStateRunning);
  agent_->Destroy();
  EXPECT_EQ(folder.CreateAgent(TNodAgentTeleAlarmMail::kClassId)->GetName(), "T001");
  for (int i = 3; i <= 999; ++i)
    folder.FindOrCreateChild(&ClassTNodFolder, "T" + IntToZeroFilled(i, 3), false);
  TNodAgentTelegestion* last = folder.CreateAgent(TNodAgentTeleAlarmMail::kClassId);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName(), "");
}

TEST_F(Agents, StatusStopStartRunAndTheSubStateError) {
  EXPECT_EQ(agent_->StatusText(), "Start");
  auto* action = new TATAction();
  action->Create(agent_, nullptr, rig_.AddUser("Bob", "b@x.test"));
  EXPECT_EQ(agent_->GetStatus(), TNodAgentTelegestion::kStatusRun);
  action->FinishOk();
  EXPECT_EQ(agent_->StatusText(), "Run");  // a finished action still queued
  agent_->SetSubState(kResultWait);
  EXPECT_FALSE(agent_->HasSubStateError());
  agent_->SetSubState(kResultNoConnexion);
  EXPECT_TRUE(agent_->HasSubStateError());
  EXPECT_EQ(agent_->StatusText(), "Run (No Connexion)");
  SetAsBoolean(*agent_, false);
  EXPECT_EQ(agent_->GetStatus(), TNodAgentTelegestion::kStatusStop);
}

TEST_F(Agents, TheAbortLinkAbortsEveryActionAndTheResetLinkDeletesThem) {
  TNod* flag = rig_.Root().FindOrCreateChild(&ClassTNodVarBoolean, "Stop", true);
  TNod* purge = rig_.Root().FindOrCreateChild(&ClassTNodVarBoolean, "Purge", true);
  SetAsText(*Prop(*agent_, TNodAgentTelegestion::kAbort).ChildById(kAliasLink), flag->GetPath());
  SetAsText(*Prop(*agent_, TNodAgentTelegestion::kReset).ChildById(kAliasLink), purge->GetPath());
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  TNodPropUserDiffArg* link = rig_.Link(*bob, *agent_, "");
  auto* open = new TATAction();
  open->Create(agent_, link, bob);
  auto* done = new TATAction();
  done->Create(agent_, nullptr, bob);
  done->FinishOk();
  SetAsBoolean(*flag, true);
  EXPECT_EQ(open->Result, kResultAbort);
  EXPECT_EQ(done->Result, kResultAbort);  // finished ones too
  EXPECT_EQ(done->Phase, kActionFailed);
  EXPECT_EQ(link->State(), kResultAbort);
  SetAsBoolean(*flag, false);  // nothing
  EXPECT_EQ(rig_.Folder().ActionCount(), 2);
  SetAsBoolean(*purge, true);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
}

TEST_F(Agents, EnablingMakesTheAgentCyclicAgain) {
  SetAsBoolean(*agent_, false);
  EXPECT_EQ(agent_->TaskSlot, 0u);
  SetAsBoolean(*agent_, true);
  EXPECT_NE(agent_->TaskSlot, 0u);
}

TEST_F(Agents, SettingsAndTheUsersLinkComeBackFromTheApplicationFile) {
  using A = TNodAgentTeleAlarmMail;
  SetAsText(*agent_->ChildById(A::kTitle), "On call");
  Set(A::kDelayOk, 120);
  Set(A::kMaxTenta, 5);
  Set(A::kOldOfEvent, 900);
  SetAsText(*agent_->ChildById(A::kHyperText), "^4: ^5^R");
  SetAsBoolean(*agent_->ChildById(A::kGather), true);
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  rig_.Link(*bob, *agent_, "oncall@x.test");
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* agent = dynamic_cast<A*>(rig_.Folder().FindChildByName("T001"));
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->GetLabel(), "On call");
  EXPECT_EQ(agent->DelayOk(), 120);
  EXPECT_EQ(agent->MaxTenta(), 5);
  EXPECT_EQ(agent->OldOfEvent(), 900);
  EXPECT_EQ(agent->LineTemplate(), "^4: ^5^R");
  EXPECT_TRUE(agent->Gather());
  EXPECT_TRUE(agent->Value());
  // The link is an agent link again, and the agent serves it.
  TNodUser* reloaded = nullptr;
  for (TNod* n = rig_.Users().FirstChild(); n != nullptr; n = n->NextSibling())
    if (n->GetLabel() == "Bob") reloaded = dynamic_cast<TNodUser*>(n);
  ASSERT_NE(reloaded, nullptr);
  TNod* link = reloaded->DiffLink(1)->ChildById(TNodPropUserDiffArg::kAgent);
  EXPECT_TRUE(link->IsOfClass(ClassTNodAliasTeleAgent));
  EXPECT_EQ(ResolveAlias(link), agent);
  rig_.Post("after the restart");
  // The user folder makes the link active at its next round, then the gathering mail waits 10 s.
  rig_.RunSeconds(20);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  EXPECT_EQ(rig_.Mailer().Sent[0].rfind("To: oncall@x.test\r\n", 0), 0u);
}

// ---- the alarm agent's poll

TEST_F(Agents, OldOfEventDropsOlderEventsWithoutATransmission) {
  Set(TNodAgentTeleAlarm::kOldOfEvent, 600);
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  rig_.Link(*bob, *agent_, "");
  const int32_t old = rig_.Post("old", 601);
  rig_.RunSeconds(1);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  EXPECT_GE(bob->LastEventIdTx(), old);  // passed over: never sent later
  const int32_t young = rig_.Post("young", 599);
  rig_.RunSeconds(2);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  EXPECT_NE(rig_.Mailer().Sent[0].find("young"), std::string::npos);
  EXPECT_EQ(bob->LastEventIdTx(), young);
}

TEST_F(Agents, WithoutOldOfEventEveryPendingEventIsSentHoweverOld) {
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  rig_.Link(*bob, *agent_, "");
  rig_.Post("ancient", 400000000);
  rig_.RunSeconds(2);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  EXPECT_NE(rig_.Mailer().Sent[0].find("ancient"), std::string::npos);
}

TEST_F(Agents, DisabledLinksUsersAndHeldErrorsGetNoAction) {
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  TNodPropUserDiffArg* link = rig_.Link(*bob, *agent_, "");
  rig_.Post("while disabled");
  SetAsBoolean(*bob, false);
  rig_.RunSeconds(1);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  EXPECT_EQ(bob->LastEventIdTx(), 0);  // pending while disabled
  SetAsBoolean(*bob, true);            // (enabling a user starts it at the journal's end)
  const int32_t id = rig_.Post("pending");
  // Chosen by a variable that names none of the links: no link is active.
  SetAsLong(*bob->ChildById(kUserDiffType), kDiffByVariable);
  bob->UpdateActiveDiffLink();
  rig_.RunSeconds(1);
  EXPECT_FALSE(link->Active());
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  SetAsLong(*bob->ChildById(kUserDiffType), kDiffByPriority);
  link->SetState(kResultErrorParam, "");  // held while HoldOnError
  rig_.RunSeconds(1);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  EXPECT_LT(bob->LastEventIdTx(), id);
  SetAsBoolean(Prop(*agent_, TNodAgentTeleAlarm::kHoldOnError), false);
  rig_.RunSeconds(1);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);  // the event stayed pending and goes now
  EXPECT_NE(rig_.Mailer().Sent[0].find("\tpending\t"), std::string::npos);
}

// The pace of the poll: each 100 ms run serves one link, in link order, and the run after the last link only
// restarts the list, so with three links a user is looked at every 400 ms. Every action is noted with the
// time of the pass that made it.
TEST_F(Agents, EachRunOf100MsServesOneLinkInOrderAndTheRunAfterTheLastRestartsTheList) {
  TNodUser* users[] = {rig_.AddUser("Ann", "a@x.test"), rig_.AddUser("Bob", "b@x.test"),
                       rig_.AddUser("Cid", "c@x.test")};
  for (TNodUser* u : users) rig_.Link(*u, *agent_, "");
  rig_.Post("first");
  std::vector<std::string> made;  // "<ms after the first action> <target>"
  std::vector<int32_t> seen;
  int64_t first_ms = -1;
  for (int64_t ms = 10; ms <= 2000 && made.size() < 6; ms += 10) {
    rig_.RunMs(10);
    for (TATAction* a = rig_.Folder().FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next())) {
      if (std::find(seen.begin(), seen.end(), a->Id) != seen.end()) continue;
      seen.push_back(a->Id);
      if (first_ms < 0) {
        first_ms = ms;
        rig_.Post("second");  // what each user gets at its second look, once "first" went out
      }
      made.push_back(std::to_string(ms - first_ms) + " " +
                     (a->Target != nullptr ? a->Target->GetLabel() : "?"));
    }
  }
  EXPECT_EQ(made, (std::vector<std::string>{"0 Ann", "100 Bob", "200 Cid", "400 Ann", "500 Bob", "600 Cid"}));
  ASSERT_TRUE(rig_.RunUntil([this] { return rig_.Mailer().Sent.size() >= 6; }, 2000));
  EXPECT_EQ(rig_.Mailer().Sent.size(), 6u);
  EXPECT_NE(rig_.Mailer().Sent[3].find("second"), std::string::npos);
}

TEST_F(Agents, WithoutAJournalTheAgentDoesNothingButKeepsItsPeriod) {
  TNodUser* bob = rig_.AddUser("Bob", "b@x.test");
  rig_.Link(*bob, *agent_, "");
  rig_.Post("alarm");
  TJournal* journal = RunningJournal();
  SetRunningJournal(nullptr);
  const int64_t runs = agent_->RunCount;
  rig_.RunSeconds(1);
  SetRunningJournal(journal);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  EXPECT_NEAR(static_cast<int64_t>(agent_->RunCount) - runs, 10, 1);  // one run per 100 ms
}

// ---- the agent status resource

TEST_F(Agents, TheStatusResourceRaisesAnAlarmWhileItsAgentIsInError) {
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* status =
      static_cast<TTestAgentStatus*>(registry->FindOrCreateChild(&ClassTTestAgentStatus, "R1", true));
  ASSERT_NE(status, nullptr);
  SetAsLong(*status->ChildById(kRessJrnl), kJrnlBothDiffused);
  // A link to an agent of another class counts as no agent.
  TNod* other = rig_.Folder().FindOrCreateChild(&ClassTNodVarBoolean, "NotAnAgent", true);
  SetAsText(*status->ChildById(TNodRessTelegestion::kAgent), other->GetPath());
  agent_->SetSubState(kResultNoConnexion);
  rig_.RunSeconds(5);
  EXPECT_EQ(status->Agent(), nullptr);
  EXPECT_FALSE(status->Witness());
  SetAsText(*status->ChildById(TNodRessTelegestion::kAgent), agent_->GetPath());
  rig_.RunSeconds(1);
  EXPECT_EQ(status->Agent(), agent_);
  EXPECT_TRUE(status->Witness());
  EXPECT_EQ(status->Status(), TNodAgentTelegestion::kStatusStart);
  EXPECT_EQ(GetAsLong(*status->ChildById(TNodRessTelegestion::kStatus)), 1);
  agent_->SetSubState(kResultWait);  // waiting is no error
  rig_.RunSeconds(1);
  EXPECT_FALSE(status->Witness());
  // One event: a pulse on appearance, nothing on disappearance.
  int pulses = 0, others = 0;
  TNodJrnlRAM& journal = rig_.Journal();
  for (int32_t id = 1; id <= journal.LastId(); ++id) {
    TJrnlEvent e;
    if (!journal.ReadEvent(e, id) || e.SourceNode != status) continue;
    (e.Kind == kJrnlPulse ? pulses : others)++;
  }
  EXPECT_EQ(pulses, 1);
  EXPECT_EQ(others, 0);
  SetAsBoolean(*agent_, false);
  rig_.RunSeconds(1);
  EXPECT_EQ(status->Status(), TNodAgentTelegestion::kStatusStop);
}

}  // namespace alarms_agents_test
