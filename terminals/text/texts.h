// Text ids of the text terminal (assets/texts/terminals/text_terminal.txt).
#pragma once

#include <cstdint>

// These numbers select entries of the text file, so a new name must not shift the existing ones.
enum : uint32_t {
  kTextVisualStdClass = 917310,
  kTextVisualModuleClass = 917311,
  kTextVisualNetClass = 917312,
  kTextVisualJournal = 917313,
  kTextVisualZones = 917314,
  kTextVisualEtats = 917315,
  kTextVisualTraces = 917316,
  kTextVisualCode = 917317,
  kTextVisualDate = 917318,
  kTextVisualLib = 917319,
  kTextVisualLibelle = 917320,
  kTextVisualOldest = 917321,
  kTextVisualNewest = 917322,
  kTextVisualSince = 917323,
  // Start of a block with one id per look-back period: the name of the period at offset n is this
  // id plus n, from 917324 to 917341 for the eighteen of them.
  kTextVisualPeriodFirst = 917324,
  // Resumes at 917342 because the ids between are taken by the period names; reusing one would
  // clash with a period.
  kTextVisualInService = 917342,
  kTextVisualOutOfService = 917343,
  kTextVisualStateLists = 917344,
  kTextVisualMode = 917345,
  kTextVisualForced = 917346,
  kTextVisualAutomatic = 917347,
  kTextVisualValue = 917348,
  kTextVisualNew = 917349,
  kTextVisualParameters = 917350,
  kTextVisualSets = 917351,
  kTextVisualDisplay = 917352,
  kTextVisualCodeProtection = 917353,
  kTextVisualJournalGroups = 917354,
  kTextVisualEdit = 917355,
  kTextVisualCodeCons = 917356,
  kTextVisualCodeComm = 917357,
  kTextVisualDelay = 917358,
  kTextVisualSecond = 917359,
  kTextVisualRefresh = 917360,
  kTextVisualEtat = 917361,
};
// The eighteen look-back periods' names follow kTextVisualPeriodFirst in order.
