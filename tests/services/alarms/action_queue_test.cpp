// The action queue: the one-action-per-pass walk, the phases, the retry and inhibition rules, the abort that
// ends an action for good, the queue's look-ups and what a protocol session finds of its action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/version.h"
#include "net/core/remote_action.h"
#include "net/core/socket.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/mail_agent.h"
#include "services/users/user.h"
#include "testing/alarms.h"

namespace alarms_queue_test {

// An agent of the test: it only holds the delays.
class TTestAgent : public TNodAgentTelegestion {
 public:
  const TNodClass& Class() const override;
  void OnActionPhase(TATAction& action, uint8_t phase) override {
    Phases.push_back(std::to_string(action.Id) + ":" + std::to_string(phase));
  }
  std::vector<std::string> Phases;
};
ORVO_NOD_CLASS_DEFINE(TTestAgent, TNodAgentTelegestion, NodInfoDefault(kKindBoolean, 0));

// An action that records its steps and, when told, fails each one with a code.
class TTestAction : public TATAction {
 public:
  static inline std::vector<int32_t>* Steps = nullptr;
  void ExecuteStep() override {
    if (Steps != nullptr) Steps->push_back(Id);
    if (Phase == kActionFailed) {
      if (IsRetryableResult(Result)) Retry();
      return;
    }
    if (FailWith != 0) FinishWithError(FailWith, "attempt failed");
  }
  uint8_t FailWith = 0;
};

class ActionQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    TTestAction::Steps = &steps_;
    agent_ = static_cast<TTestAgent*>(rig_.Folder().FindOrCreateChild(&ClassTTestAgent, "A", true));
    SetAsBoolean(*agent_, true);
    user_ = rig_.AddUser("Bob", "bob@x.test");
    link_ = rig_.Link(*user_, *rig_.AddMailAgent(), "");
  }
  void TearDown() override { TTestAction::Steps = nullptr; }
  TTestAction* Add(TNod* target = nullptr, TNod* diff_arg = nullptr, uint8_t fail_with = 0) {
    auto* a = new TTestAction();
    a->FailWith = fail_with;
    a->Create(agent_, diff_arg, target != nullptr ? target : user_);
    return a;
  }
  void Pass() { rig_.Folder().QueuePass(); }
  // The agent's delays, written as a page would.
  void Set(int32_t id, int32_t v) { SetAsLong(*agent_->ChildById(id), v); }

  TAlarmRig rig_;
  TTestAgent* agent_ = nullptr;
  TNodUser* user_ = nullptr;
  TNodPropUserDiffArg* link_ = nullptr;
  std::vector<int32_t> steps_;
};

TEST_F(ActionQueue, OneActionAPassInQueueOrderWithAnIdlePassAfterTheLast) {
  TNodFolderTelegestion& q = rig_.Folder();
  Pass();  // an empty queue: the cursor only goes back to the head
  EXPECT_EQ(q.Cursor(), nullptr);
  EXPECT_TRUE(steps_.empty());
  Add();
  Add();
  Add();
  for (int i = 0; i < 6; ++i) Pass();
  // Pass 1 sets the cursor on the head, passes 2 to 4 step 1, 2, 3, pass 5 is idle, pass 6 steps 1 again.
  EXPECT_EQ(steps_, (std::vector<int32_t>{1, 2, 3, 1}));
  EXPECT_EQ(q.LastActionId(), 3);
}

TEST_F(ActionQueue, CreationTakesTheAgentsDelaysOnceAndStartsInPhaseZero) {
  Set(TNodAgentTelegestion::kDelayOk, 100);
  Set(TNodAgentTelegestion::kMaxTenta, 5);
  TTestAction* a = Add(nullptr, link_);
  Set(TNodAgentTelegestion::kDelayOk, 200);  // later edits do not reach queued actions
  EXPECT_EQ(a->DelayOk, 100);
  EXPECT_EQ(a->MaxTenta, 5);
  EXPECT_EQ(a->Phase, kActionWaiting);
  EXPECT_EQ(a->Result, kResultWait);
  EXPECT_EQ(a->Id, 1);
  EXPECT_EQ(agent_->Phases, (std::vector<std::string>{"1:0"}));
  EXPECT_EQ(link_->State(), kResultNo);  // the argument's state reads 1 while an action exists
  EXPECT_EQ(a->GetStatusText(), "Etat:En attente d'appel,  En cours\x85");
}

TEST_F(ActionQueue, ThreeRetryableFailuresEndInPhaseFiveWithEndTentaReportedOnce) {
  std::vector<int> reported;
  TTestAction* a = Add(nullptr, link_, kResultBusy);
  // Each attempt: a step that fails, a step that schedules the retry after DelayTenta (60 s).
  for (int attempt = 1; attempt <= 3; ++attempt) {
    a->ExecuteStep();
    reported.push_back(link_->State());
    a->ExecuteStep();
    if (attempt < 3) {
      EXPECT_EQ(a->Phase, kActionRetryWait) << attempt;
      EXPECT_EQ(a->Attempts, attempt);
      EXPECT_EQ(a->ResultText(), "");  // no result shown while waiting to retry
      EXPECT_EQ(a->ResultPicture(), 0);
    }
  }
  EXPECT_EQ(a->Phase, kActionFailed);
  EXPECT_EQ(a->Result, kResultEndTenta);
  // The busy failures were never reported: the argument kept 1 until 15 came.
  EXPECT_EQ(reported, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(link_->State(), kResultEndTenta);
  // A non-retryable failure is reported at each attempt.
  TTestAction* b = Add(nullptr, link_, kResultErrorParam);
  b->ExecuteStep();
  EXPECT_EQ(link_->State(), kResultErrorParam);
  EXPECT_EQ(link_->StateText(), "attempt failed");
  EXPECT_EQ(b->Result, kResultTimeOut);  // attempts left: the medium's step retries it
}

TEST_F(ActionQueue, NoModemSendsTheActionBackToWaitingWithoutCountingAnAttempt) {
  TTestAction* a = Add(nullptr, link_, kResultNoModem);
  a->ExecuteStep();
  EXPECT_EQ(a->Result, kResultNoModem);
  EXPECT_FALSE(a->Retry());
  EXPECT_EQ(a->Phase, kActionWaiting);
  EXPECT_EQ(a->Attempts, 0);
}

TEST_F(ActionQueue, AnAbortEndsTheActionForGoodEvenWithAttemptsLeft) {
  TTestAction* a = Add(nullptr, link_);
  a->FinishWithError(kResultAbort, "");
  EXPECT_EQ(a->Result, kResultAbort);
  EXPECT_EQ(link_->State(), kResultAbort);
  EXPECT_EQ(a->ResultText(), "Abandon manuel");
  for (int i = 0; i < 3; ++i) a->ExecuteStep();
  EXPECT_EQ(a->Phase, kActionFailed);
  EXPECT_EQ(a->Attempts, 0);
}

TEST_F(ActionQueue, AFailedActionInhibitsItsTargetForDelayDisabledAndStaysForDelayError) {
  Set(TNodAgentTelegestion::kDelayDisabled, 100);  // DelayError 3600 by default
  TTestAction* a = Add(nullptr, nullptr, kResultErrorParam);
  EXPECT_FALSE(agent_->IsTargetFree(user_));  // unfinished
  Set(TNodAgentTelegestion::kMaxTenta, 1);
  a->MaxTenta = 1;
  a->ExecuteStep();  // fails; no attempt left: phase 5 for good
  ASSERT_EQ(a->Phase, kActionFailed);
  rig_.RunSeconds(99);
  EXPECT_FALSE(agent_->IsTargetFree(user_));
  rig_.RunSeconds(2);
  EXPECT_TRUE(agent_->IsTargetFree(user_));
  EXPECT_EQ(rig_.Folder().FindActionById(a->Id), a);  // still shown until DelayError
  rig_.RunSeconds(3600);
  EXPECT_EQ(rig_.Folder().FindActionById(1), nullptr);
}

TEST_F(ActionQueue, ADisabledAgentKeepsItsActionsUnsteppedUntilTheyExpire) {
  SetAsBoolean(*agent_, false);
  Add();
  rig_.RunSeconds(10);
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(rig_.Folder().ActionCount(), 1);
  rig_.RunSeconds(3600);  // the keep time of creation
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
}

TEST_F(ActionQueue, ActionsOfAGoneAgentOrTargetAreDroppedAndAnUnfinishedOneReportsAbort) {
  TNod* other = rig_.AddUser("Ann", "ann@x.test");
  TTestAction* a = Add(other);
  Add(nullptr, link_);
  other->Destroy();
  EXPECT_EQ(a->Target, nullptr);
  agent_->Destroy();
  rig_.RunMs(50);
  EXPECT_EQ(rig_.Folder().ActionCount(), 0);
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(link_->State(), kResultAbort);  // freed unfinished: 17 reported
}

TEST_F(ActionQueue, LookUpsAbortAndDeleteFollowTheirNilRules) {
  TNodFolderTelegestion& q = rig_.Folder();
  TNodUser* ann = rig_.AddUser("Ann", "ann@x.test");
  TTestAction* a = Add();
  TTestAction* b = Add(ann);
  b->FinishOk();
  EXPECT_EQ(q.FindActionById(0), nullptr);
  EXPECT_EQ(q.FindActionById(2), b);
  EXPECT_EQ(q.FindAction(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(q.FindAction(agent_, nullptr, 0), a);
  EXPECT_EQ(q.FindAction(nullptr, ann, 0), b);
  EXPECT_EQ(q.FindAction(agent_, nullptr, 1u << kActionConfirmed), b);
  EXPECT_EQ(q.FindAction(agent_, user_, 1u << kActionConfirmed), nullptr);
  q.AbortActions(nullptr, nullptr);  // nothing
  EXPECT_EQ(a->Phase, kActionWaiting);
  q.AbortActions(nullptr, user_);
  EXPECT_EQ(a->Result, kResultAbort);
  EXPECT_EQ(b->Phase, kActionConfirmed);
  q.DeleteActions(nullptr, nullptr);  // nothing
  EXPECT_EQ(q.ActionCount(), 2);
  q.DeleteActions(agent_, nullptr);
  EXPECT_EQ(q.ActionCount(), 0);
}

TEST_F(ActionQueue, StepFlagsAndResultTexts) {
  TTestAction* a = Add();
  EXPECT_EQ(a->StepFlagsText(), "");
  a->SetStepFlag(kStepFlagLog, kStepAsked);
  a->SetStepFlag(1, kStepDone);  // not shown
  a->SetStepFlag(kStepFlagHistorical, kStepRunning);
  a->SetStepFlag(kStepFlagStatus, kStepFailed);
  a->SetStepFlag(15, kStepDone);  // the sixteenth flag a peer carries
  a->SetStepFlag(16, kStepDone);  // beyond: ignored
  EXPECT_EQ(a->StepFlagsText(), " (Journal?,Historique...,#Etat#)");
  a->SetStepFlag(kStepFlagStatus, kStepDone);
  EXPECT_EQ(a->StepFlagsText(), " (Journal?,Historique...,Etat!)");
  EXPECT_EQ(a->StepFlags[15], kStepDone);
  struct {
    uint8_t Result;
    const char* Text;
  } const cases[] = {{0, "OK"},
                     {1, "Refus\xE9 !"},
                     {3, "Fin"},
                     {5, "Occup\xE9 !"},
                     {9, "Pas de connexion !"},
                     {13, "Trop tard !"},
                     {17, "Abandon manuel"},
                     {8, "Erreur"},
                     {24, "Erreur"}};
  for (const auto& c : cases) {
    a->Result = c.Result;
    EXPECT_EQ(a->ResultText(), c.Text) << int(c.Result);
    EXPECT_NE(a->ResultPicture(), 0) << int(c.Result);
  }
}

TEST_F(ActionQueue, ASessionFindsItsActionAndUserByTheRecordsActionId) {
  TTestAction* a = Add();
  TNod* site = rig_.Folder().FindOrCreateChild(&ClassTNodFolder, "Site", true);
  TTestAction* b = Add(site);
  TConnectionRecord record;
  record.SetActionId(static_cast<uint32_t>(a->Id));
  TSocketMono session(record);
  EXPECT_EQ(session.GetAction(), static_cast<TRemoteAction*>(a));
  EXPECT_EQ(session.GetUser(), user_);
  EXPECT_EQ(session.FindLinkedNode(ClassTNodUser), user_);
  record.SetActionId(static_cast<uint32_t>(b->Id));
  TSocketMono other(record);
  EXPECT_EQ(other.GetUser(), nullptr);  // a site is no user
  EXPECT_EQ(other.FindLinkedNode(ClassTNodFolder), site);
  record.SetActionId(0);
  TSocketMono none(record);
  EXPECT_EQ(none.GetAction(), nullptr);
  record.SetActionId(99);
  TSocketMono gone(record);
  EXPECT_EQ(gone.GetAction(), nullptr);
}

}  // namespace alarms_queue_test
