// What a DORIX session on a connection opened by a remote-management action (an alarm call of this system)
// asks of that action: the exchange watchdog it re-arms on every command it serves, and whether the call
// is made to a Ferudo supervisor, which waits for the call prompt before it speaks.
#include "net/dorix/session.h"
#include "services/alarms/action.h"
#include "services/alarms/pc_agent.h"

namespace {

TATAction* AlarmCallOfDorixSession(TSocketDorix& session) {
  return dynamic_cast<TATAction*>(session.GetAction());
}

void ArmDorixCallWatchdog(TSocketDorix& session) {
  if (TATAction* action = AlarmCallOfDorixSession(session)) action->ArmWatchdog();
}

bool DorixCallIsPrompted(TSocketDorix& session) {
  return dynamic_cast<TATActionTeleAlarmRTCFerudo*>(AlarmCallOfDorixSession(session)) != nullptr;
}

void InstallDorixAlarmCalls() {
  DorixActionHooks.ArmWatchdog.Install(&ArmDorixCallWatchdog);
  DorixActionHooks.PromptedCall.Install(&DorixCallIsPrompted);
}

const bool DorixAlarmCallsInstalled = (InstallDorixAlarmCalls(), true);

}  // namespace
