/*
 * Runs a production unit as a step machine that advances at most once a second. Each pass reads
 * the input pins and the mode asked for by the command sequence, then drives the run, stop and
 * preheat outputs and moves to the next state. State, phase, outputs and fault data are shared
 * members, changed mainly through small setters that flag a change, and a flagged change becomes
 * one record in the store at the end of the pass. Changes on the pins arrive separately and mostly
 * leave flags for the next pass. The rest turns the same members into status texts, store fields
 * and the data exchanged with the planned-command companion.
 */
#include "energy/production/production_unit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "energy/production/production_texts.h"
#include "energy/production/unit_commands.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/store/zca_store.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodRessUP, TNodRess, NodInfo(kKindBoolean, 168, kIconRess, kTextUPClass));

namespace {

// The index is the child id minus kUPUnavailable, so the names must stay in the order of the ids,
// from Unavailable to RetryMax with no gap. Both the pin creation and GetChildName rely on this.
constexpr const char* kUPNames[] = {
    "Unavailable",  "Return",        "Ready",        "Abort",     "Ack",        "Warning",      "PowerWanted",
    "InstantPower", "Coupling",      "Clear",        "Run",       "Stop",       "CanPreheat",   "PowerSP",
    "RunID",        "RunTime",       "TotalRunTime", "PerfRatio", "Cmd",        "Availability", "Status",
    "Mode",         "PowerCapacity", "RunTimeMin",   "ReturnRun", "ReturnStop", "DelayPreheat", "RetryMax"};

struct TUPPinRow {
  int32_t Id;
  const TNodClass* Class;
  int16_t Position;
  bool Published;
};

constexpr int32_t kUPTimeMax = 2147483647;
constexpr double kUPCapacityMax = 99999999999999.0;
constexpr size_t kUPStatusMax = 127;

// The power values of the unit differ in function and key alone: function 0 is used for the
// measured power, 1 for the wanted power and the set point, 2 for the capacity.
uint32_t PowerUnit(uint32_t function, uint32_t key) {
  return MakeUnitCode(0, function, key, 0, false);
}

}  // namespace

// ======== node

void TNodRessUP::HandleStage(uint8_t stage) {
  // These options and texts are set before the base class handles the create stage, so they are
  // already in place when it runs.
  if (stage == kNodStageCreate) {
    AddKindOptions(kZCACapable);
    ActivationText = kTextUPWitness;
    ExtraTabText1 = kTextUPTabCommands;
  }
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      const TUPPinRow pins[] = {
          {kUPUnavailable, &ClassTNodPropIOInBoolean, 6, false},
          {kUPReturn, &ClassTNodPropIOInBoolean, 8, true},
          {kUPReady, &ClassTNodPropIOInBoolean, 10, true},
          {kUPAbort, &ClassTNodPropIOInBoolean, 12, true},
          {kUPAck, &ClassTNodPropIOInBoolean, 14, false},
          {kUPWarning, &ClassTNodPropIOInBoolean, 16, false},
          {kUPPowerWanted, &ClassTNodPropIOInAnalog, 2, true},
          {kUPInstantPower, &ClassTNodPropIOInAnalog, 4, true},
          {kUPCoupling, &ClassTNodPropIOInBoolean, 18, false},
          {kUPClear, &ClassTNodPropIOInBoolean, 20, false},
          {kUPRun, &ClassTNodPropIOOutVirtualDigital, 6, true},
          {kUPStop, &ClassTNodPropIOOutVirtualDigital, 8, true},
          {kUPCanPreheat, &ClassTNodPropIOOutVirtualDigital, 10, true},
          {kUPPowerSP, &ClassTNodPropIOOutVirtualAnalog, 12, true},
          {kUPRunID, &ClassTNodPropIOOutVirtualInteger, 16, false},
          {kUPRunTime, &ClassTNodPropIOOutVirtualInteger, 18, false},
          {kUPTotalRunTime, &ClassTNodPropIOOutVirtualInteger, 20, false},
          {kUPPerfRatio, &ClassTNodPropIOOutVirtualAnalog, 14, false},
      };
      for (const TUPPinRow& p : pins)
        GetOrCreateIOPin(*this, p.Id, *p.Class, p.Position, true, p.Published,
                         kUPNames[p.Id - kUPUnavailable]);
      // The sequence is kept as a typed pointer to spare a lookup at each use. The cast can give
      // null, which is why the other methods test cmd_ before using it.
      cmd_ = dynamic_cast<TNodUPSequence*>(DeclareProperty(kUPCmd, ClassTNodUPSequence, kNodDeclared, 0));
      DeclareProperty(kUPAvailability, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUPStatus, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUPMode, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclarePropertyWithUnit(kUPPowerCapacity, ClassTNodPropVirtualDouble,
                              static_cast<int32_t>(PowerUnit(2, kUPMegawatt)), kNodDeclared, 0);
      DeclareProperty(kUPRunTimeMin, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUPReturnRun, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUPReturnStop, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUPDelayPreheat, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUPRetryMax, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      if (TNod* pin = ChildById(kUPPowerWanted))
        pin->SetUnit(static_cast<int32_t>(PowerUnit(1, kUPMegawatt)));
      if (TNod* pin = ChildById(kUPPowerSP)) pin->SetUnit(static_cast<int32_t>(PowerUnit(1, kUPMegawatt)));
      if (TNod* pin = ChildById(kUPInstantPower))
        pin->SetUnit(static_cast<int32_t>(PowerUnit(0, kUPMegawatt)));
      break;
    }
    // A start forgets the previous state and fault and begins again at boot. The two running times
    // are not reset here. Setting last_second_ to -1 makes the first call of Process do its work,
    // since the uptime does not take that value.
    case kNodStageStart:
      phase_ = kUPPhaseBoot;
      phase_time_ = NowUtc();
      state_ = kUPStateBoot;
      // The state is assigned directly above and not through SetState, so the change of RunID,
      // which reads state_, has to be announced here.
      ChildChanged(kUPRunID);
      fault_kind_ = kUPFaultNone;
      fault_state_ = 0;
      definitive_ = true;
      work_duration_ = run_time_min_;
      return_sleep_ = true;
      simulated_return_ = true;
      changed_ = true;
      last_second_ = -1;
      run_start_ = 0;
      if (cmd_ != nullptr) cmd_->ApplyStartRule();
      RecomputePower();
      InitPTC();
      break;
    default:
      break;
  }
}

std::string TNodRessUP::GetChildName(int32_t id) const {
  if (id >= kUPUnavailable && id <= kUPRetryMax) return kUPNames[id - kUPUnavailable];
  return TNodRess::GetChildName(id);
}

bool TNodRessUP::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kUPRun:
      ValueFromBool(value, run_);
      return true;
    case kUPStop:
      ValueFromBool(value, stop_);
      return true;
    case kUPCanPreheat:
      ValueFromBool(value, can_preheat_);
      return true;
    case kUPPowerSP:
      ValueFromDouble(value, power_sp_);
      return true;
    case kUPRunID:
      ValueFromLong(value, state_);
      return true;
    case kUPRunTime:
      ValueFromLong(value, run_time_);
      return true;
    case kUPTotalRunTime:
      ValueFromLong(value, total_run_time_);
      return true;
    case kUPPerfRatio:
      ValueFromDouble(value, perf_ratio_);
      return true;
    case kUPAvailability:
      ValueFromBool(value, availability_);
      return true;
    case kUPStatus:
      ValueFromStr(value, status_);
      return true;
    case kUPMode:
      ValueFromBool(value, mode_);
      return true;
    case kUPPowerCapacity:
      ValueFromDouble(value, power_capacity_);
      return true;
    case kUPRunTimeMin:
      ValueFromLong(value, run_time_min_);
      return true;
    case kUPReturnRun:
      ValueFromLong(value, return_run_);
      return true;
    case kUPReturnStop:
      ValueFromLong(value, return_stop_);
      return true;
    case kUPDelayPreheat:
      ValueFromLong(value, delay_preheat_);
      return true;
    case kUPRetryMax:
      ValueFromSmall(value, retry_max_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessUP::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // These values are computed by the unit. Returning true marks the id as handled, so a write
    // from outside is dropped and does not reach the base class.
    case kUPRun:
    case kUPStop:
    case kUPCanPreheat:
    case kUPPowerSP:
    case kUPRunID:
    case kUPPerfRatio:
      return true;  // held by the resource
    case kUPRunTime:
      StoreChildLongClamped(*this, id, value, run_time_, 0, kUPTimeMax);
      return true;
    case kUPTotalRunTime:
      StoreChildLongClamped(*this, id, value, total_run_time_, 0, kUPTimeMax);
      return true;
    case kUPAvailability:
      StoreChildBoolean(*this, id, value, availability_);
      return true;
    case kUPStatus:
      StoreChildTruncated(*this, id, value, status_, kUPStatusMax);
      return true;
    case kUPMode:
      // The mode is part of the description that PTCInit gives the companion, so a change of mode
      // sets the companion up again.
      if (StoreChildBoolean(*this, id, value, mode_)) InitPTC();
      return true;
    case kUPPowerCapacity: {
      const double x = ValueAsDouble(value);
      // Not-a-number is dropped before the clamp, because it compares false with both limits and
      // could pass through into the stored capacity.
      if (std::isnan(x)) return true;
      // The capacity is both the ceiling of the power set point and the divisor of the performance
      // ratio, so both are computed again when it changes.
      if (UpdateDoubleField(*this, id, ClampFloat(x, 0, kUPCapacityMax), power_capacity_)) RecomputePower();
      return true;
    }
    case kUPRunTimeMin:
      StoreChildLongClamped(*this, id, value, run_time_min_, 0, kUPTimeMax);
      return true;
    case kUPReturnRun:
      StoreChildLongClamped(*this, id, value, return_run_, 0, kUPTimeMax);
      return true;
    case kUPReturnStop:
      StoreChildLongClamped(*this, id, value, return_stop_, 0, kUPTimeMax);
      return true;
    case kUPDelayPreheat:
      StoreChildLongClamped(*this, id, value, delay_preheat_, 0, kUPTimeMax);
      return true;
    case kUPRetryMax:
      StoreChildSmallClamped(*this, id, value, retry_max_, 0, 127);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// These limits repeat the clamps in SetChildValue. Change both together, or the announced range
// will differ from what is stored.
bool TNodRessUP::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kUPRunTimeMin, 0, kUPTimeMax},   {kUPReturnRun, 0, kUPTimeMax}, {kUPReturnStop, 0, kUPTimeMax},
      {kUPDelayPreheat, 0, kUPTimeMax}, {kUPRetryMax, 0, 127},         {kUPRunTime, 0, kUPTimeMax},
      {kUPTotalRunTime, 0, kUPTimeMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

TNodUPSequence* TNodRessUP::Cmd() const {
  return cmd_;
}

void TNodRessUP::AfterDuplicate(TNod* source) {
  TNodRess::AfterDuplicate(source);
  if (cmd_ != nullptr) cmd_->ClearToStopNow();
}

void TNodRessUP::RefreshCompanions() {
  TNodRess::RefreshCompanions();
  if (cmd_ != nullptr && HasStarted()) cmd_->ClearToStopNow();
}

// ======== inputs

TNodPropIOIn* TNodRessUP::Input(int32_t id) const {
  return dynamic_cast<TNodPropIOIn*>(ChildById(id));
}

// Tells whether a pin exists and has a source. The steps use it to choose between trusting a
// contact and relying on a delay.
bool TNodRessUP::Linked(int32_t id) const {
  const TNodPropIOIn* pin = Input(id);
  return pin != nullptr && pin->IsLinked();
}

// A missing pin, or one of another class, reads as off. Callers that must tell "off" from "not
// connected" ask Linked first.
bool TNodRessUP::InputOn(int32_t id) const {
  auto* pin = dynamic_cast<TNodPropIOInBoolean*>(ChildById(id));
  return pin != nullptr && pin->GetValue();
}

// A missing pin and a value that is not a number both read as 0, so the power calculations do not
// have to deal with either.
double TNodRessUP::InputValue(int32_t id) const {
  auto* pin = dynamic_cast<TNodPropIOInAnalog*>(ChildById(id));
  const double x = pin != nullptr ? pin->GetValue() : 0;
  return std::isnan(x) ? 0 : x;
}

// The wanted power is held between 0 and the capacity, and the ratio is the measured power in
// percent of the capacity. With a capacity of 2, a wanted power of 3 gives a set point of 2, and a
// measured 1.5 gives 75. A capacity of 0 gives 0 for both, which avoids a division by zero. The
// numbers are used as they stand, with no unit conversion.
void TNodRessUP::RecomputePower() {
  const double wanted = InputValue(kUPPowerWanted);
  UpdateDoubleField(*this, kUPPowerSP, ClampFloat(wanted, 0, power_capacity_), power_sp_);
  const bool pin = ChildById(kUPInstantPower) != nullptr;
  const double ratio = power_capacity_ > 0 && pin ? InputValue(kUPInstantPower) * 100 / power_capacity_ : 0;
  UpdateDoubleField(*this, kUPPerfRatio, ratio, perf_ratio_);
}

// Without a link the availability is left alone and keeps the value written through SetChildValue.
void TNodRessUP::FollowUnavailable() {
  // A linked input decides the availability, from the first second on: a unit started while its input is
  // already on is unavailable at once, not only at the input's next change.
  if (Linked(kUPUnavailable))
    UpdateByteField(*this, kUPAvailability, !InputOn(kUPUnavailable), availability_);
}

void TNodRessUP::NodeChanged(TNod* node) {
  // Nodes that are not direct children, and the command sequence, have no pin handling here and go
  // straight to the base class.
  if (node == nullptr || node->Parent() != this || node == cmd_) {
    TNodRess::NodeChanged(node);
    return;
  }
  switch (node->Id()) {
    case kUPUnavailable:
      FollowUnavailable();
      break;
    case kUPReturn:
    case kUPReady:
    case kUPAbort:
    case kUPCoupling:
      // The new level is not acted on here. The step machine reads these pins itself at its next
      // pass, and the flag makes that pass add a store record.
      changed_ = true;
      break;
    case kUPAck:
      // An acknowledgement counts only if it comes on while the unit is waiting for one. Given
      // earlier, for instance during the fault's stop pulse, it is not remembered. If the input
      // goes off again before the next pass, the request is withdrawn.
      ack_pending_ = state_ == kUPStateFaultWaitAck && InputOn(kUPAck);
      break;
    case kUPWarning: {
      changed_ = true;
      const bool on = InputOn(kUPWarning);
      // The journal entry is made on the change from off to on. warning_ holds the last level, so
      // a repeated notice with the input still on writes nothing more.
      if (on && !warning_) WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetText(kTextUPWarningEvent));
      warning_ = on;
      break;
    }
    case kUPPowerWanted:
    case kUPInstantPower:
      RecomputePower();
      break;
    case kUPClear: {
      const bool on = InputOn(kUPClear);
      if (on && !clear_) {
        UpdateLongField(*this, kUPRunTime, 0, run_time_);
        UpdateLongField(*this, kUPTotalRunTime, 0, total_run_time_);
      }
      clear_ = on;
      break;
    }
    default:
      break;
  }
  TNodRess::NodeChanged(node);
}

// ======== the step machine

void TNodRessUP::Process() {
  const int32_t second = GetUptime();
  // Process may be called several times within a second. The later calls return here, so the
  // delays and pulses below can count in whole seconds of uptime.
  if (second == last_second_) return;
  last_second_ = second;
  // The availability and the command sequence are brought up to date before Step, so that the
  // guards and CurrentMode work on this second's values.
  FollowUnavailable();
  if (cmd_ != nullptr) cmd_->DropPast();
  if (run_start_ != 0) {
    UpdateLongField(*this, kUPRunTime, std::max(0, second - run_start_), run_time_);
    // The total is rebuilt from its value at the start of the run instead of being counted up, so
    // a skipped second is not lost. If the run began at uptime 100 with a total of 3600, uptime
    // 160 gives a run time of 60 and a total of 3660.
    UpdateLongField(*this, kUPTotalRunTime, total_at_run_start_ + run_time_, total_run_time_);
  }
  Step(second);
  if (auto* store = dynamic_cast<TNodZCA*>(ChildById(kRessZCA))) {
    // Periodic readings are let through while the unit works and while it is being stopped, and
    // held back in the other phases.
    store->SetPeriodicInhibit(phase_ != kUPPhaseWork && phase_ != kUPPhaseAskStop);
    store->CheckStep(false, false);
    // Several changes within one pass make a single record. Without a store the flag stays set.
    if (changed_) {
      changed_ = false;
      store->AddRecord(kZCAEvent, 0);
    }
  }
}

void TNodRessUP::SetState(int8_t state) {
  // Asking for the state already held does nothing, so a step that repeats its request each second
  // does not announce a change or cause a new record each time.
  if (state == state_) return;
  state_ = state;
  changed_ = true;
  ChildChanged(kUPRunID);
}

void TNodRessUP::SetPhase(uint8_t phase) {
  if (phase == phase_) return;
  phase_ = phase;
  phase_time_ = NowUtc();
  // Entering the work phase starts the running time. A run_start_ of 0 means that nothing is being
  // counted, hence the lower limit of 1. The stop-request phase leaves it alone, so the time goes
  // on counting until the unit has moved to another phase.
  if (phase == kUPPhaseWork) {
    run_start_ = std::max(1, GetUptime());
    total_at_run_start_ = total_run_time_;
  } else if (phase != kUPPhaseAskStop) {
    run_start_ = 0;
  }
}

void TNodRessUP::SetOutput(int32_t id, bool on, bool& field) {
  if (UpdateByteField(*this, id, on, field)) changed_ = true;
}

void TNodRessUP::SetSimulatedReturn(bool on) {
  if (on == simulated_return_) return;
  simulated_return_ = on;
  changed_ = true;
}

// Each guard returns false after it has already chosen the next state itself. The caller must then
// return without setting another one, or the unavailable or fault state would be overwritten.
bool TNodRessUP::GuardAvailable() {
  if (availability_) return true;
  SetState(kUPStateUnavailable);
  return false;
}

bool TNodRessUP::GuardNotAborted() {
  if (!InputOn(kUPAbort)) return true;
  RaiseFault(kUPFaultAbort);
  return false;
}

// With no return contact linked there is nothing to compare, so the expected level is taken as the
// simulated return and the check passes. With a contact, a level other than the expected one is a
// discordance fault.
bool TNodRessUP::GuardReturnIs(bool expected) {
  if (!Linked(kUPReturn)) {
    SetSimulatedReturn(expected);
    return true;
  }
  if (InputOn(kUPReturn) == expected) return true;
  RaiseFault(kUPFaultDiscordance);
  return false;
}

void TNodRessUP::RaiseFault(uint8_t kind) {
  fault_kind_ = kind;
  // The state has to be saved before SetState replaces it. StepFault uses it to decide on a stop
  // pulse, and StatusArgs to name the step that failed.
  fault_state_ = state_;
  SetState(kind == kUPFaultAbort ? kUPStateFaultAbort : kUPStateFaultDiscordance);
}

void TNodRessUP::Step(int32_t now) {
  // Without a command sequence the unit is treated as told to stop.
  const uint8_t cmd = cmd_ != nullptr ? cmd_->CurrentMode() : kUPModeStop;
  StepBody(now, cmd);
}

// Clears the fault and the counters, then finds out where the engine stands. A linked contact that
// is off means it is at rest, and the unit goes to preheat or stopped. In the other cases it is
// taken to be running: it goes to running if work is wanted and a contact confirms it, to the run
// command if work is wanted without a contact, and otherwise to the stop command.
void TNodRessUP::StepInit(uint8_t cmd) {
  SetFault(false);
  SetRawState(false);
  fault_kind_ = kUPFaultNone;
  fault_state_ = 0;
  attempts_ = 0;
  pulse_start_ = wait_start_ = preheat_start_ = 0;
  run_start_ = 0;
  if (Linked(kUPReturn) && !InputOn(kUPReturn)) {
    SetSimulatedReturn(false);
    SetState(cmd != kUPModeStop ? kUPStatePreheat : kUPStateStopped);
    return;
  }
  SetSimulatedReturn(true);
  if (cmd == kUPModeWork) {
    SetOutput(kUPCanPreheat, true, can_preheat_);
    SetState(Linked(kUPReturn) ? kUPStateRunning : kUPStateRunCommand);
  } else {
    SetState(kUPStateStopCommand);
  }
}

// Waits for the engine to stop. While a linked contact stays on after the delay, the stop command
// is sent again until the retries are used up: with a retry limit of 2, three stop pulses go out
// before the discordance fault.
void TNodRessUP::StepStopWait(int32_t now, uint8_t cmd) {
  const bool linked = Linked(kUPReturn);
  const bool waited = now - wait_start_ >= return_stop_;
  if (linked && InputOn(kUPReturn)) {
    if (!waited) return;
    if (attempts_ < retry_max_) {
      ++attempts_;
      SetState(kUPStateStopCommand);
    } else {
      RaiseFault(kUPFaultDiscordance);
    }
    return;
  }
  // A linked contact reaching this point is off, so the stop is confirmed at once. Without a
  // contact, the end of the delay counts as the confirmation.
  if (linked || waited) {
    SetSimulatedReturn(false);
    attempts_ = 0;
    SetState(cmd != kUPModeStop ? kUPStatePreheat : kUPStateStopped);
  }
}

void TNodRessUP::StepPreheating(int32_t now, uint8_t cmd) {
  if (cmd == kUPModeStop) {
    SetState(kUPStateStopped);
    return;
  }
  // A linked ready contact ends the preheating early. If it has not come on when the delay is
  // over, the overrun goes to the journal and the unit moves on to sleep all the same. Without the
  // contact the delay alone decides.
  const bool waited = now - preheat_start_ >= delay_preheat_;
  if (Linked(kUPReady)) {
    if (InputOn(kUPReady)) {
      SetState(kUPStateSleep);
    } else if (waited) {
      WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetText(kTextUPPreheatOverrun));
      SetState(kUPStateSleep);
    }
  } else if (waited) {
    SetState(kUPStateSleep);
  }
}

// Mirrors the wait for the stop: a contact that comes on, or the end of the delay when none is
// linked, means running. A contact still off after the delay leads to another run command or, with
// no retries left, to a fault. If work is no longer wanted, the stop command is sent first, since
// a run pulse has already gone out.
void TNodRessUP::StepRunWait(int32_t now, uint8_t cmd) {
  if (cmd != kUPModeWork) {
    SetState(kUPStateStopCommand);
    return;
  }
  const bool linked = Linked(kUPReturn);
  const bool waited = now - wait_start_ >= return_run_;
  if ((linked && InputOn(kUPReturn)) || (!linked && waited)) {
    SetSimulatedReturn(true);
    attempts_ = 0;
    SetState(kUPStateRunning);
  } else if (linked && waited) {
    if (attempts_ < retry_max_) {
      ++attempts_;
      SetState(kUPStateRunCommand);
    } else {
      RaiseFault(kUPFaultDiscordance);
    }
  }
}

void TNodRessUP::StepFault() {
  SetPhase(kUPPhaseFault);
  SetFault(true);
  SetRawState(true);
  // The engine may be running if the fault came at or after the run command, if there is no
  // contact to tell, or if the contact is on. It then gets a stop pulse. Otherwise the unit goes
  // directly to waiting for the acknowledgement. The comparison relies on the run states having
  // the higher numbers.
  if (fault_state_ >= kUPStateRunCommand || !Linked(kUPReturn) || InputOn(kUPReturn)) {
    SetOutput(kUPStop, true, stop_);
    SetSimulatedReturn(true);
    pulse_start_ = GetUptime();
    SetState(kUPStateFaultStopPulse);
  } else {
    SetState(kUPStateFaultWaitAck);
  }
}

// One call handles one state, and a state set here is acted on at the next call, a second later at
// the earliest. The usual path is stopped, preheat, preheating, sleep, run command, run pulse, run
// wait, running, and then stop command, stop pulse, stop wait.
void TNodRessUP::StepBody(int32_t now, uint8_t cmd) {
  switch (state_) {
    case kUPStateBoot:
      if (now >= kUPBootUptime && GuardAvailable()) SetState(kUPStateInit);
      return;
    case kUPStateInit:
      if (GuardAvailable() && GuardNotAborted()) StepInit(cmd);
      return;
    case kUPStateStopped:
      // The guards are tried from left to right and the first to fail ends the test, so being
      // unavailable comes before an abort, and an abort before a wrong return contact.
      if (!GuardAvailable() || !GuardNotAborted() || !GuardReturnIs(false)) return;
      SetPhase(kUPPhaseStop);
      SetOutput(kUPCanPreheat, false, can_preheat_);
      if (cmd != kUPModeStop) SetState(kUPStatePreheat);
      return;
    case kUPStateStopCommand:
      // The return contact is not checked here, because a stop command may be given whether the
      // engine has started or not.
      if (!GuardAvailable() || !GuardNotAborted()) return;
      SetPhase(kUPPhaseAskStop);
      SetOutput(kUPStop, true, stop_);
      pulse_start_ = now;
      SetState(kUPStateStopPulse);
      return;
    case kUPStateStopPulse:
      // The pulse states have no guards. Once the output is on, the pulse runs its full length and
      // is switched off, even if the unit becomes unavailable or an abort arrives meanwhile.
      if (now - pulse_start_ < kUPPulseSeconds) return;
      SetOutput(kUPStop, false, stop_);
      wait_start_ = now;
      SetState(kUPStateStopWait);
      return;
    case kUPStateStopWait:
      if (GuardAvailable() && GuardNotAborted()) StepStopWait(now, cmd);
      return;
    case kUPStatePreheat:
      if (!GuardAvailable() || !GuardNotAborted() || !GuardReturnIs(false)) return;
      if (cmd == kUPModeStop) {
        SetState(kUPStateStopped);
        return;
      }
      SetPhase(kUPPhasePreheat);
      SetOutput(kUPCanPreheat, true, can_preheat_);
      preheat_start_ = now;
      SetState(kUPStatePreheating);
      return;
    case kUPStatePreheating:
      if (GuardAvailable() && GuardNotAborted() && GuardReturnIs(false)) StepPreheating(now, cmd);
      return;
    case kUPStateSleep:
      if (!GuardAvailable() || !GuardNotAborted() || !GuardReturnIs(false)) return;
      SetPhase(kUPPhaseSleep);
      // The command cannot be stop and work at once, so at most one of these two lines acts. Any
      // other command keeps the unit asleep.
      if (cmd == kUPModeStop) SetState(kUPStateStopped);
      if (cmd == kUPModeWork) SetState(kUPStateRunCommand);
      return;
    case kUPStateRunCommand:
      if (!GuardAvailable() || !GuardNotAborted()) return;
      SetPhase(kUPPhaseAskRun);
      if (cmd != kUPModeWork) {
        SetState(kUPStateStopCommand);
        return;
      }
      SetOutput(kUPRun, true, run_);
      pulse_start_ = now;
      SetState(kUPStateRunPulse);
      return;
    case kUPStateRunPulse:
      if (now - pulse_start_ < kUPPulseSeconds) return;
      SetOutput(kUPRun, false, run_);
      wait_start_ = now;
      SetState(kUPStateRunWait);
      return;
    case kUPStateRunWait:
      if (GuardAvailable() && GuardNotAborted()) StepRunWait(now, cmd);
      return;
    case kUPStateRunning:
      if (!GuardAvailable() || !GuardNotAborted() || !GuardReturnIs(true)) return;
      SetPhase(kUPPhaseWork);
      if (cmd != kUPModeWork) SetState(kUPStateStopCommand);
      return;
    case kUPStateFaultAbort:
    case kUPStateFaultDiscordance:
      // StepFault leaves this state at once for the stop pulse or the wait, so the outputs and the
      // pulse start are set a single time per fault.
      StepFault();
      return;
    case kUPStateFaultStopPulse:
      if (now - pulse_start_ < kUPPulseSeconds) return;
      SetOutput(kUPStop, false, stop_);
      SetSimulatedReturn(false);
      SetState(kUPStateFaultWaitAck);
      return;
    case kUPStateFaultWaitAck:
      if (!availability_) return;
      // The acknowledgement is refused while the abort input is still on. It is used up either
      // way, so the operator has to give it again once the abort has gone.
      if (ack_pending_ && !InputOn(kUPAbort)) SetState(kUPStateFaultAcked);
      ack_pending_ = false;
      return;
    case kUPStateFaultAcked:
      SetState(kUPStateInit);
      return;
    case kUPStateUnavailable:
      SetPhase(kUPPhaseUnavailable);
      // The way back leads through the init state, so the engine's real position is looked at
      // afresh after a time of being unavailable.
      if (availability_) SetState(kUPStateInit);
      return;
    default:
      SetState(kUPStateInit);
      return;
  }
}

// ======== texts

std::string TNodRessUP::PhaseText(uint8_t phase) {
  // The phase is added to the first text id, so the phase texts must follow the order of the phase
  // numbers. Numbers above the last phase show the last text.
  return GetText(kTextUPPhase0 + std::min<uint8_t>(phase, kUPPhaseAskStop));
}

// The command and pulse states share one text. States not listed here, such as the two fresh
// faults and the wait for the acknowledgement, show the general fault text.
std::string TNodRessUP::StepText(int8_t state) {
  switch (state) {
    case kUPStateBoot:
      return GetText(kTextUPStepBoot);
    case kUPStateInit:
      return GetText(kTextUPStepInit);
    case kUPStateStopped:
      return GetText(kTextUPStepStopped);
    case kUPStateStopCommand:
    case kUPStateStopPulse:
      return GetText(kTextUPStepStopCommand);
    case kUPStateStopWait:
      return GetText(kTextUPStepStopWait);
    case kUPStatePreheat:
    case kUPStatePreheating:
      return GetText(kTextUPStepPreheat);
    case kUPStateSleep:
      return GetText(kTextUPStepSleep);
    case kUPStateRunCommand:
    case kUPStateRunPulse:
      return GetText(kTextUPStepRunCommand);
    case kUPStateRunWait:
      return GetText(kTextUPStepRunWait);
    case kUPStateRunning:
      return GetText(kTextUPStepRunning);
    case kUPStateFaultStopPulse:
      return GetText(kTextUPStepFault) + ": " + GetText(kTextUPStepStopCommand);
    case kUPStateUnavailable: {
      std::string text = GetText(kTextUPStepUnavailable);
      if (Linked(kUPReturn))
        text += " (" + GetText(InputOn(kUPReturn) ? kTextUPEngineRunning : kTextUPEngineStopped) + ")";
      return text;
    }
    default:
      return GetText(kTextUPStepFault);
  }
}

namespace {

// The step text of the range a fault happened in.
uint32_t FaultPhaseText(int8_t state) {
  // The tests go by tens of state numbers, so new states must be numbered within the range of
  // their step. State 95, for example, falls under the run wait. A result of 0 means no text, and
  // StatusArgs then leaves its entry at the default.
  if (state >= 0 && state <= 9) return kTextUPStepStopped;
  if (state >= 10 && state <= 29) return kTextUPStepStopCommand;
  if (state >= 30 && state <= 39) return kTextUPStepStopWait;
  if (state >= 40 && state <= 59) return kTextUPStepPreheat;
  if (state >= 60 && state <= 69) return kTextUPStepSleep;
  if (state >= 70 && state <= 89) return kTextUPStepRunCommand;
  if (state >= 90 && state <= 99) return kTextUPStepRunWait;
  if (state >= 100 && state <= 110) return kTextUPStepRunning;
  if (state >= -10 && state <= -1) return kTextUPStepInit;
  return 0;
}

}  // namespace

std::string TNodRessUP::CouplingText() {
  if (ChildById(kUPCoupling) == nullptr) return GetText(kTextStateNone);
  const bool on = InputOn(kUPCoupling);
  // The mode reverses the wording: an input that is on reads as coupled in one mode and as not
  // decoupled in the other.
  if (mode_) return GetText(on ? kTextUPNotDecoupled : kTextUPDecoupled);
  return GetText(on ? kTextUPCoupled : kTextUPNotCoupled);
}

uint32_t TNodRessUP::PowerUnitKey() const {
  const TNod* capacity = ChildById(kUPPowerCapacity);
  const uint32_t key = capacity != nullptr ? UnpackUnitCode(static_cast<uint32_t>(capacity->Unit())).Key : 0;
  // A key outside 134 to 137, or a missing capacity node, falls back to the megawatt.
  return key >= 134 && key <= 137 ? key : kUPMegawatt;
}

std::string TNodRessUP::ValueWithUnit(double x, int32_t id) {
  const TNod* node = ChildById(id);
  const uint32_t key = node != nullptr ? UnpackUnitCode(static_cast<uint32_t>(node->Unit())).Key : 0;
  return FloatToStr(x) + " " + UnitSymbolByKey(key, true);
}

TTemplateArgs TNodRessUP::StatusArgs() {
  TTemplateArgs args;
  // Each entry starts with the text for "none", so a status format that names a missing pin or an
  // absent fault still gets something to show. Entries 0 to 8 stand for the tags ^1 to ^9.
  args.fill(GetText(kTextStateNone));
  args[0] = PhaseText(phase_);
  args[1] = StepText(state_);
  // The fault texts stay until StepInit clears fault_kind_, so they remain readable while the unit
  // waits for the acknowledgement.
  if (fault_kind_ != kUPFaultNone) {
    args[2] = GetText(fault_kind_ == kUPFaultAbort ? kTextUPFaultAbort : kTextUPFaultDiscordance);
    if (const uint32_t text = FaultPhaseText(fault_state_); text != 0) args[3] = GetText(text);
  }
  args[4] = FormatSecs(run_time_, 12);
  args[5] = ValueWithUnit(power_sp_, kUPPowerSP);
  if (ChildById(kUPInstantPower) != nullptr)
    args[6] = ValueWithUnit(InputValue(kUPInstantPower), kUPInstantPower);
  args[7] = FloatToStrDec(perf_ratio_, 2) + " %";
  if (ChildById(kUPCoupling) != nullptr) args[8] = CouplingText();
  return args;
}

std::string TNodRessUP::GetStateText() {
  return ExpandTemplate(status_, StatusArgs());
}

std::string TNodRessUP::GetShortStatus() {
  // One character, five fixed characters and the state padded to ten make exactly 16, the length
  // of the cut.
  return CutText(std::string(1, GetStateChar()) + "    :" + PadLeft(IntToStr(state_), 10, ' '), 16);
}

void TNodRessUP::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextUPCategory;
  record.GridWidth = 27;
  record.GridHeight = 22;
}

// ======== the record store (class 19)

int32_t TNodRessUP::GetZCARecordKind() {
  return 19;
}

void TNodRessUP::DescribeZCARecord(TNod& companion) {
  SetChildLong(companion, kZCACapacityProp, 50);
  SetChildSmall(companion, kZCATopPeriodProp, 5);
}

void TNodRessUP::BindZCAInputs(TNod& companion) {
  auto* store = dynamic_cast<TNodZCA*>(&companion);
  if (store == nullptr) return;
  // A change of these values makes an automatic reading; the periodic ones are taken while producing.
  store->SetReadingTexts(kTextUPAutoCaption, kTextUPPeriodicCaption,
                         "RunID, Return, Ready, Abort, Warning, Coupling, Run, Stop, CanPreheat");
  // Fields 9 and 14 carry the units of InstantPower and PowerSP.
  TZCAFieldList list = store->FieldList();
  bool changed = false;
  // The indexes count from 0, so 8 and 13 are fields 9 and 14. A missing pin, a shorter list or a
  // unit that already matches is passed over, and the list is applied once at the end, if
  // something changed.
  for (const auto& [index, pin] : {std::pair<size_t, int32_t>{8, kUPInstantPower}, {13, kUPPowerSP}}) {
    const TNod* node = ChildById(pin);
    if (node == nullptr || index >= list.size() || list[index].UnitCode == node->Unit()) continue;
    list[index].UnitCode = node->Unit();
    changed = true;
  }
  if (changed) store->ApplyFieldList(list);
}

// The unit is held fixed once a companion is attached or the store has a customer, because from
// then on others also hold values in that unit.
bool TNodRessUP::PowerUnitFixed() const {
  const auto* store = dynamic_cast<const TNodZCA*>(ChildById(kRessZCA));
  return PTCompanion() != nullptr || (store != nullptr && store->Customer() > 0);
}

// Supplies the store's fields by name, so the names must match those used by the store, including
// the list in BindZCAInputs. An unknown field or a missing pin gives false with code 2.
bool TNodRessUP::GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) {
  ValueClear(value);
  code = 0;
  const auto input = [&](int32_t id) {
    auto* pin = dynamic_cast<TNodPropIOIn*>(ChildById(id));
    if (pin == nullptr) {
      code = 2;
      return false;
    }
    return pin->GetValue(value);
  };
  if (field == "RunID") {
    ValueFromLong(value, state_);
  } else if (field == "Return") {
    if (Linked(kUPReturn)) return input(kUPReturn);
    // Without a contact, the store gets the return level that the step machine assumes.
    ValueFromBool(value, simulated_return_);
  } else if (field == "Ready") {
    if (Linked(kUPReady)) return input(kUPReady);
    // Without a ready contact, the unit counts as ready from the sleep state through running,
    // which relies on the order of the state numbers.
    ValueFromBool(value, state_ >= kUPStateSleep && state_ <= kUPStateRunning);
  } else if (field == "Abort") {
    return input(kUPAbort);
  } else if (field == "Warning") {
    return input(kUPWarning);
  } else if (field == "Coupling") {
    return input(kUPCoupling);
  } else if (field == "InstantPower") {
    return input(kUPInstantPower);
  } else if (field == "Run") {
    ValueFromBool(value, run_);
  } else if (field == "Stop") {
    ValueFromBool(value, stop_);
  } else if (field == "CanPreheat") {
    ValueFromBool(value, can_preheat_);
  } else if (field == "PowerSP") {
    ValueFromDouble(value, power_sp_);
  } else if (field == "TotalRunTime") {
    ValueFromLong(value, total_run_time_);
  } else {
    code = 2;
    return false;
  }
  return true;
}

// ======== the planned-command companion (726)

TNodPTC_UnitOfProd* TNodRessUP::UnitCompanion() const {
  return dynamic_cast<TNodPTC_UnitOfProd*>(PTCompanion());
}

bool TNodRessUP::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  // The base class is called for what it may do with commandable. Its answer is dropped, because
  // this resource accepts class 726 and no other.
  TNodRess::AcceptsPTClass(class_id, commandable);
  return class_id == 726;
}

bool TNodRessUP::HasPTCommands() {
  return PTCompanion() != nullptr;
}

void TNodRessUP::PTCInit(TNod& companion) {
  auto* unit = dynamic_cast<TNodPTC_UnitOfProd*>(&companion);
  if (unit == nullptr) return;
  TUPDescription d;
  if (const TNod* pin = ChildById(kUPInstantPower)) d.PowerUnit = static_cast<uint32_t>(pin->Unit());
  d.Shedding = mode_;
  d.PowerCapacity = power_capacity_;
  d.RunTimeMin = run_time_min_;
  d.DelayPreheat = delay_preheat_;
  if (const auto* store = dynamic_cast<const TNodZCA*>(ChildById(kRessZCA)))
    d.StoreCustomer = std::max(0, store->Customer());
  unit->SetDescriptionValues(d);
}

// Besides giving the period, this call does the exchange itself. It hands the unit's present
// values and its sequence to the companion, and if a command comes back it is merged into the
// sequence, where the next step will find it. The period is 10 with or without a companion.
int32_t TNodRessUP::GetPTCPeriod() {
  TNodPTC_UnitOfProd* unit = UnitCompanion();
  if (unit == nullptr || cmd_ == nullptr) return 10;
  TUPMirror m;
  m.Quality = GetPTCQuality();
  m.Phase = phase_;
  m.PhaseTime = phase_time_;
  m.InstantPower = InputValue(kUPInstantPower);
  m.Coupling = InputOn(kUPCoupling);
  m.Sequence = cmd_->ToText();
  m.SeqDate = cmd_->SeqDate();
  std::string command;
  int32_t origin = 0;
  if (unit->SyncValues(m, command, origin)) cmd_->MergeText(command, origin);
  return 10;
}

// The tests run from the gravest condition down, so a unit in fault reports 20 even when its
// warning input is also on. The phase is used here, which StepFault sets one pass after the fault
// is raised.
uint8_t TNodRessUP::GetPTCQuality() {
  if (phase_ == kUPPhaseFault) return 20;
  if (phase_ == kUPPhaseUnavailable) return 10;
  if (InputOn(kUPWarning)) return 9;
  return 2;
}
