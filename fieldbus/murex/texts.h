// Text ids of the energy measurement nodes (assets/texts/fieldbus/murex.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextNEM = 983000,     // "Noeud Energie Monophasé"
  kTextNEMTri = 983001,  // "Noeud Energie Triphasé"
  kTextNemParameters = 983002,
  kTextNemVariables = 983003,
  kTextNemStateLabel = 983004,  // "Etat:"
  kTextPhaseL1 = 983005,        // 983005..983007: "L1".."L3"
  kTextPhaseStatus0 = 983008,  // 983008..983011: "OK", "Défaut tension", "Intensité absente", "TC inversé"
  kTextViewChoice = 983012,
  kTextViewPins = 983013,
  kTextViewResources = 983014,
  kTextInitialisation = 983015,
  kTextIndexActive = 983016,  // 983016..983018: "Energie Active", "Energie Réactive", "Energie Apparente"
  kTextIndexTotal = 983019,
  kTextIndexWrite = 983020,
  kTextIndexConfirm = 983021,
  kTextVariableList = 983022,
  kTextSelectAll = 983023,
  kTextSelectAllConfirm = 983024,
  kTextUnselectAll = 983025,
  kTextUnselectAllConfirm = 983026,
  kTextStateFault = 983027,
  kTextStateNormal = 983028,
  kTextWitnessText = 983029,  // "Quand TC inversé ou défaut Flux"
  kTextCaption0 = 983100,     // 983100..983143: the captions of the measure rows
  // Sensors (kinds 1..7 from kTextMurexKind1, statistics 1..7, qualities 0..3, results 2..4 and 5..10 in a
  // row).
  kTextMurexKind1 = 983030,
  kTextMurexConnected = 983037,
  kTextMurexUnconnected = 983038,
  kTextStatistic1 = 983039,
  kTextQuality0 = 983046,
  kTextStatistics = 983050,
  kTextDataValidity = 983051,
  kTextUpdateNeeded = 983052,
  kTextDownloading = 983053,
  kTextResult2 = 983054,
  kTextMurexError = 983057,
  kTextResult5 = 983058,
  kTextKindMismatch = 983064,
  kTextZIDMismatch = 983065,
  kTextMurexRelease = 983066,
  kTextMurexZID = 983067,
  kTextMurexWink = 983068,
  kTextMurexUpdate = 983069,
  kTextMurexStart = 983070,
  kTextMurexCancel = 983071,
  kTextMurexStatus = 983072,
  kTextMurexParameters = 983073,
  kTextMurexMeasure = 983074,
  kTextCycle = 983075,
  kTextCycle1 = 983076,
  kTextMurexNetwork = 983079,
  kTextSectorKind = 983080,
  kTextThreePhase = 983081,
  kTextSinglePhase = 983082,
  kTextPhaseCount = 983083,
  kTextMurexMode = 983084,
  kTextMode0 = 983085,
  kTextRange = 983087,
  kTextRange1 = 983088,
  kTextMurexMaintenance = 983092,
  kTextSystemIndicators = 983093,
  kTextMurexInitialize = 983094,
  kTextReplace = 983095,
  kTextMurexEnable = 983096,
  kTextWaitingNew = 983097,
  kTextResetStatistics = 983098,
  kTextOtherEvents = 983099,
  kTextEvQuality = 983144,
  kTextEvStatistics = 983145,
  kTextMurexFile = 983146,
  kTextSlot = 983147,
  kTextNoSensor = 983148,
  kTextHub = 983149,
  kTextHubUpdate = 983150,
  kTextSensorsUpdate = 983151,
  kTextSearchStart = 983152,
  kTextSearchStop = 983153,
  kTextCommunication = 983154,
  kTextConnection = 983155,
  kTextMurexSubtitle = 983156,
};
