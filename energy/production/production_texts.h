// Texts of the production unit (assets/texts/energy/production.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextUPClass = 929000,     // "Unité de production"
  kTextUPCategory = 929001,  // "Smart grid"
  kTextUPWitness = 929002,   // "Quand unité de production en défaut"
  kTextUPTabCommands = 929003,
  kTextUPMode0 = 929010,   // "Arrêt", "Veille", "Marche"
  kTextUPPhase0 = 929020,  // the nine working phases, "Démarrage" .. "Demande d'arrêt"
  kTextUPStepBoot = 929030,
  kTextUPStepInit = 929031,
  kTextUPStepStopped = 929032,
  kTextUPStepStopCommand = 929033,
  kTextUPStepStopWait = 929034,
  kTextUPStepPreheat = 929035,
  kTextUPStepSleep = 929036,
  kTextUPStepRunCommand = 929037,
  kTextUPStepRunWait = 929038,
  kTextUPStepRunning = 929039,
  kTextUPStepFault = 929040,
  kTextUPStepUnavailable = 929041,
  kTextUPEngineRunning = 929042,
  kTextUPEngineStopped = 929043,
  kTextUPFaultAbort = 929044,
  kTextUPFaultDiscordance = 929045,
  kTextUPPreheatOverrun = 929046,
  kTextUPWarningEvent = 929047,
  kTextUPCoupled = 929048,
  kTextUPNotCoupled = 929049,
  kTextUPDecoupled = 929050,
  kTextUPNotDecoupled = 929051,
  kTextUPAutoCaption = 929052,
  kTextUPPeriodicCaption = 929053,
  kTextUPProduction = 929054,
  kTextUPShedding = 929055,
};

// Texts of the pages, from kTextUPPageState ("Etat:") on in the order of the text list.
enum : uint32_t {
  kTextUPPageState = 929060,
  kTextUPAvailable = 929061,
  kTextUPPower = 929062,
  kTextUPPowerSP = 929063,
  kTextUPPowerCapacity = 929064,
  kTextUPInstantPower = 929065,
  kTextUPPerfRatio = 929066,
  kTextUPNetwork = 929067,
  kTextUPEngine = 929068,
  kTextUPLastRunTime = 929069,
  kTextUPTotalRunTime = 929070,
  kTextUPAttempts = 929071,
  kTextUPImmediate = 929072,
  kTextUPNotAcknowledged = 929073,
  kTextUPAcknowledge = 929074,
  kTextUPTabParameters = 929075,
  kTextUPTabStatusFormat = 929076,
  kTextUPWorkingMode = 929077,
  kTextUPPowerUnit = 929078,
  kTextUPPreheatTitle = 929079,
  kTextUPPreheatDelay = 929080,
  kTextUPReturnRunDelay = 929081,
  kTextUPRunTimeMin = 929082,
  kTextUPStatusFormat = 929083,
  kTextUPStatusInput = 929084,
  kTextUPAvailableTags = 929085,
  kTextUPTag1 = 929086,  // "^1" .. "^5" captions; ^6..^9 reuse the power and coupling captions
  kTextUPTag2 = 929087,
  kTextUPTag3 = 929088,
  kTextUPTag4 = 929089,
  kTextUPTag5 = 929090,
  kTextUPTag9 = 929091,
  kTextUPQuestion = 929092,
  kTextUPStopForGood = 929093,
  kTextUPSleepForGood = 929094,
  kTextUPWorkFor = 929095,
  kTextUPMinimum = 929096,
  kTextUPReturnForGood = 929097,
  kTextUPStopUntilNext = 929098,
  kTextUPSleepUntilNext = 929099,
  kTextUPWorkUntilNext = 929100,
  kTextUPOk = 929101,
  kTextUPCancel = 929102,
  kTextUPUnitWatt = 929103,  // .. 929106 "Gigawatt"
};
