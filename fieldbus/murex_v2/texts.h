// Text ids of the sensor module on the extension bus (assets/texts/fieldbus/murex_v2.txt); the firmware
// results and the network captions it shares with the ring sensors come from fieldbus/murex/texts.h.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextMxClass = 969000,
  kTextMxParameters = 969001,
  kTextMxBluetooth = 969002,
  kTextMxRadioRow = 969003,
  kTextMxRadioOff = 969004,
  kTextMxRadioOn = 969005,
  kTextMxAccessCode = 969006,
  kTextMxCodeRow = 969007,
  kTextMxModify = 969008,
  kTextMxVoltageSource = 969009,
  kTextMxMurex3U = 969010,
  kTextMxVirtualVoltage = 969011,
  kTextMxSectorKind = 969013,
  kTextMxUnusedSector = 969014,  // "---" (the used sectors: the ring sensor's "Triphasé", "Monophasé")
  kTextMxPhaseCount = 969017,
  kTextMxLoopType = 969018,
  kTextMxLoop90 = 969019,  // 969019..969021: the three loops
  kTextMxReferenceVoltage = 969022,
  kTextMxCurrentAbsent = 969023,
  kTextMxCtReversed = 969024,
  kTextMxSamePhase = 969025,
  kTextMxConfigError = 969026,
  kTextMxPhoneConnected = 969027,
  kTextMxUpdate = 969028,
  kTextMxStart = 969029,
  kTextMxCancel = 969030,
  kTextMxUpToDate = 969034,
  kTextMxError = 969035,
  kTextMxWiring = 969041,
  kTextMxNeutralMark = 969042,
};
