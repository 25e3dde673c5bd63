// The point resources of the channels of an I/O slot module (fieldbus/gateway/io_modules.h): one point per
// channel, of the class the installer chose for it. Each poll the module asks the point of every channel for
// its channel request record and writes it at the channel's place in its request entry; each accepted reply
// hands every point its reply record. The points inherit their cycle from the local, regulation, pilot-wire
// and intrusion bases; what is here is only the records and the settings they carry.
//
// Records (multi-byte values little-endian):
//   digital input   request 5: flags (0x02 count on the falling edge, 0x04 count preset follows, 0x08 in
//                   service, 0x40 forced), u32 preset / 65535 (AC integration) / integration ms;
//                   reply 5: flags (0x01 input, 0x02 fault, 0x04 count valid), u32 pulse count
//   output          request 3: flags (0x01 on / pulse now, 0x02 safety value, mode 0x04 steady, 0x08
//                   positive pulse, 0x0C negative pulse, 0x10 chrono-proportional, 0x40 forced, or 0x80 + a
//                   new duty percentage), u16 duration in 10 ms; reply 1: bit 0 the relay's state
//   analog input    request 3: measurement code (bits 0..3), 0x10 mains filter, 0x20 out of service, 0x40
//                   forced, u16 500; reply 5: 0x80 error, code echoed, s32 raw measurement
//   analog output   request 5: signal kind (bits 0..4), 0x40 forced, 0x80 the value is the safety value,
//                   u32 value (mV x 1 / uA); reply 1: 0x80 error, signal kind echoed
//   pilot wire      request 1: order (bits 0..2), 0x08 forced, 0x80 the safety order; reply 1: the order
//
// A channel without a point, or whose point serves another record kind, keeps the zeros the module laid.
//
// Example: a valve (`TNodRessKeda_SVA`) on channel 4 with a pending run command of +700 (70 s) writes
// 09 58 1B on channel 4 and 04 00 00 on channel 5.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "resources/points/intrusion.h"
#include "resources/points/local_points.h"
#include "resources/points/pilot_wire.h"
#include "resources/points/regulation_points.h"

class THTMLBuffer;
struct TKedaChannel;

// Class ids of the point classes.
constexpr uint32_t kClassIdKedaDI = 225;
constexpr uint32_t kClassIdKedaDO = 226;
constexpr uint32_t kClassIdKedaAI = 227;
constexpr uint32_t kClassIdKedaAO = 228;
constexpr uint32_t kClassIdKedaDOCP = 229;
constexpr uint32_t kClassIdKedaPIDSva = 230;
constexpr uint32_t kClassIdKedaAVA = 231;
constexpr uint32_t kClassIdKedaSva = 232;
constexpr uint32_t kClassIdKedaFP = 233;
constexpr uint32_t kClassIdKedaAlarm = 350;

// Record sizes.
enum : uint8_t {
  kKedaInputRequestSize = 5,
  kKedaInputReplySize = 5,
  kKedaOutputRequestSize = 3,
  kKedaAnalogInRequestSize = 3,
  kKedaAnalogInReplySize = 5,
  kKedaAnalogOutRequestSize = 5,
};

// Child ids of the points.
enum : int32_t {
  kKedaDiAC = 45,
  kKedaDiIntegration = 46,
  kKedaDiNot = 47,
  kKedaDiFall = 48,
  kKedaDiClear = 49,
  kKedaDiCountIndex = 50,
  kKedaAlarmIntegration = 48,
  kKedaDoBackValue = 46,
  kKedaDoKind = 47,
  kKedaDoNot = 48,
  kKedaDoDefValue = 49,
  kKedaDoDelay = 50,
  kKedaDocpInLink = 35,
  kKedaDocpOutput = 36,
  kKedaDocpDefValue = 37,
  kKedaDocpPeriod = 38,
  kKedaDocpManual = 39,
  kKedaDocpManualVal = 40,
  kKedaAiOffset = 56,
  kKedaAiConvert = 57,
  kKedaAiFilter = 58,
  kKedaAoDefAO = 57,
  kKedaAoAverage = 58,
  kKedaAoConvert = 59,
  kKedaAvaConvert = 56,
  kKedaFpInLink = 50,
};

// The parameters tab of the chrono-proportional output.
constexpr int32_t kKedaDocpTabParameters = 13;

// DO working modes.
enum : int8_t {
  kKedaDoSimple = 1,
  kKedaDoPositivePulse = 2,
  kKedaDoNegativePulse = 3,
  kKedaDoTeleBreaker = 4
};
// Analog output signal kinds.
enum : int8_t { kKedaSignalVolts = 0, kKedaSignalMilliamps = 1 };
// Analog input conversions (0..8).
enum : int8_t {
  kKedaAi1Volt = 0,
  kKedaAi20Volts = 1,
  kKedaAi20mA = 2,
  kKedaAi200Ohms = 3,
  kKedaAi2000Ohms = 4,
  kKedaAiPt100 = 5,
  kKedaAiPt1000 = 6,
  kKedaAiNi1000A = 7,
  kKedaAiNi1000B = 8,
  kKedaAiConvertMax = 8,
};

// What a probe conversion gives for a resistance outside its table.
constexpr double kKedaProbeOutOfRange = 99999999999999.0;

// ---- the conversions, pure
// The measurement code the module measures with for a conversion (0..8; others 0).
uint8_t KedaMeasurementCode(int convert);
// The raw measurement in volts, milliamperes or ohms, as its code says (codes 0, 1: / 10000; 2, 3: / 1000;
// 4: / 100000; others as it is).
double KedaScaleMeasurement(uint8_t code, int32_t raw);
// The input of a conversion from the scaled measurement: a probe temperature (°C) for 5..8, otherwise the
// measurement itself. Outside a probe's range: +kKedaProbeOutOfRange above, -kKedaProbeOutOfRange below.
double KedaConvertMeasurement(int convert, double measurement);
// Platinum (kind 0 Pt100, 1 Pt1000) and nickel (kind 0 6180 ppm/K, 1 5000 ppm/K) probe temperatures.
double PlatinumProbeTemperature(int kind, double ohms);
double NickelProbeTemperature(int kind, double ohms);
// The analog output value sent: value x factor truncated toward zero, then clamped (NaN gives 0). The AO's
// factors: volts x 1000 (0..10000), milliamperes x 1000 (0..22000), percent x 100 (volts) or x 200 (mA);
// the regulated output's are percent x 100 (0..10000) and x 200 (0..20000).
uint32_t KedaAnalogOutputValue(double value, int convert, bool percent, bool regulated);
// A duration in ms or s divided by 10 and saturated to 0..65535.
uint16_t KedaDurationWord(int64_t value);

// ---- the record builders and readers (a point of another kind or none leaves the record as it is)
void EncodeInputChannel(TNod* point, std::span<uint8_t, kKedaInputRequestSize> record);
void DecodeInputChannel(TNod* point, std::span<const uint8_t, kKedaInputReplySize> record);
// previous: the point of the channel before (nullptr on the first channel of a pair); a channel without a
// point after a valve is that valve's closing channel.
void EncodeOutputChannel(TNod* point, TNod* previous, std::span<uint8_t, kKedaOutputRequestSize> record);
void DecodeOutputChannel(TNod* point, TNod* previous, uint8_t reply);
void EncodeAnalogInputChannel(TNod* point, std::span<uint8_t, kKedaAnalogInRequestSize> record);
void DecodeAnalogInputChannel(TNod* point, std::span<const uint8_t, kKedaAnalogInReplySize> record);
void EncodeAnalogOutputChannel(TNod* point, std::span<uint8_t, kKedaAnalogOutRequestSize> record);
void DecodeAnalogOutputChannel(TNod* point, uint8_t reply);
void EncodePilotWireChannel(TNod* point, uint8_t& record);
void DecodePilotWireChannel(TNod* point, uint8_t reply);
// Whether the point is a three-point valve (its channel and the next one are its outputs).
bool IsKedaValve(const TNod* point);

// ---- the point classes

class TNodRessKedaDI : public TNodRessDI_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;

  void Encode(std::span<uint8_t, kKedaInputRequestSize> record);
  void Decode(std::span<const uint8_t, kKedaInputReplySize> record);
  int32_t CountIndex() const { return count_index_; }
  bool PresetPending() const { return preset_pending_; }

 private:
  // AC integration: the property, or always under a 230 V input module.
  bool AcIntegration() const;
  void SetCountIndex(int32_t count);

  bool ac_ = false;
  int32_t integration_ = 0;
  bool not_ = false;
  bool fall_ = false;
  int32_t count_index_ = 0;
  bool raw_ = false;
  bool preset_pending_ = false;
  bool clear_ = false;
};

class TNodRessKedaAlarm : public TNodRessAlarm {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetDetectorInput() override { return raw_; }
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  void Encode(std::span<uint8_t, kKedaInputRequestSize> record) const;
  void Decode(std::span<const uint8_t, kKedaInputReplySize> record);

 private:
  int32_t integration_ = 100;
  bool raw_ = false;
};

class TNodRessKedaDO : public TNodRessDO_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ReadHardwareInput() override;
  void UpdateHardwareOutput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  void WriteOutputSettings(THTMLBuffer& page, bool editable) override;

  void Encode(std::span<uint8_t, kKedaOutputRequestSize> record) const;
  void Decode(uint8_t reply);
  bool HardwareOutput() const { return hardware_; }
  bool BackValue() const { return back_value_; }

 private:
  bool back_value_ = false;
  int8_t kind_ = kKedaDoSimple;
  bool not_ = false;
  bool def_value_ = false;
  int32_t delay_ = 1000;
  bool hardware_ = false;
  bool last_command_ = false;
  bool toggled_ = false;
  int32_t on_deadline_ = 0;
};

class TNodRessKedaDOCP : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  void Encode(std::span<uint8_t, kKedaOutputRequestSize> record);
  int32_t Output() const { return output_; }
  // Forced while Manual is not 0.
  bool Forced() const { return manual_ != 0; }

 private:
  int32_t output_ = 0;
  bool def_value_ = false;
  int32_t period_ = 10000;
  int8_t manual_ = 0;
  int32_t manual_val_ = 0;
  uint8_t pending_duty_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessKeda_SVA : public TNodRess_SVAxxx {
 public:
  const TNodClass& Class() const override;
  // The opening (channel N) and closing (channel N+1) records of the pending run command.
  void Encode(bool opening, std::span<uint8_t, kKedaOutputRequestSize> record);
  // The relay states the module reports for the opening and the closing channel.
  void Decode(bool opening, bool on);
  void TakeCommand() { pending_ = false; }

 private:
  bool open_bit_ = false;
  bool close_bit_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessKedaPID_SVA : public TNodRess_PID_SVAxxx {
 public:
  const TNodClass& Class() const override;
  void Encode(bool opening, std::span<uint8_t, kKedaOutputRequestSize> record);
  void Decode(bool opening, bool on);
  void TakeCommand() { pending_ = false; }

 private:
  bool open_bit_ = false;
  bool close_bit_ = false;
};

class TNodRessKedaAI : public TNodRessAI_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  // The mains filter is offered under a 503 or 511 from firmware 0x200.
  bool FilterOffered() const;

  void Encode(std::span<uint8_t, kKedaAnalogInRequestSize> record);
  void Decode(std::span<const uint8_t, kKedaAnalogInReplySize> record);
  bool MeasurementError() const { return input_fault_; }

 private:
  double offset_ = 0;
  int8_t convert_ = kKedaAi20Volts;
  bool filter_ = false;
  uint8_t expected_code_ = 0;
  double measurement_ = 0;
  bool received_ = false;
};

class TNodRessKedaAO : public TNodRessAO_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void UpdateHardwareOutput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  void WriteOutputSettings(THTMLBuffer& page, bool editable) override;

  void Encode(std::span<uint8_t, kKedaAnalogOutRequestSize> record);
  void Decode(uint8_t reply);

 private:
  double def_ao_ = 0;
  bool average_ = false;
  int8_t convert_ = kKedaSignalVolts;
  double hardware_ = 0;
  bool safety_changed_ = true;
};

class TNodRessKedaAVA : public TNodRessXXX_AV {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

 protected:
  void WriteRegulationTab(THTMLBuffer& page) override;

 public:
  void Encode(std::span<uint8_t, kKedaAnalogOutRequestSize> record);
  void Decode(uint8_t reply);

 private:
  int8_t convert_ = kKedaSignalVolts;
  bool safety_changed_ = false;
};

class TNodRessKedaFP : public TNodRessBasic_FP {
 public:
  const TNodClass& Class() const override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  uint8_t Encode();
  void Decode(uint8_t reply);
  int Mismatches() const { return mismatches_; }

 private:
  bool safety_changed_ = true;
  int mismatches_ = 0;
};

// The pilot wire driven by a number: its InLink pin (50) gives the order, clamped to the orders of the mode
// (0..5 with Six, else 0..3); Comfort in six-order mode is lowered by the load limits as the pins' order is.
// It has no order pins; unlinked, it starts at Stop.
class TNodRessKedaFPDirect : public TNodRessKedaFP {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;

 protected:
  int8_t CurrentAutomaticOrder() override;
};

ORVO_NOD_CLASS(TNodRessKedaDI);
ORVO_NOD_CLASS(TNodRessKedaAlarm);
ORVO_NOD_CLASS(TNodRessKedaDO);
ORVO_NOD_CLASS(TNodRessKedaDOCP);
ORVO_NOD_CLASS(TNodRessKeda_SVA);
ORVO_NOD_CLASS(TNodRessKedaPID_SVA);
ORVO_NOD_CLASS(TNodRessKedaAI);
ORVO_NOD_CLASS(TNodRessKedaAO);
ORVO_NOD_CLASS(TNodRessKedaAVA);
ORVO_NOD_CLASS(TNodRessKedaFP);
ORVO_NOD_CLASS(TNodRessKedaFPDirect);
