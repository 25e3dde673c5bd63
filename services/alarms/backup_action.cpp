// The backup data call of the backup transmission agent and the resource that mirrors the agent's state.
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/ip_network.h"
#include "net/dialup/modem_network.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/backup_agent.h"
#include "services/alarms/backup_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessTeleSecours, TNodRessTelegestion,
                      NodInfo(kKindBoolean, TNodRessTeleSecours::kClassId, kIconRess,
                              kTextBackupResourceClass));

namespace {

// The equipment kind the backup agent's calls announce.
constexpr uint8_t kBackupCallPeerKind = 9;
// Where the "InSecours" pin is drawn.
constexpr int16_t kInSecoursPinPosition = 15;

}  // namespace

// ======== the backup call

TATActionTeleSecours::~TATActionTeleSecours() {
  // The agent drops its pointer before the object goes. ForgetAction compares addresses, so an
  // older action being destroyed does not clear a newer one.
  if (TNodAgentTeleSecours* agent = BackupAgent()) agent->ForgetAction(this);
  // Holding is stopped before the link is closed, and a modem that is not connected is left alone.
  if (TNodNetU* modem = HeldModem(); modem != nullptr && modem->IsConnected()) {
    StopHoldingModem();
    modem->CloseLink(kResultEnd);
  }
}

// Null when the action has no agent or one of another class, so the callers test the result before
// using it.
TNodAgentTeleSecours* TATActionTeleSecours::BackupAgent() const {
  return dynamic_cast<TNodAgentTeleSecours*>(Agent);
}

// The agent learns of the action before the base class creates it, because the handlers below act
// for the agent only while CurrentAction() is this action. A phase change during creation would
// otherwise bypass them.
void TATActionTeleSecours::Create(TNodAgentTeleSecours* agent) {
  if (agent != nullptr) agent->SetCurrentAction(this);
  TATAction::Create(agent, nullptr,
                    agent != nullptr ? static_cast<TNod*>(agent->MonitoredConnexion()) : nullptr);
}

void TATActionTeleSecours::GetCallParameters(TConnectionRecord& record) {
  TNodAgentTeleSecours* agent = BackupAgent();
  if (agent == nullptr) {
    ClearCallRequest(record);
    return;
  }
  InitCallRequest(static_cast<int32_t>(kClassIdModemNetwork), agent->MonitoredProtocol(), "", agent->User(),
                  agent->Password(), "", kCnxKindCustomer, kBackupCallPeerKind, record);
  uint32_t address = 0;
  // Address 0 stands for "no address": an empty or unreadable DestIP ends up here and so selects
  // the direct transport further down.
  if (!ParseDottedIp(agent->DestIP(), address)) address = 0;
  record.SetAddress(address);
  record.SetDestPort(agent->DestPort());
  record.SetPhoneNumber(CutText(agent->PhoneNumber(), TConnectionRecord::kMaxPhone));
  // A peer address makes it an IP call (over the modem's PPP link); a number alone carries the monitored
  // protocol straight over the data call, since an IP call without an address opens no circuit.
  record.SetTransport(record.Address() != 0 ? kTransportIP : kTransportDirect);
  record.SetActionId(static_cast<uint32_t>(Id));
}

void TATActionTeleSecours::OnConnectionEvent(int kind) {
  TNodAgentTeleSecours* agent = BackupAgent();
  switch (kind) {
    case kCallEventLost:
      // Losing the call is an error except in the data phase once the data counts as transmitted,
      // when the other side may simply have hung up.
      if (!(DataPhase() && Phase == kActionTransmitted)) FinishWithError(kResultNoConnexion, "");
      break;
    case kCallEventConnected:
      SwitchToCall();
      break;
    case kCallEventData:
      SetKeepFor(kKeepCall);
      if (agent != nullptr && agent->ROnlyOnChange()) {
        // The first data event arms the deadline and a later one tests it; no timer runs here.
        // With a DelayDiscr of 30 and first data at uptime 100, an event at 130 changes nothing
        // and one at 131 marks the action transmitted.
        if (discr_deadline_ == 0)
          discr_deadline_ = GetUptime() + agent->DelayDiscr();
        else if (GetUptime() > discr_deadline_)
          SetTransmitted();
      }
      break;
    default:
      break;
  }
}

// Moves the traffic from the monitored connection to the modem call. Both the connected event and
// the initializing phase call it, whichever finds everything ready first, and switched_ makes the
// second call do nothing.
void TATActionTeleSecours::SwitchToCall() {
  TNodAgentTeleSecours* agent = BackupAgent();
  TNodNetU* modem = HeldModem();
  if (switched_ || agent == nullptr || agent->CurrentAction() != this || modem == nullptr ||
      !modem->IsConnected() || agent->MonitoredConnexion() == nullptr)
    return;
  TNodConnexion* call = modem->DialConnexion();
  if (call == nullptr) return;
  switched_ = true;
  // The call must outlast the silence that counts as a loss on the monitored side.
  const int32_t wanted = agent->LineOffDelay() + 10;
  const int32_t limit = call->StoredRecord().WDServer();
  // The server watchdog is raised, not lowered, and a limit of 0 is left as it is. With a
  // LineOffDelay of 60, wanted is 70: a limit of 30 becomes 70 and one of 120 stays.
  if (limit > 0 && limit < wanted) call->StoredRecord().SetWDServer(wanted);
  agent->CloseMonitoredLink();
  agent->PointConnexionInUse(call);
}

void TATActionTeleSecours::OnPhaseChanged() {
  TNodAgentTeleSecours* agent = BackupAgent();
  // An action the agent has let go of, for example because the agent was disabled, skips the
  // retries and request handling and goes straight to the base class.
  if (agent != nullptr && agent->CurrentAction() == this) {
    switch (Phase) {
      case kActionInitializing:
        SwitchToCall();
        break;
      case kActionTransmitted:
        agent->ClearBackupRequest();
        FinishOk();  // phase 4: handled by its own change
        return;
      case kActionConfirmed:
        agent->ClearBackupRequest();
        break;
      case kActionFailed:
        // A successful Retry starts the action over, so the base class must not see this failure.
        if (IsRetryableResult(Result) && Retry()) return;
        // These two results free the agent's slot, so StartBackup can make a new action. Any other
        // final failure stays the agent's current action, which lets the status resource show the
        // error.
        if (Result == kResultNo || Result == kResultEnd) {
          agent->ForgetAction(this);
          Result = kResultEnd;
        }
        break;
      default:
        break;
    }
  }
  TATActionTeleAlarmData::OnPhaseChanged();
}

void TATActionTeleSecours::ExecuteStep() {
  // Each new attempt has to switch again, so the mark is cleared while the action waits for its
  // first or next try.
  if (Phase == kActionWaiting || Phase == kActionRetryWait) switched_ = false;
  TATActionTeleAlarmData::ExecuteStep();
}

// ======== the status resource

void TNodRessTeleSecours::HandleStage(uint8_t stage) {
  TNodRessTelegestion::HandleStage(stage);
  // The pin is made at creation alone; the other stages are left to the base class.
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kInSecours, ClassTNodPropIOOutVirtualDigital, kInSecoursPinPosition, true, false,
                   "InSecours");
}

const TNodClass& TNodRessTeleSecours::AcceptedAgentClass() const {
  return ClassTNodAgentTeleSecours;
}

bool TNodRessTeleSecours::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kInSecours) return TNodRessTelegestion::GetChildValue(id, value);
  ValueFromBool(value, in_secours_);
  return true;
}

bool TNodRessTeleSecours::SetChildValue(int32_t id, const TZODValue& value) {
  // An output of the agent's state: nobody writes it.
  if (id == kInSecours) return true;
  return TNodRessTelegestion::SetChildValue(id, value);
}

void TNodRessTeleSecours::Process() {
  TNodRessTelegestion::Process();
  // The error state is cleared on each pass and set again below only for a failed action, so it
  // does not outlast the action or the agent.
  SetRawState(false);
  auto* agent = dynamic_cast<TNodAgentTeleSecours*>(Agent());
  if (agent == nullptr) {
    UpdateByteField(*this, kInSecours, false, in_secours_);
    return;
  }
  const TATActionTeleSecours* action = agent->CurrentAction();
  // A waiting or retrying action counts as backup too: the pin is on from the moment the action
  // exists until it is confirmed or has failed.
  UpdateByteField(*this, kInSecours,
                  action != nullptr && action->Phase != kActionConfirmed && action->Phase != kActionFailed,
                  in_secours_);
  if (action != nullptr) SetRawState(action->Phase == kActionFailed);
}

std::string TNodRessTeleSecours::GetStateText() {
  if (in_secours_) return GetText(kTextInBackup);
  if (Status() != 0) return GetText(RawState() ? kTextBackupInError : kTextInSurveillance);
  return GetText(kTextBackupInactive);
}
