// EnOcean devices that expect an answer to their telegrams. `TNodRessIEEOM_TxXXX` gives each one a sender
// number `NumID` (0..127; 128 = not paired) so that the link answers from the receiver's base ID + NumID,
// and makes the device import and export so that the link answers it. `TNodRessIEEOM_SAB05` is the
// battery-powered valve actuator (A5-20-01): it decodes the actuator's state and answers with the set point,
// or with the teach-in answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fieldbus/enocean/devices.h"

// Child ids.
enum : int32_t {
  kTxNumId = 60,
  kValveMeasure = 61,
  kValveSetPoint = 62,
  kValveSummerMode = 63,
  kValveChangeOver = 64,
  kValveTemp = 65,
  kValveValve = 66,
  kValveLowBatt = 67,
  kValveWindowOpen = 68,
  kValveValveFault = 69,
  kValveTempFault = 70,
  kValveSPKind = 71,
  kValveManuPos = 72,
  kValveOneShotLowBatt = 73,
  kValveSaveWatchDog = 74,
};

constexpr int16_t kTxNotPaired = 128;
constexpr int32_t kValveWatchDogDefault = 600;
constexpr int32_t kValveWatchDogSummer = 3900;

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_TxXXX : public TNodRessIEEOM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetStateText() override;

  uint8_t SenderNumber() const override { return static_cast<uint8_t>(num_id_); }
  int16_t NumId() const { return num_id_; }
  // Keeps NumID when it is paired and unique among the answered siblings, else takes the smallest free
  // number 0..127 (128 when all are taken).
  void AllocateNumId();

 protected:
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  // Whether another answered device among the parent's children holds the number.
  bool NumberTaken(int16_t number) const;
  int16_t num_id_ = kTxNotPaired;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIEEOM_SAB05 : public TNodRessIEEOM_TxXXX {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;
  uint32_t GetCurrentPicture() override;
  bool DecodeTelegram(const TEnOceanTelegram& t) override;
  void FillStatusTags(TTemplateArgs& args) override;
  void WriteWatchDogRow(THTMLBuffer& page, bool editable) override;
  uint16_t BuildAnswer(bool teach_in, uint8_t type_code, std::array<uint8_t, 5>& data) override;

  // Creates the Measure pin while SPKind is true, frees it otherwise.
  void UpdateMeasurePin();

  bool SPKind() const { return sp_kind_; }
  int8_t ManuPos() const { return manu_pos_; }

 protected:
  void WriteStateBody(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  bool InputBoolean(int32_t id) const;
  bool sp_kind_ = false;
  int8_t manu_pos_ = 0;
  bool one_shot_low_batt_ = true;
  int32_t save_watch_dog_ = kValveWatchDogDefault;
  bool last_low_batt_ = false;
  bool summer_ = false;
};

ORVO_NOD_CLASS(TNodRessIEEOM_TxXXX);
ORVO_NOD_CLASS(TNodRessIEEOM_SAB05);
