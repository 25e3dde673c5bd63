// TNodATTCPIP (class id 127): the alarm agent that hands a user's journal events to a central site over an
// IP connection, through a main (`Cnx1`) and a secondary (`Cnx2`) connection, alternating between them from
// one attempt to the next and falling back at once to the other when the chosen one cannot be used. The
// agent formats nothing: its action opens the connection with the action's id in the connection record, and
// the session on it finds the action, sends the user's events and reports on the action's first step flag
// (1 requested, 2 running, 3 confirmed, 4 refused). The alarm-receiver agent (sia_agent.h) derives from it.
#pragma once

#include <cstdint>
#include <string>

#include "services/alarms/action.h"
#include "services/alarms/alarm_agent.h"

class TNodConnexion;

class TNodATTCPIP : public TNodAgentTeleAlarm {
 public:
  enum : int32_t { kCnx1 = 13, kCnx2 = 14 };
  static constexpr uint32_t kClassId = 127;
  // An event is handed over once it is this old (s), so that its origin site had time to settle.
  static constexpr int32_t kHoldBack = 60;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  TSet48 GetProtocolSet() const override;
  void WriteTabContent(THTMLBuffer& page) override;
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;

  // The connection of choice 0 (`Cnx1`) or 1 (`Cnx2`) when it can be used now: a TCP connection, enabled,
  // closed; else nullptr.
  TNodConnexion* UsableConnexion(uint8_t choice) const;
  // The connection of the choice as the link names it (usable or not), else nullptr.
  TNodConnexion* ChoiceConnexion(uint8_t choice) const;
};

class TATActionTCPIP : public TATAction {
 public:
  TATActionTCPIP() = default;
  ~TATActionTCPIP() override;

  // As the base; without a user target, a journal or an agent the action ends at once with 8.
  void Create(TNodATTCPIP* agent, TNod* diff_arg, TNod* user);
  void ExecuteStep() override;

  uint8_t ConnexionChoice = 0;  // 0 `Cnx1`, 1 `Cnx2`
  TNodConnexion* Connexion() const { return cnx_; }

 private:
  void Open(bool retry);
  void Release();
  void ClosingCheck();
  void ConnexionEvent(TNod* node, int kind);

  TNodConnexion* cnx_ = nullptr;
};

ORVO_NOD_CLASS(TNodATTCPIP);
