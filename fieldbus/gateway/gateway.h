// The bus gateway (`TNodRessKEDA507`, class 199): the module site of a gateway on the extension bus that
// carries up to ten slot modules and one serial port. Three gateway kinds share the class (catalogue rows
// 52..54, descriptor type codes 8, 9 and 10).
//
// Its polls are bus command 16 with one entry per slot: the gateway's own status request in slot 0 (3, 8,
// 6) and, round robin from the slot cursor, the request entry of each slot module, each preceded by its
// slot number, while the body stays at most 247 bytes. A configuration poll (at identification and by
// "Launch KEDA search") asks every slot for its identity (s, 6, 13, 0, 0, 0, 0) and opens a 30 s window in
// which, once the installer used the search button, a reply may replace a module of another type or delete
// the module of a slot reported empty. The reply carries one entry per slot: slot number, then the entry
// (length, flags, type code, payload). The serial port "COM1" rides in turns of its own after normal polls:
// a command-4 port frame of the module port (fieldbus/halvobus/module_port.h).
//
// Replies are read bounded: an entry that runs past the frame end, one too short to hold its type code,
// an entry of slot 11 or more and an empty-length entry are not handed on; they are counted in the site's
// statistics ("Refused entries") and traced on the bus network's monitor.
//
// Example: with a 501 in slot 1 (present) and nothing else, the normal poll payload is
// 00 03 08 06 01 <the 501's 22-byte entry>.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/gateway/firmware_update.h"
#include "fieldbus/gateway/slot_module.h"
#include "fieldbus/halvobus/site.h"

class TNodHalvoBUS_COM;

enum : int32_t {
  kKeda507MotherKind = 42,
  kKeda507Config = 43,
  kKeda507Light = 44,
  kKeda507Power = 45,
  kKeda507Power5v = 46,
  kKeda507Power15v = 47,
  kKeda507ComClass = 48,
  kKeda507FileUpd = 49,
};
// Page codes and posted fields of the gateway.
enum : int32_t {
  kKeda507TabConfig = 38,
  kKeda507ActionSearch = 25,
  kKeda507ActionUpdate = 25,  // on the Identity tab: start or cancel the firmware update
  // The type selector of slot s is the control (kKeda507FieldSlot, s).
  kKeda507FieldSlot = 1100,
};

constexpr int kKedaSlotCount = 10;
// The serial port's creation tag.
constexpr int32_t kKeda507PortTag = 11;
// Most bytes of a poll body that an entry may reach, and the configuration window.
constexpr size_t kKeda507BodyLimit = 246;
constexpr int32_t kKeda507ConfigSeconds = 30;
// Network classes of the port: serial, IP over a serial line, GSM modem.
constexpr int32_t kKeda507DefaultComClass = 96;

// What became of the entries of the replies that were not handed on.
struct TKedaRefusals {
  uint32_t PastEnd = 0;  // the entry's length runs past the frame end
  uint32_t Short = 0;    // length 0 or 1 (skipped) or 2 (no type code)
  uint32_t BadSlot = 0;  // slot above 10
  uint32_t Refused = 0;  // handed on and refused by the module (CRC, length, identification)
  uint32_t Total() const { return PastEnd + Short + BadSlot + Refused; }
};

class TNodRessKEDA507 : public TNodRessHalvoBusSite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ChildRemoved(TNod* child) override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // ---- the site's contract
  void ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position) override;
  void BuildPoll(halvobus::TBusBytes& request) override;
  void CreatePoints() override;
  void ModuleReplaced() override;

  // Binds slot s to a module of the type; false when a module of another type stays in the slot or an
  // unknown type meets a module without force.
  bool SetSlotType(int slot, int type, bool force);
  void ApplyBaseKind();
  int IOSlotCount() const;
  // The search button: toggles the configuration request and lets the next window replace modules.
  void ToggleSearch();

  TNodRessKEDA* SlotModule(int slot);
  TNodHalvoBUS_COM* Port() const;
  int BaseKind() const { return base_kind_; }
  bool ConfigurationRequested() const { return config_request_; }
  bool ConfigurationWindowOpen() const;
  uint8_t SlotCursor() const { return cursor_; }
  const TKedaRefusals& Refusals() const { return refusals_; }
  bool Light() const { return light_; }
  TKedaFirmwareUpdate& Firmware() { return firmware_; }

 private:
  void ParseTunnel(std::span<const uint8_t> reply, size_t end, size_t& position);
  void TakeOwnEntry(std::span<const uint8_t> entry);
  void Refuse(uint32_t& counter, std::string_view what, size_t position);
  void SetComClass(int32_t class_id);
  void SetConfigText(std::string_view text);
  std::string ConfigText();
  void SetBaseKind(int kind);
  void WriteConfigurationTab(THTMLBuffer& page);
  void WriteSlotRow(THTMLBuffer& page, uint32_t label, int slot, TKedaCategorySet categories);
  // The firmware update (fieldbus/gateway/firmware_update_pages.cpp): one turn, and the Identity tab's row.
  void FirmwareStep(halvobus::TBusBytes& request);
  void WriteFirmwareRow(THTMLBuffer& page);

  uint8_t base_kind_ = 0;
  bool base_kind_reported_ = false;
  bool light_ = false;
  int16_t power_ = 0;
  int16_t power5v_ = 0;
  int16_t power15v_ = 0;
  int32_t com_class_ = kKeda507DefaultComClass;
  std::string file_upd_;
  bool config_request_ = false;
  bool search_suspended_ = true;
  uint8_t cursor_ = 1;
  bool port_turn_due_ = false;
  std::array<uint8_t, kKedaIdentificationLength> own_identification_{};
  int32_t config_deadline_ = 0;
  TKedaRefusals refusals_;
  TKedaFirmwareUpdate firmware_;
  std::array<TNodRessKEDA*, kKedaSlotCount + 1> slots_{};
  std::array<uint8_t, kKedaEntryMax> scratch_{};
};

ORVO_NOD_CLASS(TNodRessKEDA507);
