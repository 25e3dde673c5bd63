// TATAction: one remote operation of an agent (an alarm transmission to a user, a call of a remote site).
// An action is no node: it is an item of the one global queue of the agents folder (agents_folder.h), which
// owns it, steps it one pass at a time and frees it when its time is up. Its phase tells how far it got:
//
//   0 waiting for call, 1 waiting before a retry, 2 initialization, 3 transmitted and waiting for the
//   confirmation (0 to 3 unfinished), 4 reception confirmed, 5 notification error (finished).
//
// A failed attempt is retried (Retry) until the agent's MaxTenta attempts are used up; the last failure
// ends it with 15 "End Tenta". An explicit abort (17) ends it for good. Results that only say "try again"
// (RetryableResults) are not reported to the recipient; every other result is, on its diffusion argument.
//
// The agent's delays are copied at creation: later edits of the agent do not change queued actions. Times
// named uptime are seconds since the program started; times named local are local seconds since 2000.
//
// Making an action: construct it, then call its Create (a subclass's Create calls the base one first), so
// that the phase change of creation already reaches the subclass:
//   auto* action = new TATActionTeleAlarmMail();
//   action->Create(agent, event, diff_arg, user);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/object_queue.h"
#include "net/core/remote_action.h"

class TNod;
class TNodAgentTelegestion;
class TNodPropUserDiffArg;

// Phases.
enum : uint8_t {
  kActionWaiting = 0,
  kActionRetryWait = 1,
  kActionInitializing = 2,
  kActionTransmitted = 3,
  kActionConfirmed = 4,
  kActionFailed = 5,
};
// States of a step flag.
enum : uint8_t { kStepHidden = 0, kStepAsked = 1, kStepRunning = 2, kStepDone = 3, kStepFailed = 4 };

// The step flags of an action (a peer carries 16; the action itself uses the first 15).
constexpr int kActionStepFlags = 16;
// How long a new action stays queued while nothing else is decided (s).
constexpr int32_t kActionKeepAtCreation = 3600;
// The step flags StepFlagsText reads: collection of the log, of the historicals and of the status.
enum : int { kStepFlagLog = 0, kStepFlagHistorical = 2, kStepFlagStatus = 4 };

// 5, 6, 7, 9, 10, 11, 13, 14, 16, 18, 20, 21: an attempt ending with one of these is tried again.
bool IsRetryableResult(uint8_t code);

class TATAction : public TObjQueue, public TRemoteAction {
 public:
  TATAction() = default;
  // An unfinished action is first aborted (17); then it stops listening and leaves the queue.
  ~TATAction() override;

  // Links the action into the queue with a new id and takes the agent's delays (see the source).
  void Create(TNodAgentTelegestion* agent, TNod* diff_arg, TNod* target);

  // ---- phases and results
  void SetPhase(uint8_t phase);
  // Result 0, phase 2.
  void SetInitializing();
  // Result 2; the phase stays.
  void SetPending();
  // Result 0, reported to the recipient, phase 3.
  void SetTransmitted();
  // Result 0, reported, kept DelayOk, phase 4.
  void FinishOk();
  void FinishWithError(uint8_t code, std::string_view text);
  // A new attempt after a failure; false when the action ended (attempts used up) or waits for a modem.
  bool Retry();
  void SetStepFlag(int index, uint8_t state);
  void ArmWatchdog();
  bool IsWatchdogExpired() const;
  // KeepUntil := uptime + n, InhibitUntil := 0.
  void SetKeepFor(int32_t n);
  void SetNextAttemptIn(int32_t n);
  bool IsAttemptsExhausted() const { return Attempts >= MaxTenta; }
  bool IsFinished() const { return Phase >= kActionConfirmed; }
  // The local time until which this failed action holds its target at the uptime `now` (its copy of the
  // agent's DelayDisabled after the error), or 0 when it holds nothing.
  int32_t HeldUntil(int32_t now) const;
  // Hands the code and text to the diffusion argument (nothing without one).
  void ReportToRecipient(uint8_t code, std::string_view text);
  // The diffusion argument's Param (address, phone or pager number); empty without one.
  std::string GetRecipientAddress() const;

  // ---- what the pages show
  std::string PhaseText() const;
  int32_t PhasePicture() const;
  // The action's own short list: "OK", "Refused !", "In Progress…" ... "Error"; nothing in phase 1.
  std::string ResultText() const;
  int32_t ResultPicture() const;
  // " (Log?,Status!)": the flags 0, 2 and 4; empty when none is shown.
  std::string StepFlagsText() const;

  // ---- virtual operations, in slot order
  virtual void OnPhaseChanged() {}
  virtual void OnRetry() {}
  virtual void ExecuteStep() {}
  // "Status:" phase text, and ",  " result text unless the result is 0.
  virtual std::string GetStatusText();
  // The own site's name.
  virtual std::string GetTargetSiteName();

  // ---- TRemoteAction
  uint32_t RemoteActionId() const override { return static_cast<uint32_t>(Id); }
  TNod* RemoteActionTarget() const override { return Target; }
  bool RemoteActionUnderWay() const override { return !IsFinished(); }
  std::string RemoteActionSiteName() override { return GetTargetSiteName(); }
  uint8_t RemoteExchangeState() const override { return StepFlags[0]; }
  void SetRemoteExchangeState(uint8_t state) override { SetStepFlag(0, state); }
  void RemoteExchangeSeen() override { ArmWatchdog(); }
  void RemoteActionConfirm() override { FinishOk(); }
  void RemoteMessageTransmitted() override { SetTransmitted(); }
  void RemoteActionFail(uint8_t result) override { FinishWithError(result, ""); }
  std::string RemoteRecipient() const override { return GetRecipientAddress(); }
  // The agent's property of the id as a number.
  int32_t RemoteAgentSetting(int32_t id) const override;

  // The agent goes away: its actions lose it (the queue drops them at their next visit).
  void ForgetAgent() { Agent = nullptr; }

  int32_t CreatedAt = 0;     // local
  int32_t Watchdog = 0;      // uptime
  int32_t DelayWDExch = 0;   // s
  int32_t InhibitUntil = 0;  // uptime
  int32_t PhaseAt = 0;       // local
  uint8_t Phase = kActionWaiting;
  uint8_t Result = 0;
  TNodAgentTelegestion* Agent = nullptr;
  TNod* Target = nullptr;
  TNodPropUserDiffArg* DiffArg = nullptr;
  uint16_t Attempts = 0;
  int32_t Id = 0;
  int32_t NextAttempt = 0;  // uptime
  int32_t KeepUntil = 0;    // uptime
  int32_t DelayOk = 0;
  int32_t DelayError = 0;
  int32_t DelayTenta = 0;
  int32_t MaxTenta = 0;
  int32_t DelayDisabled = 0;
  std::array<uint8_t, kActionStepFlags> StepFlags{};

 private:
  void TargetEvent(TNod* node, int kind);
  void DiffArgEvent(TNod* node, int kind);
  void StopListening();

  TNod* diff_arg_node_ = nullptr;  // the node listened to as diffusion argument
  bool queued_ = false;
};
