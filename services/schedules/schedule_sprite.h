// The schedule sprites: the current output level of a schedule as a bold label on the level's colour
// (TNodSpritePlanning, the schedule resources), and an action schedule's label on its own background
// (TNodSpritePlanningAction). The resources call the render procedures below from their WriteSprite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/sprite.h"
#include "resources/sprite_settings.h"

class TNodPlanning;

// Child ids of the schedule sprites.
enum : int32_t { kSpritePlanManual = 2, kSpritePlanValue = 3, kSpritePlanBackColor = 5 };

// What the label shows ("Value").
enum : int8_t { kSpritePlanLabel = 0, kSpritePlanValueOnly = 1, kSpritePlanLabelAndValue = 2 };

// The forcing of a schedule that means automatic.
constexpr int kSpritePlanAutomatic = 255;

class TNodSpritePlanning : public TNodSprite {
 public:
  TNodSpritePlanning();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  bool ShowsForcing() const { return settings_.Flag(kSpritePlanManual); }
  int8_t Shows() const { return settings_.Small(kSpritePlanValue); }
  // The label text by "Value": the label, the value, or both as "label = value".
  std::string LabelText(std::string_view label, std::string_view value) const;

 protected:
  void WriteValueRow(THTMLBuffer& page);

 private:
  TSpriteSettings settings_;
};

class TNodSpritePlanningAction : public TNodSpritePlanning {
 public:
  TNodSpritePlanningAction();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteSettingsRows(THTMLBuffer& page) override;

  const std::string& BackColor() const { return settings_.Text(kSpritePlanBackColor); }

 private:
  TSpriteSettings settings_;
};

ORVO_NOD_CLASS(TNodSpritePlanning);
ORVO_NOD_CLASS(TNodSpritePlanningAction);

// The colour of an output level 0..14 when the schedule has none of its own ("#RRGGBB"; empty outside).
std::string ScheduleLevelColour(int level);
// The schedule's label (the schedule may be nullptr: the level's own colour then).
void RenderScheduleSprite(THTMLBuffer& page, TNodSpritePlanning& sprite, std::string_view label,
                          std::string_view value, int forcing, int level, TNodPlanning* schedule);
void RenderPlannedActionSprite(THTMLBuffer& page, TNodSpritePlanningAction& sprite, std::string_view label,
                               std::string_view value);
