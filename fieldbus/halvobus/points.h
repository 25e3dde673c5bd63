// The I/O points of a bus module: one resource per digital input, digital output, analog input and analog
// output of the module, children of its site (fieldbus/halvobus/site.h). They are the local point bases of
// resources/points/local_points.h with the module exchange added: every poll the site lets each point, in
// child order, append its poll bytes (`AppendPoll`); every reply it lets each take its reply bytes from a
// running read position (`TakeReply`); a write command carries the write bytes of the outputs
// (`AppendWrite`). A point whose module output differs from the wanted one asks the site for a write.
//
//   class                   id    reply  poll  write
//   TNodRessHalvoBus_DI     565   2      1     -      input with minimum-pulse hold and a pulse counter
//   TNodRessHalvoBus_DO     566   2      1     1      output with read-back and safety state (command 6)
//   TNodRessHalvoBus_AI     567   2      1     -      14-bit signed input, filter, offset, conversion
//   TNodRessHalvoBus_AO     568   2      1     2      0..100 % output sent as one byte (command 8)
//   TNodRessHalvoBus_AOAF   568   3      2     2      output of a display module, with a display mode
//
// The display output is stored under the analog output's id: a file loaded back makes a plain analog output
// of it, which the site turns back into the display output with all its stored values (`AdoptValuesOf`).
// Points are created out of service; the user switches each on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fieldbus/halvobus/frames.h"
#include "resources/points/local_points.h"
#include "resources/points/regulation.h"

class TNodRessHalvoBusSite;

// Child ids of the points.
enum : int32_t {
  kHlbDiIntegration = 45,
  kHlbDiNot = 46,
  kHlbDiMinPulse = 47,
  kHlbDiFall = 48,
  kHlbDiClear = 49,
  kHlbDiCountIndex = 50,
  kHlbDoBackValue = 46,
  kHlbDoNot = 47,
  kHlbDoDefault = 48,
  kHlbAiFilter = 56,
  kHlbAiOffset = 57,
  kHlbAiConvert = 58,
  kHlbAoDefault = 57,
  kHlbAoScreenMode = 58,
};

constexpr uint32_t kClassIdHlbDI = 565;
constexpr uint32_t kClassIdHlbDO = 566;
constexpr uint32_t kClassIdHlbAI = 567;
constexpr uint32_t kClassIdHlbAO = 568;
// Module kinds (catalogue rows) whose points differ: the display module (one display output), the valve
// modules and the pilot-wire modules (outputs of their own classes), the bus gateways (no points).
constexpr int kHlbKindDisplay = 16;
constexpr int kHlbKindPilotWire = 38;
constexpr int kHlbKindPilotWireOne = 39;
constexpr int kHlbKindValve = 14;   // one regulated valve
constexpr int kHlbKindValve4 = 15;  // four valves
constexpr int kHlbKindValve2 = 18;  // two valves
constexpr bool IsHlbValveKind(int kind) {
  return kind == kHlbKindValve || kind == kHlbKindValve4 || kind == kHlbKindValve2;
}
constexpr bool IsHlbGatewayKind(int kind) {
  return kind >= 52 && kind <= 54;
}
// Longest hold of a new input state (s).
constexpr int32_t kHlbMaxMinPulse = 1893455999;

// The reply bytes of a point from the running position when the reply still holds all of them (at points
// at them); a short reply moves the position to the end and answers false.
// The "Command Link" row with the editor of the owner's command pin (child id); nothing without the pin.
void WriteCommandLinkRow(THTMLBuffer& page, TNod& owner, int32_t id, bool editable);
bool TakePointReplyBytes(std::span<const uint8_t> reply, size_t end, size_t& position, size_t size,
                         const uint8_t*& at);

// The site a point belongs to (nullptr when its parent is none) and that site's module kind (0 without).
TNodRessHalvoBusSite* PointSite(const TNod& point);
int PointModuleKind(const TNod& point);

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_DI : public TNodRessDI_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request) const;

  // The state taken from the module (before `Not`), the pulse count, the integration times (ms) offered.
  bool Debounced() const { return debounced_; }
  int32_t CountIndex() const { return count_index_; }
  static const int32_t* IntegrationTimes(const TNod& point);

 private:
  void SetCountIndex(int32_t count);

  int8_t integration_ = 0;
  bool not_ = false;
  int32_t min_pulse_ = 0;
  bool fall_ = false;
  int32_t count_index_ = 0;
  bool debounced_ = false;
  int32_t hold_deadline_ = 0;
  uint8_t last_counter_ = 0;
  bool kind2_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_DO : public TNodRessDO_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void UpdateHardwareOutput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  void WriteOutputSettings(THTMLBuffer& page, bool editable) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request);
  void AppendWrite(halvobus::TBusBytes& request) const;

  bool Commanded() const { return commanded_; }
  bool BackValue() const { return back_value_; }

 private:
  bool back_value_ = false;
  bool not_do_ = false;
  bool def_do_ = false;
  bool commanded_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_AI : public TNodRessAI_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request) const;

  int32_t Raw() const { return raw_; }

 private:
  int8_t ConvertKind() const;

  bool filter_ = false;
  int32_t offset_ = 0;
  int32_t raw_ = 0;
  TFilter5 filter_record_;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_AO : public TNodRessAO_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void UpdateHardwareOutput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  void WriteOutputSettings(THTMLBuffer& page, bool editable) override;

  // The module exchange, in this slot order (the display output changes both).
  virtual void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  virtual void AppendPoll(halvobus::TBusBytes& request);
  void AppendWrite(halvobus::TBusBytes& request) const;

  uint8_t OutputByte() const { return output_byte_; }
  // A point read from a file may be a display output stored under this class's id: while the file is read
  // it keeps the display mode and the wider safety range, for the site to hand them to the display output
  // it makes. A point that stays a plain analog output drops them.
  void DropStoredDisplayMode();

 protected:
  // The reply bytes of the point: the second is the module's current output byte.
  void CompareReply(std::span<const uint8_t> reply, size_t end, size_t& position, size_t size);

  int32_t def_ao_ = 0;
  int32_t def_min_ = 0;
  int32_t def_max_ = 100;
  uint8_t output_byte_ = 0;
  int8_t screen_mode_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_AOAF : public TNodRessHalvoBus_AO {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ReadHardwareInput() override;
  void UpdateHardwareOutput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  void WriteOutputSettings(THTMLBuffer& page, bool editable) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) override;
  void AppendPoll(halvobus::TBusBytes& request) override;

  int8_t ScreenMode() const { return screen_mode_; }
  // Takes the stored values of a plain analog output that a file made of this point (same names).
  void AdoptValuesOf(TNod& stored);
};

ORVO_NOD_CLASS(TNodRessHalvoBus_DI);
ORVO_NOD_CLASS(TNodRessHalvoBus_DO);
ORVO_NOD_CLASS(TNodRessHalvoBus_AI);
ORVO_NOD_CLASS(TNodRessHalvoBus_AO);
ORVO_NOD_CLASS(TNodRessHalvoBus_AOAF);
