/*
 * Extends the PSTN call agent with fallback numbers and a selectable protocol, and supplies the
 * calls that step through those numbers. The agent exposes these settings as virtual children
 * backed by backup_ and the inherited protocol_, while a call holds only its position in the
 * number list. Filling a call record reads the number at that position from the agent through
 * NumberAt, so an edited number takes effect at the next dial.
 */
#include "services/alarms/pc_agent.h"

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodATARTCPC, TNodAgentTARTC,
                      NodInfo(kKindBoolean, TNodATARTCPC::kClassId, kPicAgentPage, kTextPcAgentClass));
ORVO_NOD_CLASS_DEFINE(TNodATARTCFerudo, TNodATARTCPC,
                      NodInfo(kKindBoolean, TNodATARTCFerudo::kClassId, kPicAgentPage,
                              kTextFerudoAgentClass));

namespace {

constexpr int32_t kBackupNumberRows[] = {kTextBackupNumber1, kTextBackupNumber2, kTextBackupNumber3};

// The three ids must stay consecutive: callers subtract kPhoneNumberAlt1 to index backup_, so
// child 16 lands in entry 2.
bool IsBackupNumberChild(int32_t id) {
  return id >= TNodATARTCPC::kPhoneNumberAlt1 && id <= TNodATARTCPC::kPhoneNumberAlt3;
}

}  // namespace

// Serves both the setter's filter and the page's choice, so a protocol added here reaches both.
TSet48 TNodATARTCPC::AcceptedProtocols() {
  TSet48 set{};
  for (uint8_t p : {kProtocolNone, kProtocolDorix, kProtocolTusca, kProtocolDorixPlus}) SetAdd(set, p);
  return set;
}

void TNodATARTCPC::HandleStage(uint8_t stage) {
  TNodAgentTARTC::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (std::string& number : backup_) number.clear();
  protocol_ = kProtocolNone;
  for (int32_t id = kPhoneNumberAlt1; id <= kPhoneNumberAlt3; ++id)
    DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kProtocol, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodATARTCPC::GetChildName(int32_t id) const {
  switch (id) {
    case kPhoneNumberAlt1:
      return "PhoneNumberAlt1";
    case kPhoneNumberAlt2:
      return "PhoneNumberAlt2";
    case kPhoneNumberAlt3:
      return "PhoneNumberAlt3";
    case kProtocol:
      return "Protocol";
    default:
      return TNodAgentTARTC::GetChildName(id);
  }
}

bool TNodATARTCPC::GetChildValue(int32_t id, TZODValue& value) {
  if (IsBackupNumberChild(id)) {
    ValueFromStr(value, backup_[id - kPhoneNumberAlt1]);
    return true;
  }
  if (id == kProtocol) {
    ValueFromSmall(value, static_cast<int8_t>(protocol_));
    return true;
  }
  return TNodAgentTARTC::GetChildValue(id, value);
}

bool TNodATARTCPC::SetChildValue(int32_t id, const TZODValue& value) {
  if (IsBackupNumberChild(id)) {
    // Cleaning comes before storing, so a backup number obeys the same character and length rules
    // as the main one.
    TZODValue clean;
    ValueFromStr(clean, CleanPhoneNumber(ValueAsStr(value)));
    StoreChildTruncated(*this, id, clean, backup_[id - kPhoneNumberAlt1], kPhoneNumberMax);
    return true;
  }
  if (id == kProtocol) {
    const auto stored = static_cast<uint8_t>(FilterBySet(ValueAsLong(value), AcceptedProtocols()));
    // Compared after filtering, so a write that leaves the protocol as it was raises no change
    // notice.
    if (stored != protocol_) {
      protocol_ = stored;
      ChildChanged(id);
    }
    return true;
  }
  return TNodAgentTARTC::SetChildValue(id, value);
}

std::string TNodATARTCPC::NumberAt(uint8_t index) const {
  if (index == 0) return PhoneNumber();
  return index < kNumbers ? backup_[index - 1] : std::string();
}

TATAction* TNodATARTCPC::NewCall() {
  return new TATActionTeleAlarmRTCPC();
}

TATAction* TNodATARTCPC::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                           const TJrnlEvent& event) {
  (void)event;
  // NewCall is virtual, so a Ferudo agent gets its own call class through this same setup.
  TATAction* action = NewCall();
  action->Create(this, &diff_arg, &user);
  return action;
}

void TNodATARTCPC::WriteCallParameterRows(THTMLBuffer& page) {
  for (int32_t i = 0; i < kNumbers - 1; ++i)
    page.WriteChildTextInputRowById(kBackupNumberRows[i], kPhoneNumberAlt1 + i, 20);
  WriteProtocolChoice(GetText(kTextProtocolRow), ChildById(kProtocol), AcceptedProtocols());
}

TATAction* TNodATARTCFerudo::NewCall() {
  return new TATActionTeleAlarmRTCFerudo();
}

// ---- the call

void TATActionTeleAlarmRTCPC::GetCallParameters(TConnectionRecord& record) {
  TATActionTeleAlarmRTC::GetCallParameters(record);
  const auto* agent = dynamic_cast<const TNodATARTCPC*>(Agent);
  if (agent == nullptr) return;
  // The first non-empty number from the current index on; none at all: the base's (main) number stays.
  const uint8_t start = NumberIndex;
  // Skipping moves NumberIndex itself, so the next retry continues after the number really chosen.
  // With index 1, an empty first backup and a filled second one, the loop stops at 2 and a retry
  // goes on to 3.
  for (;;) {
    const std::string number = agent->NumberAt(NumberIndex);
    if (!number.empty()) {
      record.SetPhoneNumber(CutText(number, TConnectionRecord::kMaxPhone));
      return;
    }
    OnRetry();
    // Back at the start, all four numbers have been found empty; this check is what ends the loop.
    if (NumberIndex == start) {
      NumberIndex = 0;
      return;
    }
  }
}

void TATActionTeleAlarmRTCPC::OnRetry() {
  NumberIndex = static_cast<uint8_t>((NumberIndex + 1) % TNodATARTCPC::kNumbers);
}
