/*
 * Delivers alarm messages to a paging system through a connection that speaks ESPA. The agent
 * holds the call settings, the message template and an alias to the connection, while each action
 * runs as a state machine over its Phase. ExecuteStep opens the connection with the action's Id in
 * the record; RemoteNextMessage then picks the user's next event and supplies its text, and
 * RemoteActionFail takes a failure. The chosen event's ID stays in the action, so that a later
 * ExecuteStep can mark that event sent once the phase is kActionTransmitted.
 */
#include "services/alarms/espa_agent.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/alarms/paging_texts.h"
#include "services/alarms/pstn_agent.h"
#include "services/journal/journal.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTAESPA, TNodAgentTeleAlarm,
                      NodInfo(kKindBoolean, TNodAgentTAESPA::kClassId, kPicAgentPage, kTextEspaAgentClass));

namespace {
// One choice "value=text" of a select, marked when it is the current value.
std::string EspaChoice(int32_t value, int32_t current, int32_t text_id) {
  return (value == current ? "#" : "") + IntToStr(value) + "=" + GetText(text_id);
}

// The choices of the beep coding: siren, 1 to 5 beeps, 10 beeps.
std::string EspaBeepChoices(int32_t current) {
  std::string out = EspaChoice(0, current, kTextEspaBeepSiren);
  // The text ids must be consecutive, in the order of the beep counts: n = 3 reads
  // kTextEspaBeepFirst + 2. The priority choices below rely on the same layout.
  for (int n = 1; n <= 5; ++n) out += "|" + EspaChoice(n, current, kTextEspaBeepFirst + n - 1);
  return out + "|" + EspaChoice(10, current, kTextEspaBeepTen);
}

std::string EspaPriorityChoices(int32_t current) {
  std::string out;
  for (int n = 1; n <= 3; ++n)
    out += (n > 1 ? "|" : "") + EspaChoice(n, current, kTextEspaPriorityFirst + n - 1);
  return out;
}
}  // namespace

// ---- the agent

void TNodAgentTAESPA::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarm::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TargetCaption = kTextAgentUser;
  for (int32_t id : {kInfoBeep, kCall, kSendCount, kPriority})
    if (TNod* p = DeclareProperty(id, ClassTNodPropShort, kNodDeclared, 0)) SetAsLong(*p, 1);
  if (TNod* text = DeclareProperty(kHyperText, ClassTNodPropString, kNodDeclared, 0))
    SetAsText(*text, DefaultMessageTemplate(" "));
  DeclareProperty(kCnx, ClassTNodAliasConnexion, kNodDeclared, 0);
}

std::string TNodAgentTAESPA::GetChildName(int32_t id) const {
  switch (id) {
    case kInfoBeep:
      return "InfoBeep";
    case kCall:
      return "Call";
    case kSendCount:
      return "SendCount";
    case kPriority:
      return "Priority";
    case kHyperText:
      return "HyperText";
    case kCnx:
      return "Cnx";
    default:
      return TNodAgentTeleAlarm::GetChildName(id);
  }
}

void TNodAgentTAESPA::NodeChanged(TNod* node) {
  // The parent test keeps nodes elsewhere that share these id numbers from being altered. The
  // value is corrected before the base class handles the change, and a corrected value passes the
  // range test, so a repeated notification writes nothing more.
  if (node != nullptr && node->Parent() == this && (node->Id() == kCall || node->Id() == kSendCount)) {
    const int32_t n = GetAsLong(*node);
    if (n < kCountMin || n > kCountMax) SetAsLong(*node, n < kCountMin ? kCountMin : kCountMax);
  }
  TNodAgentTeleAlarm::NodeChanged(node);
}

TSet48 TNodAgentTAESPA::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, kProtocolEspa);
  return set;
}

TNodConnexion* TNodAgentTAESPA::Connexion() const {
  // Resolved at each call, so a changed alias takes effect at the next step. The result is null
  // when the alias leads to no connection.
  return dynamic_cast<TNodConnexion*>(ResolveAlias(ChildById(kCnx)));
}

std::string TNodAgentTAESPA::MessageTemplate() const {
  return GetChildText(*this, kHyperText);
}

void TNodAgentTAESPA::WriteExtraTabs(THTMLBuffer& page) {
  TNodAgentTeleAlarm::WriteExtraTabs(page);
  page.WriteTabById(kTextFormatTab, this, kPageFormat, "", 0);
}

void TNodAgentTAESPA::WriteTabContent(THTMLBuffer& page) {
  if (page.PageCode == kPageFormat) {
    WriteMessageTemplateSection(page, kTextMessageFormat, kHyperText);
    return;
  }
  TNodAgentTeleAlarm::WriteTabContent(page);
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentParameters, 0);
  page.WriteChildChoiceRow(GetText(kTextEspaBeep), kInfoBeep, EspaBeepChoices(GetChildLong(*this, kInfoBeep)),
                           200);
  page.WriteChildRangeInputRowById(kTextEspaCallType, kCall, 20, kCountMin, kCountMax);
  page.WriteChildRangeInputRowById(kTextEspaSendCount, kSendCount, 20, kCountMin, kCountMax);
  page.WriteChildChoiceRow(GetText(kTextEspaPriority), kPriority,
                           EspaPriorityChoices(GetChildLong(*this, kPriority)), 200);
  // Narrows the choice to connections of the customer kind, in addition to the protocol filter.
  TSet48 kinds{};
  SetAdd(kinds, kCnxKindCustomer);
  WriteConnexionChoice(GetText(kTextAgentConnection), ChildById(kCnx), GetProtocolSet(), ClassTNodConnexion,
                       &kinds, false);
  page.EndTitledSection();
}

TATAction* TNodAgentTAESPA::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                              const TJrnlEvent& event) {
  (void)event;
  // The triggering event is not stored: RemoteNextMessage asks the user for the next unsent one
  // when the text is needed, which may be a different event.
  auto* action = new TATActionTAESPA();
  action->Create(this, &diff_arg, &user);
  return action;
}

// ---- the action

TNodAgentTAESPA* TATActionTAESPA::EspaAgent() const {
  return dynamic_cast<TNodAgentTAESPA*>(Agent);
}

void TATActionTAESPA::ExecuteStep() {
  if (Target == nullptr) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  TNodAgentTAESPA* agent = EspaAgent();
  TNodConnexion* cnx = agent != nullptr ? agent->Connexion() : nullptr;
  switch (Phase) {
    case kActionWaiting:
    case kActionRetryWait: {
      // A missing or busy connection is tried again at the next step.
      if (cnx == nullptr || cnx->Status() != kCnxClosed) break;
      // The Id goes into a local copy of the record, so the connection's stored settings stay as
      // they are. Since opening requires a closed connection, actions sharing one take turns, and
      // this action does not reopen the link while it waits for the first text request.
      TConnectionRecord record = cnx->StoredRecord();
      record.SetActionId(static_cast<uint32_t>(Id));
      cnx->OpenWithRecord(0, record);
      // Still closed right after the open call means that the opening failed at once.
      if (cnx->Status() == kCnxClosed)
        FinishWithError(kResultNoConnexion, "");
      else if (Phase == kActionRetryWait)
        SetPhase(kActionWaiting);  // the new attempt's session takes the call as the first one did
      break;
    }
    case kActionInitializing:
      // The session ended without a verdict (the line went away, or nothing was left to send).
      if (cnx == nullptr || cnx->Status() == kCnxClosed) {
        // An event ID of 0 means no text was handed out, so there was nothing to send and the
        // action succeeds. Otherwise a message was handed out and its outcome is unknown, which
        // counts as a failure.
        if (event_id_ == 0)
          FinishOk();
        else
          FinishWithError(kResultNoConnexion, "");
      }
      break;
    case kActionTransmitted:
      FinishOk();
      // The event is marked here and not when its text is handed out, so a failed attempt leaves
      // it unmarked.
      if (auto* user = dynamic_cast<TNodUser*>(Target)) user->MarkEventSent(event_id_);
      break;
    case kActionFailed:
      // Other results leave the action in kActionFailed, with no further attempt from here.
      if (IsRetryableResult(Result)) Retry();
      break;
    default:
      break;
  }
}

bool TATActionTAESPA::RemoteNextMessage(std::string& text) {
  text.clear();
  // A retry gets through because ExecuteStep has put it back to kActionWaiting on opening the
  // link.
  if (Phase != kActionWaiting && Phase != kActionInitializing) return false;
  SetNextAttemptIn(0);
  // The phase changes before any event is looked for. If there is none, ExecuteStep finds
  // kActionInitializing with event ID 0 once the connection closes, and finishes the action
  // normally.
  SetInitializing();
  auto* user = dynamic_cast<TNodUser*>(Target);
  TNodAgentTAESPA* agent = EspaAgent();
  if (user == nullptr || RunningJournal() == nullptr || agent == nullptr) {
    FinishWithError(kResultErrorParam, "");
    return false;
  }
  TJrnlEvent event;
  if (!user->NextEventToSend(event, 0) || event.ID == 0) return false;
  event_id_ = event.ID;
  text = ExpandAlarmMessage(event, agent->MessageTemplate(), 255);
  return true;
}

void TATActionTAESPA::RemoteActionFail(uint8_t result) {
  // Repeating the call would not cure a parameter error, so the attempts are counted as used up
  // before the failure is recorded: a MaxTenta of 3 sets Attempts to 3. A negative limit becomes 0
  // because Attempts is stored unsigned.
  if (result == kResultErrorParam) Attempts = static_cast<uint16_t>(MaxTenta > 0 ? MaxTenta : 0);
  FinishWithError(result, "");
}
