// A module's serial port: `TNodHalvoBUS_COM` (class 118), the child "COM1" or "COM2" of a module site, runs
// any protocol of the communication framework on a serial line of the module. It creates the network node
// "Net" that fits the module (a modem network on a GSM module's port, a plain serial network elsewhere),
// and that network opens a `TComHlvB` in place of a host COM port: a serial port without device whose
// transmit ring the port node empties into the site's polls and whose receive ring it fills from the
// module's replies.
//
// Port section of a poll (always the last section): a control byte (0x20, plus 0x80 for port 2, bit 0 for
// data, bit 6 the alternating bit) and up to 120 data bytes (56 on a display module) that stay pending
// until the module acknowledges them by changing the alternating bit in its status byte (bit 3 not ready,
// bit 4 configure again). While the port must be configured, the poll becomes command 9 with the port's
// speed, format and flags. The same node serves the serial slots behind a bus gateway with their own
// framing (`AppendSlotRequest`, `TakeSlotReply`).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/frames.h"
#include "kernel/net_text.h"
#include "kernel/serial.h"
#include "nodes/variables.h"

class TComHlvB;
class TNodConnexion;
class TNodNet;

constexpr uint32_t kClassIdHlbCom = 118;
// Child id of the RS485 switch of a generic port.
constexpr int32_t kHlbComRs485 = 1;
// Most data bytes a poll carries (a display module's port: 56).
constexpr size_t kHlbPortChunk = 120;
constexpr size_t kHlbPortChunkDisplay = 56;

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodHalvoBUS_COM : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WritePage() override;

  // ---- the module site's exchange
  // Appends the port's section, or turns the request into a configuration request (command 9).
  void AppendPoll(halvobus::TBusBytes& request);
  // Takes the status byte and the received bytes from the position to the end; true when the reply
  // reached the position.
  bool TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  // The site lost its module: the port is configured again once it answers.
  void ModuleLost() { config_needed_ = true; }

  // ---- the serial slots behind a bus gateway
  void AppendSlotRequest(halvobus::TBusBytes& request, size_t room);
  bool TakeSlotReply(std::span<const uint8_t> reply);
  void ClearTransmit();

  // The port's line settings: the network's, with the speeds the module cannot take replaced by 9600.
  TLineSettings GetLineSettings() const;
  // Whether the network's speed is one the module cannot take (it runs at 9600).
  bool SpeedDowngraded() const;
  // The configuration section bytes 1..3 (speed, format, flags) and byte 5 of the current settings.
  std::array<uint8_t, 4> ConfigurationCodes() const;
  TNodConnexion* Connection() const;
  TNodNet* Network() const { return net_; }
  // The owner of the port chose another network node for it (nullptr: none).
  void SetNetwork(TNodNet* net) { net_ = net; }

  uint8_t PortNumber() const { return port_number_; }
  uint8_t ModuleKind() const { return module_kind_; }
  bool AlternatingBit() const { return alternating_; }
  bool ModuleReady() const { return ready_; }
  bool ConfigurationNeeded() const { return config_needed_; }
  size_t PendingCount() const { return pending_.Size; }
  void SetConfigurationNeeded() { config_needed_ = true; }
  // Set by the port object while it exists.
  void AttachSerial(TComHlvB* serial) { serial_ = serial; }
  TComHlvB* Serial() const { return serial_; }

 private:
  void CreateNetwork();
  bool Rs485() const { return rs485_; }
  // Pending bytes dropped and the port configured again (a switch or an RS485 change while enabled).
  void Reconfigure();
  bool ModbusRtu() const;

  TComHlvB* serial_ = nullptr;
  uint8_t module_kind_ = halvobus::kKind2Com;
  uint8_t port_number_ = 1;
  bool alternating_ = false;
  bool last_slot_bit_ = false;
  uint8_t empty_requests_ = 0;
  halvobus::TBusBytes pending_;
  bool config_needed_ = false;
  bool ready_ = false;
  bool rs485_ = false;
  TNodNet* net_ = nullptr;
};

// The serial port of a network below a module port: no device, rings of 8192 bytes.
class TComHlvB : public TSerial {
 public:
  static constexpr uint32_t kRingSize = 8192;

  TComHlvB(TNodHalvoBUS_COM* owner, const TSerialNotify& notify);
  ~TComHlvB() override;
  // Empties both rings: the module's line is set by the configuration request.
  uint8_t Open() override;
  void Detach() { owner_ = nullptr; }

 private:
  TNodHalvoBUS_COM* owner_;
};

ORVO_NOD_CLASS(TNodHalvoBUS_COM);
