// The sprites of the Murex ambient temperature sensors: the disconnected mark, the forcing picture, the
// temperature as a thermometer on the 0..40 scale with its text; the 106 adds the shifted set-point (and the
// padlock while the knob position is imposed), the 107 the fan command (and its padlock). Each class is the
// one before it with two more display flags; the sensors call the render procedure of their own class.
//
// The three render procedures are nested steps: RenderMurex107Sprite writes the steps of 105 and 106 first.
// The sprite's level (1, 2, 3 for the 105, 106, 107 classes) tells which step closes the table, so the table
// is closed once, after the last step the class draws.
//
//   RenderMurex107Sprite(page, sprite, {.Connected = true, .Temperature = 21.5, .FanMode = 2})
//     -> thermometer, "21,5°C", shifted set-point, ZIL0329 "Vitesse 2", one "</tr></table>"
#pragma once

#include <cstdint>
#include <string>

#include "resources/points/regulation.h"
#include "resources/sprite_analog.h"

// Child ids of the sensor sprites (after those of TNodSpriteVAna).
enum : int32_t {
  kSpriteMurexStDCnx = 10,
  kSpriteMurexTemp = 11,
  kSpriteMurexShiftedSetPoint = 12,
  kSpriteMurexShiftForced = 13,
  kSpriteMurexFan = 14,
  kSpriteMurexFanForced = 15,
};

// Library entries of the sensor sprites' pictures.
enum : int32_t {
  kZilFanStop = 327,  // stop and automatic
  kZilFanSpeed1 = 328,
  kZilFanSpeed2 = 329,
  kZilFanSpeed3 = 330,
  kZilSetPointShifted = 376,
};

// Pictures of the sensor sprites (embedded file positions).
enum : int32_t {
  kPicSpriteDisconnected = 974506,  // 25 x 25: the sensor is not answering
  kPicSpriteFrozen = 974507,        // 23 x 25: a padlock, a setting imposed on the module
};

class TNodSpriteMurex105 : public TNodSpriteVAna {
 public:
  TNodSpriteMurex105();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool Shows(int32_t id) const;
  // 1 for the 105 class, 2 for the 106, 3 for the 107: the step that closes the table.
  int Level() const { return level_; }

 protected:
  void SetLevel(int level) { level_ = level; }

 private:
  TSpriteSettings settings_;
  int level_ = 1;
};

class TNodSpriteMurex106 : public TNodSpriteMurex105 {
 public:
  TNodSpriteMurex106();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool Shows(int32_t id) const;

 private:
  TSpriteSettings settings_;
};

class TNodSpriteMurex107 : public TNodSpriteMurex106 {
 public:
  TNodSpriteMurex107();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool Shows(int32_t id) const;

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodSpriteMurex105);
ORVO_NOD_CLASS(TNodSpriteMurex106);
ORVO_NOD_CLASS(TNodSpriteMurex107);

// What a sensor hands to its sprite. The sensors pass 0 integer digits, 1 decimal and the scale 0..40.
struct TMurexSpriteValues {
  int IntegerDigits = 0;
  int Decimals = 1;
  bool Connected = false;
  bool Alarm = false;   // the temperature is outside the threshold band
  bool Forced = false;  // the temperature is the manual value
  THysteresis Thresholds;
  double Maximum = 40;
  double Minimum = 0;
  double Temperature = 0;
  bool ShiftFrozen = false;
  double ShiftedSetPoint = 0;
  bool FanFrozen = false;
  int FanMode = 0;  // -1 stop, 0 automatic, 1..3 speeds
};

void RenderMurex105Sprite(THTMLBuffer& page, TNodSpriteMurex105& sprite, const TMurexSpriteValues& v);
void RenderMurex106Sprite(THTMLBuffer& page, TNodSpriteMurex106& sprite, const TMurexSpriteValues& v);
void RenderMurex107Sprite(THTMLBuffer& page, TNodSpriteMurex107& sprite, const TMurexSpriteValues& v);
