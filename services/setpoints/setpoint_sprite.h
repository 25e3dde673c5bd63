// The sprite of the set-point table (TNodSpriteSetPoint): the caption and the value of the current choice
// as a styled text, a one- or two-coloured value box or a seven-segment display, with an optional library
// icon. RenderSetPointSprite draws it; the table (and the planned set-point list) call it with their
// caption and value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"

// Child ids of the set-point sprite.
enum : int32_t {
  kSpriteSetPointState = 2,
  kSpriteSetPointIcon = 3,
  kSpriteSetPointType = 4,
  kSpriteSetPointBold = 5,
  kSpriteSetPointItalic = 6,
  kSpriteSetPointTextColor = 7,
  kSpriteSetPointBackground = 8,
  kSpriteSetPointBackColor = 9,
  kSpriteSetPointBorder = 10,
  kSpriteSetPointFrameColor = 11,
  kSpriteSetPointInteger = 12,
  kSpriteSetPointDecimal = 13,
};

// What is shown (State) and how (Type).
enum : int8_t { kSpriteShowCaption = 0, kSpriteShowValue = 1, kSpriteShowBoth = 2 };
enum : int8_t {
  kSpriteStyleText = 0,
  kSpriteStyleMono = 1,
  kSpriteStyleBicolour = 2,
  kSpriteStyleSegments = 3
};

class TNodSpriteSetPoint : public TNodSprite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t State() const { return state_; }
  // The style drawn: the text style whenever State shows the caption alone.
  int8_t EffectiveType() const { return state_ == kSpriteShowCaption ? int8_t{kSpriteStyleText} : type_; }
  int32_t Icon();

 private:
  friend void RenderSetPointSprite(THTMLBuffer& page, TNodSpriteSetPoint& sprite, std::string_view caption,
                                   double value);
  int8_t state_ = kSpriteShowCaption;
  int8_t type_ = kSpriteStyleText;
  bool bold_ = true;
  bool italic_ = false;
  std::string text_color_ = "#000000";
  bool background_ = false;
  std::string back_color_ = "#FFFFFF";
  bool border_ = false;
  std::string frame_color_ = "#000000";
  int8_t integer_ = 5;
  int8_t decimal_ = 1;
};

ORVO_NOD_CLASS(TNodSpriteSetPoint);

// The value text of the value-box styles: Integer digits (zero-padded) and Decimal decimals.
std::string SetPointSpriteDigits(double value, int integer_digits, int decimals);
void RenderSetPointSprite(THTMLBuffer& page, TNodSpriteSetPoint& sprite, std::string_view caption,
                          double value);
