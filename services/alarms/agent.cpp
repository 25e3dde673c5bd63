/*
 * Implements a Boolean node whose value switches a remote-management agent on and off, and holds
 * the retry and delay settings that new actions take from it. The create stage fills the settings
 * and declares them as child properties; reads, writes and range queries for those children then
 * go straight to the members, and other ids fall through to TNodVarBoolean. The agent keeps no
 * list of its actions: status, target checks and counting walk the one queue of the agents folder
 * and pick out the entries whose Agent is this node. A missing folder counts as an empty queue.
 */
#include "services/alarms/agent.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "tree/sets/node_sets.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTelegestion, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);

namespace {

// The hardware kind whose agents choose their modems.
constexpr uint8_t kHardKindWithModemSets = 4;

// Starts at the parent, so the node itself is no match even when it has the class. Null input or a
// walk past the root gives nullptr.
TNod* AncestorOfClass(TNod* node, const TNodClass& cls) {
  for (TNod* p = node != nullptr ? node->Parent() : nullptr; p != nullptr; p = p->Parent())
    if (p->IsOfClass(cls)) return p;
  return nullptr;
}

}  // namespace

TNodAgentTelegestion::~TNodAgentTelegestion() = default;

void TNodAgentTelegestion::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      PagePicture = kPicAgentPage;
      // A subclass with clients has to set its class after calling this stage, since the call
      // resets it to nullptr.
      TargetClass = nullptr;
      TargetCaption = kTextAgentCustomer;
      title_.clear();
      // The six numbers repeat the member initialisers in agent.h, so a default has to be changed
      // in both places.
      delay_ok_ = 60;
      delay_error_ = 3600;
      delay_tenta_ = 60;
      max_tenta_ = 3;
      delay_disabled_ = 600;
      delay_wd_exch_ = 2;
      sub_state_ = 0;
      DeclareProperty(kTitle, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kAbort, ClassTNodAliasBoolean, kNodDeclared, 0);
      DeclareProperty(kReset, ClassTNodAliasBoolean, kNodDeclared, 0);
      // Counts through ids 4 to 9, so the six numeric settings must stay consecutive; an id
      // inserted between them would be declared as a number too.
      for (int32_t id = kDelayOk; id <= kDelayWDExch; ++id)
        DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
      if (HardKind() == kHardKindWithModemSets) DeclareProperty(kModemSet, ClassTNodAlias, kNodDeclared, 0);
      break;
    case kNodStageStart:
      // A value that is already true at start has to switch the cyclic calls on here, without
      // waiting for a change of the value.
      SetCyclic(value_);
      break;
    case kNodStageRun:
      if (value_) CyclicWork();
      break;
    // The folder owns the queue, so actions can outlive the agent; clearing their pointers keeps
    // them from reaching into a freed node.
    case kNodStageFree:
      // Its actions lose their agent; the queue drops them at their next visit.
      if (TNodFolderTelegestion* folder = AgentsFolder())
        for (TATAction* a = folder->FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next()))
          if (a->Agent == this) a->ForgetAgent();
      break;
    default:
      break;
  }
}

uint32_t TNodAgentTelegestion::GetIconPos() const {
  return GetInfo().Icon;
}

std::string TNodAgentTelegestion::GetLabel() const {
  return CutText(title_.empty() ? GetName() : title_, kTitleMax);
}

TNod* TNodAgentTelegestion::GetLinkedNode() const {
  return ChildById(kTitle);
}

std::string TNodAgentTelegestion::GetChildName(int32_t id) const {
  switch (id) {
    case kTitle:
      return "Title";
    case kAbort:
      return "Abort";
    case kReset:
      return "Reset";
    case kDelayOk:
      return "DelayOk";
    case kDelayError:
      return "DelayError";
    case kDelayTenta:
      return "DelayTenta";
    case kMaxTenta:
      return "MaxTenta";
    case kDelayDisabled:
      return "DelayDisabled";
    case kDelayWDExch:
      return "DelayWDExch";
    case kModemSet:
      return "ModemSet";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodAgentTelegestion::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTitle:
      ValueFromStr(value, title_);
      return true;
    case kDelayOk:
      ValueFromLong(value, delay_ok_);
      return true;
    case kDelayError:
      ValueFromLong(value, delay_error_);
      return true;
    case kDelayTenta:
      ValueFromLong(value, delay_tenta_);
      return true;
    case kMaxTenta:
      ValueFromLong(value, max_tenta_);
      return true;
    case kDelayDisabled:
      ValueFromLong(value, delay_disabled_);
      return true;
    case kDelayWDExch:
      ValueFromLong(value, delay_wd_exch_);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

// The limits must stay the same as those SetChildValue passes on. DelayDisabled is kept out of the
// constant table because its upper limit depends on a member that can change.
bool TNodAgentTelegestion::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kAgentRanges[] = {
      {kDelayOk, kDelayMin, kDelayKeepMax},     {kDelayError, kDelayMin, kDelayKeepMax},
      {kDelayTenta, kDelayMin, kDelayTentaMax}, {kMaxTenta, 1, kMaxTentaMax},
      {kDelayWDExch, 0, kDelayWDExchMax},
  };
  // The retry after a refusal never waits longer than the delay after an error.
  if (id == kDelayDisabled) {
    // With DelayError at 3600 the range is 10 to 3600; with DelayError at 10 it shrinks to the
    // single value 10.
    range = {static_cast<double>(kDelayMin), static_cast<double>(std::max(kDelayMin, delay_error_))};
    return true;
  }
  return FindChildRange(kAgentRanges, id, range);
}

bool TNodAgentTelegestion::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTitle:
      StoreChildTruncated(*this, id, value, title_, kTitleMax);
      return true;
    case kDelayOk:
      StoreChildLongClamped(*this, id, value, delay_ok_, kDelayMin, kDelayKeepMax);
      return true;
    case kDelayError:
      StoreChildLongClamped(*this, id, value, delay_error_, kDelayMin, kDelayKeepMax);
      return true;
    case kDelayTenta:
      StoreChildLongClamped(*this, id, value, delay_tenta_, kDelayMin, kDelayTentaMax);
      return true;
    case kMaxTenta:
      StoreChildLongClamped(*this, id, value, max_tenta_, 1, kMaxTentaMax);
      return true;
    case kDelayDisabled:
      // Never longer than a failed action stays queued at the time it is written.
      StoreChildLongClamped(*this, id, value, delay_disabled_, kDelayMin, std::max(kDelayMin, delay_error_));
      return true;
    case kDelayWDExch:
      StoreChildLongClamped(*this, id, value, delay_wd_exch_, 0, kDelayWDExchMax);
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

void TNodAgentTelegestion::NodeChanged(TNod* node) {
  if (node == this) {
    // In other states the cyclic calls are left alone; the start stage reads the value when the
    // node comes up.
    if (State() == kNodStateRunning || State() == kNodStateStarting) SetCyclic(value_);
    TNodVarBoolean::NodeChanged(node);
    return;
  }
  if (node != nullptr && node->Parent() == this && (node->Id() == kAbort || node->Id() == kReset)) {
    TNodFolderTelegestion* folder = AgentsFolder();
    // Only a link that reads true acts, so its fall back to false does nothing. The null target
    // widens the command to all targets of this agent.
    if (folder != nullptr && GetAsBoolean(*node)) {
      if (node->Id() == kAbort)
        folder->AbortActions(this, nullptr);
      else
        folder->DeleteActions(this, nullptr);
    }
    return;
  }
  TNodVarBoolean::NodeChanged(node);
}

// ---- status

uint8_t TNodAgentTelegestion::GetStatus() const {
  // A disabled agent reports stop even while some of its actions are still queued.
  if (!value_) return kStatusStop;
  // Finished actions count as well, so the run status lasts until the queue has dropped them.
  return CountActions() > 0 ? kStatusRun : kStatusStart;
}

std::string TNodAgentTelegestion::StatusText() const {
  std::string text = RunStateText(GetStatus());
  // Sub-states 0 and 2 are not errors and add nothing to the text.
  if (HasSubStateError()) text += " (" + ResultCodeText(sub_state_) + ")";
  return CutText(text, 63);
}

// ---- the queue

bool TNodAgentTelegestion::IsTargetFree(const TNod* target) const {
  TNodFolderTelegestion* folder = AgentsFolder();
  if (folder == nullptr) return true;
  const int32_t now = GetUptime();
  for (TATAction* a = folder->FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next())) {
    // Actions of other agents are skipped, so they do not block the target for this one.
    if (a->Agent != this || a->Target != target) continue;
    if (a->Phase < kActionConfirmed) return false;
    // Both sides are uptime seconds. With InhibitUntil at 1600 the target is still blocked at 1599
    // and free at 1600; a confirmed action does not block it at all.
    if (a->Phase == kActionFailed && now < a->InhibitUntil) return false;
  }
  return true;
}

// Takes the latest end among this agent's actions for the target: ends of 500 and 800 give 800. A
// result of 0 does not mean the target is free, because an unfinished action blocks it in
// IsTargetFree without giving a time here.
int32_t TNodAgentTelegestion::HeldUntil(const TNod* target) const {
  TNodFolderTelegestion* folder = AgentsFolder();
  if (folder == nullptr) return 0;
  const int32_t now = GetUptime();
  int32_t until = 0;
  for (TATAction* a = folder->FirstAction(); a != nullptr; a = static_cast<TATAction*>(a->Next()))
    if (a->Agent == this && a->Target == target) until = std::max(until, a->HeldUntil(now));
  return until;
}

int32_t TNodAgentTelegestion::CountActions() const {
  TNodFolderTelegestion* folder = AgentsFolder();
  int32_t n = 0;
  for (TATAction* a = folder != nullptr ? folder->FirstAction() : nullptr; a != nullptr;
       a = static_cast<TATAction*>(a->Next()))
    if (a->Agent == this) ++n;
  return n;
}

// A link to a node of another class counts as no modem set.
TNod* TNodAgentTelegestion::GetModemSet() const {
  TNod* set = ResolveAlias(ChildById(kModemSet));
  return set != nullptr && set->IsOfClass(ClassTNodSet) ? set : nullptr;
}

// Counts links, not distinct clients: two links below the same client add 2.
int32_t TNodAgentTelegestion::CountClientLinks(const TNodClass& cls) {
  // The cursor belongs to the node, not to this loop. Saving it and putting it back lets the count
  // run inside another walk over the same links.
  const uint32_t saved = ListenerCursor();
  ResetListenerCursor();
  int32_t n = 0;
  TNod* link = nullptr;
  while (NextListenerOfClass(ClassTNodAliasTeleAgent, link))
    if (AncestorOfClass(link, cls) != nullptr) ++n;
  SetListenerCursor(saved);
  return n;
}
