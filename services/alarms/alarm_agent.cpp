/*
 * Polls the links that name the agent, one per run, and decides what the user behind each link
 * should get. CyclicWork picks the link and ServeLink climbs from it to the diffusion argument and
 * the user, then asks for the user's next event. That event is handed to CreateEventAction, which
 * derived classes override, or marked sent when it is too old. The two settings are plain members,
 * reached as child properties by id.
 */
#include "services/alarms/alarm_agent.h"

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/users/user.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleAlarm, TNodAgentTelegestion, NodInfoDefault(kKindBoolean, 0), nullptr);

namespace {

// The search begins at the parent, so the node itself is not a candidate; nullptr when the root is
// passed without a match.
template <class T>
T* NearestAncestor(TNod& node) {
  for (TNod* p = node.Parent(); p != nullptr; p = p->Parent())
    if (auto* found = dynamic_cast<T*>(p)) return found;
  return nullptr;
}

}  // namespace

void TNodAgentTeleAlarm::HandleStage(uint8_t stage) {
  TNodAgentTelegestion::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // A target class is what makes the agent's page offer the clients tab, here with users.
  TargetClass = &ClassTNodUser;
  hold_on_error_ = true;
  old_of_event_ = 0;
  link_cursor_ = 0;
  DeclareProperty(kHoldOnError, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kOldOfEvent, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

// A further property needs its case here and in GetChildValue and SetChildValue, besides its
// declaration at the create stage; other ids go on to the base class.
std::string TNodAgentTeleAlarm::GetChildName(int32_t id) const {
  switch (id) {
    case kHoldOnError:
      return "HoldOnError";
    case kOldOfEvent:
      return "OldOfEvent";
    default:
      return TNodAgentTelegestion::GetChildName(id);
  }
}

bool TNodAgentTeleAlarm::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHoldOnError:
      ValueFromBool(value, hold_on_error_);
      return true;
    case kOldOfEvent:
      ValueFromLong(value, old_of_event_);
      return true;
    default:
      return TNodAgentTelegestion::GetChildValue(id, value);
  }
}

// The limits match the clamp in SetChildValue and must change with it.
bool TNodAgentTeleAlarm::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kOldOfEvent, 0, kOldOfEventMax},
  };
  return FindChildRange(kRanges, id, range) || TNodAgentTelegestion::GetChildRange(id, range);
}

bool TNodAgentTeleAlarm::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHoldOnError:
      StoreChildBoolean(*this, id, value, hold_on_error_);
      return true;
    case kOldOfEvent:
      // Out-of-range input is clamped, not refused: -5 is stored as 0 and 40000000 as 31536000.
      StoreChildLongClamped(*this, id, value, old_of_event_, 0, kOldOfEventMax);
      return true;
    default:
      return TNodAgentTelegestion::SetChildValue(id, value);
  }
}

void TNodAgentTeleAlarm::CyclicWork() {
  TJournal* journal = RunningJournal();
  if (journal != nullptr && journal->IsLoaded()) {
    // The agent's own place in its list of links; others may walk the list between two runs.
    SetListenerCursor(link_cursor_);
    TNod* link = nullptr;
    const bool found = NextListenerOfClass(ClassTNodAliasTeleAgent, link);
    // At the end of the list this run serves nobody, and the next one starts again at the first
    // link.
    if (!found) ResetListenerCursor();
    // Saved before ServeLink, whose calls might move the shared cursor.
    link_cursor_ = ListenerCursor();
    if (found) ServeLink(*link);
  }
  // Set on every run, also when the journal is not loaded yet, so polling goes on.
  SetCyclePeriod(*this, kPeriodMs);
}

void TNodAgentTeleAlarm::ServeLink(TNod& link) {
  TNodPropUserDiffArg* diff_arg = NearestAncestor<TNodPropUserDiffArg>(link);
  if (diff_arg == nullptr || !DiffArgIsActive(*diff_arg, hold_on_error_)) return;
  TNodUser* user = NearestAncestor<TNodUser>(*diff_arg);
  if (user == nullptr || !IsTargetFree(user)) return;
  TJrnlEvent event;
  if (!user->NextEventToSend(event, old_of_event_)) {
    CreateIdleAction(*user, *diff_arg, event);
    return;
  }
  // At time 100000 with a maximum age of 3600 the limit is 96400: an event dated 96399 is marked
  // sent, one dated 96400 is still transmitted. An age of 0 sets the limit to 0, which switches
  // the check off for ordinary dates. One event is handled per visit, so a backlog of old ones
  // shrinks step by step.
  const int32_t limit = old_of_event_ != 0 ? NowLocal() - old_of_event_ : 0;
  if (event.DateOrg < limit)
    user->MarkEventSent(event.ID);  // too old to be worth a transmission
  else
    CreateEventAction(*user, *diff_arg, event);
}

// Without an override no action results, and ServeLink leaves the event unmarked.
TATAction* TNodAgentTeleAlarm::CreateEventAction(TNodUser&, TNodPropUserDiffArg&, const TJrnlEvent&) {
  return nullptr;
}

TATAction* TNodAgentTeleAlarm::CreateIdleAction(TNodUser&, TNodPropUserDiffArg&, const TJrnlEvent&) {
  return nullptr;
}

// Called while the right-hand table of the Parameters tab is open, so it must write table rows
// only.
void TNodAgentTeleAlarm::WriteParameterRows(THTMLBuffer& page) {
  TNodAgentTelegestion::WriteParameterRows(page);
  page.WriteChildTextInputRowById(kTextOldOfEvent, kOldOfEvent, 10);
  page.WriteLabelCheckBoxRow(GetText(kTextHoldOnError), page.WritePermission, ChildById(kHoldOnError));
}
