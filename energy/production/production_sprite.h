// The production unit's sprite (TNodSpriteUP): the step with its picture, the attempts counter and the
// running times in a chosen duration format, as resource lists and synoptic pages show the unit.
//
//   RenderProductionUnitSprite(page, sprite, -60, 0, unit.StatusArgs(), "1/1", 3600)
//     -> the fault picture titled "Unité de production en défaut : Discordance (Commande ...)"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "resources/sprite.h"
#include "resources/sprite_settings.h"

enum : int32_t {
  kSpriteUPWorkingPhase = 2,
  kSpriteUPNbrRetry = 3,
  kSpriteUPRunTime = 4,
  kSpriteUPTotalRunTime = 5,
};
// Duration choices of RunTime and TotalRunTime: 0 not shown, then seconds, h:m, h:m:s, d h:m:s.
constexpr int8_t kSpriteUPDurationLast = 4;

class TNodSpriteUP : public TNodSprite {
 public:
  TNodSpriteUP();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool Shows(int32_t id) const { return settings_.Flag(id); }
  int8_t Duration(int32_t id) const { return settings_.Small(id); }

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodSpriteUP);

// The date-time format of a duration choice (1..4); 0 for "not shown".
int UPDurationFormat(int8_t choice);
// The picture of a step state.
int32_t UPStatePicture(int8_t state);
void RenderProductionUnitSprite(THTMLBuffer& page, TNodSpriteUP& sprite, int8_t state, int32_t run_time,
                                const TTemplateArgs& args, std::string_view attempts, int32_t total_run_time);
