// Electricity meter sites: one electronic meter whose type comes from the meter catalogue
// (fieldbus/meters/catalogue.h). The user sets the type (`EKind`) and the tariff option (`OptTarif`), then
// ticks on the site's page the catalogue values to keep: the site makes one import variable "VARnnn" per
// ticked entry, whose address property holds the entry. `TNodRessIECptEuridisTIC` (class 682) is a
// tele-information meter fed by a gateway module through DecodeTicFrame (fieldbus/meters/decode.h);
// `TNodRessIECptPmePmi` (class 690) a PME-PMI meter read over its own connection (protocol 39) with its
// tariff periods; `TNodRessIECptEuridisBUS` (class 683) a meter on a Euridis bus read by a gateway module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

class TNodRessImportExport_;
class TNodRessPTarifaire;

// Child ids of every meter site.
enum : int32_t {
  kMeterEKind = 46,
  kMeterOptTarif = 47,
  kMeterError = 48,
  kMeterClearError = 49,
  kMeterAddress = 50,    // Euridis bus meter
  kMeterFrequence = 51,  // Euridis bus meter
};
// Page codes and posted fields.
enum : int32_t {
  kMeterServiceParameters = 13,
  kMeterServiceInstant = 39,
  kMeterServiceStored = 40,
  kMeterPageSelectAll = 1041,
  kMeterPageUnselectAll = 1042,
  kMeterPagePresets = 1043,
  kMeterFieldEntry = 7,
  kMeterFieldPeriod = 8,
  kMeterFieldPreset = 9,
};

constexpr uint32_t kClassIdMeterTic = 682;
constexpr uint32_t kClassIdMeterBus = 683;
constexpr uint32_t kClassIdMeterPmePmi = 690;
constexpr int32_t kMeterErrorMax = 2000000000;
constexpr size_t kMeterStampMax = 15;
constexpr size_t kMeterBusAddressMax = 12;
// Failed frames in a row before CountFrame.
constexpr uint8_t kMeterFailuresLimit = 2;
// Slots of a PME-PMI frame record.
constexpr int kPmePmiSlots = 7;
extern const char* const PmePmiSlotLabels[kPmePmiSlots];

// The address of a catalogue variable: the entry index and the entry's fields.
class TNodPropIEAddressEuridisXXX : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  // Clamps the index to the type of the nearest meter site above and copies the entry's fields.
  void SetLabelIndex(int32_t index);
  int32_t LabelIndex() const { return label_index_; }
  uint8_t Offset() const { return offset_; }
  uint8_t Count() const { return count_; }
  uint8_t Kind() const { return kind_; }
  const std::string& Unit() const { return unit_; }
  const std::string& Label() const { return label_; }
  const std::string& Description() const { return description_; }
  bool Stamped() const { return stamped_; }
  const std::string& Stamp() const { return stamp_; }
  void SetStamp(std::string_view stamp);

 private:
  int32_t label_index_ = 0;
  uint8_t offset_ = 0;
  uint8_t count_ = 1;
  uint8_t kind_ = 0;
  std::string unit_;
  std::string label_;
  std::string description_;
  bool stamped_ = false;
  std::string stamp_;
};

// The tele-information address: the label and the last time stamp on the variable page as well.
class TNodPropIEAddressCptEuridisTIC : public TNodPropIEAddressEuridisXXX {
 public:
  const TNodClass& Class() const override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;
};

class TNodRessIEEuridisXXX : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  const TNodClass& GetAddressClass() const override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;

  // Frees the variable "VAR" + index with remove, else makes it when absent (an entry whose kind is not
  // 0..4 gets none).
  void SetCatalogueVariable(int32_t index, bool remove);
  bool IsEntryAvailable(int32_t index) const;
  // Error + 1, never past kMeterErrorMax.
  void CountFrame();
  // A frame refused: the count of failures in a row + 1, CountFrame after the third.
  void FrameFailed();
  // A frame accepted: the count of failures in a row := 0 and the exchange done.
  void FrameDecoded();

  uint8_t Family() const { return family_; }
  int32_t EKind() const { return ekind_; }
  int32_t OptTarif() const { return opt_tarif_; }
  int32_t Error() const { return error_; }
  uint8_t& Failures() { return failures_; }
  bool HasCatalogueVariables() const;
  // The variable of an entry, nullptr when absent.
  TNodRessImportExport_* CatalogueVariable(int32_t index) const;

 protected:
  // Set by a subclass before this class's stage 1.
  void SetFamily(uint8_t family, int32_t type) {
    family_ = family;
    ekind_ = type;
  }
  // The tariff option changed (after the store).
  virtual void OptionChanged() {}
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteVariables(THTMLBuffer& page, bool editable);

 private:
  void StoreOption(int32_t option);

  uint8_t family_ = 0;
  int32_t ekind_ = 0;
  int32_t opt_tarif_ = 0;
  int32_t error_ = 0;
  uint8_t failures_ = 0;
};

class TNodRessIECptEuridisTIC : public TNodRessIEEuridisXXX {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  const TNodClass& GetAddressClass() const override;
};

// The frame record of a PME-PMI meter, written by the decoder for its tariff periods.
struct TPmePmiRecord {
  uint8_t Period = 0;  // 0 none, 1..12, 255 unknown code
  bool NewValues = false;
  std::array<bool, kPmePmiSlots> Present{};
  std::array<double, kPmePmiSlots> Values{};
  uint8_t SecondPeriod = 0;
};

class TNodRessIECptPmePmi : public TNodRessIECptEuridisTIC {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void NodeChanged(TNod* node) override;

  // Makes (remove false) or frees the period resource of the number 1..12 in the folder "PTariff"; the
  // folder goes when it holds no period any more.
  void SetPeriodResource(int32_t number, bool remove);
  // Applies the preset 0..6: its periods made, every other one removed.
  void ApplyPreset(int32_t preset);
  TNodRessPTarifaire* PeriodResource(int32_t number) const;
  TNod* PeriodFolder() const;

  TPmePmiRecord& Record() { return record_; }

 protected:
  void OptionChanged() override;

 private:
  void WritePeriods(THTMLBuffer& page, bool editable);
  void WritePresets(THTMLBuffer& page);

  TPmePmiRecord record_;
};

class TNodRessIECptEuridisBUS : public TNodRessIEEuridisXXX {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;

  const std::string& Address() const { return address_; }
  int32_t Frequence() const { return frequence_; }

 private:
  std::string address_;
  int32_t frequence_ = 60;
  int32_t deadline_ = 0;
};

ORVO_NOD_CLASS(TNodPropIEAddressEuridisXXX);
ORVO_NOD_CLASS(TNodPropIEAddressCptEuridisTIC);
ORVO_NOD_CLASS(TNodRessIEEuridisXXX);
ORVO_NOD_CLASS(TNodRessIECptEuridisTIC);
ORVO_NOD_CLASS(TNodRessIECptPmePmi);
ORVO_NOD_CLASS(TNodRessIECptEuridisBUS);

// The meter site above a node (the node itself included); nullptr when there is none.
TNodRessIEEuridisXXX* MeterSiteAbove(TNod* node);
