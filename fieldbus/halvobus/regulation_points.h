// The regulation outputs of bus modules: the regulation and pilot-wire bases of resources/points/ with the
// module exchange added, children of their site (fieldbus/halvobus/site.h) like the I/O points.
//
//   class                        id    reply   poll  write
//   TNodRessHalvoBus_AV          574   2       1     2 (command 8)   PID analog output: the output byte
//   TNodRessHalvoBus_FP          575   2       1     2 (command 8)   pilot wire: the order 0..5
//   TNodRessHalvoBus_SV2DO       561   4       2     2 (command 6)   two digital outputs with fallbacks
//   TNodRessHalvoBus_SVA         507   4 + 2   2     2 (6 and 11)    plain three-point valve
//   TNodRessHalvoBus_PID_SVA     570   4 + 2   2     2 (6 and 11)    regulated three-point valve
//
// A valve point parses in two passes: in slot order it skips its 4 status bytes; after the last point each
// valve reads its motion, a signed 16-bit value most significant byte first. A valve's run command goes out
// in the valve write (command 11), once, saturated to -32768..32767. A point whose module output differs from
// the wanted one asks its site for a write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fieldbus/halvobus/frames.h"
#include "resources/points/pilot_wire.h"
#include "resources/points/regulation_points.h"

// Child ids of the double output.
enum : int32_t {
  kSv2DO1In = 35,
  kSv2DO1 = 36,
  kSv2DO1Manual = 37,
  kSv2DO1True = 38,
  kSv2DO1False = 39,
  kSv2DO1Def = 40,
  kSv2DO2In = 41,
  kSv2DO2 = 42,
  kSv2DO2Manual = 43,
  kSv2DO2True = 44,
  kSv2DO2False = 45,
  kSv2DO2Def = 46,
};
// Tabs of the double output.
enum : int32_t { kSv2ServiceDO1 = 38, kSv2ServiceDO2 = 39 };

constexpr uint32_t kClassIdHlbSVA = 507;
constexpr uint32_t kClassIdHlbSV2DO = 561;
constexpr uint32_t kClassIdHlbPIDSVA = 570;
constexpr uint32_t kClassIdHlbAV = 574;
constexpr uint32_t kClassIdHlbFP = 575;

// A run command as the module takes it: saturated to a signed 16-bit value.
int16_t SaturatedValveCommand(int32_t command);

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_AV : public TNodRessXXX_AV {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request) const;
  void AppendWrite(halvobus::TBusBytes& request) const;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_FP : public TNodRessBasic_FP {
 public:
  const TNodClass& Class() const override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request) const;
  void AppendWrite(halvobus::TBusBytes& request) const;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_SVA : public TNodRess_SVAxxx {
 public:
  const TNodClass& Class() const override;
  // Stores the command saturated and asks the site for a valve write.
  void SetModuleCommand(int32_t command) override;

  // First pass (skip): 4 bytes passed over; second pass: the motion, 2 bytes.
  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position, bool skip);
  void AppendPoll(halvobus::TBusBytes& request) const;
  // outputs: the digital-output write (2 zero bytes); else the valve write: the pending command once
  // (sent tells whether one went out), else 0, 0.
  void AppendWrite(halvobus::TBusBytes& request, bool outputs, bool& sent);
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_PID_SVA : public TNodRess_PID_SVAxxx {
 public:
  const TNodClass& Class() const override;
  void SetModuleCommand(int32_t command) override;

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position, bool skip);
  void AppendPoll(halvobus::TBusBytes& request) const;
  void AppendWrite(halvobus::TBusBytes& request, bool outputs, bool& sent);
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessHalvoBus_SV2DO : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // "DO1:ON, DO2:OFF", each output's text followed by " (Manual)" while forced.
  std::string GetStateText() override;
  void Process() override;
  // True while either output is forced.
  bool GetDigitalState() const { return out_[0].Manual != 0 || out_[1].Manual != 0; }

  bool DO(int n) const { return out_[n & 1].Value; }

  void TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  void AppendPoll(halvobus::TBusBytes& request) const;
  void AppendWrite(halvobus::TBusBytes& request, bool outputs) const;

 private:
  struct TOutput {
    bool Value = false;
    int8_t Manual = 0;  // 0 automatic, 1 forced true, 2 forced false
    std::string TrueText = "ON";
    std::string FalseText = "OFF";
    bool Default = false;
  };
  void WriteOutputTab(THTMLBuffer& page, int n, bool editable);
  TOutput out_[2];
};

ORVO_NOD_CLASS(TNodRessHalvoBus_AV);
ORVO_NOD_CLASS(TNodRessHalvoBus_FP);
ORVO_NOD_CLASS(TNodRessHalvoBus_SVA);
ORVO_NOD_CLASS(TNodRessHalvoBus_PID_SVA);
ORVO_NOD_CLASS(TNodRessHalvoBus_SV2DO);
