// The report's sprite (TNodSpriteBilan): for each chosen summary kind that is on in the report, the
// kind's picture with its newest table's title and date, linked to the table for a user of level 2 and up.
#pragma once

#include <cstdint>
#include <string>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

class TNodRessBilan;

// Child ids: BilanDay 2 .. BilanYearM 6 (2 + the summary kind).
enum : int32_t { kSpriteBilanDay = 2 };

class TNodSpriteBilan : public TNodSprite {
 public:
  TNodSpriteBilan();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsKind(int kind) const { return settings_.Flag(kSpriteBilanDay + kind); }

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodSpriteBilan);

void RenderReportSprite(THTMLBuffer& page, TNodSpriteBilan& sprite, TNodRessBilan& report);
