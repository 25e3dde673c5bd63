// The digital sprites: a Boolean state as a picture (check box, switch, breaker, LED, engine, pump, valve,
// fan... or two pictures of the library), optionally with the state text. TNodSpriteBool serves the
// set-point and remote-site variables, TNodSpriteVBool the local digital points (it adds their forcing
// state), TNodSpriteIEBool the import/export points (it chooses which of the point's four values to show).
// The resources call the render procedures below from their WriteSprite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids of the digital sprites.
enum : int32_t {
  kSpriteBoolValue = 2,
  kSpriteBoolLibelle = 3,
  kSpriteBoolBreaker = 4,
  kSpriteBoolValve = 5,
  kSpriteBoolLedTrue = 6,
  kSpriteBoolLedFalse = 7,
  kSpriteBoolIconFalse = 8,
  kSpriteBoolIconTrue = 9,
  kSpriteBoolManual = 11,
  kSpriteBoolMode = 12,
  kSpriteBoolKind = 13,
};

// Display kinds ("Value"): -1 the own pictures, then the drawn kinds.
enum : int8_t {
  kSpriteBoolOwnPictures = -1,
  kSpriteBoolCheckbox = 0,
  kSpriteBoolBreakerKind = 3,
  kSpriteBoolLed = 4,
  kSpriteBoolValveKind = 7,
  kSpriteBoolLastKind = 14,
};

// Forcing of a local digital point ("Manual"): automatic, forced to true, forced to false.
enum : int { kSpriteForcingAuto = 0, kSpriteForcingTrue = 1, kSpriteForcingFalse = 2 };

class TNodSpriteBool : public TNodSprite {
 public:
  TNodSpriteBool();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t Kind() const { return settings_.Small(kSpriteBoolValue); }
  bool ShowsText() const { return settings_.Flag(kSpriteBoolLibelle); }
  int8_t BreakerStyle() const { return settings_.Small(kSpriteBoolBreaker); }
  int8_t ValveStyle() const { return settings_.Small(kSpriteBoolValve); }
  int8_t LedTrue() const { return settings_.Small(kSpriteBoolLedTrue); }
  int8_t LedFalse() const { return settings_.Small(kSpriteBoolLedFalse); }
  // The library entry chosen as the own picture for the state (0 when none).
  int32_t OwnPicture(bool state) const;

 protected:
  // The "Value" select and the rows that follow it; the IE class has opened the label row already.
  void WriteBoolRows(THTMLBuffer& page, bool own_label_row);

 private:
  TSpriteSettings settings_;
};

class TNodSpriteVBool : public TNodSpriteBool {
 public:
  TNodSpriteVBool();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpriteBoolManual); }
  // The "Normal/Fault" wording of the forced state (else "Stopped/Running").
  bool FaultWording() const { return settings_.Flag(kSpriteBoolMode); }

 private:
  TSpriteSettings settings_;
};

class TNodSpriteIEBool : public TNodSpriteBool {
 public:
  TNodSpriteIEBool();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpriteBoolManual); }
  bool FaultWording() const { return settings_.Flag(kSpriteBoolMode); }
  int8_t ShowKind() const { return settings_.Small(kSpriteBoolKind); }
  uint8_t Direction() const { return direction_; }
  // The point's import/export kind (0 both, 1 import, 2 export): brings "Kind" to a side the point has.
  void SetDirection(uint8_t direction);

 private:
  TSpriteSettings settings_;
  uint8_t direction_ = 0;
};

ORVO_NOD_CLASS(TNodSpriteBool);
ORVO_NOD_CLASS(TNodSpriteVBool);
ORVO_NOD_CLASS(TNodSpriteIEBool);

// The state picture cell: the display kind's picture for the value, titled with the state text.
void WriteDigitalStateIcon(THTMLBuffer& page, TNodSpriteBool& sprite, bool value, std::string_view false_text,
                           int kind, std::string_view true_text);
void RenderDigitalSprite(THTMLBuffer& page, TNodSpriteBool& sprite, bool value, std::string_view false_text,
                         std::string_view true_text);
void RenderLocalDigitalSprite(THTMLBuffer& page, TNodSpriteVBool& sprite, bool value,
                              std::string_view false_text, int forcing, std::string_view true_text);
void RenderIEDigitalSprite(THTMLBuffer& page, TNodSpriteIEBool& sprite, bool input, bool export_value,
                           int forcing, std::string_view true_text, std::string_view false_text, bool output,
                           bool import_value);
