/*
 * Turns one journal event into one text message job and follows that job on a modem until it has a
 * result. The agent keeps the message template and makes an action per event; the action fills its
 * job record once, at creation, so a further attempt queues the same number and text. ExecuteStep
 * then drives it by phase: arm the modem wait, find a modem and queue the record, poll the ticket,
 * clean up. A ticket only means something on the modem that issued it, so the job is withdrawn
 * before that modem is let go.
 */
#include "services/alarms/sms_agent.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/modem_link.h"
#include "net/dialup/modem_network.h"
#include "net/smtp/mail.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/alarms/pstn_agent.h"
#include "services/users/user.h"
#include "tree/sets/node_sets.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleAlarmSMS, TNodAgentTeleAlarm,
                      NodInfo(kKindBoolean, TNodAgentTeleAlarmSMS::kClassId, kPicAgentPage,
                              kTextSmsAgentClass));

namespace {

// The kind of a job record.
constexpr uint8_t kSmsJobKind = 1;

}  // namespace

// ---- the agent

void TNodAgentTeleAlarmSMS::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarm::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TargetCaption = kTextAgentUser;
  if (TNod* text = DeclareProperty(kHyperText, ClassTNodPropString, kNodDeclared, 0))
    SetAsText(*text, DefaultMessageTemplate("^R"));
}

std::string TNodAgentTeleAlarmSMS::GetChildName(int32_t id) const {
  return id == kHyperText ? std::string("HyperText") : TNodAgentTeleAlarm::GetChildName(id);
}

std::string TNodAgentTeleAlarmSMS::MessageTemplate() const {
  return GetChildText(*this, kHyperText);
}

TATAction* TNodAgentTeleAlarmSMS::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                                    const TJrnlEvent& event) {
  auto* action = new TATActionTeleAlarmSMS();
  action->Create(this, event, &diff_arg, &user);
  return action;
}

void TNodAgentTeleAlarmSMS::WriteExtraTabs(THTMLBuffer& page) {
  page.WriteTabById(kTextFormatTab, this, kPageFormat, "", 0);
}

void TNodAgentTeleAlarmSMS::WriteTabContent(THTMLBuffer& page) {
  if (page.PageCode == kPageFormat) {
    WriteMessageTemplateSection(page, kTextSmsFormat, kHyperText);
    return;
  }
  TNodAgentTeleAlarm::WriteTabContent(page);
}

// ---- one message

TATActionTeleAlarmSMS::~TATActionTeleAlarmSMS() {
  // An action deleted while its job is still queued must not leave a message behind that nobody
  // follows.
  WithdrawJob();
}

void TATActionTeleAlarmSMS::Create(TNodAgentTeleAlarmSMS* agent, const TJrnlEvent& event,
                                   TNodPropUserDiffArg* diff_arg, TNodUser* user) {
  TATAction::Create(agent, diff_arg, user);
  // An event with ID 0 counts as no event and ends the action like a missing agent or user.
  if (user == nullptr || RunningJournal() == nullptr || agent == nullptr || event.ID == 0 ||
      diff_arg == nullptr) {
    FinishWithError(kResultErrorParam, "");
    return;
  }
  ClearSmsRecord(record_);
  const std::string number = CutText(GetRecipientAddress(), TSmsRecord::kMaxRecipient);
  if (number.empty()) {
    FinishWithError(kResultErrorParam, GetText(kTextAddress) + " ?");
    return;
  }
  record_.SetRecipient(number);
  event_id_ = event.ID;
  // Expanded now and not when a modem is found: a template edited while the action waits does not
  // alter this message.
  record_.SetText(ExpandAlarmMessage(event, agent->MessageTemplate(), TSmsRecord::kMaxText));
  record_.SetField(static_cast<uint32_t>(NowLocal()));
  record_.SetKind(kSmsJobKind);
  // Reached only with a complete record, since each error above returns before it.
  SetPending();
}

bool TATActionTeleAlarmSMS::IsModemUsable(TNodNetU* modem, TNod* modem_set) {
  if (modem == nullptr || !modem->SmsServices().CanQueueSms()) return false;
  // A modem_set that is not a TNodSet restricts nothing, just like a null one.
  auto* set = dynamic_cast<TNodSet*>(modem_set);
  return set == nullptr || set->Contains(modem);
}

void TATActionTeleAlarmSMS::WithdrawJob() {
  if (TNodNetU* modem = HeldModem(); modem != nullptr && ticket_ != 0)
    modem->SmsServices().CancelSms(ticket_);
  // Zero means no job. It is cleared even when the modem has gone, so a second call does nothing.
  ticket_ = 0;
}

void TATActionTeleAlarmSMS::ExecuteStep() {
  switch (Phase) {
    case kActionConfirmed:
    case kActionFailed:
      // The order matters: the cancel goes through HeldModem, which StopHoldingModem gives up.
      WithdrawJob();
      StopHoldingModem();
      if (Phase == kActionFailed && IsRetryableResult(Result)) Retry();
      break;
    case kActionWaiting:
    case kActionRetryWait:
      ArmModemWait();
      SetInitializing();
      break;
    case kActionInitializing:
      StepFindModem();
      break;
    case kActionTransmitted:
      StepFollowJob();
      break;
    default:
      break;
  }
}

void TATActionTeleAlarmSMS::StepFindModem() {
  WithdrawJob();
  TNodNetU* modem = FindModem(ClassTNodNetU);
  if (modem == nullptr) {
    // Until the wait armed in ExecuteStep expires, a missing modem is no failure: the phase stays
    // and the next step searches again.
    if (IsModemWaitExpired()) Conclude(kResultTimeOut);
    return;
  }
  if (!HoldModem(modem)) {
    Conclude(kResultErrorMemory);
    return;
  }
  ticket_ = modem->SmsServices().QueueSms(record_);
  if (ticket_ == 0) {
    Conclude(kResultErrorUnknown);
    return;
  }
  SetTransmitted();
  // Counted from the queueing, not from the event: a job queued at uptime 5000 times out at 5900.
  sms_deadline_ = GetUptime() + kSmsDeadline;
}

void TATActionTeleAlarmSMS::StepFollowJob() {
  TNodNetU* modem = HeldModem();
  if (modem == nullptr) {
    Conclude(kResultErrorMemory);
    return;
  }
  // The job's result in the message states of the mail: 1 to send, 2 sending, 3 sent, 4 time-out, 6 refused
  // for its parameters, 7 full.
  switch (modem->SmsServices().GetSmsResult(ticket_)) {
    case TMail::kMailReady:
    case TMail::kMailSending:
      // The deadline is tested only in the pending states, so a job found sent on a late poll
      // still counts as sent.
      if (GetUptime() >= sms_deadline_) Conclude(kResultTimeOut);
      break;
    case TMail::kMailSent:
      Conclude(kResultOk);
      break;
    case TMail::kMailDeferred:
      Conclude(kResultTimeOut);
      break;
    case TMail::kMailRefused:
      Conclude(kResultErrorParam);
      break;
    case TMail::kMailStorageFull:
      Conclude(kResultFull);
      break;
    default:
      Conclude(kResultErrorUnknown);
      break;
  }
}

// Ends the attempt with a result code. The event is marked as sent for the user only on success,
// and the ticket is given back either way; the modem stays held until ExecuteStep sees the final
// phase.
void TATActionTeleAlarmSMS::Conclude(uint8_t outcome) {
  if (outcome == kResultOk) {
    FinishOk();
    if (auto* user = dynamic_cast<TNodUser*>(Target)) user->MarkEventSent(event_id_);
  } else {
    FinishWithError(outcome, "");
  }
  WithdrawJob();
}

std::string TATActionTeleAlarmSMS::GetStatusText() {
  // The limit covers the whole line, so a long base text costs the end of the message, which comes
  // last.
  return CutText(TATAction::GetStatusText() + " " + GetText(kTextSendSmsTo) + " " + record_.Recipient() +
                     "\r" + record_.Text(),
                 255);
}
