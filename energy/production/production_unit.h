// TNodRessUP, the production unit (class 168): drives one generating unit (an engine with its generator)
// from its command sequence `Cmd` (energy/production/sequence.h). Once a second it gives the engine 10 s
// start and stop pulses (Run, Stop), authorises the preheat (CanPreheat), waits for the engine's running
// (Return) and preheat (Ready) confirmations with time-outs and retries, goes to a fault that must be
// acknowledged, counts the running time and works out the power set-point and the performance ratio.
//
// Its step state (RunID) walks, with nothing linked and Cmd Work from Stop:
//   -30 boot -> -10 init -> 10/0 stopped -> 40, 50 preheat -> 60 sleep -> 70, 80 Run pulse -> 90 -> 100 work
// A fault (-80 abort, -70 discordance) gives a 10 s stop pulse when the engine may run (-60), then waits
// for an acknowledgement in -50 (the Ack input or the page's button) and starts again from -10.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "energy/production/sequence.h"
#include "kernel/fields.h"
#include "resources/resource.h"
#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids: pins 35..52, properties 53..62.
enum : int32_t {
  kUPUnavailable = 35,
  kUPReturn = 36,
  kUPReady = 37,
  kUPAbort = 38,
  kUPAck = 39,
  kUPWarning = 40,
  kUPPowerWanted = 41,
  kUPInstantPower = 42,
  kUPCoupling = 43,
  kUPClear = 44,
  kUPRun = 45,
  kUPStop = 46,
  kUPCanPreheat = 47,
  kUPPowerSP = 48,
  kUPRunID = 49,
  kUPRunTime = 50,
  kUPTotalRunTime = 51,
  kUPPerfRatio = 52,
  kUPCmd = 53,
  kUPAvailability = 54,
  kUPStatus = 55,
  kUPMode = 56,
  kUPPowerCapacity = 57,
  kUPRunTimeMin = 58,
  kUPReturnRun = 59,
  kUPReturnStop = 60,
  kUPDelayPreheat = 61,
  kUPRetryMax = 62,
};

// Step states (RunID).
enum : int8_t {
  kUPStateFaultAbort = -80,
  kUPStateFaultDiscordance = -70,
  kUPStateFaultStopPulse = -60,
  kUPStateFaultWaitAck = -50,
  kUPStateFaultAcked = -40,
  kUPStateBoot = -30,
  kUPStateUnavailable = -20,
  kUPStateInit = -10,
  kUPStateStopped = 0,
  kUPStateStopCommand = 10,
  kUPStateStopPulse = 20,
  kUPStateStopWait = 30,
  kUPStatePreheat = 40,
  kUPStatePreheating = 50,
  kUPStateSleep = 60,
  kUPStateRunCommand = 70,
  kUPStateRunPulse = 80,
  kUPStateRunWait = 90,
  kUPStateRunning = 100,
};

// Working phases.
enum : uint8_t {
  kUPPhaseBoot = 0,
  kUPPhaseStop = 1,
  kUPPhasePreheat = 2,
  kUPPhaseSleep = 3,
  kUPPhaseWork = 4,
  kUPPhaseFault = 5,
  kUPPhaseUnavailable = 6,
  kUPPhaseAskRun = 7,
  kUPPhaseAskStop = 8,
};
enum : uint8_t { kUPFaultNone = 0, kUPFaultAbort = 1, kUPFaultDiscordance = 2 };

// Page codes: the tabs and the command popups; the posted actions.
enum : int32_t {
  kUPTabStatus = 10,
  kUPTabCommands = 11,
  kUPTabParameters = 13,
  kUPTabStatusFormat = 39,
  kUPPopupStop = 1042,
  kUPPopupSleep = 1043,
  kUPPopupWork = 1044,
};
enum : int32_t { kUPActionOk = 1, kUPActionAck = 2 };

constexpr int32_t kUPPulseSeconds = 10;
constexpr int32_t kUPBootUptime = 10;
constexpr int32_t kUPWorkDurationMax = 126230400;
constexpr uint32_t kUPMegawatt = 136;

class TNodPTC_UnitOfProd;

class TNodRessUP : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void AfterDuplicate(TNod* source) override;
  void RefreshCompanions() override;
  void Process() override;
  std::string GetStateText() override;
  std::string GetShortStatus() override;
  void GetKindRecord(TKindRecord& record) override;
  // The store of class 19 and its fields.
  int32_t GetZCARecordKind() override;
  void DescribeZCARecord(TNod& companion) override;
  void BindZCAInputs(TNod& companion) override;
  bool GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) override;
  // The planned-command companion 726 (energy/production/unit_commands.h).
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  bool HasPTCommands() override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  uint8_t GetPTCQuality() override;
  // The sprite (energy/production/production_sprite.h).
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  // Pages (energy/production/production_unit_pages.cpp).
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WritePage() override;

  TNodUPSequence* Cmd() const;
  int8_t StepState() const { return state_; }
  uint8_t Phase() const { return phase_; }
  int32_t PhaseTime() const { return phase_time_; }
  uint8_t FaultKind() const { return fault_kind_; }
  int8_t FaultState() const { return fault_state_; }
  int8_t Attempts() const { return attempts_; }
  int8_t RetryMax() const { return retry_max_; }
  bool RunOut() const { return run_; }
  bool StopOut() const { return stop_; }
  bool CanPreheat() const { return can_preheat_; }
  double PowerSP() const { return power_sp_; }
  double PerfRatio() const { return perf_ratio_; }
  double PowerCapacity() const { return power_capacity_; }
  int32_t RunTime() const { return run_time_; }
  int32_t TotalRunTime() const { return total_run_time_; }
  int32_t RunTimeMin() const { return run_time_min_; }
  bool Available() const { return availability_; }
  bool ShedMode() const { return mode_; }
  bool AckPending() const { return ack_pending_; }
  // The power unit key (134..137) of PowerCapacity.
  uint32_t PowerUnitKey() const;
  // The power unit is shown as text once the data center knows the unit (a planned-command companion, or a
  // store with its identity).
  bool PowerUnitFixed() const;
  TNodPTC_UnitOfProd* UnitCompanion() const;
  // The nine arguments of the status template.
  TTemplateArgs StatusArgs();
  static std::string PhaseText(uint8_t phase);
  // The step text of a state (the table of the step machine).
  std::string StepText(int8_t state);
  // The coupling text ("---" without the pin).
  std::string CouplingText();
  // The popup settings.
  bool PopupDefinitive() const { return definitive_; }
  int32_t PopupWorkDuration() const { return work_duration_; }
  bool PopupReturnSleep() const { return return_sleep_; }

 private:
  void Step(int32_t now);
  void StepBody(int32_t now, uint8_t cmd);
  // Guards; false ends the step.
  bool GuardAvailable();
  bool GuardNotAborted();
  bool GuardReturnIs(bool expected);
  void RaiseFault(uint8_t kind);
  void SetState(int8_t state);
  void SetPhase(uint8_t phase);
  void SetOutput(int32_t id, bool on, bool& field);
  void SetSimulatedReturn(bool on);
  void RecomputePower();
  // Availability := not Unavailable while that input is linked.
  void FollowUnavailable();
  void StepStopWait(int32_t now, uint8_t cmd);
  void StepPreheating(int32_t now, uint8_t cmd);
  void StepRunWait(int32_t now, uint8_t cmd);
  void StepInit(uint8_t cmd);
  void StepFault();
  void SetUnitKey(uint32_t key);
  // The input pin of the id; nullptr when it was deleted.
  TNodPropIOIn* Input(int32_t id) const;
  bool Linked(int32_t id) const;
  bool InputOn(int32_t id) const;
  double InputValue(int32_t id) const;
  std::string ValueWithUnit(double x, int32_t pin_or_prop);
  // Pages.
  void WriteStatusTab(THTMLBuffer& page);
  void WriteCommandsTab(THTMLBuffer& page);
  void WriteParametersTab(THTMLBuffer& page);
  void WriteStatusFormatTab(THTMLBuffer& page);
  void WritePopup(THTMLBuffer& page, int32_t service);
  void ApplyPopupAction(int32_t service);

  TNodUPSequence* cmd_ = nullptr;
  bool availability_ = true;
  std::string status_ = "^2 (^3 : ^4)";
  bool mode_ = false;
  double power_capacity_ = 0;
  int32_t run_time_min_ = 900;
  int32_t return_run_ = 0;
  int32_t return_stop_ = 0;
  int32_t delay_preheat_ = 0;
  int8_t retry_max_ = 1;
  bool run_ = false;
  bool stop_ = false;
  bool can_preheat_ = false;
  double power_sp_ = 0;
  double perf_ratio_ = 0;
  int32_t run_time_ = 0;
  int32_t total_run_time_ = 0;
  // Run-time state.
  int32_t last_second_ = -1;
  int8_t state_ = kUPStateBoot;
  uint8_t phase_ = kUPPhaseBoot;
  int32_t phase_time_ = 0;
  uint8_t fault_kind_ = kUPFaultNone;
  int8_t fault_state_ = 0;
  int8_t attempts_ = 0;
  int32_t pulse_start_ = 0;
  int32_t wait_start_ = 0;
  int32_t preheat_start_ = 0;
  int32_t run_start_ = 0;
  int32_t total_at_run_start_ = 0;
  bool simulated_return_ = true;
  bool ack_pending_ = false;
  bool changed_ = true;
  bool warning_ = false;
  bool clear_ = false;
  // Popup settings.
  bool definitive_ = true;
  int32_t work_duration_ = 900;
  bool return_sleep_ = true;
};

ORVO_NOD_CLASS(TNodRessUP);
