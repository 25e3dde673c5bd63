// The IEC 60870-5-102 meter site (class 397): one electricity meter read by the IEC 60870-5-102 master
// (fieldbus/iec102/session.h). It holds the meter's link address, the common address of its measuring
// point, its access code (never shown), the reading period, the identification read from the meter, and up
// to 28 output pins with the values read. The user chooses the pins; the choice is the text ProfilChoice of
// 28 characters "0"/"1".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

enum : int32_t {
  kIec102AdrLink = 46,
  kIec102Address = 47,
  kIec102Code = 48,
  kIec102CycleRd = 49,
  kIec102ProfilChoice = 50,
  kIec102BatLoad = 51,
  kIec102FirstPin = 52,
};
// Page codes and posted fields.
enum : int32_t {
  kIec102ServiceParameters = 13,
  kIec102ServiceVariables = 38,
  kIec102PageSelectAll = 39,
  kIec102PageUnselectAll = 40,
  kIec102FieldValue = 7,
  kIec102FieldCode = 8,
};

constexpr uint32_t kClassIdIec102Site = 397;
constexpr int kIec102Values = 28;
constexpr double kIec102CodeMax = 4294967295.0;
constexpr int32_t kIec102CycleMax = 31536000;
constexpr int32_t kIec102AddressMax = 65535;  // link and station addresses
constexpr size_t kIec102ProfilMax = 63;

// How a value is kept: 32-bit, 8-bit or 16-bit integer, double or Boolean.
enum TIec102Storage : uint8_t { kIec102Int32, kIec102Int8, kIec102Int16, kIec102Double, kIec102Bool };

struct TIec102Value {
  const char* Pin;
  TIec102Storage Storage;
  uint32_t Caption;  // text id
  uint8_t Group;
  int16_t Position;
};
extern const TIec102Value Iec102Values[kIec102Values];

// The identification read from the meter.
struct TIec102Identity {
  uint8_t Mode = 0;
  char Manufacturer = 0;
  std::string Model;
  uint32_t Serial = 0;
  uint8_t Software = 0;
  int32_t ProtocolDate = 0;
};

class TNodRessIESiteIEC102 : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  // Stores value i in its width when its pin is chosen, the pin signalled when the value changed.
  void StoreValue(int index, double value);
  void SetBatteryLoad(int percent);
  // Frees the pins not chosen, makes or re-places the chosen ones.
  void RebuildPins();
  // Frees pin i and un-chooses it (remove), or makes it and chooses it.
  void SetValuePin(int index, bool remove);
  bool Chosen(int index) const;
  double Value(int index) const { return index >= 0 && index < kIec102Values ? values_[index] : 0; }

  uint16_t AdrLink() const { return static_cast<uint16_t>(adr_link_); }
  uint16_t Address() const { return static_cast<uint16_t>(address_); }
  uint32_t Code() const { return static_cast<uint32_t>(code_); }
  int32_t CycleRd() const { return cycle_rd_; }
  const std::string& ProfilChoice() const { return profil_; }
  int BatLoad() const { return bat_load_; }
  TIec102Identity& Identity() { return identity_; }

 private:
  void WriteStatus(THTMLBuffer& page);
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteVariables(THTMLBuffer& page, bool editable);

  int32_t adr_link_ = 1;
  int32_t address_ = 1;
  double code_ = 0;
  int32_t cycle_rd_ = 15;
  std::string profil_ = std::string(kIec102Values, '1');
  int16_t bat_load_ = 0;
  std::array<double, kIec102Values> values_{};
  TIec102Identity identity_;
};

ORVO_NOD_CLASS(TNodRessIESiteIEC102);

// The IEC 102 site whose connection link is the listener's; nullptr for another node.
TNodRessIESiteIEC102* Iec102SiteOf(TNod* node);
