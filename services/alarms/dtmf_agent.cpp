/*
 * Turns an alarm event into a short string of DTMF symbols and sends it inside the dial string of
 * a modem call. CreateEventAction fixes the message text and the event's ID in a new action. When
 * the call record is requested, the action returns to its agent, which wraps that text in the
 * phone number and separator set at that moment. Connection events then drive the action: the end
 * of the call marks the event sent for the user and finishes the action.
 */
#include "services/alarms/dtmf_agent.h"

#include "kernel/binding.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentRTCPagerDTMF, TNodAgentTARTC,
                      NodInfo(kKindBoolean, TNodAgentRTCPagerDTMF::kClassId, kPicAgentPage,
                              kTextDtmfAgentClass));

namespace {

// The call mode of a pager call.
constexpr uint8_t kPagerCallMode = 13;

// The sixteen symbols DTMF can carry. The identity is limited to them because it is sent as tones.
bool IsPagerDigit(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

// The semicolon is left out on purpose of the accepted set: BuildDialString ends the command with
// one, and an earlier one inside the number would cut the dialling short.
bool IsPagerDialCharacter(char c) {
  return IsPagerDigit(c) || c == ',' || c == '@' || c == 'P' || c == 'T' || c == 'W';
}

template <class F>
std::string KeepPagerCharacters(std::string_view text, size_t n, F keep) {
  std::string out;
  for (const char c : text) {
    // The limit counts kept characters, not those read: "12-34" with n = 4 gives "1234".
    if (out.size() >= n) break;
    if (keep(c)) out += c;
  }
  return out;
}

}  // namespace

void TNodAgentRTCPagerDTMF::HandleStage(uint8_t stage) {
  TNodAgentTARTC::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  identity_.clear();
  format_ = kFormatDialTone;
  DeclareProperty(kIdentity, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kFormat, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodAgentRTCPagerDTMF::GetChildName(int32_t id) const {
  switch (id) {
    case kIdentity:
      return "Identity";
    case kFormat:
      return "Format";
    default:
      return TNodAgentTARTC::GetChildName(id);
  }
}

bool TNodAgentRTCPagerDTMF::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIdentity:
      ValueFromStr(value, identity_);
      return true;
    case kFormat:
      ValueFromSmall(value, format_);
      return true;
    default:
      return TNodAgentTARTC::GetChildValue(id, value);
  }
}

bool TNodAgentRTCPagerDTMF::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIdentity: {
      TZODValue clean;
      ValueFromStr(clean, KeepPagerCharacters(ValueAsStr(value), kIdentityMax, IsPagerDigit));
      StoreChildTruncated(*this, id, clean, identity_, kIdentityMax);
      return true;
    }
    case kFormat:
      StoreChildSmallClamped(*this, id, value, format_, kFormatDialTone, kFormatPlain);
      return true;
    default:
      return TNodAgentTARTC::SetChildValue(id, value);
  }
}

std::string TNodAgentRTCPagerDTMF::CleanPhoneNumber(std::string_view text) const {
  return KeepPagerCharacters(text, kPagerNumberMax, IsPagerDialCharacter);
}

// With identity 1234, a title "Pump#057" and event kind 1, formats 0 and 1 give "1234*057*1" and
// format 2 gives "12340571". An event with ID 0, or whose source is not a resource, gets code 000
// and status 0.
std::string TNodAgentRTCPagerDTMF::BuildMessage(const TJrnlEvent& event) const {
  std::string code;
  char status = '0';
  auto* resource = event.ID != 0 ? dynamic_cast<TNodRess*>(event.SourceNode) : nullptr;
  if (resource != nullptr) {
    code = CutText(GetField(resource->Title(), 2, '#'), kCodeMax);
    status = static_cast<char>('0' + event.Kind);
  }
  // A resource whose title has no code also gets 000, but keeps the status digit set above.
  if (code.empty()) code = "000";
  const std::string text =
      format_ == kFormatPlain ? identity_ + code + status : identity_ + "*" + code + "*" + status;
  // A full identity leaves room for a three-character code in the separated formats: 10 + 1 + 3 +
  // 1 + 1 = 16.
  return CutText(text, kMessageMax);
}

// Number 5550100 and message "12*057*1" give "T5550100&,12*057*1#;" in format 0. With a number of
// at most 20 characters the longest result is 1 + 20 + 2 + 16 + 2 = 41, so the cut at 47 does not
// reach the closing "#;".
std::string TNodAgentRTCPagerDTMF::BuildDialString(std::string_view message) const {
  const char* separator = format_ == kFormatDialTone ? "&," : ",";
  return CutText("T" + phone_ + separator + std::string(message) + "#;", TConnectionRecord::kMaxPhone);
}

std::string TNodAgentRTCPagerDTMF::FormatChoiceText(int8_t format) {
  const char* join = format == kFormatPlain ? "" : "*";
  return GetText(format == kFormatDialTone ? kTextWaitDialTone : kTextWaitFixed) + ", " +
         GetText(kTextFormatTab) + "=" + GetText(kTextPagerIdentity) + join + GetText(kTextPagerCode) + join +
         GetText(kTextActionStatus);
}

TATAction* TNodAgentRTCPagerDTMF::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                                    const TJrnlEvent& event) {
  // Built now and kept as text, so a later change of identity or title does not alter a waiting
  // call. The number and the separator are read later, in GetCallParameters.
  const std::string message = BuildMessage(event);
  auto* action = new TATActionRTCPagerDTMF();
  action->Create(this, &diff_arg, &user);
  action->Message = message;
  action->EventId = event.ID;
  return action;
}

void TNodAgentRTCPagerDTMF::WriteTabContent(THTMLBuffer& page) {
  TNodAgentTeleAlarm::WriteTabContent(page);
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentParameters, 0);
  page.WriteChildTextInputRowById(kTextPhoneNumberRow, kPhoneNumber, 20);
  page.WriteChildTextInputRowById(kTextPagerIdentity, kIdentity, 10);
  // The list has the form "#0=text|1=text|2=text", where "#" marks the current format.
  std::string choices;
  for (int8_t f = kFormatDialTone; f <= kFormatPlain; ++f) {
    if (!choices.empty()) choices += "|";
    choices += (f == format_ ? "#" : "") + IntToStr(f) + "=" + FormatChoiceText(f);
  }
  page.BeginLabelRow(GetText(kTextPagerMode));
  page.WriteNodeChoiceSelect(choices, 300, ChildById(kFormat));
  page.EndLabelRow();
  page.EndTitledSection();
}

// ---- the call

void TATActionRTCPagerDTMF::GetCallParameters(TConnectionRecord& record) {
  auto* agent = dynamic_cast<TNodAgentRTCPagerDTMF*>(Agent);
  if (agent == nullptr || agent->PhoneNumber().empty()) {
    ClearCallRequest(record);
    return;
  }
  InitCallRequest(static_cast<int32_t>(kClassIdModemNetwork), 0, SiteSettings().Identity, "", "", "", 0,
                  kPagerCallMode, record);
  record.SetPhoneNumber(agent->BuildDialString(Message));
  record.SetTransport(kTransportDialOnly);
  record.SetActionId(static_cast<uint32_t>(Id));
  record.SetKind(kCnxKindCustomer);
}

// No data comes back from the service, so the end of the call is what completes the action. If
// Target is not a user, the action still finishes but no event is marked.
void TATActionRTCPagerDTMF::OnConnectionEvent(int kind) {
  if (kind == kCallEventConnected) {
    SetStepFlag(0, kStepAsked);
  } else if (kind == kCallEventLost) {
    SetStepFlag(0, kStepDone);
    if (auto* user = dynamic_cast<TNodUser*>(Target)) user->MarkEventSent(EventId);
    FinishOk();
  }
}

std::string TATActionRTCPagerDTMF::GetStatusText() {
  std::string text = TATActionTeleAlarmRTC::GetStatusText();
  if (CallState() != kCallIdle) text += " " + GetText(kTextPagerMessage) + ":" + Message;
  return CutText(text, 255);
}
