/*
 * Carries one alarm transmission through its phases, from waiting to confirmed or failed, with
 * retries between. Create queues the action in the agents folder and copies the agent's delays;
 * the phase methods then set Result, report to the recipient's argument and call SetPhase last, so
 * the agent sees the new result when it is told. Result also steers what follows: Retry reads it
 * to choose between waiting again and ending. Deadlines (KeepUntil, InhibitUntil, Watchdog,
 * NextAttempt) count in uptime, while CreatedAt and PhaseAt are local time.
 */
#include "services/alarms/action.h"

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "nodes/node.h"
#include "nodes/values.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/users/user.h"

namespace {

// The ellipsis sign of Windows-1252 that follows "In Progress".
constexpr char kEllipsis = '\x85';

}  // namespace

// Splits failures in two: for a code listed here FinishWithError leaves the recipient uninformed,
// since another attempt may still succeed; other codes are reported at once.
bool IsRetryableResult(uint8_t code) {
  switch (code) {
    case kResultBusy:
    case kResultFull:
    case kResultErrorUnknown:
    case kResultNoConnexion:
    case kResultErrorMedia:
    case kResultErrorMemory:
    case kResultTimeOut:
    case kResultNoDialTone:
    case kResultNoDll:
    case kResultTooBig:
    case kResultCrcError:
    case kResultNoModem:
      return true;
    default:
      return false;
  }
}

// Without an agent the delays and MaxTenta keep the values they had. The first report needs
// DiffArg, which DiffArgEvent sets, so the subscription comes before it.
void TATAction::Create(TNodAgentTelegestion* agent, TNod* diff_arg, TNod* target) {
  Agent = agent;
  CreatedAt = NowLocal();
  PhaseAt = CreatedAt;
  if (TNodFolderTelegestion* folder = AgentsFolder()) {
    Id = folder->AddAction(*this);
    queued_ = true;
  }
  if (target != nullptr) target->Subscribe(TNodListener::Bind<&TATAction::TargetEvent>(this));
  if (diff_arg != nullptr) {
    diff_arg->Subscribe(TNodListener::Bind<&TATAction::DiffArgEvent>(this));
    // An action exists for the argument: its state reads 1 until the action reports.
    ReportToRecipient(kResultNo, "");
  }
  const int32_t now = GetUptime();
  KeepUntil = now + kActionKeepAtCreation;
  if (agent != nullptr) {
    DelayOk = agent->DelayOk();
    DelayError = agent->DelayError();
    DelayTenta = agent->DelayTenta();
    MaxTenta = agent->MaxTenta();
    DelayDisabled = agent->DelayDisabled();
    DelayWDExch = agent->DelayWDExch();
  }
  Watchdog = now + DelayWDExch;
  InhibitUntil = now;
  // Stored apart from the phase it is set to, so that the phase change of creation reaches the agent.
  Phase = kActionConfirmed;
  Result = kResultWait;
  StepFlags.fill(kStepHidden);
  SetPhase(kActionWaiting);
}

TATAction::~TATAction() {
  // An unfinished action is aborted while DiffArg is still set; after StopListening the recipient
  // could no longer be told.
  if (Phase < kActionConfirmed) FinishWithError(kResultAbort, "");
  StopListening();
  if (queued_) {
    if (TNodFolderTelegestion* folder = AgentsFolder()) folder->RemoveAction(*this);
  }
}

// The argument is unsubscribed through diff_arg_node_, because DiffArg is null when the node is of
// another class.
void TATAction::StopListening() {
  if (Target != nullptr) Target->Unsubscribe(TNodListener::Bind<&TATAction::TargetEvent>(this));
  if (diff_arg_node_ != nullptr)
    diff_arg_node_->Unsubscribe(TNodListener::Bind<&TATAction::DiffArgEvent>(this));
  Target = nullptr;
  diff_arg_node_ = nullptr;
  DiffArg = nullptr;
}

// Follows the node's life, so that Target never outlasts a node that has announced its end.
void TATAction::TargetEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) Target = node;
  if (kind == kNodListenerGone) Target = nullptr;
}

void TATAction::DiffArgEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) {
    diff_arg_node_ = node;
    DiffArg = dynamic_cast<TNodPropUserDiffArg*>(node);
  } else if (kind == kNodListenerGone) {
    diff_arg_node_ = nullptr;
    DiffArg = nullptr;
  }
}

// ---- phases and results

void TATAction::SetPhase(uint8_t phase) {
  // Setting the current phase again does nothing: PhaseAt stays and the agent is not called. On a
  // real change the agent is called while PhaseAt still holds the previous phase's time.
  if (phase == Phase) return;
  Phase = phase;
  if (Agent != nullptr) Agent->OnActionPhase(*this, phase);
  PhaseAt = NowLocal();
  OnPhaseChanged();
}

void TATAction::SetInitializing() {
  Result = kResultOk;
  SetPhase(kActionInitializing);
}

void TATAction::SetPending() {
  Result = kResultWait;
}

void TATAction::SetTransmitted() {
  Result = kResultOk;
  ReportToRecipient(kResultOk, "");
  SetPhase(kActionTransmitted);
}

void TATAction::FinishOk() {
  Result = kResultOk;
  ReportToRecipient(kResultOk, "");
  SetKeepFor(DelayOk);
  SetPhase(kActionConfirmed);
}

void TATAction::FinishWithError(uint8_t code, std::string_view text) {
  Result = code;
  SetKeepFor(DelayError);
  // Must follow SetKeepFor, which clears InhibitUntil.
  InhibitUntil = GetUptime() + DelayDisabled;
  if (!IsRetryableResult(code)) ReportToRecipient(code, text);
  // The agent is told while Result still holds the original code; the replacement by
  // kResultTimeOut below comes after.
  SetPhase(kActionFailed);
  // A failed attempt with attempts left carries a retryable result so that the medium's step tries again;
  // an abort ends the action for good, and "No Modem" stays for Retry to send the action back to waiting.
  if (!IsAttemptsExhausted() && Result != kResultNoModem && Result != kResultAbort) Result = kResultTimeOut;
}

// True only when another attempt has been scheduled. With MaxTenta 3 and Attempts 0, the calls
// that raise Attempts to 1 and 2 schedule one; the call that reaches 3 ends with kResultEndTenta,
// which is not retryable and so reaches the recipient.
bool TATAction::Retry() {
  if (IsAttemptsExhausted()) {
    FinishWithError(kResultEndTenta, "");
    return false;
  }
  // Going back to waiting costs no attempt, and Result is left as it is.
  if (Result == kResultNoModem) {
    SetPhase(kActionWaiting);
    return false;
  }
  ++Attempts;
  if (Attempts < MaxTenta) {
    OnRetry();
    Result = kResultWait;
    // Kept a day beyond the wait, so the action cannot expire before its attempt: a DelayTenta of
    // 600 gives 87000 seconds.
    SetKeepFor(DelayTenta + 86400);
    SetNextAttemptIn(DelayTenta);
    SetPhase(kActionRetryWait);
    return true;
  }
  FinishWithError(kResultEndTenta, "");
  return false;
}

void TATAction::SetStepFlag(int index, uint8_t state) {
  if (index < 0 || index >= kActionStepFlags) return;
  StepFlags[static_cast<size_t>(index)] = state;
}

void TATAction::ArmWatchdog() {
  Watchdog = GetUptime() + DelayWDExch;
}

bool TATAction::IsWatchdogExpired() const {
  return GetUptime() >= Watchdog;
}

// Converts the uptime deadline to local time; 0 means not held. With now 1000 and InhibitUntil
// 1300, the answer is 300 seconds from the local present.
int32_t TATAction::HeldUntil(int32_t now) const {
  if (Phase != kActionFailed || now >= InhibitUntil) return 0;
  return NowLocal() + (InhibitUntil - now);
}

void TATAction::SetKeepFor(int32_t n) {
  KeepUntil = GetUptime() + n;
  InhibitUntil = 0;
}

void TATAction::SetNextAttemptIn(int32_t n) {
  NextAttempt = GetUptime() + n;
}

void TATAction::ReportToRecipient(uint8_t code, std::string_view text) {
  if (DiffArg != nullptr) DiffArg->SetState(code, text);
}

std::string TATAction::GetRecipientAddress() const {
  if (DiffArg == nullptr) return std::string();
  TNod* param = DiffArg->ChildById(TNodPropUserDiffArg::kParam);
  return param != nullptr ? GetAsText(*param) : std::string();
}

// 0 also stands for a missing agent, so callers cannot tell it from a stored 0.
int32_t TATAction::RemoteAgentSetting(int32_t id) const {
  return Agent != nullptr ? GetChildLong(*Agent, id) : 0;
}

// ---- texts and pictures

std::string TATAction::PhaseText() const {
  // Relies on the phase texts being numbered consecutively in phase order.
  return Phase <= kActionFailed ? GetText(kTextPhaseFirst + Phase) : std::string();
}

int32_t TATAction::PhasePicture() const {
  return Phase <= kActionFailed ? kPicPhaseFirst + Phase : 0;
}

std::string TATAction::ResultText() const {
  switch (Result) {
    case kResultOk:
      return GetText(kTextResultOk);
    case kResultNo:
      return GetText(kTextResultRefused);
    case kResultWait:
      return Phase == kActionRetryWait ? std::string() : GetText(kTextResultProgress) + kEllipsis;
    case kResultEnd:
      return GetText(kTextResultEnd);
    case kResultBusy:
      return GetText(kTextResultBusy);
    case kResultNoConnexion:
      return GetText(kTextResultNoLink);
    case kResultTimeOut:
      return GetText(kTextResultLate);
    case kResultAbort:
      return GetText(kTextResultAbort);
    default:
      return GetText(kTextResultError);
  }
}

// Coarser than ResultText: kResultNoConnexion has its own text but shows the error picture here.
// Codes above kResultPinRequested have none.
int32_t TATAction::ResultPicture() const {
  if (Phase == kActionRetryWait) return 0;
  switch (Result) {
    case kResultOk:
      return kPicResultOk;
    case kResultNo:
      return kPicResultRefused;
    case kResultWait:
      return kPicResultProgress;
    case kResultEnd:
      return kPicResultEnd;
    case kResultBusy:
      return kPicResultBusy;
    case kResultTimeOut:
      return kPicResultLate;
    default:
      return Result <= kResultPinRequested ? kPicResultError : 0;
  }
}

// Hidden steps are left out. With names L and S, a finished log and a failed status give "
// (L!,#S#)"; the leading space lets it follow other text directly.
std::string TATAction::StepFlagsText() const {
  static constexpr struct {
    int Flag;
    uint32_t Name;
  } kShown[] = {{kStepFlagLog, kTextFlagLog},
                {kStepFlagHistorical, kTextFlagHistorical},
                {kStepFlagStatus, kTextActionStatus}};
  std::string items;
  for (const auto& shown : kShown) {
    std::string item;
    const std::string name = GetText(shown.Name);
    switch (StepFlags[static_cast<size_t>(shown.Flag)]) {
      case kStepAsked:
        item = name + "?";
        break;
      case kStepRunning:
        item = name + "...";
        break;
      case kStepDone:
        item = name + "!";
        break;
      case kStepFailed:
        item = "#" + name + "#";
        break;
      default:
        break;
    }
    if (item.empty()) continue;
    if (!items.empty()) items += ",";
    items += item;
  }
  return items.empty() ? std::string() : " (" + items + ")";
}

std::string TATAction::GetStatusText() {
  std::string text = GetText(kTextActionStatus) + ":" + PhaseText();
  // No result is shown while waiting before a retry: no separator then either.
  if (Result != kResultOk && !ResultText().empty()) text += ",  " + ResultText();
  return CutText(text, 255);
}

std::string TATAction::GetTargetSiteName() {
  return SiteSettings().Identity;
}
