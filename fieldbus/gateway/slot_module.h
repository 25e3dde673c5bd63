// Slot modules behind a bus gateway: the cards (I/O, power supplies, meter, sensor, serial, M-Bus, DALI) that
// sit in the ten slots of a gateway module on the extension bus. The controller never talks to a slot module
// itself: the gateway (fieldbus/gateway/gateway.h) gathers one request entry per module into its poll and
// hands each module the entry the reply carries for its slot.
//
// `TNodRessKEDA` is the base of every slot module: it keeps the module present for 20 s after each accepted
// entry, asks for the module's identification while it is absent, puts a CRC-16/ARC on the entries of
// modules that use one, and shows the module's version and identifier. The type code table maps the code a
// module reports in every reply entry to the class the gateway creates and to the slot category.
//
// Entries: byte 0 the length L counting itself, then for a request a command byte (8 data, 13 identify) and
// the payload, for a reply a flags byte (bit 0 identification), the type code (0: the slot is empty) and
// the payload. An identification reply is 9 bytes: length, flags, type, version (low byte first), ZID.
//
// Example: a present module that uses check-sums and has nothing to send still writes the entry 2, 0 (the
// CRC of nothing is 0 and the length is raised by 2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "resources/resource.h"

class THTMLBuffer;

// Child id of the slot module's "Connected" pin.
enum : int32_t { kKedaConnected = 35 };

// Slot categories: the gateway's own interface, an I/O module, a main and a secondary power supply. Category
// 5 is accepted by one slot and carried by no type code.
enum : uint8_t {
  kKedaCategoryNone = 0,
  kKedaCategoryInterface = 1,
  kKedaCategoryIO = 2,
  kKedaCategoryPower = 3,
  kKedaCategorySecondaryPower = 4,
  kKedaCategoryExtra = 5,
};

// Type codes named by the gateway and the modules.
enum : uint8_t {
  kKedaTypeNone = 0,
  kKedaTypeGateway = 1,
  kKedaTypeDali = 22,
  kKedaTypeCount = 23,
};

// Entry bytes and commands.
enum : uint8_t {
  kKedaEntryLength = 0,
  kKedaEntryFlags = 1,
  kKedaEntryType = 2,
  kKedaCmdData = 8,
  kKedaCmdIdentify = 13,
  kKedaFlagIdentification = 0x01,
  kKedaFlagChecksum = 0x04,
  kKedaIdentificationLength = 9,
};

// Size of the entry scratch the gateway hands a module.
constexpr size_t kKedaEntryMax = 256;
// A module is absent this long after its last accepted entry.
constexpr int32_t kKedaPresenceSeconds = 20;
// Base-unit kinds 0..8.
constexpr int kKedaBaseKindMax = 8;

// The type code table: class id and category of a code (0 above 22), and the first code of a class id with
// its category (0 when none).
uint32_t KedaClassIdOfType(int type);
uint8_t KedaCategoryOfType(int type);
uint8_t KedaTypeOfClassId(uint32_t class_id);
uint8_t KedaCategoryOfClassId(uint32_t class_id);
// The label of a type code's class ("KEDA508  Power 12/24v AC/DC"; empty for 0, the gateway and codes
// above 22).
std::string_view KedaTypeLabel(int type);

// "v" + major "." + minor "." + patch of a version (top nibble 0xA " Alpha", 0xB " Beta").
std::string KedaVersionText(uint16_t version);
// The display name of a base-unit kind: "---" for 0, a product name for 1..8, "???" otherwise.
std::string KedaBaseUnitName(int kind);
// Category set of a slot: bit n set when the slot accepts category n (0: any).
using TKedaCategorySet = uint8_t;
constexpr TKedaCategorySet KedaCategoryBit(uint8_t category) {
  return category >= 1 && category <= 7 ? static_cast<TKedaCategorySet>(1u << category) : 0;
}
// The type selector of a slot, posted under the name given: "---" (0) then the offered codes whose category
// the set accepts, the current one selected.
void WriteKedaTypeSelect(THTMLBuffer& page, std::string_view name, int current, TKedaCategorySet categories);
// The base-unit selector bound to the property node (nothing without one), the current kind selected.
void WriteBaseUnitSelect(THTMLBuffer& page, TNod* property, int current);

// CRC-16/ARC of bytes (0 for none).
uint16_t KedaEntryCrc(std::span<const uint8_t> bytes);

class TNodRessKEDA : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  std::string GetStateText() override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- the contract of module classes, in slot order
  // Reads a data reply entry (length, flags, type, payload); true when it was the expected one.
  virtual bool ParseReply(std::span<uint8_t> entry);
  // Writes the module's request entry (byte 0 the length, 0: nothing); room is what the gateway still takes.
  virtual void BuildRequest(std::span<uint8_t> entry, uint16_t room);
  // Called before each identification request while the module is absent.
  virtual void ResetWhileAbsent() {}

  // ---- what the gateway calls, once per poll and slot
  // The request entry into the cleared 256-byte scratch: the data request (with its CRC when the module
  // uses one) while present, else the identification request. True when the entry is not empty.
  bool BuildEntry(std::span<uint8_t, kKedaEntryMax> entry, uint16_t room);
  // A reply entry of the module's slot; bytes 0..L-1 of the span are the entry (the gateway checked that
  // they lie inside its frame). The entry may be shortened in place (check-sum removed). True when accepted.
  bool HandleReplyEntry(std::span<uint8_t> entry);
  void MarkPresent();
  // The module counts as absent from its next cycle on (it is asked for its identification again).
  void EndPresence();
  // Whether the entry of the last poll fitted into the frame.
  void SetSent(bool sent) { sent_ = sent; }
  bool Sent() const { return sent_; }

  bool Present() const { return present_; }
  bool UsesChecksum() const;
  uint8_t OwnType() const { return own_type_; }
  uint8_t OwnCategory() const { return own_category_; }
  uint8_t ReportedType() const { return identification_[kKedaEntryType]; }
  uint16_t Version() const;
  uint32_t ModuleZid() const;

 protected:
  // Signals a pin when the value stored changes.
  template <typename T>
  void Store(int32_t id, T& field, T value) {
    if (field == value) return;
    field = value;
    ChildChanged(id);
  }

 private:
  void SetPresent(bool on);

  bool present_ = false;
  int32_t lost_deadline_ = 0;
  std::array<uint8_t, kKedaIdentificationLength> identification_{};
  uint8_t own_type_ = 0;
  uint8_t own_category_ = 0;
  bool sent_ = false;
};

ORVO_NOD_CLASS(TNodRessKEDA);
