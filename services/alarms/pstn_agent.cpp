/*
 * Places one telephone data call per alarm action and holds the template helpers shared by agents
 * that send text. The agent stores its number already cleaned and makes the action, which copies
 * number and protocol into the connection record. From then on the connection events, read
 * together with StepFlags[0], decide how the action ends. ExecuteStep runs the inherited step
 * first and judges its failure afterwards, since a retry may still take the action further.
 */
#include "services/alarms/pstn_agent.h"

#include "kernel/binding.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/alarms/sia_texts.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTARTC, TNodAgentTeleAlarm, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodATARTCMess, TNodAgentTARTC, NodInfoDefault(kKindBoolean, 0), nullptr);

// ---- shared by the message agents

std::string ExpandAlarmMessage(const TJrnlEvent& event, std::string_view text, size_t n) {
  TJournal* journal = RunningJournal();
  // The cut applies to the expanded text, so n bounds the result and not the template.
  return journal != nullptr ? CutText(journal->FormatEventText(event, text), n) : std::string();
}

void WriteMessageTemplateSection(THTMLBuffer& page, int32_t title_id, int32_t template_child) {
  // The template is read from the page's current node, so the caller must have the page on the
  // agent; without a node the example comes from an empty text.
  TNod* owner = page.CurrentNode;
  page.BeginTitledSection(title_id, 0);
  page.WriteChildTextInputRowById(kTextMailCore, template_child, 70);
  const std::string text = owner != nullptr ? GetChildText(*owner, template_child) : std::string();
  page.WriteLabelNoteRow(GetText(kTextExampleOfResult), FormatSampleEventText(text));
  page.WriteSubtitleRowById(kTextAvailableTags);
  WriteEventTagHelp();
  page.EndTitledSection();
}

std::string DefaultMessageTemplate(std::string_view separator) {
  // With a blank as separator and the English word this yields "^2 <<^8>> Ress: ^4 Status: ^5".
  std::string text = "^2";
  text.append(separator).append("<<^8>>").append(separator).append("Ress: ^4").append(separator);
  return text + GetText(kTextActionStatus) + ": ^5";
}

// ---- the agent

void TNodAgentTARTC::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarm::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TargetCaption = kTextAgentUser;
  phone_.clear();
  DeclareProperty(kPhoneNumber, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodAgentTARTC::GetChildName(int32_t id) const {
  return id == kPhoneNumber ? std::string("PhoneNumber") : TNodAgentTeleAlarm::GetChildName(id);
}

bool TNodAgentTARTC::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kPhoneNumber) return TNodAgentTeleAlarm::GetChildValue(id, value);
  ValueFromStr(value, phone_);
  return true;
}

bool TNodAgentTARTC::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kPhoneNumber) return TNodAgentTeleAlarm::SetChildValue(id, value);
  TZODValue clean;
  ValueFromStr(clean, CleanPhoneNumber(ValueAsStr(value)));
  StoreChildTruncated(*this, id, clean, phone_, kPhoneNumberMax);
  return true;
}

std::string TNodAgentTARTC::CleanPhoneNumber(std::string_view text) const {
  // Filtering comes before the cut, so dropped characters do not use up the 31 places.
  return CutText(DialCharacters(text), kPhoneNumberMax);
}

TATAction* TNodAgentTARTC::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                             const TJrnlEvent& event) {
  (void)event;
  auto* action = new TATActionTeleAlarmRTC();
  action->Create(this, &diff_arg, &user);
  return action;
}

TSet48 TNodAgentTARTC::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, protocol_);
  return set;
}

void TNodAgentTARTC::WriteTabContent(THTMLBuffer& page) {
  TNodAgentTeleAlarm::WriteTabContent(page);
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentParameters, 0);
  page.WriteChildTextInputRowById(kTextWaitWithoutExchanges, kDelayWDExch, 10);
  page.WriteChildTextInputRowById(kTextPhoneNumberRow, kPhoneNumber, 20);
  // The hook runs before the section closes, which puts a subclass's rows directly below the
  // telephone number.
  WriteCallParameterRows(page);
  page.EndTitledSection();
}

// ---- the call

void TATActionTeleAlarmRTC::Create(TNodAgentTARTC* agent, TNod* diff_arg, TNod* user) {
  TATAction::Create(agent, diff_arg, user);
}

TNodAgentTARTC* TATActionTeleAlarmRTC::RtcAgent() const {
  return dynamic_cast<TNodAgentTARTC*>(Agent);
}

void TATActionTeleAlarmRTC::GetCallParameters(TConnectionRecord& record) {
  TNodAgentTARTC* agent = RtcAgent();
  // Without an agent of this class the record is still filled, with protocol 0 and an empty
  // number.
  InitCallRequest(static_cast<int32_t>(kClassIdModemNetwork), agent != nullptr ? agent->ProtocolNumber() : 0,
                  SiteSettings().Identity, "", "", "", kCnxKindMonoServer, 2, record);
  record.SetPhoneNumber(
      CutText(agent != nullptr ? agent->PhoneNumber() : std::string(), TConnectionRecord::kMaxPhone));
  record.SetTransport(kTransportDirect);
  record.SetActionId(static_cast<uint32_t>(Id));
}

void TATActionTeleAlarmRTC::OnConnectionEvent(int kind) {
  const uint8_t flag = StepFlags[0];
  switch (kind) {
    case kCallEventConnected:
      SetStepFlag(0, kStepAsked);
      break;
    case kCallEventData:
      // A confirmed exchange ends here only once the watchdog has expired; at flag 1 or 2 the
      // action simply goes on waiting.
      if (flag == kStepHidden)
        FinishWithError(kResultErrorUnknown, "");
      else if (flag == kStepDone && IsWatchdogExpired())
        FinishOk();
      else if (flag == kStepFailed)
        FinishWithError(kResultRefused, "");
      break;
    case kCallEventLost:
      // A loss after the confirmation is a success at once, with no wait for the watchdog. At flag
      // 1 or 2 the exchange was not completed, which gives kResultNoConnexion.
      if (flag == kStepHidden)
        FinishWithError(kResultErrorUnknown, "");
      else if (flag == kStepDone)
        FinishOk();
      else if (flag == kStepFailed)
        FinishWithError(kResultRefused, "");
      else
        FinishWithError(kResultNoConnexion, "");
      break;
    default:
      break;
  }
}

void TATActionTeleAlarmRTC::ExecuteStep() {
  if (Target == nullptr) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  TATActionTeleAlarmData::ExecuteStep();
  // Only a failure with a retryable result goes on to Retry. If a call connects (flag 1) and then
  // fails that way, and Retry returns false, kResultErrorParam replaces the result; at flag 2 the
  // earlier result stays.
  if (Phase != kActionFailed || !IsRetryableResult(Result)) return;
  // A connected call whose exchange never started is a fault of the recipient's side: reported as such.
  if (!Retry() && Phase == kActionFailed && StepFlags[0] == kStepAsked)
    FinishWithError(kResultErrorParam, "");
}

std::string TATActionTeleAlarmRTC::GetStatusText() {
  return CutText(TATActionTeleAlarmData::GetStatusText() + StepFlagsText(), 255);
}

bool TATActionTeleAlarmRTC::RemoteMessageTemplate(std::string& text) const {
  // An agent without a template, such as a PC agent, answers false and leaves text untouched; a
  // message agent answers true even when its template is empty.
  auto* agent = dynamic_cast<TNodATARTCMess*>(Agent);
  if (agent == nullptr) return false;
  text = agent->MessageTemplate();
  return true;
}

// ---- the message agents

void TNodATARTCMess::HandleStage(uint8_t stage) {
  TNodAgentTARTC::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Unlike the phone number, the template is kept in the property node itself, so this class needs
  // no getter or setter branch for it. The default is written at the create stage only, so later
  // stages do not overwrite an edited text.
  if (TNod* text = DeclareProperty(kHyperText, ClassTNodPropString, kNodDeclared, 0))
    SetAsText(*text, DefaultMessageTemplate(" "));
}

std::string TNodATARTCMess::GetChildName(int32_t id) const {
  return id == kHyperText ? std::string("HyperText") : TNodAgentTARTC::GetChildName(id);
}

std::string TNodATARTCMess::MessageTemplate() const {
  return GetChildText(*this, kHyperText);
}

void TNodATARTCMess::WriteExtraTabs(THTMLBuffer& page) {
  TNodAgentTARTC::WriteExtraTabs(page);
  page.WriteTabById(kTextFormatTab, this, kPageFormat, "", 0);
}

void TNodATARTCMess::WriteTabContent(THTMLBuffer& page) {
  // Returning early keeps the inherited content off the format tab. The page code must match the
  // one WriteExtraTabs gives that tab.
  if (page.PageCode == kPageFormat) {
    WriteMessageTemplateSection(page, kTextMessageFormat, kHyperText);
    return;
  }
  TNodAgentTARTC::WriteTabContent(page);
}
