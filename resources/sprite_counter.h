// The counter sprites: a counter's value as a strip of Courier digits (one colour, or white on black with
// the decimals in the configured colours), with the run state, the unit, the counting way, the shot and the
// delta. TNodSpriteCpt serves the counter resources, TNodSpriteIMC the imported energy counters (without the
// counting way and the shot). Their resources call the render procedures below from their WriteSprite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids of the counter sprites.
enum : int32_t {
  kSpriteCptState = 2,
  kSpriteCptValue = 3,
  kSpriteCptUnit = 4,
  kSpriteCptDirection = 5,
  kSpriteCptShot = 6,
  kSpriteCptDelta = 7,
  kSpriteCptBackColor = 8,
  kSpriteCptTextColor = 9,
};

// Counter styles ("Value").
enum : int8_t { kSpriteCptMonochrome = 0, kSpriteCptTwoColour = 1 };

class TNodSpriteCpt : public TNodSprite {
 public:
  TNodSpriteCpt();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsState() const { return settings_.Flag(kSpriteCptState); }
  bool TwoColour() const { return settings_.Small(kSpriteCptValue) == kSpriteCptTwoColour; }
  bool ShowsUnit() const { return settings_.Flag(kSpriteCptUnit); }
  bool ShowsDirection() const { return settings_.Flag(kSpriteCptDirection); }
  bool ShowsShot() const { return settings_.Flag(kSpriteCptShot); }
  bool ShowsDelta() const { return settings_.Flag(kSpriteCptDelta); }
  const std::string& BackColor() const { return settings_.Text(kSpriteCptBackColor); }
  const std::string& TextColor() const { return settings_.Text(kSpriteCptTextColor); }

 protected:
  // The rows of the counter; the imported counter leaves out the counting way and the shot.
  void WriteCounterRows(THTMLBuffer& page, bool counter_rows);

 private:
  TSpriteSettings settings_;
};

class TNodSpriteIMC : public TNodSpriteCpt {
 public:
  const TNodClass& Class() const override;
  void WriteSettingsRows(THTMLBuffer& page) override;
};

ORVO_NOD_CLASS(TNodSpriteCpt);
ORVO_NOD_CLASS(TNodSpriteIMC);

// What a counter resource passes besides its texts.
struct TCounterSpriteState {
  bool CountingDown = false;
  bool Clear = false;
  bool Set = false;
  bool Inhibited = false;
  double Shot = 0;
  double Delta = 0;
};

void RenderCounterSprite(THTMLBuffer& page, TNodSpriteCpt& sprite, std::string_view value_text,
                         std::string_view unit_text, const TCounterSpriteState& state);
void RenderImportedCounterSprite(THTMLBuffer& page, TNodSpriteCpt& sprite, int integer_digits, int decimals,
                                 std::string_view unit_text, bool forced, double delta, double value);
