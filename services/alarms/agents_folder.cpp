/*
 * Keeps the queued actions in a doubly linked list, steps them in turn and gives other parts of
 * the system access to them through hooks. AddAction links an action at the tail, QueuePass works
 * at the cursor, and RemoveAction repairs head, tail and cursor when an action leaves. The walks
 * that abort or delete rely on this, so they read the successor before they touch an action. The
 * hook functions are free functions that go through AgentsFolder() and cope with there being no
 * folder.
 */
#include "services/alarms/agents_folder.h"

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "net/smtp/smtp_client.h"
#include "nodes/class_factory.h"
#include "services/alarms/action.h"
#include "services/alarms/agent.h"
#include "services/alarms/agent_grids.h"
#include "services/alarms/alarm_agent.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/mail_agent.h"
#include "services/users/user.h"
#include "services/users/user_hooks.h"

ORVO_NOD_CLASS_DEFINE(TNodFolderTelegestion, TNodMajor,
                      NodInfo(kKindNil, kClassIdAgentsFolder, kPicAgentsFolder, kTextAgentsFolderClass));

namespace {

// Set by the first folder that reaches its create stage; a later one does not replace it. It is
// cleared together with the hooks, so the two change state as a pair.
TNodFolderTelegestion* TheAgentsFolder = nullptr;

// Hook ids are unsigned while the queue's are int32_t: an id above INT32_MAX, such as 4294967295,
// is turned down here instead of being cast to -1.
TRemoteAction* FindRemoteAction(uint32_t id) {
  TNodFolderTelegestion* folder = AgentsFolder();
  return folder != nullptr && id <= INT32_MAX ? folder->FindActionById(static_cast<int32_t>(id)) : nullptr;
}

// The cast also filters by kind: the id of an action that is not an e-mail action gives nullptr,
// just like an unknown id.
TMail* ActionMail(uint32_t id) {
  TNodFolderTelegestion* folder = AgentsFolder();
  auto* action = folder != nullptr && id <= INT32_MAX
                     ? dynamic_cast<TATActionTeleAlarmMail*>(folder->FindActionById(static_cast<int32_t>(id)))
                     : nullptr;
  return action != nullptr ? action->GetMail() : nullptr;
}

bool IsEnabledAlarmAgent(TNod* node) {
  auto* agent = dynamic_cast<TNodAgentTeleAlarm*>(node);
  return agent != nullptr && agent->Value();
}

void WriteQueuedActions(THTMLBuffer& page, TNod& user) {
  WriteActionGrid(page, nullptr, &user, page.UserLevel >= 3);
}

void DeleteActionsOf(TNod& node) {
  if (TNodFolderTelegestion* folder = AgentsFolder()) folder->DeleteActionsBelow(node);
}

// The empty set means no filter by protocol, so the choice lists the alarm agents of any protocol.
void WriteUserAgentChoice(THTMLBuffer&, TNod& link) {
  if (TNodFolderTelegestion* folder = AgentsFolder())
    folder->WriteAgentChoice(link, ClassTNodAgentTeleAlarm, TSet48{});
}

bool NeedsRecipientAddress(TNod* node) {
  auto* agent = dynamic_cast<TNodAgentTeleAlarm*>(node);
  return agent != nullptr && agent->NeedsRecipientAddress();
}

// HeldUntil gives 0 when the user is not held, which becomes an empty text here.
std::string HeldUntilText(TNod* node, TNod& user) {
  auto* agent = dynamic_cast<TNodAgentTelegestion*>(node);
  const int32_t held = agent != nullptr ? agent->HeldUntil(&user) : 0;
  return held != 0 ? GetText(kTextHeldUntil) + " " + FormatSecs(held, 2) : std::string();
}

// Each hook installed here needs its Remove in RemoveServices, or it would still be called after
// the folder has gone.
void InstallServices() {
  RemoteActionHooks.FindById.Install(&FindRemoteAction);
  SmtpActionMailHook.Install(&ActionMail);
  UserAgentHooks.IsEnabledAlarmAgent.Install(&IsEnabledAlarmAgent);
  UserAgentHooks.WriteQueuedActions.Install(&WriteQueuedActions);
  UserAgentHooks.DeleteActionsOf.Install(&DeleteActionsOf);
  UserAgentHooks.WriteAgentChoice.Install(&WriteUserAgentChoice);
  UserAgentHooks.NeedsRecipientAddress.Install(&NeedsRecipientAddress);
  UserAgentHooks.HeldUntilText.Install(&HeldUntilText);
}

void RemoveServices() {
  RemoteActionHooks.FindById.Remove();
  SmtpActionMailHook.Remove();
  UserAgentHooks.IsEnabledAlarmAgent.Remove();
  UserAgentHooks.WriteQueuedActions.Remove();
  UserAgentHooks.DeleteActionsOf.Remove();
  UserAgentHooks.WriteAgentChoice.Remove();
  UserAgentHooks.NeedsRecipientAddress.Remove();
  UserAgentHooks.HeldUntilText.Remove();
}

// A nullptr is a wildcard, so two of them match every action. FindAction, AbortActions and
// DeleteActions therefore return early on that pair.
bool Matches(const TATAction& action, const TNodAgentTelegestion* agent, const TNod* target) {
  return (agent == nullptr || action.Agent == agent) && (target == nullptr || action.Target == target);
}

TATAction* NextOf(const TATAction* action) {
  return static_cast<TATAction*>(action->Next());
}

}  // namespace

TNodFolderTelegestion* AgentsFolder() {
  return TheAgentsFolder;
}

// Repeats the work of the free stage for a folder destroyed without it; after that stage the queue
// is empty and the global pointer no longer names this folder.
TNodFolderTelegestion::~TNodFolderTelegestion() {
  FreeAllActions();
  if (TheAgentsFolder == this) {
    TheAgentsFolder = nullptr;
    RemoveServices();
  }
}

uint32_t TNodFolderTelegestion::GetIconPos() const {
  return kPicAgentsFolder;
}

void TNodFolderTelegestion::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      if (TheAgentsFolder == nullptr) {
        TheAgentsFolder = this;
        InstallServices();
      }
      break;
    case kNodStageStart:
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupParametering, 3, 0, 0, kTextRemoteManagement));
      SetCyclic(true);
      break;
    // Only the global folder steps its queue; another instance gets the stage but does nothing in
    // it.
    case kNodStageRun:
      if (TheAgentsFolder == this) QueuePass();
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      break;
    case kNodStageFree:
      FreeAllActions();
      if (TheAgentsFolder == this) {
        TheAgentsFolder = nullptr;
        RemoveServices();
      }
      break;
    default:
      break;
  }
}

// ---- the queue

int32_t TNodFolderTelegestion::AddAction(TATAction& action) {
  // In an empty queue the action has no predecessor, so it is linked alone and becomes the head
  // too.
  if (tail_ != nullptr)
    action.LinkAfter(tail_);
  else
    head_ = static_cast<TATAction*>(action.Link(nullptr, true));
  tail_ = &action;
  ++count_;
  // The first id is 1, which leaves 0 free to mean no action. The counter does not go back when an
  // action is removed.
  return ++last_id_;
}

void TNodFolderTelegestion::RemoveAction(TATAction& action) {
  // Cursor and tail are moved while the action's links still hold; Unlink comes last. With A, B, C
  // queued and the cursor on C, removing C leaves the cursor at nullptr and the tail on B.
  if (cursor_ == &action) cursor_ = NextOf(&action);
  if (tail_ == &action) tail_ = static_cast<TATAction*>(action.Prev());
  head_ = static_cast<TATAction*>(action.Unlink(head_));
  --count_;
}

TATAction* TNodFolderTelegestion::FindActionById(int32_t id) const {
  if (id == 0) return nullptr;
  // The action a session asks for is mostly the one the queue stepped last, just before the cursor, or the
  // newest one: those are looked at first, then the whole queue.
  TATAction* stepped = cursor_ != nullptr ? static_cast<TATAction*>(cursor_->Prev()) : tail_;
  // With ids 5, 6, 7 queued and the cursor on 7, this tries 6, then 7, before the full walk from
  // 5. With the cursor on the head there is no stepped action, hence the test for nullptr.
  for (TATAction* likely : {stepped, tail_})
    if (likely != nullptr && likely->Id == id) return likely;
  for (TATAction* a = head_; a != nullptr; a = NextOf(a))
    if (a->Id == id) return a;
  return nullptr;
}

// Returns the match nearest the head, that is the oldest. As an example of the phase set, 6 (bits
// 1 and 2) accepts an action in phase 1 or 2 and passes over one in phase 3.
TATAction* TNodFolderTelegestion::FindAction(const TNodAgentTelegestion* agent, const TNod* target,
                                             uint8_t phases) const {
  if (agent == nullptr && target == nullptr) return nullptr;
  for (TATAction* a = head_; a != nullptr; a = NextOf(a))
    if (Matches(*a, agent, target) && (phases == 0 || (phases & (1u << a->Phase)) != 0)) return a;
  return nullptr;
}

void TNodFolderTelegestion::AbortActions(const TNodAgentTelegestion* agent, const TNod* target) {
  if (agent == nullptr && target == nullptr) return;
  for (TATAction* a = head_; a != nullptr;) {
    TATAction* next = NextOf(a);
    if (Matches(*a, agent, target)) a->FinishWithError(kResultAbort, "");
    a = next;
  }
}

void TNodFolderTelegestion::DeleteActions(const TNodAgentTelegestion* agent, const TNod* target) {
  if (agent == nullptr && target == nullptr) return;
  for (TATAction* a = head_; a != nullptr;) {
    // Read before the deletion, since the action's links are gone after it.
    TATAction* next = NextOf(a);
    if (Matches(*a, agent, target)) delete a;
    a = next;
  }
}

void TNodFolderTelegestion::DeleteActionsBelow(const TNod& node) {
  for (TATAction* a = head_; a != nullptr;) {
    TATAction* next = NextOf(a);
    bool below = false;
    // Climbs from the target to the root and starts at the target itself, so actions aimed at the
    // node count as well. An action without a target is left alone.
    for (const TNod* n = a->Target; n != nullptr && !below; n = n->Parent()) below = n == &node;
    if (below) delete a;
    a = next;
  }
}

// The loop ends only because deleting the head makes RemoveAction move head_ to the next action.
void TNodFolderTelegestion::FreeAllActions() {
  while (head_ != nullptr) delete head_;
  cursor_ = nullptr;
}

// KeepUntil is inclusive: with 500 the action is still kept at uptime 500 and freed at 501.
// NextAttempt is inclusive too, so 500 allows the step at 500.
void TNodFolderTelegestion::QueuePass() {
  const int32_t now = GetUptime();
  if (cursor_ != nullptr &&
      (now > cursor_->KeepUntil || cursor_->Agent == nullptr || cursor_->Target == nullptr))
    delete cursor_;  // the cursor moves on to its successor
  if (cursor_ != nullptr && now >= cursor_->NextAttempt && cursor_->Agent != nullptr &&
      cursor_->Agent->Value())
    cursor_->ExecuteStep();
  // Reads cursor_ afresh instead of a pointer saved before the step, because RemoveAction may have
  // moved it meanwhile.
  cursor_ = cursor_ != nullptr ? NextOf(cursor_) : head_;
}

// ---- agents

TNodAgentTelegestion* TNodFolderTelegestion::CreateAgent(uint32_t class_id) {
  // The class id can come from a page parameter, so placeholders, classes without a creator,
  // system-only classes and classes that are not agents are refused before anything is made.
  const TNodClass& cls = NodClassById(class_id);
  if (cls.Placeholder || cls.Creator == nullptr || NodClassIsSystemOnly(cls) ||
      !NodClassInherits(&cls, ClassTNodAgentTelegestion))
    return nullptr;
  TNod* made = TNod::Create(cls, MakeFreeNumberedName("T", 3), this);
  // A folder already starting or running has the new agent's start stage run here; in other states
  // the agent is only created.
  if (made != nullptr && State() >= kNodStateStarting && State() <= kNodStateRunning)
    made->RunStage(kNodStageStart);
  return dynamic_cast<TNodAgentTelegestion*>(made);
}
