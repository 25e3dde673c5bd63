// Murex ambient temperature sensors, polled through their carrier like every Murex sensor
// (fieldbus/murex/sensor.h). TNodRessMurex100 publishes the module's temperature with a manual value, a
// replacement input while the sensor is lost, a threshold band with hysteresis, a fault code and a status
// text expanded from a template the user edits. Its kinds:
//   TNodRessMurex105  plain ambient temperature (request 2, 2; reply of 6 bytes)
//   TNodRessMurex106  adds the set-point offset knob (-2..+2) and the shifted set-point; the knob position
//                     may be imposed on the module, for good or for one request
//   TNodRessMurex107  adds the fan-coil command (stop, automatic, speeds 1..3), imposed the same way
// The 105 has no kind in the module table: it accepts a module whose type names none of the table's kinds;
// the 106 and 107 are kinds 6 and 7 and accept their own module type only.
//
// Data request (request code 6): length byte (itself included), data format 2, the kind's control bytes.
// Data reply payload: byte 1 the format, the controls, then the temperature as a little-endian float.
//
//   ShiftedSetPoint = RoundTo(Coef, 1) x Shift + RoundTo(SetPoint, 1), limited to 0..40
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/murex/sensor.h"
#include "kernel/fields.h"
#include "resources/points/regulation.h"

// Child ids.
enum : int32_t {
  kMurexFaultID = 43,
  kMurexTemp = 44,
  kMurexTempFault = 45,
  kMurexManual = 46,
  kMurexManualVal = 47,
  kMurexWMin = 48,
  kMurexWMax = 49,
  kMurexWHysteresis = 50,
  kMurexKeyStrEtat = 51,
  kMurexSetPoint = 51,  // the pin shares its id with KeyStrEtat; the two are told apart by name
  kMurexShiftInit = 52,
  kMurexShiftValue = 53,
  kMurexShift = 54,
  kMurexShiftedSetPoint = 55,
  kMurexCoef = 56,
  kMurexShiftForced = 57,
  kMurexShiftInitEv = 58,
  kMurexFanInit = 59,
  kMurexFanValue = 60,
  kMurexFan = 61,
  kMurexStop = 62,
  kMurexFanForced = 63,
  kMurexFanInitEv = 64,
};

// Request code of the data exchange, the data format, fault codes, page codes and buttons.
enum : int32_t {
  kMurexDataRequest = 6,
  kMurexDataFormat = 2,
  kMurexFaultNone = 0,
  kMurexFaultModuleType = 1,
  kMurexFaultFormat = 2,
  kMurexServiceStateFormat = 39,
  kMurexActionShiftForce = 25,
  kMurexActionShiftOnce = 26,
  kMurexActionFanForce = 27,
  kMurexActionFanOnce = 28,
};

// Fan commands.
enum : int8_t { kMurexFanStop = -1, kMurexFanAuto = 0 };

class TNodRessMurex100 : public TNodRessMurexBasic {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  bool ParseReply(const TMurexIdentity& identity) override;
  // The kind's own status text: KeyStrEtat expanded with the arguments of FillStatusArgs.
  std::string BuildRequest() override;

  // ---- operations of the kinds, in slot order
  virtual void FillStatusArgs(TTemplateArgs& args);
  // Appends the kind's control bytes to the data request (none here).
  virtual void AppendRequest(std::string& payload);
  // Reads a data reply payload; false when it is not the kind's.
  virtual bool ParseData(std::string_view payload);

  int32_t FaultID() const { return fault_id_; }
  double Temp() const { return temp_; }
  double ManualVal() const { return manual_val_; }
  const THysteresis& Thresholds() const { return band_; }
  bool TemperatureReceived() const { return received_; }
  // The temperature is outside the threshold band (the last result of the band's hysteresis).
  bool OutsideBand() const { return outside_; }

 protected:
  // Takes the format byte and the temperature at the offset of a payload of the length; false for another
  // length. A wrong format sets FaultID 2 and answers format_ok false.
  bool ParsePayload(std::string_view payload, size_t length, size_t float_at, bool& format_ok);
  void WriteStateFormatTab(THTMLBuffer& page, bool editable);
  virtual void WriteTagRows(THTMLBuffer& page);
  virtual void WriteStatusSections(THTMLBuffer& page, bool editable);

  int8_t manual_ = 0;

 private:
  void StepExchange();
  void StepIdentify();
  void StepIdle();
  void StepData();
  void ComputeTemperature();

  int32_t fault_id_ = 0;
  double temp_ = 0;
  double manual_val_ = 21;
  THysteresis band_{10, 25, 1, kHysteresisInside};
  std::string key_str_etat_;
  double last_received_ = 0;
  bool received_ = false;
  bool outside_ = false;
  char state_char_ = '=';
  int poll_slot_ = 0;
};

class TNodRessMurex105 : public TNodRessMurex100 {
 public:
  const TNodClass& Class() const override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void FillStatusArgs(TTemplateArgs& args) override;
  bool ParseData(std::string_view payload) override;
};

class TNodRessMurex106 : public TNodRessMurex105 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void SetFromRemoteText(std::string_view text) override;
  void FillStatusArgs(TTemplateArgs& args) override;
  void AppendRequest(std::string& payload) override;
  bool ParseData(std::string_view payload) override;

  void PostShiftEvent(bool on);
  double Shift() const { return shift_; }
  double ShiftedSetPoint() const { return shifted_set_point_; }
  bool ShiftForced() const { return shift_forced_; }
  bool ShiftOnce() const { return shift_once_; }
  // The knob byte of a request: the position 0..4, bit 4, bit 7 while imposed.
  static uint8_t ControlByte(int32_t position, int32_t offset, bool imposed);
  // The position of a reply's control byte: bits 0..2 limited to 0..4, minus the offset.
  static int32_t ControlPosition(uint8_t byte, int32_t offset);

 protected:
  TNod* SetPointPin() const;
  void UpdateShiftedSetPoint();
  int32_t ShiftValue() const;
  void WriteTagRows(THTMLBuffer& page) override;
  void WriteStatusSections(THTMLBuffer& page, bool editable) override;
  void WriteShiftSection(THTMLBuffer& page, bool editable);
  // The knob position read from the reply byte at 2.
  void TakeKnob(uint8_t byte);

 private:
  double shift_ = 0;
  double shifted_set_point_ = 0;
  double coef_ = 1;
  bool shift_forced_ = false;
  bool shift_init_ev_ = false;
  bool shift_once_ = false;
};

class TNodRessMurex107 : public TNodRessMurex106 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void FillStatusArgs(TTemplateArgs& args) override;
  void AppendRequest(std::string& payload) override;
  bool ParseData(std::string_view payload) override;

  void PostFanEvent(bool on);
  // "Arrêt", "Auto.", "Vitesse n" for -1..3.
  static std::string FanText(int command);
  int8_t FanCommand() const { return command_; }
  double Fan() const { return fan_; }
  bool Stop() const { return stop_; }
  bool FanForced() const { return fan_forced_; }

 protected:
  void WriteTagRows(THTMLBuffer& page) override;
  void WriteStatusSections(THTMLBuffer& page, bool editable) override;
  void WriteFanSection(THTMLBuffer& page, bool editable);

 private:
  int32_t FanValue() const;
  void SetCommand(int32_t command);

  int8_t command_ = 0;
  double fan_ = 0;
  bool stop_ = false;
  bool fan_forced_ = false;
  bool fan_init_ev_ = false;
  bool fan_once_ = false;
};

ORVO_NOD_CLASS(TNodRessMurex100);
ORVO_NOD_CLASS(TNodRessMurex105);
ORVO_NOD_CLASS(TNodRessMurex106);
ORVO_NOD_CLASS(TNodRessMurex107);
