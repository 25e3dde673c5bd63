// M-Bus sites: one meter read by the M-Bus session of its connection (`TNodRessIESiteMBus`, class 654), by
// its primary address or by its secondary address, or a radio meter heard by a radio receiver on the bus.
// The site keeps the meter's identification, its reading period and its requests (reset, new primary
// address, initialisation, radio list); the variables below it receive the data records of the answers by
// their position (`TNodPropIEAddressMBus`). `TNodRessIESiteMBusKeda` (class 695) is the same site under an
// M-Bus module of the gateway, bound to that module's serial connection.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/mbus/radio.h"
#include "fieldbus/mbus/records.h"
#include "resources/points/ie_site.h"

class TNodRessImportExport_;
class TSocketMBus;

// Child ids of the site.
enum : int32_t {
  kMBusPrimAddress = 47,
  kMBusSecAddress = 48,
  kMBusManufacturer = 49,
  kMBusMedium = 50,
  kMBusVersion = 51,
  kMBusStatusMB = 52,
  kMBusRadioConstr = 53,
  kMBusRadioMedium = 54,
  kMBusRadioVersion = 55,
  kMBusCountAccess = 56,
  kMBusId = 57,
  kMBusReset = 58,
  kMBusNewPrimAddress = 59,
  kMBusForceSecMode = 60,
  kMBusTempo = 61,
  kMBusTimer = 62,
  kMBusFrequence = 63,
  kMBusRefresh = 64,
  kMBusPresetValues = 65,
  kMBusIsRadio = 66,
  kMBusReceiverAddr = 67,
  kMBusKeyEncode = 68,
  kMBusSendRst = 70,
};
// Child ids of the address property.
enum : int32_t {
  kMBusAddrMode = 1,
  kMBusAddrTarif = 2,
  kMBusAddrNumStock = 3,
  kMBusAddrUnit = 4,
  kMBusAddrVarNum = 5
};
// Page codes and buttons.
enum : int32_t {
  kMBusServiceParameters = 13,
  kMBusPageChangePrimary = 1041,
  kMBusPageDeviceList = 1042,
  kMBusPageRadioList = 1043,
  kMBusPageChooseRadio = 1044,
  kMBusButtonInitialise = 5,
  kMBusButtonUpdate = 6,
  kMBusButtonAbort = 11,
};

constexpr uint32_t kClassIdMBusSite = 654;
constexpr uint32_t kClassIdMBusSiteKeda = 695;
constexpr int16_t kMBusNoNewAddress = 251;
constexpr int16_t kMBusPrimaryMax = 250;
constexpr int16_t kMBusAddressByteMax = 255;  // the frame's address byte, broadcasts included
constexpr int16_t kMBusTempoMax = 3600;
constexpr int32_t kMBusFrequenceMax = 864000;
constexpr uint16_t kMBusManufacturerLetters = 0x4C30;
constexpr uint16_t kMBusManufacturerFixed = 0x50B0;
constexpr size_t kMBusKeyMax = 63;
// The two default radio keys (kept for meters that use them).
constexpr char kMBusDefaultKey1[] = "C4F0275B91AE6D03";
constexpr char kMBusDefaultKey2[] = "A7E29D0C4B58F163";

// ---- identity texts
// The name of a manufacturer code: the known names, else its three letters.
std::string ManufacturerName(uint16_t code);
// The medium text of codes 0..24, the decimal number above.
std::string MediumText(uint16_t code);
// A radio meter's identification: 8 decimal digits, or with letters L1 D D L2 L3 and six digits.
std::string FormatMBusIdent(double ident, bool letters);
double ParseMBusIdent(std::string_view text, bool letters);

class TNodPropIEAddressMBus : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetAddressText() override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  int32_t VarNum() const { return var_num_; }
  // The fields a reading writes.
  void SetRecord(uint32_t mode, uint32_t tariff, uint32_t storage, uint32_t unit, int32_t position);

 private:
  int32_t mode_ = 0;
  int32_t tarif_ = 0;
  int32_t num_stock_ = 0;
  int32_t unit_ = 0;
  int16_t var_num_ = 0;
};

class TNodRessIESiteMBus : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  // ---- what the session reads and writes
  int16_t PrimAddress() const { return prim_address_; }
  uint32_t SecAddress() const { return sec_address_; }
  uint16_t Manufacturer() const { return static_cast<uint16_t>(manufacturer_); }
  uint8_t Medium() const { return static_cast<uint8_t>(medium_); }
  uint8_t Version() const { return static_cast<uint8_t>(version_); }
  uint16_t RadioConstr() const { return static_cast<uint16_t>(radio_constr_); }
  bool Reset() const { return reset_; }
  void ClearReset();
  int16_t NewPrimAddress() const { return new_prim_address_; }
  // After the meter acknowledged its new address.
  void ApplyNewPrimAddress();
  bool ForceSecMode() const { return force_sec_mode_; }
  int32_t Tempo() const { return tempo_; }
  bool PresetValues() const { return preset_values_; }
  bool SendRst() const { return send_rst_; }
  bool IsRadio() const { return is_radio_; }
  double ReceiverAddr() const { return receiver_addr_; }
  const std::string& KeyEncode() const { return key_encode_; }
  void SetKeyEncode(std::string_view key);
  bool Letters() const { return letters_; }
  bool ReadRequest() const { return read_request_; }
  void ClearReadRequest() { read_request_ = false; }
  bool RadioListRequest() const { return radio_list_request_; }
  void ClearRadioListRequest() { radio_list_request_ = false; }
  void RequestRadioList() { radio_list_request_ = true; }
  uint8_t AnsweringAddress() const { return answering_address_; }
  // The radio meter's identification for a selection (the letters form also sets Version and Medium).
  uint32_t ReceiverId();
  // The session that reads the site: the one of the connection its Connexion alias names.
  TSocketMBus* Session() const;
  // Deletes every import/export variable below the site.
  void DeleteVariables();

  // ---- decoding an answer (CI 72): identification, then the records into the variables
  // `session_first`: the answer starts a readout (the previous did not announce more records). Returns true
  // when the answer ended with the more-records DIF.
  bool DecodeAnswer(std::span<const uint8_t> data, uint8_t address, bool readout_start, int32_t& counter);
  // The fixed-layout answer of CI 76: the secondary address.
  void TakeFixedAnswer(std::span<const uint8_t> data);
  // Creates an import/export variable below the site: kind 1 digital, 2..4 integer, 5..6 analog, 7 text.
  TNodRessImportExport_* CreateVariable(uint8_t kind, std::string_view name, bool writable);

 private:
  // One value for a variable: created while building, else found by its position.
  struct TItem {
    uint8_t Kind = mbus::kKindAnalog;
    std::string Name;
    std::string Unit;
    bool Writable = false;
    uint8_t Function = 0;
    uint32_t Tariff = 0;
    uint32_t Storage = 0;
    uint32_t SubUnit = 0;
    bool Boolean = false;
    mbus::TValue Value;
  };
  void Store(const TItem& item, int32_t position);
  TNodRessImportExport_* VariableAtPosition(int32_t position) const;
  void ParseFixedDevice(std::span<const uint8_t> data, int32_t& counter);
  // The manufacturer-data telegram of a radio meter, with KeyEncode then the default keys.
  mbus::TPriosResult DecryptRadio(std::span<uint8_t> d, const mbus::THeader& header);
  void ParseCompact(std::span<const uint8_t> d, int32_t& counter);
  void SetSecAddress(uint32_t value);
  // A trace line through the session (when tracing is on).
  void TraceRecord(std::string_view text);
  void WriteInformation(THTMLBuffer& page);
  void WriteParameters(THTMLBuffer& page);
  void WriteChangePrimary(THTMLBuffer& page);
  void WriteDeviceList(THTMLBuffer& page, int mode);
  // The radio meter chosen on the radio list: its identity, then the variables are built again.
  void ChooseRadio(uint32_t id, uint16_t manufacturer, uint8_t medium, uint8_t version);

  int16_t prim_address_ = 0;
  uint32_t sec_address_ = 0;
  int16_t manufacturer_ = -1;
  int16_t medium_ = 255;
  int16_t version_ = 255;
  int16_t status_mb_ = 0;
  int16_t radio_constr_ = 0;
  int16_t radio_medium_ = 0;
  int16_t radio_version_ = 0;
  int16_t count_access_ = 0;
  int32_t id_ = 0;
  bool reset_ = false;
  int16_t new_prim_address_ = kMBusNoNewAddress;
  bool force_sec_mode_ = false;
  int16_t tempo_ = 5;
  int32_t timer_ = 0;
  int32_t frequence_ = 60;
  bool preset_values_ = false;
  bool is_radio_ = false;
  double receiver_addr_ = 0;
  std::string key_encode_ = kMBusDefaultKey1;
  bool send_rst_ = false;

  bool read_request_ = true;
  uint8_t answering_address_ = 0;
  bool relearn_ = false;
  bool initialise_ = false;
  bool radio_list_request_ = false;
  bool letters_ = false;
  bool build_ = false;
  bool started_ = false;
};

class TNodRessIESiteMBusKeda : public TNodRessIESiteMBus {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
};

ORVO_NOD_CLASS(TNodPropIEAddressMBus);
ORVO_NOD_CLASS(TNodRessIESiteMBus);
ORVO_NOD_CLASS(TNodRessIESiteMBusKeda);

// The M-Bus site whose Connexion alias is the listener node; nullptr for any other listener.
TNodRessIESiteMBus* MBusSiteOfListener(TNod* alias);
