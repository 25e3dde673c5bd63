// The slot modules that carry a serial line. `TNodRessKEDACom` owns the module port "COM1"
// (fieldbus/halvobus/module_port.h): the port fills the module's request entry with the bytes its network
// has to send and takes the bytes of the reply into its receive queue, so a protocol on the port's network
// talks through the gateway as if the line were local.
//
// `TNodRessKEDAMBus` makes it an M-Bus master (524: 5 meters, 525: 30): the port runs at 2400 bauds, even
// parity, 8 bits, with the M-Bus protocol on its connection, and the meters are M-Bus sites (class 695)
// below the module, bound to that connection. Its settings request carries one more byte, whether the bus
// is backed by the battery ("RescuedBat"); a reply's status byte gives "BusError" (bit 7) and "Power"
// (bit 3). Once a second the meters are counted; one beyond the maximum is deleted per count.
//
// Entries: settings 5 (6), 8, 1, speed code, format code [, RescuedBat]; data 3 + k, 8, flags (bit 1 all
// waiting bytes fit, bit 2 the sequence bit), k bytes; reply length, flags, type, status, received bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/gateway/slot_module.h"

class TNodHalvoBUS_COM;

enum : int32_t {
  kKedaMBusCount = 36,
  kKedaMBusCountOk = 37,
  kKedaMBusBusError = 38,
  kKedaMBusPower = 39,
  kKedaMBusRescuedBat = 40,
};

// The parameters tab of an M-Bus module and its "add a meter" button.
enum : int32_t { kKedaMBusTabParameters = 13, kKedaMBusActionAddMeter = 25 };

constexpr uint32_t kClassIdKeda524 = 212;
constexpr uint32_t kClassIdKeda525 = 213;
// The creation tag of the module's port.
constexpr int32_t kKedaComPortTag = 1;

class TNodRessKEDACom : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ChildRemoved(TNod* child) override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;
  void ResetWhileAbsent() override;

  TNodHalvoBUS_COM* Port() const { return port_; }

 private:
  TNodHalvoBUS_COM* port_ = nullptr;
};

class TNodRessKEDAMBus : public TNodRessKEDACom {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;

  // Counts the meters; the first one beyond the maximum is deleted.
  void Recount();
  // A new meter under the module, bound to the port's connection (nullptr at the maximum).
  TNod* AddMeter();
  int MaxMeters() const { return NodClassIdOf(Class()) == kClassIdKeda524 ? 5 : 30; }
  int Count() const { return count_; }
  int CountOk() const { return count_ok_; }
  bool BusError() const { return bus_error_; }
  bool Power() const { return power_; }

 private:
  void BindMeter(TNod& meter);

  int32_t last_recount_ = -1;
  uint8_t count_ = 0;
  uint8_t count_ok_ = 0;
  bool bus_error_ = false;
  bool power_ = false;
  bool rescued_bat_ = false;
};

class TNodRessKEDA524 : public TNodRessKEDAMBus {
 public:
  const TNodClass& Class() const override;
};
class TNodRessKEDA525 : public TNodRessKEDAMBus {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessKEDACom);
ORVO_NOD_CLASS(TNodRessKEDAMBus);
ORVO_NOD_CLASS(TNodRessKEDA524);
ORVO_NOD_CLASS(TNodRessKEDA525);
