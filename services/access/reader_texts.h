// Text ids of the key reader and its fallback keys (assets/texts/services/key_reader.txt).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextReaderClass = 946600,             // "Keys Reader"
  kTextReaderWitness = 946601,           // "à la lecture d'une clé"
  kTextReaderKeyAllowed = 946602,        // "Key allowed"
  kTextReaderKeyRefused = 946603,        // "Key refused"
  kTextReaderAntiPassback = 946604,      // "Anti-Passback"
  kTextReaderWaitPin = 946605,           // "Attente Code Pin"
  kTextReaderSelfLearningCard = 946606,  // "Self-learning card"
  kTextReaderParameters = 946607,
  kTextReaderStatusFormat = 946608,
  kTextReaderNewKeys = 946609,
  kTextReaderFallbackKeys = 946610,
  kTextReaderDuplicateKeys = 946611,
  kTextReaderStatus = 946612,  // "Status:"
  kTextReaderReader = 946613,  // "Reader"
  kTextReaderPINActif = 946614,
  kTextReaderForAllowed = 946615,
  kTextReaderForRefused = 946616,
  kTextReaderStartFallbackReading = 946617,
  kTextReaderStopFallbackReading = 946618,
  kTextReaderStartFallbackLearning = 946619,
  kTextReaderStopFallbackLearning = 946620,
  kTextReaderStartLearning = 946621,
  kTextReaderStopLearning = 946622,
  kTextReaderSlotToWrite = 946623,
  kTextReaderSlotToDelete = 946624,
  kTextReaderSlotPresent = 946625,
  kTextReaderSlotError = 946626,
  kTextReaderDeleteFromReader = 946627,
  kTextReaderZoneMode = 946630,
  kTextReaderTempoWaitPIN = 946631,
  kTextReaderDoorKind = 946632,
  kTextReaderDoorTempo = 946633,
  kTextReaderDoorNotDO = 946634,
  kTextReaderDoorDI = 946635,
  kTextReaderDoorConf = 946636,
  kTextReaderDoorTL = 946637,
  kTextReaderExitFree = 946638,
  kTextReaderConfTL = 946639,
  kTextReaderKeyboard = 946640,
  kTextReaderOutputManagement = 946641,
  kTextReaderOutputGroups = 946642,
  kTextReaderAuthorizedGroups = 946643,
  kTextReaderPassingManagement = 946644,
  kTextReaderPassingGroups = 946645,
  kTextReaderDOFree = 946646,
  kTextReaderAreaManagement = 946647,
  kTextReaderAreaGroups = 946648,
  kTextReaderKeyTags = 946649,
  kTextReaderReaderTags = 946650,
  kTextReaderDoorStandard = 946651,  // the door kinds: "Standard", "Entry Anti-Passback", "Out Anti-Passback"
  kTextReaderDoorEntry = 946652,
  kTextReaderDoorExit = 946653,
  kTextReaderZoneOut = 946654,  // the zone modes 1..3: "Zone hors service", "Zone en service", both
  kTextReaderZoneIn = 946655,
  kTextReaderZoneBoth = 946656,
  kTextReaderFlipFlop = 946657,  // the door pulses: "Flip/Flop", then "1/2 Second" .. "6 Seconds"
  kTextReaderSecond = 946658,
  kTextReaderSeconds = 946659,
};
