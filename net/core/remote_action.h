// What the communication framework sees of a queued remote-management action (an alarm transmission, a call
// of a remote site): the action that opened a connection puts its id into the connection record, and the
// protocol sessions on that connection find it again by that id (TNetSocket::GetAction) to read the node it
// works for. The action queue lies above the framework: it implements the interface and installs the
// look-up once while it exists; without it no session has an action.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"

class TNod;

class TRemoteAction {
 public:
  // The id the queue gave the action (1, 2, 3 ...).
  virtual uint32_t RemoteActionId() const = 0;
  // The node the action works for (a user, a remote site), nullptr once that node is gone.
  virtual TNod* RemoteActionTarget() const = 0;
  // Whether the action is still under way (neither confirmed nor failed).
  virtual bool RemoteActionUnderWay() const { return false; }
  // The name under which the action presents the system to the station it calls; empty when it has none.
  virtual std::string RemoteActionSiteName() { return {}; }

  // What a session that transmits a user's events over the action's connection reads and tells: the
  // pager and message protocols, the central-site transfer. The user's side (its diffusion groups, its last
  // transmitted event, an event marked sent) is the session's user (TUserAccount, nodes/users.h).
  //
  // The state of the exchange (the action's first step flag: 1 connected, 2 running, 3 confirmed,
  // 4 refused) and its change.
  virtual uint8_t RemoteExchangeState() const { return 0; }
  virtual void SetRemoteExchangeState(uint8_t state) { (void)state; }
  // The peer spoke: the call's exchange watchdog starts again.
  virtual void RemoteExchangeSeen() {}
  // The transfer is complete: the action is confirmed.
  virtual void RemoteActionConfirm() {}
  // The peer took the message: the action waits for its confirmation.
  virtual void RemoteMessageTransmitted() {}
  // The exchange failed: the action ends with the result (retried or not, as its medium decides).
  virtual void RemoteActionFail(uint8_t result) { (void)result; }
  // The recipient's address on the action's diffusion link (a mobile number, a pager id); empty without one.
  virtual std::string RemoteRecipient() const { return {}; }
  // The message template of the action's agent; false when the action has no agent or the agent has none.
  virtual bool RemoteMessageTemplate(std::string& text) const {
    (void)text;
    return false;
  }
  // Takes the user's next event for the exchange and gives its text through the agent's template: the
  // action then waits in its initialization and keeps the event (marked sent at the confirmation). False
  // when nothing is left to send; the action may have ended meanwhile (no user, journal or agent).
  virtual bool RemoteNextMessage(std::string& text) {
    text.clear();
    return false;
  }
  // A number the action's agent sets for the exchange (a protocol names the ids it reads: the agent keeps
  // them as its properties of those ids); 0 without an agent or such a setting.
  virtual int32_t RemoteAgentSetting(int32_t id) const {
    (void)id;
    return 0;
  }
  // The password the agent logs in with at the peer: a secret, never traced nor shown; empty without one.
  virtual std::string RemoteAgentPassword() const { return {}; }

 protected:
  ~TRemoteAction() = default;
};

struct TRemoteActionHooks {
  // The queued action with the id; nullptr for 0, for an id no action has, or without a queue.
  THook<TRemoteAction*(uint32_t id)> FindById;
};
extern TRemoteActionHooks RemoteActionHooks;
