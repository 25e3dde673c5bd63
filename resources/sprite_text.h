// The text sprites: a resource's text in a styled box (font style, text colour, background, frame).
// TNodSpriteStr serves the set-point and remote-site texts, TNodSpriteVStr the local text points (it adds
// their forcing state), TNodSpriteIEStr the import/export text points (it chooses which of the point's four
// texts to show). Texts come from field devices and remote sites: they are cut to 40 characters and
// HTML-escaped. The resources call the render procedures below from their WriteSprite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids of the text sprites.
enum : int32_t {
  kSpriteStrFontStyle = 2,
  kSpriteStrTextColor = 3,
  kSpriteStrBackground = 4,
  kSpriteStrBackColor = 5,
  kSpriteStrBorder = 6,
  kSpriteStrFrameColor = 7,
  kSpriteIEStrState = 8,
  kSpriteVStrState = 9,
  kSpriteIEStrKind = 9,
};

// Font styles ("FontStyle").
enum : int8_t { kSpriteFontPlain = 0, kSpriteFontBold = 1, kSpriteFontItalic = 2, kSpriteFontBoldItalic = 3 };

// A sprite's text is cut to this many characters (the first 37 and "...").
constexpr int kSpriteTextMax = 40;

class TNodSpriteStr : public TNodSprite {
 public:
  TNodSpriteStr();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  int8_t FontStyle() const { return settings_.Small(kSpriteStrFontStyle); }
  const std::string& TextColor() const { return settings_.Text(kSpriteStrTextColor); }
  bool Background() const { return settings_.Flag(kSpriteStrBackground); }
  const std::string& BackColor() const { return settings_.Text(kSpriteStrBackColor); }
  bool Border() const { return settings_.Flag(kSpriteStrBorder); }
  const std::string& FrameColor() const { return settings_.Text(kSpriteStrFrameColor); }

 private:
  TSpriteSettings settings_;
};

class TNodSpriteVStr : public TNodSpriteStr {
 public:
  TNodSpriteVStr();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpriteVStrState); }

 private:
  TSpriteSettings settings_;
};

class TNodSpriteIEStr : public TNodSpriteStr {
 public:
  TNodSpriteIEStr();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpriteIEStrState); }
  int8_t ShowKind() const { return settings_.Small(kSpriteIEStrKind); }
  uint8_t Direction() const { return direction_; }
  // The point's import/export kind (0 both, 1 import, 2 export): brings "Kind" to a side the point has.
  void SetDirection(uint8_t direction);

 private:
  TSpriteSettings settings_;
  uint8_t direction_ = 0;
};

ORVO_NOD_CLASS(TNodSpriteStr);
ORVO_NOD_CLASS(TNodSpriteVStr);
ORVO_NOD_CLASS(TNodSpriteIEStr);

// The styled text cell of the text sprites, closing the row; the text cut to 40 characters and escaped.
void WriteTextSpriteBody(THTMLBuffer& page, TNodSprite& sprite, std::string_view text,
                         std::string_view text_colour, int font_style, bool border, bool background,
                         std::string_view frame_colour, std::string_view background_colour);
void RenderStringSprite(THTMLBuffer& page, TNodSpriteStr& sprite, std::string_view text);
void RenderLocalStringSprite(THTMLBuffer& page, TNodSpriteVStr& sprite, std::string_view text, bool forced);
void RenderIEStringSprite(THTMLBuffer& page, TNodSpriteIEStr& sprite, std::string_view input,
                          std::string_view export_text, bool forced, std::string_view output,
                          std::string_view import_text);
