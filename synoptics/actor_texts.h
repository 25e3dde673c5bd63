// Text ids and pictures of the web actors (assets/texts/synoptics/actors.txt).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextActActor = 927001,   // "Acteur"
  kTextActObject = 927002,  // "Objet"
  kTextActLegend = 927003,
  kTextActHint = 927004,
  kTextActAttribute = 927005,
  kTextActVisible = 927006,
  kTextActEnabled = 927007,
  kTextActPopUpLink = 927008,
  kTextActPosition = 927009,
  kTextActLeft = 927010,
  kTextActTop = 927011,
  kTextActWidth = 927012,
  kTextActHeight = 927013,
  kTextActStyle = 927014,
  kTextActAlarm = 927015,
  kTextActFault = 927016,
  kTextActSyncro = 927017,
  kTextActEdit = 927018,
  kTextActDelete = 927019,
  kTextActValidate = 927020,
  kTextActPath = 927021,
  kTextActModify = 927022,
  kTextActReturnAutoLine = 927023,
  kTextActRepresentation = 927024,
  kTextActKindFirst = 927030,  // display kinds 0..13: 927030..927043
  kTextActIconUrl = 927050,
  kTextActIconTrue = 927051,
  kTextActIconFalse = 927052,
  kTextActHorizontal = 927053,
  kTextActBorder = 927054,
  kTextActMaximum = 927055,
  kTextActThresholdMax = 927056,
  kTextActThresholdMin = 927057,
  kTextActMinimum = 927058,
  kTextActFrameWidth = 927059,
  kTextActLabelWidth = 927060,
  kTextActEditWidth = 927061,
  kTextActLibAlignValue = 927063,
  kTextActValueLabel = 927064,
  kTextActType = 927065,
  kTextActInputNormal = 927066,  // input types 0..4: 927066..927070
  kTextActButtonLink = 927071,   // button actions 0..7: 927071..927078
  kTextActCalendar = 927080,
  kTextActWindowName = 927081,  // "Propriétés", the property window's name
};

// Pictures of the embedded store the actors name.
enum : int32_t {
  kPicTransparentSpacer = 5844,  // transparent 1 x 1 GIF
  kPicActPlaceholder = 4201,     // 16 x 16 placeholder of layout edit
  kPicActCalendar = 13444,       // the calendar's picture
  kPicActInfo = 40,              // picture-library entry 40: the resource info button
};
