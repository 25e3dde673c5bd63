// TNodAgentTeleReleve (class id 116): calls remote telemetry sites (TNodRessIESiteTele) over the telephone
// network to collect their journal, status and history lines with a peer protocol (DORIX, ZOP or DORIX+).
// A site asks to be called (its command or its call input), or the agent's `Call` link asks for every
// callable site at once. One call of one site is one TATActionTeleReleve: a data call whose step flags list
// what is to be collected; the protocol session marks each item (MarkTeleCollectionStep) and the call ends
// when nothing is pending. The action reports its progress into the site's agent-status properties.
#pragma once

#include <cstdint>
#include <string>

#include "services/alarms/agent.h"
#include "services/alarms/modem_action.h"

class TNodRessIESiteTele;

class TNodAgentTeleReleve : public TNodAgentTelegestion {
 public:
  enum : int32_t { kProtocol = 11, kCall = 12, kJrnl = 13, kStatus = 14, kLine = 15, kNbModemDispo = 16 };
  static constexpr uint32_t kClassId = 116;
  static constexpr uint16_t kPeriodMs = 100;
  // Links examined by one run at most.
  static constexpr int kLinksPerRun = 11;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void CyclicWork() override;
  TSet48 GetProtocolSet() const override;
  void WriteTabContent(THTMLBuffer& page) override;

  // While enabled: a call of every callable site that has no unfinished call of this agent.
  void CallAllSites();

  uint8_t Protocol() const { return protocol_; }
  bool CollectJournal() const { return jrnl_; }
  bool CollectStatus() const { return status_; }
  bool CollectLines() const { return line_; }

 private:
  uint8_t protocol_ = 0;
  bool jrnl_ = true;
  bool status_ = true;
  bool line_ = true;
  int8_t nb_modem_dispo_ = 0;
  uint32_t link_cursor_ = 0;
};

// Step flags of a call beside those of action.h: the ZOP check and the end of the exchange.
enum : int { kStepFlagZop = 5, kStepFlagExchangeEnd = 12 };

class TATActionTeleReleve : public TATActionTeleAlarmData {
 public:
  // How long a call stays listed unless it finishes earlier (s).
  static constexpr int32_t kKeepCall = 28800;
  // The flags a call may carry (the last one is the peer's).
  static constexpr int kCallFlags = 15;

  // The site is the target; the flags of what is collected are asked; the site shows the call.
  void Create(TNodAgentTeleReleve* agent, TNodRessIESiteTele* site);

  // The agent's protocol, the site's identity, password, remote identity, kind (as call mode) and number.
  void GetCallParameters(TConnectionRecord& record) override;
  // Lost with an item pending: 15. In the data phase: a new call request of the site keeps the call; else
  // it ends once nothing is pending.
  void OnConnectionEvent(int kind) override;
  // Another due call of the agent waiting for a modem with fewer attempts (or as many and due first) goes
  // first.
  bool IsReadyToCall() override;
  void ExecuteStep() override;
  // The data-call text and the step flags.
  std::string GetStatusText() override;

  // The status text, phase, dates and attempts into the site.
  void ReportToSite();

 private:
  bool HasPendingItem(bool with_failed) const;

  bool asked_again_ = false;
  bool final_reported_ = false;
};

// For the peer protocols: marks collection item `step` (a step flag) of a call with the state (running,
// done or failed). An item the call does not ask for stays hidden; a failed item stays failed.
void MarkTeleCollectionStep(TATAction* action, int step, uint8_t state);

ORVO_NOD_CLASS(TNodAgentTeleReleve);
