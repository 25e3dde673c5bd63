// The sites of the bus modules that carry a GSM modem behind a serial port (catalogue rows 32 and 33:
// `TNodRessHalvoBusGSM`, class 569; row 41: `TNodRessHalvoBusGSMTorq`, class 562). They are plain module
// sites; the modem network on their port reports here the radio level its driver reads (`RadioLevel`, an
// output pin in percent) and the address its data link obtains (`HoteIP`, empty while there is none), so
// that both can be wired to blocks and shown with the module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/site.h"

enum : int32_t {
  kHlbGsmRadioLevel = 42,
  kHlbGsmHostIp = 43,
};

constexpr uint32_t kClassIdHlbGsm = 569;
constexpr uint32_t kClassIdHlbGsmTorq = 562;

class TNodRessHalvoBusGSM : public TNodRessHalvoBusSite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // Written by the modem side: the level (0..100) and the dotted address (empty: none, 15 characters).
  void SetRadioLevel(uint8_t level);
  void SetHostAddress(std::string_view address);
  uint8_t RadioLevel() const { return radio_level_; }
  const std::string& HostAddress() const { return host_ip_; }

 private:
  uint8_t radio_level_ = 0;
  std::string host_ip_;
};

class TNodRessHalvoBusGSMTorq : public TNodRessHalvoBusGSM {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessHalvoBusGSM);
ORVO_NOD_CLASS(TNodRessHalvoBusGSMTorq);
