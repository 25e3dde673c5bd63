// What the sprite families share: their text ids, the picture-library entries they draw, the choice texts of
// their settings selects, the value text of a number and the forcing pictures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "resources/sprite.h"

// Texts of the sprite families.
enum : uint32_t {
  kTextSpriteAutomatic = 974010,
  kTextSpriteForced = 974011,  // "Forced in Manual Mode"
  kTextSpriteWordFault = 974012,
  kTextSpriteWordWork = 974013,
  kTextSpriteWordNormal = 974014,
  kTextSpriteWordStop = 974015,
  kTextSpriteExport = 974016,
  kTextSpriteOutput = 974017,
  kTextSpriteInput = 974018,
  kTextSpriteImport = 974019,
  kTextSpriteKindFirst = 974020,  // 974020..974035: "Personalize", then the display kinds 0..14
  kTextSpriteBreakerStyle0 = 974036,
  kTextSpriteValveStyle0 = 974038,
  kTextSpriteLedFirst = 974040,  // 974040..974051: the twelve LED colours
  kTextSpriteBooleanValue = 974052,
  kTextSpriteFalseIcon = 974053,
  kTextSpriteTrueIcon = 974054,
  kTextSpriteBreakerStyle = 974055,
  kTextSpriteTrueColour = 974056,
  kTextSpriteFalseColour = 974057,
  kTextSpriteValveStyle = 974058,
  kTextSpriteStatusName = 974059,
  kTextSpriteResourceStatus = 974060,
  kTextSpriteWorkingMode = 974061,
  kTextSpriteStoppedRunning = 974062,
  kTextSpriteNormalFault = 974063,
  kTextSpriteValueToDisplay = 974064,
  kTextSpriteInputValue = 974065,
  kTextSpriteValueStatus = 974066,
  kTextSpriteExportValue = 974067,
  kTextSpriteImportValue = 974068,
  kTextSpriteOutputValueRow = 974069,
  kTextSpriteClear = 974070,
  kTextSpriteSet = 974071,
  kTextSpriteInhibition = 974072,
  kTextSpriteRun = 974073,
  kTextSpriteCountdown = 974074,
  kTextSpriteCount = 974075,
  kTextSpriteShot = 974076,
  kTextSpriteDelta = 974077,
  kTextSpriteCounterValue = 974078,
  kTextSpriteMonochrome = 974079,
  kTextSpriteTwoColoured = 974080,
  kTextSpriteBackgroundColour = 974081,
  kTextSpriteTextColour = 974082,
  kTextSpriteUnit = 974083,
  kTextSpriteCountingWay = 974084,
  kTextSpriteShotValue = 974085,
  kTextSpriteDeltaValue = 974086,
  kTextSpriteTextStyle = 974087,
  kTextSpriteStylePlain = 974088,  // 974088..974091: "---", "Bold", "Italic", "Bold and Italic"
  kTextSpriteBackground = 974092,
  kTextSpriteBoard = 974093,
  kTextSpriteBorderColour = 974094,
  kTextSpriteAnalogKindFirst = 974120,  // 974120..974124: "Bargraph", "Tank", "Thermometer", "Gauge", "Meter"
  kTextSpriteCursorFirst = 974125,      // "Pointer", "Bar"
  kTextSpriteAnalogueValue = 974127,
  kTextSpriteCursorType = 974128,
  kTextSpriteColor = 974129,
  kTextSpriteLowColour = 974130,
  kTextSpriteNeutral = 974131,
  kTextSpriteTop = 974132,
  kTextSpriteKind = 974133,
};

// Picture-library entries of the sprite families.
enum : int32_t {
  kZilAutomatic = 410,
  kZilInhibited = 411,
  kZilForced = 415,
  kZilForcedOn = 416,
  kZilForcedOff = 417,
  kZilCountUp = 421,
  kZilCountDown = 422,
  kZilDelta = 423,
  kZilShot = 424,
  kZilFirst = 1,
  kZilLast = 574,
};

// Which value of an import/export point a sprite shows, and the point's direction.
enum : int8_t { kSpriteShowInput = 0, kSpriteShowExport = 1, kSpriteShowImport = 2, kSpriteShowOutput = 3 };
enum : uint8_t { kSpriteDirectionBoth = 0, kSpriteDirectionImport = 1, kSpriteDirectionExport = 2 };

// The choice text of a select (THTMLBuffer::WriteChoiceSelect): each value with the caption of its text id,
// the current value chosen.
std::string SpriteChoices(std::initializer_list<std::pair<int, uint32_t>> options, int current);
// The select of a sprite's property in a label row of its own.
void WriteSpriteSelectRow(THTMLBuffer& page, TNodSprite& sprite, uint32_t label_id, int32_t child_id,
                          std::string_view choices);
// The select of a sprite's property inside a label row opened by the caller.
void WriteSpriteSelect(THTMLBuffer& page, TNodSprite& sprite, int32_t child_id, std::string_view choices);
// The "Value to display" row of the import/export sprites: the kinds the direction allows.
void WriteSpriteShowKindRow(THTMLBuffer& page, TNodSprite& sprite, int32_t child_id, uint8_t direction,
                            int current);
// The kind an import/export sprite keeps under a direction: an import point shows its import side, an
// export point its export side.
int8_t SpriteShowKindForDirection(int8_t kind, uint8_t direction);

// A number with the resource's digits: integer digits zero-padded and decimals (9 and more: as many as the
// conversion keeps).
std::string SpriteValueText(double value, int integer_digits, int decimals);
// ZIL0410 "Automatic" or ZIL0415 "Forced in Manual Mode", titled with the prefix ("Export: ") before it.
void WriteSpriteAutoForcedCell(THTMLBuffer& page, TNodSprite& sprite, bool forced, std::string_view prefix);
// Tells an import/export sprite (digital, text or number; nothing for another sprite or none) the
// direction of its point.
void SetSpriteDirection(TNodSprite* sprite, uint8_t direction);
