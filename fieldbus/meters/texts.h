// Text ids of the electricity meters: catalogue, meter sites, tariff periods, imported measures
// (assets/texts/fieldbus/meters.txt).
#pragma once

#include <cstdint>

// Numbers the display texts that the meter code asks for by id, so callers pass a constant to
// GetText rather than the wording. Some constants are only the first id of a run and callers add
// an offset: the tele-information client uses kTextMeterType0 + 13 for 991013. Ids inside such a
// run have no constant of their own. The enum is unscoped over uint32_t, so this arithmetic needs
// no cast.
enum : uint32_t {
  kTextMeterType0 = 991000,    // 991000..991017: the meter types
  kTextMeterOption0 = 991020,  // 991020..991035: the tariff options
  kTextSiteTic = 991040,
  kTextSitePmePmi = 991041,
  kTextSiteBus = 991042,
  kTextSmartMeter = 991043,
  kTextInstantVariables = 991044,
  kTextStoredVariables = 991045,
  kTextStatusLabel = 991046,
  kTextMeter = 991047,
  kTextMeterType = 991048,
  kTextTariffOption = 991049,
  kTextConfiguration = 991050,
  kTextAddress = 991051,
  kTextReadingFrequency = 991052,
  kTextCommunication = 991053,
  kTextConnection = 991054,
  kTextVariableList = 991055,
  kTextSelectAll = 991056,
  kTextUnselectAll = 991057,
  kTextConfirmSelectAll = 991058,
  kTextConfirmUnselectAll = 991059,
  kTextMeterVariable = 991060,
  kTextLabelRow = 991061,
  kTextStampRow = 991062,
  kTextInvalidFrame = 991063,
  // Tariff periods.
  kTextPeriodClass = 991080,
  // Period n has the id kTextPeriodName0 + n - 1. Period 12 gives 991092 and the next id is
  // already kTextPeriods, so the run cannot grow in place.
  kTextPeriodName0 = 991081,  // 991081..991092: periods 1..12
  kTextPeriods = 991093,
  kTextPeriodActive = 991094,
  kTextPeriodInactive = 991095,
  kTextPeriodCondition = 991096,
  kTextStatusFormat = 991097,
  kTextStatusHyperText = 991098,
  kTextAvailableTags = 991099,
  kTextTag1 = 991100,  // 991100..991107: the legend of ^1..^8
  kTextPeriodHelp = 991110,
  kTextChooseTariff = 991111,
  // Here the offset is the preset number itself: preset 6 is 991118, directly before kTextSystem.
  kTextPreset0 = 991112,  // 991112..991118: presets 0..6 (0 empty)
  kTextSystem = 991119,
  // Imported measures.
  kTextMeasure0 = 991130,  // 991130..991139: the ten classes
  kTextCumulatedEnergy = 991140,
  kTextPartial = 991141,
  kTextOverrunAlarm = 991142,
  kTextManual = 991143,
  kTextMaxAlarm = 991144,
  kTextMinAlarm = 991145,
  kTextPartialEnergy = 991146,
  kTextOperatingParameters = 991147,
  kTextPartialThreshold = 991148,
  kTextMaxThreshold = 991149,
  kTextMinThreshold = 991150,
  kTextHysteresisRow = 991151,
  kTextLimitValues = 991152,
  kTextMaximum = 991153,
  kTextOperationValue = 991154,
  kTextNumberOfDecimals = 991155,
  kTextUnit = 991156,
  kTextNumberOfIntegers = 991157,
  kTextCumulatedCondition = 991158,
  kTextInstantCondition = 991159,
  kTextHysteresis = 991160,
  kTextAutomatic = 991161,
  kTextForced = 991162,
  kTextStatus = 991163,
  kTextStatusFormatRow = 991164,
};
