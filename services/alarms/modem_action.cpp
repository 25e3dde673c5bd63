/*
 * Finds a free modem, holds it for one action and drives a data call over it. Holding is a
 * subscription to the modem node, which other actions respect by asking IsModemHeldByOther before
 * they take one. The data call advances one ExecuteStep at a time through call_state_ (idle,
 * dialling, connected, over), beside the action's own Phase. When an attempt ends, OnPhaseChanged
 * only requests the release; the next step closes the link and, for a retry, starts the delay.
 */
#include "services/alarms/modem_action.h"

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/dialup/modem_network.h"
#include "nodes/hard_node.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "resources/registry.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/modem_texts.h"
#include "tree/sets/node_sets.h"

namespace {

// Calls visit(node) for every modem candidate of the group, in order, until it answers false: the hardware
// node's children of the class, or the resource folder's tree of the class in pre-order.
template <class F>
void ForEachModemCandidate(bool resource_group, const TNodClass& cls, F visit) {
  if (!resource_group) {
    TNod* hard = GlobalHardNode();
    for (TNod* n = hard != nullptr ? hard->FirstChild() : nullptr; n != nullptr; n = n->NextSibling())
      if (n->IsOfClass(cls) && !visit(n)) return;
    return;
  }
  TNod* top = ResourceRegistry();
  for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false))
    if (n->IsOfClass(cls) && !visit(n)) return;
}

}  // namespace

// ---- the modem search

TATActionTeleModem::~TATActionTeleModem() {
  StopHoldingModem();
}

bool TATActionTeleModem::IsModemUsable(TNodNetU* modem, TNod* modem_set) {
  (void)modem, (void)modem_set;
  // The base class accepts no modem, so FindModem finds nothing unless a derived class overrides
  // this test.
  return false;
}

bool TATActionTeleModem::MayTakeModem(const TNodClass& cls) {
  (void)cls;
  return true;
}

TNodNetU* TATActionTeleModem::FindModem(const TNodClass& cls) {
  TNodFolderTelegestion* folder = AgentsFolder();
  if (!MayTakeModem(cls) || GlobalHardNode() == nullptr || folder == nullptr) return nullptr;
  TNod* set = Agent != nullptr ? Agent->GetModemSet() : nullptr;
  const bool has_resources = ResourceRegistry() != nullptr;
  bool resource_group = folder->ModemGroupFlag && has_resources;
  TNod* first = nullptr;
  // Starts with the group of the last success and alternates with the other one. If hardware comes
  // first and has only busy modems, scan 2 tries the resources and scan 3 meets the first hardware
  // modem again, which ends the search. The limit of three scans ends it when no candidate was
  // seen at all.
  for (int scan = 1;; ++scan) {
    TNodNetU* found = nullptr;
    bool repeated = false;
    ForEachModemCandidate(resource_group, cls, [&](TNod* node) {
      if (first == nullptr) {
        first = node;
      } else if (node == first) {
        repeated = true;
        return false;
      }
      auto* modem = dynamic_cast<TNodNetU*>(node);
      if (modem != nullptr && IsModemUsable(modem, set)) {
        found = modem;
        return false;
      }
      return true;
    });
    if (found != nullptr) {
      // Kept in the folder and not in the action, so the next search by another action also starts
      // with this group.
      folder->ModemGroupFlag = resource_group;
      return found;
    }
    if (repeated || scan >= 3) return nullptr;
    resource_group = resource_group ? false : has_resources;
  }
}

// The modem must not be null: an action that holds nothing would match it. IsModemUsable rules
// that out before it calls this.
bool TATActionTeleModem::IsModemHeldByOther(const TNodNetU* modem) const {
  TNodFolderTelegestion* folder = AgentsFolder();
  for (TATAction* a = folder != nullptr ? folder->FirstAction() : nullptr; a != nullptr;
       a = static_cast<TATAction*>(a->Next())) {
    if (a == this) continue;
    auto* other = dynamic_cast<TATActionTeleModem*>(a);
    if (other != nullptr && other->HeldModem() == modem) return true;
  }
  return false;
}

void TATActionTeleModem::ArmModemWait() {
  modem_wait_ = GetUptime() + kModemWait;
}

bool TATActionTeleModem::IsModemWaitExpired() const {
  return GetUptime() >= modem_wait_;
}

bool TATActionTeleModem::HoldModem(TNodNetU* modem) {
  // A modem already held is not subscribed to a second time. Otherwise the old one goes first,
  // because ModemEvent accepts a new modem only while modem_ is null; the result then tells
  // whether the notification really set it.
  if (modem == modem_) return modem != nullptr;
  StopHoldingModem();
  if (modem != nullptr) modem->Subscribe(TNodListener::Bind<&TATActionTeleModem::ModemEvent>(this));
  return modem != nullptr && modem_ == modem;
}

void TATActionTeleModem::StopHoldingModem() {
  TNodNetU* modem = modem_;
  // Cleared before unsubscribing, so that a notification during that call no longer finds the
  // modem held.
  modem_ = nullptr;
  if (modem != nullptr) modem->Unsubscribe(TNodListener::Bind<&TATActionTeleModem::ModemEvent>(this));
}

void TATActionTeleModem::ModemEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded && modem_ == nullptr) modem_ = dynamic_cast<TNodNetU*>(node);
  if (kind == kNodListenerGone && node == modem_) modem_ = nullptr;
}

// ---- the data call

TATActionTeleAlarmData::~TATActionTeleAlarmData() {
  // The base destructor merely unsubscribes, so the link has to be closed here, while the modem is
  // still known.
  ReleaseHeldModem();
}

void TATActionTeleAlarmData::ReleaseHeldModem() {
  if (TNodNetU* modem = HeldModem()) {
    StopHoldingModem();
    modem->CloseLink(Result);
  }
}

bool TATActionTeleAlarmData::IsModemUsable(TNodNetU* modem, TNod* modem_set) {
  // The modem must be ready and able to dial, belong to the agent's set if there is one, and be
  // free of other actions. Without a set, every modem is allowed.
  if (modem == nullptr || !modem->IsModemReady() || modem->DialConnexion() == nullptr) return false;
  if (auto* set = dynamic_cast<TNodSet*>(modem_set); set != nullptr && !set->Contains(modem)) return false;
  return !IsModemHeldByOther(modem);
}

void TATActionTeleAlarmData::GetCallParameters(TConnectionRecord& record) {
  // StepIdle refuses a record without a phone number, so a derived class has to fill one in.
  ClearCallRequest(record);
}

void TATActionTeleAlarmData::OnPhaseChanged() {
  TATActionTeleModem::OnPhaseChanged();
  switch (Phase) {
    case kActionWaiting:
      call_state_ = kCallIdle;
      break;
    case kActionRetryWait:
    case kActionConfirmed:
    case kActionFailed:
      call_state_ = Phase == kActionRetryWait ? kCallIdle : kCallOver;
      // The modem is released in the next step and not here, since the phase can change in the
      // middle of a step that still works with it.
      release_pending_ = true;
      NextAttempt = 1;  // due at the next visit of the queue
      break;
    default:
      break;
  }
}

void TATActionTeleAlarmData::ExecuteStep() {
  if (release_pending_) {
    // The retry delay is set only now because OnPhaseChanged had moved the next attempt forward to
    // get this release done soon.
    release_pending_ = false;
    ReleaseHeldModem();
    if (Phase == kActionRetryWait) SetNextAttemptIn(DelayTenta);
    return;
  }
  switch (Phase) {
    case kActionWaiting:
    case kActionRetryWait:
      // The time limit for finding a modem starts anew with each attempt; the search itself begins
      // in the next step.
      ArmModemWait();
      SetInitializing();
      return;
    case kActionConfirmed:
    case kActionFailed:
      return;
    default:
      break;
  }
  TNodNetU* modem = HeldModem();
  // A modem that vanished or lost its driver in the middle of a call ends it.
  if ((call_state_ == kCallDialling || call_state_ == kCallConnected) &&
      (modem == nullptr || modem->Driver() == nullptr)) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  switch (call_state_) {
    case kCallIdle:
      StepIdle();
      break;
    case kCallDialling:
      if (modem->IsConnected()) {
        call_state_ = kCallConnected;
        SetInitializing();
        OnConnectionEvent(kCallEventConnected);
      } else if (TNodConnexion* dial = modem->DialConnexion()) {
        const bool open = dial->Status() != kCnxClosed;
        // While the connection is open, kResultWait counts as still dialling, just like kResultOk.
        // Any other error, or a closed connection, ends the attempt.
        if (!open || (dial->Error() != kResultOk && dial->Error() != kResultWait))
          FinishWithError(kResultNoConnexion, "");
      }
      break;
    case kCallConnected:
      data_phase_ = true;
      OnConnectionEvent(kCallEventData);
      // The same step reports the end of the call, unless the data phase already ended the action.
      if (!modem->IsConnected() && !IsFinished()) OnConnectionEvent(kCallEventLost);
      break;
    default:
      break;
  }
}

void TATActionTeleAlarmData::StepIdle() {
  // The search starts with no modem held, and the call parameters are read again for each try, so
  // a changed number takes effect.
  StopHoldingModem();
  GetCallParameters(record_);
  if (record_.PhoneNumber().empty()) {
    FinishWithError(kResultErrorParam, "");
    return;
  }
  TNodNetU* modem = FindModem(ClassTNodNetU);
  // Looks again every second until the time limit set by ArmModemWait has passed; only then does
  // the attempt fail with kResultNoModem.
  if (modem == nullptr || !IsReadyToCall()) {
    if (IsModemWaitExpired())
      FinishWithError(kResultNoModem, "");
    else
      SetNextAttemptIn(1);
    return;
  }
  // Held before dialling, so that another action's search skips this modem from now on.
  HoldModem(modem);
  TNodConnexion* dial = modem->DialConnexion();
  if (dial == nullptr) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  // An error left by an earlier call must not be taken for the outcome of this one.
  modem->ClearLinkError();
  dial->OpenWithRecord(kDialRetryDelay, record_);
  if (dial->Status() != kCnxClosed) {
    call_state_ = kCallDialling;
    data_phase_ = false;
  } else {
    // A refusal without a code of its own is a call that could not be placed.
    const uint8_t refusal = dial->Error();
    FinishWithError(refusal != kResultOk ? refusal : static_cast<uint8_t>(kResultNoConnexion), "");
  }
}

std::string TATActionTeleAlarmData::GetStatusText() {
  std::string text;
  switch (call_state_) {
    case kCallIdle:
      // The idle state covers both the delay before a retry and the search for a modem, so the
      // phase decides which text is shown.
      text = GetText(Phase == kActionRetryWait ? kTextWaitingBeforeRetry : kTextSearchingModem) + "...";
      break;
    case kCallDialling:
      text = GetText(kTextCallThe) + " " + record_.PhoneNumber() + "...";
      break;
    case kCallConnected:
      text = GetText(kTextCommunication) + "...";
      break;
    default:
      text = ResultText();
      break;
  }
  return CutText(text, 255);
}
