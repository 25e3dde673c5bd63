// The alarm agents that call a computer collecting alarms over a PSTN data call: TNodATARTCPC (class id 114)
// calls a PC supervisor, TNodATARTCFerudo (class id 124) the Ferudo alarm-receiving supervisor. Both are
// PSTN call agents with three backup numbers and a choice of the protocol spoken once the modem link is up
// (0 none, 2 DORIX, 14 Tusca, 29 DORIX+). The call's record is of kind Mono-Server: the session on the call
// serves the computer, finds the call through the record's action id and reports on the call's step flag 0.
//
// Each attempt of a call dials the number its index names (0 the main number, 1..3 the backups); a retry
// moves the index on (3 wraps to 0), and an empty number is passed over without costing an attempt.
#pragma once

#include <cstdint>
#include <string>

#include "services/alarms/pstn_agent.h"

class TNodATARTCPC : public TNodAgentTARTC {
 public:
  enum : int32_t { kPhoneNumberAlt1 = 14, kPhoneNumberAlt2 = 15, kPhoneNumberAlt3 = 16, kProtocol = 17 };
  static constexpr uint32_t kClassId = 114;
  // The numbers of a call: the main one and the three backups.
  static constexpr uint8_t kNumbers = 4;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // A call of this agent's class for the user; the session on the call reads the events.
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;

  // The number of the index: 0 `PhoneNumber`, 1..3 the backups; empty for any other index.
  std::string NumberAt(uint8_t index) const;
  // The protocols a call may speak: 0, 2, 14 and 29.
  static TSet48 AcceptedProtocols();

 protected:
  // The backup numbers' rows and the protocol's choice, inside the call's "Parameters" section.
  void WriteCallParameterRows(THTMLBuffer& page) override;
  // The call of this class (the Ferudo agent makes its own).
  virtual TATAction* NewCall();

 private:
  std::string backup_[kNumbers - 1];
};

class TNodATARTCFerudo : public TNodATARTCPC {
 public:
  static constexpr uint32_t kClassId = 124;
  const TNodClass& Class() const override;

 protected:
  TATAction* NewCall() override;
};

// One call of a PC agent to one user for one journal event.
class TATActionTeleAlarmRTCPC : public TATActionTeleAlarmRTC {
 public:
  // The record of the call: the base's, then the number of the current index (the next non-empty one).
  void GetCallParameters(TConnectionRecord& record) override;
  // The next number: 0 to 1, 1 to 2, 2 to 3, 3 back to 0.
  void OnRetry() override;

  uint8_t NumberIndex = 0;
};

// The same call made by a Ferudo agent: its class tells the session that a Ferudo supervisor is called.
class TATActionTeleAlarmRTCFerudo : public TATActionTeleAlarmRTCPC {};

ORVO_NOD_CLASS(TNodATARTCPC);
ORVO_NOD_CLASS(TNodATARTCFerudo);
