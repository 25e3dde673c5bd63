// Text ids of the named web styles (assets/texts/web/styles.txt).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextStyle = 963001,
  kTextStyles = 963002,
  kTextStyleExample = 963003,
  kTextStyleDuplicate = 963004,
  kTextStyleDelete = 963005,
  kTextStyleLegend = 963006,
  kTextStyleColour = 963007,
  kTextStyleText = 963008,
  kTextStyleBackground = 963009,
  kTextStyleBoard = 963010,
  kTextStyleShadow = 963011,
  kTextStyleFont = 963012,
  kTextStyleName = 963013,
  kTextStyleSize = 963014,
  kTextStyleAdjust = 963015,
  kTextStyleVertical = 963016,
  kTextStyleHorizontal = 963017,
  kTextStyleFilter = 963018,
  kTextStyleTransparency = 963019,
  kTextStyleEffects = 963020,
  kTextStyleAlarm = 963021,
  kTextStyleFault = 963022,
  kTextStyleSyncro = 963023,
  kTextStyleNo = 963024,
  kTextStyleLabel = 963025,
  kTextFontStyleFirst = 963030,      // "Bold", "Italic", "Bold and Italic" (values 1..3)
  kTextAlignVFirst = 963040,         // values 1..8
  kTextAlignHFirst = 963050,         // values 1..4
  kTextEffectFirst = 963060,         // values 1..8
  kTextLabelPositionFirst = 963070,  // values 1..5
  kTextTargetFirst = 963080,         // "_self", "_blank", "_parent", "_top"
};
