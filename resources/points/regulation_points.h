// Regulation outputs: resources that drive a measured value towards a set-point with the PID record of
// regulation.h, and the three-point valve outputs that PID increments drive.
//
//   TNodRessPID (509)        measure + set-point -> Output 0..100 % stepped once per LoopTime; forced closed
//                            (Manual 0), automatic (1), forced open (2); a witness band with hysteresis.
//   TNodRessXXX_AV           base of the PID analog outputs: output limits, a fallback value and the output
//                            byte 0..255 a module applies (the bus and slot modules derive it).
//   TNodRess_SVAxxx          base of the plain three-point valves: a run command for the module and the
//                            valve's motion on Close / Open.
//   TNodRess_PID_SVAxxx      a PID whose increments become timed run commands (tenths of a second):
//                            increment x RangeDelay / 100 s, at most two loop periods a step.
//   TNodRess_PID_SVA (676)   the regulated valve that makes its pulses itself on its Close / Open outputs.
//
// A run command is a signed count of tenths of seconds: positive opens, negative closes, 0 stops. The
// module-bound variants override SetModuleCommand and hand the command to their module.
//
// A NaN measure or set-point makes no step: the output and the controller's running state hold until the
// measure is a number again. Example:
//   SetChildSmall(*pid, kPIDManual, kPIDForcedOpen);  // Output goes to the output maximum at the next step
#pragma once

#include <cstdint>
#include <string>

#include "resources/points/regulation.h"
#include "resources/resource.h"

// Child ids of the PID resource.
enum : int32_t {
  kPIDMeasure = 35,
  kPIDSetPoint = 36,
  kPIDReverse = 37,
  kPIDReset = 38,
  kPIDSetMax = 39,
  kPIDSetMin = 40,
  kPIDOutput = 41,
  kPIDManual = 42,
  kPIDKindId = 43,
  kPIDCoefP = 44,
  kPIDCoefI = 45,
  kPIDCoefD = 46,
  kPIDLoopTime = 47,
  kPIDUnit = 48,
  kPIDDecimal = 49,
  kPIDWMin = 50,
  kPIDWMax = 51,
  kPIDWHysteresis = 52,
};
// Child ids added by the PID analog output base.
enum : int32_t { kAVMaximum = 53, kAVMinimum = 54, kAVDefAO = 55 };
// Child ids added by the regulated valve base.
enum : int32_t { kPIDSvaStop = 53, kPIDSvaClose = 54, kPIDSvaOpen = 55, kPIDSvaRangeDelay = 56 };
// Child ids of the plain valve base.
enum : int32_t { kSvaClose = 35, kSvaOpen = 36 };

// The regulation tab of the PID page.
enum : int32_t { kPIDServiceRegulation = 38 };

// Manual modes of the PID resources.
enum : int8_t { kPIDForcedClosed = 0, kPIDAutomatic = 1, kPIDForcedOpen = 2 };

constexpr uint32_t kClassIdPID = 509;
constexpr uint32_t kClassIdPIDValve = 676;
constexpr int16_t kPIDLoopTimeMax = 3600;
constexpr int16_t kValveRangeDelayMin = 10;
constexpr int16_t kValveRangeDelayMax = 3600;
constexpr double kPIDCoefMin = 1e-10;
constexpr double kPIDCoefMax = 99999999999999.0;

class TNodRessPID : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // "Forced closed M=12,5°C", "Automatic M/SP=12,5/20,0°C", "Forced open M=12,5°C".
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  // "+" above the band, "-" below, "=" inside; the last character while a witness delay runs.
  char GetStateChar() override;
  // State character, blank, "%  ", ":", Output with 1 decimal right-aligned in 10: 16 characters.
  std::string GetShortStatus() override;
  // True while the output is forced (Manual is not automatic).
  bool GetDigitalState() const { return manual_ != kPIDAutomatic; }

  double Output() const { return output_; }
  int8_t Manual() const { return manual_; }
  const TPID& Record() const { return pid_; }
  const THysteresis& Band() const { return band_; }
  double Measure() const;
  double SetPoint() const;

 protected:
  // The regulation tab's rows; the analog outputs add their column, the valves their stroke time.
  virtual void WriteRegulationTab(THTMLBuffer& page);
  void WriteRegulationRows(THTMLBuffer& page, bool editable);
  bool PinOn(int32_t id) const;
  // Set after every step; the valves read and clear it.
  bool stepped_ = false;
  TPID pid_;

 private:
  double output_ = 0;
  int8_t manual_ = kPIDForcedClosed;
  std::string unit_;
  THysteresis band_;
  char state_char_ = '=';
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, the class keeps its stored name.
class TNodRessXXX_AV : public TNodRessPID {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;

  uint8_t OutputByte() const { return output_byte_; }
  int8_t DefAO() const { return def_ao_; }
  // The byte of a percentage: x x 2.55 truncated toward zero, within 0..255; NaN gives 0.
  static uint8_t PercentToByte(double x);

 protected:
  void WriteRegulationTab(THTMLBuffer& page) override;

 private:
  int8_t def_ao_ = 0;
  uint8_t output_byte_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, the class keeps its stored name.
class TNodRess_SVAxxx : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // "<+>" opening, ">-<" closing, "---" still.
  std::string GetStateText() override;

  // Stores a run command (tenths of seconds) for the module and marks it pending.
  virtual void SetModuleCommand(int32_t command);

  bool Close() const { return close_; }
  bool Open() const { return open_; }
  bool CommandPending() const { return pending_; }
  int32_t Command() const { return command_; }
  int32_t ValveState() const { return state_; }

 protected:
  // The module's motion: > 0 opening, < 0 closing, 0 still; Close and Open follow.
  void ApplyValveState(int32_t state);
  bool pending_ = false;
  int32_t command_ = 0;

 private:
  bool close_ = false;
  bool open_ = false;
  int32_t state_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, the class keeps its stored name.
class TNodRess_PID_SVAxxx : public TNodRessPID {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  // The PID text, then " <+>" or " >-<" while the module reports the valve moving.
  std::string GetStateText() override;
  void Process() override;
  // The valve sprite (class TNodSpriteSVA) comes with the sprite classes: GetSpriteClass will answer it and
  // WriteSprite will call its render procedure with the sprite companion, Close(), Open(), Manual(),
  // Measure() and SetPoint(). Until then the kind keeps the resource's own (no sprite).

  // Stores a run command (tenths of seconds) for the module and marks it pending.
  virtual void SetModuleCommand(int32_t command);

  // The run command of one PID increment (percent): increment x RangeDelay / 100 seconds within two loop
  // periods, in tenths of seconds truncated toward zero; a command of 0 becomes +1 or -1. 0 for a zero or
  // NaN increment (nothing to send).
  static int32_t IncrementCommand(double increment, int32_t range_delay, int32_t loop_time);

  bool Close() const { return close_; }
  bool Open() const { return open_; }
  bool CommandPending() const { return pending_; }
  int32_t Command() const { return command_; }
  int16_t RangeDelay() const { return range_delay_; }
  int32_t ModuleState() const { return module_state_; }

 protected:
  void WriteRegulationTab(THTMLBuffer& page) override;
  // The module's motion as it reports it; Close and Open follow.
  void ApplyValveState(int32_t state);
  void SetOutputs(bool close, bool open);
  bool pending_ = false;
  int32_t command_ = 0;
  int32_t module_state_ = 0;

 private:
  int16_t range_delay_ = 120;
  bool close_ = false;
  bool open_ = false;
  int32_t stop_deadline_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRess_PID_SVA : public TNodRess_PID_SVAxxx {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void Process() override;

 private:
  int32_t pulse_deadline_ = 0;
};

ORVO_NOD_CLASS(TNodRessPID);
ORVO_NOD_CLASS(TNodRessXXX_AV);
ORVO_NOD_CLASS(TNodRess_SVAxxx);
ORVO_NOD_CLASS(TNodRess_PID_SVAxxx);
ORVO_NOD_CLASS(TNodRess_PID_SVA);
