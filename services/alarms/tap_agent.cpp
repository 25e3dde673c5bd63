/*
 * Adds the TAP settings to the PSTN message agent: the protocol number, the data bit choice and a
 * login password. The password lives in a member behind a virtual child, with its own rules for
 * reading and writing, and the call's action fetches it from the agent when the session asks for
 * it.
 */
#include "services/alarms/tap_agent.h"

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/core/protocols.h"
#include "nodes/node.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/paging_texts.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodATARTCMessTAP, TNodATARTCMess,
                      NodInfo(kKindBoolean, TNodATARTCMessTAP::kClassId, kPicAgentPage, kTextTapAgentClass));

// ---- the agent

void TNodATARTCMessTAP::HandleStage(uint8_t stage) {
  TNodATARTCMess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  SetProtocolNumber(kProtocolTap);
  password_.clear();
  DeclareProperty(kParity, ClassTNodPropBoolean, kNodDeclared, 0);
  DeclareProperty(kPSW, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodATARTCMessTAP::GetChildName(int32_t id) const {
  switch (id) {
    case kParity:
      return "Parity";
    case kPSW:
      return "PSW";
    default:
      return TNodATARTCMess::GetChildName(id);
  }
}

bool TNodATARTCMessTAP::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kPSW) return TNodATARTCMess::GetChildValue(id, value);
  TNodTreeState* tree = TreeState();
  // The real text is given only while the tree is being saved; at other times, and without a tree,
  // the reader gets a blank.
  ValueFromStr(value, tree != nullptr && tree->Saving ? std::string_view(password_) : std::string_view());
  return true;
}

bool TNodATARTCMessTAP::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kPSW) return TNodATARTCMess::SetChildValue(id, value);
  const std::string text = CutText(ValueAsStr(value), kPasswordMax);
  // The page shows the password field blank, so a blank coming back means unchanged. It follows
  // that a write can replace the password but not clear it.
  if (!text.empty()) password_ = text;
  return true;
}

TATAction* TNodATARTCMessTAP::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                                const TJrnlEvent& event) {
  (void)event;
  auto* action = new TATActionTeleAlarmTAP();
  // The event itself is not passed on: the session picks the user's pending events once the call
  // is up.
  action->Create(this, &diff_arg, &user);
  return action;
}

void TNodATARTCMessTAP::WriteCallParameterRows(THTMLBuffer& page) {
  page.WriteLabelCheckBoxRow(GetText(kTextTapEightBits), page.WritePermission, ChildById(kParity));
  // The password is a secret: a blank password field that leaves it unchanged.
  page.WriteLabelTextInputRowById(kTextTapPassword, 20, true, page.WritePermission, ChildById(kPSW), false, 0,
                                  "new-password");
}

// ---- the call

std::string TATActionTeleAlarmTAP::RemoteAgentPassword() const {
  // Read from the agent at the moment of the request, so a password changed after the action was
  // made is the one used.
  const auto* agent = dynamic_cast<const TNodATARTCMessTAP*>(Agent);
  return agent != nullptr ? agent->Password() : std::string();
}
