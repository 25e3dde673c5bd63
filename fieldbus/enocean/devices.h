// EnOcean device resources: one resource per radio device below the radio network site (site.h), of a class
// that fixes the device's equipment profile. `TNodRessIEEOM` is their base: the date and count of the
// telegrams decoded, the reception watchdog, the last teach-in profile, the signal strength and the four
// operations the site calls (decode a telegram, fill the status tags, write the watchdog row, the telegram
// type code of the class). The profile classes turn the data bytes into output pins, with manual forcing,
// fallback inputs for a lost sensor and threshold alarms where the class has them. The devices that expect
// an answer (`TNodRessIEEOM_TxXXX` and the battery valve actuator) are in answered.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/enocean/session.h"
#include "resources/points/import_export.h"
#include "resources/points/regulation.h"

class TNodPropIOInAnalog;

// Child ids of every device.
enum : int32_t {
  kEomRxDate = 46,
  kEomRxCount = 47,
  kEomWatchDog = 48,
  kEomTProfile = 49,
  kEomTType = 50,
  kEomTManufacturer = 51,
};

// Child ids of the profile classes (each class uses its own subset from 52 on).
enum : int32_t {
  // contact inputs
  kSdiOpen = 52,
  kSdiNot = 53,
  kSdiManual = 54,
  kSdiTrueStr = 55,
  kSdiFalseStr = 56,
  kSdiBrightness = 57,
  kSdiSupplyVolt = 58,
  // temperature sensors
  kTxxTemp = 52,
  kTxxOffset = 53,
  kTxxManual = 54,
  kTxxManualVal = 55,
  kTxxTempFault = 56,
  kTxxWMax = 57,
  kTxxWMin = 58,
  kTxxWHysteresis = 59,
  kSr04RH = 61,
  kSr04RHFault = 62,
  kSr04SetPoint = 62,
  kSr04SPFault = 63,
  kSr04SPMax = 64,
  kSr04SPMin = 65,
  kSr04CO2 = 62,
  kSr04CO2Fault = 63,
  kSr04CO2RHFault = 66,
  // illuminance sensor
  kLiBrightness = 52,
  kLiManual = 53,
  kLiManualVal = 54,
  kLiWMax = 55,
  kLiWMin = 56,
  kLiWHysteresis = 57,
  // rocker switch
  kRockerA = 52,
  kRockerSwitchMode = 56,
};

// Telegram type codes of the profile classes.
constexpr uint8_t kEomCodeRps = 5;
constexpr uint8_t kEomCode1bs = 6;
constexpr uint8_t kEomCode4bs = 7;

constexpr int32_t kEomWatchDogMin = 600;
constexpr int32_t kEomWatchDogMax = 31536000;
constexpr int32_t kEomWatchDogDefault = 2400;
constexpr uint8_t kEomRssiUnknown = 255;

// Class ids of the profile classes.
enum : uint32_t {
  kClassIdEomRocker = 360,
  kClassIdEomSRW01 = 361,
  kClassIdEomSR04 = 362,
  kClassIdEomSR65 = 363,
  kClassIdEomSR65VFG = 364,
  kClassIdEomSR65LI = 365,
  kClassIdEomSR65DI = 366,
  kClassIdEomSR04rh = 368,
  kClassIdEomSR04P = 369,
  kClassIdEomSRMDS = 370,
  kClassIdEomSR04CO2 = 373,
  kClassIdEomSR04CO2rH = 374,
  kClassIdEomSAB05 = 375,
};

// minimum + (maximum - minimum) / range x raw, or x (range - raw) when inverted.
double ScaleRaw(double minimum, double maximum, bool inverted, double raw, double range);
// The type code of a received telegram type: A5 and 7 give 7, D5 and 6 give 6, F6 and 5 give 5; others
// stay as they are.
uint8_t TelegramTypeCode(uint8_t type);
// The telegram type code a device class decodes: 5 for the rocker switch, 6 for the 1BS contact, 7 for the
// other profile classes; 0 for any other class (the abstract bases among them).
uint8_t ProfileCodeOfClass(const TNodClass& cls);
// x rounded to 1 decimal.
double RoundTenth(double x);

class TNodRessIEEOM : public TNodRessImportExport_, public TEnOceanAnswerer {
 public:
  const TNodClass& Class() const override;

  // ---- resource operations
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  void ResetImportCount() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- operations of the devices, in slot order
  // 1. Decodes the telegram into the device's values; the RSSI here. True when taken.
  virtual bool DecodeTelegram(const TEnOceanTelegram& t);
  // 2. The class's status tags ^3.. (the base fills ^1 and ^2).
  virtual void FillStatusTags(TTemplateArgs& args);
  // 3. The watchdog row of the parameters tab.
  virtual void WriteWatchDogRow(THTMLBuffer& page, bool editable);
  // 4. The telegram type code the class decodes (5 RPS, 6 1BS, 7 4BS): ProfileCodeOfClass of its class.
  virtual uint8_t GetProfileCode() const;

  // ---- the answer seam of the link: the base answers nothing
  bool AnswersTelegrams() const override { return Kind() == kIEBoth; }
  uint8_t SenderNumber() const override { return 128; }
  uint16_t BuildAnswer(bool teach_in, uint8_t type_code, std::array<uint8_t, 5>& data) override;
  void AnswerDone(uint16_t number) override { ExportDone(number); }

  // ---- what the site sets after a decoded telegram, and its teach-in profile
  void MarkReceived(int32_t utc);
  void StoreTeachIn(int32_t func, int32_t type, int32_t manufacturer);

  // ---- state
  int32_t RxTime() const { return rx_time_; }
  const std::string& RxDate() const { return rx_date_; }
  int32_t RxCount() const { return rx_count_; }
  int32_t WatchDog() const { return watch_dog_; }
  int32_t TProfile() const { return t_profile_; }
  int32_t TType() const { return t_type_; }
  int32_t TManufacturer() const { return t_manufacturer_; }
  uint8_t Rssi() const { return rssi_; }
  bool Received() const { return received_; }
  bool WatchDogExpired() const { return watchdog_expired_; }
  bool LowBattery() const { return low_battery_; }

 protected:
  // Subclasses set these at their creation stage.
  void SetDefaultWatchDog(int32_t seconds) { default_watch_dog_ = seconds; }
  void SetHasBattery(bool on) { has_battery_ = on; }
  void SetLowBattery(bool on) { low_battery_ = on; }
  void SetWatchDogValue(int32_t seconds);
  // Whether the page shows editable settings of an installer.
  bool InstallerPage(const THTMLBuffer& page) const;
  // The class's own rows of the state tab and the parameters tab.
  virtual void WriteStateBody(THTMLBuffer& page, bool editable);
  virtual void WriteParameterRows(THTMLBuffer& page, bool editable);

  // The import/export error flag: low battery or lost sensor.
  bool ErrorFlag() const { return low_battery_ || watchdog_expired_; }

 private:
  int32_t rx_time_ = 0;
  std::string rx_date_;
  int32_t rx_count_ = 0;
  int32_t watch_dog_ = kEomWatchDogDefault;
  int32_t default_watch_dog_ = kEomWatchDogDefault;
  int32_t t_profile_ = 0;
  int32_t t_type_ = 0;
  int32_t t_manufacturer_ = 0;
  uint8_t rssi_ = kEomRssiUnknown;
  bool received_ = false;
  bool watchdog_expired_ = false;
  bool low_battery_ = false;
  bool has_battery_ = false;
};

// ---- the rocker switch (F6-02-03)
// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_RezeClick : public TNodRessIEEOM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;
  uint32_t GetCurrentPicture() override;

  int8_t SwitchMode() const { return switch_mode_; }
  bool Button(int i) const;

 protected:
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  void SetButton(int i, bool on);
  int8_t switch_mode_ = 0;
  // The millisecond timers of the buttons' pulses (stopped: no pulse running).
  std::array<uint16_t, 4> pulse_{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  bool journal_flag_ = false;
  bool was_expired_ = false;
};

// ---- contact inputs (abstract)
// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SDIxx : public TNodRessIEEOM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  void FillStatusTags(TTemplateArgs& args) override;
  bool GetManualState(bool& manual) override;
  uint32_t GetCurrentPicture() override;

  bool ContactOpen() const { return contact_open_; }

 protected:
  void WriteStateBody(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;
  void SetContactOpen(bool on) { contact_open_ = on; }

 private:
  bool not_ = false;
  int8_t manual_ = 0;
  std::string true_str_;
  std::string false_str_;
  bool contact_open_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SRW01 : public TNodRessIEEOM_SDIxx {
 public:
  const TNodClass& Class() const override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR65DI : public TNodRessIEEOM_SDIxx {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SRMDS : public TNodRessIEEOM_SDIxx {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;
};

// ---- temperature sensors (abstract)
// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR_Txx : public TNodRessIEEOM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  void FillStatusTags(TTemplateArgs& args) override;
  bool GetManualState(bool& manual) override;
  uint32_t GetCurrentPicture() override;

  double DecodedTemp() const { return decoded_temp_; }
  uint8_t ThresholdState() const { return threshold_.State; }

 protected:
  void WriteStateBody(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;
  void SetDecodedTemp(double t) { decoded_temp_ = t; }
  // The input pin of the child, when it is linked.
  TNodPropIOInAnalog* LinkedInput(int32_t id) const;

 private:
  double offset_ = 0;
  int8_t manual_ = 0;
  double manual_val_ = 21.0;
  THysteresis threshold_{18.0, 28.0, 1.0, kHysteresisInside};
  double decoded_temp_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR04 : public TNodRessIEEOM_SR_Txx {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;

 protected:
  // The humidity pins of the classes that have them: rH (61) and its fallback input.
  void CreateHumidityPins(int32_t fallback_id);
  void SetDecodedRH(double rh) { decoded_rh_ = rh; }
  int32_t rh_fallback_id_ = 0;

 private:
  double decoded_rh_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR65 : public TNodRessIEEOM_SR_Txx {
 public:
  const TNodClass& Class() const override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR65VFG : public TNodRessIEEOM_SR_Txx {
 public:
  const TNodClass& Class() const override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR04rh : public TNodRessIEEOM_SR04 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR04P : public TNodRessIEEOM_SR04 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;

 protected:
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  double sp_max_ = 3;
  double sp_min_ = -3;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR04CO2 : public TNodRessIEEOM_SR04 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;

 private:
  int32_t decoded_co2_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR04CO2rH : public TNodRessIEEOM_SR04CO2 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
};

// ---- the illuminance sensor (A5-06-01)
// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SR65LI : public TNodRessIEEOM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;
  bool GetManualState(bool& manual) override;
  uint32_t GetCurrentPicture() override;

  double DecodedLux() const { return decoded_lux_; }

 protected:
  void WriteStateBody(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  int8_t manual_ = 0;
  int32_t manual_val_ = 20000;
  THysteresis threshold_{5000, 25000, 1000, kHysteresisInside};
  double decoded_lux_ = 0;
};

ORVO_NOD_CLASS(TNodRessIEEOM);
ORVO_NOD_CLASS(TNodRessIEEOM_RezeClick);
ORVO_NOD_CLASS(TNodRessIEEOM_SDIxx);
ORVO_NOD_CLASS(TNodRessIEEOM_SRW01);
ORVO_NOD_CLASS(TNodRessIEEOM_SR65DI);
ORVO_NOD_CLASS(TNodRessIEEOM_SRMDS);
ORVO_NOD_CLASS(TNodRessIEEOM_SR_Txx);
ORVO_NOD_CLASS(TNodRessIEEOM_SR04);
ORVO_NOD_CLASS(TNodRessIEEOM_SR65);
ORVO_NOD_CLASS(TNodRessIEEOM_SR65VFG);
ORVO_NOD_CLASS(TNodRessIEEOM_SR04rh);
ORVO_NOD_CLASS(TNodRessIEEOM_SR04P);
ORVO_NOD_CLASS(TNodRessIEEOM_SR04CO2);
ORVO_NOD_CLASS(TNodRessIEEOM_SR04CO2rH);
ORVO_NOD_CLASS(TNodRessIEEOM_SR65LI);
