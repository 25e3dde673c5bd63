// The sprites of the heating and cooling resources. TNodSpriteHVACDJU chooses which values of the
// degree-days calculator are shown (outdoor temperature, current, previous, total); TNodSpriteHVACIET those
// of the heat integrator (an energy counter as an icon or a counter box, the power, the temperatures or their
// difference, the flow) and the energy unit of the sprite. The resources call the render procedures from
// their WriteSprite with their current values.
//
//   RenderHeatIntegratorSprite(page, sprite, {.TotalEnergy = 1234500, ...})  // box "01234,5" then "kWh"
#pragma once

#include <cstdint>
#include <string>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

// Child ids of the degree-days sprite.
enum : int32_t {
  kSpriteDJUOutDoorTemp = 2,
  kSpriteDJUValue = 3,
  kSpriteDJUOldValue = 4,
  kSpriteDJUTotal = 5,
};

// Child ids of the heat-integrator sprite.
enum : int32_t {
  kSpriteIETCount = 2,
  kSpriteIETKind = 3,
  kSpriteIETBackColor = 4,
  kSpriteIETTextColor = 5,
  kSpriteIETInteger = 6,
  kSpriteIETDecimal = 7,
  kSpriteIETEnergy = 8,
  kSpriteIETTemp = 9,
  kSpriteIETFlow = 10,
  kSpriteIETUnit = 11,
};

// Which counter and which temperatures the heat-integrator sprite shows.
enum : int8_t {
  kSpriteIETNone = 0,
  kSpriteIETTotal = 1,
  kSpriteIETCounter = 2,
  kSpriteIETOutIn = 1,
  kSpriteIETDifference = 2,
};

class TNodSpriteHVACDJU : public TNodSprite {
 public:
  TNodSpriteHVACDJU();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool Shows(int32_t id) const { return settings_.Flag(id); }

 private:
  TSpriteSettings settings_;
};

class TNodSpriteHVACIET : public TNodSprite {
 public:
  TNodSpriteHVACIET();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  const TSpriteSettings& Settings() const { return settings_; }

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodSpriteHVACDJU);
ORVO_NOD_CLASS(TNodSpriteHVACIET);

void RenderDegreeDaysSprite(THTMLBuffer& page, TNodSpriteHVACDJU& sprite, double total, double old_value,
                            double value, double outdoor);

// What the heat integrator hands to its sprite (energies in Wh).
struct THeatSpriteValues {
  int32_t Delta = 0;
  int32_t Flow = 0;
  double CountEnergy = 0;
  double TotalEnergy = 0;
  double Power = 0;
  double TempIn = 0;
  double TempOut = 0;
};
void RenderHeatIntegratorSprite(THTMLBuffer& page, TNodSpriteHVACIET& sprite, const THeatSpriteValues& v);
