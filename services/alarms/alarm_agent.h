// TNodAgentTeleAlarm: the base of the alarm agents, which turn journal events into transmissions to users.
// A user is served by an agent through a diffusion argument (services/users/user.h) whose "Agent" link
// (TNodAliasTeleAgent) names the agent. Every 100 ms the agent looks at one such link in turn; when that
// user has no transmission of the agent running or inhibited, it asks the journal for the next event the
// user should receive and has its medium make an action for it (CreateEventAction), or an idle action when
// there is none. An event older than OldOfEvent is marked sent without a transmission. A transmission that
// ends confirmed marks its event sent, so the next poll brings the next event; a failed one leaves the event
// pending, to be fetched again once the user's inhibition (DelayDisabled) has passed.
#pragma once

#include <cstdint>

#include "nodes/journal_event.h"
#include "services/alarms/agent.h"

class TATAction;
class TNodPropUserDiffArg;
class TNodUser;

class TNodAgentTeleAlarm : public TNodAgentTelegestion {
 public:
  enum : int32_t { kHoldOnError = 11, kOldOfEvent = 12 };
  static constexpr int32_t kOldOfEventMax = 31536000;
  static constexpr uint16_t kPeriodMs = 100;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void CyclicWork() override;
  void WriteParameterRows(THTMLBuffer& page) override;

  // ---- virtual operations added, in slot order
  // The action that transmits the event to the user; nullptr in the base.
  virtual TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                       const TJrnlEvent& event);
  // Called when the user has no event to receive (the record is empty); nullptr in the base.
  virtual TATAction* CreateIdleAction(TNodUser& user, TNodPropUserDiffArg& diff_arg, const TJrnlEvent& event);
  // Whether the medium needs a recipient address on the diffusion argument; false in the base.
  virtual bool NeedsRecipientAddress() const { return false; }

  bool HoldOnError() const { return hold_on_error_; }
  int32_t OldOfEvent() const { return old_of_event_; }

 protected:
  bool hold_on_error_ = true;
  int32_t old_of_event_ = 0;

 private:
  // Steps 2 to 4 of a run for one link.
  void ServeLink(TNod& link);

  uint32_t link_cursor_ = 0;  // the place in the agent's list of links, kept from run to run
};

ORVO_NOD_CLASS(TNodAgentTeleAlarm);
