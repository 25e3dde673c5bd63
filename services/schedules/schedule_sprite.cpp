// The schedule sprites: settings, their rows on the Sprite tab, and the render procedures.
#include "services/schedules/schedule_sprite.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "resources/sprite_common.h"
#include "services/schedules/schedule.h"

ORVO_NOD_CLASS_DEFINE(TNodSpritePlanning, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpritePlanningAction, TNodSpritePlanning, NodInfoDefault(0, 0));

namespace {

enum : uint32_t {
  kTextSpritePlanShowFirst = 974140,  // "Visualize the label", "... the value", "... the label and the value"
  kTextSpritePlanValue = 974143,      // "Planning value"
};

constexpr TSpriteSetting kPlanSettings[] = {
    {kSpritePlanManual, "Manual", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpritePlanValue, "Value", kSpriteSettingSmall, 0, 2, 0, nullptr},
};
// A table of its own, because each class declares and looks up only what its own settings_ holds.
// The ids must stay apart from the base class's 2 and 3: the action sprite asks this table first,
// so a shared id would hide the inherited setting.
constexpr TSpriteSetting kPlanActionSettings[] = {
    {kSpritePlanBackColor, "BackColor", kSpriteSettingString, 0, 0, 0, "#999999"},
};

// The palette entries of the output levels 0..14.
constexpr int kLevelPalette[] = {16, 9, 6, 3, 12, 15, 8, 5, 2, 11, 14, 10, 7, 4, 13};
// The palette entry of black, the text of an action schedule's label.
constexpr int kPaletteBlack = 0;

}  // namespace

// ---- TNodSpritePlanning

TNodSpritePlanning::TNodSpritePlanning() : settings_(kPlanSettings) {}

// The base class handles the stage first; the children of kPlanSettings are declared only in the
// create stage.
void TNodSpritePlanning::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

// Name reports whether the id belongs to the settings table and fills in the name; other ids go on
// to the base class. GetChildValue and SetChildValue keep the same order.
std::string TNodSpritePlanning::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpritePlanning::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpritePlanning::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

// With the label "Boiler" and the value "2" the three choices give "Boiler", "2" and "Boiler = 2".
// A setting outside the three falls to the label alone.
std::string TNodSpritePlanning::LabelText(std::string_view label, std::string_view value) const {
  switch (Shows()) {
    case kSpritePlanValueOnly:
      return std::string(value);
    case kSpritePlanLabelAndValue:
      return std::string(label) + " = " + std::string(value);
    default:
      return std::string(label);
  }
}

void TNodSpritePlanning::WriteValueRow(THTMLBuffer& page) {
  // The caption texts are numbered in the order of the choices, so choice n has the text
  // kTextSpritePlanShowFirst + n.
  WriteSpriteSelectRow(page, *this, kTextSpritePlanValue, kSpritePlanValue,
                       SpriteChoices({{kSpritePlanLabel, kTextSpritePlanShowFirst},
                                      {kSpritePlanValueOnly, kTextSpritePlanShowFirst + 1},
                                      {kSpritePlanLabelAndValue, kTextSpritePlanShowFirst + 2}},
                                     Shows()));
}

void TNodSpritePlanning::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteResourceStatus), kSpritePlanManual);
  WriteValueRow(page);
}

// ---- TNodSpritePlanningAction

TNodSpritePlanningAction::TNodSpritePlanningAction() : settings_(kPlanActionSettings) {}

// The base call declares Manual and Value through its own private settings_, then this class adds
// BackColor through another member of the same name.
void TNodSpritePlanningAction::HandleStage(uint8_t stage) {
  TNodSpritePlanning::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpritePlanningAction::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSpritePlanning::GetChildName(id);
}

bool TNodSpritePlanningAction::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSpritePlanning::GetChildValue(id, value);
}

bool TNodSpritePlanningAction::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSpritePlanning::SetChildValue(id, value);
}

// Leaves out the Manual row, as RenderPlannedActionSprite draws no forcing cell and does not read
// that setting.
void TNodSpritePlanningAction::WriteSettingsRows(THTMLBuffer& page) {
  WriteValueRow(page);
  page.WriteChildColorRowById(kSpritePlanBackColor, static_cast<int32_t>(kTextSpriteBackgroundColour), true,
                              true, 0, true);
}

// ---- render procedures

std::string ScheduleLevelColour(int level) {
  // Level 2 gives palette entry 6; level 15 or -1 lies outside the table and gives an empty text
  // instead of an index past its ends.
  if (level < 0 || level >= static_cast<int>(std::size(kLevelPalette))) return std::string();
  return PaletteColor(kLevelPalette[level]);
}

void RenderScheduleSprite(THTMLBuffer& page, TNodSpritePlanning& sprite, std::string_view label,
                          std::string_view value, int forcing, int level, TNodPlanning* schedule) {
  sprite.OpenTable(page);
  // Anything but 255 counts as forced, so a schedule forced to level 0 shows as forced too.
  if (sprite.ShowsForcing()) WriteSpriteAutoForcedCell(page, sprite, forcing != kSpritePlanAutomatic, "");
  std::string colour = ScheduleLevelColour(level);
  if (schedule != nullptr) {
    // A level of the schedule with a colour of its own ("P" and the level number) wins.
    TNod* period = schedule->FindChildByNameOfClass("P" + IntToStr(level), ClassTNodPlanningPeriod);
    // The cast relies on the class filter of the lookup above. A level node without a colour
    // leaves the palette colour in place.
    if (period != nullptr && !static_cast<TNodPlanningPeriod*>(period)->Color().empty())
      colour = static_cast<TNodPlanningPeriod*>(period)->Color();
  }
  sprite.WriteStyledLabel(page, sprite.LabelText(label, value), "#000000", false, true, false, true, "",
                          colour);
  // Closes the row and the table that OpenTable began, so the cells have to be written between the
  // two.
  page.Write("</tr></table>");
}

void RenderPlannedActionSprite(THTMLBuffer& page, TNodSpritePlanningAction& sprite, std::string_view label,
                               std::string_view value) {
  sprite.OpenTable(page);
  sprite.WriteStyledLabel(page, sprite.LabelText(label, value), PaletteColor(kPaletteBlack), false, true,
                          false, true, "", sprite.BackColor());
  page.Write("</tr></table>");
}
