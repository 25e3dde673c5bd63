/*
 * Opens a TCP connection for a user's events and waits for the session on it to report back. The
 * agent supplies the two candidate connections and holds back recent events; the action opens one
 * with its own id in the record and subscribes to it. From then on two things decide the outcome:
 * the first step flag, which the session sets, and the closing of the connection, which arrives as
 * a listener event or is noticed in ExecuteStep. The connection pointer is set and cleared through
 * the listener events and by Release.
 */
#include "services/alarms/tcpip_agent.h"

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/sia_texts.h"
#include "services/journal/journal.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodATTCPIP, TNodAgentTeleAlarm,
                      NodInfo(kKindBoolean, TNodATTCPIP::kClassId, kPicAgentPage, kTextTcpIpAgentClass));

void TNodATTCPIP::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarm::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TargetCaption = kTextAgentUser;
  DeclareProperty(kCnx1, ClassTNodAliasConnexion, kNodDeclared, 0);
  DeclareProperty(kCnx2, ClassTNodAliasConnexion, kNodDeclared, 0);
}

std::string TNodATTCPIP::GetChildName(int32_t id) const {
  switch (id) {
    case kCnx1:
      return "Cnx1";
    case kCnx2:
      return "Cnx2";
    default:
      return TNodAgentTeleAlarm::GetChildName(id);
  }
}

TSet48 TNodATTCPIP::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, kProtocolDorix);
  SetAdd(set, kProtocolDorixPlus);
  return set;
}

void TNodATTCPIP::WriteTabContent(THTMLBuffer& page) {
  TNodAgentTeleAlarm::WriteTabContent(page);
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentParameters, 0);
  page.WriteChildTextInputRowById(kTextWaitWithoutExchanges, kDelayWDExch, 10);
  TSet48 kinds{};
  SetAdd(kinds, kCnxKindCustomer);
  SetAdd(kinds, kCnxKindMultiServer);
  SetAdd(kinds, kCnxKindMonoServer);
  WriteConnexionChoice(GetText(kTextMainConnexion), ChildById(kCnx1), GetProtocolSet(), ClassTNodConnexionTCP,
                       &kinds, false);
  WriteConnexionChoice(GetText(kTextSecondConnexion), ChildById(kCnx2), GetProtocolSet(),
                       ClassTNodConnexionTCP, &kinds, false);
  page.EndTitledSection();
}

TNodConnexion* TNodATTCPIP::ChoiceConnexion(uint8_t choice) const {
  TNod* node = ResolveAlias(ChildById(choice == 0 ? kCnx1 : kCnx2));
  // Links to other connection classes are treated as no connection at all.
  return node != nullptr && node->IsOfClass(ClassTNodConnexionTCP) ? dynamic_cast<TNodConnexion*>(node)
                                                                   : nullptr;
}

TNodConnexion* TNodATTCPIP::UsableConnexion(uint8_t choice) const {
  TNodConnexion* cnx = ChoiceConnexion(choice);
  // Only a closed connection qualifies, so one that is already open for another purpose is not
  // taken over.
  if (cnx == nullptr || !GetAsBoolean(*cnx) || cnx->Status() != kCnxClosed) return nullptr;
  return cnx;
}

TATAction* TNodATTCPIP::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                          const TJrnlEvent& event) {
  // The age must exceed the limit: an event 60 s old gets no action, one 61 s old does.
  if (event.ID == 0 || NowLocal() - event.DateOrg <= kHoldBack) return nullptr;
  auto* action = new TATActionTCPIP();
  action->Create(this, &diff_arg, &user);
  return action;
}

// ---- the action

TATActionTCPIP::~TATActionTCPIP() {
  Release();
}

void TATActionTCPIP::Create(TNodATTCPIP* agent, TNod* diff_arg, TNod* user) {
  TATAction::Create(agent, diff_arg, user);
  if (dynamic_cast<TNodUser*>(user) == nullptr || RunningJournal() == nullptr || agent == nullptr)
    FinishWithError(kResultErrorParam, "");
}

void TATActionTCPIP::ConnexionEvent(TNod* node, int kind) {
  switch (kind) {
    case kNodListenerAdded:
      // This is where the action takes hold of the connection: Open only subscribes, and the
      // notice of the new listener stores the pointer.
      if (cnx_ == nullptr) cnx_ = dynamic_cast<TNodConnexion*>(node);
      break;
    case kNodListenerGone:
      if (node == cnx_) {
        cnx_->SetStatus(kCnxClosed);
        cnx_ = nullptr;
      }
      break;
    case kNodChanged:
      // Limited to the initializing phase, so that a closing seen later cannot conclude the action
      // a second time.
      if (cnx_ != nullptr && cnx_->Status() == kCnxClosed && Phase == kActionInitializing) ClosingCheck();
      break;
    default:
      break;
  }
}

void TATActionTCPIP::Release() {
  // Forgotten first: what the closing tells the listener is no news to the action then.
  TNodConnexion* cnx = cnx_;
  cnx_ = nullptr;
  if (cnx == nullptr) return;
  cnx->SetStatus(kCnxClosed);
  cnx->Unsubscribe(TNodListener::Bind<&TATActionTCPIP::ConnexionEvent>(this));
}

// A closed connection is a success only if the session had confirmed before; with any other flag
// it counts as no connection.
void TATActionTCPIP::ClosingCheck() {
  if (StepFlags[0] == kStepDone)
    SetTransmitted();
  else
    FinishWithError(kResultNoConnexion, "");
}

void TATActionTCPIP::Open(bool retry) {
  // Comes first because UsableConnexion accepts only closed connections: one still held from the
  // last attempt could not be chosen again.
  Release();
  auto* agent = dynamic_cast<TNodATTCPIP*>(Agent);
  // The choice flips between 0 and 1. After a first attempt on `Cnx1` a retry takes 0 ^ 1 = 1,
  // `Cnx2`; if that is unusable, 1 ^ 1 = 0 goes back to `Cnx1`.
  if (retry) ConnexionChoice ^= 1;
  TNodConnexion* cnx = agent != nullptr ? agent->UsableConnexion(ConnexionChoice) : nullptr;
  if (cnx == nullptr && agent != nullptr) {
    ConnexionChoice ^= 1;
    cnx = agent->UsableConnexion(ConnexionChoice);
  }
  if (cnx != nullptr) {
    TConnectionRecord record = cnx->StoredRecord();
    // The id goes into a local copy of the record; with it the session finds this action again.
    record.SetActionId(static_cast<uint32_t>(Id));
    cnx->OpenWithRecord(0, record);
    // The status, not a return value, tells whether the opening got anywhere.
    if (cnx->Status() != kCnxClosed) {
      SetStepFlag(0, kStepAsked);
      cnx->Subscribe(TNodListener::Bind<&TATActionTCPIP::ConnexionEvent>(this));
      SetInitializing();
      return;
    }
  }
  // Reached when neither connection was usable or the chosen one stayed closed; in the second case
  // the other is not tried within this call.
  ClosingCheck();
}

void TATActionTCPIP::ExecuteStep() {
  if (Target == nullptr) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  switch (Phase) {
    case kActionWaiting:
      Open(false);
      break;
    case kActionRetryWait:
      Open(true);
      break;
    case kActionInitializing:
      // Tested before the flags, so that the action does not go on waiting for a session whose
      // connection is closed.
      if (cnx_ != nullptr && cnx_->Status() == kCnxClosed) {
        ClosingCheck();
        break;
      }
      switch (StepFlags[0]) {
        case kStepAsked:
        case kStepRunning:
          if (cnx_ == nullptr) FinishWithError(kResultNoConnexion, "");
          break;
        case kStepDone:
          // After the confirmation a vanished connection moves the action on at once; one that is
          // still there is left alone until the watchdog expires, and then the action ends well.
          if (cnx_ == nullptr)
            SetTransmitted();
          else if (IsWatchdogExpired())
            FinishOk();
          break;
        case kStepFailed:
          FinishWithError(kResultRefused, "");
          break;
        default:
          break;
      }
      break;
    case kActionTransmitted:
      FinishOk();
      break;
    case kActionConfirmed:
      Release();
      break;
    case kActionFailed:
      // The connection is given up before the retry, which may want to open the same one.
      Release();
      if (IsRetryableResult(Result)) Retry();
      break;
    default:
      break;
  }
}
