// The actions that need a telephone line. TATActionTeleModem finds a free modem network (TNodNetU) for the
// action, honouring its agent's ModemSet; TATActionTeleAlarmData places a data call through that modem: it
// asks its subclass for the call record, hands it to the modem's dial connection ("CnxAT"), follows the call
// through dialling and connection, tells the subclass of the connection events (OnConnectionEvent) and
// releases the modem when the action leaves the call. The protocol spoken over the call is the business of
// the session that finds the action by the id in the record.
//
// Call states of one attempt: 0 idle (looking for a modem), 1 dialling, 2 connected, 3 over. A modem serves
// one action at a time: an action holds the modem it listens to. No usable modem within 60 s ends the
// attempt with 21 "No Modem", which sends the action back to waiting without counting an attempt.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/connection_record.h"
#include "services/alarms/action.h"

class TNod;
class TNodNetU;
struct TNodClass;

class TATActionTeleModem : public TATAction {
 public:
  // How long an attempt may wait for a free modem (s).
  static constexpr int32_t kModemWait = 60;

  ~TATActionTeleModem() override;

  // ---- virtual operations added, in slot order
  // May this modem serve the action now; false in the base.
  virtual bool IsModemUsable(TNodNetU* modem, TNod* modem_set);
  // May the action look for a modem now; true in the base.
  virtual bool MayTakeModem(const TNodClass& cls);

  // A usable modem of the class: the hardware node's children and the resource folder's tree, the group
  // that served last tried first, each candidate at most once; nullptr when none.
  TNodNetU* FindModem(const TNodClass& cls);
  // The modem the action holds (listens to); nullptr when none.
  TNodNetU* HeldModem() const { return modem_; }
  // Whether another action holds the modem.
  bool IsModemHeldByOther(const TNodNetU* modem) const;

 protected:
  void ArmModemWait();
  bool IsModemWaitExpired() const;
  // Listens to the modem; true when the action now holds it.
  bool HoldModem(TNodNetU* modem);
  // Stops listening to the held modem.
  void StopHoldingModem();

 private:
  void ModemEvent(TNod* node, int kind);

  int32_t modem_wait_ = 0;  // uptime deadline
  TNodNetU* modem_ = nullptr;
};

// Call states.
enum : uint8_t { kCallIdle = 0, kCallDialling = 1, kCallConnected = 2, kCallOver = 3 };
// Kinds of OnConnectionEvent.
enum : int { kCallEventLost = 0, kCallEventConnected = 1, kCallEventData = 2 };

class TATActionTeleAlarmData : public TATActionTeleModem {
 public:
  // Retry delay handed to the dial connection (s).
  static constexpr int32_t kDialRetryDelay = 10;

  // A held modem has its link closed with the action's result.
  ~TATActionTeleAlarmData() override;

  void OnPhaseChanged() override;
  void ExecuteStep() override;
  // By call state: the modem search or the wait before a retry, the number called, "Communication", the
  // result text.
  std::string GetStatusText() override;
  // Ready, with its dial connection, in the agent's set when it has one, and held by no other action.
  bool IsModemUsable(TNodNetU* modem, TNod* modem_set) override;

  // ---- virtual operations added, in slot order
  // Fills the call record; the base clears it.
  virtual void GetCallParameters(TConnectionRecord& record);
  // kCallEventLost, kCallEventConnected, or kCallEventData on every step while connected; empty in the base.
  virtual void OnConnectionEvent(int kind) { (void)kind; }
  // May the call be placed now; true in the base.
  virtual bool IsReadyToCall() { return true; }

  uint8_t CallState() const { return call_state_; }
  bool DataPhase() const { return data_phase_; }
  const TConnectionRecord& CallRecord() const { return record_; }

 private:
  void StepIdle();
  void ReleaseHeldModem();

  uint8_t call_state_ = kCallIdle;
  bool data_phase_ = false;
  bool release_pending_ = false;
  TConnectionRecord record_;
};
