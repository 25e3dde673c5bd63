// TNodAgentTAESPA (class id 122, "Media Type -> ESPA 4.4.4"): sends journal events as pager calls to a
// paging system over its connection `Cnx` (protocol 23, net/espa/session.h). Its action only opens the
// connection with the action's id in the record; the session on it fetches the user's next event as a call
// (the user link's address, the event through the template `HyperText`, the beep coding, call type, number
// of transmissions and priority), sends it and ends; an acknowledged call marks the event sent.
#pragma once

#include <cstdint>
#include <string>

#include "net/espa/session.h"
#include "services/alarms/action.h"
#include "services/alarms/alarm_agent.h"

class TNodConnexion;

class TNodAgentTAESPA : public TNodAgentTeleAlarm {
 public:
  enum : int32_t {
    kInfoBeep = kEspaSettingBeep,
    kCall = kEspaSettingCall,
    kSendCount = kEspaSettingSendCount,
    kPriority = kEspaSettingPriority,
    kHyperText = 17,
    kCnx = 18
  };
  enum : int32_t { kPageFormat = 4 };
  static constexpr uint32_t kClassId = 122;
  static constexpr int32_t kCountMin = 1;
  static constexpr int32_t kCountMax = 9;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  // Call type and number of transmissions stay within 1..9.
  void NodeChanged(TNod* node) override;
  bool NeedsRecipientAddress() const override { return true; }
  TSet48 GetProtocolSet() const override;
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;
  // Always a new call action for the user.
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;

  // The connection `Cnx` names, through its aliases; nullptr when it names none.
  TNodConnexion* Connexion() const;
  std::string MessageTemplate() const;
};

class TATActionTAESPA : public TATAction {
 public:
  // Without a target: 7. Waiting (also before a retry, once its delay is over): opens the agent's
  // connection, when closed, with the action's id (still closed afterwards: 9), and waits for the call.
  // Initializing while the connection is closed again, the session gone without a verdict: 9 (retried), or
  // confirmed when it found nothing left to send. Transmitted: confirmed, the event marked sent. A retryable
  // failure: a retry.
  void ExecuteStep() override;

  // ---- what the session reads and tells (TRemoteAction)
  // When waiting or initializing: the user's next event through the agent's template `HyperText` (255
  // characters); the action then waits in its initialization and keeps the event's id.
  bool RemoteNextMessage(std::string& text) override;
  // 8 "Error Param" (the paging system refused the call three times) ends the action for good: the same call
  // would only be refused again. Other results are retried while attempts are left.
  void RemoteActionFail(uint8_t result) override;

  int32_t EventId() const { return event_id_; }

 private:
  TNodAgentTAESPA* EspaAgent() const;

  int32_t event_id_ = 0;
};

ORVO_NOD_CLASS(TNodAgentTAESPA);
