// The power slot modules: the supplies of the base unit and its slot modules, reporting their inputs,
// outputs and backup battery.
//
// First generation (`TNodRessKEDA508x`: 508 main 12/24 V supply, 508S secondary supply, 510 230 V supply):
// request 3, 8, control (16 while the "UserPower" input is true); reply of 8 bytes with the status byte at
// 3 (bit 5 battery charging, 4 user power on, 3 fault, 2 battery, 1 12 V, 0 mains) and the battery voltage
// in tenths at 4.
//
// Second generation (`TNodRessKEDAPwr2`: 522 230 V input, 523 24 V input): request 3, 8, control (1 while
// "OutEnable" is true and the output is not tripped, or "OutRearm" is true); reply of 16 bytes: output byte
// A, battery byte B, input byte C, battery voltage and 15 V voltage in tenths, then four 16-bit currents
// (low byte first) from which the load percentages are computed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fieldbus/gateway/slot_module.h"

enum : int32_t {
  kKeda508UserPower = 36,
  kKeda508UserPowerOn = 37,
  kKeda508BattVolt = 38,
  kKeda508BattCharge = 39,
  kKeda508Batt = 40,
  kKeda508Power12v = 41,
  kKeda508PowerMains = 42,
};

enum : int32_t {
  kKedaPwr2OutEnable = 36,
  kKedaPwr2OutRearm = 37,
  kKedaPwr2FullPower = 41,
  kKedaPwr2Status = 42,
  kKedaPwr2Out = 43,
  kKedaPwr2OutStatus = 44,
  kKedaPwr2OutPower = 45,
  kKedaPwr2Batt = 49,
  kKedaPwr2BattStatus = 50,
  kKedaPwr2BattVolt = 51,
  kKedaPwr2In12v = 52,
  kKedaPwr2InMains = 53,
  kKedaPwr2V15 = 54,
  kKedaPwr2IBatt = 55,
  kKedaPwr2IDCOut = 56,
  kKedaPwr2IDCOut2 = 57,
  kKedaPwr2I5V = 58,
};

constexpr uint32_t kClassIdKeda508S = 198;
constexpr uint32_t kClassIdKeda508 = 200;
constexpr uint32_t kClassIdKeda510 = 201;
constexpr uint32_t kClassIdKeda522 = 211;
constexpr uint32_t kClassIdKeda523 = 214;

class TNodRessKEDA508x : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;

  bool UserPowerOn() const { return user_power_on_; }
  int32_t BatteryTenths() const { return battery_tenths_; }

 private:
  bool UserPowerWanted() const;

  bool user_power_on_ = false;
  int32_t battery_tenths_ = 0;
  bool charging_ = false;
  bool battery_ = false;
  bool power12v_ = false;
  bool mains_ = false;
};

class TNodRessKEDA508 : public TNodRessKEDA508x {
 public:
  const TNodClass& Class() const override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessKEDA508S : public TNodRessKEDA508x {
 public:
  const TNodClass& Class() const override;
};

class TNodRessKEDA510 : public TNodRessKEDA508x {
 public:
  const TNodClass& Class() const override;
};

class TNodRessKEDAPwr2 : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;
  void AdjustPictureSize(TKindRecord& record) override;

  double FullPower() const { return full_power_; }
  double OutPower() const { return out_power_; }
  uint8_t Status() const { return status_; }
  uint8_t OutStatus() const { return out_status_; }
  uint8_t BattStatus() const { return batt_status_; }

 private:
  bool InputPin(int32_t id) const;
  void StoreCurrent(int32_t id, int32_t& field, int32_t value) { Store(id, field, value); }

  double full_power_ = 0;
  double out_power_ = 0;
  uint8_t status_ = 0;
  uint8_t out_status_ = 0;
  uint8_t batt_status_ = 0;
  bool out_ = false;
  bool batt_ = false;
  bool in12v_ = false;
  bool mains_ = false;
  int32_t batt_tenths_ = 0;
  int32_t v15_tenths_ = 0;
  int32_t i_batt_ = 0;
  int32_t i_dcout_ = 0;
  int32_t i_dcout2_ = 0;
  int32_t i_5v_ = 0;
};

class TNodRessKEDA522 : public TNodRessKEDAPwr2 {
 public:
  const TNodClass& Class() const override;
};

class TNodRessKEDA523 : public TNodRessKEDAPwr2 {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessKEDA508x);
ORVO_NOD_CLASS(TNodRessKEDA508);
ORVO_NOD_CLASS(TNodRessKEDA508S);
ORVO_NOD_CLASS(TNodRessKEDA510);
ORVO_NOD_CLASS(TNodRessKEDAPwr2);
ORVO_NOD_CLASS(TNodRessKEDA522);
ORVO_NOD_CLASS(TNodRessKEDA523);
