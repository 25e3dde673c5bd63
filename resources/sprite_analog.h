// The analog sprites: a number as a bar graph with a cursor, a tank, a thermometer, a level picture
// against two thresholds or a counter-like digit strip, followed by the value text and the unit.
// TNodSpriteAna (one colour, no thresholds) serves the set-point and remote-site numbers, TNodSpriteVAna
// (three colour zones, the thresholds, the alarm and the forcing) the local analog points, TNodSpriteIMI the
// imported instantaneous measures (bar graph, gauge and meter only), TNodSpriteIEAna the import/export
// numbers (it chooses which of the point's four values to show). The resources call the render procedures
// below from their WriteSprite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids of the analog sprites.
enum : int32_t {
  kSpriteAnaValue = 2,
  kSpriteAnaColor = 3,
  kSpriteAnaCursor = 4,
  kSpriteAnaUnit = 5,
  kSpriteVAnaManual = 2,
  kSpriteVAnaValue = 3,
  kSpriteVAnaZone1 = 4,
  kSpriteVAnaZone2 = 5,
  kSpriteVAnaZone3 = 6,
  kSpriteVAnaCount = 7,
  kSpriteVAnaCursor = 8,
  kSpriteVAnaUnit = 9,
  kSpriteIEAnaKind = 11,
};

// Display kinds ("Value").
enum : int8_t {
  kSpriteAnaBargraph = 0,
  kSpriteAnaTank = 1,
  kSpriteAnaThermometer = 2,
  kSpriteAnaGauge = 3,
  kSpriteAnaMeter = 4,
};

// What a number sprite is drawn from besides its settings: the resource's digits, unit, threshold record,
// alarm and scale.
struct TAnalogSpriteValue {
  int IntegerDigits = 0;
  int Decimals = 1;
  bool Alarm = false;
  std::string_view Unit;
  THysteresis Thresholds;
  double Minimum = 0;
  double Maximum = 0;
  double Value = 0;
};

class TNodSpriteAna : public TNodSprite {
 public:
  TNodSpriteAna();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t Kind() const { return settings_.Small(kSpriteAnaValue); }
  const std::string& Color() const { return settings_.Text(kSpriteAnaColor); }
  int8_t Cursor() const { return settings_.Small(kSpriteAnaCursor); }
  bool ShowsUnit() const { return settings_.Flag(kSpriteAnaUnit); }

 private:
  TSpriteSettings settings_;
};

class TNodSpriteVAna : public TNodSprite {
 public:
  TNodSpriteVAna();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpriteVAnaManual); }
  int8_t Kind() const { return settings_.Small(kSpriteVAnaValue); }
  const std::string& Zone(int n) const { return settings_.Text(kSpriteVAnaZone1 + n - 1); }
  bool TwoColour() const { return settings_.Small(kSpriteVAnaCount) == 1; }
  int8_t Cursor() const { return settings_.Small(kSpriteVAnaCursor); }
  bool ShowsUnit() const { return settings_.Flag(kSpriteVAnaUnit); }
  // Bit n allows the display kind n.
  uint8_t AllowedKinds() const { return allowed_kinds_; }

 protected:
  void SetAllowedKinds(uint8_t mask) { allowed_kinds_ = mask; }
  // The rows from the cursor row on (the IE class writes its own first rows).
  void WriteKindRows(THTMLBuffer& page);
  // The select of "Value" with the allowed kinds, inside a label row the caller opened.
  void WriteKindSelect(THTMLBuffer& page);

 private:
  TSpriteSettings settings_;
  uint8_t allowed_kinds_ = 0x1F;
};

class TNodSpriteIMI : public TNodSpriteVAna {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};

class TNodSpriteIEAna : public TNodSpriteVAna {
 public:
  TNodSpriteIEAna();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t ShowKind() const { return settings_.Small(kSpriteIEAnaKind); }
  uint8_t Direction() const { return direction_; }
  // The point's import/export kind (0 both, 1 import, 2 export): brings "Kind" to a side the point has.
  void SetDirection(uint8_t direction);

 private:
  TSpriteSettings settings_;
  uint8_t direction_ = 0;
};

ORVO_NOD_CLASS(TNodSpriteAna);
ORVO_NOD_CLASS(TNodSpriteVAna);
ORVO_NOD_CLASS(TNodSpriteIMI);
ORVO_NOD_CLASS(TNodSpriteIEAna);

void RenderAnalogScaleSprite(THTMLBuffer& page, TNodSpriteAna& sprite, std::string_view unit_text,
                             double maximum, double minimum, double value);
// The number by the sprite's display kind (value.Minimum..value.Maximum is the scale), the value text and
// the unit; forced shows the forcing picture when the sprite asks for it.
void RenderAnalogValueSprite(THTMLBuffer& page, TNodSpriteVAna& sprite, const TAnalogSpriteValue& value,
                             bool forced);
// The four values of an import/export number and its two scales.
struct TIEAnalogSpriteValues {
  bool ExportForced = false;
  bool OutputForced = false;
  double Input = 0;
  double Export = 0;
  double Import = 0;
  double Output = 0;
  double InputMinimum = 0;
  double InputMaximum = 0;
  double OutputMinimum = 0;
  double OutputMaximum = 0;
};
void RenderIEAnalogSprite(THTMLBuffer& page, TNodSpriteIEAna& sprite, const TAnalogSpriteValue& common,
                          const TIEAnalogSpriteValues& values);
