/*
 * Mirrors the state of one linked agent into an ordinary resource. Each Process call resolves the
 * link, copies the agent's status byte into the field behind the Status pin and turns the agent's
 * error flag into the raw state, from which the alarm follows. The page and the state text ask the
 * agent directly, while the pin shows what the last Process stored.
 */
#include "services/alarms/status_resource.h"

#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessTelegestion, TNodRessSystem, NodInfoDefault(kKindBoolean, 0), nullptr);

namespace {

constexpr int16_t kStatusPinPosition = 6;

}  // namespace

void TNodRessTelegestion::HandleStage(uint8_t stage) {
  // The journal option and the caption are in place before the base class handles the creation;
  // the children are declared after it.
  if (stage == kNodStageCreate) {
    // The alarm is journaled as a pulse when it appears, and not when it goes.
    AddKindOptions(kSingleEventJournal);
    ActivationText = kTextAgentInError;
  }
  TNodRessSystem::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kAgent, ClassTNodAlias, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kStatus, ClassTNodPropIOOutVirtualInteger, kStatusPinPosition, true, true,
                   "Status");
}

std::string TNodRessTelegestion::GetChildName(int32_t id) const {
  return id == kAgent ? std::string("Agent") : TNodRessSystem::GetChildName(id);
}

bool TNodRessTelegestion::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kStatus) return TNodRessSystem::GetChildValue(id, value);
  ValueFromLong(value, status_);
  return true;
}

bool TNodRessTelegestion::SetChildValue(int32_t id, const TZODValue& value) {
  // The status is the agent's: an output that nobody writes.
  if (id == kStatus) return true;
  return TNodRessSystem::SetChildValue(id, value);
}

TNodAgentTelegestion* TNodRessTelegestion::Agent() const {
  TNod* target = ResolveAlias(ChildById(kAgent));
  // The class test is what makes the static_cast valid; an unresolved link and an agent of another
  // class both give nullptr.
  return target != nullptr && target->IsOfClass(AcceptedAgentClass())
             ? static_cast<TNodAgentTelegestion*>(target)
             : nullptr;
}

void TNodRessTelegestion::Process() {
  TNodAgentTelegestion* agent = Agent();
  if (agent == nullptr) {
    // Without an accepted agent there is nothing to report, so the alarm is off rather than in
    // error.
    SetRawState(false);
    return;
  }
  UpdateByteField(*this, kStatus, agent->GetStatus(), status_);
  SetRawState(agent->HasSubStateError());
}

std::string TNodRessTelegestion::GetStateText() {
  TNodAgentTelegestion* agent = Agent();
  return agent != nullptr ? agent->StatusText() : std::string("---");
}

void TNodRessTelegestion::GetKindRecord(TKindRecord& record) {
  TNodRessSystem::GetKindRecord(record);
  record.Icon = kPicAgentStatus;
}

void TNodRessTelegestion::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessSystem::AddPageTabs(page, service);
  // The same level is tested again in WritePageBody, because hiding the tab does not stop a
  // request that names its page code.
  if (page.UserLevel >= 3) page.WriteTabById(kTextAgentParameters, this, kServiceParameters, "", 0);
}

void TNodRessTelegestion::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightCol(200, 23);
      page.WriteLabelNoteRow(GetText(kTextStatusRow), GetStatusText());
      page.EndTable();
      break;
    case kServiceParameters:
      if (page.UserLevel < 3) break;
      page.BeginTableRightCol(200, 23);
      page.WriteSubtitleRowById(kTextAgentLink);
      page.BeginLabelRow(GetText(kTextAgentRow));
      // Without the folder or the link the row stays empty, but it is still closed below so that
      // the table remains well formed.
      if (TNodFolderTelegestion* folder = AgentsFolder(); folder != nullptr && ChildById(kAgent) != nullptr)
        folder->WriteAgentChoice(*ChildById(kAgent), AcceptedAgentClass(), TSet48{});
      page.EndLabelRow();
      page.EndTable();
      break;
    default:
      TNodRessSystem::WritePageBody(page, service);
      break;
  }
}
