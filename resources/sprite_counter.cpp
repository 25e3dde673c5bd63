// The counter sprites: settings, their rows on the Sprite tab, and the render procedures.
#include "resources/sprite_counter.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "resources/sprite_common.h"

// Draws a counter value as a digit strip with optional cells around it, and keeps the settings
// that choose those cells. The settings sit in one table that is declared on the node at the
// create stage; name, get and set requests try that table first and fall back to the base sprite.
// The settings rows edit the same ids that the render procedures later read through the sprite's
// accessors. Each render procedure opens the sprite's table, adds its cells in display order and
// closes the row and table itself.
ORVO_NOD_CLASS_DEFINE(TNodSpriteCpt, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteIMC, TNodSpriteCpt, NodInfoDefault(0, 0));

namespace {

// The ids here are the ones the accessors and the settings rows use, so a changed id has to change
// in all three places. TNodSpriteIMC has no table of its own and inherits these settings,
// including the two it doesn't offer.
constexpr TSpriteSetting kCptSettings[] = {
    {kSpriteCptState, "State", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteCptValue, "Value", kSpriteSettingSmall, 0, 1, 0, nullptr},
    {kSpriteCptUnit, "Unit", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteCptDirection, "Direction", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteCptShot, "Shot", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteCptDelta, "Delta", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteCptBackColor, "BackColor", kSpriteSettingString, 0, 0, 0, "#FFFFFF"},
    {kSpriteCptTextColor, "TextColor", kSpriteSettingString, 0, 0, 0, "#000000"},
};

// The digit strip of a counter value.
void WriteCounterDigits(THTMLBuffer& page, TNodSpriteCpt& sprite, std::string_view text) {
  // Both colours are passed in either style; the TwoColour flag tells the digit writer which style
  // is wanted.
  sprite.WriteDigitCells(page, text, sprite.BackColor(), false, sprite.TwoColour(), sprite.TextColor());
}

}  // namespace

TNodSpriteCpt::TNodSpriteCpt() : settings_(kCptSettings) {}

void TNodSpriteCpt::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  // Declared only at the create stage, after the base class has handled it; other stages just go
  // to the base.
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteCpt::GetChildName(int32_t id) const {
  std::string name;
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteCpt::GetChildValue(int32_t id, TZODValue& value) {
  // The base class is asked only when the table doesn't answer for the id; SetChildValue follows
  // the same order.
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteCpt::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteCpt::WriteCounterRows(THTMLBuffer& page, bool counter_rows) {
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteResourceStatus), kSpriteCptState);
  WriteSpriteSelectRow(page, *this, kTextSpriteCounterValue, kSpriteCptValue,
                       SpriteChoices({{kSpriteCptMonochrome, kTextSpriteMonochrome},
                                      {kSpriteCptTwoColour, kTextSpriteTwoColoured}},
                                     settings_.Small(kSpriteCptValue)));
  page.WriteChildColorRowById(kSpriteCptBackColor, static_cast<int32_t>(kTextSpriteBackgroundColour), true,
                              false, 0, true);
  page.WriteChildColorRowById(kSpriteCptTextColor, static_cast<int32_t>(kTextSpriteTextColour), false, true,
                              0, true);
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteUnit), kSpriteCptUnit);
  // Leaving these rows out only hides them. The imported counter still carries both settings, but
  // RenderImportedCounterSprite never reads them.
  if (counter_rows) {
    page.WriteChildRowById(static_cast<int32_t>(kTextSpriteCountingWay), kSpriteCptDirection);
    page.WriteChildRowById(static_cast<int32_t>(kTextSpriteShotValue), kSpriteCptShot);
  }
  page.WriteChildRowById(static_cast<int32_t>(kTextSpriteDeltaValue), kSpriteCptDelta);
}

void TNodSpriteCpt::WriteSettingsRows(THTMLBuffer& page) {
  WriteCounterRows(page, true);
}

void TNodSpriteIMC::WriteSettingsRows(THTMLBuffer& page) {
  WriteCounterRows(page, false);
}

// Takes the value already formatted by the caller, whereas RenderImportedCounterSprite formats the
// numbers itself.
void RenderCounterSprite(THTMLBuffer& page, TNodSpriteCpt& sprite, std::string_view value_text,
                         std::string_view unit_text, const TCounterSpriteState& state) {
  sprite.OpenTable(page);
  if (sprite.ShowsState()) {
    // The states are tested by priority, so a counter that is both cleared and inhibited shows
    // only the clear picture. Run appears when none of the three is set.
    if (state.Clear) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilForcedOff), kTextSpriteClear);
    } else if (state.Set) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilForcedOn), kTextSpriteSet);
    } else if (state.Inhibited) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilInhibited), kTextSpriteInhibition);
    } else {
      sprite.IconCell(page, SpriteLibraryPicture(kZilAutomatic), kTextSpriteRun);
    }
  }
  WriteCounterDigits(page, sprite, value_text);
  if (sprite.ShowsUnit()) sprite.TextCell(page, unit_text);
  if (sprite.ShowsDirection()) {
    if (state.CountingDown) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilCountDown), kTextSpriteCountdown);
    } else {
      sprite.IconCell(page, SpriteLibraryPicture(kZilCountUp), kTextSpriteCount);
    }
  }
  // The shot and the delta are converted with 0 decimals, whatever digits value_text has.
  if (sprite.ShowsShot())
    sprite.IconTextCells(page, SpriteLibraryPicture(kZilShot), kTextSpriteShot, FloatToStrDec(state.Shot, 0));
  if (sprite.ShowsDelta())
    sprite.IconTextCells(page, SpriteLibraryPicture(kZilDelta), kTextSpriteDelta,
                         FloatToStrDec(state.Delta, 0));
  // Ends the row and table begun by OpenTable, so further cells belong before this line.
  page.Write("</tr></table>");
}

// delta comes before value in the parameter list. Both are doubles, so swapped arguments would
// still compile.
void RenderImportedCounterSprite(THTMLBuffer& page, TNodSpriteCpt& sprite, int integer_digits, int decimals,
                                 std::string_view unit_text, bool forced, double delta, double value) {
  sprite.OpenTable(page);
  if (sprite.ShowsState()) {
    if (forced) {
      sprite.IconCell(page, SpriteLibraryPicture(kZilForced), kTextSpriteForced);
    } else {
      sprite.IconCell(page, SpriteLibraryPicture(kZilAutomatic), kTextSpriteAutomatic);
    }
  }
  // The value and the delta share the same digit settings, so both follow the limits of
  // SpriteValueText, such as the switch to the free conversion from 9 decimals on.
  WriteCounterDigits(page, sprite, SpriteValueText(value, integer_digits, decimals));
  if (sprite.ShowsUnit()) sprite.TextCell(page, unit_text);
  if (sprite.ShowsDelta())
    sprite.IconTextCells(page, SpriteLibraryPicture(kZilDelta), kTextSpriteDelta,
                         SpriteValueText(delta, integer_digits, decimals));
  page.Write("</tr></table>");
}
