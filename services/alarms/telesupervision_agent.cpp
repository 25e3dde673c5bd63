/*
 * Places data calls to remote telemetry sites and follows each one to its end. A call starts in
 * one of two ways: the cyclic scan of the agent's links finds a site that asks for it, or the Call
 * child becomes true and the links are all gone through at once. Either way an action is created
 * for the site, with a step flag for each thing to collect. Connection events then compare those
 * flags to decide when the call is over, and the action copies its progress into the site. Both
 * scans move the same listener cursor, so each has to save or restore it.
 */
#include "services/alarms/telesupervision_agent.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"
#include "services/alarms/tele_site.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleReleve, TNodAgentTelegestion,
                      NodInfo(kKindBoolean, TNodAgentTeleReleve::kClassId, kPicAgentPage,
                              kTextTeleReleveClass));

namespace {

// The protocols a tele-supervision call may speak.
TSet48 TeleReleveProtocols() {
  TSet48 set{};
  for (uint8_t p : {kProtocolNone, kProtocolDorix, kProtocolZop, kProtocolDorixPlus}) SetAdd(set, p);
  return set;
}

// The telemetry site a link to the agent belongs to.
TNodRessIESiteTele* SiteOfLink(TNod* link) {
  // The link hangs below its site, so the search starts at the link's parent. A null link gives a
  // null site, which callers must test.
  return link != nullptr ? NearestTeleSite(link->Parent()) : nullptr;
}

}  // namespace

void MarkTeleCollectionStep(TATAction* action, int step, uint8_t state) {
  // The bounds test comes before the array access, so a step number outside the flag array is
  // ignored.
  if (action == nullptr || step < 0 || step >= kActionStepFlags) return;
  const uint8_t current = action->StepFlags[static_cast<size_t>(step)];
  if (current == kStepHidden) return;
  if (state == kStepFailed || current != kStepFailed) action->SetStepFlag(step, state);
}

// ---- the agent

void TNodAgentTeleReleve::HandleStage(uint8_t stage) {
  TNodAgentTelegestion::HandleStage(stage);
  // Defaults are set and children declared at creation only; at other stages the fields keep their
  // values.
  if (stage != kNodStageCreate) return;
  TargetClass = &ClassTNodRessIESiteTele;
  TargetCaption = kTextSitesCaption;
  protocol_ = kProtocolNone;
  jrnl_ = status_ = line_ = true;
  nb_modem_dispo_ = 0;
  link_cursor_ = 0;
  DeclareProperty(kProtocol, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kCall, ClassTNodAliasBoolean, kNodDeclared, 0);
  for (int32_t id : {kJrnl, kStatus, kLine})
    DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kNbModemDispo, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodAgentTeleReleve::GetChildName(int32_t id) const {
  switch (id) {
    case kProtocol:
      return "Protocol";
    case kCall:
      return "Call";
    case kJrnl:
      return "Jrnl";
    case kStatus:
      return "Status";
    case kLine:
      return "Line";
    case kNbModemDispo:
      return "NbModemDispo";
    default:
      return TNodAgentTelegestion::GetChildName(id);
  }
}

// These children are virtual: their values live in the agent's fields and are read from there on
// demand.
bool TNodAgentTeleReleve::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kProtocol:
      ValueFromSmall(value, static_cast<int8_t>(protocol_));
      return true;
    case kJrnl:
      ValueFromBool(value, jrnl_);
      return true;
    case kStatus:
      ValueFromBool(value, status_);
      return true;
    case kLine:
      ValueFromBool(value, line_);
      return true;
    case kNbModemDispo:
      ValueFromSmall(value, nb_modem_dispo_);
      return true;
    default:
      return TNodAgentTelegestion::GetChildValue(id, value);
  }
}

bool TNodAgentTeleReleve::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kProtocol: {
      const int32_t asked = ValueAsLong(value);
      // The range is tested before the cast to eight bits, otherwise 256 would wrap to 0 and pass
      // for another protocol. A value outside the permitted set stores kProtocolNone rather than
      // keeping the previous choice.
      const uint8_t stored =
          asked >= 0 && asked < 48 && SetHas(TeleReleveProtocols(), static_cast<uint8_t>(asked))
              ? static_cast<uint8_t>(asked)
              : kProtocolNone;
      // Writing the protocol already in force raises no change notification, yet still counts as
      // handled.
      if (stored != protocol_) {
        protocol_ = stored;
        ChildChanged(id);
      }
      return true;
    }
    case kJrnl:
      StoreChildBoolean(*this, id, value, jrnl_);
      return true;
    case kStatus:
      StoreChildBoolean(*this, id, value, status_);
      return true;
    case kLine:
      StoreChildBoolean(*this, id, value, line_);
      return true;
    case kNbModemDispo:
      StoreChildSmall(*this, id, value, nb_modem_dispo_);
      return true;
    default:
      return TNodAgentTelegestion::SetChildValue(id, value);
  }
}

void TNodAgentTeleReleve::NodeChanged(TNod* node) {
  // The Call child works as a trigger: true starts the round of calls, false does nothing, and
  // neither reaches the base class.
  if (node != nullptr && node->Parent() == this && node->Id() == kCall) {
    if (GetAsBoolean(*node)) CallAllSites();
    return;
  }
  TNodAgentTelegestion::NodeChanged(node);
}

void TNodAgentTeleReleve::CallAllSites() {
  TNodFolderTelegestion* folder = AgentsFolder();
  // The agent's own boolean value is its enable switch; while it is false, a trigger is dropped
  // and not remembered.
  if (!value_ || folder == nullptr) return;
  // The links are walked from the first one with the cursor that CyclicWork also uses, so its
  // position is saved here and put back after the loop.
  const uint32_t saved = ListenerCursor();
  ResetListenerCursor();
  TNod* link = nullptr;
  // One bit per phase, 1 + 2 + 4 + 8 = 15, so an action in phase 4 or later does not stop a new
  // call.
  constexpr uint8_t kUnfinished = 0x0F;  // phases 0 to 3
  while (NextListenerOfClass(ClassTNodAliasTeleAgent, link)) {
    TNodRessIESiteTele* site = SiteOfLink(link);
    if (site == nullptr || !site->IsCallable() || folder->FindAction(this, site, kUnfinished) != nullptr)
      continue;
    auto* action = new TATActionTeleReleve();
    action->Create(this, site);
  }
  SetListenerCursor(saved);
}

void TNodAgentTeleReleve::CyclicWork() {
  SetListenerCursor(link_cursor_);
  // One run makes 11 passes. Reaching the end of the links rewinds the cursor and costs a pass:
  // with 4 links, passes 5 and 10 rewind and pass 11 looks at the first link for the third time.
  // With no links the passes simply run out.
  for (int i = 0; i < kLinksPerRun; ++i) {
    TNod* link = nullptr;
    if (!NextListenerOfClass(ClassTNodAliasTeleAgent, link)) {
      ResetListenerCursor();
      continue;
    }
    TNodRessIESiteTele* site = SiteOfLink(link);
    // The request is taken last, so a site that is still busy is not asked for it and can be
    // served by a later run.
    if (site != nullptr && IsTargetFree(site) && site->TakeCallRequest()) {
      // The cursor stays: the next run looks at this link again, finds the site busy and goes on.
      auto* action = new TATActionTeleReleve();
      action->Create(this, site);
      // One run creates at most one call.
      return;
    }
  }
  link_cursor_ = ListenerCursor();
  // With 11 passes per run and a run every 100 ms, about 110 links a second can be examined.
  SetCyclePeriod(*this, kPeriodMs);
}

TSet48 TNodAgentTeleReleve::GetProtocolSet() const {
  // The set holds the one protocol selected, which may be kProtocolNone.
  TSet48 set{};
  SetAdd(set, protocol_);
  return set;
}

void TNodAgentTeleReleve::WriteTabContent(THTMLBuffer& page) {
  TNodAgentTelegestion::WriteTabContent(page);
  // The base content is written for each page code; the sections below belong to the parameters
  // page alone.
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentParameters, 0);
  // The choices come from the same set that SetChildValue checks, so an offered protocol is also
  // an accepted one.
  WriteProtocolChoice(GetText(kTextProtocolRow), ChildById(kProtocol), TeleReleveProtocols());
  page.WriteChildPropertiesRow(kTextCallAllSites, kCall, 40, true);
  page.EndTitledSection();
  page.BeginTitledSection(kTextStatement, 0);
  page.WriteLabelCheckBoxRow(GetText(kTextFlagLog), page.WritePermission, ChildById(kJrnl));
  page.WriteLabelCheckBoxRow(GetText(kTextActionStatus), page.WritePermission, ChildById(kStatus));
  page.WriteLabelCheckBoxRow(GetText(kTextFlagHistorical), page.WritePermission, ChildById(kLine));
  page.EndTitledSection();
}

// ---- one call of a site

void TATActionTeleReleve::Create(TNodAgentTeleReleve* agent, TNodRessIESiteTele* site) {
  TATAction::Create(agent, nullptr, site);
  // 28800 s is 8 hours: a call created at uptime 1000 is kept until 29800.
  KeepUntil = GetUptime() + kKeepCall;
  if (agent != nullptr) {
    if (agent->CollectJournal()) SetStepFlag(kStepFlagLog, kStepAsked);
    if (agent->CollectLines()) SetStepFlag(kStepFlagHistorical, kStepAsked);
    if (agent->CollectStatus()) SetStepFlag(kStepFlagStatus, kStepAsked);
    if (agent->Protocol() == kProtocolZop) SetStepFlag(kStepFlagZop, kStepAsked);
  }
  // The end of the exchange is asked for in each call, even without an agent or with nothing
  // selected. The call therefore has a pending item until this flag is marked.
  SetStepFlag(kStepFlagExchangeEnd, kStepAsked);
  // Reported after the flags are set, because the status text includes them.
  ReportToSite();
}

void TATActionTeleReleve::GetCallParameters(TConnectionRecord& record) {
  auto* site = dynamic_cast<TNodRessIESiteTele*>(Target);
  // Without a telemetry site as target there is nobody to dial, so the record is cleared instead
  // of being half filled.
  if (site == nullptr) {
    ClearCallRequest(record);
    return;
  }
  auto* agent = dynamic_cast<TNodAgentTeleReleve*>(Agent);
  const auto call_mode = static_cast<uint8_t>(GetChildSmall(*site, TNodRessIESiteTele::kKind));
  InitCallRequest(static_cast<int32_t>(kClassIdModemNetwork), agent != nullptr ? agent->Protocol() : 0,
                  site->Identity(), site->GetRemoteIdentity(), site->Password(), "", kCnxKindCustomer,
                  call_mode, record);
  // The number is cut to what the record can hold.
  record.SetPhoneNumber(CutText(site->PhoneNumber(), TConnectionRecord::kMaxPhone));
  record.SetTransport(kTransportDirect);
  record.SetActionId(static_cast<uint32_t>(Id));
  ReportToSite();
}

bool TATActionTeleReleve::HasPendingItem(bool with_failed) const {
  for (int i = 0; i < kCallFlags; ++i) {
    const uint8_t flag = StepFlags[static_cast<size_t>(i)];
    // Asked and running items are pending in both uses; failed ones count only when the caller
    // wants them.
    if (flag == kStepAsked || flag == kStepRunning || (with_failed && flag == kStepFailed)) return true;
  }
  return false;
}

void TATActionTeleReleve::OnConnectionEvent(int kind) {
  if (kind == kCallEventLost) {
    // Here a failed item counts as unfinished, so losing the line after a failure ends the call
    // with an error. If everything was done, the loss changes nothing.
    if (HasPendingItem(true)) FinishWithError(kResultEndTenta, "");
    return;
  }
  if (kind != kCallEventData) return;
  auto* site = dynamic_cast<TNodRessIESiteTele*>(Target);
  // Evaluated afresh at each data event: a request holds the call open for this event, and a later
  // event without one can finish it.
  asked_again_ = site != nullptr && site->TakeCallRequest();
  if (asked_again_ || HasPendingItem(false)) return;
  FinishOk();
}

bool TATActionTeleReleve::IsReadyToCall() {
  TNodFolderTelegestion* folder = AgentsFolder();
  const int32_t now = GetUptime();
  for (TATAction* a = folder != nullptr ? folder->FirstAction() : nullptr; a != nullptr;
       a = static_cast<TATAction*>(a->Next())) {
    // Only rivals that could dial now matter: calls of the same agent, not beyond the retry wait,
    // whose next attempt is due. For example, a due call with 1 attempt goes before this one with
    // 2, while one with 3 does not hold it back.
    if (a == this || a->Agent != Agent || a->Phase > kActionRetryWait || now < a->NextAttempt) continue;
    if (a->Attempts < Attempts || (a->Attempts == Attempts && a->NextAttempt <= NextAttempt)) return false;
  }
  return true;
}

void TATActionTeleReleve::ExecuteStep() {
  TATActionTeleAlarmData::ExecuteStep();
  // The base step runs first and may have just set the failure. A retryable result goes back to
  // waiting before the final report below can be made.
  if (Phase == kActionFailed && IsRetryableResult(Result)) {
    Retry();
    return;
  }
  if (Phase == kActionConfirmed || Phase == kActionFailed) {
    // The final state is written to the site once; later steps of an ended call leave the site's
    // status alone.
    if (!final_reported_) ReportToSite();
    final_reported_ = true;
    return;
  }
  ReportToSite();
}

std::string TATActionTeleReleve::GetStatusText() {
  return CutText(TATActionTeleAlarmData::GetStatusText() + StepFlagsText(), 255);
}

void TATActionTeleReleve::ReportToSite() {
  // A target of another class is passed over silently.
  if (auto* site = dynamic_cast<TNodRessIESiteTele*>(Target))
    site->SetAgentStatus(GetStatusText(), Attempts, Phase, PhaseAt, CreatedAt);
}
