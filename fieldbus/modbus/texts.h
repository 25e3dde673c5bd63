// Text ids of the Modbus protocol, its sites, ranges and variables (assets/texts/fieldbus/modbus.txt).
#pragma once

#include <cstdint>

// Groups the display text numbers of one protocol. Names ending in 0 open a run of consecutive
// ids, so an entry is reached by adding its index to the base: kind 13 is 966010 + 13 = 966023 and
// status 7 is 966040 + 7 = 966047. The numbers have to stay equal to those in the text file, and
// an inserted id must not fall inside a run.
enum : uint32_t {
  kTextMBSite = 966000,
  kTextMBRange = 966001,
  kTextMBDigital = 966002,
  kTextMBWord = 966003,
  kTextMBWord16B = 966004,
  kTextMBAnalog = 966005,
  kTextMBKind0 = 966010,    // 966010..966023: the kind names 0..13
  kTextMBFormat0 = 966030,  // 966030..966033: the format names
  kTextMBStatus0 = 966040,  // 966040..966047: the status texts
  kTextMBAddRange = 966050,
  kTextMBParameters = 966051,
  kTextMBStatusLabel = 966052,
  kTextMBCommunication = 966053,
  kTextMBSlaveAddress = 966054,
  kTextMBConnexion = 966055,
  kTextMBWakeUp = 966056,
  kTextMBMemory = 966057,
  kTextMBManage = 966058,
  kTextMBRangeFirst = 966059,
  kTextMBFamily = 966060,
  kTextMBSigned = 966061,
  kTextMBAddressHex = 966062,
  kTextMBCount = 966063,
  kTextMBTiming = 966064,
  kTextMBImportDelay = 966065,
  kTextMBExportDelay = 966066,
  kTextMBHoldDelay = 966067,
  kTextMBAdministration = 966068,
  kTextMBForceSync = 966069,
  kTextMBInit = 966070,
  kTextMBForceKind = 966071,
  kTextMBVarAddress = 966072,
  kTextMBColAddress = 966073,
  kTextMBColLegend = 966074,
  kTextMBColStatus = 966075,
  kTextMBFormat = 966076,
  kTextMBWaitDelay = 966077,
  kTextMBWakeUpDelay = 966078,
};
