// What the users ask of the parts of the system built after them or beside them: the event journal, the
// alarm agents, the week schedules and the key box. Each fills its hooks (or
// implements its interface) while it exists; until then the users work without it: no journal means no
// event ids to follow, no agents means no link can transmit, and so on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hook.h"
#include "tree/attributes/attributes.h"

class TBuffer;
class THTMLBuffer;
class TNod;

// The event journal.
struct TUserJournalHooks {
  // Serves the journal's delete fields ("EvKill", "EvKillAll") of the request.
  THook<void(THTMLBuffer& page)> HandleEventKillFields;
  // The journal grid of a user's page: the events of the groups after the id that carry the diffusion flag,
  // `lines` lines, no footer.
  THook<void(THTMLBuffer& page, const TAttribSet& groups, int32_t after_id, int lines)> WriteUserEvents;
};
extern TUserJournalHooks UserJournalHooks;

// The alarm agents.
struct TUserAgentHooks {
  // True when the node is an enabled alarm agent.
  THook<bool(TNod* agent)> IsEnabledAlarmAgent;
  // The grid of the actions queued for a user.
  THook<void(THTMLBuffer& page, TNod& user)> WriteQueuedActions;
  // Frees the queued actions whose target is the node or lies below it.
  THook<void(TNod& target)> DeleteActionsOf;
  // The choice of the alarm agent a diffusion link names: a select bound to the link's agent property.
  THook<void(THTMLBuffer& page, TNod& agent_link)> WriteAgentChoice;
  // True when the agent's medium needs a recipient address on the link (e-mail, SMS, pager): the link's
  // "Param" is then shown beside the agent.
  THook<bool(TNod* agent)> NeedsRecipientAddress;
  // The text saying until when a failed action of the agent holds the user (no new action for the user
  // before then); empty when nothing holds it.
  THook<std::string(TNod* agent, TNod& user)> HeldUntilText;
};
extern TUserAgentHooks UserAgentHooks;

// The key box: imports the key records that follow a user data package's header; false when refused.
extern THook<bool(TBuffer& records)> KeyBoxImportHook;

// The panel terminal: creates the user's panel profile (child 38) when `Visual2Ena` is set and frees it when
// it is cleared.
extern THook<void(TNod& user, bool enabled)> UserPanelProfileHook;

// The week schedule that selects a user's diffusion link (diffusion type 1). The week schedule class
// implements it.
class TDiffusionSchedule {
 public:
  virtual ~TDiffusionSchedule() = default;
  // The current output level (0: no link).
  virtual int CurrentLevel() const = 0;
  // Gives the levels these texts, level 0 first, adding or removing levels to match their number.
  virtual void NameLevels(const std::vector<std::string>& texts) = 0;
  // Writes the plan into the current page.
  virtual void WritePlan() = 0;
  // A field posted on the plan (code and second number of its name), by the user with that serial number.
  virtual void ApplyPlanField(int32_t code, int32_t second, std::string_view value, int32_t user_serial) = 0;
};
